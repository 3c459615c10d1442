// The program's start-up, run in-process: message boxes and the version notice replaced, the
// message loop quit from a queued call.

#include "database/CompanyDefaults.h"
#include "database/MenuAccessIds.h"
#include "fiscal/core/startup/ProgramStartup.h"
#include "framework/config/DatabaseAliases.h"
#include "framework/setup/DatabaseSetup.h"
#include "framework/setup/FirstStartDialog.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/report/ReportDialog.h"
#include "framework/report/ReportForm.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/login/LoginHook.h"
#include "tests/support/TestHooks.h"
#include "framework/routines/Application.h"
#include "framework/datamodule/ServiceEvent.h"
#include "framework/config/VersionCheck.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char *sub : {"user", "system", "maker", "data"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
        m_hooks.setConfigFolders({m_dir.filePath(QStringLiteral("user/")), m_dir.filePath(QStringLiteral("system/")),
                                  m_dir.filePath(QStringLiteral("maker/"))});
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        m_hooks.setVersionNotice([this](const QString &dbVersion, const QString &) { m_notices << dbVersion; });
        // Nobody types a password here: a log-in that the window asks for is given up.
        m_hooks.setLogin([](QWidget *) { return false; });
        m_hooks.setFirstStartQuestion([this](FirstStartAnswers &a) {
            ++m_firstStartQuestions;
            a = answers();
            return m_acceptFirstStart;
        });
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    static FirstStartAnswers answers()
    {
        return {QStringLiteral("Empresa Teste Ltda"), QStringLiteral("Matriz"), QStringLiteral("ana"),
                QStringLiteral("segredo1")};
    }

    static db::CreateOptions fastCreate()
    {
        db::CreateOptions o;
        o.forcedWrites = false;   // no fsync per statement: the tests do not survive power cuts
        return o;
    }

    // A database made as `vtpelmora-db create` makes it, recorded as the system's alias.
    QString makeDatabase()
    {
        const QString path = m_dir.filePath(QStringLiteral("PELMORA.FDB"));
        db::ConnectParams p;
        p.database = path;
        p.password = TsysControl::defaultServerPassword();
        DatabaseSetup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), menuAccessIds(), ProgramVersionText())
            .create(p, answers(), fastCreate());
        CreateSysControl();
        sysControl->SystemName = QStringLiteral("Pelmora");
        WriteAlias(QStringLiteral("Pelmora"), path);
        FreeSysControl(false);
        return path;
    }

    void setDatabaseVersion(const QString &path, const QString &version)
    {
        db::Connection c;
        db::ConnectParams p;
        p.database = path;
        c.open(p);
        DatabaseSetup::writeVersion(c, version);
    }

    int run(StartupHooks hooks = {})
    {
        if (!hooks.createMainWindow)
            hooks.createMainWindow = [] { return new Tdef_sysMain; };
        hooks.menuAccessIds = menuAccessIds();
        hooks.newCompanyDefaults = WriteNewCompanyDefaults;
        auto *app = qobject_cast<GuardedApplication *>(QCoreApplication::instance());
        return RunProgram(*app, hooks, &m_report);
    }

    QTemporaryDir m_dir;
    TestHooks m_hooks;
    RecordingMessageBoxProvider &m_boxes = m_hooks.boxes;
    QStringList m_notices;
    StartupReport m_report;
    int m_firstStartQuestions = 0;
    bool m_acceptFirstStart = true;
};

