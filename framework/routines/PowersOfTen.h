#pragma once
// kPow10: the powers of ten a 64-bit integer holds (10^0 to 10^18), by which the scaled integers
// of money (Money.h) and of the database's exact decimals (db::Decimal) change their scale.

#include <cstdint>

inline constexpr int64_t kPow10[19] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL,
                                       100000000LL, 1000000000LL, 10000000000LL, 100000000000LL,
                                       1000000000000LL, 10000000000000LL, 100000000000000LL,
                                       1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
                                       1000000000000000000LL};
