#include "framework/script/Nodes.h"

#include <array>
#include <cmath>
#include <new>

namespace script {

namespace {

constexpr unsigned bit(Kind k)
{
    return 1u << static_cast<unsigned>(k);
}

// Which kinds each declared type stores as they are (objects are checked for their class).
constexpr unsigned kFits[] = {
    ~0u,                                    // Any
    bit(Kind::Integer),                     // Integer
    bit(Kind::Currency) | bit(Kind::Float), // Real
    bit(Kind::Currency),                    // Currency
    bit(Kind::String),                      // String
    bit(Kind::Boolean),                     // Boolean
    bit(Kind::Date),                        // Date
    0u,                                     // Object
};

inline bool kindFits(Kind k, VarType t)
{
    return (kFits[static_cast<unsigned>(t)] & bit(k)) != 0;
}

inline bool isNumberKind(Kind k)
{
    return (bit(k) & (bit(Kind::Integer) | bit(Kind::Float) | bit(Kind::Currency))) != 0;
}

inline double asDouble(const Value &v)
{
    switch (v.kind()) {
    case Kind::Float: return v.floatValue();
    case Kind::Integer: return static_cast<double>(v.integerValue());
    default: return moneyToFloat(v.moneyRaw());
    }
}

void store(Value &slot, Value v, const TypeInfo &t)
{
    if (!kindFits(v.kind(), t.type))
        coerceInPlace(v, t);
    slot = std::move(v);
}

bool evalCondition(const Expr &e, Exec &x)
{
    return e.test(x);
}

inline double numDouble(const Num &n)
{
    switch (n.k) {
    case Kind::Float: return n.f;
    case Kind::Integer: return static_cast<double>(n.i);
    default: return moneyToFloat(n.i);
    }
}

// a op b on two numbers, as binaryOp computes it; false where binaryOp raises (overflow, division
// by zero, an infinite Float, 'div' or 'mod' of a non-integer).
template<BinOp Op>
[[gnu::always_inline]] inline bool numArith(const Num &a, const Num &b, Num &r)
{
    if constexpr (Op == BinOp::Add || Op == BinOp::Sub || Op == BinOp::Mul) {
        if (a.k == Kind::Integer && b.k == Kind::Integer) {
            r.k = Kind::Integer;
            if constexpr (Op == BinOp::Add)
                return !__builtin_add_overflow(a.i, b.i, &r.i);
            else if constexpr (Op == BinOp::Sub)
                return !__builtin_sub_overflow(a.i, b.i, &r.i);
            else
                return !__builtin_mul_overflow(a.i, b.i, &r.i);
        }
        if (a.k == Kind::Float || b.k == Kind::Float) {
            const double p = numDouble(a), q = numDouble(b);
            double v;
            if constexpr (Op == BinOp::Add)
                v = p + q;
            else if constexpr (Op == BinOp::Sub)
                v = p - q;
            else
                v = p * q;
            if (!__builtin_isfinite(v))
                return false;
            r.k = Kind::Float;
            r.f = v;
            return true;
        }
        // Exact, at least one an amount: an exact amount.
        r.k = Kind::Currency;
        if constexpr (Op == BinOp::Mul) {
            if (a.k == Kind::Integer || b.k == Kind::Integer)
                return !__builtin_mul_overflow(a.i, b.i, &r.i);
            return moneyProduct(a.i, b.i, r.i);
        } else {
            int64_t p = a.i, q = b.i;
            if (a.k == Kind::Integer && __builtin_mul_overflow(a.i, Money::Scale, &p))
                return false;
            if (b.k == Kind::Integer && __builtin_mul_overflow(b.i, Money::Scale, &q))
                return false;
            if constexpr (Op == BinOp::Add)
                return !__builtin_add_overflow(p, q, &r.i);
            else
                return !__builtin_sub_overflow(p, q, &r.i);
        }
    } else if constexpr (Op == BinOp::Divide) {
        // Exact operands divide as one pair of integers, so the quotient is rounded once.
        double num, den;
        if (a.k != Kind::Float && b.k != Kind::Float) {
            if (a.k == b.k) {
                num = static_cast<double>(a.i);
                den = static_cast<double>(b.i);
            } else if (a.k == Kind::Currency) {
                num = static_cast<double>(a.i);
                den = static_cast<double>(b.i) * Money::Scale;
            } else {
                num = static_cast<double>(a.i) * Money::Scale;
                den = static_cast<double>(b.i);
            }
        } else {
            num = numDouble(a);
            den = numDouble(b);
        }
        if (den == 0)
            return false;
        const double v = num / den;
        if (!__builtin_isfinite(v))
            return false;
        r.k = Kind::Float;
        r.f = v;
        return true;
    } else {
        static_assert(Op == BinOp::IntDiv || Op == BinOp::Mod);
        if (a.k != Kind::Integer || b.k != Kind::Integer || b.i == 0 || (a.i == INT64_MIN && b.i == -1))
            return false;
        r.k = Kind::Integer;
        r.i = Op == BinOp::IntDiv ? a.i / b.i : a.i % b.i;
        return true;
    }
}

// a op b on two Integers, as binaryOp computes it; false where binaryOp raises. '/' gives a Float.
template<BinOp Op>
[[gnu::always_inline]] inline bool intArith(int64_t a, int64_t b, Num &r)
{
    if constexpr (Op == BinOp::Divide) {
        if (b == 0)
            return false;
        r.k = Kind::Float;
        r.f = static_cast<double>(a) / static_cast<double>(b);
        return true; // finite: |a / b| <= 2^63
    } else {
        r.k = Kind::Integer;
        if constexpr (Op == BinOp::Add)
            return !__builtin_add_overflow(a, b, &r.i);
        else if constexpr (Op == BinOp::Sub)
            return !__builtin_sub_overflow(a, b, &r.i);
        else if constexpr (Op == BinOp::Mul)
            return !__builtin_mul_overflow(a, b, &r.i);
        if (b == 0 || (a == INT64_MIN && b == -1))
            return false;
        r.i = Op == BinOp::IntDiv ? a / b : a % b;
        return true;
    }
}

template<class T>
inline int cmp3(T x, T y)
{
    return x < y ? -1 : (y < x ? 1 : 0);
}

// -1, 0, 1 as compareValues orders two numbers.
inline int numCompare(const Num &a, const Num &b)
{
    if (a.k == Kind::Integer && b.k == Kind::Integer)
        return cmp3(a.i, b.i);
    if (a.k != Kind::Float && b.k != Kind::Float) {
        const __int128 p = a.k == Kind::Currency ? a.i : static_cast<__int128>(a.i) * Money::Scale;
        const __int128 q = b.k == Kind::Currency ? b.i : static_cast<__int128>(b.i) * Money::Scale;
        return cmp3(p, q);
    }
    return cmp3(numDouble(a), numDouble(b));
}

[[noreturn]] void notAnObject(const Value &obj, const QString &member)
{
    if (obj.isNil())
        runtimeError(QStringLiteral("Objeto nulo (nil) ao acessar '%1'").arg(member));
    runtimeError(QStringLiteral("'%1' requer um objeto, encontrado %2").arg(member, obj.typeName()));
}

// Runs a host handler; whatever it throws stops the formula with the host's own message.
void callHandler(const FunctionInfo &f, Call &call, int line, int column)
{
    try {
        f.handler(call);
    } catch (ScriptError &e) {
        if (!e.hasPosition())
            e.setPosition(line, column);
        throw;
    } catch (const std::bad_alloc &) {
        throw ScriptError(ScriptError::Kind::Limit, QStringLiteral("Memória insuficiente"), line, column);
    } catch (const std::exception &e) {
        throw ScriptError(ScriptError::Kind::Host, QString::fromUtf8(e.what()), line, column);
    } catch (...) {
        throw ScriptError(ScriptError::Kind::Host, QStringLiteral("Erro desconhecido em '%1'").arg(f.name), line,
                          column);
    }
}

void storeExtras(const Call &call, const std::vector<const VarRef *> &targets, Exec &x, int line, int column)
{
    const auto &extra = call.extraResults();
    for (size_t k = 0; k < targets.size() && k < extra.size(); ++k) {
        try {
            store(targets[k]->slot(x), extra[k], targets[k]->type);
        } catch (...) {
            rethrowAt(line, column);
        }
    }
}

// Small argument arrays without a heap allocation for the usual counts.
class ArgBuffer
{
public:
    explicit ArgBuffer(size_t n)
    {
        if (n > m_small.size())
            m_big.resize(n);
    }
    Value *data() { return m_big.empty() ? m_small.data() : m_big.data(); }

private:
    std::array<Value, 8> m_small;
    std::vector<Value> m_big;
};

} // namespace

void rethrowAt(int line, int column)
{
    try {
        throw;
    } catch (ScriptError &e) {
        if (!e.hasPosition())
            e.setPosition(line, column);
        throw;
    } catch (const std::bad_alloc &) {
        throw ScriptError(ScriptError::Kind::Limit, QStringLiteral("Memória insuficiente"), line, column);
    } catch (const std::exception &e) {
        throw ScriptError(ScriptError::Kind::Runtime, QString::fromUtf8(e.what()), line, column);
    }
}

void Expr::rethrowHere() const
{
    rethrowAt(line, column);
}

bool Expr::test(Exec &x) const
{
    Value v = eval(x);
    if (v.kind() == Kind::Boolean)
        return v.booleanValue();
    try {
        return conditionValue(v);
    } catch (...) {
        rethrowAt(line, column);
    }
}

// ---- Exec

Exec::Exec(const RunControl &control, size_t globalCount) : globals(globalCount), m_control(control)
{
    char probe = 0;
    m_stackBase = &probe;
    m_nextCheck = control.progressEvery > 0 ? control.progressEvery : INT64_MAX;
    if (control.maxSteps > 0 && control.maxSteps + 1 < m_nextCheck)
        m_nextCheck = control.maxSteps + 1;
}

void Exec::slowTick()
{
    const int line = current ? current->line : 0;
    const int column = current ? current->column : 0;
    if (m_control.maxSteps > 0 && steps > m_control.maxSteps)
        throw ScriptError(ScriptError::Kind::Limit,
                          QStringLiteral("A fórmula excedeu o limite de %1 passos e foi interrompida "
                                         "(laço sem fim?)")
                              .arg(m_control.maxSteps),
                          line, column);
    if (m_control.progress) {
        try {
            m_control.progress();
        } catch (...) {
            rethrowAt(line, column);
        }
    }
    if (m_control.cancel && m_control.cancel->load(std::memory_order_relaxed))
        throw ScriptError(ScriptError::Kind::Cancelled, QStringLiteral("Execução da fórmula cancelada"), line, column);
    m_nextCheck = m_control.progressEvery > 0 ? steps + m_control.progressEvery : INT64_MAX;
    if (m_control.maxSteps > 0 && m_control.maxSteps + 1 < m_nextCheck)
        m_nextCheck = m_control.maxSteps + 1;
}

void Exec::enterCall(int line, int column)
{
    char probe = 0;
    const char *here = &probe;
    const size_t used = here < m_stackBase ? static_cast<size_t>(m_stackBase - here) : static_cast<size_t>(here - m_stackBase);
    if (callDepth >= m_control.maxCallDepth || used > m_control.stackBudget)
        throw ScriptError(ScriptError::Kind::Limit,
                          QStringLiteral("A fórmula excedeu o limite de %1 chamadas aninhadas (recursão sem fim?)")
                              .arg(used > m_control.stackBudget ? callDepth : m_control.maxCallDepth),
                          line, column);
    ++callDepth;
    if (m_control.cancel && m_control.cancel->load(std::memory_order_relaxed))
        throw ScriptError(ScriptError::Kind::Cancelled, QStringLiteral("Execução da fórmula cancelada"), line, column);
}

// ---- expressions

Value DefaultInstanceExpr::eval(Exec &x) const
{
    if (x.defaultInstance.kind() != Kind::Object || x.defaultInstance.isNil())
        throw ScriptError(ScriptError::Kind::Runtime, QStringLiteral("Não há instância padrão registrada"), line,
                          column);
    return x.defaultInstance;
}

bool UnaryExpr::num(Exec &x, Num &n) const
{
    if (m_op != UnOp::Neg || !m_a->num(x, n))
        return false;
    switch (n.k) {
    case Kind::Float:
        n.f = -n.f;
        return true;
    default: // Integer and Currency
        if (n.i == INT64_MIN)
            return false;
        n.i = -n.i;
        return true;
    }
}

bool UnaryExpr::intValue(Exec &x, int64_t &v) const
{
    if (m_op != UnOp::Neg || !m_a->intValue(x, v) || v == INT64_MIN)
        return false;
    v = -v;
    return true;
}

Value UnaryExpr::eval(Exec &x) const
{
    if (numeric) {
        Num n;
        if (UnaryExpr::num(x, n))
            return valueOf(n);
    }
    Value a = m_a->eval(x);
    try {
        return unaryOp(m_op, a);
    } catch (...) {
        rethrowHere();
    }
}

const Value &Operand::evalNode(Exec &x, Value &tmp) const
{
    tmp = node->eval(x);
    return tmp;
}

void Operand::bind(const Expr *e)
{
    node = e;
    if (auto g = dynamic_cast<const GlobalVarExpr *>(e)) {
        k = K::Global;
        index = g->index();
    } else if (auto l = dynamic_cast<const LocalVarExpr *>(e)) {
        k = K::Local;
        index = l->index();
    } else if (auto r = dynamic_cast<const RefVarExpr *>(e)) {
        k = K::Ref;
        index = r->index();
    } else if (auto c = dynamic_cast<const ConstExpr *>(e)) {
        k = K::Const;
        constant = &c->value();
        if (!numOf(*constant, constantNum))
            constantNum.k = Kind::Null;
    }
}

namespace {

template<BinOp Op>
class BinaryOpExpr : public BinaryExpr
{
public:
    using BinaryExpr::BinaryExpr;

