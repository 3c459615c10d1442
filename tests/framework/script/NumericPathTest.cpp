// Arithmetic and comparisons on variables declared as numbers run on a path of their own (numbers
// without Values in between). Every case here runs twice with the same text but for the
// declarations: once with the operands declared Integer, Double or Currency, once declared
// Variant holding the same values, which takes the general path. Both must give the same value of
// the same type, or the same error at the same place.
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

using scripttest::Probe;

namespace {

struct Operand
{
    const char *type;   // the declared type
    const char *init;   // what the variable gets (its kind follows from the type)
};

// Integers, exact amounts and Floats, with the edges where the operations raise.
const Operand kOperands[] = {
    {"Integer", "0"},
    {"Integer", "7"},
    {"Integer", "-3"},
    {"Integer", "9223372036854775807"},
    {"Integer", "-9223372036854775807 - 1"},
    {"Currency", "0"},
    {"Currency", "0.3333"},
    {"Currency", "-2.25"},
    {"Currency", "922337203685477.5807"},
    {"Double", "1 / 3"},
    {"Double", "-2.5e0"},
    {"Double", "1e300"},
    {"Double", "0.1"},   // a Double variable holding an exact amount
    {"Double", "4"},
};

const char *const kOperators[] = {"+", "-", "*", "/", "div", "mod", "=", "<>", "<", "<=", ">", ">="};

// The program: ta and tb take the values in their own types, a and b (declared `aType`,
// `bType`) take them from there, then `body` runs.
QString program(const Operand &x, const Operand &y, const char *aType, const char *bType, const QString &body)
{
    return QStringLiteral("var ta: %1; tb: %2; a: %3; b: %4; r: Variant; ri: Integer; rd: Double; rc: Currency;\n"
                          "begin ta := %5; tb := %6; a := ta; b := tb;\n%7\nend")
        .arg(QLatin1String(x.type), QLatin1String(y.type), QLatin1String(aType), QLatin1String(bType),
             QLatin1String(x.init), QLatin1String(y.init), body);
}

// Runs body with the operands declared as numbers and as Variants; expects the same outcome.
void expectSamePaths(Probe &p, const Operand &x, const Operand &y, const QString &body)
{
    const QString typed = p.run(program(x, y, x.type, y.type, body));
    const QString general = p.run(program(x, y, "Variant", "Variant", body));
    EXPECT_EQ(typed.toStdString(), general.toStdString())
        << "a: " << x.type << " " << x.init << ", b: " << y.type << " " << y.init << "\n" << body.toStdString();
}

} // namespace

TEST(ScriptNumericPath, EveryOperatorOnEveryPairOfNumbers)
{
    Probe p;
    for (const Operand &x : kOperands)
        for (const Operand &y : kOperands)
            for (const char *op : kOperators) {
                const QString e = QStringLiteral("a %1 b").arg(QLatin1String(op));
                // as a value, nested, as a condition, and stored into variables of each kind
                expectSamePaths(p, x, y, QStringLiteral("Out(%1)").arg(e));
                expectSamePaths(p, x, y, QStringLiteral("Out((a %1 b) %1 (b - a))").arg(QLatin1String(op)));
                expectSamePaths(p, x, y, QStringLiteral("if %1 then Out('sim') else Out('não')").arg(e));
                for (const char *target : {"r", "ri", "rd", "rc"})
                    expectSamePaths(p, x, y, QStringLiteral("%1 := %2; Out(%1)").arg(QLatin1String(target), e));
                if (HasFailure())
                    return;
            }
}

TEST(ScriptNumericPath, NegationLoopsAndMixedOperands)
{
    Probe p;
    for (const Operand &x : kOperands)
        for (const Operand &y : kOperands) {
            for (const char *body : {
                     "Out(-a)",
                     "rd := a; ri := 0; while ri < 3 do begin rd := rd + b; ri := ri + 1 end; Out(rd)",
                     "Out(a * 2 + b / 4 - 1.5)",
                     "Out((a mod 7) * 3 + b div 2)",
                     "rd := a * 0.5 + b / 4; Out(rd)",
                     "Out(a + 'x')",
                     "Out(a = True)",
                 }) {
                expectSamePaths(p, x, y, QString::fromUtf8(body));
            }
            if (HasFailure())
                return;
        }
}

TEST(ScriptNumericPath, AVariableHoldingAnotherKindTakesTheGeneralPath)
{
    // An untyped var parameter can leave a text, an amount or a Boolean in a variable declared
    // Integer or Double: what the variable holds decides, not its declaration.
    const QString prog = QStringLiteral("procedure Put(var v; x: Variant); begin v := x end;\n"
                                        "var n, m: %1; d: %2; ri: Integer; rd: Double;\nbegin\nm := 2; %3\nend");
    const std::pair<const char *, const char *> cases[] = {
        {"Put(n, 'abc'); Out(n + m)", "erro 4:30 Tipos incompatíveis na operação '+': String e Integer"},
        {"Put(n, 'abc'); Out(n + 'd')", "String abcd"},
        {"Put(n, 'abc'); Out(n * 2)", "erro 4:30 Tipos incompatíveis na operação '*': String e Integer"},
        {"Put(n, 2.5); Out(n * m)", "Currency 5"},
        {"Put(n, 2.5); ri := n + 1", "erro 4:22 Tipos incompatíveis: não é possível atribuir Currency a uma variável Integer"},
        {"Put(n, 1 / 4); rd := n + m; Out(rd)", "Double 2,25"},
        {"Put(n, 'b'); if n > 'a' then Out('maior')", "String maior"},
        {"Put(d, True); if d = 1 then Out('um')", "String um"},
        {"Put(d, True); Out(d + 1)", "erro 4:29 Tipos incompatíveis na operação '+': Boolean e Integer"},
        {"Put(d, 'x'); Out(-d)", "erro 4:26 Tipo incompatível na operação '-': String"},
    };
    Probe p;
    for (const auto &[body, expected] : cases) {
        const QString typed = p.run(prog.arg(QStringLiteral("Integer"), QStringLiteral("Double"), QString::fromUtf8(body)));
        const QString general = p.run(prog.arg(QStringLiteral("Variant"), QStringLiteral("Variant"), QString::fromUtf8(body)));
        EXPECT_EQ(typed.toStdString(), expected) << body;
        EXPECT_EQ(general.toStdString(), expected) << body;
    }
}

TEST(ScriptNumericPath, StepsCountTheSameWhicheverPath)
{
    const QString loop = QStringLiteral("var i, n: %1; begin n := 0; for i := 1 to 50 do begin n := n + i mod 7; "
                                        "if n > 20 then n := n - 20 end; Out(n) end");
    Probe typed, general;
    EXPECT_EQ(typed.run(loop.arg(QStringLiteral("Integer"))).toStdString(), "Integer 8");
    EXPECT_EQ(general.run(loop.arg(QStringLiteral("Variant"))).toStdString(), "Integer 8");
    EXPECT_EQ(typed.in.lastStepCount(), general.in.lastStepCount());
}
