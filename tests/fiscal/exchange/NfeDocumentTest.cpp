/*
 * Checks how NF-e fields turn point-decimal text into fixed-point amounts, which list an ICMS
 * entry joins, what Clear resets, and which base calls throw.
 */
#include "fiscal/exchange/NfeDocument.h"

#include <gtest/gtest.h>

namespace {

TEST(NfeDocument, AmountsReadWithPointDecimalsAndEmptyAsZero)
{
    // raw is the amount scaled by 10,000: "12.50" gives 125000 and "0.0001" gives 1.
    struct Case { const char *text; bool ok; int64_t raw; };
    const Case cases[] = {
        {"12.50", true, 125000},
        {"100", true, 1000000},
        {"", true, 0},
        {"0.0001", true, 1},
        {"1,5", false, 0},      // the file's amounts use the point; a comma is not an amount
        {"abc", false, 0},
        {"1.23456", false, 0},  // more than four decimals would lose a part of the value
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TIcmsNormal_Subst icms;
        icms.BaseCalculo = QString::fromLatin1(c.text);
        if (c.ok)
            EXPECT_EQ(icms.baseCalculo().raw(), c.raw);
        else
            EXPECT_THROW(icms.baseCalculo(), MoneyError);
    }
    // A fresh TTotalImposto already holds "0" in TotalIpi, so its amount reads as zero.
    TTotalImposto totals;
    EXPECT_TRUE(totals.totalIpi().isZero());
    EXPECT_EQ(totals.TotalIpi, QStringLiteral("0"));
}

TEST(NfeDocument, IcmsGoesToTheListItsTipoNames)
{
    for (const char *tipo : {"0", "1", "2"}) {
        SCOPED_TRACE(tipo);
        TIcmsNormal_Subst icms;
        icms.Tipo = QString::fromLatin1(tipo);
        // Tipo "0" files into IcmsNormal and "1" into IcmsSubst, while "2" files into neither;
        // GetList returns IcmsNormal for every Tipo.
        icms.AddToList(std::make_unique<TIcmsNormal_Subst>());
        EXPECT_EQ(icms.IcmsNormal.size(), tipo[0] == '0' ? 1u : 0u);
        EXPECT_EQ(icms.IcmsSubst.size(), tipo[0] == '1' ? 1u : 0u);
        EXPECT_EQ(&icms.GetList(), &icms.IcmsNormal);
    }
}

TEST(NfeDocument, ClearRulesAndAbstractCalls)
{
    TTotalImposto totals;
    totals.TotalIcms = QStringLiteral("1.00");
    totals.TotalOutro = QStringLiteral("7.00");
    // Clear empties TotalIcms but keeps TotalOutro; the ICMS entry's Clear likewise keeps Tipo.
    totals.Clear();
    EXPECT_TRUE(totals.TotalIcms.isEmpty());
    EXPECT_EQ(totals.TotalOutro, QStringLiteral("7.00"));

    TISSQN iss;
    iss.TemIssqn = true;
    iss.Valor = QStringLiteral("3");
    iss.Clear();
    EXPECT_FALSE(iss.TemIssqn);
    EXPECT_TRUE(iss.Valor.isEmpty());

    TIcmsNormal_Subst icms;
    icms.Tipo = QStringLiteral("1");
    icms.Valor = QStringLiteral("2");
    icms.Clear();
    EXPECT_EQ(icms.Tipo, QStringLiteral("1"));
    EXPECT_TRUE(icms.Valor.isEmpty());

    // Every occurrence is replaced, not only the first.
    EXPECT_EQ(totals.ReplaceText(QStringLiteral("."), QStringLiteral(","), QStringLiteral("1.234.5")),
              QStringLiteral("1,234,5"));
    EXPECT_EQ(totals.ZeroIfEmpty(QString()), QStringLiteral("0"));
    // ZeroIfEmpty works on totals but throws on TIdentificacaoNFE, so which base calls throw
    // differs by type.
    EXPECT_THROW(totals.GetList(), NfeAbstractCallError);
    EXPECT_THROW(totals.AddToList(nullptr), NfeAbstractCallError);
    TIdentificacaoNFE ide;
    EXPECT_THROW(ide.ZeroIfEmpty(QString()), NfeAbstractCallError);
    EXPECT_THROW(ide.SetAuxText(QString()), NfeAbstractCallError);
}

}  // namespace