    Value eval(Exec &x) const override
    {
        Value lt, rt;
        // The left operand is read in place only when the right one cannot change it.
        const Value *lp;
        if (m_b->pure) {
            lp = &m_l.get(x, lt);
        } else {
            const Value &v = m_l.get(x, lt);
            if (&v != &lt)
                lt = v;
            lp = &lt;
        }
        const Value &l = *lp;
        if constexpr (Op == BinOp::And || Op == BinOp::Or) {
            // Short circuit on a Boolean left side, as the formulas' dialect does.
            if (l.kind() == Kind::Boolean && l.booleanValue() == (Op == BinOp::Or))
                return l;
        }
        const Value &r = m_r.get(x, rt);
        const Kind kl = l.kind(), kr = r.kind();
        if (kl == Kind::Integer && kr == Kind::Integer) {
            const int64_t p = l.integerValue(), q = r.integerValue();
            [[maybe_unused]] int64_t res;
            if constexpr (Op == BinOp::Add) {
                if (!__builtin_add_overflow(p, q, &res))
                    return Value::fromInteger(res);
            } else if constexpr (Op == BinOp::Sub) {
                if (!__builtin_sub_overflow(p, q, &res))
                    return Value::fromInteger(res);
            } else if constexpr (Op == BinOp::Mul) {
                if (!__builtin_mul_overflow(p, q, &res))
                    return Value::fromInteger(res);
            } else if constexpr (Op == BinOp::Divide) {
                if (q != 0)
                    return Value::fromFloat(static_cast<double>(p) / static_cast<double>(q));
            } else if constexpr (Op == BinOp::IntDiv) {
                if (q != 0 && !(p == INT64_MIN && q == -1))
                    return Value::fromInteger(p / q);
            } else if constexpr (Op == BinOp::Mod) {
                if (q != 0 && !(p == INT64_MIN && q == -1))
                    return Value::fromInteger(p % q);
            } else if constexpr (Op == BinOp::Eq) {
                return Value::fromBoolean(p == q);
            } else if constexpr (Op == BinOp::Ne) {
                return Value::fromBoolean(p != q);
            } else if constexpr (Op == BinOp::Lt) {
                return Value::fromBoolean(p < q);
            } else if constexpr (Op == BinOp::Le) {
                return Value::fromBoolean(p <= q);
            } else if constexpr (Op == BinOp::Gt) {
                return Value::fromBoolean(p > q);
            } else if constexpr (Op == BinOp::Ge) {
                return Value::fromBoolean(p >= q);
            }
        } else if constexpr (Op == BinOp::Add || Op == BinOp::Sub || Op == BinOp::Mul || Op == BinOp::Divide
                             || Op == BinOp::Eq || Op == BinOp::Ne || Op == BinOp::Lt || Op == BinOp::Le
                             || Op == BinOp::Gt || Op == BinOp::Ge) {
            // Anything with a Float is Float arithmetic.
            if ((kl == Kind::Float || kr == Kind::Float) && isNumberKind(kl) && isNumberKind(kr)) {
                const double p = asDouble(l), q = asDouble(r);
                double v = 0;
                if constexpr (Op == BinOp::Add)
                    v = p + q;
                else if constexpr (Op == BinOp::Sub)
                    v = p - q;
                else if constexpr (Op == BinOp::Mul)
                    v = p * q;
                else if constexpr (Op == BinOp::Divide)
                    v = q != 0 ? p / q : HUGE_VAL;
                else if constexpr (Op == BinOp::Eq)
                    return Value::fromBoolean(p == q);
                else if constexpr (Op == BinOp::Ne)
                    return Value::fromBoolean(p != q);
                else if constexpr (Op == BinOp::Lt)
                    return Value::fromBoolean(p < q);
                else if constexpr (Op == BinOp::Le)
                    return Value::fromBoolean(p <= q);
                else if constexpr (Op == BinOp::Gt)
                    return Value::fromBoolean(p > q);
                else if constexpr (Op == BinOp::Ge)
                    return Value::fromBoolean(p >= q);
                if (__builtin_isfinite(v))
                    return Value::fromFloat(v);
            }
        }
        try {
            return binaryOp(Op, l, r);
        } catch (...) {
            rethrowHere();
        }
    }
};

// Arithmetic on two numeric operands: the numbers, without Values in between; the general path
// when an operand holds something else or the operation raises.
template<BinOp Op>
class NumBinaryExpr final : public BinaryOpExpr<Op>
{
public:
    NumBinaryExpr(BinOp op, ExprPtr a, ExprPtr b) : BinaryOpExpr<Op>(op, std::move(a), std::move(b))
    {
        this->numeric = true;
        m_ints = this->m_a->integral && this->m_b->integral;
        this->integral = m_ints && Op != BinOp::Divide;
    }

