// VtPelmora: the program is composed here; each area adds its forms and commands.

#include "database/MenuAccessIds.h"
#include "fiscal/core/ProgramStartup.h"
#include "fiscal/core/fmFiscal.h"
#include "framework/FileVersion.h"

#include <QApplication>

VT_EMBED_FILE_VERSION();

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    StartupHooks hooks;
    hooks.menuAccessIds = menuAccessIds();
    // The screens of the menus' commands are rows of FiscalCommandTable::Instance()
    // (fiscal/core/uilPluginFile.h), added here by the area that builds each screen; the dialogs
    // that the main window's own items open modally go into fiscalMainScreens() (fmFiscal.h).
    hooks.createMainWindow = [] { return new TfmFiscal; };
    return RunProgram(app, hooks);
}
