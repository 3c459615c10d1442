#pragma once
// db::Value, a value read from or written to the database: NULL, boolean, integer, exact Decimal,
// float, text, date, time, timestamp or binary data.
//
// Exact decimals: NUMERIC/DECIMAL columns are read as a Decimal (the scaled 64-bit integer
// and the column's scale) and never pass through double. toMoney() gives the framework's
// Money exactly for scales 0..4 (every amount column is NUMERIC(18,4)). Binding a Money to a
// NUMERIC column of a smaller scale rounds half away from zero; overflow raises DbError.

#include "framework/routines/Money.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>
#include <variant>

namespace db {

// A scaled integer: value / 10^scale. 12.50 in NUMERIC(15,2) is {1250, 2}.
struct Decimal
{
    int64_t value = 0;
    int scale = 0;   // decimals, 0..18

    static Decimal fromMoney(Money m) { return {m.raw(), Money::Decimals}; }
    // Exact for scale <= 4; a larger scale rounds half away from zero. Overflow raises DbError.
    Money toMoney() const;
    // The same amount at another scale (rounded half away from zero when decimals are dropped).
    // Overflow raises DbError.
    Decimal rescaled(int newScale) const;
    // Plain text with '.' and exactly `scale` decimals: "-0.0001".
    QString toString() const;
    bool operator==(const Decimal &o) const;   // numeric equality (1.50 == 1.5)
};

class Value
{
public:
    enum class Type { Null, Bool, Int, Decimal, Double, String, Date, Time, DateTime, Bytes };

    Value() = default;                       // NULL
    Value(std::nullptr_t) {}
    Value(bool v) : m_v(v) {}
    Value(int v) : m_v(int64_t(v)) {}
    Value(long v) : m_v(int64_t(v)) {}
    Value(long long v) : m_v(int64_t(v)) {}
    Value(unsigned v) : m_v(int64_t(v)) {}
    Value(double v) : m_v(v) {}
    Value(Money v) : m_v(db::Decimal::fromMoney(v)) {}
    Value(db::Decimal v) : m_v(v) {}
    Value(const QString &v) : m_v(v) {}
    Value(const char *utf8) : m_v(QString::fromUtf8(utf8)) {}
    Value(const QDate &v) : m_v(v) {}
    Value(const QTime &v) : m_v(v) {}
    Value(const QDateTime &v) : m_v(v) {}
    Value(const QByteArray &v) : m_v(v) {}   // binary (blob of sub-type 0, OCTETS text)

    // A null QString/QDate/QTime/QDateTime/QByteArray given to the constructors is a value,
    // not NULL; use Value() or Value::null() for NULL.
    static Value null() { return {}; }
    // A text that becomes NULL when empty (handy for optional fields on screens).
    static Value textOrNull(const QString &s) { return s.isEmpty() ? Value() : Value(s); }

    Type type() const { return Type(m_v.index()); }
    bool isNull() const { return m_v.index() == 0; }

    // Conversions. Converting NULL gives the type's empty value (false, 0, zero money, "",
    // null date). A conversion that cannot be made exactly raises DbError (Kind::Conversion):
    // text that is not a number, a decimal with cents to an integer, a double to Money.
    bool toBool() const;            // bool; int != 0; text "S"/"T"/"1"/"Y"/"true" (case-insensitive)
    int64_t toInt() const;          // int; decimal without fraction; text of digits
    int toInt32() const;            // toInt() with a range check
    Money toMoney() const;          // decimal (exact for scale <= 4); int; text by Money::parse ("1,5" refused)
    db::Decimal toDecimal() const;  // decimal; int (scale 0); money-text
    double toDouble() const;        // double; int; decimal (for display and float columns only)
    QString toString() const;       // text; numbers as plain text ("-0.0001"); dates ISO (yyyy-MM-dd)
    QDate toDate() const;           // date; date part of a timestamp; ISO text
    QTime toTime() const;           // time; time part of a timestamp; ISO text
    QDateTime toDateTime() const;   // timestamp (read as local time, as stored); date at 00:00; ISO text
    QByteArray toBytes() const;     // bytes; text as UTF-8

    // Same type and same content (NULL equals NULL; decimals compare numerically).
    bool operator==(const Value &o) const;
    bool operator!=(const Value &o) const { return !(*this == o); }

    // Read access to the stored alternative without conversion (for the layer and tests).
    const auto &raw() const { return m_v; }

private:
    std::variant<std::monostate, bool, int64_t, db::Decimal, double, QString, QDate, QTime,
                 QDateTime, QByteArray>
        m_v;
};

} // namespace db
