// The tax-line rules as tables, without a database or a widget.

#include "fiscal/entry/TaxLineRules.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

// The tests live in the rules' namespace, whose names they use throughout.
namespace entry {

TEST(TaxLineRules, CfopDigitAndRateFollowThePersonsState)
{
    const struct
    {
        const char *person, *branch;
        char entry, exit;
        const char *rate;
    } rows[] = {
        {"EX", "BA", '3', '7', "0"},    // abroad without a pair (a sale abroad): the rate of "EX", 0
        {"SP", "BA", '2', '6', "7"},    // another state: its interstate rate
        {"BA", "BA", '1', '5', "17"},   // same state: the branch's internal rate
        {" BA", "BA ", '1', '5', "17"}, // padded CHAR(2) values compare trimmed
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.person);
        EXPECT_EQ(CfopDigitFor(QString::fromLatin1(r.person), QString::fromLatin1(r.branch), EntryDigits), QChar(r.entry));
        EXPECT_EQ(CfopDigitFor(QString::fromLatin1(r.person), QString::fromLatin1(r.branch), ExitDigits), QChar(r.exit));
        const Money ext = QString::fromLatin1(r.person).trimmed() == "EX" ? Br("0") : Br("7");
        EXPECT_EQ(PersonDefaultRate(QString::fromLatin1(r.person), QString::fromLatin1(r.branch), ext, Br("17")), Br(r.rate));
    }
    EXPECT_EQ(WithCfopDigit("2.102", u'1'), "1.102");
    EXPECT_EQ(WithCfopDigit("     ", u'1'), "     ");
    EXPECT_TRUE(SameCfop("2.91 ", "2.91"));
    EXPECT_TRUE(CfopIn("2.91 ", {"2.97", "2.91"}));
    EXPECT_FALSE(CfopIn("2.910", {"2.91"}));
}

TEST(TaxLineRules, TaxIsStatedInCentsHalfAwayFromZero)
{
    const struct { const char *base, *rate, *tax; } cases[] = {
        {"1.000,00", "12", "120"},
        {"3.863,47", "17", "656,79"},   // 656,7899
        {"0,33", "17,5", "0,06"},       // 0,05775 rounds up
        {"-0,33", "17,5", "-0,06"},     // and away from zero
        {"0,33", "1,5", "0"},           // 0,00495: rounded once, not through 0,0050
        {"5.569,41", "17", "946,80"},   // 946,7997
    };
    for (const auto &c : cases)
        EXPECT_EQ(LineTax(Br(c.base), Br(c.rate)), Br(c.tax)) << c.base << " x " << c.rate;
    // The automatic calculation: (1.000 x 40 / 100 + 1.000) x 17 / 100 - 120 = 118.
    EXPECT_EQ(SubstitutionTax(Br("1.000"), Br("40"), Br("17"), Br("120")), Br("118"));
    // (1.241,67 x 33,33 / 100 + 1.241,67) x 18 / 100 - 150 = 147,9933, stated 147,99.
    EXPECT_EQ(SubstitutionTax(Br("1.241,67"), Br("33,33"), Br("18"), Br("150")), Br("147,99"));
    // A reduced base and its tax in cents: 20 % of 1.234,57 is 246,914 -> 246,91.
    const ReducedLine r = ReduceBase(Br("1.234,57"), Br("20"), 0, Br("17"));
    EXPECT_EQ(*r.outras, Br("246,91"));
    EXPECT_EQ(r.base, Br("987,66"));
    EXPECT_EQ(r.tax, Br("167,90"));   // 167,9022
}

TEST(TaxLineRules, AccountingValueByFlagsContributorAndType)
{
    const LineAmounts a{Br("1.000"), Br("170"), Br("50"), Br("30")};
    const struct
    {
        const char *flags;   // base, imposto, isentas, outras
        const char *expected;
    } rows[] = {{"1000", "1.000"}, {"3033", "1.080"}, {"0100", "170"}, {"1111", "1.250"}, {"2222", "0"}, {"0000", "0"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.flags);
        const QString f = QString::fromLatin1(r.flags);
        EXPECT_EQ(LineAccountingValue(a, {f.mid(0, 1), f.mid(1, 1), f.mid(2, 1), f.mid(3, 1)}), Br(r.expected));
    }
    // Each sum is rounded to two decimals.
    EXPECT_EQ(LineAccountingValue({Br("0,005"), Br("0,004"), {}, {}}, {"1", "1", "0", "0"}), Br("0,01"));
    const struct
    {
        const char *type, *contribuinte;
        bool counts;
    } persons[] = {{"03", "S", true}, {"03", "N", false}, {"00", "S", true}, {"00", "", false}, {"02", "N", true}};
    for (const auto &p : persons)
        EXPECT_EQ(CountsForPerson(QString::fromLatin1(p.type), QString::fromLatin1(p.contribuinte)), p.counts)
            << p.type << p.contribuinte;
}

