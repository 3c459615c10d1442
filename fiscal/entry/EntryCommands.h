#pragma once
// RegisterEntryCommands: the entry area's rows of the built-in command module: "PluginEntrada"
// (TDlgEntrada, 210), "PluginSaida" (TDlgSaida, 220), "PluginServico" (TDlgServico, 240),
// "PluginServicoEnt" (TDlgServicoEnt, 341), each opened with the rights of its menu item; and
// the products register's "Recalcular Pis/Cofins", which opens the PIS/COFINS recalculation of
// the product shown.

void RegisterEntryCommands();
