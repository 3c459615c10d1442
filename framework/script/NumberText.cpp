/*
 * Converts between numbers and decimal text through DecimalDigits, which holds a sign, a string of
 * digits and a scale, so that the value is digits × 10^-scale. It is built from integers, from raw
 * money values (scale 4) or from doubles rounded to a given count of significant digits, and it
 * can round and split itself into integer and fraction parts. floatToText and moneyToText write
 * text with a comma as the decimal mark; floatToText switches to E notation for very large or very
 * small magnitudes. parseNumberText accepts '.' or ',' as the decimal mark and an optional
 * exponent, and yields Money when Money::tryParse accepts the text, else a Float.
 */
#include "framework/script/NumberText.h"

#include "framework/script/Value.h"
#include "framework/routines/DisplayFormats.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace script {

namespace {

void stripLeadingZeros(std::string &d)
{
    // An all-zero string becomes empty, and integerPart reads empty digits as "0".
    size_t n = 0;
    while (n < d.size() && d[n] == '0')
        ++n;
    d.erase(0, n);
}

// Adds one to a string of decimal digits.
void incrementDigits(std::string &d)
{
    // Carries through trailing nines; e.g. "199" becomes "200", and "99" becomes "100" by
    // inserting a leading '1'.
    int i = static_cast<int>(d.size()) - 1;
    while (i >= 0 && d[i] == '9') {
        d[i] = '0';
        --i;
    }
    if (i < 0)
        d.insert(d.begin(), '1');
    else
        ++d[i];
}

QString plainText(DecimalDigits d)
{
    // Trailing zeros are trimmed first, so they are never printed; e.g. digits "1500" with scale 4
    // become "15" with scale 2 and print as "0,15".
    d.trimFraction();
    if (d.isZero())
        return QStringLiteral("0");
    QString s = QString::fromStdString(d.integerPart());
    const std::string frac = d.fractionPart();
    if (!frac.empty())
        s += u',' + QString::fromStdString(frac);
    return d.negative ? u'-' + s : s;
}

} // namespace

DecimalDigits DecimalDigits::fromInteger(int64_t v)
{
    DecimalDigits d;
    d.negative = v < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN from overflowing; zero leaves digits empty.
    const unsigned long long a = d.negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    if (a != 0)
        d.digits = std::to_string(a);
    return d;
}

DecimalDigits DecimalDigits::fromMoneyRaw(int64_t raw)
{
    DecimalDigits d = fromInteger(raw);
    // raw counts ten-thousandths; e.g. raw 12345 is 1,2345.
    d.scale = 4;
    return d;
}

DecimalDigits DecimalDigits::fromFloat(double v, int significant)
{
    DecimalDigits d;
    // Zero, NaN and both infinities all give empty digits, which means zero.
    if (v == 0 || !std::isfinite(v))
        return d;
    char buf[64];
    // Scientific form with significant-1 digits after the point gives exactly significant digits;
    // e.g. 150.0 with 15 gives mantissa "150000000000000" and exponent 2, so scale is 15-1-2 = 12,
    // and trimming leaves "15" with scale -1.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, significant - 1);
    const char *p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    std::string mant;
    while (p < res.ptr && *p != 'e') {
        if (*p != '.')
            mant += *p;
        ++p;
    }
    int exp = 0;
    if (p < res.ptr && *p == 'e')
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp);
    d.digits = mant;
    d.scale = static_cast<int>(mant.size()) - 1 - exp;
    stripLeadingZeros(d.digits);
    d.trimFraction();
    return d;
}

void DecimalDigits::trimFraction()
{
    // Trimming can push scale below zero; e.g. "100" with scale 0 becomes "1" with scale -2, which
    // is still 100.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        --scale;
    }
    if (digits.empty())
        scale = 0;
}

void DecimalDigits::roundToDecimals(int k)
{
    if (scale <= k)
        return;
    const size_t drop = static_cast<size_t>(scale - k);
    // With fewer digits than drop, the value is below a tenth of the last kept unit, so it rounds
    // to zero; e.g. "5" with scale 3 rounded to 1 decimal.
    if (drop > digits.size()) {
        digits.clear();
    } else {
        const char first = digits[digits.size() - drop];
        digits.resize(digits.size() - drop);
        // Only the first dropped digit decides, and the sign is kept apart, so halves round away
        // from zero; e.g. "5" with scale 2 rounded to 1 decimal becomes "1", i.e. 0,05 becomes
        // 0,1.
        if (first >= '5')
            incrementDigits(digits);
        stripLeadingZeros(digits);
    }
    scale = k;
    // Clearing the sign keeps a value that rounds to zero from printing as "-0".
    if (digits.empty())
        negative = false;
}

