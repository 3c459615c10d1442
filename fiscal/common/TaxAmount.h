#pragma once
// TaxAmount: a tax at a percentage rate of an amount, in cents. The books, the withholdings and
// the guides print and post it to the cent, so it is rounded once, from the exact product:
// rounding the product to four decimals first would turn 0.00495 into 0.01.

#include "framework/routines/Money.h"

namespace fiscal {

// amount x ratePercent / 100, rounded half away from zero to two decimals.
Money TaxAmount(Money amount, Money ratePercent);

} // namespace fiscal
