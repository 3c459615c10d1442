#pragma once
// The framework's own screens that the fiscal program offers: the users register (command
// "PluginUsuario" of the built-in module) and the log viewer ("Log do sistema").

void RegisterFrameworkScreens();
