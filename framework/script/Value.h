#pragma once
// script::Value, a value of the formula language.
//
// Numbers come in three kinds. Integers are 64-bit. Amounts are Currency: the framework's exact
// Money (four decimals), which is what the host hands over for every money field, what decimal
// literals with up to four decimals become, and what sums, differences and products of amounts
// stay, so a balance carried through a formula is never disturbed by binary fractions. Float is a
// binary double: the result of '/', of literals with more decimals or an exponent, and of anything
// mixed with a Float. A Float turned back into an amount is first read as its decimal text of 15
// significant digits, then rounded half away from zero to four decimals, so 1.0005 / 10 gives
// 0.1001 as a person computing by hand would.
//
// Dates count milliseconds from 30/12/1899 (the day numbering the formulas' date arithmetic
// expects: a date plus 1 is the next day).

#include "framework/routines/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <new>
#include <utility>

namespace script {

class ClassInfo;

enum class Kind : uint8_t { Null, Integer, Float, Currency, String, Boolean, Date, Object };

class Value
{
public:
    static constexpr int64_t MsPerDay = 86400000;

    Value() noexcept { m_u.i = 0; }
    // Numbers, dates and objects copy as plain bytes; only a String owns anything.
    Value(const Value &o) : m_kind(o.m_kind)
    {
        if (m_kind == Kind::String)
            new (m_u.s) QString(o.str());
        else
            m_u = o.m_u;
    }
    Value(Value &&o) noexcept : m_kind(o.m_kind)
    {
        if (m_kind == Kind::String)
            new (m_u.s) QString(std::move(o.str()));
        else
            m_u = o.m_u;
    }
    Value &operator=(const Value &o)
    {
        if (this != &o) {
            if (m_kind != Kind::String && o.m_kind != Kind::String) {
                m_kind = o.m_kind;
                m_u = o.m_u;
            } else {
                Value copy(o);
                swap(copy);
            }
        }
        return *this;
    }
    Value &operator=(Value &&o) noexcept
    {
        if (this != &o) {
            if (m_kind != Kind::String && o.m_kind != Kind::String) {
                m_kind = o.m_kind;
                m_u = o.m_u;
            } else {
                Value moved(std::move(o));
                swap(moved);
            }
        }
        return *this;
    }
    ~Value()
    {
        if (m_kind == Kind::String)
            str().~QString();
    }

    static Value fromInteger(int64_t v)
    {
        Value r;
        r.m_kind = Kind::Integer;
        r.m_u.i = v;
        return r;
    }
    // A Float must be finite; infinities and NaN raise.
    static Value fromFloat(double v)
    {
        if (!__builtin_isfinite(v)) [[unlikely]]
            notFinite();
        Value r;
        r.m_kind = Kind::Float;
        r.m_u.f = v;
        return r;
    }
    static Value fromMoney(Money m)
    {
        Value r;
        r.m_kind = Kind::Currency;
        r.m_u.i = m.raw();
        return r;
    }
    static Value fromString(const QString &s)
    {
        Value r;
        new (r.m_u.s) QString(s);
        r.m_kind = Kind::String;
        return r;
    }
    static Value fromBoolean(bool b)
    {
        Value r;
        r.m_kind = Kind::Boolean;
        r.m_u.b = b;
        return r;
    }
    // Milliseconds from 30/12/1899 00:00.
    static Value fromDateMs(int64_t ms)
    {
        Value r;
        r.m_kind = Kind::Date;
        r.m_u.i = ms;
        return r;
    }
    static Value fromDate(const QDate &d);
    static Value fromDateTime(const QDateTime &dt);
    // An object of a registered class; the host keeps ownership. A null pointer gives nil.
    static Value fromObject(const ClassInfo *cls, void *object)
    {
        Value r;
        r.m_kind = Kind::Object;
        r.m_u.obj.cls = object ? cls : nullptr;
        r.m_u.obj.ptr = object;
        return r;
    }
    static Value nil() { return fromObject(nullptr, nullptr); }

    // Puts a number in place of whatever the value held (a Float must be finite).
    void setInteger(int64_t v)
    {
        dropString();
        m_kind = Kind::Integer;
        m_u.i = v;
    }
    void setFloat(double v)
    {
        dropString();
        m_kind = Kind::Float;
        m_u.f = v;
    }
    void setMoneyRaw(int64_t raw)
    {
        dropString();
        m_kind = Kind::Currency;
        m_u.i = raw;
    }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isNumber() const { return m_kind == Kind::Integer || m_kind == Kind::Float || m_kind == Kind::Currency; }
    bool isNil() const { return m_kind == Kind::Object && !m_u.obj.ptr; }

    // Direct reads: only valid for the value's own kind.
    int64_t integerValue() const { return m_u.i; }
    double floatValue() const { return m_u.f; }
    Money moneyValue() const { return Money::fromRaw(m_u.i); }
    int64_t moneyRaw() const { return m_u.i; }
    const QString &stringValue() const { return str(); }
    bool booleanValue() const { return m_u.b; }
    int64_t dateMs() const { return m_u.i; }
    const ClassInfo *objectClass() const { return m_u.obj.cls; }
    void *objectPointer() const { return m_u.obj.ptr; }

    // Conversions the host uses to read arguments and property values. A value of a kind that
    // does not convert raises ScriptError (no position; the interpreter adds the caller's).
    //  text:    String only.
    //  integer: Integer; Boolean as 1/0; Currency or Float only when whole.
    //  boolean: Boolean; Integer (nonzero is true: the library's True and False are 1 and 0).
    //  float:   any number; Boolean as 1/0.
    //  money:   Integer and Currency exactly; Float rounded to four decimals (see above).
    //  date:    Date only.
    QString toText() const;
    int64_t toInteger() const;
    bool toBoolean() const;
    double toFloat() const;
    Money toMoney() const;
    QDate toDate() const;
    QDateTime toDateTime() const;

    // "Integer", "Double", "Currency", "String", "Boolean", "TDateTime", "Null" or the class name.
    QString typeName() const;
    static QString kindName(Kind k);
    // The value as FloatToStr/IntToStr/DateToStr would write it (Brazilian separators); for
    // messages and tests.
    QString displayText() const;

    // Same kind and same value (objects: same pointer). For tests and constant folding.
    bool identical(const Value &o) const;

private:
    [[noreturn]] static void notFinite();
    void dropString()
    {
        if (m_kind == Kind::String)
            str().~QString();
    }
    QString &str() { return *std::launder(reinterpret_cast<QString *>(m_u.s)); }
    const QString &str() const { return *std::launder(reinterpret_cast<const QString *>(m_u.s)); }
    // Swaps two values; a String moves between them as its bytes (QString is relocatable).
    void swap(Value &o) noexcept
    {
        std::swap(m_kind, o.m_kind);
        std::swap(m_u, o.m_u);
    }

    Kind m_kind = Kind::Null;
    union Storage {
        int64_t i;
        double f;
        bool b;
        struct {
            const ClassInfo *cls;
            void *ptr;
        } obj;
        alignas(QString) unsigned char s[sizeof(QString)];
    } m_u;
};

// Money from a double through its 15-significant-digit decimal text, half away from zero.
Money moneyFromFloat(double v);
// Currency as a double (the nearest one).
inline double moneyToFloat(int64_t raw) { return static_cast<double>(raw) / 10000.0; }

} // namespace script