    bool num(Exec &x, Num &r) const override
    {
        if (m_ints) {
            int64_t p, q;
            if (this->m_l.intValue(x, p) && this->m_r.intValue(x, q))
                return intArith<Op>(p, q, r);
        }
        Num a, b;
        return this->m_l.num(x, a) && this->m_r.num(x, b) && numArith<Op>(a, b, r);
    }

    bool intValue(Exec &x, int64_t &v) const override
    {
        if constexpr (Op == BinOp::Divide) {
            return false;
        } else {
            int64_t p, q;
            Num r;
            if (!m_ints || !this->m_l.intValue(x, p) || !this->m_r.intValue(x, q) || !intArith<Op>(p, q, r))
                return Expr::intValue(x, v);
            v = r.i;
            return true;
        }
    }

    Value eval(Exec &x) const override
    {
        Num r;
        if (NumBinaryExpr::num(x, r))
            return valueOf(r);
        return BinaryOpExpr<Op>::eval(x);
    }

private:
    bool m_ints = false; // both operands integral
};

// A comparison of two numeric operands, the same way.
template<BinOp Op>
class NumCompareExpr final : public BinaryOpExpr<Op>
{
public:
    NumCompareExpr(BinOp op, ExprPtr a, ExprPtr b) : BinaryOpExpr<Op>(op, std::move(a), std::move(b))
    {
        m_ints = this->m_a->integral && this->m_b->integral;
    }