TEST(TaxLineRules, NotesAndDiscountsAndReductions)
{
    EXPECT_EQ(SubstitutionNote(Br("1.400"), Br("118")), "SUBST.1.400,00 118,00");
    EXPECT_EQ(RateDifferenceNote(Br("50")), "DIF.ALIQ.50,00");
    EXPECT_EQ(AnticipationNote(Br("50")), "ANTEC.ICMS 50,00");
    EXPECT_EQ(DiscountedTax(Br("170"), Br("10")), Br("153"));
    EXPECT_EQ(DiscountedTax(Br("170"), Br("0")), Br("170"));
    EXPECT_EQ(DiscountedTax(Br("0"), Br("10")), Br("0"));

    const ReducedLine outras = ReduceBase(Br("1.000"), Br("20"), 0, Br("17"));
    EXPECT_EQ(outras.base, Br("800"));
    EXPECT_EQ(outras.tax, Br("136"));
    EXPECT_EQ(outras.outras, Br("200"));
    EXPECT_FALSE(outras.isentas);
    const ReducedLine isentas = ReduceBase(Br("1.000"), Br("20"), 1, Br("17"));
    EXPECT_EQ(isentas.isentas, Br("200"));
    EXPECT_FALSE(isentas.outras);
    const ReducedLine none = ReduceBase(Br("1.000"), Br("20"), -1, Br("17"));
    EXPECT_EQ(none.base, Br("800"));
    EXPECT_FALSE(none.outras || none.isentas);
}

TEST(TaxLineRules, FixedAssetCreditOnlyForFixedAssetClasses)
{
    EXPECT_EQ(FixedAssetCredit("02", "01", Br("1.000"), Br("17"), Br("0")), Br("170"));
    EXPECT_EQ(FixedAssetCredit("02", "04", Br("1.000"), Br("17"), Br("0")), Br("170"));
    EXPECT_EQ(FixedAssetCredit("02", "00", Br("1.000"), Br("17"), Br("0")), Br("0"));
    EXPECT_EQ(FixedAssetCredit("02", "01", Br("0"), Br("17"), Br("99")), Br("0"));
    EXPECT_EQ(FixedAssetCredit("01", "01", Br("1.000"), Br("5"), Br("50")), Br("50"));   // the rate difference's tax
}

TEST(TaxLineRules, InstallmentsAddUpToTheCredit)
{
    // LC 87/96, art. 20, § 5º, I: the first forty-eighth in the month the asset enters (13 March
    // 2024: March 2024 to February 2028), not the month after.
    const QList<Installment> even = FixedAssetInstallments(Br("480"), 48, QDate(2024, 3, 13));
    ASSERT_EQ(even.size(), 48);
    EXPECT_EQ(even.first().due, QDate(2024, 3, 1));
    EXPECT_EQ(even.last().due, QDate(2028, 2, 1));
    for (const Installment &i : even)
        EXPECT_EQ(i.value, Br("10"));

    // 100,00 / 48 is 2,0833...: 47 x 2,08 and the remainder 2,24 on the last one.
    const QList<Installment> odd = FixedAssetInstallments(Br("100"), 48, QDate(2024, 12, 31));
    ASSERT_EQ(odd.size(), 48);
    EXPECT_EQ(odd.first().due, QDate(2024, 12, 1));
    Money sum;
    for (int i = 0; i < 47; ++i) {
        EXPECT_EQ(odd[i].value, Br("2,08"));
        sum += odd[i].value;
    }
    EXPECT_EQ(odd.last().value, Br("2,24"));
    EXPECT_EQ(sum + odd.last().value, Br("100"));
    EXPECT_TRUE(FixedAssetInstallments(Br("100"), 0, QDate(2024, 1, 1)).isEmpty());
}

