#pragma once
// Money, exact money: a fixed-point amount with four decimals held in 64 bits.
// Amounts never pass through double; parsing and formatting use no locale.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>

class MoneyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Money
{
public:
    static constexpr int Decimals = 4;
    static constexpr int64_t Scale = 10000;

    constexpr Money() = default;
    // From whole units (123 -> 123,0000).
    static Money fromInt(int64_t units);
    // From an already scaled value (12345 -> 1,2345).
    static constexpr Money fromRaw(int64_t raw) { Money m; m.m_raw = raw; return m; }
    // From a value scaled by 10^scale (the database's NUMERIC with that scale).
    // Extra decimals are rounded half away from zero; overflow raises MoneyError.
    static Money fromScaled(int64_t value, int scale);
    // Parses "-1234.5678", "+12", ".5": digits, an optional sign and an optional '.'.
    // No thousands separators, no ',' and at most four decimals; anything else raises MoneyError.
    static Money parse(const QString &text);
    // Like parse, but returns false instead of raising.
    static bool tryParse(const QString &text, Money &out);
    // Parses a Brazilian-formatted amount as typed on screen ("1.234,56", "-0,5"):
    // '.' thousands separators, ',' decimal separator; at most four decimals.
    static Money parseBr(const QString &text);

    constexpr int64_t raw() const { return m_raw; }
    // The value scaled to 10^scale, rounded half away from zero (scale 0..4),
    // or multiplied up (scale 5..18, overflow raises).
    int64_t toScaled(int scale) const;
    int64_t cents() const { return toScaled(2); }

    constexpr bool isZero() const { return m_raw == 0; }
    constexpr bool isNegative() const { return m_raw < 0; }

    // Half away from zero to the given number of decimals (0..4).
    Money rounded(int decimals = 2) const;
    // What a document states: the amount in cents, half away from zero. Every base, tax and
    // accounting value of a document that is computed or typed (entry screens, tax-line dialogs,
    // importers, recalculations) is held so, and the books, guides and files add what it holds.
    Money inCents() const { return rounded(2); }
    // Cuts the decimals beyond the given number (towards zero).
    Money truncated(int decimals = 2) const;
    Money abs() const;

    // Plain text with '.' and exactly `decimals` decimals (rounded): "-1234.50".
    QString toString(int decimals = 4) const;
    // Brazilian display: "1.234,56", "-0,01".
    QString toBrString(int decimals = 2, bool thousands = true) const;

    Money operator-() const;
    Money operator+(Money o) const;
    Money operator-(Money o) const;
    Money &operator+=(Money o) { *this = *this + o; return *this; }
    Money &operator-=(Money o) { *this = *this - o; return *this; }
    // Money times an integer count.
    Money operator*(int64_t n) const;
    // Money times money (for rate × base): the exact product rounded half away from zero to 4 decimals.
    Money mul(Money o) const;
    // Percentage: this × rate / 100, rounded half away from zero to 4 decimals.
    Money percent(Money rate) const;
    // A document's tax: this × rate / 100 in cents, rounded once from the exact product, half
    // away from zero (rounding to 4 decimals first would round twice: 0,00495 would give 0,01).
    Money percentInCents(Money rate) const;
    // Division rounded half away from zero to 4 decimals; division by zero raises.
    Money div(Money o) const;
    Money div(int64_t n) const;

    auto operator<=>(const Money &) const = default;
    bool operator==(const Money &) const = default;

private:
    int64_t m_raw = 0;
};

// Money travels in QVariants (dataset fields, grid cells, formatted values).
Q_DECLARE_METATYPE(Money)