    Value eval(Exec &x) const override
    {
        bool r;
        if (compare(x, r))
            return Value::fromBoolean(r);
        return BinaryOpExpr<Op>::eval(x);
    }

    bool test(Exec &x) const override
    {
        bool r;
        if (compare(x, r))
            return r;
        return Expr::test(x);
    }

private:
    [[gnu::always_inline]] bool compare(Exec &x, bool &r) const
    {
        int c;
        int64_t p, q;
        if (m_ints && this->m_l.intValue(x, p) && this->m_r.intValue(x, q)) {
            c = cmp3(p, q);
        } else {
            Num a, b;
            if (!this->m_l.num(x, a) || !this->m_r.num(x, b))
                return false;
            c = numCompare(a, b);
        }
        if constexpr (Op == BinOp::Eq)
            r = c == 0;
        else if constexpr (Op == BinOp::Ne)
            r = c != 0;
        else if constexpr (Op == BinOp::Lt)
            r = c < 0;
        else if constexpr (Op == BinOp::Le)
            r = c <= 0;
        else if constexpr (Op == BinOp::Gt)
            r = c > 0;
        else
            r = c >= 0;
        return true;
    }

    bool m_ints = false; // both operands integral
};

} // namespace

ExprPtr makeBinary(BinOp op, ExprPtr a, ExprPtr b)
{
    const bool numbers = a->numeric && b->numeric;
    switch (op) {
#define VT_BINARY(o) \
    case BinOp::o: return std::make_unique<BinaryOpExpr<BinOp::o>>(op, std::move(a), std::move(b));
#define VT_NUMERIC(o, Node) \
    case BinOp::o: \
        if (numbers) \
            return std::make_unique<Node<BinOp::o>>(op, std::move(a), std::move(b)); \
        return std::make_unique<BinaryOpExpr<BinOp::o>>(op, std::move(a), std::move(b));
        VT_NUMERIC(Add, NumBinaryExpr)
        VT_NUMERIC(Sub, NumBinaryExpr)
        VT_NUMERIC(Mul, NumBinaryExpr)
        VT_NUMERIC(Divide, NumBinaryExpr)
        VT_NUMERIC(IntDiv, NumBinaryExpr)
        VT_NUMERIC(Mod, NumBinaryExpr)
        VT_BINARY(And)
        VT_BINARY(Or)
        VT_BINARY(Xor)
        VT_BINARY(Shl)
        VT_BINARY(Shr)
        VT_NUMERIC(Eq, NumCompareExpr)
        VT_NUMERIC(Ne, NumCompareExpr)
        VT_NUMERIC(Lt, NumCompareExpr)
        VT_NUMERIC(Le, NumCompareExpr)
        VT_NUMERIC(Gt, NumCompareExpr)
        VT_NUMERIC(Ge, NumCompareExpr)
#undef VT_NUMERIC
#undef VT_BINARY
    }
    return nullptr;
}

Value RoutineCallExpr::eval(Exec &x) const
{
    const Routine &r = *m_r;
    std::vector<Value> frame(r.slotTypes.size());
    std::vector<Value *> refs(r.params.size(), nullptr);
    for (size_t i = 0; i < r.params.size(); ++i) {
        if (r.params[i].byRef) {
            refs[i] = &m_refs[i]->slot(x);
        } else {
            Value v = m_args[i]->eval(x);
            try {
                store(frame[i], std::move(v), r.params[i].type);
            } catch (...) {
                rethrowAt(m_args[i]->line, m_args[i]->column);
            }
        }
    }
    for (size_t i = r.params.size(); i < frame.size(); ++i)
        frame[i] = initialValue(r.slotTypes[i]);

    x.enterCall(line, column);
    struct Restore
    {
        Exec &x;
        Value *locals;
        Value **refs;
        ~Restore()
        {
            x.locals = locals;
            x.refs = refs;
            x.leaveCall();
        }
    } restore{x, x.locals, x.refs};
    x.locals = frame.data();
    x.refs = refs.data();
    for (const auto &c : r.constInits)
        frame[c.first] = c.second->eval(x);
    r.body->exec(x); // Exit just ends the routine
    return r.isFunction ? frame[r.resultSlot] : Value();
}

Value HostCallExpr::eval(Exec &x) const
{
    const size_t n = m_args.size();
    ArgBuffer buf(n);
    Value *argv = buf.data();
    for (size_t i = 0; i < n; ++i)
        argv[i] = m_args[i]->eval(x);
    Call call(m_f->name, argv, static_cast<int>(n));
    callHandler(*m_f, call, line, column);
    if (!m_extras.empty()) {
        std::vector<const VarRef *> targets;
        for (const auto &e : m_extras)
            targets.push_back(&e);
        storeExtras(call, targets, x, line, column);
    }
    return call.result();
}

Value BuiltinCallExpr::eval(Exec &x) const
{
    std::array<Value, Builtin::MaxArgs> argv;
    const int n = static_cast<int>(m_args.size());
    for (int i = 0; i < n; ++i)
        argv[i] = m_refs[i] ? m_refs[i]->slot(x) : m_args[i]->eval(x);
    Value r;
    try {
        r = m_b->fn(argv.data(), n);
        for (int i = 0; i < n; ++i)
            if (m_refs[i])
                store(m_refs[i]->slot(x), argv[i], m_refs[i]->type);
    } catch (...) {
        rethrowHere();
    }
    return r;
}

Value MemberExpr::eval(Exec &x) const
{
    const Value obj = m_object->eval(x);
    try {
        if (obj.kind() != Kind::Object || obj.isNil())
            notAnObject(obj, m_name);
        if (obj.objectClass() != m_cls) {
            m_prop = obj.objectClass()->findProperty(m_name);
            m_method = m_prop ? nullptr : obj.objectClass()->findMethod(m_name);
            if (!m_prop && !m_method)
                runtimeError(QStringLiteral("A classe %1 não tem o membro '%2'").arg(obj.objectClass()->name(), m_name));
            m_cls = obj.objectClass();
        }
        if (m_prop) {
            if (m_parens)
                runtimeError(QStringLiteral("'%1' é uma propriedade e não recebe argumentos").arg(m_prop->name));
            if (m_asStatement)
                runtimeError(QStringLiteral("'%1' é uma propriedade, não um procedimento").arg(m_prop->name));
        } else {
            const int n = static_cast<int>(m_args.size());
            if (n < m_method->argCount || n > m_method->argCount + m_method->extraResults)
                runtimeError(QStringLiteral("Número de argumentos incorreto para '%1': esperado %2, encontrado %3")
                                 .arg(m_method->name)
                                 .arg(m_method->argCount)
                                 .arg(n));
            for (int i = m_method->argCount; i < n; ++i)
                if (!m_argRefs[i])
                    runtimeError(QStringLiteral("O argumento %1 de '%2' deve ser uma variável (recebe um resultado)")
                                     .arg(i + 1)
                                     .arg(m_method->name));
            if (!m_asStatement && m_method->result.kind == ResultKind::None)
                runtimeError(QStringLiteral("'%1' não devolve valor").arg(m_method->name));
        }
    } catch (...) {
        rethrowHere();
    }
    if (m_prop) {
        try {
            return m_prop->get(obj.objectPointer());
        } catch (...) {
            rethrowHere();
        }
    }
    const FunctionInfo &f = *m_method;
    const size_t n = m_args.size();
    ArgBuffer buf(n);
    Value *argv = buf.data();
    for (size_t i = 0; i < static_cast<size_t>(f.argCount); ++i)
        argv[i] = m_args[i]->eval(x);
    Call call(f.name, argv, f.argCount, &obj);
    callHandler(f, call, line, column);
    if (n > static_cast<size_t>(f.argCount)) {
        std::vector<const VarRef *> targets;
        for (size_t i = f.argCount; i < n; ++i)
            targets.push_back(&*m_argRefs[i]);
        storeExtras(call, targets, x, line, column);
    }
    return call.result();
}

// ---- statements

namespace {

// A list of statements in order; a break, continue or exit ends it and goes to the caller.
Flow execList(const std::vector<StmtPtr> &list, Exec &x)
{
    for (const auto &s : list) {
        const Flow f = s->exec(x);
        if (f != Flow::Normal)
            return f;
    }
    return Flow::Normal;
}

} // namespace

Flow BlockStmt::exec(Exec &x) const
{
    return execList(m_list, x);
}

Flow AssignStmt::exec(Exec &x) const
{
    x.tick(this);
    if (m_value->integral && m_target.type.type == VarType::Integer) {
        int64_t v;
        if (m_value->intValue(x, v)) {
            m_target.slot(x).setInteger(v);
            return Flow::Normal;
        }
    }
    if (m_value->numeric) {
        Num n;
        if (m_value->num(x, n)) {
            if (!kindFits(n.k, m_target.type.type)) {
                store(x, valueOf(n));
                return Flow::Normal;
            }
            Value &slot = m_target.slot(x);
            switch (n.k) {
            case Kind::Integer: slot.setInteger(n.i); break;
            case Kind::Float: slot.setFloat(n.f); break;
            default: slot.setMoneyRaw(n.i); break;
            }
            return Flow::Normal;
        }
    }
    store(x, m_value->eval(x));
    return Flow::Normal;
}

void AssignStmt::store(Exec &x, Value v) const
{
    Value &slot = m_target.slot(x);
    if (kindFits(v.kind(), m_target.type.type)) {
        slot = std::move(v);
    } else {
        try {
            coerceInPlace(v, m_target.type);
        } catch (...) {
            rethrowAt(line, column);
        }
        slot = std::move(v);
    }
}

Flow AssignMemberStmt::exec(Exec &x) const
{
    x.tick(this);
    const Value obj = m_object->eval(x);
    try {
        if (obj.kind() != Kind::Object || obj.isNil())
            notAnObject(obj, m_name);
        if (obj.objectClass() != m_cls) {
            m_prop = obj.objectClass()->findProperty(m_name);
            if (!m_prop) {
                if (obj.objectClass()->findMethod(m_name))
                    runtimeError(QStringLiteral("'%1' é um método; não recebe atribuição").arg(m_name));
                runtimeError(QStringLiteral("A classe %1 não tem a propriedade '%2'").arg(obj.objectClass()->name(), m_name));
            }
            m_cls = obj.objectClass();
        }
        if (!m_prop->set)
            runtimeError(QStringLiteral("A propriedade '%1' é somente leitura").arg(m_prop->name));
    } catch (...) {
        rethrowAt(line, column);
    }
    Value v = m_value->eval(x);
    try {
        m_prop->set(obj.objectPointer(), v);
    } catch (...) {
        rethrowAt(line, column);
    }
    return Flow::Normal;
}

Flow ExprStmt::exec(Exec &x) const
{
    x.tick(this);
    m_e->eval(x);
    return Flow::Normal;
}

Flow IfStmt::exec(Exec &x) const
{
    x.tick(this);
    if (evalCondition(*m_cond, x))
        return m_then->exec(x);
    if (m_else)
        return m_else->exec(x);
    return Flow::Normal;
}

Flow WhileStmt::exec(Exec &x) const
{
    for (;;) {
        x.tick(this);
        if (!evalCondition(*m_cond, x))
            return Flow::Normal;
        const Flow f = m_body->exec(x);
        if (f == Flow::Break)
            return Flow::Normal;
        if (f == Flow::Exit)
            return f;
    }
}

Flow RepeatStmt::exec(Exec &x) const
{
    for (;;) {
        x.tick(this);
        for (const auto &s : m_body) {
            const Flow f = s->exec(x);
            if (f == Flow::Break)
                return Flow::Normal;
            if (f == Flow::Exit)
                return f;
            if (f == Flow::Continue)
                break;
        }
        if (evalCondition(*m_cond, x))
            return Flow::Normal;
    }
}

Flow ForStmt::exec(Exec &x) const
{
    x.tick(this);
    const Value a = m_from->eval(x);
    const Value b = m_to->eval(x);
    if (a.kind() != Kind::Integer || b.kind() != Kind::Integer)
        throw ScriptError(ScriptError::Kind::Runtime,
                          QStringLiteral("Os limites do 'for' devem ser inteiros, encontrado %1 e %2")
                              .arg(a.typeName(), b.typeName()),
                          line, column);
    const int64_t from = a.integerValue(), to = b.integerValue();
    if (m_downto ? from < to : from > to)
        return Flow::Normal;
    Value &slot = m_var.slot(x);
    for (int64_t i = from;; i += m_downto ? -1 : 1) {
        slot.setInteger(i);
        const Flow f = m_body->exec(x);
        if (f == Flow::Break)
            break;
        if (f == Flow::Exit)
            return f;
        if (i == to)
            break;
        x.tick(this);
    }
    return Flow::Normal;
}

Flow CaseStmt::exec(Exec &x) const
{
    x.tick(this);
    const Value sel = m_selector->eval(x);
    for (const auto &arm : m_arms) {
        for (const auto &l : arm.labels) {
            const Value low = l.low->eval(x);
            bool hit;
            try {
                if (l.high) {
                    const Value high = l.high->eval(x);
                    hit = compareValues(sel, low, BinOp::Ge) >= 0 && compareValues(sel, high, BinOp::Le) <= 0;
                } else {
                    hit = valuesEqual(sel, low);
                }
            } catch (...) {
                rethrowAt(l.low->line, l.low->column);
            }
            if (hit)
                return arm.body->exec(x);
        }
    }
    return execList(m_else, x);
}

Flow RaiseStmt::exec(Exec &x) const
{
    x.tick(this);
    const Value m = m_message->eval(x);
    if (m.kind() != Kind::String)
        throw ScriptError(ScriptError::Kind::Runtime,
                          QStringLiteral("'raise' requer um texto, encontrado %1").arg(m.typeName()), line, column);
    // An empty message box tells the user nothing; say at least where it came from.
    const QString text = m.stringValue().trimmed().isEmpty() ? QStringLiteral("Erro levantado pela fórmula") : m.stringValue();
    throw ScriptError(ScriptError::Kind::Raised, text, line, column);
}

void runProgram(const Program &p, Exec &x)
{
    for (size_t i = 0; i < p.globalTypes.size(); ++i)
        x.globals[i] = initialValue(p.globalTypes[i]);
    for (const auto &c : p.constInits)
        x.globals[c.first] = c.second->eval(x);
    p.body->exec(x);
}

} // namespace script
