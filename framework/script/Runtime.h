#pragma once
// Program, Expr, Stmt, Exec: the executable tree: expressions and statements, names bound to slots,
// constants, host functions and built-ins, and the state of one run.

#include "framework/script/Host.h"
#include "framework/script/ScriptError.h"
#include "framework/script/Syntax.h"
#include "framework/script/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace script {

// ---- declared types of variables, parameters and results

enum class VarType : uint8_t { Any, Integer, Real, Currency, String, Boolean, Date, Object };

struct TypeInfo
{
    VarType type = VarType::Any;
    const ClassInfo *cls = nullptr; // Object: the class, or null for any object
};

QString typeInfoName(const TypeInfo &t);
Value initialValue(const TypeInfo &t);
// Converts a value for storing into a variable of the type, or raises "Tipos incompatíveis".
void coerceInPlace(Value &v, const TypeInfo &t);

// ---- operations (Ops.cpp); they raise ScriptError without position

Value binaryOp(BinOp op, const Value &a, const Value &b);
Value unaryOp(UnOp op, const Value &a);
// For '=' in case labels: true when equal; raises when the kinds do not compare.
bool valuesEqual(const Value &a, const Value &b);
// -1, 0, 1; raises when the kinds do not compare.
int compareValues(const Value &a, const Value &b, BinOp op);
// A condition of if/while/until: a Boolean or an integer (the library's True and False).
bool conditionValue(const Value &v);
[[noreturn]] void runtimeError(const QString &message);
// Amount times amount: the exact product of two raw amounts rounded half away from zero to four
// decimals; false when it does not fit.
bool moneyProduct(int64_t a, int64_t b, int64_t &out);

// ---- one run

class Stmt;
struct Routine;

enum class Flow : uint8_t { Normal, Break, Continue, Exit };

struct RunControl
{
    int64_t maxSteps = 0;
    int maxCallDepth = 0;
    size_t stackBudget = 0;
    int64_t progressEvery = 0;
    std::function<void()> progress;
    std::atomic<bool> *cancel = nullptr;
};

class Exec
{
public:
    Exec(const RunControl &control, size_t globalCount);

    std::vector<Value> globals;
    Value *locals = nullptr;
    Value **refs = nullptr;
    Value defaultInstance;
    const Stmt *current = nullptr;
    int callDepth = 0;
    int64_t steps = 0;

    void tick(const Stmt *s)
    {
        current = s;
        if (++steps >= m_nextCheck)
            slowTick();
    }
    // Before entering a script routine: depth and stack checks.
    void enterCall(int line, int column);
    void leaveCall() { --callDepth; }

private:
    void slowTick();

    const RunControl &m_control;
    int64_t m_nextCheck = 0;
    const char *m_stackBase;
};

// ---- numbers without a Value

// An Integer, Float or Currency (raw, four decimals) as plain bytes: what the arithmetic of
// numeric expressions passes between its nodes.
struct Num
{
    Kind k;
    union {
        int64_t i; // Integer, or Currency raw
        double f;  // Float
    };
};

// The number a value holds; false when it holds no number.
[[gnu::always_inline]] inline bool numOf(const Value &v, Num &n)
{
    switch (v.kind()) {
    case Kind::Integer:
    case Kind::Currency:
        n.k = v.kind();
        n.i = v.integerValue();
        return true;
    case Kind::Float:
        n.k = Kind::Float;
        n.f = v.floatValue();
        return true;
    default:
        return false;
    }
}

inline Value valueOf(const Num &n)
{
    switch (n.k) {
    case Kind::Integer: return Value::fromInteger(n.i);
    case Kind::Float: return Value::fromFloat(n.f);
    default: return Value::fromMoney(Money::fromRaw(n.i));
    }
}

// ---- nodes

class Expr
{
public:
    virtual ~Expr() = default;
    virtual Value eval(Exec &x) const = 0;
    // The value without a copy where the node holds one (variables, constants); anything else is
    // evaluated into `tmp`.
    virtual const Value &evalRef(Exec &x, Value &tmp) const
    {
        tmp = eval(x);
        return tmp;
    }
    // Numeric nodes (see `numeric`): the number eval would give, without building a Value. False
    // when eval would give anything else or raise: the caller then evaluates the node again with
    // eval, which is harmless because a numeric node is pure, and gets eval's answer or error.
    virtual bool num(Exec &, Num &) const { return false; }
    // Integral nodes (see `integral`): the Integer eval would give; false as for num().
    virtual bool intValue(Exec &x, int64_t &v) const
    {
        Num n;
        if (!num(x, n) || n.k != Kind::Integer)
            return false;
        v = n.i;
        return true;
    }
    // The node as the condition of if, while and until: a Boolean, or an integer (the library's
    // True and False); anything else raises at the node's position.
    virtual bool test(Exec &x) const;
    int line = 0;
    int column = 0;
    // Evaluating it changes nothing (no calls anywhere below), so an operand on its left may be
    // read in place instead of copied first.
    bool pure = false;
    // A pure node that normally holds or computes a number (numeric literals and constants,
    // variables declared Integer, Double or Currency, arithmetic on such nodes): num() answers
    // for it. Only a hint: what a variable holds is still checked when it is read.
    bool numeric = false;
    // A numeric node that normally gives an Integer (integer literals and constants, variables
    // declared Integer, + - * div mod and negation of such nodes): intValue() answers for it.
    bool integral = false;

protected:
    // Gives an error raised below this node this node's position, when it has none yet.
    [[noreturn]] void rethrowHere() const;
};
using ExprPtr = std::unique_ptr<Expr>;

class Stmt
{
public:
    virtual ~Stmt() = default;
    virtual Flow exec(Exec &x) const = 0;
    int line = 0;
    int column = 0;
};
using StmtPtr = std::unique_ptr<Stmt>;

// Where a variable lives.
struct VarRef
{
    enum class Where : uint8_t { Global, Local, Ref } where = Where::Global;
    int index = 0;
    TypeInfo type;
    Value &slot(Exec &x) const
    {
        switch (where) {
        case Where::Global:
            return x.globals[index];
        case Where::Local:
            return x.locals[index];
        case Where::Ref:
            break;
        }
        return *x.refs[index];
    }
};

struct ParamInfo
{
    QString name;
    bool byRef = false;
    TypeInfo type;
};

struct Routine
{
    QString name;
    bool isFunction = false;
    std::vector<ParamInfo> params;
    TypeInfo result;
    int resultSlot = -1;
    std::vector<TypeInfo> slotTypes; // parameters first, then Result, then local variables
    std::vector<std::pair<int, ExprPtr>> constInits;
    StmtPtr body;
    int line = 0;
    int column = 0;
};

struct Program
{
    std::vector<TypeInfo> globalTypes;
    std::vector<std::pair<int, ExprPtr>> constInits;
    std::vector<std::unique_ptr<Routine>> routines;
    StmtPtr body;
};

// Runs a compiled program (Nodes.cpp).
void runProgram(const Program &p, Exec &x);

} // namespace script
