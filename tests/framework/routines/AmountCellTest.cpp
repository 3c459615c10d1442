// The one rule by which a printed amount meets its cell: whole, then without thousands
// separators, then a stop that names where it happened. Never a cut figure, never stars.

#include "framework/routines/AmountCell.h"

#include <gtest/gtest.h>

namespace {

const AmountCellPlace kPlace{QStringLiteral("Registro de ICMS"), 2, QStringLiteral("17"), QStringLiteral("CF_CONTABIL")};

struct Case
{
    const char *amount;
    int width;
    const char *expected;   // nullptr: the amount does not fit
};

} // namespace

TEST(AmountCell, FitsWholeThenWithoutSeparatorsThenStops)
{
    const Case cases[] = {
        {"1234.56", 8, "1.234,56"},
        {"1234.56", 10, "  1.234,56"},
        {"1234.56", 7, "1234,56"},
        {"1234.56", 6, nullptr},
        {"1234567.89", 10, "1234567,89"},
        {"-1234.5", 8, "-1234,50"},
        {"0", 3, "   "},   // zero prints blank, as every book prints it
        {"999.99", 6, "999,99"},
        {"999.99", 5, nullptr},
    };
    for (const Case &c : cases) {
        const Money m = Money::parse(QString::fromLatin1(c.amount));
        if (c.expected) {
            EXPECT_EQ(FitAmountToCell(m, c.width, kPlace).toStdString(), c.expected) << c.amount << " in " << c.width;
        } else {
            try {
                FitAmountToCell(m, c.width, kPlace);
                ADD_FAILURE() << c.amount << " in " << c.width << " should not fit";
            } catch (const AmountTooWideError &e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("[CF_CONTABIL] de \"Registro de ICMS\", página 2, linha 17")))
                    << e.message().toStdString();
            }
        }
    }
}

TEST(AmountCell, CentredCellsGetTheFittedTextUnpadded)
{
    EXPECT_EQ(FitAmountText(Money::parse(QStringLiteral("1234.56")), 7, kPlace), QStringLiteral("1234,56"));
    EXPECT_EQ(FitAmountText(Money::parse(QStringLiteral("12.5")), 9, kPlace), QStringLiteral("12,50"));
}

TEST(AmountCell, TheMessageNamesTheAmountAndItsPlace)
{
    try {
        FitAmountToCell(Money::parse(QStringLiteral("1234.56")), 6, kPlace);
        FAIL();
    } catch (const AmountTooWideError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("O valor 1.234,56 não cabe no campo [CF_CONTABIL] de \"Registro de ICMS\", página 2, linha 17."));
    }
}
