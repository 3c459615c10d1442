// Amounts through the database: NUMERIC travels as a scaled 64-bit integer both ways, so what
// is written is what the server stores and what comes back, to the last decimal.

#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <gtest/gtest.h>

namespace {

class MoneyColumnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        conn().executeImmediate(QStringLiteral(
            "CREATE TABLE VALORES (ID INTEGER NOT NULL PRIMARY KEY, V4 NUMERIC(18,4), V2 NUMERIC(15,2),"
            " V9 NUMERIC(9,2), V6 NUMERIC(18,6))"));
    }
    db::Connection &conn() { return f.connection(); }
    DbFixture f{DbFixture::Schema::Empty};
};

TEST_F(MoneyColumnTest, Numeric18_4RoundTripsExactly)
{
    const char *cases[] = {"12345678901234.5678", "-0.0001", "0.0000", "922337203685477.5807",
                           "-922337203685477.5808", "0.0005", "-12.3400"};
    db::Statement ins(conn(), QStringLiteral("INSERT INTO VALORES (ID, V4) VALUES (:ID, :V)"));
    db::Statement sel(conn(), QStringLiteral("SELECT V4, CAST(V4 AS VARCHAR(30)) FROM VALORES WHERE ID = ?"));
    int id = 0;
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        const Money m = Money::parse(QString::fromLatin1(text));
        ins.bind("id", ++id);
        ins.bind("v", m);
        ins.execute();
        sel.bind(0, id);
        sel.open();
        ASSERT_TRUE(sel.next());
        EXPECT_EQ(sel.value(0).toMoney(), m);
        EXPECT_EQ(sel.value(0).toString(), QString::fromLatin1(text));
        // The server's own text of the stored value: nothing was rounded on the way in.
        EXPECT_EQ(sel.value(1).toString(), QString::fromLatin1(text));
        sel.close();
    }
}

TEST_F(MoneyColumnTest, OutOfRangeAndLocaleTextAreRefused)
{
    EXPECT_THROW(Money::parse(QStringLiteral("922337203685477.5808")), MoneyError);
    db::Statement ins(conn(), QStringLiteral("INSERT INTO VALORES (ID, V4, V9) VALUES (1, ?, ?)"));
    try {
        ins.bind(0, QStringLiteral("1,5"));   // a decimal comma is never guessed at
        FAIL() << "\"1,5\" was accepted";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.kind(), db::DbError::Kind::Conversion);
    }
    // NUMERIC(9,2) is a 32-bit integer underneath: 30 million does not fit.
    EXPECT_THROW(ins.bind(1, Money::fromInt(30000000)), db::DbError);
    EXPECT_THROW(ins.bind(0, 1.5), db::DbError);   // no amount comes from a double
}

TEST_F(MoneyColumnTest, SmallerScaleRoundsHalfAwayFromZero)
{
    struct Case { const char *in; const char *stored2; };
    const Case cases[] = {{"1.2345", "1.23"}, {"1.2350", "1.24"}, {"-1.2350", "-1.24"},
                          {"0.0049", "0.00"}, {"0.0050", "0.01"}, {"9999999999999.9950", "10000000000000.00"}};
    db::Statement ins(conn(), QStringLiteral("INSERT INTO VALORES (ID, V2) VALUES (?, ?)"));
    db::Statement sel(conn(), QStringLiteral("SELECT V2, CAST(V2 AS VARCHAR(30)) FROM VALORES WHERE ID = ?"));
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ins.bind(0, ++id);
        ins.bind(1, Money::parse(QString::fromLatin1(c.in)));
        ins.execute();
        sel.bind(0, id);
        sel.open();
        ASSERT_TRUE(sel.next());
        EXPECT_EQ(sel.value(1).toString(), QString::fromLatin1(c.stored2));
        EXPECT_EQ(sel.value(0).toString(), QString::fromLatin1(c.stored2));
        EXPECT_EQ(sel.value(0).toMoney(), Money::parse(QString::fromLatin1(c.stored2)));
        EXPECT_EQ(sel.column(0).scale, 2);
        sel.close();
    }
}

TEST_F(MoneyColumnTest, WiderScaleStaysExactAsDecimal)
{
    conn().executeImmediate(QStringLiteral("INSERT INTO VALORES (ID, V6, V9) VALUES (1, 1.234567, 12.5)"));
    db::Statement sel(conn(), QStringLiteral("SELECT V6, V9, SUM(V6) OVER () FROM VALORES"));
    sel.open();
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.value(0).toString(), QStringLiteral("1.234567"));
    EXPECT_EQ(sel.value(0).toMoney(), Money::parse(QStringLiteral("1.2346")));
    EXPECT_EQ(sel.value(1).toMoney(), Money::parse(QStringLiteral("12.5")));
    EXPECT_THROW(sel.value(1).toInt(), db::DbError);   // 12.50 is not an integer
}

TEST_F(MoneyColumnTest, SumsOfManyAmountsAreExact)
{
    db::Statement ins(conn(), QStringLiteral("INSERT INTO VALORES (ID, V4) VALUES (?, ?)"));
    Money expected;
    conn().startTransaction();
    for (int i = 1; i <= 1000; ++i) {
        // 0.0001 steps and a large base: a double sum of these drifts, an exact one does not.
        const Money m = Money::fromRaw(int64_t(i) * 1000000000001LL % 99999999999991LL) - Money::fromRaw(i);
        ins.bind(0, i);
        ins.bind(1, m);
        ins.execute();
        expected += m;
    }
    conn().commit();
    db::Statement sum(conn(), QStringLiteral("SELECT SUM(V4) FROM VALORES"));
    sum.open();
    ASSERT_TRUE(sum.next());
    EXPECT_EQ(sum.value(0).toMoney(), expected);
}

} // namespace
