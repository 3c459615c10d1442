// Arithmetic, comparison and logic of the formula language.
#include "framework/script/Runtime.h"

#include <cmath>

namespace script {

namespace {

// Dates stay within the years 1 to 9999, like the calendar the rest of the system uses.
constexpr int64_t kMinDateMs = -693593LL * Value::MsPerDay;
constexpr int64_t kMaxDateMs = 2958466LL * Value::MsPerDay - 1;
// Concatenation stops here: a formula doubling a text in a loop must fail, not eat the memory.
constexpr qsizetype kMaxStringLength = 16 * 1024 * 1024;

[[noreturn]] void incompatible(BinOp op, const Value &a, const Value &b)
{
    if (a.isNull() || b.isNull())
        runtimeError(QStringLiteral("Valor nulo (Null) na operação '%1'").arg(opSpelling(op)));
    runtimeError(QStringLiteral("Tipos incompatíveis na operação '%1': %2 e %3")
                     .arg(opSpelling(op), a.typeName(), b.typeName()));
}

[[noreturn]] void integerOverflow()
{
    runtimeError(QStringLiteral("Estouro de capacidade em operação com inteiros"));
}

[[noreturn]] void moneyOverflow()
{
    runtimeError(QStringLiteral("Valor monetário fora do limite"));
}

[[noreturn]] void divisionByZero()
{
    runtimeError(QStringLiteral("Divisão por zero"));
}

Value checkedDate(int64_t ms)
{
    if (ms < kMinDateMs || ms > kMaxDateMs)
        runtimeError(QStringLiteral("Data fora do intervalo permitido"));
    return Value::fromDateMs(ms);
}

int64_t intToRaw(int64_t i)
{
    int64_t r;
    if (__builtin_mul_overflow(i, Money::Scale, &r))
        moneyOverflow();
    return r;
}

// Raw Currency of an Integer or Currency value.
int64_t rawOf(const Value &v)
{
    return v.kind() == Kind::Currency ? v.moneyRaw() : intToRaw(v.integerValue());
}


bool isIntLike(const Value &v)
{
    return v.kind() == Kind::Integer;
}

bool isExact(const Value &v)
{
    return v.kind() == Kind::Integer || v.kind() == Kind::Currency;
}

// Days as milliseconds for date arithmetic (an Integer, Currency or Float count of days).
int64_t daysToMs(const Value &v)
{
    if (v.kind() == Kind::Integer) {
        int64_t r;
        if (__builtin_mul_overflow(v.integerValue(), Value::MsPerDay, &r))
            runtimeError(QStringLiteral("Data fora do intervalo permitido"));
        return r;
    }
    const double ms = std::round(v.toFloat() * Value::MsPerDay);
    if (!(std::fabs(ms) < 1e15))
        runtimeError(QStringLiteral("Data fora do intervalo permitido"));
    return static_cast<int64_t>(ms);
}

Value arithmetic(BinOp op, const Value &a, const Value &b)
{
    const Kind ka = a.kind(), kb = b.kind();
    if (ka == Kind::Integer && kb == Kind::Integer) {
        const int64_t x = a.integerValue(), y = b.integerValue();
        int64_t r;
        switch (op) {
        case BinOp::Add:
            if (__builtin_add_overflow(x, y, &r))
                integerOverflow();
            return Value::fromInteger(r);
        case BinOp::Sub:
            if (__builtin_sub_overflow(x, y, &r))
                integerOverflow();
            return Value::fromInteger(r);
        case BinOp::Mul:
            if (__builtin_mul_overflow(x, y, &r))
                integerOverflow();
            return Value::fromInteger(r);
        default:
            break;
        }
    }
    if (a.isNumber() && b.isNumber()) {
        if (isExact(a) && isExact(b)) {
            // At least one is Currency: the result is an exact amount.
            if (op == BinOp::Mul) {
                if (ka == Kind::Integer || kb == Kind::Integer) {
                    const int64_t raw = ka == Kind::Currency ? a.moneyRaw() : b.moneyRaw();
                    const int64_t n = ka == Kind::Integer ? a.integerValue() : b.integerValue();
                    int64_t r;
                    if (__builtin_mul_overflow(raw, n, &r))
                        moneyOverflow();
                    return Value::fromMoney(Money::fromRaw(r));
                }
                // Amount times amount (a rate times a base): the exact product, half away from zero.
                int64_t r;
                if (!moneyProduct(a.moneyRaw(), b.moneyRaw(), r))
                    moneyOverflow();
                return Value::fromMoney(Money::fromRaw(r));
            }
            const int64_t x = rawOf(a), y = rawOf(b);
            int64_t r;
            if (op == BinOp::Add ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r))
                moneyOverflow();
            return Value::fromMoney(Money::fromRaw(r));
        }
        const double x = a.toFloat(), y = b.toFloat();
        switch (op) {
        case BinOp::Add:
            return Value::fromFloat(x + y);
        case BinOp::Sub:
            return Value::fromFloat(x - y);
        default:
            return Value::fromFloat(x * y);
        }
    }
    if (op == BinOp::Add) {
        if (ka == Kind::String && kb == Kind::String) {
            if (a.stringValue().size() + b.stringValue().size() > kMaxStringLength)
                runtimeError(QStringLiteral("Texto longo demais (mais de %1 caracteres)").arg(kMaxStringLength));
            return Value::fromString(a.stringValue() + b.stringValue());
        }
        if (ka == Kind::Date && b.isNumber())
            return checkedDate(a.dateMs() + daysToMs(b));
        if (kb == Kind::Date && a.isNumber())
            return checkedDate(b.dateMs() + daysToMs(a));
    }
    if (op == BinOp::Sub) {
        if (ka == Kind::Date && b.isNumber())
            return checkedDate(a.dateMs() - daysToMs(b));
        if (ka == Kind::Date && kb == Kind::Date) {
            const int64_t diff = a.dateMs() - b.dateMs();
            if (diff % Value::MsPerDay == 0)
                return Value::fromInteger(diff / Value::MsPerDay);
            return Value::fromFloat(static_cast<double>(diff) / Value::MsPerDay);
        }
    }
    incompatible(op, a, b);
}

Value divide(const Value &a, const Value &b)
{
    if (!a.isNumber() || !b.isNumber())
        incompatible(BinOp::Divide, a, b);
    // Exact operands are divided as one pair of integers so the quotient is rounded only once.
    double num, den;
    if (isExact(a) && isExact(b)) {
        if (a.kind() == b.kind()) {
            num = static_cast<double>(a.kind() == Kind::Currency ? a.moneyRaw() : a.integerValue());
            den = static_cast<double>(b.kind() == Kind::Currency ? b.moneyRaw() : b.integerValue());
        } else if (a.kind() == Kind::Currency) {
            num = static_cast<double>(a.moneyRaw());
            den = static_cast<double>(b.integerValue()) * Money::Scale;
        } else {
            num = static_cast<double>(a.integerValue()) * Money::Scale;
            den = static_cast<double>(b.moneyRaw());
        }
    } else {
        num = a.toFloat();
        den = b.toFloat();
    }
    if (den == 0)
        divisionByZero();
    return Value::fromFloat(num / den);
}

Value integerDivision(BinOp op, const Value &a, const Value &b)
{
    if (!isIntLike(a) || !isIntLike(b)) {
        if (a.isNumber() && b.isNumber())
            runtimeError(QStringLiteral("A operação '%1' requer números inteiros; encontrado %2 e %3")
                             .arg(opSpelling(op), a.typeName(), b.typeName()));
        incompatible(op, a, b);
    }
    const int64_t x = a.integerValue(), y = b.integerValue();
    if (y == 0)
        divisionByZero();
    if (x == INT64_MIN && y == -1) {
        if (op == BinOp::Mod)
            return Value::fromInteger(0);
        integerOverflow();
    }
    return Value::fromInteger(op == BinOp::IntDiv ? x / y : x % y);
}

bool isBit(const Value &v)
{
    return v.kind() == Kind::Integer && (v.integerValue() == 0 || v.integerValue() == 1);
}

// and, or, xor: Boolean on Booleans and on the library's integer True (1) and False (0) mixed with
// Booleans; bitwise on integers (where 0 and 1 give the same answer either way).
Value logical(BinOp op, const Value &a, const Value &b)
{
    const Kind ka = a.kind(), kb = b.kind();
    if (ka == Kind::Integer && kb == Kind::Integer) {
        const int64_t x = a.integerValue(), y = b.integerValue();
        switch (op) {
        case BinOp::And: return Value::fromInteger(x & y);
        case BinOp::Or: return Value::fromInteger(x | y);
        default: return Value::fromInteger(x ^ y);
        }
    }
    const bool aBool = ka == Kind::Boolean || (isBit(a) && kb == Kind::Boolean);
    const bool bBool = kb == Kind::Boolean || (isBit(b) && ka == Kind::Boolean);
    if (!aBool || !bBool)
        incompatible(op, a, b);
    const bool x = ka == Kind::Boolean ? a.booleanValue() : a.integerValue() != 0;
    const bool y = kb == Kind::Boolean ? b.booleanValue() : b.integerValue() != 0;
    switch (op) {
    case BinOp::And: return Value::fromBoolean(x && y);
    case BinOp::Or: return Value::fromBoolean(x || y);
    default: return Value::fromBoolean(x != y);
    }
}

Value shift(BinOp op, const Value &a, const Value &b)
{
    if (!isIntLike(a) || !isIntLike(b))
        incompatible(op, a, b);
    const int64_t n = b.integerValue();
    if (n < 0 || n > 63)
        runtimeError(QStringLiteral("Deslocamento fora do intervalo 0..63: %1").arg(n));
    const auto u = static_cast<uint64_t>(a.integerValue());
    return Value::fromInteger(static_cast<int64_t>(op == BinOp::Shl ? u << n : u >> n));
}

template<class T>
int cmp(T x, T y)
{
    return x < y ? -1 : (y < x ? 1 : 0);
}

} // namespace

