#include "fiscal/books/ServiceTax.h"

#include "framework/routines/TextRoutines.h"

namespace books {

const char *const kFixedIssRateMissing = "Informe a alíquota fixa do ISS !";

QString IssRate::rateText() const
{
    if (!fixed)
        return QStringLiteral("VARIADA");
    return CurrencyOrBlank(QStringLiteral("0.00"), rate) + QStringLiteral(" %");
}

Money IssRate::taxDue(Money revenue, Money documentsTax) const
{
    if (!fixed)
        return documentsTax;
    // Rounded once, to the cent, half away from zero, from the exact product (revenue and rate
    // both carry four decimals, so the product carries eight and the percentage two more).
    const __int128 product = __int128(revenue.raw()) * rate.raw();
    const __int128 unit = 100000000;   // 10^8: from the product's scale to cents
    __int128 cents = product / unit;
    const __int128 rest = product % unit;
    if (rest * 2 >= unit)
        ++cents;
    else if (rest * 2 <= -unit)
        --cents;
    return Money::fromRaw(int64_t(cents * 100));
}

} // namespace books
