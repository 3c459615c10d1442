// Writes of one part of a transaction left waiting (db::WritesWait) through a Firebird server (a
// private one on 127.0.0.1, tools/fbserver.sh): the batch's send() sends nothing, the writes go
// with the next part's request in their order, and so do the sends after them in the same
// transaction, the commit being that one request when nothing else reached the server; a
// rollback drops them; a waiting write that fails in a later request raises its
// own error there, after the part it came from was told; embedded, nothing waits. Keys taken
// ahead of an insert come from the generator a few at a time over the server, one at a time
// embedded.

#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/db/StatementBatch.h"
#include "tests/support/DbFixture.h"
#include "tests/support/PrivateServer.h"
#include "tests/support/ServerRequests.h"

#include <gtest/gtest.h>

namespace {

class WritesWaitServerTest : public PrivateServerTest
{
protected:
    static void SetUpTestSuite()
    {
        PrivateServerTest::SetUpTestSuite();
        if (!server().started())
            return;
        db::Connection maker;
        maker.create(server().params(QStringLiteral("partes.fdb")));
        // Each row notes how many rows stood before it: the order the writes ran in.
        maker.executeImmediate(QStringLiteral(
            "CREATE TABLE LINHA (ID INTEGER NOT NULL PRIMARY KEY, PARTE VARCHAR(10), ANTES INTEGER)"));
        maker.executeImmediate(QStringLiteral(
            "CREATE TRIGGER T_LINHA FOR LINHA BEFORE INSERT AS"
            " BEGIN SELECT COUNT(*) FROM LINHA INTO NEW.ANTES; END"));
        maker.executeImmediate(QStringLiteral("CREATE GENERATOR GEN_LINHA"));
    }

    void SetUp() override
    {
        PrivateServerTest::SetUp();
        if (IsSkipped())
            return;
        c.open(server().params(QStringLiteral("partes.fdb")));
        c.executeImmediate(QStringLiteral("DELETE FROM LINHA"));
    }

    // "id|part|rows before" in the order they were written.
    QStringList rows()
    {
        db::Statement q(c, QStringLiteral("SELECT ID, PARTE, ANTES FROM LINHA ORDER BY ANTES, ID"));
        QStringList out;
        for (q.open(); q.next();)
            out << QStringLiteral("%1|%2|%3").arg(q.value(0).toInt()).arg(q.value(1).toString()).arg(q.value(2).toInt());
        return out;
    }
    void add(db::StatementBatch &b, db::Statement &ins, int id, const char *part)
    {
        ins.bind(0, id);
        ins.bind(1, QString::fromLatin1(part));
        b.add(ins);
    }

    // Another connection to the same database, opened when first asked for, and the rows it sees.
    db::Connection &other()
    {
        if (!m_other.isOpen())
            m_other.open(server().params(QStringLiteral("partes.fdb")));
        return m_other;
    }
    int seenByOther()
    {
        db::Statement q(other(), QStringLiteral("SELECT COUNT(*) FROM LINHA"));
        q.open();
        return q.next() ? q.value(0).toInt() : -1;
    }

