// Values without a database: exact decimals and the conversions that must refuse.

#include "framework/db/Value.h"
#include "framework/db/DbError.h"

#include <gtest/gtest.h>

namespace {

TEST(DecimalTest, RescaleRoundsHalfAwayFromZeroAndRefusesOverflow)
{
    struct Case { int64_t value; int scale; int to; int64_t expected; };
    const Case cases[] = {
        {12345, 4, 2, 123},   {12350, 4, 2, 124},   {-12350, 4, 2, -124}, {-12349, 4, 2, -123},
        {5, 1, 0, 1},         {-5, 1, 0, -1},       {123, 2, 4, 12300},   {7, 0, 4, 70000},
        {INT64_MIN, 4, 4, INT64_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << "e-" << c.scale << " -> " << c.to);
        EXPECT_EQ((db::Decimal{c.value, c.scale}.rescaled(c.to).value), c.expected);
    }
    EXPECT_THROW((db::Decimal{INT64_MAX / 10, 0}.rescaled(2)), db::DbError);
    EXPECT_EQ((db::Decimal{INT64_MIN, 4}.toString()), QStringLiteral("-922337203685477.5808"));
    EXPECT_EQ((db::Decimal{-1, 4}.toString()), QStringLiteral("-0.0001"));
    EXPECT_EQ((db::Decimal{150, 2}), (db::Decimal{15, 1}));
}

TEST(ValueTest, ConversionsThatLoseMeaningAreRefused)
{
    const auto refused = [](const std::function<void()> &fn) {
        try {
            fn();
            return false;
        } catch (const db::DbError &e) {
            return e.kind() == db::DbError::Kind::Conversion;
        }
    };
    EXPECT_TRUE(refused([] { db::Value(1.5).toMoney(); }));                      // never from double
    EXPECT_TRUE(refused([] { db::Value(QStringLiteral("1,5")).toMoney(); }));    // no locale guessing
    EXPECT_TRUE(refused([] { db::Value(db::Decimal{125, 1}).toInt(); }));       // 12.5 is not whole
    EXPECT_TRUE(refused([] { db::Value(QStringLiteral("talvez")).toBool(); }));
    EXPECT_TRUE(refused([] { db::Value(QDate(2024, 1, 1)).toInt(); }));
    EXPECT_TRUE(refused([] { db::Value(int64_t(1) << 40).toInt32(); }));

    EXPECT_EQ(db::Value(db::Decimal{1200, 2}).toInt(), 12);
    EXPECT_EQ(db::Value(QStringLiteral("-0.0001")).toMoney(), Money::fromRaw(-1));
    EXPECT_EQ(db::Value(7).toMoney(), Money::fromInt(7));
    EXPECT_TRUE(db::Value(QStringLiteral("s")).toBool());
    EXPECT_TRUE(db::Value().isNull());
    EXPECT_FALSE(db::Value(QString()).isNull());   // an empty text is a value
    EXPECT_TRUE(db::Value::textOrNull(QString()).isNull());
    EXPECT_EQ(db::Value().toMoney(), Money());
}

} // namespace
