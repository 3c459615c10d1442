#pragma once
// RegisterBooksCommands: the books area's rows of the built-in command module: the assessment
// books ("PluginRegistroICMS", "PluginRegistroSUBST", "PluginRegistroIPI"), the grouped ICMS
// book ("PluginRegistroICMSAgrupado") and the special book of accumulated credits
// ("PluginLivroEspecialCredito"), each a docked report screen.

void RegisterBooksCommands();