bool moneyProduct(int64_t a, int64_t b, int64_t &out)
{
    const __int128 num = static_cast<__int128>(a) * b;
    const bool neg = num < 0;
    const __int128 n = neg ? -num : num;
    __int128 q = n / Money::Scale;
    if ((n % Money::Scale) * 2 >= Money::Scale)
        ++q;
    if (neg)
        q = -q;
    if (q > INT64_MAX || q < INT64_MIN)
        return false;
    out = static_cast<int64_t>(q);
    return true;
}

void runtimeError(const QString &message)
{
    throw ScriptError(ScriptError::Kind::Runtime, message);
}

int compareValues(const Value &a, const Value &b, BinOp op)
{
    const Kind ka = a.kind(), kb = b.kind();
    if (ka == Kind::Integer && kb == Kind::Integer)
        return cmp(a.integerValue(), b.integerValue());
    if (a.isNumber() && b.isNumber()) {
        if (isExact(a) && isExact(b)) {
            const __int128 x = ka == Kind::Currency ? a.moneyRaw() : static_cast<__int128>(a.integerValue()) * Money::Scale;
            const __int128 y = kb == Kind::Currency ? b.moneyRaw() : static_cast<__int128>(b.integerValue()) * Money::Scale;
            return cmp(x, y);
        }
        return cmp(a.toFloat(), b.toFloat());
    }
    if (ka == Kind::String && kb == Kind::String)
        return cmp(QString::compare(a.stringValue(), b.stringValue(), Qt::CaseSensitive), 0);
    // Booleans compare with each other and with the library's integer True and False.
    if ((ka == Kind::Boolean || kb == Kind::Boolean)
        && (ka == Kind::Boolean || ka == Kind::Integer) && (kb == Kind::Boolean || kb == Kind::Integer)) {
        const int64_t x = ka == Kind::Boolean ? (a.booleanValue() ? 1 : 0) : a.integerValue();
        const int64_t y = kb == Kind::Boolean ? (b.booleanValue() ? 1 : 0) : b.integerValue();
        return cmp(x, y);
    }
    if (ka == Kind::Date && kb == Kind::Date)
        return cmp(a.dateMs(), b.dateMs());
    if (ka == Kind::Object && kb == Kind::Object && (op == BinOp::Eq || op == BinOp::Ne))
        return a.objectPointer() == b.objectPointer() ? 0 : 1;
    incompatible(op, a, b);
}

