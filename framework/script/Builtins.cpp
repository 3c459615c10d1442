// The language's own routines. Rounding is half away from zero, the rounding the tax rules use,
// and works on the decimal digits of a number (15 significant digits for a Float), so
// Round(0.285 * 100) is 29 and not the 28 that binary arithmetic would give.
#include "framework/script/Builtins.h"

#include "framework/script/NumberText.h"
#include "framework/script/Runtime.h"
#include "framework/routines/DisplayFormats.h"

#include <QHash>
#include <charconv>
#include <cmath>

namespace script {

namespace {

[[noreturn]] void fail(const QString &m)
{
    runtimeError(m);
}

DecimalDigits digitsOf(const Value &v, const char *fn)
{
    switch (v.kind()) {
    case Kind::Integer: return DecimalDigits::fromInteger(v.integerValue());
    case Kind::Currency: return DecimalDigits::fromMoneyRaw(v.moneyRaw());
    case Kind::Float: return DecimalDigits::fromFloat(v.floatValue());
    default:
        fail(QStringLiteral("%1 requer um número, encontrado %2").arg(QLatin1String(fn), v.typeName()));
    }
}

int64_t digitsToInteger(const DecimalDigits &d)
{
    DecimalDigits r = d;
    r.roundToDecimals(0);
    const std::string s = r.integerPart();
    int64_t v = 0;
    for (char c : s)
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v))
            fail(QStringLiteral("Valor fora do intervalo dos inteiros"));
    return r.negative ? -v : v;
}

