#pragma once
// RegisterFrameworkCommands: the framework's own screens that the fiscal program offers, added
// to the command table: the users register (command "PluginUsuario" of the built-in module),
// the log viewer ("Log do sistema"), the update guide ("Verificar atualização") and the
// maker's site in a tab ("Valtri Direct...").
//
// This file is built apart from the rest of the fiscal core (fiscal/CMakeLists.txt), since it
// links the browser tab's library and with it the web engine, which only the program loads.

void RegisterFrameworkCommands();
