// SQL scripts: split as isql would, run with DDL committed statement by statement, and the
// numbered schema scripts applied once each.

#include "framework/db/SchemaInstaller.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <QDir>
#include <QFile>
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
