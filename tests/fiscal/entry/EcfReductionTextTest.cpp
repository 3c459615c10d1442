// The ECF reduction text: every form written reads back the same, the forms other programs
// write read alike, and a capture never doubles or loses elements.

#include "fiscal/entry/EcfReductionText.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

namespace {

EcfReduction R(const char *desc, const char *canc, const char *iss, const char *gt, int z)
{
    EcfReduction r;
    r.discounts = Br(desc);
    r.cancellations = Br(canc);
    r.iss = Br(iss);
    r.grandTotal = Br(gt);
    r.reductionZ = z;
    return r;
}

} // namespace

TEST(EcfReductionText, SpacedFormAsTheSalesScreenWritesIt)
{
    EXPECT_EQ(BuildEcfText(R("5,00", "0", "0", "10.505,00", 124), EcfTextForm::Spaced),
              QStringLiteral(" DESC.=5,00,  GT=10.505,00,  Z=124"));
    EXPECT_EQ(BuildEcfText(R("5,00", "0", "0", "10.505,00", 124), EcfTextForm::Compact),
              QStringLiteral("DESC.=5,00,GT=10.505,00,Z=124"));
    EXPECT_EQ(BuildEcfText(R("0", "0", "0", "0", 124), EcfTextForm::ReductionOnly), QStringLiteral("Z=124"));
    EXPECT_EQ(BuildEcfText(R("0", "1,50", "2,25", "0", -1), EcfTextForm::Spaced),
              QStringLiteral(" CANC.=1,50,  ISS=2,25, "));
    EXPECT_EQ(BuildEcfText(R("0", "0", "2,25", "0", -1), EcfTextForm::Compact), QStringLiteral("ISS.=2,25,"));
}

TEST(EcfReductionText, RoundTripOverValuesAndForms)
{
    const EcfReduction values[] = {
        R("5,00", "0", "0", "10.505,00", 124),
        R("0,01", "1.234,56", "99,99", "1.234.567,89", 0),
        R("0", "0", "0", "0,10", 123456),
        R("0", "0", "0", "99.999.999.999.999,99", 7),
        R("12,00", "3,00", "0", "0", -1),
    };
    for (const EcfReduction &v : values) {
        for (EcfTextForm form : {EcfTextForm::Spaced, EcfTextForm::Compact}) {
            const QString text = BuildEcfText(v, form);
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(ParseEcfText(text), v);
            EXPECT_EQ(ParseEcfText(text.toLower()), v);
            EXPECT_EQ(ParseEcfText(QStringLiteral("SUBST.100,00 18,00") + text), v);
        }
    }
}

TEST(EcfReductionText, ReadsTheFormsOtherWritersUse)
{
    struct Case
    {
        const char *text;
        EcfReduction expected;
    } cases[] = {
        {" DESC.=5,00,  GT=10.505,00,  Z=124", R("5,00", "0", "0", "10.505,00", 124)},
        {"DESC.=5,00,GT=10.505,00,Z=124", R("5,00", "0", "0", "10.505,00", 124)},
        // The compact form of the imports says "ISS.=", which the old reader missed, so the
        // cancellations ran into the service value.
        {"DESC.=1,00,CANC.=2,00,ISS.=3,00,GT=100,00,Z=9", R("1,00", "2,00", "3,00", "100,00", 9)},
        {"GT=123456 Z=0045", R("0", "0", "0", "1.234,56", 45)},
        {"CANC 1000 ISS=500 GT=123456 Z=0045", R("0", "10,00", "5,00", "1.234,56", 45)},
        {"Z=124", R("0", "0", "0", "0", 124)},
        {"z=123456", R("0", "0", "0", "0", 123456)},
        {"desc.=5,00, gt=10.505,00, z=124", R("5,00", "0", "0", "10.505,00", 124)},
        {"DIF.ALIQ.12,00 DESC.=5,00, GT=10.505,00, Z=124", R("5,00", "0", "0", "10.505,00", 124)},
        {"", R("0", "0", "0", "0", -1)},
        {"sem redução", R("0", "0", "0", "0", -1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseEcfText(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(EcfReductionText, DiscountTypedAgainIsReplacedNotRepeated)
{
    QString obs = ReplaceEcfElements(QString(), R("5,00", "0", "0", "10.505,00", 124), EcfTextForm::Spaced);
    obs = ReplaceEcfElements(obs, R("5,00", "0", "0", "10.605,00", 124), EcfTextForm::Spaced);
    EXPECT_EQ(obs, QStringLiteral(" DESC.=5,00,  GT=10.605,00,  Z=124"));
    EXPECT_EQ(obs.count(QStringLiteral("DESC")), 1);
    // The old reader took everything up to "GT=" as the discount: "5,00, DESC.=5,00" became 5.005,00.
    EXPECT_EQ(ParseEcfText(QStringLiteral(" DESC.=5,00,  DESC.=5,00,  GT=10.505,00,  Z=124")).discounts, Br("5,00"));
}

TEST(EcfReductionText, NotesAndElementsKeepEachOther)
{
    const QString elements = QStringLiteral(" DESC.=5,00,  GT=10.505,00,  Z=124");
    // A capture keeps the note before the elements.
    EXPECT_EQ(ReplaceEcfElements(QStringLiteral("SUBST.100,00 18,00"), R("0", "0", "0", "50,00", 3),
                                 EcfTextForm::Spaced),
              QStringLiteral("SUBST.100,00 18,00 GT=50,00,  Z=3"));
    // A note written into the line keeps the elements after it.
    const QString noted = WithNoteKeepingEcf(QStringLiteral("DIF.ALIQ.12,00"), elements);
    EXPECT_EQ(noted, QStringLiteral("DIF.ALIQ.12,00 DESC.=5,00,  GT=10.505,00,  Z=124"));
    EXPECT_EQ(ParseEcfText(noted), ParseEcfText(elements));
    // ... and replaces an earlier note.
    EXPECT_EQ(WithNoteKeepingEcf(QStringLiteral("SUBST.1,00 2,00"), noted),
              QStringLiteral("SUBST.1,00 2,00 DESC.=5,00,  GT=10.505,00,  Z=124"));
    EXPECT_EQ(WithNoteKeepingEcf(QStringLiteral("SUBST.1,00 2,00"), QStringLiteral("old note")),
              QStringLiteral("SUBST.1,00 2,00"));
}

TEST(EcfReductionText, BadTextsAreRefused)
{
    for (const char *text : {"GT=,  Z=124", "DESC.=5,00, GT=", "GT=12345678901234567,  Z=1", "Z=99999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseEcfText(QString::fromLatin1(text)), EcfTextError);
    }
    // Too long for the column: refused, not cut.
    const QString longNote(80, QLatin1Char('x'));
    EXPECT_THROW(ReplaceEcfElements(longNote, R("5,00", "1,00", "0", "10.505,00", 124), EcfTextForm::Spaced),
                 EcfTextError);
    EXPECT_THROW(WithNoteKeepingEcf(longNote, QStringLiteral(" DESC.=5,00,  GT=10.505,00,  Z=124")),
                 EcfTextError);
}
