// VtPelmora: the program is composed here; each area adds its forms and commands.

#include "database/CompanyDefaults.h"
#include "framework/routines/Termination.h"
#include "database/MenuAccessIds.h"
#include "fiscal/assessment/AssessmentCommands.h"
#include "fiscal/books/BooksCommands.h"
#include "fiscal/core/startup/FrameworkCommands.h"
#include "fiscal/exchange/ExchangeCommands.h"
#include "fiscal/core/startup/ProgramStartup.h"
#include "fiscal/core/mainwin/FiscalMainWindow.h"
#include "fiscal/entry/EntryCommands.h"
#include "fiscal/declarations/DeclarationsCommands.h"
#include "fiscal/declarations/SintegraImportDialog.h"
#include "fiscal/registers/RegistersCommands.h"
#include "fiscal/reports/ReportsCommands.h"
#include "framework/routines/FileVersion.h"
#include "framework/report/ReportDialog.h"
#include "framework/report/ReportForm.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/routines/Application.h"

#include <QWidget>
#include <memory>
#include <vector>

VT_EMBED_FILE_VERSION();

int main(int argc, char **argv)
{
    // The browser tab's web engine shares its drawing contexts with the windows; this must be
    // said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Errors that escape a screen's handlers are shown here, and the open tabs stay.
    GuardedApplication app(argc, argv);
    // A SIGTERM stops the run in progress as its cancel would, and ends the program.
    termination::InstallSigtermHandler();
    StartupHooks hooks;
    hooks.menuAccessIds = menuAccessIds();
    hooks.newCompanyDefaults = WriteNewCompanyDefaults;
    // The screens of the menus' commands are rows of FiscalCommandTable::Instance()
    // (fiscal/core/mainwin/FiscalCommandModule.h): each area adds its rows through its one
    // Register...Commands(), called here, so that the core never includes an area's screens.
    // The dialogs that the main window's own items open modally go into fiscalMainScreens()
    // (fiscal/core/mainwin/FiscalMainWindow.h).
    hooks.createMainWindow = [] { return new TfmFiscal; };
    RegisterFrameworkCommands();
    RegisterRegistersCommands();
    RegisterEntryCommands();
    RegisterAssessmentCommands();
    RegisterExchangeCommands();
    RegisterBooksCommands();
    RegisterDeclarationsCommands();
    RegisterReportsCommands();
    // The forms the whole run shares, created hidden after the main window, in this order.
    std::vector<std::unique_ptr<QWidget>> sharedForms;
    hooks.createSharedForms = {
        [&] { sharedForms.emplace_back(new TsysFormDialogo); },
        [&] { sharedForms.emplace_back(new TDlgDialogReport); },
        [&] { sharedForms.emplace_back(new TsysFormReport); },
        [&] { sharedForms.emplace_back(sysDlgImport_Export_Sintegra = new TsysDlgImport_Export_Sintegra); },
    };
    hooks.freeSharedForms = [&] { sharedForms.clear(); };
    return RunProgram(app, hooks);
}
