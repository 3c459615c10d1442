#include "framework/routines/Money.h"
#include "framework/routines/PowersOfTen.h"

namespace {

[[noreturn]] void overflow()
{
    throw MoneyError("Valor monetário fora do limite");
}

int64_t checkedAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        overflow();
    return r;
}

int64_t checkedMul(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        overflow();
    return r;
}

// Divides rounding half away from zero; exact on the 128-bit intermediate.
int64_t roundDiv(__int128 num, __int128 den)
{
    if (den == 0)
        throw MoneyError("Divisão por zero");
    bool neg = (num < 0) != (den < 0);
    __int128 n = num < 0 ? -num : num;
    __int128 d = den < 0 ? -den : den;
    if (n <= INT64_MAX && d <= INT64_MAX) {
        // Both within 64 bits (amounts rounded to their places): the machine's own division.
        const uint64_t n64 = uint64_t(n), d64 = uint64_t(d);
        uint64_t q64 = n64 / d64;
        if ((n64 % d64) * 2 >= d64)
            ++q64;
        return neg ? -int64_t(q64) : int64_t(q64);
    }
    __int128 q = n / d;
    __int128 r = n % d;
    if (r * 2 >= d)
        ++q;
    if (neg)
        q = -q;
    if (q > INT64_MAX || q < INT64_MIN)
        overflow();
    return static_cast<int64_t>(q);
}

} // namespace

Money Money::fromInt(int64_t units)
{
    return fromRaw(checkedMul(units, Scale));
}

Money Money::fromScaled(int64_t value, int scale)
{
    if (scale < 0 || scale > 18)
        throw MoneyError("Escala inválida");
    if (scale == Decimals)
        return fromRaw(value);
    if (scale < Decimals)
        return fromRaw(checkedMul(value, kPow10[Decimals - scale]));
    return fromRaw(roundDiv(value, kPow10[scale - Decimals]));
}

int64_t Money::toScaled(int scale) const
{
    if (scale < 0 || scale > 18)
        throw MoneyError("Escala inválida");
    if (scale == Decimals)
        return m_raw;
    if (scale > Decimals)
        return checkedMul(m_raw, kPow10[scale - Decimals]);
    return roundDiv(m_raw, kPow10[Decimals - scale]);
}

bool Money::tryParse(const QString &text, Money &out)
{
    const QString t = text.trimmed();
    int i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        neg = t[i] == u'-';
        ++i;
    }
    __int128 whole = 0;
    int wholeDigits = 0;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
        whole = whole * 10 + (t[i].unicode() - '0');
        if (whole > (__int128)INT64_MAX)
            return false;
        ++i;
        ++wholeDigits;
    }
    int64_t frac = 0;
    int fracDigits = 0;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
            if (fracDigits == Decimals)
                return false;
            frac = frac * 10 + (t[i].unicode() - '0');
            ++fracDigits;
            ++i;
        }
    }
    if (i != t.size() || (wholeDigits == 0 && fracDigits == 0))
        return false;
    __int128 raw = whole * Scale + frac * kPow10[Decimals - fracDigits];
    if (neg)
        raw = -raw;
    if (raw > INT64_MAX || raw < INT64_MIN)
        return false;
    out = fromRaw(static_cast<int64_t>(raw));
    return true;
}

Money Money::parse(const QString &text)
{
    Money m;
    if (!tryParse(text, m))
        throw MoneyError(QStringLiteral("Valor inválido: \"%1\"").arg(text).toStdString());
    return m;
}

Money Money::parseBr(const QString &text)
{
    QString t = text.trimmed();
    // Thousands separators are only accepted between groups of three digits before the comma.
    const int comma = t.indexOf(u',');
    QString whole = comma < 0 ? t : t.left(comma);
    const QString frac = comma < 0 ? QString() : t.mid(comma + 1);
    if (frac.contains(u'.') || frac.contains(u','))
        throw MoneyError(QStringLiteral("Valor inválido: \"%1\"").arg(text).toStdString());
    if (whole.contains(u'.')) {
        const QStringList groups = whole.split(u'.');
        for (int g = 1; g < groups.size(); ++g)
            if (groups[g].size() != 3)
                throw MoneyError(QStringLiteral("Valor inválido: \"%1\"").arg(text).toStdString());
        whole.remove(u'.');
    }
    return parse(comma < 0 ? whole : whole + u'.' + frac);
}