    db::Connection c;
    db::Connection m_other;
};

TEST_F(WritesWaitServerTest, AReadBetweenSavesGoesInTheSavesKeptTransaction)
{
    ASSERT_TRUE(c.isRemote());
    db::Statement ins(c, QStringLiteral("INSERT INTO LINHA (ID, PARTE) VALUES (?, ?)"));
    db::Statement read(c, QStringLiteral("SELECT COUNT(*) FROM LINHA"));
    db::StatementBatch lines(c);
    // A save: its writes wait for its commit, in a transaction that does not wait for a locked
    // row; a read: committed as it runs, in one that would wait.
    db::TransactionOptions saves;
    saves.wait = false;
    db::TransactionOptions reads;
    reads.committedAsItRuns = true;
    int id = 0;
    auto save = [&] {
        c.startTransaction(saves);
        {
            db::WritesWait wait(c);
            add(lines, ins, ++id, "imposto");
            lines.send();
        }
        lines.clear();
        c.commit();
    };
    auto count = [&] {
        c.startTransaction(reads);
        read.open();
        const int n = read.next() ? read.value(0).toInt() : -1;
        read.close();
        c.commit();
        return n;
    };
    save();
    EXPECT_EQ(count(), 1);   // statements prepared, the kept transaction started
    save();
    const qint64 before = requestsSentTo(server().port());
    EXPECT_EQ(count(), 2);
    const qint64 reading = requestsSentTo(server().port()) - before;
    save();
    // The read neither ends the saves' kept transaction nor starts one of its own, and the next
    // save finds it there: one request.
    EXPECT_EQ(requestsSentTo(server().port()) - before - reading, 1);
    EXPECT_LE(reading, 2);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(WritesWaitServerTest, APartsWritesGoWithTheNextPartsRequestInTheirOrder)
{
    ASSERT_TRUE(c.isRemote());
    db::Statement ins(c, QStringLiteral("INSERT INTO LINHA (ID, PARTE) VALUES (?, ?)"));
    db::StatementBatch lines(c), products(c), parcels(c);
    // Twice: the second round runs on the blocks the first one prepared.
    for (int round = 0; round < 2; ++round) {
        const int base = round * 100;
        const qint64 before = requestsSentTo(server().port());
        c.startTransaction();
        {
            db::WritesWait wait(c);
            for (int i = 1; i <= 3; ++i)
                add(lines, ins, base + i, "imposto");
            lines.send();
        }
        lines.clear();   // the writes no longer belong to the batch that held them
        add(products, ins, base + 10, "produto");
        add(products, ins, base + 11, "produto");
        products.send();   // waits too: a part of the same transaction
        add(parcels, ins, base + 20, "parcela");
        parcels.send();
        EXPECT_EQ(requestsSentTo(server().port()) - before, 0) << "nothing sent yet, the transaction's start included";
        // The commit takes them all along, in their order, in one block that commits them (in
        // the connection's kept transaction, which the first round started).
        c.commit();
        if (round == 1)
            EXPECT_EQ(requestsSentTo(server().port()) - before, 1);
    }
    const QStringList stored = rows();
    ASSERT_EQ(stored.size(), 12);
    EXPECT_EQ(stored.mid(0, 6), (QStringList{"1|imposto|0", "2|imposto|1", "3|imposto|2", "10|produto|3",
                                             "11|produto|4", "20|parcela|5"}));

    // A rollback drops what waits; the next transaction sends at once again.
    c.startTransaction();
    {
        db::WritesWait wait(c);
        add(lines, ins, 500, "imposto");
        lines.send();
    }
    c.rollback();
    c.startTransaction();
    add(products, ins, 501, "produto");
    const qint64 before = requestsSentTo(server().port());
    products.send();
    EXPECT_GT(requestsSentTo(server().port()) - before, 0);
    EXPECT_EQ(products.waiting(), 0);
    c.commit();
    EXPECT_EQ(rows().size(), 13);
    EXPECT_FALSE(rows().join(',').contains(QStringLiteral("500|")));
}

TEST_F(WritesWaitServerTest, AWaitingWriteThatFailsLaterIsToldToItsPartWithItsOwnError)
{
    db::Statement ins(c, QStringLiteral("INSERT INTO LINHA (ID, PARTE) VALUES (?, ?)"));
    ins.bind(0, 1);
    ins.bind(1, QStringLiteral("antes"));
    ins.execute();
    QString alone;
    c.startTransaction();
    try {
        ins.execute();
    } catch (const db::DbError &e) {
        alone = e.message();
    }
    c.rollback();
    ASSERT_FALSE(alone.isEmpty());

    // Which write fails: the waiting part's second row, the sending part's own row, or one left
    // waiting before the part began (a header's insert), which joins the part's request and is
    // not the part's to tell.
    enum class Fails { WaitingPart, SendingPart, EarlierWrite };
    for (const Fails fails : {Fails::WaitingPart, Fails::SendingPart, Fails::EarlierWrite}) {
        SCOPED_TRACE(int(fails));
        db::StatementBatch lines(c), products(c);
        QStringList told;
        c.startTransaction();
        ins.bind(0, fails == Fails::EarlierWrite ? 1 : 20);
        ins.bind(1, QStringLiteral("cabecalho"));
        ins.executeLater();
        {
            db::WritesWait wait(c, [&](const db::DbError &e) { told << e.message(); });
            add(lines, ins, 2, "imposto");
            add(lines, ins, fails == Fails::WaitingPart ? 1 : 3, "imposto");
            lines.send();
        }
        lines.clear();
        add(products, ins, 10, "produto");
        add(products, ins, fails == Fails::SendingPart ? 1 : 11, "produto");
        products.send();   // waits as well
        QString raised;
        try {
            c.commit();
        } catch (const db::DbError &e) {
            raised = e.message();
        }
        c.rollback();
        EXPECT_EQ(raised, alone);
        EXPECT_EQ(told, fails == Fails::WaitingPart ? QStringList{alone} : QStringList{});
        EXPECT_EQ(rows(), QStringList{"1|antes|0"});
    }
}

// A transaction whose only work is its waiting writes is committed by their one request: another
// connection sees them at once. The transaction kept for that is ended every few saves, so the
// engine's oldest snapshot moves on while saves go on.
TEST_F(WritesWaitServerTest, WaitingWritesAloneAreCommittedByTheirRequestWithoutHoldingTheOldestSnapshot)
{
    auto seen = [&] { return seenByOther(); };
    auto oldestSnapshot = [&] {
        db::Statement q(other(), QStringLiteral("SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE"));
        q.open();
        return q.next() ? q.value(0).toInt() : -1;
    };
    db::Statement ins(c, QStringLiteral("INSERT INTO LINHA (ID, PARTE) VALUES (?, ?)"));
    db::StatementBatch lines(c);
    auto save = [&](int id) {
        c.startTransaction();
        {
            db::WritesWait wait(c);
            add(lines, ins, id, "imposto");
            add(lines, ins, id + 1, "imposto");
            lines.send();
        }
        c.commit();
    };
    save(1);
    EXPECT_EQ(seen(), 2);
    const int64_t first = oldestSnapshot();
    for (int i = 1; i <= 40; ++i)
        save(10 * i);
    EXPECT_EQ(seen(), 82);
    EXPECT_GT(oldestSnapshot(), first);
    // A rollback after a failed one leaves the next save to start afresh.
    c.startTransaction();
    {
        db::WritesWait wait(c);
        add(lines, ins, 1000, "imposto");
        add(lines, ins, 1, "imposto");   // already there
        lines.send();
    }
    EXPECT_THROW(c.commit(), db::DbError);
    c.rollback();
    save(2000);
    EXPECT_EQ(seen(), 84);
    // Writes too many for one request go the ordinary way, all of them or none.
    c.startTransaction();
    {
        db::WritesWait wait(c);
        for (int id = 3000; id < 3400; ++id)
            add(lines, ins, id, "imposto");
        lines.send();
    }
    c.commit();
    EXPECT_EQ(seen(), 484);
}

// A transaction for reads over a server is the kept one: no request starts or ends it, each
// statement is one request, and what a statement writes is committed as it ends.
TEST_F(WritesWaitServerTest, AReadTransactionTakesNoRequestOfItsOwnAndCommitsAsItRuns)
{
    auto seen = [&] { return seenByOther(); };
    db::TransactionOptions reads;
    reads.committedAsItRuns = true;
    db::Statement count(c, QStringLiteral("SELECT COUNT(*) FROM LINHA"));
    db::Statement ins(c, QStringLiteral("INSERT INTO LINHA (ID, PARTE) VALUES (?, 'leitura')"));
    // Twice: the first one starts the kept transaction and prepares the statements.
    for (int round = 0; round < 2; ++round) {
        const qint64 before = requestsSentTo(server().port());
        c.startTransaction(reads);
        count.open();
        ASSERT_TRUE(count.next());
        EXPECT_EQ(count.value(0).toInt(), round);
        count.close();
        ins.bind(0, round + 1);
        ins.execute();
        const qint64 sent = requestsSentTo(server().port()) - before;
        EXPECT_EQ(seen(), round + 1) << "committed as it ran";
        const qint64 beforeCommit = requestsSentTo(server().port());
        c.commit();
        if (round == 1) {
            EXPECT_EQ(sent, 2) << "the read and the insert";
            EXPECT_EQ(requestsSentTo(server().port()) - beforeCommit, 0);
        }
    }
    // A rollback undoes nothing that ran; the connection goes on as before.
    c.startTransaction(reads);
    ins.bind(0, 3);
    ins.execute();
    c.rollback();
    EXPECT_EQ(seen(), 3);
    c.startTransaction();
    ins.bind(0, 4);
    ins.execute();
    c.rollback();
    EXPECT_EQ(seen(), 3);
}

// Two connections share the generator: each hands out its own numbers in order, none twice, and
// asks the server once for kKeysAhead of them (the first number's request brings the others); another insert by the generator gets a number past
// them. A name that is not a plain identifier is refused before it reaches a statement.
TEST_F(WritesWaitServerTest, KeysTakenAheadAreTheGeneratorsOwnInOrderAndNeverTwice)
{
    QList<int64_t> mine{c.nextKeyOf(QStringLiteral("GEN_LINHA"))};
    QList<int64_t> theirs{other().nextKeyOf(QStringLiteral("GEN_LINHA"))};
    // The rest of each one's numbers are handed out without asking the server.
    const quint16 port = quint16(server().port());
    const qint64 before = requestsSentTo(port);
    for (int i = 1; i < db::Connection::kKeysAhead; ++i) {
        mine << c.nextKeyOf(QStringLiteral("GEN_LINHA"));
        theirs << other().nextKeyOf(QStringLiteral("GEN_LINHA"));
    }
    EXPECT_EQ(requestsSentTo(port), before);
    for (int i = 1; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i], mine[i - 1] + 1);
        EXPECT_EQ(theirs[i], theirs[i - 1] + 1);
    }
    EXPECT_TRUE(mine.last() < theirs.first() || theirs.last() < mine.first());
    db::Statement next(c, QStringLiteral("SELECT GEN_ID(GEN_LINHA, 1) FROM RDB$DATABASE"));
    next.open();
    ASSERT_TRUE(next.next());
    EXPECT_GT(next.value(0).toInt(), std::max(mine.last(), theirs.last()));
    next.close();
    // The next one past the first sixteen asks again.
    EXPECT_GT(c.nextKeyOf(QStringLiteral("GEN_LINHA")), mine.last());
    for (const char *bad : {"GEN_LINHA, 1) FROM RDB$DATABASE --", "gen_linha", ""})
        EXPECT_THROW(c.nextKeyOf(QString::fromLatin1(bad)), db::DbError) << bad;
}

