#pragma once
// DecimalDigits: digits of numbers, for the conversions between Float and Currency and for the text
// routines of the formula language (FloatToStr, FormatFloat, StrToFloat). Output uses the
// Brazilian separators: ',' for decimals and '.' for thousands.

#include <QString>
#include <cstdint>
#include <string>

namespace script {

class Value;

struct DecimalDigits
{
    bool negative = false;
    std::string digits; // without leading zeros; empty for zero
    int scale = 0;      // value = digits × 10^-scale (scale may be negative)

    static DecimalDigits fromInteger(int64_t v);
    static DecimalDigits fromMoneyRaw(int64_t raw);
    // The double rounded to `significant` digits (15, as the formulas' FloatToStr shows them).
    static DecimalDigits fromFloat(double v, int significant = 15);

    bool isZero() const { return digits.empty(); }
    // Half away from zero to k decimals (k >= 0); trailing zeros are kept up to k.
    void roundToDecimals(int k);
    // Drops zeros at the end of the fraction.
    void trimFraction();
    std::string integerPart() const;
    // Exactly max(scale, 0) digits.
    std::string fractionPart() const;
    // Rounds to four decimals and gives Money's raw value; false when it does not fit.
    bool toMoneyRaw(int64_t &raw) const;
};

// FloatToStr: up to 15 significant digits, ',' for decimals, exponent form outside 1e-5..1e15.
QString floatToText(double v);
// FloatToStr of an amount: its digits without trailing zeros ("12,5", "-3").
QString moneyToText(int64_t raw);
// FormatFloat: the mask through display::formatNumber, as every screen and report shows it.
QString formatFloat(const QString &format, const DecimalDigits &value);
// StrToFloat: optional sign, digits, one decimal separator ('.' or ','), optional exponent.
// Up to four decimals without exponent gives Currency, anything else Float. False when invalid.
bool parseNumberText(const QString &text, Value &out);

} // namespace script