bool valuesEqual(const Value &a, const Value &b)
{
    return compareValues(a, b, BinOp::Eq) == 0;
}

Value binaryOp(BinOp op, const Value &a, const Value &b)
{
    switch (op) {
    case BinOp::Add:
    case BinOp::Sub:
    case BinOp::Mul:
        return arithmetic(op, a, b);
    case BinOp::Divide:
        return divide(a, b);
    case BinOp::IntDiv:
    case BinOp::Mod:
        return integerDivision(op, a, b);
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor:
        return logical(op, a, b);
    case BinOp::Shl:
    case BinOp::Shr:
        return shift(op, a, b);
    case BinOp::Eq:
        return Value::fromBoolean(compareValues(a, b, op) == 0);
    case BinOp::Ne:
        return Value::fromBoolean(compareValues(a, b, op) != 0);
    case BinOp::Lt:
        return Value::fromBoolean(compareValues(a, b, op) < 0);
    case BinOp::Le:
        return Value::fromBoolean(compareValues(a, b, op) <= 0);
    case BinOp::Gt:
        return Value::fromBoolean(compareValues(a, b, op) > 0);
    case BinOp::Ge:
        return Value::fromBoolean(compareValues(a, b, op) >= 0);
    }
    incompatible(op, a, b);
}