TEST_F(StartupTest, RunsToTheMessageLoopOnAFreshDatabase)
{
    makeDatabase();
    int logRows = -1;
    bool windowAnswers = false;
    StartupHooks hooks;
    // The shared forms come after the main window, and go before it when the loop has ended.
    QStringList created;
    std::vector<std::unique_ptr<QWidget>> shared;
    hooks.createSharedForms = {
        [&] { created << QStringLiteral("main:%1").arg(MainWindow() != nullptr); shared.emplace_back(new TsysFormDialogo); },
        [&] { shared.emplace_back(new TDlgDialogReport); },
        [&] { shared.emplace_back(new TsysFormReport); },
    };
    hooks.freeSharedForms = [&] { created << QStringLiteral("freed:%1").arg(shared.size()); shared.clear(); };
    hooks.onLoopStarted = [&] {
        InsertLog(QStringLiteral("teste"), QStringLiteral("Inclusão: [Nome:=x]"));
        db::Statement st(sysDataModules->conn(), QStringLiteral("select count(*) from log_record"));
        st.open();
        st.next();
        logRows = int(st.value(0).toInt());
        st.close();
        windowAnswers = MainWindow() && SendServiceMessage(MainWindow(), 1348) == reinterpret_cast<quintptr>(sysDataModules);
        QCoreApplication::quit();
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_EQ(m_report.configReads, 2);
    EXPECT_TRUE(m_report.checkConnectionOpened);
    EXPECT_TRUE(m_report.mainConnectionOpen);
    EXPECT_TRUE(m_report.mainWindowCreated);
    EXPECT_TRUE(m_report.loopRan);
    EXPECT_FALSE(m_report.firstStart);
    EXPECT_EQ(logRows, 1);
    EXPECT_TRUE(windowAnswers);
    EXPECT_EQ(created, (QStringList{QStringLiteral("main:1"), QStringLiteral("freed:3")}));
    EXPECT_TRUE(m_notices.isEmpty());
    EXPECT_TRUE(m_boxes.shown.isEmpty()) << m_boxes.shown.value(0).text.toStdString();
    // The configuration was written back at the end, readable by its owner only.
    const QFile ini(TsysControl::UserFolderOf(QStringLiteral("Pelmora")) + QStringLiteral("Pelmora.ini"));
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(ini.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    delete sysDataModules;
    sysDataModules = nullptr;
}

TEST_F(StartupTest, DatabaseOfAnotherVersionEndsAtTheNotice)
{
    const QString path = makeDatabase();
    setDatabaseVersion(path, QStringLiteral("2.5.1.04"));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(m_notices, QStringList{QStringLiteral("2.5.1.04")});
    EXPECT_TRUE(m_report.versionMismatch);
    EXPECT_FALSE(m_report.mainWindowCreated);
    EXPECT_FALSE(m_report.loopRan);
    delete sysDataModules;
    sysDataModules = nullptr;
}

TEST_F(StartupTest, BadInputEndsWithAMessageAndWritesNothing)
{
    makeDatabase();
    const QString iniPath = TsysControl::UserFolderOf(QStringLiteral("Pelmora")) + QStringLiteral("Pelmora.ini");
    struct Case { const char *name; QByteArray ini; QString alias; const char *expected; };
    const Case cases[] = {
        {"malformed ini", "[Pelmora\r\nAno=2026\r\n", {}, "Pelmora.ini"},
        {"missing database", "[Pelmora]\r\nAno=2026\r\n", m_dir.filePath(QStringLiteral("nao_existe.fdb")),
         "não foi encontrado"},
    };
    for (const Case &c : cases) {
        m_boxes.shown.clear();
        QFile f(iniPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.ini);
        f.close();
        if (!c.alias.isEmpty()) {
            CreateSysControl();
            sysControl->SystemName = QStringLiteral("Pelmora");
            WriteAlias(QStringLiteral("Pelmora"), c.alias);
            FreeSysControl(false);
        }
        m_report = {};
        EXPECT_EQ(run(), 1) << c.name;
        EXPECT_FALSE(m_report.mainWindowCreated) << c.name;
        ASSERT_FALSE(m_boxes.shown.isEmpty()) << c.name;
        EXPECT_TRUE(m_boxes.shown.last().text.contains(QString::fromUtf8(c.expected))) << m_boxes.shown.last().text.toStdString();
        QFile again(iniPath);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), c.ini) << c.name;
        delete sysDataModules;
        sysDataModules = nullptr;
    }
}

TEST_F(StartupTest, FirstStartCreatesTheEmbeddedDatabase)
{
    // Given up: nothing is created.
    m_acceptFirstStart = false;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(m_firstStartQuestions, 1);
    EXPECT_FALSE(QFile::exists(DefaultDatabaseFile(QStringLiteral("Pelmora"))));

    m_acceptFirstStart = true;
    StartupHooks hooks;
    hooks.onLoopStarted = [] { QCoreApplication::quit(); };
    m_report = {};
    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(m_report.firstStart);
    EXPECT_TRUE(m_report.loopRan);
    const QString file = DefaultDatabaseFile(QStringLiteral("Pelmora"));
    EXPECT_TRUE(file.startsWith(m_dir.path()));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(sysDataModules->GetUserField(1, QStringLiteral("US_LOGIN")).isNull(), false);
    delete sysDataModules;
    sysDataModules = nullptr;
}

