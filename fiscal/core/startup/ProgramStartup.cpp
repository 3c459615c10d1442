#include "fiscal/core/startup/ProgramStartup.h"

#include "Version.h"
#include "framework/config/DatabaseAliases.h"
#include "framework/setup/DatabaseSetup.h"
#include "framework/setup/FirstStartDialog.h"
#include "framework/login/GatrelLibrary.h"
#include "framework/db/DbError.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/Application.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/config/VersionCheck.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QTimer>
#include <optional>

namespace {

// A message for the user out of whatever ended start-up.
QString describeDatabaseError(const db::DbError &e, const QString &database)
{
    if (e.isDatabaseMissing())
        return QStringLiteral("O banco de dados configurado não foi encontrado: \"%1\".\n"
                              "Verifique o arquivo %2.").arg(database, DatabaseAliases::FileName());
    if (e.isLoginFailed())
        return QStringLiteral("Usuário ou senha do servidor de banco de dados inválidos para \"%1\".\n"
                              "Verifique LoginServerName e a senha no arquivo de configuração.").arg(database);
    if (e.isDatabaseInUse())
        return QStringLiteral("O banco de dados \"%1\" já está aberto por outro programa.\n"
                              "Para vários usuários, configure um servidor Firebird (host:caminho).").arg(database);
    return QStringLiteral("Erro ao abrir o banco de dados \"%1\":\n%2").arg(database, e.message());
}

std::optional<QString> readDatabaseVersion(db::Connection &c)
{
    db::Statement st(c, QStringLiteral("select versao from VTNVERSIONDB"));
    st.open();
    if (!st.next())
        return std::nullopt;
    const QString v = st.value(0).toString();
    st.close();
    return v;
}

// No configuration and no database: create the embedded database in the user's data folder
// and record it as the system's alias. False when the user gave up.
bool runFirstStart(const StartupHooks &hooks)
{
    const QString file = DefaultDatabaseFile(sysControl->SystemName);
    db::ConnectParams params;
    params.database = file;
    params.password = TsysControl::defaultServerPassword();
    if (QFileInfo::exists(file)) {
        // A first start cut after its database took its name and before the alias was written
        // left it there: a finished one is taken as it is; anything else is set aside (never
        // deleted) and made again.
        DatabaseSetup::DatabaseState state = DatabaseSetup::DatabaseState::Foreign;
        {
            db::Connection c;
            try {
                c.open(params);
            } catch (const db::DbError &e) {
                if (e.isDatabaseInUse())
                    throw;
            }
            if (c.isOpen())
                state = DatabaseSetup::databaseState(c);
        }
        if (state == DatabaseSetup::DatabaseState::Complete) {
            WriteAlias(sysControl->SystemName, file);
            return true;
        }
        const QString aside = file + QStringLiteral(".incompleto-")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        if (!QFile::rename(file, aside))
            throw DatabaseSetupError(QStringLiteral(
                "O banco de dados [%1] de uma primeira execução que não terminou não pôde ser posto de lado; "
                "remova-o e abra o programa novamente.").arg(file));
    }
    FirstStartAnswers answers;
    if (!AskFirstStart(answers))
        return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    DatabaseSetup setup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), hooks.menuAccessIds,
                        ProgramVersionText());
    setup.SetNewCompanyRoutine(hooks.newCompanyDefaults);
    TFirstStartProgress progress;
    progress.ShowStep(QStringLiteral("Preparando..."), 0, 0);
    setup.create(params, answers, {}, progress.Reporter());
    WriteAlias(sysControl->SystemName, file);
    return true;
}

} // namespace

