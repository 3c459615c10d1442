/*
 * Declares the node classes that make up the executable tree: expression nodes answer eval,
 * evalRef, num and intValue against an Exec, and statement nodes answer exec with a Flow. Variable
 * and constant nodes read straight from Exec's globals, locals and refs by a fixed index, and each
 * constructor sets the pure, numeric and integral flags from what it holds or from its operands.
 * BinaryExpr binds both operands into Operand records, so reading a variable or constant needs no
 * virtual call. Member nodes keep the class, property and method they last looked up in mutable
 * fields, which const eval and exec fill in.
 */
#pragma once
// ConstExpr, BinaryExpr, IfStmt, ForStmt ...: the node classes of the executable tree (Runtime.h).

#include "framework/script/Builtins.h"
#include "framework/script/Runtime.h"

#include <optional>

namespace script {

// The Integer a value holds; false when it holds anything else.
[[gnu::always_inline]] inline bool intOf(const Value &v, int64_t &i)
{
    // i is written in every case, so a caller may use it only when the result is true.
    i = v.integerValue();
    return v.kind() == Kind::Integer;
}

// NamedObjectExpr keeps only a pointer to one of these, so the NamedObject must outlive every node
// that refers to it.
struct NamedObject
{
    QString name;
    Value value;
};

// Turns whatever a node below raised into a ScriptError carrying this position when it has none.
[[noreturn]] void rethrowAt(int line, int column);

// ---- expressions

class ConstExpr : public Expr
{
public:
    // Each constant is pure; e.g. Integer 3 is also numeric and integral, while a Float is numeric
    // but not integral.
    explicit ConstExpr(Value v) : m_v(std::move(v))
    {
        pure = true;
        numeric = m_v.isNumber();
        integral = m_v.kind() == Kind::Integer;
    }
    Value eval(Exec &) const override { return m_v; }
    // Hands back the stored value itself, so tmp is never touched and nothing is copied.
    const Value &evalRef(Exec &, Value &) const override { return m_v; }
    bool num(Exec &, Num &n) const override { return numOf(m_v, n); }
    bool intValue(Exec &, int64_t &v) const override
    {
        v = m_v.integerValue();
        return m_v.kind() == Kind::Integer;
    }
    const Value &value() const { return m_v; }

private:
    Value m_v;
};

// Only pure is set; the slot's kind is not known when the node is built, so numeric and integral
// are not set.
class GlobalVarExpr : public Expr
{
public:
    int index() const { return m_i; }
    explicit GlobalVarExpr(int i) : m_i(i) { pure = true; }
    Value eval(Exec &x) const override { return x.globals[m_i]; }
    // The reference points into x.globals itself, so the caller sees any later store to that slot.
    const Value &evalRef(Exec &x, Value &) const override { return x.globals[m_i]; }
    bool num(Exec &x, Num &n) const override { return numOf(x.globals[m_i], n); }
    bool intValue(Exec &x, int64_t &v) const override { return intOf(x.globals[m_i], v); }

private:
    int m_i;
};

class LocalVarExpr : public Expr
{
public:
    int index() const { return m_i; }
    explicit LocalVarExpr(int i) : m_i(i) { pure = true; }
    Value eval(Exec &x) const override { return x.locals[m_i]; }
    const Value &evalRef(Exec &x, Value &) const override { return x.locals[m_i]; }
    bool num(Exec &x, Num &n) const override { return numOf(x.locals[m_i], n); }
    bool intValue(Exec &x, int64_t &v) const override { return intOf(x.locals[m_i], v); }

private:
    int m_i;
};

// The slot in x.refs holds a pointer, so reads go through to a variable stored elsewhere.
class RefVarExpr : public Expr
{
public:
    int index() const { return m_i; }
    explicit RefVarExpr(int i) : m_i(i) { pure = true; }
    Value eval(Exec &x) const override { return *x.refs[m_i]; }
    const Value &evalRef(Exec &x, Value &) const override { return *x.refs[m_i]; }
    bool num(Exec &x, Num &n) const override { return numOf(*x.refs[m_i], n); }
    bool intValue(Exec &x, int64_t &v) const override { return intOf(*x.refs[m_i], v); }

private:
    int m_i;
};

class NamedObjectExpr : public Expr
{
public:
    explicit NamedObjectExpr(const NamedObject *o) : m_o(o) {}
    // Returns the object's value as it is at that moment, so changes made to the NamedObject after
    // building are seen.
    Value eval(Exec &) const override { return m_o->value; }

private:
    const NamedObject *m_o;
};

class DefaultInstanceExpr : public Expr
{
public:
    Value eval(Exec &x) const override;
};

class UnaryExpr : public Expr
{
public:
    // Only negation of a numeric operand counts as numeric; e.g. Neg of Integer constant 3 is
    // numeric and integral, while any other operator is never numeric.
    UnaryExpr(UnOp op, ExprPtr a) : m_op(op), m_a(std::move(a))
    {
        pure = m_a->pure;
        numeric = m_op == UnOp::Neg && m_a->numeric;
        integral = numeric && m_a->integral;
    }
    Value eval(Exec &x) const override;
    bool num(Exec &x, Num &n) const override;
    bool intValue(Exec &x, int64_t &v) const override;

private:
    UnOp m_op;
    ExprPtr m_a;
};

// An operand read straight from its variable or constant when it is one, else evaluated.
struct Operand
{
    // k says which field is live: index for Global, Local and Ref, constant and constantNum for
    // Const, node for Node.
    enum class K : uint8_t { Node, Global, Local, Ref, Const } k = K::Node;
    int index = 0;
    const Value *constant = nullptr;
    Num constantNum{Kind::Null, {0}}; // the constant's number (kind Null when it is none)
    const Expr *node = nullptr;

