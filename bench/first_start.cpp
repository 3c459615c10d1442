// The program's first start, as a new user meets it: a fresh home folder on the disk (no
// configuration, no database), the program composed as VtPelmora composes it, offscreen. The
// first-start question is answered at once; the figure runs from its answer (the user pressed
// "Criar") to the moment the main window asks for the log-in: the database made with forced
// writes at the end, the alias written, the library loaded, the database opened and checked,
// the main window and the shared forms made.
//
// Against the same database made by the set-up alone (DatabaseSetup::create into another fresh
// folder, the raw path), in the same run. Last line: first_start_seconds=<seconds>.
//
//   first_start [<folder on the disk to make the homes in>]   (default: the current folder)

#include "bench/BenchOptions.h"
#include "database/CompanyDefaults.h"
#include "database/MenuAccessIds.h"
#include "fiscal/assessment/AssessmentCommands.h"
#include "fiscal/books/BooksCommands.h"
#include "fiscal/core/mainwin/FiscalMainWindow.h"
#include "fiscal/core/startup/FrameworkCommands.h"
#include "fiscal/core/startup/ProgramStartup.h"
#include "fiscal/declarations/DeclarationsCommands.h"
#include "fiscal/entry/EntryCommands.h"
#include "fiscal/exchange/ExchangeCommands.h"
#include "fiscal/registers/RegistersCommands.h"
#include "fiscal/reports/ReportsCommands.h"
#include "framework/config/Configuration.h"
#include "framework/login/GatrelLibrary.h"
#include "framework/login/LoginHook.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/report/ReportDialog.h"
#include "framework/report/ReportForm.h"
#include "framework/routines/Application.h"
#include "framework/setup/DatabaseSetup.h"
#include "framework/setup/FirstStartDialog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

FirstStartAnswers answers()
{
    return {QStringLiteral("Empresa Nova Ltda"), QStringLiteral("Matriz"), QStringLiteral("ana"),
            QStringLiteral("Senha#26")};
}

} // namespace

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir home(base + QStringLiteral("/first_start_home_XXXXXX"));
    QTemporaryDir raw(base + QStringLiteral("/first_start_raw_XXXXXX"));
    if (!home.isValid() || !raw.isValid()) {
        std::fprintf(stderr, "cannot make the home folders under %s\n", qPrintable(base));
        return 1;
    }
    // A new user: the configuration and data folders follow the empty home.
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qunsetenv(v);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    GuardedApplication app(argc, argv);

    // The raw path: the set-up alone, with the forced writes the program gives its database.
    QElapsedTimer t;
    t.start();
    db::ConnectParams rawParams;
    rawParams.database = raw.filePath(QStringLiteral("PELMORA.FDB"));
    rawParams.password = TsysControl::defaultServerPassword();
    DatabaseSetup rawSetup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), menuAccessIds());
    rawSetup.SetNewCompanyRoutine(WriteNewCompanyDefaults);
    rawSetup.create(rawParams, answers());
    const double rawSeconds = double(t.nsecsElapsed()) / 1e9;

    StartupHooks hooks;
    hooks.menuAccessIds = menuAccessIds();
    hooks.newCompanyDefaults = WriteNewCompanyDefaults;
    hooks.createMainWindow = [] { return new TfmFiscal; };
    hooks.loadGatrel = [] { LoadGatrelFile(QCoreApplication::applicationDirPath() + QStringLiteral("/libGatrel.so")); };
    RegisterFrameworkCommands();
    RegisterRegistersCommands();
    RegisterEntryCommands();
    RegisterAssessmentCommands();
    RegisterExchangeCommands();
    RegisterBooksCommands();
    RegisterDeclarationsCommands();
    RegisterReportsCommands();
    std::vector<std::unique_ptr<QWidget>> sharedForms;
    hooks.createSharedForms = {
        [&] { sharedForms.emplace_back(new TsysFormDialogo); },
        [&] { sharedForms.emplace_back(new TDlgDialogReport); },
        [&] { sharedForms.emplace_back(new TsysFormReport); },
    };
    hooks.freeSharedForms = [&] { sharedForms.clear(); };

    QElapsedTimer sinceCreate;
    double toLogIn = -1;
    SetFirstStartQuestion([&](FirstStartAnswers &a) {
        a = answers();
        sinceCreate.start();   // "Criar"
        return true;
    });
    SetLoginHandler([&](QWidget *) {
        if (toLogIn < 0)
            toLogIn = double(sinceCreate.nsecsElapsed()) / 1e9;
        QCoreApplication::quit();
        return false;
    });
    const PeakMemory memory;
    StartupReport report;
    const int code = RunProgram(app, hooks, &report);
    SetFirstStartQuestion({});
    SetLoginHandler({});
    if (!report.error.isEmpty())
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(report.error));
    std::printf("home=%s first_start=%d exit=%d\n", qPrintable(home.path()), int(report.firstStart), code);
    std::printf("setup_alone_seconds=%.2f\n", rawSeconds);
    memory.print("first_start");
    std::printf("first_start_seconds=%.2f\n", toLogIn);
    return toLogIn < 0 ? 1 : 0;
}
