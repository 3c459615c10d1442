// Writes gathered by a StatementBatch: the same rows as the statements run one by one, in their
// order, sent in one request; reads and the commit send what waits first, a rollback drops it; a
// failing batch tells the failing statement's own error.

#include "framework/db/Statement.h"
#include "framework/db/StatementBatch.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/DbError.h"
#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class StatementBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *columns = "(ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60), SIGLA CHAR(4), NASC DATE,"
                              " CRIADO TIMESTAMP, VALOR NUMERIC(18,4), TAXA NUMERIC(9,2), PARTE NUMERIC(4,1),"
                              " QTD SMALLINT, PESO DOUBLE PRECISION, ATIVO BOOLEAN, CODIGO BIGINT)";
        for (const char *t : {"LINHA", "LINHA_UM_A_UM"})
            conn().executeImmediate(QStringLiteral("CREATE TABLE %1 %2").arg(QLatin1String(t), QLatin1String(columns)));
        conn().executeImmediate(QStringLiteral("CREATE TABLE DIARIO (ID INTEGER NOT NULL, TEXTO VARCHAR(40))"));
        // An executable procedure with an output nobody reads, as the insert procedures have.
        conn().executeImmediate(QStringLiteral(
            "CREATE PROCEDURE SP_DIARIO (PID INTEGER, PTEXTO VARCHAR(40)) RETURNS (RID INTEGER) AS BEGIN"
            " INSERT INTO DIARIO (ID, TEXTO) VALUES (:PID, :PTEXTO); RID = :PID; END"));
    }
    db::Connection &conn() { return f.connection(); }

    static void bindRow(db::Statement &s, int i)
    {
        s.bind(0, i);
        s.bind(1, i % 4 == 0 ? db::Value() : db::Value(QStringLiteral("Ação nº %1 – O'Brien ? :X").arg(i)));
        s.bind(2, i % 3 == 0 ? db::Value() : db::Value(QStringLiteral("AB")));
        s.bind(3, QDate(2024, 3, 1 + i % 28));
        s.bind(4, QDateTime(QDate(2024, 3, 5), QTime(10, i % 60, 7, 123)));
        s.bind(5, Money::fromRaw(int64_t(i) * 1234567 - 500000));
        s.bind(6, Money::parse(QStringLiteral("17.25")));
        s.bind(7, Money::parse(QStringLiteral("-3.5")));
        s.bind(8, i * 3);
        s.bind(9, i / 7.0);
        s.bind(10, i % 2 == 0);
        s.bind(11, int64_t(i) << 40);
    }

    QStringList rowsOf(const QString &table)
    {
        db::Statement q(conn(), QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(table));
        QStringList rows;
        for (q.open(); q.next();) {
            QStringList cells;
            for (int c = 0; c < q.columnCount(); ++c)
                cells << (q.isNull(c) ? QStringLiteral("<null>") : q.value(c).toString());
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    DbFixture f{DbFixture::Schema::Empty};
};

const char *kColumns = " (ID, NOME, SIGLA, NASC, CRIADO, VALOR, TAXA, PARTE, QTD, PESO, ATIVO, CODIGO)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

TEST_F(StatementBatchTest, WritesTheSameRowsInOneRequest)
{
    db::Statement batched(conn(), QStringLiteral("INSERT INTO LINHA") + QLatin1String(kColumns));
    db::Statement alone(conn(), QStringLiteral("INSERT INTO LINHA_UM_A_UM") + QLatin1String(kColumns));
    db::ProcedureCall log(conn(), QStringLiteral("SP_DIARIO"));
    db::StatementBatch batch(conn());
    for (int round = 0; round < 2; ++round) {
        const int before = batch.requestsSent();
        conn().startTransaction();
        for (int i = 1 + round * 12; i <= 12 + round * 12; ++i) {
            bindRow(alone, i);
            alone.execute();
        }
        for (int i = 1 + round * 12; i <= 12 + round * 12; ++i) {
            bindRow(batched, i);
            batch.add(batched);
            log.set(0, i);
            log.set(1, QStringLiteral("linha %1").arg(i));
            batch.add(log.statement());
        }
        EXPECT_EQ(batch.waiting(), 24);
        batch.send();
        EXPECT_EQ(batch.waiting(), 0);
        conn().commit();
        // The first send prepares its block too; the next one of the same shape only runs it.
        EXPECT_EQ(batch.requestsSent() - before, round == 0 ? 2 : 1);
    }
    const QStringList rows = rowsOf(QStringLiteral("LINHA"));
    ASSERT_EQ(rows.size(), 24);
    EXPECT_EQ(rows, rowsOf(QStringLiteral("LINHA_UM_A_UM")));
    db::Statement q(conn(), QStringLiteral("SELECT COUNT(*), SUM(ID) FROM DIARIO"));
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 24);
    EXPECT_EQ(q.value(1).toInt(), 300);
}

