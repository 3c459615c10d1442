// Several users through a Firebird server: a private server on 127.0.0.1 (tools/fbserver.sh)
// and two clients. A row locked by one makes the other wait the lock timeout and then fail
// with a lock conflict the save loop can retry.

#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"
#include "tests/support/PrivateServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class MultiUserTest : public PrivateServerTest
{
protected:
    static db::ConnectParams params(const QString &password = server().password())
    {
        return server().params(QStringLiteral("multi.fdb"), password);
    }
};

TEST_F(MultiUserTest, LockedRowWaitsTheTimeoutThenConflicts)
{
    {
        db::Connection maker;
        maker.create(params());
        maker.executeImmediate(QStringLiteral("CREATE TABLE NOTA (ID INTEGER NOT NULL PRIMARY KEY, TOTAL NUMERIC(18,4))"));
        maker.executeImmediate(QStringLiteral("INSERT INTO NOTA VALUES (1, 100.0001)"));
    }
    db::Connection first, second;
    first.open(params());
    second.open(params());
    db::Statement firstUpdate(first, QStringLiteral("UPDATE NOTA SET TOTAL = TOTAL + :V WHERE ID = 1"));
    db::Statement secondUpdate(second, QStringLiteral("UPDATE NOTA SET TOTAL = TOTAL + :V WHERE ID = 1"));

    first.startTransaction();
    firstUpdate.bind("V", Money::parse(QStringLiteral("0.0001")));
    firstUpdate.execute();

    db::TransactionOptions options;
    options.lockTimeout = 2;
    second.startTransaction(options);
    secondUpdate.bind("V", Money::parse(QStringLiteral("1")));
    QElapsedTimer clock;
    clock.start();
    try {
        secondUpdate.execute();
        FAIL() << "the locked row was updated";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isLockConflict()) << e.message().toStdString();
        EXPECT_TRUE(e.isRetryable());
        // It waited the lock timeout: at least the second Firebird counts from its next tick (a
        // busy machine only makes the wait longer; the test run's time-out bounds it).
        EXPECT_GE(clock.elapsed(), 1000);
    }
    second.rollback();

    // Without waiting, the same conflict comes at once: with no limit to a wait (a lock timeout
    // of 0), a statement that waited would never come back while the first holds the row.
    options.wait = false;
    options.lockTimeout = 0;
    second.startTransaction(options);
    try {
        secondUpdate.execute();
        FAIL() << "the locked row was updated";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isLockConflict()) << e.message().toStdString();
    }
    second.rollback();

    // Once the first commits, the retry goes through and both amounts count.
    first.commit();
    second.startTransaction(options);
    secondUpdate.execute();
    second.commit();
    db::Statement total(first, QStringLiteral("SELECT TOTAL FROM NOTA"));
    total.open();
    ASSERT_TRUE(total.next());
    EXPECT_EQ(total.value(0).toMoney(), Money::parse(QStringLiteral("101.0002")));
}

TEST_F(MultiUserTest, WrongPasswordIsNamed)
{
    db::Connection c;
    try {
        c.open(params(server().password() + QStringLiteral("x")));
        FAIL() << "logged in with a wrong password";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isLoginFailed()) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(server().password()));
    }
}

} // namespace
