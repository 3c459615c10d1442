#include "framework/script/Value.h"
#include "framework/routines/DisplayFormats.h"

#include "framework/script/Host.h"
#include "framework/script/NumberText.h"
#include "framework/script/ScriptError.h"

#include <cmath>

namespace script {

namespace {

const QDate &dayZero()
{
    static const QDate d(1899, 12, 30);
    return d;
}

[[noreturn]] void mismatch(const QString &expected, const Value &v)
{
    throw ScriptError(ScriptError::Kind::Runtime,
                      QStringLiteral("Tipo incompatível: esperado %1, encontrado %2").arg(expected, v.typeName()));
}

int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

void Value::notFinite()
{
    throw ScriptError(ScriptError::Kind::Runtime, QStringLiteral("Estouro em operação de ponto flutuante"));
}

Value Value::fromDate(const QDate &d)
{
    if (!d.isValid())
        throw ScriptError(ScriptError::Kind::Runtime, QStringLiteral("Data inválida"));
    return fromDateMs(dayZero().daysTo(d) * MsPerDay);
}

Value Value::fromDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        throw ScriptError(ScriptError::Kind::Runtime, QStringLiteral("Data inválida"));
    return fromDateMs(dayZero().daysTo(dt.date()) * MsPerDay + dt.time().msecsSinceStartOfDay());
}

QString Value::toText() const
{
    if (m_kind != Kind::String)
        mismatch(QStringLiteral("String"), *this);
    return str();
}

int64_t Value::toInteger() const
{
    switch (m_kind) {
    case Kind::Integer:
        return m_u.i;
    case Kind::Boolean:
        return m_u.b ? 1 : 0;
    case Kind::Currency:
        if (m_u.i % Money::Scale == 0)
            return m_u.i / Money::Scale;
        break;
    case Kind::Float:
        if (std::trunc(m_u.f) == m_u.f && std::fabs(m_u.f) < 9.2e18)
            return static_cast<int64_t>(m_u.f);
        break;
    default:
        break;
    }
    if (m_kind == Kind::Currency || m_kind == Kind::Float)
        throw ScriptError(ScriptError::Kind::Runtime,
                          QStringLiteral("Esperado um valor inteiro, encontrado %1 (%2)").arg(displayText(), typeName()));
    mismatch(QStringLiteral("Integer"), *this);
}

bool Value::toBoolean() const
{
    if (m_kind == Kind::Boolean)
        return m_u.b;
    if (m_kind == Kind::Integer)
        return m_u.i != 0;
    mismatch(QStringLiteral("Boolean"), *this);
}

double Value::toFloat() const
{
    switch (m_kind) {
    case Kind::Integer:
        return static_cast<double>(m_u.i);
    case Kind::Float:
        return m_u.f;
    case Kind::Currency:
        return moneyToFloat(m_u.i);
    case Kind::Boolean:
        return m_u.b ? 1.0 : 0.0;
    default:
        mismatch(QStringLiteral("um número"), *this);
    }
}

Money Value::toMoney() const
{
    switch (m_kind) {
    case Kind::Currency:
        return Money::fromRaw(m_u.i);
    case Kind::Integer:
        if (m_u.i > INT64_MAX / Money::Scale || m_u.i < INT64_MIN / Money::Scale)
            break;
        return Money::fromRaw(m_u.i * Money::Scale);
    case Kind::Float:
        return moneyFromFloat(m_u.f);
    default:
        mismatch(QStringLiteral("um valor (Currency)"), *this);
    }
    throw ScriptError(ScriptError::Kind::Runtime, QStringLiteral("Valor monetário fora do limite"));
}

QDate Value::toDate() const
{
    if (m_kind != Kind::Date)
        mismatch(QStringLiteral("TDateTime"), *this);
    return dayZero().addDays(floorDiv(m_u.i, MsPerDay));
}

QDateTime Value::toDateTime() const
{
    if (m_kind != Kind::Date)
        mismatch(QStringLiteral("TDateTime"), *this);
    const int64_t days = floorDiv(m_u.i, MsPerDay);
    const int ms = static_cast<int>(m_u.i - days * MsPerDay);
    return QDateTime(dayZero().addDays(days), QTime::fromMSecsSinceStartOfDay(ms));
}

QString Value::kindName(Kind k)
{
    switch (k) {
    case Kind::Null:
        return QStringLiteral("Null");
    case Kind::Integer:
        return QStringLiteral("Integer");
    case Kind::Float:
        return QStringLiteral("Double");
    case Kind::Currency:
        return QStringLiteral("Currency");
    case Kind::String:
        return QStringLiteral("String");
    case Kind::Boolean:
        return QStringLiteral("Boolean");
    case Kind::Date:
        return QStringLiteral("TDateTime");
    case Kind::Object:
        return QStringLiteral("TObject");
    }
    return {};
}

QString Value::typeName() const
{
    if (m_kind == Kind::Object && m_u.obj.cls)
        return m_u.obj.cls->name();
    return kindName(m_kind);
}

QString Value::displayText() const
{
    switch (m_kind) {
    case Kind::Null:
        return QStringLiteral("Null");
    case Kind::Integer:
        return QString::number(m_u.i);
    case Kind::Float:
        return floatToText(m_u.f);
    case Kind::Currency:
        return moneyToText(m_u.i);
    case Kind::String:
        return str();
    case Kind::Boolean:
        return m_u.b ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Date: {
        const QDateTime dt = toDateTime();
        if (dt.time().msecsSinceStartOfDay() == 0)
            return display::dateText(dt.date());
        return display::dateTimeText(dt);
    }
    case Kind::Object:
        return m_u.obj.ptr ? QStringLiteral("<%1>").arg(typeName()) : QStringLiteral("nil");
    }
    return {};
}

bool Value::identical(const Value &o) const
{
    if (m_kind != o.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null:
        return true;
    case Kind::Float:
        return m_u.f == o.m_u.f;
    case Kind::String:
        return str() == o.str();
    case Kind::Boolean:
        return m_u.b == o.m_u.b;
    case Kind::Object:
        return m_u.obj.ptr == o.m_u.obj.ptr;
    default:
        return m_u.i == o.m_u.i;
    }
}

Money moneyFromFloat(double v)
{
    int64_t raw = 0;
    if (!std::isfinite(v) || !DecimalDigits::fromFloat(v, 15).toMoneyRaw(raw))
        throw ScriptError(ScriptError::Kind::Runtime, QStringLiteral("Valor monetário fora do limite"));
    return Money::fromRaw(raw);
}

} // namespace script
