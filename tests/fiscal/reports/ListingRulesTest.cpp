/*
 * Checks the pure listing and guide rules without a database. Quarter and month-name lookups,
 * regime codes and template names are checked against fixed tables. PIS and COFINS quarter credits
 * are checked to be whole cents, with each quarter total equal to the sum of its three printed
 * months. The Simples twelve-month window is checked against opening dates around June 2026. Gaps
 * in document numbers are checked per species and series. Guide templates, instalment splits and
 * month-end due dates, the zero-guide skip and the Simbahia amounts are checked last.
 */
#include "fiscal/reports/GuideRules.h"
#include "fiscal/reports/ListingRules.h"
#include "tests/support/MoneyText.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace ListingRules;

TEST(FederalListing, QuarterRegimeAndYears)
{
    // Month 0 lies outside every quarter and maps to quarter 0, just as quarter 0 has no month
    // names.
    for (auto [month, quarter] : {std::pair{1, 1}, {3, 1}, {4, 2}, {9, 3}, {12, 4}, {0, 0}})
        EXPECT_EQ(QuarterOfMonth(month), quarter) << month;
    EXPECT_EQ(QuarterMonthNames(1), (QStringList{"Janeiro", "Fevereiro", QString::fromUtf8("Março")}));
    EXPECT_EQ(QuarterMonthNames(4), (QStringList{"Outubro", "Novembro", "Dezembro"}));
    EXPECT_TRUE(QuarterMonthNames(0).isEmpty());

    // Lucro Presumido and Lucro Real share code "08" but still get different templates.
    EXPECT_EQ(FederalRegimeCode(FederalRegime::Simples), "05");
    EXPECT_EQ(FederalRegimeCode(FederalRegime::LucroPresumido), "08");
    EXPECT_EQ(FederalRegimeCode(FederalRegime::LucroReal), "08");
    EXPECT_EQ(FederalTemplateName(FederalRegime::LucroPresumido), "RegImpostosFederaisNormal.rtm");
    EXPECT_EQ(FederalTemplateName(FederalRegime::Simples), "RegImpostosFederaisSimples.rtm");
    EXPECT_EQ(FederalTemplateName(FederalRegime::LucroReal), "RegImpostosFederais.rtm");

    // A working year after 2020 is still offered, and so is the current year.
    const QList<int> years = ReportYears(1990, 2026, 2027);
    // The list runs from 1990 through 2027, so it reaches past the 2026 working year to the
    // current year.
    EXPECT_EQ(years.first(), 1990);
    EXPECT_EQ(years.last(), 2027);
    EXPECT_TRUE(years.contains(2026));
}

