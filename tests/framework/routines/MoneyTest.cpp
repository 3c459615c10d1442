#include "framework/routines/Money.h"
#include "framework/routines/Cp1252.h"

#include <gtest/gtest.h>

TEST(Money, ParseAndFormatWithoutLocale)
{
    struct Case { const char *in; const char *out; };
    const Case cases[] = {
        {"12345678901234.5678", "12345678901234.5678"}, {"-0.0001", "-0.0001"},
        {"+12", "12.0000"}, {".5", "0.5000"}, {"0", "0.0000"},
        {"-922337203685477.5808", "-922337203685477.5808"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Money::parse(c.in).toString(), c.out) << c.in;
}

TEST(Money, RefusesBadText)
{
    for (const char *bad : {"1,5", "", "-", "1.23456", "922337203685477.5808", "1e3", "12a", " . "})
        EXPECT_THROW(Money::parse(bad), MoneyError) << bad;
}

TEST(Money, RoundsHalfAwayFromZero)
{
    struct Case { const char *in; int dec; const char *out; };
    const Case cases[] = {
        {"2.3449", 2, "2.3400"}, {"2.3450", 2, "2.3500"}, {"-2.3450", 2, "-2.3500"},
        {"-2.3449", 2, "-2.3400"}, {"0.5", 0, "1.0000"}, {"-0.5", 0, "-1.0000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Money::parse(c.in).rounded(c.dec).toString(), c.out) << c.in;
}

TEST(Money, ArithmeticOverflowIsAnError)
{
    const Money max = Money::fromRaw(INT64_MAX);
    EXPECT_THROW(max + Money::fromRaw(1), MoneyError);
    EXPECT_THROW(-Money::fromRaw(INT64_MIN), MoneyError);
    EXPECT_THROW(max * 2, MoneyError);
    EXPECT_THROW(Money::fromInt(1).div(Money()), MoneyError);
}

TEST(Money, PercentAndBrFormat)
{
    EXPECT_EQ(Money::parse("1000.00").percent(Money::parse("17")).toString(2), "170.00");
    EXPECT_EQ(Money::parse("33.33").percent(Money::parse("12")).toString(), "3.9996");
    EXPECT_EQ(Money::parse("1234567.891").toBrString(2), "1.234.567,89");
    EXPECT_EQ(Money::parse("-0.005").toBrString(2), "-0,01");
    EXPECT_EQ(Money::parseBr("1.234,56").toString(2), "1234.56");
    EXPECT_THROW(Money::parseBr("1.23,56"), MoneyError);
}

// A document's tax is rounded once to the cent from the exact product, half away from zero.
TEST(Money, PercentInCentsRoundsOnce)
{
    const struct { const char *amount, *rate, *tax; } cases[] = {
        {"1234.56", "1.5", "18.52"},
        {"3863.47", "17", "656.79"},   // 656,7899: the document states 656,79
        {"0.33", "1.5", "0"},          // 0.00495: a first rounding to four decimals would give 0.01
        {"0.30", "2.5", "0.01"},       // 0.0075, the half goes up
        {"-0.30", "2.5", "-0.01"},     // and a returned amount's half goes down
        {"-0.33", "1.5", "0"},
        {"1000000000", "5", "50000000"},
    };
    for (const auto &c : cases) {
        const Money tax = Money::parse(QString::fromLatin1(c.amount)).percentInCents(Money::parse(QString::fromLatin1(c.rate)));
        EXPECT_EQ(tax, Money::parse(QString::fromLatin1(c.tax))) << c.amount << " x " << c.rate;
        EXPECT_EQ(tax, tax.inCents());
    }
    EXPECT_EQ(Money::parse("656.7899").inCents(), Money::parse("656.79"));
    EXPECT_EQ(Money::parse("-0.005").inCents(), Money::parse("-0.01"));
}

// The written forms, rounded to the asked decimals, with and without thousands marks.
TEST(Money, WrittenForms)
{
    struct Case { int64_t raw; int decimals; bool thousands; const char *br; const char *plain; };
    const Case cases[] = {
        {0, 2, true, "0,00", "0.00"},
        {0, 0, true, "0", "0"},
        {4999, 0, true, "0", "0"},
        {5000, 0, true, "1", "1"},
        {-5000, 0, true, "-1", "-1"},
        {-49, 2, true, "0,00", "0.00"},
        {9999999, 0, true, "1.000", "1000"},
        {12345678912, 2, true, "1.234.567,89", "1234567.89"},
        {12345678912, 2, false, "1234567,89", "1234567.89"},
        {-12345678912, 4, true, "-1.234.567,8912", "-1234567.8912"},
        {1234567, 9, true, "123,4567", "123.4567"},
        {-1000000, 3, true, "-100,000", "-100.000"},
        {INT64_MAX, 4, true, "922.337.203.685.477,5807", "922337203685477.5807"},
        {INT64_MIN, 4, true, "-922.337.203.685.477,5808", "-922337203685477.5808"},
    };
    for (const Case &c : cases) {
        const Money m = Money::fromRaw(c.raw);
        EXPECT_EQ(m.toBrString(c.decimals, c.thousands), QString::fromLatin1(c.br)) << c.raw << " " << c.decimals;
        EXPECT_EQ(m.toString(c.decimals), QString::fromLatin1(c.plain)) << c.raw << " " << c.decimals;
    }
}

TEST(Cp1252, RoundTripsEveryAssignedByte)
{
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, static_cast<char>(b));
        const QString s = cp1252::decode(one);
        const bool unassigned = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        EXPECT_EQ(cp1252::canEncode(s), !unassigned) << b;
        if (!unassigned)
            EXPECT_EQ(cp1252::encode(s), one) << b;
    }
    EXPECT_EQ(cp1252::encode(QStringLiteral("Ação €")), QByteArray("A\xE7\xE3o \x80"));
    EXPECT_FALSE(cp1252::canEncode(QStringLiteral("日本")));
}

TEST(Cp1252, FindsTheFirstCharacterItLacksAtAnyPlaceOfALongText)
{
    // Texts are passed several characters at a time: every character of the first pages of
    // Unicode, at each place of a plain text beside the page's edge characters (0x7F, 0xA0,
    // 0xFF, the euro), gives the answer of the one-character check, and where it fails.
    const QString plain = QStringLiteral("Fornecedor de pe\u00E7as \u007F\u00A0\u00FF \u20AC Ltda");
    for (char16_t u = 0; u < 0x300; ++u) {
        const bool alone = cp1252::canEncode(QString(QChar(u)));
        for (int at = 0; at <= 9; ++at) {
            QString text = plain;
            text.insert(at, QChar(u));
            int bad = -1;
            EXPECT_EQ(cp1252::canEncode(text, &bad), alone) << int(u) << " at " << at;
            if (!alone)
                EXPECT_EQ(bad, at) << int(u);
        }
    }
    int bad = -1;
    EXPECT_FALSE(cp1252::canEncode(QStringLiteral("ab\u0090cdefg\u0081"), &bad));
    EXPECT_EQ(bad, 2);
    EXPECT_FALSE(cp1252::canEncode(QStringLiteral("abcdefgh\u0081"), &bad));
    EXPECT_EQ(bad, 8);
    EXPECT_TRUE(cp1252::canEncode(QString()));
}
