#include "fiscal/common/TaxAmount.h"

namespace fiscal {

Money TaxAmount(Money amount, Money ratePercent)
{
    // Both carry four decimals, so the product carries eight, and over 100 ten: cents are the
    // product over 10^8.
    const __int128 product = __int128(amount.raw()) * ratePercent.raw();
    const __int128 unit = 100000000;
    __int128 cents = product / unit;
    const __int128 rest = product % unit;
    if (rest * 2 >= unit)
        ++cents;
    else if (rest * 2 <= -unit)
        --cents;
    return Money::fromScaled(int64_t(cents), 2);
}

} // namespace fiscal