TEST(TaxLineRules, AccountingDifferenceMakesTheLinesAddUp)
{
    const struct
    {
        const char *name, *parameter, *typed, *sum, *outras;
        bool change, refused;
        const char *newOutras;
    } rows[] = {
        {"typed above", "E", "1.010", "1.000", "0", true, false, "10"},
        {"typed below, room in other value", "E", "950", "1.000", "80", true, false, "30"},
        {"typed below, no room", "E", "950", "1.000", "0", false, true, "0"},
        {"equal", "E", "1.000", "1.000", "0", false, false, "0"},
        {"earlier other value kept", "ES", "1.010", "1.030", "30", true, false, "10"},
        {"parameter N", "N", "1.010", "1.000", "0", false, false, "0"},
        {"parameter S", "S", "1.010", "1.000", "0", false, false, "0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const DifferenceResult d =
            AccountingDifference(QString::fromLatin1(r.parameter), "E", Br(r.typed), Br(r.sum), true, Br(r.outras));
        EXPECT_EQ(d.change, r.change);
        EXPECT_EQ(d.refused, r.refused);
        if (d.change) {
            EXPECT_EQ(d.newOutras, Br(r.newOutras));
            // The lines' sum moves by exactly the change of the other value.
            EXPECT_EQ(Br(r.sum) + (d.newOutras - Br(r.outras)), Br(r.typed));
        }
    }
    EXPECT_FALSE(AccountingDifference("E", "E", Br("1.010"), Br("1.000"), false, Br("0")).change);
}

namespace {

WalkLine line(int taxId, const char *type, const char *cfop, const char *rate, const char *base, const char *tax,
              const char *outras = "0", const char *cls = "00")
{
    WalkLine l;
    l.taxId = taxId;
    l.entryTax = true;
    l.type = QString::fromLatin1(type);
    l.cfop = QString::fromLatin1(cfop);
    l.fiscalClass = QString::fromLatin1(cls);
    l.rate = Br(rate);
    l.base = Br(base);
    l.tax = Br(tax);
    l.outras = Br(outras);
    l.contabil = l.base + l.outras;
    return l;
}

WalkInput walkOf(const QList<WalkLine> &lines)
{
    WalkInput in;
    in.lines = lines;
    in.anticipationCfops = {"2.102", "2.409", "2.113", "2.117", "2.118", "2.121", "2.152", "2.125", "2.126", "2.101"};
    in.icmsNoteTaxId = 5;
    return in;
}

} // namespace

TEST(TaxLineRules, WalkTotalsEveryTypeOnce)
{
    WalkInput in = walkOf({line(30, "02", "1.102", "17", "1.000", "170"), line(31, "00", "1.102", "17", "400", "68"),
                           line(40, "03", "1.102", "10", "1.000", "100"), line(50, "01", "2.551", "5", "1.000", "50"),
                           line(60, "99", "1.102", "1", "1.000", "10")});
    in.lines[4].entryTax = false;   // not a tax of purchases: not visited
    in.lines[1].counts = false;     // substitution of a non-contributor
    const WalkResult r = RecalcTotals(in);
    EXPECT_EQ(r.totIcms, Br("170"));
    EXPECT_EQ(r.totSubst, Br("68"));
    EXPECT_EQ(r.totIpi, Br("100"));
    EXPECT_EQ(r.totOutro, Br("0"));   // the rate difference is not an "other" tax
    EXPECT_EQ(r.contabil, Br("3.000"));
    EXPECT_EQ(r.ipiValue, Br("100"));
    EXPECT_EQ(*r.lastCfop, "1.102");
    EXPECT_EQ(*r.lastTaxId, 30);
    EXPECT_FALSE(r.defaultRate);
    in.lines[4].entryTax = true;
    in.fixedRateMode = true;
    const WalkResult fixed = RecalcTotals(in);
    EXPECT_EQ(fixed.totOutro, Br("10"));
    EXPECT_EQ(*fixed.defaultRate, Br("17"));
}

TEST(TaxLineRules, WalkAnticipationBaseAndPresumedCredit)
{
    WalkInput in = walkOf({line(5, "02", "2.102", "12", "1.000", "120")});
    WalkResult r = RecalcTotals(in);
    EXPECT_EQ(r.antecBase, Br("1.000"));
    EXPECT_EQ(r.antecCredit, Br("120"));
    // Under SIMBAHIA a line without base credits the presumed rate over other value less IPI.
    in = walkOf({line(5, "02", "2.102", "17", "0", "0", "1.000"), line(40, "03", "2.102", "10", "1.000", "100")});
    in.regimeHasSimbahia = true;
    r = RecalcTotals(in);
    EXPECT_EQ(r.antecBase, Br("1.000"));
    EXPECT_EQ(r.antecCredit, Br("153"));
}

TEST(TaxLineRules, WalkPlacesTheNoteOnceAndVisitsEveryLine)
{
    // The note belongs to the ICMS line of 2.102 at 12 %, which comes before the line of tax
    // 5 that triggers its placement: every line is still counted once.
    WalkInput in = walkOf({line(30, "02", "2.102", "12", "1.000", "120"), line(5, "02", "2.556", "17", "500", "85"),
                           line(19, "13", "2.102", "17", "1.000", "50")});
    in.lineNote = "ANTEC.ICMS 50,00";
    in.icmsRate = Br("12");
    in.icmsCfop = "2.102";
    const WalkResult r = RecalcTotals(in);
    EXPECT_TRUE(r.notePlaced);
    EXPECT_EQ(r.observations.size(), 1);
    EXPECT_EQ(r.observations.value(0), "ANTEC.ICMS 50,00");
    EXPECT_EQ(r.totIcms, Br("205"));
    EXPECT_EQ(r.totOutro, Br("50"));
}

TEST(TaxLineRules, DeletedAnticipationClearsTheIcmsNote)
{
    WalkInput in = walkOf({line(5, "02", "2.102", "12", "1.000", "120")});
    in.lines[0].observacao = "ANTEC.ICMS 50,00";
    in.deletedType = "13";
    EXPECT_EQ(RecalcTotals(in).observations.value(0, "kept"), "");
    in.deletedType.clear();
    EXPECT_TRUE(RecalcTotals(in).observations.isEmpty());
}

namespace {

// Half away from zero of numerator / denominator, in plain integers.
int64_t RoundedQuotient(int64_t numerator, int64_t denominator)
{
    const int64_t q = (std::llabs(numerator) * 2 + denominator) / (denominator * 2);
    return numerator < 0 ? -q : q;
}

Money Cents(int64_t cents) { return Money::fromRaw(cents * 100); }

// A small fixed sequence of numbers, the same at every run.
struct Sequence
{
    uint64_t state = 12345;
    int64_t next(int64_t below)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int64_t((state >> 33) % uint64_t(below));
    }
};

} // namespace