    void bind(const Expr *e);
    // The operand's number (see Expr::num).
    [[gnu::always_inline]] bool num(Exec &x, Num &n) const
    {
        // Each kind except Node reads its storage directly; only Node falls through to the node's
        // virtual num.
        switch (k) {
        case K::Global: return numOf(x.globals[index], n);
        case K::Local: return numOf(x.locals[index], n);
        case K::Ref: return numOf(*x.refs[index], n);
        case K::Const:
            n = constantNum;
            return n.k != Kind::Null;
        case K::Node: break;
        }
        return node->num(x, n);
    }
    // The operand's Integer (see Expr::intValue).
    [[gnu::always_inline]] bool intValue(Exec &x, int64_t &v) const
    {
        switch (k) {
        case K::Global: return intOf(x.globals[index], v);
        case K::Local: return intOf(x.locals[index], v);
        case K::Ref: return intOf(*x.refs[index], v);
        case K::Const:
            // v is set from constantNum.i even for a Float constant; only an Integer constant
            // makes the result true.
            v = constantNum.i;
            return constantNum.k == Kind::Integer;
        case K::Node: break;
        }
        return node->intValue(x, v);
    }
    // The result may refer to tmp when the operand is a general node, so tmp must stay alive as
    // long as the caller uses the reference.
    [[gnu::always_inline]] const Value &get(Exec &x, Value &tmp) const
    {
        switch (k) {
        case K::Global: return x.globals[index];
        case K::Local: return x.locals[index];
        case K::Ref: return *x.refs[index];
        case K::Const: return *constant;
        case K::Node: break;
        }
        return evalNode(x, tmp);
    }
    const Value &evalNode(Exec &x, Value &tmp) const;
};

// a op b. One class per operator (see makeBinary), so each has its own fast paths for integers
// and floats and leaves everything else to binaryOp; arithmetic and comparisons of two numeric
// operands work on Num (num(), test()) and build a Value only at the end.
class BinaryExpr : public Expr
{
public:
    BinaryExpr(BinOp op, ExprPtr a, ExprPtr b) : m_op(op), m_a(std::move(a)), m_b(std::move(b))
    {
        pure = m_a->pure && m_b->pure;
        // Binding happens in the body, after m_a and m_b own their nodes; the Operands keep raw
        // pointers into them, which stay valid for as long as this object lives.
        m_l.bind(m_a.get());
        m_r.bind(m_b.get());
    }

protected:
    BinOp m_op;
    ExprPtr m_a, m_b;
    Operand m_l, m_r;
};

ExprPtr makeBinary(BinOp op, ExprPtr a, ExprPtr b);

class RoutineCallExpr : public Expr
{
public:
    RoutineCallExpr(const Routine *r, std::vector<ExprPtr> args, std::vector<std::optional<VarRef>> refs)
        : m_r(r), m_args(std::move(args)), m_refs(std::move(refs))
    {
    }
    Value eval(Exec &x) const override;

private:
    const Routine *m_r;
    // Index i of m_args and m_refs describe the same parameter, so the two vectors line up one to
    // one.
    std::vector<ExprPtr> m_args;                 // value parameters (null for var parameters)
    std::vector<std::optional<VarRef>> m_refs;   // var parameters
};

class HostCallExpr : public Expr
{
public:
    HostCallExpr(const FunctionInfo *f, std::vector<ExprPtr> args, std::vector<VarRef> extras)
        : m_f(f), m_args(std::move(args)), m_extras(std::move(extras))
    {
    }
    Value eval(Exec &x) const override;

private:
    const FunctionInfo *m_f;
    std::vector<ExprPtr> m_args;
    std::vector<VarRef> m_extras; // variables receiving the further results
};

class BuiltinCallExpr : public Expr
{
public:
    BuiltinCallExpr(const Builtin *b, std::vector<ExprPtr> args, std::vector<std::optional<VarRef>> refs)
        : m_b(b), m_args(std::move(args)), m_refs(std::move(refs))
    {
    }
    Value eval(Exec &x) const override;

private:
    const Builtin *m_b;
    std::vector<ExprPtr> m_args;
    std::vector<std::optional<VarRef>> m_refs;
};

// obj.Name, obj.Name(args): a property read or a method call, looked up on the object's class
// when it runs (and remembered for the next time the same class comes by).
class MemberExpr : public Expr
{
public:
    MemberExpr(ExprPtr object, QString name, std::vector<ExprPtr> args, std::vector<std::optional<VarRef>> argRefs,
               bool parens, bool asStatement)
        : m_object(std::move(object)), m_name(std::move(name)), m_args(std::move(args)),
          m_argRefs(std::move(argRefs)), m_parens(parens), m_asStatement(asStatement)
    {
    }
    Value eval(Exec &x) const override;

private:
    ExprPtr m_object;
    QString m_name;
    std::vector<ExprPtr> m_args;
    std::vector<std::optional<VarRef>> m_argRefs;
    bool m_parens;
    bool m_asStatement;
    // These caches are filled during a const eval, hence mutable; m_cls records which class m_prop
    // and m_method belong to.
    mutable const ClassInfo *m_cls = nullptr;
    mutable const PropertyInfo *m_prop = nullptr;
    mutable const FunctionInfo *m_method = nullptr;
};

// ---- statements

class EmptyStmt : public Stmt
{
public:
    // Even an empty statement calls x.tick before it returns.
    Flow exec(Exec &x) const override
    {
        x.tick(this);
        return Flow::Normal;
    }
};

class BlockStmt : public Stmt
{
public:
    explicit BlockStmt(std::vector<StmtPtr> list) : m_list(std::move(list)) {}
    Flow exec(Exec &x) const override;

private:
    std::vector<StmtPtr> m_list;
};

class AssignStmt : public Stmt
{
public:
    AssignStmt(VarRef target, ExprPtr value) : m_target(target), m_value(std::move(value)) {}
    Flow exec(Exec &x) const override;

private:
    void store(Exec &x, Value v) const;

