// The P9 summary, one calculator for the templates and the text pages: the lines that follow
// from the totals and adjustments, the deduction that only lowers what is due, and the special
// book's account carried month by month.

#include "fiscal/books/AssessmentSummary.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

using namespace books;

namespace {

struct Case
{
    const char *what;
    const char *exits, *entries, *otherDebit, *creditReversal, *otherCredit, *debitReversal, *previous, *deduction;
    bool hasDeduction;
    // 004, 008, 010, 011, 012, 013, 014
    const char *l004, *l008, *l010, *l011, *l012, *l013, *l014;
};

} // namespace

TEST(AssessmentSummary, LinesOfTheModel)
{
    const Case cases[] = {
        {"no adjustments: 004 = 001, 008 = 005", "180", "60", "0", "0", "0", "0", "0", "0", true,
         "180", "60", "60", "120", "0", "120", "0"},
        {"debit above credit, deduction below 011", "1000", "300", "50", "10", "20", "5", "100", "40", true,
         "1060", "325", "425", "635", "40", "595", "0"},
        {"deduction above 011 leaves nothing due and no credit", "1000", "300", "0", "0", "0", "0", "100", "900", true,
         "1000", "300", "400", "600", "900", "0", "0"},
        {"credit above debit", "100", "300", "0", "0", "0", "0", "50", "0", true,
         "100", "300", "350", "0", "0", "0", "250"},
        {"a negative deduction counts as 0", "500", "100", "0", "0", "0", "0", "0", "-70", true,
         "500", "100", "100", "400", "0", "400", "0"},
        {"ST and IPI: no deduction, 013 = 011", "500", "100", "0", "0", "0", "0", "0", "70", false,
         "500", "100", "100", "400", "0", "400", "0"},
    };
    for (const Case &c : cases) {
        SummaryInput in;
        in.exits = M(c.exits);
        in.entries = M(c.entries);
        in.adjustments.debito = {M(c.otherDebit), Money(), Money()};
        in.adjustments.estornoCredito = {Money(), M(c.creditReversal), Money()};
        in.adjustments.credito = {Money(), Money(), M(c.otherCredit)};
        in.adjustments.estornoDebito = {M(c.debitReversal), Money(), Money()};
        in.previousBalance = M(c.previous);
        in.deduction = M(c.deduction);
        in.hasDeduction = c.hasDeduction;
        const AssessmentSummary s = AssessmentSummary::compute(in);
        EXPECT_EQ(s.l001, M(c.exits)) << c.what;
        EXPECT_EQ(s.l004, M(c.l004)) << c.what;
        EXPECT_EQ(s.l005, M(c.entries)) << c.what;
        EXPECT_EQ(s.l008, M(c.l008)) << c.what;
        EXPECT_EQ(s.l010, M(c.l010)) << c.what;
        EXPECT_EQ(s.l011, M(c.l011)) << c.what;
        EXPECT_EQ(s.l012, M(c.l012)) << c.what;
        EXPECT_EQ(s.l013, M(c.l013)) << c.what;
        EXPECT_EQ(s.l014, M(c.l014)) << c.what;
    }
}

TEST(AssessmentSummary, TheTotalBalanceAddsTheThirdOtherDebitBackOnlyThere)
{
    SummaryInput in;
    in.exits = M("100");
    in.entries = M("300");
    in.adjustments.debito = {Money(), Money(), M("25")};
    const AssessmentSummary s = AssessmentSummary::compute(in);
    EXPECT_EQ(s.l014, M("175"));
    EXPECT_EQ(s.totalBalance(), M("200"));
}

TEST(AssessmentSummary, SpecialAccountCarriedWithAFloorAtZero)
{
    struct Month { const char *credits, *debits; };
    struct Row { const char *what; std::vector<Month> months; const char *carried; };
    const Row rows[] = {
        {"nothing stored", {}, "0"},
        {"credits add up", {{"100", "0"}, {"50", "20"}}, "130"},
        {"a month of debits above the balance ends at 0; later credits start from 0",
         {{"100", "0"}, {"0", "250"}, {"40", "0"}}, "40"},
    };
    for (const Row &r : rows) {
        std::vector<SpecialMonth> months;
        for (const Month &m : r.months)
            months.push_back({QDate(), M(m.credits), M(m.debits)});
        EXPECT_EQ(CarriedSpecialBalance(months), M(r.carried)) << r.what;
    }
}

// The ST book of an assessed period prints the assessment's result: the formula credits the ST of
// returns only, never the ST a supplier withheld, so the entries' tax is not the credit taken.
TEST(AssessmentSummary, AnAssessedPeriodPrintsWhatTheAssessmentTookAndCarried)
{
    const struct
    {
        const char *what;
        const char *exits, *entries, *otherCredit, *previous, *valor, *saldo;
        const char *l005, *l008, *l010, *l011, *l014;
    } cases[] = {
        // Entries 158,00 (108,00 withheld by a supplier + 50,00 of a customer's return), debits
        // 54,00: the assessment credits 50,00 and owes 4,00; the book once carried 104,00.
        {"withheld ST is no credit", "54", "158", "0", "0", "4", "0", "50", "50", "50", "4", "0"},
        // A return of 136,00 over debits of 54,00: 82,00 carried, and the next month opens with it:
        // debits 54,00 - 82,00 carried = 28,00 still carried, nothing due.
        {"credit carried", "54", "136", "0", "0", "0", "82", "136", "136", "136", "0", "82"},
        {"credit carried in", "54", "0", "0", "82", "0", "28", "0", "0", "82", "0", "28"},
        // Another credit typed on the adjustments screen stays on its line; 005 is what is left.
        {"with another credit", "100", "90", "10", "20", "0", "0", "70", "80", "100", "0", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SummaryInput in;
        in.exits = M(c.exits);
        in.entries = M(c.entries);
        in.adjustments.credito = {M(c.otherCredit), Money(), Money()};
        in.previousBalance = M(c.previous);
        in.assessed = SummaryInput::Assessed{M(c.valor), M(c.saldo)};
        const AssessmentSummary s = AssessmentSummary::compute(in);
        EXPECT_EQ(s.l004, M(c.exits));
        EXPECT_EQ(s.l005, M(c.l005));
        EXPECT_EQ(s.l008, M(c.l008));
        EXPECT_EQ(s.l009, M(c.previous));
        EXPECT_EQ(s.l010, M(c.l010));
        EXPECT_EQ(s.l011, M(c.l011));
        EXPECT_EQ(s.l013, M(c.l011));
        EXPECT_EQ(s.l014, M(c.l014));
        // The book's own identity holds: 011 - 014 = 004 - 010.
        EXPECT_EQ(s.l011 - s.l014, s.l004 - s.l010);
    }
}