TEST(TaxLineRules, EachTaxIsRoundedOnceFromTheExactProduct)
{
    // The cases a second rounding got a cent wrong: 1.012,48 at a margin of 40 % and 18 % less
    // an own ICMS of 182,25 is 72,89496; rounding the grossed-up tax to four decimals first
    // (255,1450) made it 72,90.
    EXPECT_EQ(SubstitutionTax(Br("1.012,48"), Br("40"), Br("18"), Br("182,25")), Br("72,89"));
    EXPECT_EQ(SubstitutionTax(Br("1.012,48"), Br("40"), Br("18"), Br("0")), Br("255,14"));
    // Bases in cents, margins and rates with two decimals, own ICMS in cents, against the exact
    // figure: base x (100 + margin) x rate in units of 10^-10, less own ICMS, in cents.
    Sequence seq;
    for (int i = 0; i < 20000; ++i) {
        const int64_t base = seq.next(10000000);     // up to 100.000,00
        const int64_t margin = seq.next(15000);      // up to 150,00 %
        const int64_t rate = 1 + seq.next(3500);     // 0,01 .. 35,00 %
        const int64_t own = seq.next(base / 5 + 1);
        const int64_t exact = RoundedQuotient(base * (10000 + margin) * rate - own * 100000000, 100000000);
        ASSERT_EQ(SubstitutionTax(Cents(base), Money::fromRaw(margin * 100), Money::fromRaw(rate * 100), Cents(own)),
                  Cents(exact))
            << base << " " << margin << " " << rate << " " << own;
        ASSERT_EQ(LineTax(Cents(base), Money::fromRaw(rate * 100)), Cents(RoundedQuotient(base * rate, 10000)))
            << base << " " << rate;
    }
}

TEST(TaxLineRules, RateZeroCarriesNoTax)
{
    EXPECT_EQ(LineTax(Br("550,82"), Br("0")), Money());
    EXPECT_EQ(SubstitutionTax(Br("1.000"), Br("40"), Br("0"), Br("120")), Money());
}

