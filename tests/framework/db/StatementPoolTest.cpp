// Statements of the same text share a prepared handle kept by the connection: a new statement
// reads and writes as a freshly prepared one would, and objects changed or dropped are never
// reached through a handle kept from before.

#include "framework/db/StatementPool.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class StatementPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        conn().executeImmediate(QStringLiteral("CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(20))"));
        conn().executeImmediate(QStringLiteral("INSERT INTO ITEM VALUES (1, 'UM')"));
        conn().executeImmediate(QStringLiteral("INSERT INTO ITEM VALUES (2, 'DOIS')"));
    }
    db::Connection &conn() { return f.connection(); }
    QString nameOf(int id)
    {
        db::Statement q(conn(), QStringLiteral("SELECT NOME FROM ITEM WHERE ID = :ID"));
        q.bind(QStringLiteral("ID"), id);
        q.open();
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }
    DbFixture f{DbFixture::Schema::Empty};
};

TEST_F(StatementPoolTest, ARecreatedStatementReadsAndWritesAsANewOne)
{
    EXPECT_EQ(nameOf(1), QStringLiteral("UM"));
    EXPECT_EQ(nameOf(2), QStringLiteral("DOIS"));
    EXPECT_EQ(nameOf(3), QStringLiteral("<none>"));
    // Two live statements of one text each have a handle of their own.
    db::Statement a(conn(), QStringLiteral("SELECT NOME FROM ITEM WHERE ID = :ID"));
    db::Statement b(conn(), QStringLiteral("SELECT NOME FROM ITEM WHERE ID = :ID"));
    a.bind(0, 1);
    b.bind(0, 2);
    a.open();
    b.open();
    ASSERT_TRUE(a.next());
    ASSERT_TRUE(b.next());
    EXPECT_EQ(a.value(0).toString(), QStringLiteral("UM"));
    EXPECT_EQ(b.value(0).toString(), QStringLiteral("DOIS"));
    a.close();
    b.close();
    // A write through a kept handle, in the connection's transaction and in one of its own.
    for (int round = 0; round < 2; ++round) {
        db::TransactionScope scope(conn());
        db::Statement up(conn(), QStringLiteral("UPDATE ITEM SET NOME = ? WHERE ID = 1"));
        up.bind(0, round ? QStringLiteral("OUTRO") : QStringLiteral("PRIMEIRO"));
        up.execute();
        EXPECT_EQ(up.rowsAffected(), 1);
        if (round)
            scope.rollback();
        else
            scope.commit();
    }
    EXPECT_EQ(nameOf(1), QStringLiteral("PRIMEIRO"));
    // A statement that fails to prepare leaves nothing behind for the next one.
    EXPECT_THROW(db::Statement(conn(), QStringLiteral("SELECT NOME FROM NENHUMA")), db::DbError);
    EXPECT_THROW(db::Statement(conn(), QStringLiteral("SELECT NOME FROM NENHUMA")), db::DbError);
}

TEST_F(StatementPoolTest, ChangedObjectsAreNeverReachedThroughAKeptHandle)
{
    EXPECT_EQ(nameOf(1), QStringLiteral("UM"));
    // Dropped and made again with another type, by both ways DDL is run.
    conn().executeImmediate(QStringLiteral("DROP TABLE ITEM"));
    conn().executeImmediate(QStringLiteral("CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, NOME INTEGER)"));
    conn().executeImmediate(QStringLiteral("INSERT INTO ITEM VALUES (1, 7)"));
    {
        db::Statement q(conn(), QStringLiteral("SELECT NOME FROM ITEM WHERE ID = :ID"));
        EXPECT_EQ(q.column(0).type, db::ColumnInfo::Type::Integer);
        q.bind(0, 1);
        q.open();
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 7);
    }
    db::Statement(conn(), QStringLiteral("DROP TABLE ITEM")).execute();
    db::Statement(conn(), QStringLiteral("CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(5))")).execute();
    conn().executeImmediate(QStringLiteral("INSERT INTO ITEM VALUES (1, 'NOVO')"));
    EXPECT_EQ(nameOf(1), QStringLiteral("NOVO"));
    // Closing the connection lets every kept handle go; the reopened one prepares afresh.
    conn().close();
    conn().open(f.params());
    EXPECT_EQ(nameOf(1), QStringLiteral("NOVO"));
}

// A statement alive while a procedure changes comes back with the old body compiled in: the
// next statement of its text must run the new one, whichever connection of the process
// changed it and whether the change ran alone or in a transaction.
TEST_F(StatementPoolTest, AHandleFromBeforeAChangeIsNotKept)
{
    conn().executeImmediate(QStringLiteral("CREATE PROCEDURE P_VALOR RETURNS (R INTEGER) AS BEGIN R = 1; SUSPEND; END"));
    const QString call = QStringLiteral("SELECT R FROM P_VALOR");
    const auto value = [&] {
        db::Statement q(conn(), call);
        q.open();
        return q.next() ? q.value(0).toInt() : -1;
    };
    EXPECT_EQ(value(), 1);
    const auto alter = [](int r) {
        return QStringLiteral("ALTER PROCEDURE P_VALOR RETURNS (R INTEGER) AS BEGIN R = %1; SUSPEND; END").arg(r);
    };
    {
        db::Statement live(conn(), call);   // the kept handle, alive across the change
        conn().executeImmediate(alter(2));
    }
    EXPECT_EQ(value(), 2);
    {
        db::Statement live(conn(), call);
        db::TransactionScope scope(conn());
        db::Statement(conn(), alter(3)).execute();
        EXPECT_EQ(value(), 2);   // not yet committed: the old body, from a handle not kept
        scope.commit();
    }
    EXPECT_EQ(value(), 3);
    {
        db::Statement live(conn(), call);
        db::Connection other;
        other.open(f.params());
        other.executeImmediate(alter(4));
    }
    EXPECT_EQ(value(), 4);
}

TEST(StatementPoolWords, OnlyPlainStatementsAreKept)
{
    const struct { const char *sql; bool changes; } cases[] = {
        {"SELECT * FROM ITEM", false},
        {"  -- nota\n  select 1 from rdb$database", false},
        {"/* c */ INSERT INTO ITEM VALUES (1, 'A')", false},
        {"update item set nome = 'x'", false},
        {"EXECUTE PROCEDURE SP_X(?)", false},
        {"EXECUTE BLOCK AS BEGIN END", false},
        {"WITH A AS (SELECT 1 X FROM RDB$DATABASE) SELECT X FROM A", false},
        {"create table t (i integer)", true},
        {"ALTER PROCEDURE SP_X AS BEGIN END", true},
        {" recreate view v as select 1 x from rdb$database", true},
        {"DROP TABLE ITEM", true},
        {"COMMENT ON TABLE ITEM IS 'x'", true},
        {"GRANT SELECT ON ITEM TO PUBLIC", true},
        {"SET GENERATOR G TO 1", true},
        {"commit", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(db::detail::StatementPool::changesObjects(QString::fromLatin1(c.sql)), c.changes) << c.sql;
}

} // namespace