int RunProgram(GuardedApplication &app, const StartupHooks &hooks, StartupReport *report)
{
    StartupReport local;
    StartupReport &r = report ? *report : local;

    InstallPortugueseTranslations(app);
    app.setProperty("helpFile", QString::fromLatin1(kHelpFile));
    app.setApplicationName(QString::fromLatin1(kSystemName));

    CreateSysControl();
    sysControl->SystemName = QString::fromLatin1(kSystemName);

    auto fail = [&](const QString &message) {
        r.error = message;
        GatrelRemoveSplash();
        ShowError(message);
        FreeGatrel();
        delete sysDataModules;
        sysDataModules = nullptr;
        FreeSysControl(false);   // a failed run leaves the configuration as it found it
        return 1;
    };

    try {
        sysControl->LoadConfig();
        ++r.configReads;
        // No database recorded anywhere: this is the first start on this machine.
        const bool firstStart = GetAliasServerName(sysControl->SystemName).isEmpty()
                                && GetAliasServerName(sysControl->ServerName).isEmpty();
        if (firstStart) {
            r.firstStart = true;
            if (!runFirstStart(hooks)) {
                FreeSysControl(false);
                return 0;
            }
        }
    } catch (const ConfigHalt &) {
        FreeSysControl(false);   // the write-permission message has been shown
        return 1;
    } catch (const ConfigError &e) {
        return fail(e.message());
    } catch (const DatabaseSetupError &e) {
        return fail(e.message());
    } catch (const db::DbError &e) {
        return fail(QStringLiteral("Não foi possível criar o banco de dados:\n%1").arg(e.message()));
    }

    sysControl->Title = QString::fromLatin1(kSystemTitle);
    sysControl->Version = QString::fromLatin1(VT_VERSION_CAPTION);

    // Outside the guarded block: without the library there is no splash and no connection.
    try {
        if (hooks.loadGatrel)
            hooks.loadGatrel();
        else
            LoadGatrel();
    } catch (const GatrelError &e) {
        return fail(e.message());
    }

    bool mismatch = false;
    try {
        GatrelDisplaySplash(sysControl->SystemName, sysControl->Title, sysControl->Version);
        sysControl->LoadConfig();
        ++r.configReads;
        sysDataModules = new TsysDataModules(&app);
        try {
            sysDataModules->ConnectDatabase();
        } catch (const db::DbError &e) {
            return fail(describeDatabaseError(e, GetAliasServerName(sysControl->ServerName)));
        }
        r.checkConnectionOpened = sysDataModules->ValtConection->Connected();
        r.mainConnectionOpen = sysDataModules->ValtriServer->Connected();
        mismatch = CheckVersion(readDatabaseVersion(sysDataModules->conn()));
        r.versionMismatch = mismatch;
        // The version text says nothing of an upgrade cut half-way or never run: the schema
        // the program was built with must be there, whole.
        if (!mismatch
            && !db::SchemaInstaller(sysDataModules->conn())
                    .pendingChanges(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir))
                    .isEmpty())
            return fail(QStringLiteral("O banco de dados precisa ser atualizado: execute vtpelmora-db upgrade"));
    } catch (const db::DbError &e) {
        return fail(e.message());
    } catch (const ConfigHalt &) {
        GatrelRemoveSplash();
        FreeGatrel();
        FreeSysControl(false);
        return 1;
    } catch (const ConfigError &e) {
        return fail(e.message());
    } catch (const SysError &e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }

    // A program of another version must not work on this database: no form that reads it is
    // created, and the run ends here.
    if (mismatch || sysDataModules->TerminateRequested()) {
        GatrelRemoveSplash();
        FreeGatrel();
        FreeSysControl(false);
        return 1;
    }

    QMainWindow *mainWindow = hooks.createMainWindow ? hooks.createMainWindow() : nullptr;
    r.mainWindowCreated = mainWindow != nullptr;
    for (const auto &create : hooks.createSharedForms)
        create();
    if (mainWindow)
        mainWindow->show();

    QTimer::singleShot(0, &app, [&r, &hooks] {
        r.loopRan = true;
        if (hooks.onLoopStarted)
            hooks.onLoopStarted();
    });
    const int code = app.exec();

    if (hooks.freeSharedForms)
        hooks.freeSharedForms();
    delete mainWindow;
    FreeGatrel();
    if (sysControl) {
        try {
            FreeSysControl(true);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
    }
    return code;
}