TEST(FederalListing, QuarterCreditsAreInCentsAndEachTotalAddsUpItsMonths)
{
    const QuarterCredits c = QuarterCredits::Compute({M("1000.00"), M("0"), M("-50")},
                                                     {M("123.45"), M("0"), M("10")},
                                                     {M("0.0001"), M("-1"), M("200")});
    // 1000 gives 76 COFINS and 16,5 PIS, so the rates at work are 7,6 % and 1,65 %.
    EXPECT_EQ(c.cofinsOnPurchases[0], M("76"));
    EXPECT_EQ(c.pisOnPurchases[0], M("16.5"));
    // Zero and negative bases give no credit.
    EXPECT_EQ(c.cofinsOnPurchases[1], Money());
    EXPECT_EQ(c.pisOnPurchases[2], Money());
    // The purchases total keeps the negative month: 1000 + 0 − 50 = 950, even though that month
    // gave no credit.
    EXPECT_EQ(c.purchases[3], M("950"));
    // 123,45 × 1,65 % = 2,036925 → 2,04; a base of 0,0001 prints as 0,00 and gives nothing.
    EXPECT_EQ(c.pisOnOtherCredits[0], M("2.04"));
    // The other-credit PIS is taken from the second argument and the other-credit COFINS from the
    // third. So the 123,45 base gives PIS here but no COFINS.
    EXPECT_EQ(c.cofinsOnOtherCredits[0], Money());
    EXPECT_EQ(c.cofinsOnOtherCredits[1], Money());
    // 200 × 7,6 % = 15,2 from the third argument's last month.
    EXPECT_EQ(c.cofinsOnOtherCredits[2], M("15.2"));
    // The third month's 10 × 1,65 % = 0,165 rounds to 0,17, and the total adds the two printed
    // months.
    EXPECT_EQ(c.pisOnOtherCredits[3], M("2.04") + M("0.17"));
    // Each base is taken to the cent before it is summed: 0,00 − 1 + 200 = 199, not 199,0001.
    EXPECT_EQ(c.otherCredits2[3], M("199"));

    // Every printed total is the sum of the three printed months (worked out by hand).
    const struct
    {
        const char *name;
        std::array<const char *, 3> purchases, credits13;
        // Each of these arrays holds three months followed by the quarter total.
        const char *pisPurchases[4], *cofinsPurchases[4], *pisOther[4];
    } cases[] = {
        // 100,33 × 1,65 % = 1,655445 prints 1,66 three times; the total is 4,98, not 4,97.
        {"three equal months", {"100.33", "100.33", "100.33"}, {"100.33", "100.33", "100.33"},
         {"1.66", "1.66", "1.66", "4.98"}, {"7.63", "7.63", "7.63", "22.89"}, {"1.66", "1.66", "1.66", "4.98"}},
        // Bases of four decimals are taken to the cent first: 0,005 → 0,01 gives 0,00.
        {"bases with four decimals", {"0.005", "33.3349", "66.6651"}, {"0.0049", "12.125", "7.7777"},
         {"0.00", "0.55", "1.10", "1.65"}, {"0.00", "2.53", "5.07", "7.60"}, {"0.00", "0.20", "0.13", "0.33"}},
        {"a month without purchases", {"0", "1234.56", "0.01"}, {"0", "0", "0"},
         {"0.00", "20.37", "0.00", "20.37"}, {"0.00", "93.83", "0.00", "93.83"}, {"0", "0", "0", "0"}},
    };
    // In the four-decimal case, COFINS is 33,33 × 7,6 % = 2,53308 → 2,53 and 66,67 × 7,6 % =
    // 5,06692 → 5,07, so the total is 7,60. The 12,125 credit rounds up to 12,13 and gives 0,20.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::array<Money, 3> p, o;
        for (int m = 0; m < 3; ++m) {
            p[size_t(m)] = M(k.purchases[size_t(m)]);
            o[size_t(m)] = M(k.credits13[size_t(m)]);
        }
        // The third argument is all zero here, so the loop below does not check the COFINS
        // other-credit row.
        const QuarterCredits q = QuarterCredits::Compute(p, o, {Money(), Money(), Money()});
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q.pisOnPurchases[size_t(i)], M(k.pisPurchases[i])) << i;
            EXPECT_EQ(q.cofinsOnPurchases[size_t(i)], M(k.cofinsPurchases[i])) << i;
            EXPECT_EQ(q.pisOnOtherCredits[size_t(i)], M(k.pisOther[i])) << i;
        }
        // Summing the printed cents, not the raw bases, is what makes each total match its column.
        for (const QuarterCredits::Row *row : {&q.purchases, &q.pisOnPurchases, &q.cofinsOnPurchases,
                                                &q.otherCredits13, &q.pisOnOtherCredits})
            EXPECT_EQ((*row)[3], (*row)[0] + (*row)[1] + (*row)[2]);
    }
}

