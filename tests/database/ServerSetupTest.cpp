// The set-up tool against a Firebird server (a private one on 127.0.0.1, tools/fbserver.sh): a
// create cut half-way is finished by the next one, a whole database is never replaced, an upgrade
// with anything to do wants a backup first (made by the server on request), and the engine's
// errors reach the user as Portuguese causes.

#include "tests/support/SourceTree.h"
#include "database/MenuAccessIds.h"
#include "framework/db/Connection.h"
#include "framework/db/Statement.h"
#include "framework/setup/DatabaseSetup.h"
#include "tests/support/DbFixture.h"
#include "tests/database/SetupToolRun.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Starts one private Firebird server per suite on a free local port through tools/fbserver.sh,
// reads the SYSDBA password the script leaves in the server folder, and stops the server after the
// last test. The static fields hold this shared state for every test; if the start failed, SetUp
// skips each test and shows the script's output. Tests either drive DatabaseSetup directly or run
// the set-up tool as a child process with credentials in its environment, check its exit code and
// Portuguese messages, then open their own connection to inspect the database. All database files
// live in the suite's temporary folder.
class ServerSetupTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        // Listening on LocalHost with no port lets the system pick an unused one; the probe is
        // closed so the server can take that port.
        QTcpServer probe;   // a free port for the private server
        if (probe.listen(QHostAddress::LocalHost))
            s_port = probe.serverPort();
        probe.close();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(SourcePath("/tools/fbserver.sh"),
                {QStringLiteral("start"), s_dir->filePath(QStringLiteral("server")), QString::number(s_port)});
        // Counts as started only if the script finishes within 30 seconds, exits normally and
        // returns 0, so a hang and a crash both mean not started.
        s_started = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        // With merged channels this holds stdout and stderr together; it is used only as the skip
        // message in SetUp.
        s_startOutput = QString::fromLocal8Bit(p.readAll());
        QFile pw(s_dir->filePath(QStringLiteral("server/sysdba.password")));
        // The password is read only after a successful start; otherwise s_password stays empty.
        if (s_started && pw.open(QIODevice::ReadOnly))
            s_password = QString::fromUtf8(pw.readAll()).trimmed();
    }

    static void TearDownTestSuite()
    {
        QProcess p;
        // Stop gets the same folder and port as start, so it reaches this suite's server.
        p.start(SourcePath("/tools/fbserver.sh"),
                {QStringLiteral("stop"), s_dir->filePath(QStringLiteral("server")), QString::number(s_port)});
        p.waitForFinished(30000);
        // Deleting the QTemporaryDir removes the server folder and every database the tests made,
        // so it follows the stop call.
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (!s_started)
            GTEST_SKIP() << "the private Firebird server did not start: " << s_startOutput.toStdString();
    }

    static QString database(const QString &file)
    {
        return QStringLiteral("127.0.0.1/%1:%2").arg(s_port).arg(file);
    }

    static db::ConnectParams params(const QString &file)
    {
        db::ConnectParams p;
        p.database = database(file);
        p.user = QStringLiteral("SYSDBA");
        p.password = s_password;
        return p;
    }

    static ToolRun tool(const QStringList &args, const QByteArray &input = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), s_password);
        // The tool gets credentials only through ISC_USER and ISC_PASSWORD; the 180-second limit
        // leaves room for create and for an upgrade with a backup.
        return runSetupTool(args, input, env, 180000);
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline quint16 s_port = 0;
    static inline bool s_started = false;
    static inline QString s_password;
    static inline QString s_startOutput;
};

// Fed to the tool's prompts one answer per line; the last two lines carry the same password.
const QByteArray kCreateAnswers = "ACME Comércio\nMATRIZ\nchefe\nsenha um\nsenha um\n";