Money Money::rounded(int decimals) const
{
    if (decimals < 0 || decimals > Decimals)
        throw MoneyError("Casas decimais inválidas");
    const int64_t unit = kPow10[Decimals - decimals];
    return fromRaw(checkedMul(roundDiv(m_raw, unit), unit));
}

Money Money::truncated(int decimals) const
{
    if (decimals < 0 || decimals > Decimals)
        throw MoneyError("Casas decimais inválidas");
    const int64_t unit = kPow10[Decimals - decimals];
    return fromRaw((m_raw / unit) * unit);
}

Money Money::abs() const
{
    if (m_raw == INT64_MIN)
        overflow();
    return fromRaw(m_raw < 0 ? -m_raw : m_raw);
}

namespace {

// The rounded amount with the given decimals, written from the right into a small buffer (screens
// format every amount they show: no intermediate strings).
QString formatAmount(int64_t v, int decimals, char mark, bool thousands)
{
    const bool neg = v < 0;
    unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    char buf[64];
    int pos = sizeof buf;
    for (int i = 0; i < decimals; ++i) {
        buf[--pos] = char('0' + a % 10);
        a /= 10;
    }
    if (decimals > 0)
        buf[--pos] = mark;
    int digits = 0;
    do {
        if (thousands && digits > 0 && digits % 3 == 0)
            buf[--pos] = '.';
        buf[--pos] = char('0' + a % 10);
        a /= 10;
        ++digits;
    } while (a != 0);
    if (neg)
        buf[--pos] = '-';
    return QString::fromLatin1(buf + pos, qsizetype(sizeof buf) - pos);
}

} // namespace

QString Money::toString(int decimals) const
{
    if (decimals < 0 || decimals > Decimals)
        decimals = Decimals;
    return formatAmount(roundDiv(m_raw, kPow10[Decimals - decimals]), decimals, '.', false);
}

QString Money::toBrString(int decimals, bool thousands) const
{
    if (decimals < 0 || decimals > Decimals)
        decimals = Decimals;
    return formatAmount(roundDiv(m_raw, kPow10[Decimals - decimals]), decimals, ',', thousands);
}

Money Money::operator-() const
{
    if (m_raw == INT64_MIN)
        overflow();
    return fromRaw(-m_raw);
}

Money Money::operator+(Money o) const { return fromRaw(checkedAdd(m_raw, o.m_raw)); }
Money Money::operator-(Money o) const { return fromRaw(checkedAdd(m_raw, -o.m_raw)); }
Money Money::operator*(int64_t n) const { return fromRaw(checkedMul(m_raw, n)); }

Money Money::mul(Money o) const
{
    return fromRaw(roundDiv(static_cast<__int128>(m_raw) * o.m_raw, Scale));
}

Money Money::percent(Money rate) const
{
    return fromRaw(roundDiv(static_cast<__int128>(m_raw) * rate.m_raw, static_cast<__int128>(Scale) * 100));
}

Money Money::percentInCents(Money rate) const
{
    // Both carry four decimals, so the product carries eight, and over 100 ten: the cents are the
    // product over 10^8.
    return fromRaw(checkedMul(roundDiv(static_cast<__int128>(m_raw) * rate.m_raw, static_cast<__int128>(100000000)), 100));
}

Money Money::div(Money o) const
{
    return fromRaw(roundDiv(static_cast<__int128>(m_raw) * Scale, o.m_raw));
}

Money Money::div(int64_t n) const
{
    return fromRaw(roundDiv(m_raw, n));
}
