// SQL scripts: split as isql would, run with DDL committed statement by statement, the numbered
// schema scripts applied once each, and the object files applied again whenever they change.

#include "framework/db/SchemaInstaller.h"
#include "framework/db/SchemaObjects.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ScriptSplitTest, StatementsAndTheirLines)
{
    struct Case { const char *script; std::vector<std::pair<const char *, int>> expected; };
    const Case cases[] = {
        {"SELECT 1 FROM X;\n\nSELECT 2 FROM Y;", {{"SELECT 1 FROM X", 1}, {"SELECT 2 FROM Y", 3}}},
        {"-- a; comment\n/* another;\n one */ INSERT INTO T VALUES ('a;b', 'it''s;');",
         {{"INSERT INTO T VALUES ('a;b', 'it''s;')", 3}}},
        {"SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  X = 1;\nEND^\nSET TERM ; ^\nCOMMIT;",
         {{"CREATE PROCEDURE P AS\nBEGIN\n  X = 1;\nEND", 2}, {"COMMIT", 7}}},
        {"INSERT INTO T VALUES (q'{a;'b}');\nSELECT \"A;B\" FROM T", {{"INSERT INTO T VALUES (q'{a;'b}')", 1},
                                                                     {"SELECT \"A;B\" FROM T", 2}}},
        {"  \n-- only a comment\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const QList<db::ScriptStatement> got = db::ScriptRunner::split(QString::fromUtf8(c.script));
        ASSERT_EQ(got.size(), qsizetype(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(got[qsizetype(i)].sql, QString::fromUtf8(c.expected[i].first));
            EXPECT_EQ(got[qsizetype(i)].line, c.expected[i].second);
        }
    }
    EXPECT_THROW(db::ScriptRunner::split(QStringLiteral("SELECT 'open FROM X;")), db::DbError);
    EXPECT_THROW(db::ScriptRunner::split(QStringLiteral("SELECT 1 /* open")), db::DbError);
}

class ScriptRunTest : public ::testing::Test
{
protected:
    db::Connection &conn() { return f.connection(); }
    int64_t count(const QString &table)
    {
        db::Statement q(conn(), QStringLiteral("SELECT COUNT(*) FROM ") + table);
        q.open();
        q.next();
        return q.value(0).toInt();
    }
    void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    DbFixture f{DbFixture::Schema::Empty};
};

TEST_F(ScriptRunTest, DdlIsCommittedBeforeTheDataThatUsesIt)
{
    db::ScriptRunner(conn()).runText(QStringLiteral(
        "SET SQL DIALECT 3;\nSET NAMES UTF8;\n"
        "CREATE TABLE CIDADE (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40));\n"
        "INSERT INTO CIDADE VALUES (1, 'São Paulo');\n"
        "INSERT INTO CIDADE VALUES (2, 'Jaú');\n"
        "COMMIT;\n"
        "ALTER TABLE CIDADE ADD UF CHAR(2);\n"
        "UPDATE CIDADE SET UF = 'SP';\n"));
    EXPECT_FALSE(conn().inTransaction());
    db::Statement q(conn(), QStringLiteral("SELECT NOME, UF FROM CIDADE WHERE ID = 2"));
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Jaú"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("SP"));
}

TEST_F(ScriptRunTest, FailureNamesFileAndLineAndRollsBackItsData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0007_falha.sql"));
    write(path, "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY);\n"
                "INSERT INTO A VALUES (1);\n"
                "\n"
                "INSERT INTO A\n  VALUES (1);\n");
    try {
        db::ScriptRunner(conn()).runFile(path);
        FAIL() << "the duplicate went through";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.message().startsWith(path + QStringLiteral(", linha 4:"))) << e.message().toStdString();
        EXPECT_EQ(e.sql(), QStringLiteral("INSERT INTO A\n  VALUES (1)"));
        EXPECT_TRUE(e.isConstraintViolation());
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(count(QStringLiteral("A")), 0);   // the table stays (DDL), its rows do not

    EXPECT_THROW(db::ScriptRunner(conn()).runText(QStringLiteral("CREATE DATABASE 'x.fdb';")), db::DbError);
    EXPECT_THROW(db::ScriptRunner(conn()).runFile(dir.filePath(QStringLiteral("nao.sql"))), db::DbError);
}

TEST_F(ScriptRunTest, InstallerAppliesEachScriptOnce)
{
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("0002_dados.sql")), "INSERT INTO T VALUES (1);\n");
    write(dir.filePath(QStringLiteral("0001_tabela.sql")), "CREATE TABLE T (ID INTEGER);\n");
    write(dir.filePath(QStringLiteral("leia-me.txt")), "not a script");
    write(dir.filePath(QStringLiteral("12_sem_numero.sql")), "DROP TABLE T;");

    db::SchemaInstaller installer(conn());
    EXPECT_EQ(db::SchemaInstaller::scriptFiles(dir.path()),
              (QStringList{QStringLiteral("0001_tabela.sql"), QStringLiteral("0002_dados.sql")}));
    EXPECT_EQ(installer.appliedScripts(), QStringList());
    EXPECT_EQ(installer.apply(dir.path()), (QStringList{QStringLiteral("0001_tabela.sql"), QStringLiteral("0002_dados.sql")}));
    EXPECT_EQ(installer.apply(dir.path()), QStringList());   // nothing new
    EXPECT_EQ(count(QStringLiteral("T")), 1);

    write(dir.filePath(QStringLiteral("0003_mais.sql")), "INSERT INTO T VALUES (2);\n");
    write(dir.filePath(QStringLiteral("0004_quebrado.sql")), "INSERT INTO NADA VALUES (3);\n");
    EXPECT_EQ(installer.pendingScripts(dir.path()),
              (QStringList{QStringLiteral("0003_mais.sql"), QStringLiteral("0004_quebrado.sql")}));
    EXPECT_THROW(installer.apply(dir.path()), db::DbError);
    // The script before the broken one is applied and recorded; the broken one is not.
    EXPECT_EQ(installer.appliedScripts(), (QStringList{QStringLiteral("0001_tabela.sql"), QStringLiteral("0002_dados.sql"),
                                                       QStringLiteral("0003_mais.sql")}));
    EXPECT_EQ(count(QStringLiteral("T")), 2);
}

