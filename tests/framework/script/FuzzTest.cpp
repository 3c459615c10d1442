// Random, truncated and mangled formulas: each one compiles or not, runs or not, but always ends
// with a result or a ScriptError, soon, and never takes the program down.
#include "tests/support/SourceTree.h"
#include "SampleLibrary.h"
#include "ScriptTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <array>
#include <random>

namespace {

// Keywords, operators, edge literals (the largest int64, 1e308, an empty string), comments, host
// names and whole phrases, drawn at random to build or mangle sources.
const char *const kVocabulary[] = {
    "begin", "end", "var", "const", "if", "then", "else", "while", "do", "for", "to", "downto", "repeat", "until",
    "case", "of", "exit", "break", "continue", "raise", "procedure", "function", "not", "and", "or", "xor", "div",
    "mod", "nil", ":=", "=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "(", ")", ",", ";", ":", ".", "..",
    "x", "y", "s", "i", "Integer", "Double", "Currency", "String", "Boolean", "TDateTime", "TApuracao", "TQuery",
    "True", "False", "0", "1", "-1", "9223372036854775807", "0.5", "1e308", "'a'", "''", "#13", "{c}", "(*c*)",
    "//c\n", "Apuracao", "Valor", "Valor_Base", "Gravar", "Mes", "ExecSQL", "Eof", "Next", "GetValue", "Copy",
    "Length", "FormatFloat", "'#,##0.00'", "EncodeDate", "Round", "RoundTo", "Inc", "Exception", "Create", "Out",
    "SaldoApurado", "Abatimento", "self", "Caption", "mvSaida", "tipoICMS", "\n", " ", "s + s", "while True do",
};

// Small programs that reach most of the language, mangled below.
const char *const kSeeds[] = {
    "var i, n: Integer; s: String; begin for i := 1 to 10 do begin n := n + i mod 3; s := s + IntToStr(i) end; Out(s) end",
    "function F(n: Integer): Integer; begin if n < 2 then Result := 1 else Result := n * F(n - 1) end; begin Out(F(6)) end",
    "var q: TQuery; t: Currency; begin q := ExecSQL('x'); q.First; while not q.Eof do begin t := t + q.GetValue('v'); q.Next end end",
    "var b, t: Currency; begin b := SaldoApurado(7, 0, '02', 0, 1, EncodeDate(2024, 3, 1), True, t); Apuracao.Valor := b * 0.18 - t; Apuracao.Gravar end",
    "var s: String; begin case Length(s) of 0: s := 'a'; 1..5: s := s + s else raise Exception.Create('x') end; repeat s := s + s until Length(s) > 64 end",
    "var d: TDateTime; begin d := EncodeDate(2024, 2, 28) + 1; Out(FormatFloat('#,##0.00', d - EncodeDate(2024, 1, 1))) end",
};

// One interpreter serves every case, with the library registered once. The query always has a
// single row with a column V of 3.
class Sandbox
{
public:
    Sandbox()
    {
        scripttest::registerSampleLibrary(probe.in, screen);
        apu.base = {Money::fromInt(100), Money::fromInt(200), Money()};
        screen.current = &apu;
        screen.taxes = {&apu};
        screen.query.rows = {{{QStringLiteral("V"), script::Value::fromMoney(Money::fromInt(3))}}};
        script::Interpreter::Limits l;
        // The limit counts steps rather than time, so a case such as "while True do" ends with a
        // ScriptError at the same point on any machine.
        l.maxSteps = 20000;
        probe.in.setLimits(l);
    }

    // Compiles and runs; fails the test on anything but a ScriptError (the step limit ends a
    // case that would run long, whatever the machine's speed).
    void check(const QString &src)
    {
        // A compile error skips execute; compiled and finished record how far each case got.
        try {
            probe.in.compile(src);
            ++compiled;
            probe.in.execute();
            ++finished;
        } catch (const script::ScriptError &e) {
            // Every error points somewhere in the text.
            ASSERT_GE(e.line(), 1) << e.message().toStdString() << " in: " << src.toStdString();
        } catch (const std::exception &e) {
            // FAIL and the ASSERT above return from check before cases is counted, and each caller
            // stops on HasFatalFailure.
            FAIL() << "unexpected exception " << e.what() << " for: " << src.toStdString();
        } catch (...) {
            FAIL() << "unexpected exception for: " << src.toStdString();
        }
        ++cases;
    }