TEST_F(ServerSetupTest, ACreateCutHalfWayIsFinishedByTheNextAndAWholeOneIsNeverReplaced)
{
    const QString file = s_dir->filePath(QStringLiteral("cut.fdb"));
    // Cut while the schema's scripts are applied.
    DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds());
    FirstStartAnswers a{QStringLiteral("ACME"), QStringLiteral("MATRIZ"), QStringLiteral("chefe"),
                        QStringLiteral("senha um")};
    // The progress callback throws Cut once done reaches 4, stopping create part way through the
    // scripts so the file exists but is left HalfMade.
    EXPECT_THROW(setup.create(params(file), a, {}, [](const QString &, int done, int) {
        if (done >= 4)
            throw Cut();
    }), Cut);
    {
        // Scoped so this connection is closed before the tool opens the same database.
        db::Connection c;
        c.open(params(file));
        EXPECT_EQ(DatabaseSetup::databaseState(c), DatabaseSetup::DatabaseState::HalfMade);
    }

    // An upgrade is refused and says how to finish it; the create finishes it.
    ToolRun r = tool({QStringLiteral("upgrade"), database(file)});
    // A half-made database makes upgrade fail with a message pointing to create.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("não terminou de ser criado"))) << r.err.toStdString();
    r = tool({QStringLiteral("create"), database(file)}, kCreateAnswers);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Banco de dados criado"))) << r.out.toStdString();
    {
        db::Connection c;
        c.open(params(file));
        EXPECT_EQ(DatabaseSetup::databaseState(c), DatabaseSetup::DatabaseState::Complete);
        // No pending changes shows the create applied every script, not only those after the cut.
        EXPECT_TRUE(db::SchemaInstaller(c).pendingChanges(DbFixture::scriptsDir()).isEmpty());
    }

    // A whole one stays as it is.
    r = tool({QStringLiteral("create"), database(file)}, kCreateAnswers);
    // A complete database makes create fail instead of replacing it.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("já existe no servidor"))) << r.err.toStdString();
}

TEST_F(ServerSetupTest, AnUpgradeWithAnythingToDoWantsABackupFirst)
{
    const QString file = s_dir->filePath(QStringLiteral("upgrade.fdb"));
    // ASSERT because the rest of the test needs a complete database.
    ASSERT_EQ(tool({QStringLiteral("create"), database(file)}, kCreateAnswers).exitCode, 0);
    // Nothing to do: nothing asked.
    ToolRun r = tool({QStringLiteral("upgrade"), database(file)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    {
        db::Connection c;
        c.open(params(file));
        // Removing the SP_HELP row from VT_APPLIED_OBJECT makes that object count as not applied,
        // giving the upgrade something to do without touching the scripts.
        c.executeImmediate(QStringLiteral("DELETE FROM VT_APPLIED_OBJECT WHERE OBJECT_NAME = 'SP_HELP'"));
    }
    r = tool({QStringLiteral("upgrade"), database(file)});
    EXPECT_EQ(r.exitCode, 1);
    // Without a backup path the tool refuses and names the --copia option.
    EXPECT_TRUE(r.err.contains(QStringLiteral("--copia"))) << r.err.toStdString();

    const QString backup = s_dir->filePath(QStringLiteral("upgrade.fbk"));
    r = tool({QStringLiteral("upgrade"), database(file), QStringLiteral("--copia"), backup});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A non-empty file shows the server wrote the backup at the given path.
    EXPECT_GT(QFile(backup).size(), 0);
    {
        db::Connection c;
        c.open(params(file));
        EXPECT_TRUE(db::SchemaInstaller(c).pendingChanges(DbFixture::scriptsDir()).isEmpty());
    }
}

TEST_F(ServerSetupTest, TheEnginesErrorsAreToldAsPortugueseCauses)
{
    // what labels the case in failure output; cause is a UTF-8 Portuguese substring expected on
    // stderr.
    struct Case { const char *what; QStringList args; QByteArray input; const char *cause; };
    const Case cases[] = {
        {"a folder the server does not have",
         {QStringLiteral("create"), database(s_dir->filePath(QStringLiteral("nao/existe/x.fdb")))}, kCreateAnswers,
         "arquivo ou pasta não encontrado"},
        {"a server that does not answer", {QStringLiteral("upgrade"), QStringLiteral("127.0.0.1/1:/tmp/x.fdb")}, {},
         "o servidor de banco de dados não respondeu"},
    };
    for (const Case &k : cases) {
        const ToolRun r = tool(k.args, k.input);
        EXPECT_EQ(r.exitCode, 1) << k.what;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(k.cause))) << k.what << ": " << r.err.toStdString();
        // No "error" in any case shows the engine's own text is not passed through to the user.
        EXPECT_FALSE(r.err.contains(QStringLiteral("error"), Qt::CaseInsensitive)) << k.what << ": " << r.err.toStdString();
    }
}

} // namespace
