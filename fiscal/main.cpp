// VtPelmora: the program is composed here; each area adds its forms and commands.

#include "database/MenuAccessIds.h"
#include "fiscal/assessment/AssessmentCommands.h"
#include "fiscal/core/startup/FrameworkCommands.h"
#include "fiscal/core/startup/ProgramStartup.h"
#include "fiscal/core/mainwin/FiscalMainWindow.h"
#include "framework/routines/FileVersion.h"
#include "framework/report/ReportDialog.h"
#include "framework/report/ReportForm.h"
#include "framework/mainwin/DialogForm.h"

#include <QApplication>
#include <QWidget>
#include <memory>
#include <vector>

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
    RegisterFrameworkScreens();
    RegisterAssessmentCommands();
    // The forms the whole run shares, created hidden after the main window, in this order.
    std::vector<std::unique_ptr<QWidget>> sharedForms;
    hooks.createSharedForms = {
        [&] { sharedForms.emplace_back(new TsysFormDialogo); },
        [&] { sharedForms.emplace_back(new TDlgDialogReport); },
        [&] { sharedForms.emplace_back(new TsysFormReport); },
    };
    hooks.freeSharedForms = [&] { sharedForms.clear(); };
    return RunProgram(app, hooks);
}
