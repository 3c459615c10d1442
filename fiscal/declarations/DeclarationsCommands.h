#pragma once
// RegisterDeclarationsCommands: adds the screens of the declarations area to the fiscal command
// table (fiscal/core/mainwin/FiscalCommandModule.h) and sets the main window's direct dialogs
// this area supplies (fiscalMainScreens(), fiscal/core/mainwin/FiscalMainWindow.h):
//
//   "PluginSintegra"      TsysDlgSintegra                the SINTEGRA file (SintegraDialog.h)
//   "PluginAcumulador"    TsysDlgAcumulador              the branch accumulators (Accumulators.h)
//   ShowImportSintegra    TsysDlgImport_Export_Sintegra  the SINTEGRA import (SintegraImportDialog.h)
//
// Called once from fiscal/main.cpp while the program is composed.

void RegisterDeclarationsCommands();