// The object files of a schema: one procedure, view or trigger each, in an area folder.
class SchemaObjectTest : public ScriptRunTest
{
protected:
    void SetUp() override
    {
        QDir().mkpath(scripts());
        write(scripts() + "/0001_tabela.sql", "CREATE TABLE T (ID INTEGER, VALOR NUMERIC(18,4));\n"
                                              "INSERT INTO T VALUES (1, 10);\nINSERT INTO T VALUES (2, 5);\n");
        object("base/V_T.sql", "/* every row */\nCREATE OR ALTER VIEW V_T (ID, VALOR) AS SELECT ID, VALOR FROM T");
        object("base/SP_SOMA.sql",
               "CREATE OR ALTER PROCEDURE SP_SOMA RETURNS (RTOTAL NUMERIC(18,4)) AS\n"
               "BEGIN\n  SELECT SUM(VALOR) FROM V_T INTO :RTOTAL;\n  SUSPEND;\nEND");
        object("uso/SP_DOBRO.sql",
               "CREATE OR ALTER PROCEDURE SP_DOBRO RETURNS (RTOTAL NUMERIC(18,4)) AS\n"
               "BEGIN\n  /* SP_NADA in a comment and 'SP_NADA' in a text are not uses */\n"
               "  SELECT RTOTAL * 2 FROM SP_SOMA INTO :RTOTAL;\n  SUSPEND;\nEND");
        object("uso/SP_NADA.sql", "CREATE OR ALTER PROCEDURE SP_NADA AS BEGIN END");
        object("uso/TR_T.sql", "CREATE OR ALTER TRIGGER TR_T FOR T BEFORE INSERT AS\n"
                               "BEGIN\n  NEW.VALOR = COALESCE(NEW.VALOR, 0);\nEND");
    }
    QString scripts() const { return m_dir.filePath("database/scripts"); }
    QString objects() const { return m_dir.filePath("database/procedures"); }
    void object(const QString &rel, const QByteArray &sql)
    {
        QDir().mkpath(QFileInfo(objects() + "/" + rel).absolutePath());
        write(objects() + "/" + rel, sql);
    }
    QString scalar(const QString &sql)
    {
        db::Statement q(conn(), sql);
        q.open();
        return q.next() ? q.value(0).toString() : QString();
    }
    QTemporaryDir m_dir;
};

TEST_F(SchemaObjectTest, ObjectsComeAfterWhatTheyUse)
{
    const db::SchemaObjectSet set = db::SchemaObjectSet::read(objects());
    ASSERT_EQ(set.objects().size(), 5);
    EXPECT_EQ(set.find("SP_DOBRO")->uses, QSet<QString>{"SP_SOMA"});
    EXPECT_EQ(set.find("SP_SOMA")->uses, QSet<QString>{"V_T"});
    EXPECT_EQ(set.find("TR_T")->kind, db::SchemaObject::Kind::Trigger);
    EXPECT_EQ(set.ordered({"SP_DOBRO", "SP_SOMA", "V_T", "SP_NADA", "TR_T"}),
              (QStringList{"V_T", "SP_SOMA", "SP_DOBRO", "SP_NADA", "TR_T"}));
    EXPECT_EQ(set.withUsers({"V_T"}), (QSet<QString>{"V_T", "SP_SOMA", "SP_DOBRO"}));
    EXPECT_EQ(set.find("SP_SOMA")->stubSql(),
              "CREATE OR ALTER PROCEDURE SP_SOMA RETURNS (RTOTAL NUMERIC(18,4)) AS BEGIN END");

    // A file that is not one object, or is named after another one, is refused.
    object("base/SP_OUTRO.sql", "CREATE OR ALTER PROCEDURE SP_ERRADO AS BEGIN END");
    EXPECT_THROW(db::SchemaObjectSet::read(objects()), db::DbError);
    object("base/SP_OUTRO.sql", "CREATE TABLE X (ID INTEGER)");
    EXPECT_THROW(db::SchemaObjectSet::read(objects()), db::DbError);
}