TEST(WritesWaitEmbeddedTest, NothingWaitsEmbedded)
{
    DbFixture f(DbFixture::Schema::Empty);
    db::Connection &c = f.connection();
    c.executeImmediate(QStringLiteral("CREATE TABLE LINHA (ID INTEGER NOT NULL PRIMARY KEY)"));
    db::Statement ins(c, QStringLiteral("INSERT INTO LINHA (ID) VALUES (?)"));
    db::StatementBatch lines(c);
    c.startTransaction();
    {
        db::WritesWait wait(c);
        ins.bind(0, 1);
        lines.add(ins);
        lines.send();
    }
    lines.clear();
    EXPECT_EQ(lines.waiting(), 0);
    db::Statement q(c, QStringLiteral("SELECT COUNT(*) FROM LINHA"));
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    q.close();
    c.commit();
    // Embedded, a key is the generator's next number, one at a time: no number is left unused.
    c.executeImmediate(QStringLiteral("CREATE GENERATOR GEN_LINHA"));
    EXPECT_EQ(c.nextKeyOf(QStringLiteral("GEN_LINHA")), 1);
    EXPECT_EQ(c.nextKeyOf(QStringLiteral("GEN_LINHA")), 2);
    db::Statement next(c, QStringLiteral("SELECT GEN_ID(GEN_LINHA, 1) FROM RDB$DATABASE"));
    next.open();
    ASSERT_TRUE(next.next());
    EXPECT_EQ(next.value(0).toInt(), 3);
}

} // namespace