Value unaryOp(UnOp op, const Value &a)
{
    switch (op) {
    case UnOp::Neg:
        switch (a.kind()) {
        case Kind::Integer:
            if (a.integerValue() == INT64_MIN)
                integerOverflow();
            return Value::fromInteger(-a.integerValue());
        case Kind::Currency:
            if (a.moneyRaw() == INT64_MIN)
                moneyOverflow();
            return Value::fromMoney(Money::fromRaw(-a.moneyRaw()));
        case Kind::Float:
            return Value::fromFloat(-a.floatValue());
        default:
            break;
        }
        runtimeError(QStringLiteral("Tipo incompatível na operação '-': %1").arg(a.typeName()));
    case UnOp::Plus:
        if (a.isNumber())
            return a;
        runtimeError(QStringLiteral("Tipo incompatível na operação '+': %1").arg(a.typeName()));
    case UnOp::Not:
        if (a.kind() == Kind::Boolean)
            return Value::fromBoolean(!a.booleanValue());
        if (a.kind() == Kind::Integer) {
            // The library's True and False are the integers 1 and 0: "not" swaps them.
            if (a.integerValue() == 0 || a.integerValue() == 1)
                return Value::fromInteger(1 - a.integerValue());
            return Value::fromInteger(~a.integerValue());
        }
        runtimeError(QStringLiteral("Tipo incompatível na operação 'not': %1").arg(a.typeName()));
    }
    runtimeError(QStringLiteral("Operação inválida"));
}

bool conditionValue(const Value &v)
{
    if (v.kind() == Kind::Boolean)
        return v.booleanValue();
    if (v.kind() == Kind::Integer)
        return v.integerValue() != 0;
    runtimeError(QStringLiteral("A condição deve ser Boolean, encontrado %1").arg(v.typeName()));
}

QString typeInfoName(const TypeInfo &t)
{
    switch (t.type) {
    case VarType::Any: return QStringLiteral("Variant");
    case VarType::Integer: return QStringLiteral("Integer");
    case VarType::Real: return QStringLiteral("Double");
    case VarType::Currency: return QStringLiteral("Currency");
    case VarType::String: return QStringLiteral("String");
    case VarType::Boolean: return QStringLiteral("Boolean");
    case VarType::Date: return QStringLiteral("TDateTime");
    case VarType::Object: return t.cls ? t.cls->name() : QStringLiteral("TObject");
    }
    return {};
}

Value initialValue(const TypeInfo &t)
{
    switch (t.type) {
    case VarType::Any: return Value();
    case VarType::Integer: return Value::fromInteger(0);
    case VarType::Real:
    case VarType::Currency: return Value::fromMoney(Money());
    case VarType::String: return Value::fromString(QString());
    case VarType::Boolean: return Value::fromBoolean(false);
    case VarType::Date: return Value::fromDateMs(0);
    case VarType::Object: return Value::nil();
    }
    return Value();
}

void coerceInPlace(Value &v, const TypeInfo &t)
{
    const Kind k = v.kind();
    switch (t.type) {
    case VarType::Any:
        return;
    case VarType::Integer:
        if (k == Kind::Integer)
            return;
        break;
    case VarType::Real:
        // A real variable keeps an exact amount while it only adds, subtracts and multiplies.
        if (k == Kind::Currency || k == Kind::Float)
            return;
        if (k == Kind::Integer) {
            int64_t raw;
            if (__builtin_mul_overflow(v.integerValue(), Money::Scale, &raw))
                v = Value::fromFloat(static_cast<double>(v.integerValue()));
            else
                v = Value::fromMoney(Money::fromRaw(raw));
            return;
        }
        break;
    case VarType::Currency:
        if (k == Kind::Currency)
            return;
        if (k == Kind::Integer || k == Kind::Float) {
            v = Value::fromMoney(v.toMoney());
            return;
        }
        break;
    case VarType::String:
        if (k == Kind::String)
            return;
        break;
    case VarType::Boolean:
        if (k == Kind::Boolean)
            return;
        if (isBit(v)) {
            v = Value::fromBoolean(v.integerValue() != 0);
            return;
        }
        break;
    case VarType::Date:
        if (k == Kind::Date)
            return;
        if (v.isNumber()) {
            v = checkedDate(daysToMs(v));
            return;
        }
        break;
    case VarType::Object:
        if (k == Kind::Object && (!t.cls || v.isNil() || v.objectClass() == t.cls))
            return;
        break;
    }
    if (k == Kind::Null)
        runtimeError(QStringLiteral("Valor nulo (Null) atribuído a uma variável %1").arg(typeInfoName(t)));
    runtimeError(QStringLiteral("Tipos incompatíveis: não é possível atribuir %1 a uma variável %2")
                     .arg(v.typeName(), typeInfoName(t)));
}

} // namespace script
