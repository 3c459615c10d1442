#pragma once
// SynProgram, SynExpr, SynStmt: the parser's tree: the formula as written, names not yet bound. The
// compiler turns it into the executable tree of Nodes.h.

#include "framework/script/Value.h"

#include <QString>
#include <memory>
#include <vector>

namespace script {

enum class BinOp { Add, Sub, Mul, Divide, IntDiv, Mod, And, Or, Xor, Shl, Shr, Eq, Ne, Lt, Le, Gt, Ge };
enum class UnOp { Neg, Plus, Not };

QString opSpelling(BinOp op);

struct SynExpr;
struct SynStmt;
using SynExprPtr = std::unique_ptr<SynExpr>;
using SynStmtPtr = std::unique_ptr<SynStmt>;

struct SynExpr
{
    enum class K { Literal, Nil, Name, Member, Call, Unary, Binary };
    K k = K::Literal;
    int line = 0;
    int column = 0;
    int height = 1;    // depth of the tree below, kept bounded so evaluation cannot exhaust the stack
    Value literal;     // Literal
    QString name;      // Name; Member: the member's name
    BinOp bop = BinOp::Add;
    UnOp uop = UnOp::Neg;
    SynExprPtr a, b;   // Member: a = object; Call: a = callee; Unary: a; Binary: a, b
    std::vector<SynExprPtr> args; // Call
};

struct SynCaseArm
{
    struct Label
    {
        SynExprPtr low, high; // high only for a range
    };
    std::vector<Label> labels;
    SynStmtPtr body;
};

struct SynStmt
{
    enum class K { Empty, Compound, Assign, Call, If, While, Repeat, For, Case, Exit, Break, Continue, Raise };
    K k = K::Empty;
    int line = 0;
    int column = 0;
    std::vector<SynStmtPtr> list;   // Compound, Repeat, Case's else part
    SynExprPtr target;              // Assign target; For control variable (a Name)
    SynExprPtr expr;                // Assign value; Call; If/While/Repeat condition; For start; Case selector; Raise
    SynExprPtr expr2;               // For end
    SynStmtPtr body;                // If then-part; While and For body
    SynStmtPtr other;               // If else-part
    bool downto = false;
    bool hasElse = false;           // Case
    std::vector<SynCaseArm> arms;   // Case
};

struct SynType
{
    QString name; // empty: no type given (holds any value)
    int line = 0;
    int column = 0;
};

struct SynVar
{
    QString name;
    SynType type;
    int line = 0;
    int column = 0;
};

struct SynConst
{
    QString name;
    SynExprPtr value;
    int line = 0;
    int column = 0;
};

struct SynParam
{
    QString name;
    bool byRef = false;
    SynType type;
    int line = 0;
    int column = 0;
};

struct SynRoutine
{
    QString name;
    bool isFunction = false;
    std::vector<SynParam> params;
    SynType result;
    std::vector<SynVar> vars;
    std::vector<SynConst> consts;
    SynStmtPtr body;
    int line = 0;
    int column = 0;
};

struct SynProgram
{
    std::vector<SynVar> vars;
    std::vector<SynConst> consts;
    std::vector<std::unique_ptr<SynRoutine>> routines;
    SynStmtPtr body; // a Compound
};

} // namespace script
