// Savepoints: a piece of a long run taken back without losing the rest of its transaction.

#include "framework/db/Savepoint.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class SavepointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        conn().executeImmediate(QStringLiteral("CREATE TABLE LINHA (ID INTEGER NOT NULL PRIMARY KEY)"));
    }
    db::Connection &conn() { return f.connection(); }
    void insert(int id)
    {
        db::Statement q(conn(), QStringLiteral("INSERT INTO LINHA VALUES (?)"));
        q.bind(0, id);
        q.execute();
    }
    QList<int> rows()
    {
        QList<int> ids;
        db::Statement q(conn(), QStringLiteral("SELECT ID FROM LINHA ORDER BY ID"));
        for (q.open(); q.next();)
            ids << q.value(0).toInt();
        return ids;
    }
    DbFixture f;
};

} // namespace

TEST_F(SavepointTest, RollbackReleaseAndScopeEnd)
{
    EXPECT_THROW(db::Savepoint sp(conn()), db::DbError);   // none without a transaction

    conn().startTransaction();
    insert(1);
    {
        db::Savepoint kept(conn());
        insert(2);
        kept.release();
    }
    {
        db::Savepoint undone(conn());
        insert(3);
        undone.rollback();
    }
    {
        db::Savepoint outer(conn());
        insert(4);
        {
            db::Savepoint inner(conn());   // left without an end: taken back
            insert(5);
        }
        outer.release();
    }
    {
        db::Savepoint failed(conn());
        insert(6);
        EXPECT_ANY_THROW(insert(6));   // a database error inside the piece
        failed.rollback();
    }
    EXPECT_TRUE(conn().inTransaction());
    conn().commit();
    EXPECT_EQ(rows(), (QList<int>{1, 2, 4}));
}
