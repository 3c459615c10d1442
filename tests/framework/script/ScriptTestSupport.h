#pragma once
// Helpers for the formula language tests: run a snippet and describe its outcome as one line,
// "Integer 7", "Currency 0,1001", "erro 2:5 Divisão por zero", so tables of cases read plainly.

#include "framework/script/Interpreter.h"

#include <QString>
#include <vector>

namespace scripttest {

// "<type> <value>" of a value, with the Brazilian separators the formulas' texts use.
inline QString describe(const script::Value &v)
{
    return v.typeName() + u' ' + v.displayText();
}

inline QString describe(const script::ScriptError &e)
{
    return QStringLiteral("erro %1:%2 %3").arg(e.line()).arg(e.column()).arg(e.message());
}

// An interpreter with an `Out(v)` procedure that records what a formula hands it.
class Probe
{
public:
    Probe()
    {
        in.registerFunction(QStringLiteral("Out"), 1, script::ResultKind::None,
                            [this](script::Call &c) { out.push_back(c.arg(0)); });
    }

    // Runs a whole program; gives the last value handed to Out, or the error.
    QString run(const QString &program)
    {
        out.clear();
        try {
            in.run(program);
        } catch (const script::ScriptError &e) {
            return describe(e);
        }
        return out.empty() ? QStringLiteral("(nada)") : describe(out.back());
    }

    // Evaluates one expression (on line 1, from column 11 of "begin Out(" ... ")").
    QString eval(const QString &expression) { return run(QStringLiteral("begin Out(") + expression + QStringLiteral(") end")); }

    script::Interpreter in;
    std::vector<script::Value> out;
};

} // namespace scripttest