TEST(SimplesConference, TwelveMonthWindow)
{
    const QDate june(2026, 6, 1);
    struct Case
    {
        const char *name;
        QDate opening;
        QDate first;
        int months;
        int k;
        QList<Money> revenues;
        Money expected;
    };
    const QList<Money> twelve{M("1"), M("2"), M("3"), M("4"), M("5"), M("6"),
                              M("7"), M("8"), M("9"), M("10"), M("11"), M("12")};
    // "opened long before" sums all twelve months, 1 + … + 12 = 78. A window of one month
    // multiplies it by 12: 100 → 1200. With k months before the chosen one, their average is
    // scaled to twelve: 30 / 1 × 12 = 360. When those months sum to zero, the chosen month is used
    // instead: 99 × 12 = 1188.
    const Case cases[] = {
        {"opened long before", QDate(2020, 3, 15), QDate(2025, 6, 1), 12, 0, twelve, M("78")},
        {"unknown opening", QDate(), QDate(2025, 6, 1), 12, 0, twelve, M("78")},
        {"opened in the month", QDate(2026, 6, 20), june, 1, 0, {M("100")}, M("1200")},
        {"opened the month before", QDate(2026, 5, 2), QDate(2026, 5, 1), 2, 1, {M("30"), M("99")},
         M("360")},
        {"opened the month before, no revenue", QDate(2026, 5, 2), QDate(2026, 5, 1), 2, 1,
         {M("0"), M("99")}, M("1188")},
        // (10 + 20 + 30 + 40 + 50) / 5 × 12; the chosen month's 1000 does not count.
        {"opened five months before", QDate(2026, 1, 31), QDate(2026, 1, 1), 6, 5,
         {M("10"), M("20"), M("30"), M("40"), M("50"), M("1000")}, M("360")},
        // Rounded once: 100 / 7 × 12 = 171.428571… → 171.4286.
        {"seven months, one rounding", QDate(2025, 11, 1), QDate(2025, 11, 1), 8, 7,
         {M("100"), M("0"), M("0"), M("0"), M("0"), M("0"), M("0"), M("5")}, M("171.4286")},
        // An opening after the chosen month is taken as an opening in it.
        {"opened after the month", QDate(2026, 9, 1), june, 1, 0, {M("100")}, M("1200")},
    };
    for (const Case &c : cases) {
        // Only the chosen month and the opening date decide the window. An invalid opening date
        // gives the same window as an opening long before.
        const SimplesWindow w = SimplesRevenueWindow(june, c.opening);
        EXPECT_EQ(w.first, c.first) << c.name;
        EXPECT_EQ(w.months, c.months) << c.name;
        EXPECT_EQ(w.activeMonthsBefore, c.k) << c.name;
        // activeMonthsBefore alone does not pick the rule: both the twelve-month window and the
        // one-month window have k = 0.
        EXPECT_EQ(TwelveMonthRevenue(w, c.revenues), c.expected) << c.name;
    }
    EXPECT_EQ(SimplesMonthRevenue(M("10"), M("100"), M("5"), M("3"), M("2"), M("20")), M("100"));
    EXPECT_EQ(AnnexCaption("III"), "Anexo I");
    EXPECT_EQ(AnnexCaption(" "), "");
    EXPECT_EQ(AnnexCaption("N"), "");
    EXPECT_EQ(AnnexCaption("3"), "Anexo 3");
}

TEST(MissingNumbers, GapsPerSpeciesAndSeries)
{
    // Each entry is species, series, first number and last number. Gaps are looked for between the
    // lowest and highest number of each species and series pair.
    const QList<MissingNumber> found = MissingNumbers({
        {"NF", "1", 1, 1}, {"NF", "1", 2, 2}, {"NF", "1", 3, 3}, {"NF", "1", 5, 5},
        {"NF", "1", 8, 8}, {"NF", "1", 9, 9},
        // Sales ranges 10–12 and 14–15 leave 13; an overlapping range hides nothing.
        {"NF", "2", 14, 15}, {"NF", "2", 10, 12}, {"NF", "2", 11, 11},
        // Another species with the same series and numbers is apart.
        {"NFS", "1", 1, 1}, {"NFS", "1", 3, 3},
        // A single document gives nothing.
        {"CF", "", 7, 7},
    });
    // The result is ordered by species, then series, then number, so "NF" rows come before "NFS".
    const QList<MissingNumber> expected{{"NF", "1", 4}, {"NF", "1", 6}, {"NF", "1", 7},
                                        {"NF", "2", 13}, {"NFS", "1", 2}};
    EXPECT_EQ(found, expected);
}

using namespace GuideRules;

TEST(Guides, TemplateNames)
{
    EXPECT_EQ(TemplateName(GuideType::Darf, {}, 1), "Darf.rtm");
    EXPECT_EQ(TemplateName(GuideType::Dae, {true, true, false}, 1), "Dae_continuo_zerado.rtm");
    // A Darf of more than one instalment switches to the instalment template, while a DarfSimples
    // keeps its own template.
    EXPECT_EQ(TemplateName(GuideType::Darf, {}, 3), "DarfParcela.rtm");
    EXPECT_EQ(TemplateName(GuideType::DarfSimples, {}, 3), "Darf_simples.rtm");
    EXPECT_EQ(TemplateName(GuideType::Dam, {false, false, true}, 0), "Dam_periodo.rtm");
    const QStringList all = AllTemplateNames();
    // The second check turns the list into a set, so a repeated name would make it shorter than
    // 40.
    EXPECT_EQ(all.size(), 40);
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 40);
}

