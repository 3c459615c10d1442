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
    return revenue.percentInCents(rate);
}

} // namespace books
