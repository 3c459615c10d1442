// The retry of a transaction after another user's conflicting one: run again until the other
// ends, a bounded number of times and for a bounded time, then a Portuguese give-up; any other
// failure passes at once; inside a caller's transaction the work only joins it.

#include "framework/db/ConflictRetry.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class ConflictRetryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        f.connection().executeImmediate(QStringLiteral("CREATE TABLE MES (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)"));
        f.connection().executeImmediate(QStringLiteral("INSERT INTO MES VALUES (1, 0)"));
        other.open(f.params());
        noWait.wait = false;
    }
    void bump() { db::Statement(f.connection(), QStringLiteral("UPDATE MES SET N = N + 1 WHERE ID = 1")).execute(); }
    int n()
    {
        db::Statement q(f.connection(), QStringLiteral("SELECT N FROM MES WHERE ID = 1"));
        f.connection().startTransaction();
        q.open();
        const int v = q.next() ? q.value(0).toInt() : -1;
        q.close();
        f.connection().commit();
        return v;
    }
    // Another user holds the row until released.
    void holdRow()
    {
        other.startTransaction(noWait);
        db::Statement(other, QStringLiteral("UPDATE MES SET N = N WHERE ID = 1")).execute();
    }

    DbFixture f{DbFixture::Schema::Empty};
    db::Connection other;
    db::TransactionOptions noWait;
};

} // namespace

TEST_F(ConflictRetryTest, RunsAgainUntilTheOtherUserEndsThenGivesUpInPortuguese)
{
    struct Case
    {
        const char *name;
        int releaseAtWait;   // 0: never
        int attempts;
        int expectedAttempts;
        bool done;
    };
    const Case cases[] = {
        {"released at the second wait", 2, 101, 3, true},
        {"never released", 0, 4, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = n();
        holdRow();
        db::RetryPolicy policy;
        policy.attempts = c.attempts;
        int waits = 0;
        policy.sleep = [&](int ms) {
            EXPECT_EQ(ms, 500);
            if (++waits == c.releaseAtWait)
                other.commit();
        };
        int runs = 0, attempts = 0;
        QString message;
        try {
            db::RunRetryingConflicts(f.connection(), noWait, [&] { ++runs; bump(); }, policy, db::MonthBusyMessage(),
                                     &attempts);
        } catch (const db::ConflictGiveUp &e) {
            message = e.message();
            EXPECT_TRUE(e.engineMessage().contains(QStringLiteral("conflict"), Qt::CaseInsensitive))
                << e.engineMessage().toStdString();
        }
        if (other.inTransaction())
            other.rollback();
        EXPECT_EQ(attempts, c.expectedAttempts);
        EXPECT_EQ(runs, c.expectedAttempts);
        EXPECT_FALSE(f.connection().inTransaction());
        EXPECT_EQ(n(), before + (c.done ? 1 : 0));
        EXPECT_EQ(message, c.done ? QString() : QStringLiteral("O mês está sendo alterado por outro usuário; tente de novo."));
    }
}

TEST_F(ConflictRetryTest, TheWaitIsBoundedInTimeAsWellAsInAttempts)
{
    // The policy's own clock, moved on by its own sleep and by each attempt's work: no attempt
    // starts once the next pause would end past the bound, however fast the machine is.
    struct Case
    {
        const char *name;
        int pauseMs;
        int maxWaitMs;
        int workMs;   // what each attempt's work takes on the policy's clock
        int expectedAttempts;
    };
    const Case cases[] = {
        {"pauses alone", 20, 150, 0, 8},          // 7 pauses = 140 ms; an 8th would end at 160
        {"the work's own time counts", 20, 150, 30, 4},   // 30 + 3 * (20 + 30) = 180 > 150 at the 4th
        {"a bound shorter than one pause", 500, 100, 0, 1},
        {"no bound in time: attempts only", 500, 0, 1000, 101},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        holdRow();
        qint64 now = 1000000;
        db::RetryPolicy policy;
        policy.pauseMs = c.pauseMs;
        policy.maxWaitMs = c.maxWaitMs;
        policy.clock = [&] { return now; };
        policy.sleep = [&](int ms) {
            EXPECT_EQ(ms, c.pauseMs);
            now += ms;
        };
        int attempts = 0;
        EXPECT_THROW(db::RunRetryingConflicts(f.connection(), noWait, [&] {
            now += c.workMs;
            bump();
        }, policy, db::MonthBusyMessage(), &attempts),
                     db::ConflictGiveUp);
        other.rollback();
        EXPECT_EQ(attempts, c.expectedAttempts);
    }
}

TEST_F(ConflictRetryTest, OtherFailuresPassAtOnceAndACallersTransactionIsJoined)
{
    int runs = 0;
    db::RetryPolicy policy;
    policy.sleep = [](int) { ADD_FAILURE() << "no wait for a failure that is not a conflict"; };
    EXPECT_THROW(db::RunRetryingConflicts(f.connection(), noWait, [&] {
        ++runs;
        db::Statement(f.connection(), QStringLiteral("INSERT INTO MES VALUES (1, 0)")).execute();
    }, policy),
                 db::DbError);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(f.connection().inTransaction());

    // Inside the caller's transaction: joined, neither committed nor rolled back here.
    const int before = n();
    f.connection().startTransaction();
    db::RunRetryingConflicts(f.connection(), noWait, [&] { bump(); }, policy);
    EXPECT_TRUE(f.connection().inTransaction());
    f.connection().rollback();
    EXPECT_EQ(n(), before);
}
