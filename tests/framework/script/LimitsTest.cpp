// A formula cannot hang or crash the program: endless loops and recursion stop at the host's
// limits, deep nesting and huge texts are refused, and the host can cancel a long run.
#include "ScriptTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

using script::ScriptError;

namespace {

ScriptError runExpectingError(script::Interpreter &in, const QString &src)
{
    try {
        in.run(src);
    } catch (const ScriptError &e) {
        return e;
    }
    ADD_FAILURE() << "no error for: " << src.left(80).toStdString();
    return ScriptError(ScriptError::Kind::Runtime, QString());
}

} // namespace

TEST(ScriptLimits, EndlessLoopsStopAtTheStepLimit)
{
    script::Interpreter in;
    script::Interpreter::Limits l;
    l.maxSteps = 100000;
    in.setLimits(l);
    const std::vector<std::pair<const char *, int>> loops = {
        {"var n: Integer;\nbegin\n  while 1 = 1 do\n    n := n + 1\nend", 3},
        {"begin\n  repeat\n  until False\nend", 2},
        {"var i: Integer;\nbegin\n  for i := 0 to 9223372036854775807 do ;\nend", 3},
        {"var i: Integer;\nbegin\n  while True do begin i := 0; continue end\nend", 3},
    };
    for (const auto &[src, line] : loops) {
        const ScriptError e = runExpectingError(in, QString::fromUtf8(src));
        EXPECT_EQ(e.kind(), ScriptError::Kind::Limit) << src;
        EXPECT_TRUE(e.message().contains(QStringLiteral("limite de 100000 passos"))) << e.message().toStdString();
        EXPECT_GE(e.line(), line) << src;
        // Stopped at the limit, not some way past it.
        EXPECT_LE(in.lastStepCount(), l.maxSteps + 1) << src;
    }
}

TEST(ScriptLimits, EndlessRecursionStops)
{
    script::Interpreter in;
    const ScriptError e = runExpectingError(
        in, QStringLiteral("function F(n: Integer): Integer;\nbegin\n  Result := F(n + 1)\nend;\nbegin\n  F(0)\nend"));
    EXPECT_EQ(e.kind(), ScriptError::Kind::Limit);
    EXPECT_TRUE(e.message().contains(QStringLiteral("chamadas aninhadas"))) << e.message().toStdString();
    EXPECT_EQ(e.line(), 3);

    // With the depth limit set absurdly high, the stack budget still stops it before a crash.
    script::Interpreter::Limits l;
    l.maxCallDepth = 100000000;
    in.setLimits(l);
    const ScriptError mutual = runExpectingError(
        in, QStringLiteral("procedure B(n: Integer); begin if n >= 0 then A(n + 1) end;\n"
                           "procedure A(n: Integer); begin B((n * 2 + 1) div 2) end;\nbegin A(1) end"));
    EXPECT_EQ(mutual.kind(), ScriptError::Kind::Limit);
}

TEST(ScriptLimits, DeepNestingAndHugeTextsAreErrors)
{
    script::Interpreter in;
    const std::vector<QString> deep = {
        QStringLiteral("begin Out(") + QString(5000, u'(') + u'1' + QString(5000, u')') + QStringLiteral(") end"),
        QString(5000, u' ').replace(u' ', QStringLiteral("begin ")) + QString(5000, u' ').replace(u' ', QStringLiteral(" end")),
        QStringLiteral("var b: Boolean; begin b := ") + QString(5000, u' ').replace(u' ', QStringLiteral("not ")) + QStringLiteral("b end"),
        QString(5000, u' ').replace(u' ', QStringLiteral("if 1 = 1 then ")) + QStringLiteral("exit"),
    };
    for (const QString &src : deep) {
        const ScriptError e = runExpectingError(in, src);
        EXPECT_EQ(e.kind(), ScriptError::Kind::Syntax);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Aninhamento excessivo"))) << e.message().toStdString();
    }
    // A long flat chain builds a deep tree without deep parsing: refused as well.
    QString chain = QStringLiteral("var x: Integer; begin x := 1");
    for (int i = 0; i < 100000; ++i)
        chain += QStringLiteral(" + 1");
    chain += QStringLiteral(" end");
    const ScriptError c = runExpectingError(in, chain);
    EXPECT_EQ(c.message().toStdString(), "Expressão complexa demais: divida-a em partes");

    const ScriptError big = runExpectingError(in, QString(2'000'000, u' ') + QStringLiteral("begin end"));
    EXPECT_EQ(big.kind(), ScriptError::Kind::Limit);
    EXPECT_TRUE(big.message().startsWith(QStringLiteral("O texto da fórmula é grande demais")));
}

TEST(ScriptLimits, RunawayTextGrowthStops)
{
    script::Interpreter in;
    const ScriptError e =
        runExpectingError(in, QStringLiteral("var s: String;\nbegin\n  s := 'x';\n  while True do\n    s := s + s\nend"));
    EXPECT_EQ(e.kind(), ScriptError::Kind::Runtime);
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Texto longo demais")));
    EXPECT_EQ(e.line(), 5);
    EXPECT_EQ(e.column(), 12);
}

TEST(ScriptLimits, HostCancelsALongRunFromItsProgressHandler)
{
    script::Interpreter in;
    int calls = 0;
    // The screen lets events through here and checks its cancel flag, set by the user's button.
    bool userPressedCancel = false;
    in.setProgressHandler(
        [&] {
            ++calls;
            QCoreApplication::processEvents();
            if (calls == 3)
                userPressedCancel = true;
            if (userPressedCancel)
                in.requestCancel();
        },
        1000);
    const ScriptError e = runExpectingError(in, QStringLiteral("var n: Integer;\nbegin\n  while True do\n    Inc(n)\nend"));
    EXPECT_EQ(e.kind(), ScriptError::Kind::Cancelled);
    EXPECT_EQ(e.message().toStdString(), "Execução da fórmula cancelada");
    EXPECT_EQ(calls, 3);
    EXPECT_GE(e.line(), 3);
    EXPECT_LE(in.lastStepCount(), 3001);

    // The next run starts uncancelled.
    calls = -100;
    userPressedCancel = false;
    in.run(QStringLiteral("var n: Integer; begin for n := 1 to 10 do ; end"));
}

TEST(ScriptLimits, CancelFromAnotherThreadWithoutAHandler)
{
    script::Interpreter in;
    script::Interpreter::Limits l;
    l.maxSteps = 0; // no step limit: only the cancel can stop it
    in.setLimits(l);
    std::thread canceller([&in] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        in.requestCancel();
    });
    const ScriptError e = runExpectingError(in, QStringLiteral("var n: Integer; begin while True do n := n xor 1 end"));
    canceller.join();
    EXPECT_EQ(e.kind(), ScriptError::Kind::Cancelled);
}