TEST(Guides, InstalmentsSplitToTheCentAndFallDueAtMonthEnds)
{
    // As shown, only Darf and DarfSimples with a tax type of "08" or "09" and more than one
    // instalment count as instalments.
    EXPECT_TRUE(IsInstalment(GuideType::Darf, "08", 3));
    EXPECT_TRUE(IsInstalment(GuideType::DarfSimples, "09", 2));
    EXPECT_FALSE(IsInstalment(GuideType::Darf, "08", 1));
    EXPECT_FALSE(IsInstalment(GuideType::Darf, "08", 0));
    EXPECT_FALSE(IsInstalment(GuideType::Darf, "04", 3));
    EXPECT_FALSE(IsInstalment(GuideType::Dae, "08", 3));

    // The first quota falls due at the end of the given date's month, and each later quota falls
    // due at the end of the following month, crossing into the next year where needed.
    EXPECT_EQ(QuotaDueDates(QDate(2026, 3, 10), 3),
              (QList<QDate>{QDate(2026, 3, 31), QDate(2026, 4, 30), QDate(2026, 5, 31)}));
    EXPECT_EQ(QuotaDueDates(QDate(2026, 12, 5), 2),
              (QList<QDate>{QDate(2026, 12, 31), QDate(2027, 1, 31)}));

    // The cent left over from the even split goes to the first quota: 100 / 3 = 33,33 three times,
    // plus 0,01 on the first. A count of 0 gives one quota with the whole amount.
    EXPECT_EQ(SplitQuotas(M("100"), 3), (QList<Money>{M("33.34"), M("33.33"), M("33.33")}));
    EXPECT_EQ(SplitQuotas(M("100.01"), 2), (QList<Money>{M("50.01"), M("50")}));
    EXPECT_EQ(SplitQuotas(M("7.5"), 0), (QList<Money>{M("7.5")}));
}

TEST(Guides, ZeroTestDueDatesAndSimbahia)
{
    // Only a Darf whose second argument is false and whose amounts are all zero is skipped. Any
    // cent, or a true flag, prints it, and the Dae case is never skipped here.
    EXPECT_TRUE(SkipsZeroGuide(GuideType::Darf, false, {Money(), Money(), Money()}));
    EXPECT_FALSE(SkipsZeroGuide(GuideType::Darf, true, {Money(), Money(), Money()}));
    EXPECT_FALSE(SkipsZeroGuide(GuideType::Darf, false, {Money(), M("0.01"), Money()}));
    EXPECT_FALSE(SkipsZeroGuide(GuideType::Dae, false, {Money()}));

    struct Due
    {
        int month, day;
        QDate expected;
    };
    // The due date falls in the month after the given one, on the given day, clamped to that
    // month's last day: 3/31 gives 30 April and 1/31 gives 28 February 2026. Day 0 gives an
    // invalid date.
    for (const Due &d : {Due{3, 20, QDate(2026, 4, 20)}, Due{4, 31, QDate(2026, 5, 31)},
                         Due{3, 31, QDate(2026, 4, 30)}, Due{12, 10, QDate(2027, 1, 10)},
                         Due{1, 31, QDate(2026, 2, 28)}, Due{5, 0, QDate()}})
        EXPECT_EQ(DueDate(2026, d.month, d.day), d.expected) << d.month << "/" << d.day;

    // 400 has a complement of 60, while 460 has none. The complementary due repeats the complement
    // when there is one and otherwise the amount itself, as with 512,3.
    EXPECT_EQ(SimbahiaComplement(M("400")), M("60"));
    EXPECT_FALSE(SimbahiaComplement(M("460")).has_value());
    EXPECT_EQ(SimbahiaComplementaryDue(M("400")), M("60"));
    EXPECT_EQ(SimbahiaComplementaryDue(M("512.3")), M("512.3"));
    EXPECT_EQ(SimbahiaNormalDue(M("150"), M("20")), M("170"));
    EXPECT_EQ(GuideTotal(M("1"), M("2"), M("3")), M("6"));
}