double digitsToDouble(const DecimalDigits &d)
{
    if (d.isZero())
        return 0.0;
    const std::string s = (d.negative ? "-" : "") + d.digits + "e" + std::to_string(-d.scale);
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Cuts the fraction (towards zero) of the decimal digits.
DecimalDigits truncated(DecimalDigits d)
{
    if (d.scale > 0) {
        const size_t drop = static_cast<size_t>(d.scale);
        if (drop >= d.digits.size())
            d.digits.clear();
        else
            d.digits.resize(d.digits.size() - drop);
        d.scale = 0;
        if (d.digits.empty())
            d.negative = false;
    }
    return d;
}

Value sameKind(const Value &like, const DecimalDigits &d)
{
    switch (like.kind()) {
    case Kind::Integer:
        return Value::fromInteger(digitsToInteger(d));
    case Kind::Currency: {
        int64_t raw = 0;
        if (!d.toMoneyRaw(raw))
            fail(QStringLiteral("Valor monetário fora do limite"));
        return Value::fromMoney(Money::fromRaw(raw));
    }
    default:
        return Value::fromFloat(digitsToDouble(d));
    }
}

int64_t intArg(const Value &v, const char *fn, int i)
{
    if (v.kind() != Kind::Integer)
        fail(QStringLiteral("Argumento %1 de %2: esperado Integer, encontrado %3").arg(i).arg(QLatin1String(fn), v.typeName()));
    return v.integerValue();
}

const QString &strArg(const Value &v, const char *fn, int i)
{
    if (v.kind() != Kind::String)
        fail(QStringLiteral("Argumento %1 de %2: esperado String, encontrado %3").arg(i).arg(QLatin1String(fn), v.typeName()));
    return v.stringValue();
}

QDate dateArg(const Value &v, const char *fn, int i)
{
    if (v.kind() != Kind::Date)
        fail(QStringLiteral("Argumento %1 de %2: esperado TDateTime, encontrado %3").arg(i).arg(QLatin1String(fn), v.typeName()));
    return v.toDate();
}

// ---- numbers

Value fAbs(Value *a, int)
{
    switch (a[0].kind()) {
    case Kind::Integer:
    case Kind::Currency:
    case Kind::Float:
        return compareValues(a[0], Value::fromInteger(0), BinOp::Lt) < 0 ? unaryOp(UnOp::Neg, a[0]) : a[0];
    default:
        fail(QStringLiteral("Abs requer um número, encontrado %1").arg(a[0].typeName()));
    }
}

Value fRound(Value *a, int)
{
    return Value::fromInteger(digitsToInteger(digitsOf(a[0], "Round")));
}

Value fTrunc(Value *a, int)
{
    return Value::fromInteger(digitsToInteger(truncated(digitsOf(a[0], "Trunc"))));
}

Value fInt(Value *a, int)
{
    return sameKind(a[0], truncated(digitsOf(a[0], "Int")));
}

Value fFrac(Value *a, int)
{
    const Value whole = fInt(a, 1);
    return binaryOp(BinOp::Sub, a[0], whole);
}

// RoundTo(value, digits): digits -2 rounds to hundredths, 2 to hundreds.
Value fRoundTo(Value *a, int)
{
    const int64_t digits = intArg(a[1], "RoundTo", 2);
    if (digits < -18 || digits > 18)
        fail(QStringLiteral("RoundTo: número de casas fora do intervalo -18..18"));
    DecimalDigits d = digitsOf(a[0], "RoundTo");
    d.roundToDecimals(static_cast<int>(-digits));
    return sameKind(a[0], d);
}

// ---- conversions

Value fIntToStr(Value *a, int)
{
    return Value::fromString(QString::number(intArg(a[0], "IntToStr", 1)));
}

Value fStrToInt(Value *a, int)
{
    const QString s = strArg(a[0], "StrToInt", 1).trimmed();
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    if (!ok)
        fail(QStringLiteral("'%1' não é um valor inteiro válido").arg(a[0].stringValue()));
    return Value::fromInteger(v);
}

Value fFloatToStr(Value *a, int)
{
    if (!a[0].isNumber())
        fail(QStringLiteral("FloatToStr requer um número, encontrado %1").arg(a[0].typeName()));
    return Value::fromString(a[0].displayText());
}

Value fStrToFloat(Value *a, int)
{
    Value v;
    if (!parseNumberText(strArg(a[0], "StrToFloat", 1), v))
        fail(QStringLiteral("'%1' não é um valor numérico válido").arg(a[0].stringValue()));
    return v;
}

Value fFormatFloat(Value *a, int)
{
    const QString &fmt = strArg(a[0], "FormatFloat", 1);
    return Value::fromString(formatFloat(fmt, digitsOf(a[1], "FormatFloat")));
}

Value fDateToStr(Value *a, int)
{
    return Value::fromString(display::dateText(dateArg(a[0], "DateToStr", 1)));
}

Value fStrToDate(Value *a, int)
{
    const QString s = strArg(a[0], "StrToDate", 1).trimmed();
    QDate d = QDate::fromString(s, QStringLiteral("d/M/yyyy"));
    if (!d.isValid())
        fail(QStringLiteral("'%1' não é uma data válida").arg(s));
    return Value::fromDate(d);
}

// ---- texts (positions count from 1)

Value fCopy(Value *a, int)
{
    const QString &s = strArg(a[0], "Copy", 1);
    int64_t index = intArg(a[1], "Copy", 2);
    int64_t count = intArg(a[2], "Copy", 3);
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return Value::fromString(QString());
    return Value::fromString(s.mid(static_cast<qsizetype>(index - 1), static_cast<qsizetype>(std::min<int64_t>(count, s.size()))));
}

Value fPos(Value *a, int)
{
    const QString &sub = strArg(a[0], "Pos", 1);
    const QString &s = strArg(a[1], "Pos", 2);
    if (sub.isEmpty())
        return Value::fromInteger(0);
    return Value::fromInteger(s.indexOf(sub) + 1);
}

Value fLength(Value *a, int)
{
    return Value::fromInteger(strArg(a[0], "Length", 1).size());
}

Value fUpperCase(Value *a, int)
{
    return Value::fromString(strArg(a[0], "UpperCase", 1).toUpper());
}

Value fLowerCase(Value *a, int)
{
    return Value::fromString(strArg(a[0], "LowerCase", 1).toLower());
}

Value fTrim(Value *a, int)
{
    return Value::fromString(strArg(a[0], "Trim", 1).trimmed());
}

// ---- dates

Value fEncodeDate(Value *a, int)
{
    const int64_t y = intArg(a[0], "EncodeDate", 1), m = intArg(a[1], "EncodeDate", 2), d = intArg(a[2], "EncodeDate", 3);
    if (y < 1 || y > 9999 || !QDate::isValid(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)))
        fail(QStringLiteral("Data inválida: %1/%2/%3").arg(d).arg(m).arg(y));
    return Value::fromDate(QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)));
}

