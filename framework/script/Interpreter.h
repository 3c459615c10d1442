#pragma once
// Interpreter runs formulas, one per assessment screen. The host registers its library (constants,
// functions, classes, named objects, a default instance), then compiles a formula's text and
// executes it, as often as it likes. A formula reaches nothing but what the host registers and the
// language's own routines: no files, processes, network or database of its own.
//
//   script::Interpreter in;
//   in.registerConstant("tipoICMS", script::Value::fromString("02"));
//   auto &cls = in.registerClass<TApuracao>("TApuracao");
//   cls.addProperty<TApuracao>("Valor", get, set);
//   in.registerFunction("Apuracao", 0, cls, [&](script::Call &c) { c.setResult(cls.wrap(current)); });
//   in.compile(text);   // ScriptError (Syntax) with line and column
//   in.execute();       // ScriptError (Runtime, Raised, Host, Limit, Cancelled) with line and column
//
// Everything runs on the calling thread. A long run calls the progress handler every so many
// steps (where the screen lets events through); requestCancel(), from the handler or another
// thread, stops the run at the next check.
//
// The language (names without regard to case):
//   [program Name;]  var a, b: Integer; c: Currency; ...  const N = expr;
//   procedure P(x: Integer; var r: Double); ... begin ... end;
//   function F(x: Variant): Currency; ... begin Result := ...; (or F := ...) end;
//   begin ... end[.]   -- or just the statements
// Statements: :=, if/then/else, while/do, for := to/downto do, repeat/until,
//   case x of 1: ...; 2, 3: ...; 4..9: ... else ... end, begin/end, exit, break, continue,
//   raise Exception.Create('text') (or raise 'text'), calls with or without parentheses,
//   obj.Prop := v, obj.Method(args), obj.Method.
// Types: Integer (and its Delphi aliases), Double/Real/Extended, Currency, String/Char, Boolean,
//   TDateTime/TDate, Variant, TObject and the host's classes.
// Operators: + - * / div mod, = <> < <= > >=, not and or xor shl shr; '+' joins texts and adds days
//   to dates; a date minus a date is days. True/False are Booleans unless the host registers
//   others (the assessment's library registers the integers 1 and 0; not, and, or and xor treat
//   0 and 1 as False and True, other integers bitwise). See Value.h for numbers and amounts.
// Comments: { }, (* *), //.
// Built-ins: Abs Round RoundTo Trunc Int Frac IntToStr StrToInt FloatToStr StrToFloat FormatFloat
//   DateToStr StrToDate Copy Pos Length UpperCase LowerCase Trim EncodeDate DecodeDate YearOf
//   MonthOf DayOf Date Inc Dec. Host registrations with the same name win.

#include "framework/script/Host.h"
#include "framework/script/ScriptError.h"
#include "framework/script/Value.h"

#include <QString>
#include <functional>
#include <memory>

namespace script {

class Interpreter
{
public:
    struct Limits
    {
        int64_t maxSteps = 50'000'000;   // statements and loop turns per run; 0 = no limit
        int maxCallDepth = 500;          // nested calls of the formula's own routines
        size_t stackBudget = 2u << 20;   // bytes of stack a run may use below execute()
        int maxSourceLength = 1'000'000; // characters of formula text
        int maxNesting = 200;            // nested blocks and parentheses
    };

    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter &) = delete;
    Interpreter &operator=(const Interpreter &) = delete;

    // ---- the host's library (names without regard to case; a name registered again replaces
    // the earlier registration for formulas compiled afterwards)
    void registerConstant(const QString &name, const Value &value);
    void registerFunction(const QString &name, int argCount, ResultType result, Handler handler, int extraResults = 0);
    template<class T>
    ClassInfo &registerClass(const QString &name)
    {
        return addClass(name, std::type_index(typeid(T)));
    }
    ClassInfo *findClass(const QString &name) const;
    // What is registered under a name (without regard to case): null / false when nothing is.
    const FunctionInfo *findFunction(const QString &name) const;
    bool findConstant(const QString &name, Value &value) const;
    // A named object the formulas reach by its name (`self`). Its value can be replaced later;
    // formulas read the current one.
    void registerObject(const QString &name, const Value &object);
    // The object whose members formulas may use without qualification.
    void setDefaultInstance(const Value &object);

    void setLimits(const Limits &limits);
    const Limits &limits() const;
    // Called every `everySteps` steps during a run; it may let events through and call
    // requestCancel(). What it throws stops the run.
    void setProgressHandler(std::function<void()> handler, int64_t everySteps = 20000);
    void requestCancel();

    // ---- formulas
    // Compiles the text; on failure no formula stays compiled.
    void compile(const QString &source);
    bool isCompiled() const;
    const QString &source() const;
    // Runs the compiled formula from the start with fresh variables.
    void execute();
    void run(const QString &source)
    {
        compile(source);
        execute();
    }
    // Steps counted by the last run.
    int64_t lastStepCount() const;

private:
    ClassInfo &addClass(const QString &name, std::type_index type);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace script
