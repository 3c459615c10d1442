// A query read in batches, as a grid needs its rows: the first batch at open, the next ones
// asked through the grid's model, the cursor's own read-only transaction, and what cuts a
// cursor short (a transaction of the connection, a failing row) never passing for the end.

#include "DatasetDb.h"

#include "framework/dataset/DataSetModel.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"

#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class QueryBatches : public DatasetDbTest
{
protected:
    static constexpr int kRows = 1000;

    void SetUp() override
    {
        DatasetDbTest::SetUp();
        exec(QStringLiteral("execute block as declare i integer = 1; begin"
                            " while (i <= %1) do begin"
                            "  insert into cliente (id_empresa, id_cliente, cl_nome) values (1, :i, 'CLIENTE ' || :i);"
                            "  i = i + 1; end end")
                 .arg(kRows));
    }

    static QSet<int> ids(const MemoryDataSet &q)
    {
        QSet<int> out;
        for (int r = 0; r < q.recordCount(); ++r)
            out.insert(q.valueAt(r, q.fieldByName("ID_CLIENTE").index()).toInt());
        return out;
    }

    // Transactions of this attachment besides the one asking, read-only or not.
    static qint64 otherTransactions(bool readOnly)
    {
        return count(QStringLiteral("select count(*) from mon$transactions where mon$attachment_id = current_connection"
                                    " and mon$transaction_id <> current_transaction and mon$read_only = %1")
                         .arg(readOnly ? 1 : 0));
    }
};

TEST_F(QueryBatches, TheModelReadsBatchByBatchToEveryRowOnce)
{
    SqlQuery q(&conn());
    q.setSql(QStringLiteral("select id_cliente, cl_nome from cliente where id_empresa = 1 order by cl_nome"));
    q.setFetchBatch(300);
    DataSetModel model(&q);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    q.open();
    EXPECT_EQ(q.recordCount(), 300);
    EXPECT_EQ(model.rowCount(), 300);
    ASSERT_TRUE(model.canFetchMore({}));

    // Each batch comes as one insertion at the end of the model.
    inserted.clear();
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 600);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 300);
    EXPECT_EQ(inserted[0][2].toInt(), 599);
    while (model.canFetchMore({}))
        model.fetchMore({});
    EXPECT_EQ(model.rowCount(), kRows);
    EXPECT_EQ(q.recordCount(), kRows);
    EXPECT_EQ(ids(q).size(), kRows);
    // In the order asked for, across the batches.
    QStringList names;
    for (int r = 0; r < q.recordCount(); ++r)
        names << q.valueAt(r, 1).toString();
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(model.data(model.index(kRows - 1, 0)).toString(), q.valueAt(kRows - 1, 0).toString());
}

TEST_F(QueryBatches, TheOpenCursorReadsInAReadOnlyTransactionOfItsOwn)
{
    SqlQuery q(&conn());
    q.setSql(QStringLiteral("select id_cliente from cliente where id_empresa = 1"));
    q.setFetchBatch(100);
    q.open();
    ASSERT_TRUE(q.canFetchMore());
    EXPECT_EQ(otherTransactions(true), 1);
    EXPECT_EQ(otherTransactions(false), 0) << "a cursor left open must not hold a read-write transaction";
    // The connection's own short transactions are read-write again.
    exec(QStringLiteral("update cliente set cl_nome = 'RENOMEADO' where id_cliente = 1"));

    // A save in between (the connection's transaction, committed) leaves the cursor reading.
    conn().startTransaction();
    exec(QStringLiteral("update cliente set cl_valor = 1 where id_cliente = 2"));
    conn().commit();
    q.fetchAll();
    EXPECT_EQ(ids(q).size(), kRows);
    EXPECT_FALSE(q.canFetchMore());
    EXPECT_EQ(otherTransactions(true), 0) << "read to its end, the cursor's transaction ends";

    // Closing the query half read ends its transaction too.
    q.close();
    q.open();
    ASSERT_TRUE(q.canFetchMore());
    q.close();
    EXPECT_FALSE(q.canFetchMore());
    EXPECT_EQ(otherTransactions(true), 0);
}

TEST_F(QueryBatches, WithTheConnectionsTransactionOpenEveryRowIsReadAtOpen)
{
    // A cursor of that transaction would end with its commit, its rows cut short.
    SqlQuery q(&conn());
    q.setSql(QStringLiteral("select id_cliente from cliente where id_empresa = 1"));
    q.setFetchBatch(100);
    conn().startTransaction();
    q.open();
    conn().commit();
    EXPECT_EQ(q.recordCount(), kRows);
    EXPECT_FALSE(q.canFetchMore());
}

TEST_F(QueryBatches, ARowThatFailsStopsTheReadingAndIsTold)
{
    // The 150th row divides by zero: the first batch reads, the second fails.
    SqlQuery q(&conn());
    q.setSql(QStringLiteral("execute block returns (n integer) as begin n = 0;"
                            " while (n < 1000) do begin n = n + 1; if (n = 150) then n = 1 / 0; suspend; end end"));
    q.setFetchBatch(100);
    DataSetModel model(&q);
    QSignalSpy failed(&model, &DataSetModel::fetchFailed);
    q.open();
    ASSERT_EQ(model.rowCount(), 100);
    model.fetchMore({});   // must not throw into the view's event
    ASSERT_EQ(failed.size(), 1);
    EXPECT_FALSE(failed[0][0].toString().isEmpty());
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(otherTransactions(true), 0);
    EXPECT_EQ(model.rowCount(), q.recordCount());
}

} // namespace