Value fDecodeDate(Value *a, int)
{
    const QDate d = dateArg(a[0], "DecodeDate", 1);
    a[1] = Value::fromInteger(d.year());
    a[2] = Value::fromInteger(d.month());
    a[3] = Value::fromInteger(d.day());
    return Value();
}

Value fYearOf(Value *a, int)
{
    return Value::fromInteger(dateArg(a[0], "YearOf", 1).year());
}

Value fMonthOf(Value *a, int)
{
    return Value::fromInteger(dateArg(a[0], "MonthOf", 1).month());
}

Value fDayOf(Value *a, int)
{
    return Value::fromInteger(dateArg(a[0], "DayOf", 1).day());
}

Value fToday(Value *, int)
{
    return Value::fromDate(QDate::currentDate());
}

// ---- Inc / Dec

Value step(Value *a, int n, bool up, const char *fn)
{
    const int64_t by = n > 1 ? intArg(a[1], fn, 2) : 1;
    if (a[0].kind() != Kind::Integer)
        fail(QStringLiteral("%1 requer uma variável Integer, encontrado %2").arg(QLatin1String(fn), a[0].typeName()));
    int64_t r;
    if (up ? __builtin_add_overflow(a[0].integerValue(), by, &r) : __builtin_sub_overflow(a[0].integerValue(), by, &r))
        fail(QStringLiteral("Estouro de capacidade em operação com inteiros"));
    a[0] = Value::fromInteger(r);
    return Value();
}

Value fInc(Value *a, int n)
{
    return step(a, n, true, "Inc");
}

Value fDec(Value *a, int n)
{
    return step(a, n, false, "Dec");
}

const Builtin kBuiltins[] = {
    {"Abs", 1, 1, true, 0, fAbs},
    {"Round", 1, 1, true, 0, fRound},
    {"RoundTo", 2, 2, true, 0, fRoundTo},
    {"Trunc", 1, 1, true, 0, fTrunc},
    {"Int", 1, 1, true, 0, fInt},
    {"Frac", 1, 1, true, 0, fFrac},
    {"IntToStr", 1, 1, true, 0, fIntToStr},
    {"StrToInt", 1, 1, true, 0, fStrToInt},
    {"FloatToStr", 1, 1, true, 0, fFloatToStr},
    {"StrToFloat", 1, 1, true, 0, fStrToFloat},
    {"FormatFloat", 2, 2, true, 0, fFormatFloat},
    {"DateToStr", 1, 1, true, 0, fDateToStr},
    {"StrToDate", 1, 1, true, 0, fStrToDate},
    {"Copy", 3, 3, true, 0, fCopy},
    {"Pos", 2, 2, true, 0, fPos},
    {"Length", 1, 1, true, 0, fLength},
    {"UpperCase", 1, 1, true, 0, fUpperCase},
    {"LowerCase", 1, 1, true, 0, fLowerCase},
    {"Trim", 1, 1, true, 0, fTrim},
    {"EncodeDate", 3, 3, true, 0, fEncodeDate},
    {"DecodeDate", 4, 4, false, 0b1110, fDecodeDate},
    {"YearOf", 1, 1, true, 0, fYearOf},
    {"MonthOf", 1, 1, true, 0, fMonthOf},
    {"DayOf", 1, 1, true, 0, fDayOf},
    {"Date", 0, 0, true, 0, fToday},
    {"Inc", 1, 2, false, 0b1, fInc},
    {"Dec", 1, 2, false, 0b1, fDec},
};

} // namespace

const Builtin *findBuiltin(const QString &lowerName)
{
    static const QHash<QString, const Builtin *> table = [] {
        QHash<QString, const Builtin *> t;
        for (const Builtin &b : kBuiltins)
            t.insert(QString::fromLatin1(b.name).toLower(), &b);
        return t;
    }();
    return table.value(lowerName, nullptr);
}

bool findBuiltinConstant(const QString &lowerName, Value &out)
{
    if (lowerName == QLatin1String("true")) {
        out = Value::fromBoolean(true);
        return true;
    }
    if (lowerName == QLatin1String("false")) {
        out = Value::fromBoolean(false);
        return true;
    }
    return false;
}

} // namespace script