    scripttest::Probe probe;
    scripttest::SampleScreen screen;
    scripttest::SampleApuracao apu;
    int cases = 0;
    int compiled = 0;  // how far the cases got: a fuzz that never reaches the evaluator proves little
    int finished = 0;
};

// An open failure is ignored here and gives an empty string; TruncatedFormulas asserts that the
// result is not empty.
QString seedFormula()
{
    QFile f(SourcePath("/tests/framework/script/ApuraICMS.apu"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(ScriptFuzz, TruncatedFormulas)
{
    Sandbox box;
    const QString formula = seedFormula();
    ASSERT_FALSE(formula.isEmpty());
    // Prefixes in steps of 5 characters, from the empty text up to the largest multiple of 5 not
    // beyond the size.
    for (int cut = 0; cut <= formula.size(); cut += 5) {
        box.check(formula.left(cut));
        if (HasFatalFailure())
            return;
    }
    for (const char *seed : kSeeds) {
        const QString s = QString::fromUtf8(seed);
        // Each seed is cut at every position, and both the prefix and the suffix are checked.
        for (int cut = 0; cut <= s.size(); ++cut) {
            box.check(s.left(cut));
            box.check(s.mid(cut));
            if (HasFatalFailure())
                return;
        }
    }
    // Many prefixes still run to the end, so the evaluator is reached as well as the parser.
    EXPECT_GT(box.finished, 50);
}

TEST(ScriptFuzz, RandomTokenSequences)
{
    // Mostly refused by the parser: this is the parser's and the lexer's test.
    Sandbox box;
    std::mt19937 rng(11);
    const int vocab = static_cast<int>(std::size(kVocabulary));
    for (int n = 0; n < 3000; ++n) {
        QString src;
        const int len = 1 + static_cast<int>(rng() % 60);
        // Odd cases wrap the tokens in declarations and begin/end, so more of them get past the
        // program header into statement parsing.
        if (n % 2)
            src += QStringLiteral("var x, y, i: Integer; s: String; begin ");
        for (int k = 0; k < len; ++k)
            src += QString::fromUtf8(kVocabulary[rng() % vocab]) + u' ';
        if (n % 2)
            src += QStringLiteral(" end");
        box.check(src);
        if (HasFatalFailure())
            return;
    }
}

namespace {

// Random programs that follow the grammar. Expressions mostly have the type their place needs,
// and now and then another one, so most programs compile, many run to the end and the rest stop
// on a type, range or limit error somewhere in the middle.
class ProgramGenerator
{
public:
    explicit ProgramGenerator(unsigned seed) : m_rng(seed) {}

    // Declares a variable of each kind and a recursive F that calls itself down to n <= 0, so a
    // large argument ends on the step limit. It then adds one to six statements.
    QString program()
    {
        QString p = QStringLiteral("var x, y, i: Integer; s: String; c: Currency; d: Double; b: Boolean; "
                                   "v: Variant; t: TDateTime; q: TQuery;\n"
                                   "function F(n: Integer; var r: Variant): Variant; begin r := n; Result := ");
        p += expr(Num, 2) + QStringLiteral("; if n > 0 then Result := F(n - 1, r) end;\nbegin\n");
        const int n = 1 + pick(6);
        for (int k = 0; k < n; ++k)
            p += stmt(3) + QStringLiteral(";\n");
        return p + QStringLiteral("end");
    }

private:
    enum Type { Int, Num, Str, Bool, Date };

    // Modulo of the generator's output: a value in [0, n).
    int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }

    // Mostly the wanted type; one time in eight any type at all.
    Type drift(Type t) { return pick(8) ? t : static_cast<Type>(pick(5)); }

    QString stmt(int depth)
    {
        // At depth 0 only cases 0 to 2 can be chosen, and none of them recurses into stmt, so
        // statements nest at most 3 deep. Cases 0 to 11 plus the default make 13 choices.
        switch (depth <= 0 ? pick(3) : pick(13)) {
        case 0: {
            // v is declared Variant but is given numeric expressions.
            static const std::pair<const char *, Type> vars[] = {{"x", Int}, {"y", Int}, {"s", Str}, {"c", Num},
                                                                 {"d", Num}, {"b", Bool}, {"t", Date}, {"v", Num}};
            const auto &v = vars[pick(8)];
            return QString::fromLatin1(v.first) + QStringLiteral(" := ") + expr(drift(v.second), 3);
        }
        case 1: return QStringLiteral("Out(") + expr(static_cast<Type>(pick(5)), 3) + u')';
        case 2: return QStringLiteral("Apuracao.Valor := ") + expr(drift(Num), 2);
        case 3: return QStringLiteral("if ") + expr(drift(Bool), 2) + QStringLiteral(" then ") + stmt(depth - 1) + QStringLiteral(" else ") + stmt(depth - 1);
        case 4: return QStringLiteral("while ") + expr(drift(Bool), 2) + QStringLiteral(" do begin ") + stmt(depth - 1) + QStringLiteral("; ") + stmt(depth - 1) + QStringLiteral(" end");
        case 5: return QStringLiteral("for i := ") + expr(drift(Int), 1) + (pick(2) ? QStringLiteral(" to ") : QStringLiteral(" downto ")) + expr(drift(Int), 1) + QStringLiteral(" do ") + stmt(depth - 1);
        // The body runs first, then a random condition may break out; otherwise until decides
        // whether to loop again.
        case 6: return QStringLiteral("repeat ") + stmt(depth - 1) + QStringLiteral("; if ") + expr(drift(Bool), 1) + QStringLiteral(" then break until ") + expr(drift(Bool), 2);
        case 7: return QStringLiteral("case ") + expr(drift(Int), 1) + QStringLiteral(" of 0: ") + stmt(depth - 1) + QStringLiteral("; 1..3, 5: ") + stmt(depth - 1) + QStringLiteral(" else ") + stmt(depth - 1) + QStringLiteral(" end");
        case 8: return QStringLiteral("Inc(x, ") + expr(drift(Int), 1) + u')';
        // The SQL text is random, but the sample query returns its rows anyway, so the read loop
        // still runs.
        case 9: return QStringLiteral("begin q := ExecSQL(") + expr(drift(Str), 1) + QStringLiteral("); while not q.Eof do begin v := q.GetValue('v'); q.Next end end");
        case 10: return QStringLiteral("v := F(") + expr(drift(Int), 1) + QStringLiteral(", v)");
        // Three times in four Gravar; otherwise a raise with a string expression.
        case 11: return pick(4) ? QStringLiteral("Apuracao.Gravar") : QStringLiteral("raise ") + expr(drift(Str), 1);
        default: return QStringLiteral("begin ") + stmt(depth - 1) + QStringLiteral("; ") + stmt(depth - 1) + QStringLiteral(" end");
        }
    }

    // The argument to each pick matches the length of its list: 10, 8, 5, 4 and 3.
    QString leaf(Type t)
    {
        static const char *ints[] = {"0", "1", "-1", "7", "x", "y", "i", "9223372036854775807", "Mes", "Length(s)"};
        static const char *nums[] = {"0.5", "1.0005", "2.5e0", "1e300", "c", "d", "-3.75", "Apuracao.Valor"};
        static const char *strs[] = {"'a'", "''", "'12'", "s", "'#,##0.00'"};
        static const char *bools[] = {"True", "False", "b", "(x > y)"};
        static const char *dates[] = {"t", "EncodeDate(2024, 2, 29)", "Date"};
        switch (t) {
        case Int: return QString::fromLatin1(ints[pick(10)]);
        case Num: return QString::fromLatin1(nums[pick(8)]);
        case Str: return QString::fromLatin1(strs[pick(5)]);
        case Bool: return QString::fromLatin1(bools[pick(4)]);
        // Date leaves the switch and takes the dates list below.
        case Date: break;
        }
        return QString::fromLatin1(dates[pick(3)]);
    }

    QString expr(Type t, int depth)
    {
        // At depth 0, or one time in three, a leaf is returned, so every expression ends.
        if (depth <= 0 || pick(3) == 0)
            return leaf(t);
        const int d = depth - 1;
        switch (t) {
        case Int:
            switch (pick(6)) {
            case 0: return u'(' + expr(drift(Int), d) + QString::fromLatin1(std::array{" + ", " - ", " * ", " div ", " mod ", " and ", " xor "}[pick(7)]) + expr(drift(Int), d) + u')';
            case 1: return QStringLiteral("Round(") + expr(drift(Num), d) + u')';
            case 2: return QStringLiteral("Length(") + expr(drift(Str), d) + u')';
            case 3: return QStringLiteral("-") + expr(drift(Int), d);
            // The difference of two dates, used as an integer.
            case 4: return QStringLiteral("(") + expr(drift(Date), d) + QStringLiteral(" - ") + expr(drift(Date), d) + u')';
            default: return QStringLiteral("Pos(") + expr(drift(Str), d) + QStringLiteral(", ") + expr(drift(Str), d) + u')';
            }
        case Num:
            switch (pick(5)) {
            case 0: return u'(' + expr(drift(Num), d) + QString::fromLatin1(std::array{" + ", " - ", " * ", " / "}[pick(4)]) + expr(drift(Num), d) + u')';
            case 1: return QStringLiteral("Apuracao.Valor_Base(") + expr(drift(Int), d) + u')';
            case 2: return QStringLiteral("RoundTo(") + expr(drift(Num), d) + QStringLiteral(", -2)");
            case 3: return QStringLiteral("F(") + expr(drift(Int), d) + QStringLiteral(", v)");
            default: return QStringLiteral("Abs(") + expr(drift(Num), d) + u')';
            }
        case Str:
            switch (pick(4)) {
            case 0: return u'(' + expr(drift(Str), d) + QStringLiteral(" + ") + expr(drift(Str), d) + u')';
            case 1: return QStringLiteral("Copy(") + expr(drift(Str), d) + QStringLiteral(", ") + expr(drift(Int), d) + QStringLiteral(", ") + expr(drift(Int), d) + u')';
            case 2: return QStringLiteral("FormatFloat('#,##0.00;(0.0)', ") + expr(drift(Num), d) + u')';
            default: return QStringLiteral("IntToStr(") + expr(drift(Int), d) + u')';
            }
        case Bool:
            switch (pick(3)) {
            case 0: return u'(' + expr(drift(Num), d) + QString::fromLatin1(std::array{" = ", " <> ", " < ", " >= "}[pick(4)]) + expr(drift(Num), d) + u')';
            case 1: return QStringLiteral("not ") + expr(drift(Bool), d);
            default: return u'(' + expr(drift(Bool), d) + (pick(2) ? QStringLiteral(" and ") : QStringLiteral(" or ")) + expr(drift(Bool), d) + u')';
            }
        case Date:
            break;
        }
        // Date: a date expression plus or minus an integer expression.
        return u'(' + expr(drift(Date), d) + (pick(2) ? QStringLiteral(" + ") : QStringLiteral(" - ")) + expr(drift(Int), d) + u')';
    }

    std::mt19937 m_rng;
};

} // namespace

// Seed 3. Almost all programs must compile, and at least 300 must run to the end.
TEST(ScriptFuzz, RandomWellFormedPrograms)
{
    Sandbox box;
    ProgramGenerator gen(3);
    for (int n = 0; n < 3000; ++n) {
        box.check(gen.program());
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(box.compiled, 2900);
    EXPECT_GT(box.finished, 300);
}

TEST(ScriptFuzz, MangledPrograms)
{
    // Token-level edits of working programs: a word dropped, doubled or swapped for another.
    Sandbox box;
    // Seed 7, so the same 3000 mangled programs are checked every time.
    std::mt19937 rng(7);
    std::vector<QString> seeds;
    for (const char *s : kSeeds)
        seeds.push_back(QString::fromUtf8(s));
    seeds.push_back(seedFormula());
    const int vocab = static_cast<int>(std::size(kVocabulary));
    for (int n = 0; n < 3000; ++n) {
        // Words are chunks split on single spaces, not lexer tokens, so an edit can cut across a
        // token.
        QStringList words = seeds[rng() % seeds.size()].split(u' ');
        const int edits = 1 + static_cast<int>(rng() % 2);
        // One or two edits; the emptiness check keeps at from dividing by zero after removals.
        for (int e = 0; e < edits && !words.isEmpty(); ++e) {
            const int at = static_cast<int>(rng() % words.size());
            switch (rng() % 4) {
            case 0:
                words.removeAt(at);
                break;
            case 1:
                words.insert(at, words[at]);
                break;
            case 2:
                words[at] = QString::fromUtf8(kVocabulary[rng() % vocab]);
                break;
            default:
                // Inserts a character with a code from 1 to 0x2FF; size + 1 lets it land after the
                // last character.
                words[at].insert(static_cast<int>(rng() % (words[at].size() + 1)), QChar(static_cast<char16_t>(1 + rng() % 0x2FF)));
                break;
            }
        }
        box.check(words.join(u' '));
        if (HasFatalFailure())
            return;
    }
    // Every case ended without a fatal failure.
    EXPECT_EQ(box.cases, 3000);
    EXPECT_GT(box.compiled, 150);
    EXPECT_GT(box.finished, 30);
}
