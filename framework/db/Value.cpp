#include "framework/db/Value.h"
#include "framework/routines/PowersOfTen.h"
#include "framework/db/DbError.h"
#include "framework/db/FbStatus.h"

#include <limits>

namespace db {

namespace {

void checkScale(int scale)
{
    if (scale < 0 || scale > 18)
        detail::conversion(QStringLiteral("Escala decimal inválida: %1").arg(scale));
}

QString typeName(Value::Type t)
{
    switch (t) {
    case Value::Type::Null: return QStringLiteral("nulo");
    case Value::Type::Bool: return QStringLiteral("lógico");
    case Value::Type::Int: return QStringLiteral("inteiro");
    case Value::Type::Decimal: return QStringLiteral("decimal");
    case Value::Type::Double: return QStringLiteral("ponto flutuante");
    case Value::Type::String: return QStringLiteral("texto");
    case Value::Type::Date: return QStringLiteral("data");
    case Value::Type::Time: return QStringLiteral("hora");
    case Value::Type::DateTime: return QStringLiteral("data e hora");
    case Value::Type::Bytes: return QStringLiteral("binário");
    }
    return {};
}

[[noreturn]] void cannot(Value::Type from, const char *to)
{
    detail::conversion(QStringLiteral("Valor %1 não pode ser convertido em %2")
                           .arg(typeName(from), QLatin1String(to)));
}

// Exact decimal text: optional sign, digits, optional '.' and digits (no locale, no ',').
bool parseDecimal(const QString &text, Decimal &out)
{
    const QString t = text.trimmed();
    int i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        neg = t[i] == u'-';
        ++i;
    }
    __int128 acc = 0;
    int digits = 0, scale = 0;
    bool dot = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'.' && !dot) {
            dot = true;
            continue;
        }
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
        acc = acc * 10 + (c.unicode() - '0');
        ++digits;
        if (dot)
            ++scale;
        if (acc > (__int128)std::numeric_limits<int64_t>::max() || scale > 18)
            return false;
    }
    if (digits == 0)
        return false;
    out.value = int64_t(neg ? -acc : acc);
    out.scale = scale;
    return true;
}

} // namespace

Money Decimal::toMoney() const
{
    try {
        return Money::fromScaled(value, scale);
    } catch (const MoneyError &e) {
        detail::conversion(QStringLiteral("Valor fora da faixa do tipo monetário: %1").arg(toString()));
    }
}

Decimal Decimal::rescaled(int newScale) const
{
    checkScale(scale);
    checkScale(newScale);
    if (newScale == scale)
        return *this;
    if (newScale > scale) {
        int64_t r;
        if (__builtin_mul_overflow(value, kPow10[newScale - scale], &r))
            detail::conversion(QStringLiteral("Valor fora da faixa: %1 com %2 casas decimais")
                                   .arg(toString()).arg(newScale));
        return {r, newScale};
    }
    // Dropping decimals: half away from zero.
    const int64_t div = kPow10[scale - newScale];
    int64_t q = value / div;
    const int64_t rem = value % div;
    if (rem >= 0 ? rem * 2 >= div : -rem * 2 >= div)
        q += value < 0 ? -1 : 1;
    return {q, newScale};
}

QString Decimal::toString() const
{
    if (scale <= 0)
        return QString::number(value);
    const bool neg = value < 0;
    // Work on the magnitude as unsigned so INT64_MIN prints too.
    const uint64_t mag = neg ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const uint64_t p = uint64_t(kPow10[scale]);
    QString frac = QString::number(mag % p).rightJustified(scale, QLatin1Char('0'));
    return (neg ? QStringLiteral("-") : QString()) + QString::number(mag / p) + QLatin1Char('.') + frac;
}

bool Decimal::operator==(const Decimal &o) const
{
    if (scale == o.scale)
        return value == o.value;
    const __int128 a = (__int128)value * kPow10[std::max(scale, o.scale) - scale];
    const __int128 b = (__int128)o.value * kPow10[std::max(scale, o.scale) - o.scale];
    return a == b;
}

bool Value::toBool() const
{
    switch (type()) {
    case Type::Null: return false;
    case Type::Bool: return std::get<bool>(m_v);
    case Type::Int: return std::get<int64_t>(m_v) != 0;
    case Type::Decimal: return std::get<Decimal>(m_v).value != 0;
    case Type::String: {
        const QString s = std::get<QString>(m_v).trimmed().toUpper();
        if (s == u"S" || s == u"T" || s == u"Y" || s == u"1" || s == u"TRUE" || s == u"SIM")
            return true;
        if (s.isEmpty() || s == u"N" || s == u"F" || s == u"0" || s == u"FALSE" || s == u"NAO"
            || s == u"NÃO")
            return false;
        break;
    }
    default: break;
    }
    cannot(type(), "lógico");
}

int64_t Value::toInt() const
{
    switch (type()) {
    case Type::Null: return 0;
    case Type::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Int: return std::get<int64_t>(m_v);
    case Type::Decimal: {
        const Decimal d = std::get<Decimal>(m_v);
        checkScale(d.scale);
        if (d.value % kPow10[d.scale] != 0)
            detail::conversion(QStringLiteral("Valor com casas decimais onde se espera um inteiro: %1")
                                   .arg(d.toString()));
        return d.value / kPow10[d.scale];
    }
    case Type::String: {
        bool ok = false;
        const int64_t v = std::get<QString>(m_v).trimmed().toLongLong(&ok);
        if (!ok)
            detail::conversion(QStringLiteral("Texto não é um número inteiro: \"%1\"").arg(std::get<QString>(m_v)));
        return v;
    }
    default: break;
    }
    cannot(type(), "inteiro");
}

