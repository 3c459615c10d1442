// Writes told to wait (Statement::executeLater) through a Firebird server (a private one on
// 127.0.0.1, tools/fbserver.sh): they go with the transaction's next request, a procedure's call
// among them with its own outputs, in their order; a rollback drops them; a failing one raises
// its own error from the request that carried it, and the call after it is not run.

#include "framework/db/DbError.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "tests/support/PrivateServer.h"

#include <gtest/gtest.h>

namespace {

class DeferredWritesServerTest : public PrivateServerTest
{
protected:
    static void SetUpTestSuite()
    {
        PrivateServerTest::SetUpTestSuite();
        if (!server().started())
            return;
        db::Connection maker;
        maker.create(server().params(QStringLiteral("adiadas.fdb")));
        maker.executeImmediate(QStringLiteral("CREATE TABLE DIARIO (ID INTEGER NOT NULL PRIMARY KEY, TEXTO VARCHAR(40))"));
        maker.executeImmediate(QStringLiteral(
            "CREATE PROCEDURE SP_NOTA (PID INTEGER, PTEXTO VARCHAR(40)) RETURNS (RID INTEGER, RCONTA INTEGER) AS"
            " BEGIN INSERT INTO DIARIO (ID, TEXTO) VALUES (:PID, :PTEXTO); RID = :PID;"
            " SELECT COUNT(*) FROM DIARIO INTO :RCONTA; END"));
    }

    void SetUp() override
    {
        PrivateServerTest::SetUp();
        if (IsSkipped())
            return;
        c.open(server().params(QStringLiteral("adiadas.fdb")));
        c.executeImmediate(QStringLiteral("DELETE FROM DIARIO"));
    }

    QStringList rows()
    {
        db::Statement q(c, QStringLiteral("SELECT ID, TEXTO FROM DIARIO ORDER BY ID"));
        QStringList out;
        for (q.open(); q.next();)
            out << QStringLiteral("%1|%2").arg(q.value(0).toInt()).arg(q.value(1).toString());
        return out;
    }

    db::Connection c;
};

TEST_F(DeferredWritesServerTest, WaitingWritesGoWithTheNextCallInTheirOrder)
{
    ASSERT_TRUE(c.isRemote());
    db::Statement ins(c, QStringLiteral("INSERT INTO DIARIO (ID, TEXTO) VALUES (?, ?)"));
    db::ProcedureCall note(c, QStringLiteral("SP_NOTA"));
    for (int round = 0; round < 2; ++round) {
        c.startTransaction();
        for (int i = 1; i <= 3; ++i) {
            ins.bind(0, round * 10 + i);
            ins.bind(1, QStringLiteral("linha %1 – O'Brien ?").arg(i));
            ins.executeLater();
        }
        note.set(0, round * 10 + 9);
        note.set(1, QStringLiteral("nota"));
        note.execute();
        // The call ran after the three rows: it counts them.
        EXPECT_EQ(note.output(QStringLiteral("RID")).toInt(), round * 10 + 9);
        EXPECT_EQ(note.output(QStringLiteral("RCONTA")).toInt(), round * 4 + 4);
        c.commit();
    }
    EXPECT_EQ(rows().size(), 8);
    EXPECT_EQ(rows().first(), QStringLiteral("1|linha 1 – O'Brien ?"));

    // A rollback drops what waits; a commit sends it.
    c.startTransaction();
    ins.bind(0, 50);
    ins.executeLater();
    c.rollback();
    c.startTransaction();
    ins.bind(0, 51);
    ins.executeLater();
    c.commit();
    EXPECT_EQ(rows().size(), 9);
    EXPECT_TRUE(rows().contains(QStringLiteral("51|linha 3 – O'Brien ?")));
}

TEST_F(DeferredWritesServerTest, AFailingWaitingWriteRaisesItsOwnErrorAndTheCallIsNotRun)
{
    db::Statement ins(c, QStringLiteral("INSERT INTO DIARIO (ID, TEXTO) VALUES (?, ?)"));
    db::ProcedureCall note(c, QStringLiteral("SP_NOTA"));
    ins.bind(0, 1);
    ins.bind(1, QStringLiteral("antes"));
    ins.execute();   // no transaction: at once

    QString alone;
    c.startTransaction();
    try {
        ins.execute();
    } catch (const db::DbError &e) {
        alone = e.message();
    }
    c.rollback();
    ASSERT_FALSE(alone.isEmpty());

    c.startTransaction();
    ins.bind(0, 2);
    ins.executeLater();
    ins.bind(0, 1);   // repeats the key
    ins.executeLater();
    note.set(0, 3);
    QString carried;
    try {
        note.execute();
    } catch (const db::DbError &e) {
        carried = e.message();
    }
    EXPECT_EQ(carried, alone);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1|antes"), QStringLiteral("2|antes")}));   // the call left undone
    c.rollback();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("1|antes")});
}

} // namespace