    VarRef m_target;
    ExprPtr m_value;
};

class AssignMemberStmt : public Stmt
{
public:
    AssignMemberStmt(ExprPtr object, QString name, ExprPtr value)
        : m_object(std::move(object)), m_name(std::move(name)), m_value(std::move(value))
    {
    }
    Flow exec(Exec &x) const override;

private:
    ExprPtr m_object;
    QString m_name;
    ExprPtr m_value;
    // Same caching as in MemberExpr: m_cls tells which class m_prop was found on.
    mutable const ClassInfo *m_cls = nullptr;
    mutable const PropertyInfo *m_prop = nullptr;
};

class ExprStmt : public Stmt
{
public:
    explicit ExprStmt(ExprPtr e) : m_e(std::move(e)) {}
    Flow exec(Exec &x) const override;

private:
    ExprPtr m_e;
};

class IfStmt : public Stmt
{
public:
    IfStmt(ExprPtr cond, StmtPtr then, StmtPtr otherwise)
        : m_cond(std::move(cond)), m_then(std::move(then)), m_else(std::move(otherwise))
    {
    }
    Flow exec(Exec &x) const override;

private:
    ExprPtr m_cond;
    StmtPtr m_then, m_else;
};

class WhileStmt : public Stmt
{
public:
    WhileStmt(ExprPtr cond, StmtPtr body) : m_cond(std::move(cond)), m_body(std::move(body)) {}
    Flow exec(Exec &x) const override;

private:
    ExprPtr m_cond;
    StmtPtr m_body;
};

class RepeatStmt : public Stmt
{
public:
    RepeatStmt(std::vector<StmtPtr> body, ExprPtr cond) : m_body(std::move(body)), m_cond(std::move(cond)) {}
    Flow exec(Exec &x) const override;

private:
    // The body is a statement list rather than a single statement.
    std::vector<StmtPtr> m_body;
    ExprPtr m_cond;
};

class ForStmt : public Stmt
{
public:
    ForStmt(VarRef var, ExprPtr from, ExprPtr to, bool downto, StmtPtr body)
        : m_var(var), m_from(std::move(from)), m_to(std::move(to)), m_downto(downto), m_body(std::move(body))
    {
    }
    Flow exec(Exec &x) const override;

private:
    VarRef m_var;
    ExprPtr m_from, m_to;
    // Picks the counting direction: false counts up from m_from to m_to, true counts down.
    bool m_downto;
    StmtPtr m_body;
};

class CaseStmt : public Stmt
{
public:
    struct Label
    {
        // Each label holds a low and a high expression.
        ExprPtr low, high;
    };
    struct Arm
    {
        std::vector<Label> labels;
        StmtPtr body;
    };
    CaseStmt(ExprPtr selector, std::vector<Arm> arms, std::vector<StmtPtr> elseBody)
        : m_selector(std::move(selector)), m_arms(std::move(arms)), m_else(std::move(elseBody))
    {
    }
    Flow exec(Exec &x) const override;

private:
    ExprPtr m_selector;
    std::vector<Arm> m_arms;
    std::vector<StmtPtr> m_else;
};

class FlowStmt : public Stmt
{
public:
    explicit FlowStmt(Flow f) : m_f(f) {}
    Flow exec(Exec &x) const override
    {
        x.tick(this);
        // Gives back the fixed Flow it was built with, so the statements around it can react to
        // it.
        return m_f;
    }

private:
    Flow m_f;
};

class RaiseStmt : public Stmt
{
public:
    explicit RaiseStmt(ExprPtr message) : m_message(std::move(message)) {}
    Flow exec(Exec &x) const override;

private:
    ExprPtr m_message;
};

} // namespace script