std::string DecimalDigits::integerPart() const
{
    if (digits.empty())
        return "0";
    if (scale <= 0)
        return digits + std::string(static_cast<size_t>(-scale), '0');
    // E.g. "12345" with scale 4 gives "1"; "15" with scale -1 gives "150" through the branch
    // above.
    if (digits.size() > static_cast<size_t>(scale))
        return digits.substr(0, digits.size() - scale);
    return "0";
}

std::string DecimalDigits::fractionPart() const
{
    if (scale <= 0)
        return {};
    std::string d = digits;
    // Left-pads with zeros; e.g. "5" with scale 2 gives "05".
    if (d.size() < static_cast<size_t>(scale))
        d.insert(0, static_cast<size_t>(scale) - d.size(), '0');
    return d.substr(d.size() - scale);
}

bool DecimalDigits::toMoneyRaw(int64_t &raw) const
{
    DecimalDigits d = *this;
    d.roundToDecimals(4);
    std::string all = d.integerPart();
    std::string frac = d.fractionPart();
    // Pads the fraction to exactly four digits; e.g. 1,5 gives "1" + "5000", i.e. raw 15000.
    frac.resize(4, '0');
    all += frac;
    __int128 v = 0;
    for (char c : all) {
        v = v * 10 + (c - '0');
        // The __int128 accumulator cannot wrap; a magnitude above INT64_MAX fails, for negative
        // values too.
        if (v > static_cast<__int128>(INT64_MAX))
            return false;
    }
    raw = static_cast<int64_t>(d.negative ? -v : v);
    return true;
}

QString floatToText(double v)
{
    DecimalDigits d = DecimalDigits::fromFloat(v, 15);
    if (d.isZero())
        return QStringLiteral("0");
    // exp10 is the power of ten of the leading digit; e.g. 150 is "15" with scale -1, so 2-1+1 =
    // 2.
    const int exp10 = static_cast<int>(d.digits.size()) - 1 - d.scale;
    // E.g. 1.5e20 prints as "1,5E20", while 0.00001234 (exp10 = -5) is still written out in full.
    if (exp10 >= 15 || exp10 < -5) {
        QString s = QChar(d.digits[0]);
        if (d.digits.size() > 1)
            s += u',' + QString::fromStdString(d.digits.substr(1));
        s += u'E' + QString::number(exp10);
        return d.negative ? u'-' + s : s;
    }
    return plainText(d);
}

QString moneyToText(int64_t raw)
{
    return plainText(DecimalDigits::fromMoneyRaw(raw));
}

QString formatFloat(const QString &format, const DecimalDigits &value)
{
    return display::formatNumber(format, display::DecimalNumber::fromDigits(value.negative,
                                                                          QString::fromStdString(value.digits),
                                                                          value.scale));
}

bool parseNumberText(const QString &text, Value &out)
{
    // norm collects a plain C-style number with '.' as the decimal mark, for Money::tryParse or
    // std::from_chars.
    const QString t = text.trimmed();
    std::string norm;
    int i = 0, intDigits = 0, fracDigits = 0;
    bool hasExp = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        norm += static_cast<char>(t[i++].unicode());
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
        norm += static_cast<char>(t[i++].unicode());
        ++intDigits;
    }
    if (i < t.size() && (t[i] == u'.' || t[i] == u',')) {
        norm += '.';
        ++i;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
            norm += static_cast<char>(t[i++].unicode());
            ++fracDigits;
        }
    }
    // At least one digit is needed before any exponent, so "." and "-" fail while "5." is
    // accepted.
    if (intDigits + fracDigits == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        hasExp = true;
        norm += 'e';
        ++i;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
            norm += static_cast<char>(t[i++].unicode());
        int expDigits = 0;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
            norm += static_cast<char>(t[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Any character left over, such as a second separator, rejects the whole text.
    if (i != t.size())
        return false;
    // Without an exponent and with at most four fraction digits, Money is tried first; the bare
    // trailing '.' of text like "5." is removed first, and if tryParse fails the text is read as a
    // double instead.
    if (!hasExp && fracDigits <= 4) {
        Money m;
        QString moneyText = QString::fromStdString(norm);
        if (moneyText.endsWith(u'.'))
            moneyText.chop(1);
        if (Money::tryParse(moneyText, m)) {
            out = Value::fromMoney(m);
            return true;
        }
    }
    double d = 0;
    const char *b = norm.data();
    // std::from_chars for double rejects a leading '+', so it is skipped.
    if (*b == '+')
        ++b;
    const auto r = std::from_chars(b, norm.data() + norm.size(), d);
    if (r.ec != std::errc() || r.ptr != norm.data() + norm.size() || !std::isfinite(d))
        return false;
    out = Value::fromFloat(d);
    return true;
}

} // namespace script
