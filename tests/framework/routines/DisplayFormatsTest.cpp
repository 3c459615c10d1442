#include "framework/routines/DisplayFormats.h"

#include <gtest/gtest.h>

using namespace report;

namespace {

struct NumberCase
{
    const char *mask;
    QVariant value;
    const char *expected;
};

Money money(const char *text) { return Money::parse(QString::fromLatin1(text)); }

} // namespace

TEST(NumberFormat, MasksGiveBrazilianSeparatorsWhateverTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const NumberCase cases[] = {
        {"###,##0.00", QVariant::fromValue(money("1234567.891")), "1.234.567,89"},
        {"###,##0.00", QVariant::fromValue(money("0.4")), "0,40"},
        {"###,##0.00", QVariant::fromValue(money("0")), "0,00"},
        // half away from zero, on the exact amount
        {"###,##0.00", QVariant::fromValue(money("2.675")), "2,68"},
        {"###,##0.00", QVariant::fromValue(money("-0.005")), "-0,01"},
        {"###,##0.00", QVariant::fromValue(money("-0.004")), "0,00"},
        {"###,##0.00", QVariant::fromValue(money("922337203685477.5807")), "922.337.203.685.477,58"},
        {",0.00", QVariant::fromValue(money("1234.5")), "1.234,50"},
        {"0000", QVariant(qint64(42)), "0042"},
        {"0000", QVariant(qint64(123456)), "123456"},
        {"0", QVariant(7), "7"},
        {"#.##", QVariant(0.5), ",5"},
        {"#", QVariant(0.0), ""},
        {"0.00", QVariant(2.675), "2,68"},   // the double's 15 digits, not its binary expansion
        {"R$ #,##0.00", QVariant::fromValue(money("10")), "R$ 10,00"},
        {"#,##0.00 \"kg\"", QVariant(1500.25), "1.500,25 kg"},
        {"#,##0.00;(#,##0.00)", QVariant::fromValue(money("-1234.5")), "(1.234,50)"},
        {"#,##0.00;(#,##0.00);\"zero\"", QVariant::fromValue(money("0")), "zero"},
        {"#,##0.00;;\"-\"", QVariant(qint64(0)), "-"},
        {"", QVariant(0.1), "0,1"},
        {"", QVariant::fromValue(money("-12.50")), "-12,5"},
        {"", QVariant(qint64(-3)), "-3"},
    };
    for (const NumberCase &c : cases)
        EXPECT_EQ(formatValue(QString::fromLatin1(c.mask), c.value), QString::fromUtf8(c.expected))
            << c.mask << " " << c.value.toString().toStdString();
    QLocale::setDefault(QLocale::c());
}

TEST(NumberFormat, DatesAndOtherValues)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(formatDateTime(QStringLiteral("dd/mm/yyyy hh:mm:ss"), t), QStringLiteral("05/03/2024 14:07:09"));
    EXPECT_EQ(formatDateTime(QStringLiteral("d/m/yy h:nn"), t), QStringLiteral("5/3/24 14:07"));
    EXPECT_EQ(formatDateTime(QStringLiteral("mmmm/yyyy"), t), QStringLiteral("março/2024"));
    EXPECT_EQ(formatDateTime(QStringLiteral("dddd, dd 'de' mmm"), t), QStringLiteral("terça-feira, 05 de mar"));
    EXPECT_EQ(formatValue(QString(), QDate(2024, 12, 31)), QStringLiteral("31/12/2024"));
    EXPECT_EQ(formatValue(QStringLiteral("###,##0.00"), QVariant()), QString());
    EXPECT_EQ(formatValue(QStringLiteral("###,##0.00"), QStringLiteral("texto")), QStringLiteral("texto"));
}
