#pragma once
// IssRate: the rate and the tax due that the book of services prints in each month's block.
//
// With "Alíquota Fixa" ticked the rate typed beside it applies to the month's gross revenue less
// the documents whose ISS the customer withheld (the customer pays that tax); without it the documents' own rates apply ("VARIADA") and the tax due is their ISS. The rate
// printed and the tax due always come from the same choice.

#include "framework/routines/Money.h"

#include <QString>

namespace books {

// "Alíquota Fixa" ticked without a rate above zero.
extern const char *const kFixedIssRateMissing;   // "Informe a alíquota fixa do ISS !"

struct IssRate
{
    bool fixed = false;   // "Alíquota Fixa" ticked
    Money rate;           // the fixed rate, in percent

    // False for a fixed rate without a rate above zero (the book then prints nothing).
    bool isValid() const { return !fixed || rate > Money(); }
    // "5,00 %" when fixed, else "VARIADA".
    QString rateText() const;
    // Fixed: revenue x rate / 100 rounded to two decimals; otherwise the documents' tax.
    Money taxDue(Money revenue, Money documentsTax) const;
};

} // namespace books
