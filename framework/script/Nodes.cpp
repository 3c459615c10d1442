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
    Value v = e.eval(x);
    if (v.kind() == Kind::Boolean)
        return v.booleanValue();
    try {
        return conditionValue(v);
    } catch (...) {
        rethrowAt(e.line, e.column);
    }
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

Value UnaryExpr::eval(Exec &x) const
{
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
    }
}

namespace {

template<BinOp Op>
class BinaryOpExpr final : public BinaryExpr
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

} // namespace

ExprPtr makeBinary(BinOp op, ExprPtr a, ExprPtr b)
{
    switch (op) {
#define VT_BINARY(o) \
    case BinOp::o: return std::make_unique<BinaryOpExpr<BinOp::o>>(op, std::move(a), std::move(b));
        VT_BINARY(Add)
        VT_BINARY(Sub)
        VT_BINARY(Mul)
        VT_BINARY(Divide)
        VT_BINARY(IntDiv)
        VT_BINARY(Mod)
        VT_BINARY(And)
        VT_BINARY(Or)
        VT_BINARY(Xor)
        VT_BINARY(Shl)
        VT_BINARY(Shr)
        VT_BINARY(Eq)
        VT_BINARY(Ne)
        VT_BINARY(Lt)
        VT_BINARY(Le)
        VT_BINARY(Gt)
        VT_BINARY(Ge)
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
    Value v = m_value->eval(x);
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
    return Flow::Normal;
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
        slot = Value::fromInteger(i);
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