TEST_F(StatementBatchTest, ReadsAndCommitSendFirstRollbackDrops)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO DIARIO (ID, TEXTO) VALUES (?, ?)"));
    db::Statement count(conn(), QStringLiteral("SELECT COUNT(*) FROM DIARIO"));
    db::StatementBatch batch(conn());
    auto counted = [&] {
        count.open();
        count.next();
        const int64_t n = count.value(0).toInt();
        count.close();
        return n;
    };

    // Outside a transaction a write cannot wait: it runs (and commits) at once.
    ins.bind(0, 1);
    ins.bind(1, QStringLiteral("já"));
    batch.add(ins);
    EXPECT_EQ(batch.waiting(), 0);

    conn().startTransaction();
    for (int i = 2; i <= 4; ++i) {
        ins.bind(0, i);
        batch.add(ins);
    }
    EXPECT_EQ(batch.waiting(), 3);
    EXPECT_EQ(counted(), 4);   // the read saw the waiting rows: they went first
    EXPECT_EQ(batch.waiting(), 0);
    ins.bind(0, 5);
    batch.add(ins);
    conn().commit();           // sends the row left
    EXPECT_EQ(counted(), 5);

    conn().startTransaction();
    ins.bind(0, 6);
    batch.add(ins);
    conn().rollback();
    EXPECT_EQ(batch.waiting(), 0);
    EXPECT_EQ(counted(), 5);
}

TEST_F(StatementBatchTest, AFailureIsTheFailingStatementsOwn)
{
    const QString sql = QStringLiteral("INSERT INTO LINHA") + QLatin1String(kColumns);
    // The error the third row gives when the rows run one by one.
    QString alone;
    {
        db::Statement ins(conn(), sql);
        conn().startTransaction();
        for (int i : {1, 2, 1}) {
            bindRow(ins, i);
            try {
                ins.execute();
            } catch (const db::DbError &e) {
                alone = e.message();
            }
        }
        conn().rollback();
    }
    ASSERT_FALSE(alone.isEmpty());

    db::Statement ins(conn(), sql);
    db::StatementBatch batch(conn());
    conn().startTransaction();
    for (int i : {1, 2, 1, 3}) {
        bindRow(ins, i);
        batch.add(ins);
    }
    QString batched;
    try {
        batch.send();
    } catch (const db::DbError &e) {
        batched = e.message();
    }
    EXPECT_EQ(batched, alone);
    EXPECT_EQ(batch.waiting(), 0);
    // The rows before the failing one are written, as one by one; the one after is not.
    EXPECT_EQ(rowsOf(QStringLiteral("LINHA")).size(), 2);
    conn().rollback();
}