TEST_F(StartupTest, ADatabaseWithAnythingOfTheSchemaPendingIsRefused)
{
    struct Cut {};
    const QString path = m_dir.filePath(QStringLiteral("PELMORA.FDB"));
    struct Case { const char *what; std::function<void(db::Connection &)> make; bool refused; };
    const Case cases[] = {
        {"current", [](db::Connection &) {}, false},
        // The records a release before the upgrade bookkeeping kept: script names alone.
        {"never upgraded", [](db::Connection &c) {
             c.executeImmediate(QStringLiteral("DROP TABLE VT_APPLIED_OBJECT"));
             c.executeImmediate(QStringLiteral("DROP TABLE VT_APPLIED_STATEMENT"));
             c.executeImmediate(QStringLiteral("ALTER TABLE VT_APPLIED_SCRIPT DROP CHECKSUM"));
         }, true},
        // The documents' shared check changed, and the upgrade cut while the objects were made again:
        // the inserts that call it are still empty, and the version text is the program's.
        {"cut mid-upgrade", [](db::Connection &c) {
             c.executeImmediate(QStringLiteral("DELETE FROM VT_APPLIED_OBJECT WHERE OBJECT_NAME = 'SP_VALIDA_LANCAMENTO'"));
             DatabaseSetup setup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), menuAccessIds(),
                                 ProgramVersionText());
             setup.setCutHook([](const QString &point, const QString &, int) {
                 if (point == QLatin1String("object"))
                     throw Cut();
             });
             EXPECT_THROW(setup.upgrade(c), Cut);
         }, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        QFile::remove(path);
        makeDatabase();
        {
            db::Connection c;
            db::ConnectParams p;
            p.database = path;
            c.open(p);
            k.make(c);
        }
        m_boxes.shown.clear();
        m_report = {};
        StartupHooks hooks;
        hooks.onLoopStarted = [] { QCoreApplication::quit(); };
        EXPECT_EQ(run(hooks), k.refused ? 1 : 0);
        EXPECT_EQ(m_report.mainWindowCreated, !k.refused);
        EXPECT_FALSE(m_report.versionMismatch);
        if (k.refused) {
            ASSERT_FALSE(m_boxes.shown.isEmpty());
            EXPECT_EQ(m_boxes.shown.last().text,
                      QStringLiteral("O banco de dados precisa ser atualizado: execute vtpelmora-db upgrade"));
        } else {
            EXPECT_TRUE(m_boxes.shown.isEmpty()) << m_boxes.shown.value(0).text.toStdString();
        }
        delete sysDataModules;
        sysDataModules = nullptr;
    }
}

TEST_F(StartupTest, AFirstStartCutBeforeItsAliasFindsItsDatabaseAgain)
{
    const QString file = DefaultDatabaseFile(QStringLiteral("Pelmora"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    db::ConnectParams p;
    p.database = file;
    p.password = TsysControl::defaultServerPassword();

    // Made whole and under its name, the alias not written yet: taken as it is, nothing asked.
    DatabaseSetup(QString::fromLatin1(DatabaseSetup::BuiltInScriptsDir), menuAccessIds(), ProgramVersionText())
        .create(p, answers(), fastCreate());
    StartupHooks hooks;
    hooks.onLoopStarted = [] { QCoreApplication::quit(); };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(m_report.firstStart);
    EXPECT_TRUE(m_report.loopRan);
    EXPECT_EQ(m_firstStartQuestions, 0);
    EXPECT_TRUE(m_boxes.shown.isEmpty()) << m_boxes.shown.value(0).text.toStdString();
    delete sysDataModules;
    sysDataModules = nullptr;

    // A database under the name that was never finished (an earlier version's first start made
    // it in place): set aside, and the first start made again.
    QDir(m_dir.filePath(QStringLiteral("user"))).removeRecursively();
    QDir(m_dir.path()).mkpath(QStringLiteral("user"));
    ASSERT_TRUE(QFile::remove(file));
    {
        db::Connection c;
        db::CreateOptions fast = fastCreate();
        c.create(p, fast);
    }
    m_report = {};
    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(m_report.firstStart);
    EXPECT_TRUE(m_report.loopRan);
    EXPECT_EQ(m_firstStartQuestions, 1);
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath())
                  .entryList({QFileInfo(file).fileName() + QStringLiteral(".incompleto-*")}, QDir::Files).size(), 1);
    EXPECT_EQ(sysDataModules->GetUserField(1, QStringLiteral("US_LOGIN")).isNull(), false);
    delete sysDataModules;
    sysDataModules = nullptr;
}

} // namespace

namespace {

TEST(FirstStartDialog, RefusesMismatchedPasswordsAndIncompleteAnswers)
{
    TFirstStartDlg dlg;
    dlg.edtEmpresa->setText(QStringLiteral("Empresa Teste Ltda"));
    dlg.edtFilial->setText(QStringLiteral("Matriz"));
    dlg.edtLogin->setText(QStringLiteral("ana"));
    dlg.edtSenha->setText(QStringLiteral("segredo1"));
    dlg.edtConfirma->setText(QStringLiteral("segredo2"));
    dlg.show();
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.lblErro->text(), QStringLiteral("As senhas digitadas não conferem."));

    dlg.edtConfirma->setText(QStringLiteral("segredo1"));
    dlg.edtEmpresa->clear();
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.lblErro->text().isEmpty());

    dlg.edtEmpresa->setText(QStringLiteral("Empresa Teste Ltda"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.answers().supervisorPassword, QStringLiteral("segredo1"));
}

} // namespace
