#include "fiscal/books/AssessmentSummary.h"

namespace books {

namespace {

Money sum3(const std::array<Money, 3> &v)
{
    return v[0] + v[1] + v[2];
}

Money floorZero(Money m)
{
    return m.isNegative() ? Money() : m;
}

} // namespace

AssessmentSummary AssessmentSummary::compute(const SummaryInput &in)
{
    AssessmentSummary s;
    const AdjustmentSlots &a = in.adjustments;
    s.l001 = in.exits;
    s.l004 = in.exits + sum3(a.debito) + sum3(a.estornoCredito);
    s.l005 = in.entries;
    s.l008 = in.entries + sum3(a.credito) + sum3(a.estornoDebito);
    s.l009 = in.previousBalance;
    s.l010 = s.l008 + s.l009;
    s.l011 = floorZero(s.l004 - s.l010);
    // A deduction of zero or less deducts nothing (a negative one would raise the tax due).
    s.l012 = in.hasDeduction && (!in.deduction.isNegative() && !in.deduction.isZero()) ? in.deduction : Money();
    s.l013 = floorZero(s.l011 - s.l012);
    s.l014 = floorZero(s.l010 - s.l004);
    s.otherDebit3 = a.debito[2];
    if (in.assessed) {
        // The credits the assessment took are what its result leaves of the debits.
        s.l008 = s.l004 + in.assessed->saldo - in.assessed->valor - s.l009;
        s.l005 = s.l008 - sum3(a.credito) - sum3(a.estornoDebito);
        s.l010 = s.l008 + s.l009;
        s.l011 = in.assessed->valor;
        s.l013 = in.assessed->valor;
        s.l014 = in.assessed->saldo;
    }
    return s;
}

Money CarriedSpecialBalance(const std::vector<SpecialMonth> &months)
{
    Money balance;
    for (const SpecialMonth &m : months)
        balance = floorZero(balance + m.credits - m.debits);
    return balance;
}

} // namespace books