int Value::toInt32() const
{
    const int64_t v = toInt();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        detail::conversion(QStringLiteral("Valor fora da faixa de inteiro: %1").arg(v));
    return int(v);
}

Money Value::toMoney() const
{
    switch (type()) {
    case Type::Null: return Money();
    case Type::Int:
        try {
            return Money::fromInt(std::get<int64_t>(m_v));
        } catch (const MoneyError &) {
            detail::conversion(QStringLiteral("Valor fora da faixa do tipo monetário: %1").arg(std::get<int64_t>(m_v)));
        }
    case Type::Decimal: return std::get<Decimal>(m_v).toMoney();
    case Type::String:
        try {
            return Money::parse(std::get<QString>(m_v));
        } catch (const MoneyError &e) {
            detail::conversion(QStringLiteral("Texto não é um valor: \"%1\"").arg(std::get<QString>(m_v)));
        }
    default: break;
    }
    cannot(type(), "valor monetário");
}

Decimal Value::toDecimal() const
{
    switch (type()) {
    case Type::Null: return {};
    case Type::Int: return {std::get<int64_t>(m_v), 0};
    case Type::Decimal: return std::get<Decimal>(m_v);
    case Type::String: {
        Decimal d;
        if (!parseDecimal(std::get<QString>(m_v), d))
            detail::conversion(QStringLiteral("Texto não é um número: \"%1\"").arg(std::get<QString>(m_v)));
        return d;
    }
    default: break;
    }
    cannot(type(), "decimal");
}

double Value::toDouble() const
{
    switch (type()) {
    case Type::Null: return 0.0;
    case Type::Bool: return std::get<bool>(m_v) ? 1.0 : 0.0;
    case Type::Int: return double(std::get<int64_t>(m_v));
    case Type::Double: return std::get<double>(m_v);
    case Type::Decimal: return std::get<Decimal>(m_v).toString().toDouble();
    case Type::String: {
        bool ok = false;
        const double d = std::get<QString>(m_v).trimmed().toDouble(&ok);
        if (!ok)
            detail::conversion(QStringLiteral("Texto não é um número: \"%1\"").arg(std::get<QString>(m_v)));
        return d;
    }
    default: break;
    }
    cannot(type(), "número");
}

QString Value::toString() const
{
    switch (type()) {
    case Type::Null: return QString();
    case Type::Bool: return std::get<bool>(m_v) ? QStringLiteral("1") : QStringLiteral("0");
    case Type::Int: return QString::number(std::get<int64_t>(m_v));
    case Type::Decimal: return std::get<Decimal>(m_v).toString();
    case Type::Double: return QString::number(std::get<double>(m_v), 'g', 17);
    case Type::String: return std::get<QString>(m_v);
    case Type::Date: return std::get<QDate>(m_v).toString(Qt::ISODate);
    case Type::Time: return std::get<QTime>(m_v).toString(Qt::ISODateWithMs);
    case Type::DateTime: return std::get<QDateTime>(m_v).toString(Qt::ISODateWithMs);
    case Type::Bytes: return QString::fromUtf8(std::get<QByteArray>(m_v));
    }
    return {};
}

QDate Value::toDate() const
{
    switch (type()) {
    case Type::Null: return QDate();
    case Type::Date: return std::get<QDate>(m_v);
    case Type::DateTime: return std::get<QDateTime>(m_v).date();
    case Type::String: {
        const QDate d = QDate::fromString(std::get<QString>(m_v).trimmed(), Qt::ISODate);
        if (!d.isValid())
            detail::conversion(QStringLiteral("Texto não é uma data: \"%1\"").arg(std::get<QString>(m_v)));
        return d;
    }
    default: break;
    }
    cannot(type(), "data");
}

QTime Value::toTime() const
{
    switch (type()) {
    case Type::Null: return QTime();
    case Type::Time: return std::get<QTime>(m_v);
    case Type::DateTime: return std::get<QDateTime>(m_v).time();
    case Type::String: {
        const QTime t = QTime::fromString(std::get<QString>(m_v).trimmed(), Qt::ISODateWithMs);
        if (!t.isValid())
            detail::conversion(QStringLiteral("Texto não é uma hora: \"%1\"").arg(std::get<QString>(m_v)));
        return t;
    }
    default: break;
    }
    cannot(type(), "hora");
}

QDateTime Value::toDateTime() const
{
    switch (type()) {
    case Type::Null: return QDateTime();
    case Type::DateTime: return std::get<QDateTime>(m_v);
    case Type::Date: return QDateTime(std::get<QDate>(m_v), QTime(0, 0));
    case Type::String: {
        const QDateTime t = QDateTime::fromString(std::get<QString>(m_v).trimmed(), Qt::ISODateWithMs);
        if (!t.isValid())
            detail::conversion(QStringLiteral("Texto não é data e hora: \"%1\"").arg(std::get<QString>(m_v)));
        return t;
    }
    default: break;
    }
    cannot(type(), "data e hora");
}

QByteArray Value::toBytes() const
{
    switch (type()) {
    case Type::Null: return QByteArray();
    case Type::Bytes: return std::get<QByteArray>(m_v);
    case Type::String: return std::get<QString>(m_v).toUtf8();
    default: break;
    }
    cannot(type(), "binário");
}

bool Value::operator==(const Value &o) const
{
    return m_v == o.m_v;
}

} // namespace db
