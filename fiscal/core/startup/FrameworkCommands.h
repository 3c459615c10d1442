#pragma once
// RegisterFrameworkCommands: the framework's own screens that the fiscal program offers, added
// to the command table: the users register (command "PluginUsuario" of the built-in module)
// and the log viewer ("Log do sistema").

void RegisterFrameworkCommands();
