#include "fiscal/common/TaxAmount.h"

#include <gtest/gtest.h>

namespace {
Money M(const char *text) { return Money::parse(QString::fromLatin1(text)); }
}

TEST(TaxAmount, RoundsOnceToTheCentHalfAwayFromZero)
{
    const struct { const char *amount, *rate, *tax; } cases[] = {
        {"1234.56", "1.5", "18.52"},
        {"0.33", "1.5", "0"},        // 0.00495: a first rounding to four decimals would give 0.01
        {"0.30", "2.5", "0.01"},     // 0.0075, the half goes up
        {"-0.30", "2.5", "-0.01"},   // and a returned amount's half goes down
        {"-0.33", "1.5", "0"},
        {"1000000000", "5", "50000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fiscal::TaxAmount(M(c.amount), M(c.rate)), M(c.tax)) << c.amount << " x " << c.rate;
}