TEST(TaxLineRules, InterstateRateIsThePairsWhenKnown)
{
    const struct
    {
        const char *person, *branch, *external, *pair, *rate;
    } rows[] = {
        {"MG", "SP", "7", "12", "12"},   // the pair's rate over the origin's one rate
        {"MG", "BA", "7", "7", "7"},
        {"MG", "SP", "7", nullptr, "7"},   // a pair without a row: the person's state's rate
        // An import has the pair of its importer's state, that state's internal rate (LC 87/96,
        // art. 13, V): 1.000,00 imported into São Paulo at 18 % is 180,00 of credit, not 0.
        {"EX", "SP", "0", "18", "18"},
        {"EX", "SP", "0", nullptr, "0"},   // an export has no pair: immune, the rate of "EX"
        {"SP", "SP", "7", "12", "18"},     // the branch's own state: its internal rate
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.person) + ">" + r.branch);
        const std::optional<Money> pair = r.pair ? std::optional<Money>(Br(r.pair)) : std::nullopt;
        EXPECT_EQ(PersonDefaultRate(QString::fromLatin1(r.person), QString::fromLatin1(r.branch), Br(r.external), Br("18"),
                                    pair),
                  Br(r.rate));
    }
}

// The rate-difference line completes an ICMS line up to the internal rate (17 % in Sergipe). At
// rate 0 the goods' rate is the pair's from the interstate table, not nothing: from Bahia 12 %,
// so 17 - 12 = 5 % (1.000,00 x 5 % = 50,00), never the whole 17 % (170,00).
TEST(TaxLineRules, RateDifferenceTakesThePairsRateForALineAtRateZero)
{
    const struct
    {
        const char *lineRate;
        std::optional<Money> pair;
        const char *personRate, *rate, *tax;
    } rows[] = {
        {"12", Br("12"), "12", "5", "50,00"},        // the line's own rate: 17 - 12
        {"0", Br("12"), "12", "5", "50,00"},         // rate 0, BA > SE in the table: 17 - 12
        {"0", Br("7"), "12", "10", "100,00"},        // rate 0, SP > SE: 7 % by the table, 17 - 7
        {"0", std::nullopt, "12", "5", "50,00"},    // a pair the table lacks: the person's 12 %
        {"7", Br("12"), "12", "10", "100,00"},       // a rate typed on the line stands: 17 - 7
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.lineRate);
        const Money rate = RateDifferenceRate(Br(r.lineRate), r.pair, Br(r.personRate), Br("17"));
        EXPECT_EQ(rate, Br(r.rate));
        EXPECT_EQ(LineTax(Br("1.000,00"), rate), Br(r.tax));
    }
}

// A substitution line's tax is the ST base at the internal rate less the own ICMS of the
// operation: 1.400,00 x 20,50 % = 287,00, less the ICMS line's 1.000,00 x 20,50 % = 205,00,
// gives 82,00. The calculation is asked only for a figure the line lacks.
TEST(TaxLineRules, SubstitutionTaxLessTheOwnIcmsAndWhatItAsks)
{
    const QList<IcmsOfLine> icms{{"1.102", Br("205,00")}, {"1.403", Br("34,00")}};
    const struct
    {
        const char *cfop, *base, *rate;
        QList<IcmsOfLine> lines;
        std::optional<Money> own;
        const char *tax;
        QStringList missing;
    } rows[] = {
        {"1.102", "1.400,00", "20,5", icms, Br("205,00"), "82,00", {}},            // its own CFOP's ICMS
        {"1.403", "200,00", "17", icms, Br("34,00"), "0,00", {}},                  // 200 x 17 % = 34 - 34
        {"1.949", "1.400,00", "20,5", icms, Br("239,00"), "48,00", {}},            // no ICMS of its CFOP: all of them
        {"1.102", "1.400,00", "20,5", {}, std::nullopt, "287,00", {"Valor ICMS"}}, // no ICMS line: asked
        {"1.102", "1.400,00", "0", icms, Br("205,00"), "0,00", {"Alíq%"}},
        {"1.102", "0,00", "0", {}, std::nullopt, "0,00", {"Valor Base", "Alíq%", "Valor ICMS"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.cfop) + " " + r.base + " " + r.rate);
        const std::optional<Money> own = OwnIcmsForSubstitution(QString::fromLatin1(r.cfop), r.lines);
        EXPECT_EQ(own, r.own);
        EXPECT_EQ(SubstitutionTax(Br(r.base), Money(), Br(r.rate), own.value_or(Money())), Br(r.tax));
        EXPECT_EQ(SubstitutionMissing(Br(r.base), Br(r.rate), own), r.missing);
    }
}

} // namespace entry