TEST_F(SchemaObjectTest, AChangedFileIsAppliedAgainWithItsUsersAndAnUnchangedOneIsNot)
{
    db::SchemaInstaller installer(conn());
    EXPECT_EQ(installer.apply(scripts()), QStringList{"0001_tabela.sql"});
    EXPECT_EQ(installer.appliedObjects().size(), 5);
    EXPECT_EQ(scalar("SELECT RTOTAL FROM SP_DOBRO"), "30.0000");

    installer.apply(scripts());
    EXPECT_TRUE(installer.appliedObjects().isEmpty());

    // A new body of the view, and a procedure whose parameters change while another uses it.
    object("base/V_T.sql", "CREATE OR ALTER VIEW V_T (ID, VALOR) AS SELECT ID, VALOR FROM T WHERE ID > 1");
    object("base/SP_SOMA.sql",
           "CREATE OR ALTER PROCEDURE SP_SOMA (PMIN INTEGER = 0) RETURNS (RTOTAL NUMERIC(18,4), RLINHAS INTEGER) AS\n"
           "BEGIN\n  SELECT SUM(VALOR), COUNT(*) FROM V_T WHERE ID > :PMIN INTO :RTOTAL, :RLINHAS;\n  SUSPEND;\nEND");
    installer.apply(scripts());
    EXPECT_EQ(installer.appliedObjects(), (QStringList{"V_T", "SP_SOMA", "SP_DOBRO"}));
    EXPECT_EQ(scalar("SELECT RTOTAL FROM SP_DOBRO"), "10.0000");
    EXPECT_EQ(scalar("SELECT RLINHAS FROM SP_SOMA(0)"), "1");

    // A file taken away takes its object with it; an object dropped by hand comes back.
    QFile::remove(objects() + "/uso/SP_NADA.sql");
    conn().executeImmediate("DROP TRIGGER TR_T");
    installer.apply(scripts());
    EXPECT_EQ(installer.droppedObjects(), QStringList{"SP_NADA"});
    EXPECT_EQ(installer.appliedObjects(), QStringList{"TR_T"});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = 'SP_NADA'"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VT_APPLIED_OBJECT"), "4");
}

TEST_F(SchemaObjectTest, AFailingObjectIsMadeAgainByTheNextRun)
{
    object("uso/SP_DOBRO.sql", "CREATE OR ALTER PROCEDURE SP_DOBRO AS BEGIN SELECT 1 FROM NAO_EXISTE; END");
    db::SchemaInstaller installer(conn());
    try {
        installer.apply(scripts());
        FAIL() << "a broken procedure was applied";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.message().startsWith("uso/SP_DOBRO.sql: ")) << e.message().toStdString();
    }
    object("uso/SP_DOBRO.sql", "CREATE OR ALTER PROCEDURE SP_DOBRO AS BEGIN END");
    installer.apply(scripts());
    EXPECT_EQ(installer.appliedObjects(), (QStringList{"SP_DOBRO", "SP_NADA", "TR_T"}));
}

// The shared fixture: a database made from the repository's own scripts, one per test.
TEST(DbFixtureTest, FreshDatabaseFromTheRepositoryScripts)
{
    DbFixture first;
    const QStringList scripts = QDir(DbFixture::scriptsDir()).exists()
                                    ? db::SchemaInstaller::scriptFiles(DbFixture::scriptsDir())
                                    : QStringList();
    EXPECT_EQ(DbFixture::appliedScripts(), scripts);
    EXPECT_EQ(db::SchemaInstaller(first.connection()).appliedScripts(), scripts);
    first.connection().executeImmediate(QStringLiteral("CREATE TABLE SO_NESTE (ID INTEGER)"));

    DbFixture second;
    EXPECT_NE(first.databasePath(), second.databasePath());
    EXPECT_THROW(db::Statement(second.connection(), QStringLiteral("SELECT ID FROM SO_NESTE")), db::DbError);
}

} // namespace