// A procedure's call while writes wait takes them along in one request and gets its own outputs;
// when the block fails, the failing write raises its own error and the call does not run.
TEST_F(StatementBatchTest, AProcedureCallTakesTheWaitingWritesAlong)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO LINHA") + QLatin1String(kColumns));
    db::ProcedureCall log(conn(), QStringLiteral("SP_DIARIO"));
    db::StatementBatch batch(conn());
    for (int round = 0; round < 3; ++round) {
        conn().startTransaction();
        for (int i = 1; i <= 3; ++i) {
            bindRow(ins, round * 10 + i);
            batch.add(ins);
        }
        const int before = batch.requestsSent();
        log.set(0, 100 + round);
        log.set(1, QStringLiteral("chamada %1").arg(round));
        log.execute();
        EXPECT_EQ(log.output(QStringLiteral("RID")).toInt(), 100 + round);
        EXPECT_EQ(batch.waiting(), 0);
        // The first round prepares the block too; the next ones only run it.
        EXPECT_EQ(batch.requestsSent() - before, round == 0 ? 2 : 1);
        conn().commit();
    }
    EXPECT_EQ(rowsOf(QStringLiteral("LINHA")).size(), 9);
    EXPECT_EQ(rowsOf(QStringLiteral("DIARIO")),
              (QStringList{QStringLiteral("100|chamada 0"), QStringLiteral("101|chamada 1"), QStringLiteral("102|chamada 2")}));

    // A waiting row that repeats a key: its own error, and the call left undone.
    QString alone;
    conn().startTransaction();
    try {
        bindRow(ins, 1);
        ins.execute();
    } catch (const db::DbError &e) {
        alone = e.message();
    }
    conn().rollback();
    ASSERT_FALSE(alone.isEmpty());
    conn().startTransaction();
    bindRow(ins, 50);
    batch.add(ins);
    bindRow(ins, 1);
    batch.add(ins);
    log.set(0, 200);
    QString folded;
    try {
        log.execute();
    } catch (const db::DbError &e) {
        folded = e.message();
    }
    EXPECT_EQ(folded, alone);
    EXPECT_EQ(batch.waiting(), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("DIARIO")).size(), 3);
    conn().rollback();
    EXPECT_EQ(rowsOf(QStringLiteral("LINHA")).size(), 9);
}

// What one batch keeps waiting joins the request of the next batch that adds, in its order.
TEST_F(StatementBatchTest, AnotherBatchsWaitingWritesJoinTheRequest)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO DIARIO (ID, TEXTO) VALUES (?, ?)"));
    db::Statement line(conn(), QStringLiteral("INSERT INTO LINHA (ID, NOME) VALUES (?, ?)"));
    db::StatementBatch first(conn()), second(conn());
    conn().startTransaction();
    ins.bind(0, 1);
    ins.bind(1, QStringLiteral("antes"));
    first.add(ins);
    for (int i = 1; i <= 2; ++i) {
        line.bind(0, i);
        line.bind(1, QStringLiteral("linha %1").arg(i));
        second.add(line);
    }
    EXPECT_EQ(first.waiting(), 0);
    EXPECT_EQ(second.waiting(), 3);
    second.send();
    EXPECT_EQ(first.requestsSent(), 0);
    EXPECT_EQ(second.requestsSent(), 2);   // the block's preparation and its run
    conn().commit();
    EXPECT_EQ(rowsOf(QStringLiteral("DIARIO")), QStringList{QStringLiteral("1|antes")});
    EXPECT_EQ(rowsOf(QStringLiteral("LINHA")).size(), 2);
}

// Embedded, a write told to wait runs at once: nothing is left for a later request.
TEST_F(StatementBatchTest, AWriteToldToWaitRunsAtOnceEmbedded)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO DIARIO (ID, TEXTO) VALUES (?, ?)"));
    conn().startTransaction();
    ins.bind(0, 7);
    ins.bind(1, QStringLiteral("já"));
    ins.executeLater();
    EXPECT_EQ(ins.rowsAffected(), 1);
    conn().rollback();
}

TEST(ConnectionPlace, ServerOrThisProcess)
{
    const std::pair<const char *, bool> cases[] = {
        {"/home/u/.local/share/PELMORA.FDB", false},
        {"C:\\Dados\\PELMORA.FDB", false},
        {"relativo.fdb", false},
        {"/dados/a:b.fdb", false},
        {"servidor:/dados/PELMORA.FDB", true},
        {"127.0.0.1/3051:/tmp/x.fdb", true},
        {"servidor:C:\\Dados\\PELMORA.FDB", true},
        {"inet://servidor//dados/x.fdb", true},
        {"\\\\servidor\\dados\\x.fdb", true},
    };
    for (const auto &[database, remote] : cases)
        EXPECT_EQ(db::Connection::isRemoteDatabase(QString::fromLatin1(database)), remote) << database;
}

} // namespace
