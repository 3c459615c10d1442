// The vtpelmora-db tool, run as a person or a script runs it: answers on standard input.

#include "tests/support/SourceTree.h"
#include "framework/login/PasswordHash.h"
#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/setup/DatabaseSetup.h"
#include "tests/support/DbFixture.h"
#include "tests/database/SetupToolRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Opens the file at path with its own connection and returns the RUS_SENHA column that
// SP_LOCATE_USUARIO gives for the login with locate type "L"; the checks pass this value to
// PasswordHash::verify rather than comparing it with typed text.
QString storedHash(const QString &path, const QString &login)
{
    db::Connection c;
    db::ConnectParams p;
    p.database = path;
    c.open(p);
    return db::callProcedure(c, "SP_LOCATE_USUARIO", {{"PUS_LOGIN", login}, {"PTIPO_LOCATE", "L"}})
        .value("RUS_SENHA").toString();
}

} // namespace

// The commands share one file and run in order: create makes the user "chefe", reset-password and
// upgrade work on that file, and the last create checks that the file still holds what
// reset-password left.
TEST(SetupTool, CreateResetPasswordAndUpgradeFromStandardInput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("PELMORA.FDB");

    // The "empty company" and "passwords differ" cases show the order of the answers: the company
    // comes first, and the fourth and fifth lines are the password typed twice.
    ToolRun r = runSetupTool({"create", path}, "ACME Comércio\nMATRIZ\nchefe\nsenha um\nsenha um\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Banco de dados criado")) << r.out.toStdString();
    // The password typed on standard input must not be echoed on standard output.
    EXPECT_FALSE(r.out.contains("senha um"));
    EXPECT_TRUE(PasswordHash::verify(storedHash(path, "chefe"), "senha um"));

    // A confirmation line is optional when piped.
    r = runSetupTool({"reset-password", path, "chefe"}, "senha dois\n");
    // Only one password line was sent and the tool still exits 0.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(PasswordHash::verify(storedHash(path, "chefe"), "senha dois"));

    // A login with no user gives exit code 1, and the message names that login in brackets.
    r = runSetupTool({"reset-password", path, "ninguem"}, "x\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Usuário [ninguem] não encontrado")) << r.err.toStdString();

    // A database that was just created has nothing to apply: no new script and no changed
    // procedure, and the exit code is 0.
    r = runSetupTool({"upgrade", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Nenhum script novo")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Nenhum procedimento alterado")) << r.out.toStdString();

    // The one-off mending of sub-cent documents finds none in a new database.
    r = runSetupTool({"round-cents", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Nenhum lançamento com valores além dos centavos")) << r.out.toStdString();

    // A second create never replaces the database.
    r = runSetupTool({"create", path}, "OUTRA\nMATRIZ\nchefe\nx\nx\n");
    // The hash still verifies against "senha dois", the password set by reset-password, so the
    // refused create neither replaced the file nor stored "x".
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(PasswordHash::verify(storedHash(path, "chefe"), "senha dois"));
}

// Exit code 1 is for answers that are refused or cut short, and 2 is for a command line the tool
// can't use; every case must also write to standard error and leave no file at path.
TEST(SetupTool, RefusesBadInputWithoutCreatingAnything)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("PELMORA.FDB");
    struct Case { const char *what; QStringList args; QByteArray input; int exitCode; };
    const Case cases[] = {
        {"passwords differ", {"create", path}, "ACME\nMATRIZ\nchefe\numa\noutra\n", 1},
        {"input ends early", {"create", path}, "ACME\nMATRIZ\n", 1},
        {"empty password", {"create", path}, "ACME\nMATRIZ\nchefe\n\n", 1},
        {"empty company", {"create", path}, "\nMATRIZ\nchefe\nx\nx\n", 1},
        {"no command", {}, {}, 2},
        {"unknown command", {"drop", path}, {}, 2},
        {"extra argument", {"create", path, "senha"}, {}, 2},
    };
    for (const Case &c : cases) {
        const ToolRun r = runSetupTool(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.what;
        // Every case uses the same path, so a file left by one case also makes each later case
        // fail here.
        EXPECT_FALSE(QFile::exists(path)) << c.what;
    }

    // An upgrade of a path with no file gives exit code 1 and must not create the file.
    const ToolRun r = runSetupTool({"upgrade", path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("não foi encontrado")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// Both ways a create can stop part-way are built in-process here, and the tool must refuse both an
// upgrade and a new create on them with exit code 1.
TEST(SetupTool, AHalfMadeDatabaseIsNeitherUpgradedNorTakenForAWholeOne)
{
    // A create cut before its first rows: an empty database, or its schema without a user or a
    // company.
    struct Case { const char *what; bool schema; };
    for (const Case &k : {Case{"empty", false}, Case{"schema only", true}}) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("PELMORA.FDB");
        DbFixture::prepareEnvironment();
        {
            db::Connection c;
            db::ConnectParams p;
            p.database = path;
            // Forced writes are turned off here, as the variable's name "fast" suggests, for a
            // quicker create of a file that this test throws away.
            db::CreateOptions fast;
            fast.forcedWrites = false;
            c.create(p, fast);
            if (k.schema)
                db::SchemaInstaller(c).apply(DbFixture::scriptsDir());
        }
        ToolRun r = runSetupTool({"upgrade", path});
        EXPECT_EQ(r.exitCode, 1);
        // The message must say that the database was never finished and must point to
        // "vtpelmora-db create".
        EXPECT_TRUE(r.err.contains("não terminou de ser criado") && r.err.contains("vtpelmora-db create"))
            << r.err.toStdString();
        // A refused upgrade leaves no work copy beside the file.
        EXPECT_TRUE(DatabaseSetup::workCopiesOf(path).isEmpty());

        r = runSetupTool({"create", path}, "ACME\nMATRIZ\nchefe\nsenha um\nsenha um\n");
        EXPECT_EQ(r.exitCode, 1);
        // On a create, the message says to remove the file instead.
        EXPECT_TRUE(r.err.contains("não terminou de ser criado") && r.err.contains("remova o arquivo"))
            << r.err.toStdString();
    }
}

TEST(SetupTool, AnUpgradeThatFindsTheWorkCopyOfACutOneRemovesItAndUpgradesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("PELMORA.FDB");
    // A whole database is made first, so the only faults are the leftovers put beside it below.
    ASSERT_EQ(runSetupTool({"create", path}, "ACME\nMATRIZ\nchefe\nsenha um\nsenha um\n").exitCode, 0);
    // What cut upgrades leave beside the file: the work copy of one (half-made, never taken up),
    // and the copy an earlier version kept while it upgraded the file in place, which this
    // upgrade never takes for the copy made before it.
    const QString work = DatabaseSetup::workCopyPath(path, "2.5.0.0", "2.5.1.0");
    const QString older = path + ".antes-da-atualizacao";
    ASSERT_TRUE(QFile::copy(path, work));
    ASSERT_TRUE(QFile::copy(path, older));
    {
        db::Connection c;
        db::ConnectParams p;
        p.database = path;
        c.open(p);
        // Without SP_HELP's row in VT_APPLIED_OBJECT, the upgrade has exactly one object to redo,
        // which gives the count of 1 checked below.
        c.executeImmediate("DELETE FROM VT_APPLIED_OBJECT WHERE OBJECT_NAME = 'SP_HELP'");
    }
    const ToolRun r = runSetupTool({"upgrade", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("foi interrompida") && r.out.contains(work)) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(older)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Procedimentos, visões e gatilhos refeitos: 1")) << r.out.toStdString();
    EXPECT_TRUE(DatabaseSetup::workCopiesOf(path).isEmpty());
    // Qt resource paths begin with ":/", so none may show in what the tool prints.
    EXPECT_FALSE(r.out.contains(":/")) << r.out.toStdString();
}
