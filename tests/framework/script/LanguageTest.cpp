// The formula language on its own: values, operators, statements and errors, as tables of
// snippets and what they give.
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

using scripttest::Probe;

namespace {

struct Case
{
    const char *source;
    const char *expected;
};

void runTable(Probe &p, const std::vector<Case> &cases, bool expressions)
{
    for (const Case &c : cases) {
        const QString src = QString::fromUtf8(c.source);
        const QString got = expressions ? p.eval(src) : p.run(src);
        EXPECT_EQ(got.toStdString(), std::string(c.expected)) << "source: " << c.source;
    }
}

// The library the assessment registers defines True and False as the integers 1 and 0.
void registerLibraryBooleans(script::Interpreter &in)
{
    in.registerConstant(QStringLiteral("True"), script::Value::fromInteger(1));
    in.registerConstant(QStringLiteral("False"), script::Value::fromInteger(0));
}

} // namespace

TEST(ScriptLanguage, ArithmeticAndPrecedence)
{
    Probe p;
    runTable(p,
             {
                 {"1 + 2 * 3", "Integer 7"},
                 {"(1 + 2) * 3", "Integer 9"},
                 {"-2 * 3 + 10 div 3", "Integer -3"},
                 {"2 + 3 * 4 - 10 div 4 mod 2", "Integer 14"},
                 {"-7 div 2", "Integer -3"},
                 {"-7 mod 2", "Integer -1"},
                 // integer versus float division
                 {"7 / 2", "Double 3,5"},
                 {"6 / 3", "Double 2"},
                 {"7 div 2", "Integer 3"},
                 {"1.5 div 2", "erro 1:15 A operação 'div' requer números inteiros; encontrado Currency e Integer"},
                 // division by zero, at the operator
                 {"1 div 0", "erro 1:13 Divisão por zero"},
                 {"5 mod (3 - 3)", "erro 1:13 Divisão por zero"},
                 {"1 / 0", "erro 1:13 Divisão por zero"},
                 {"9223372036854775807 + 1", "erro 1:31 Estouro de capacidade em operação com inteiros"},
                 {"1 + 'a'", "erro 1:13 Tipos incompatíveis na operação '+': Integer e String"},
             },
             true);
}

TEST(ScriptLanguage, AmountsStayExact)
{
    Probe p;
    runTable(p,
             {
                 {"0.1 + 0.2", "Currency 0,3"},
                 {"0.1 + 0.2 = 0.3", "Boolean True"},
                 {"2 * 3.5", "Currency 7"},
                 {"10.5 * 0.175", "Currency 1,8375"},
                 // amount times amount: the exact product rounded half away from zero to 4 decimals
                 {"0.3333 * 0.3333", "Currency 0,1111"},
                 {"1 = 1.0", "Boolean True"},
                 // '/' and exponents give binary Floats
                 {"1.0005 / 10", "Double 0,10005"},
                 {"1e2 + 1", "Double 101"},
                 {"0.5e0 * 3", "Double 1,5"},
             },
             true);
    runTable(p,
             {
                 // a Float stored as an amount is read as its decimal text first: 0.10005 -> 0.1001
                 {"var c: Currency; begin c := 1.0005 / 10; Out(c) end", "Currency 0,1001"},
                 // a Double variable keeps amounts exact until a division makes them binary
                 {"var d: Double; begin d := 0.1; d := d + 0.2; Out(d) end", "Currency 0,3"},
                 {"var d: Double; begin d := 1; d := d / 4; Out(d) end", "Double 0,25"},
                 {"var i: Integer; begin i := 7 / 2 end", "erro 1:23 Tipos incompatíveis: não é possível atribuir Double a uma variável Integer"},
             },
             false);
}

TEST(ScriptLanguage, LibraryTrueAndFalseAreIntegers)
{
    Probe p;
    registerLibraryBooleans(p.in);
    runTable(p,
             {
                 {"True + True", "Integer 2"},
                 {"not True", "Integer 0"},
                 {"not False", "Integer 1"},
                 {"not not True", "Integer 1"},
                 {"not 5", "Integer -6"},
                 {"True and (2 > 1)", "Boolean True"},
                 {"(2 > 1) = True", "Boolean True"},
                 {"5 and 3", "Integer 1"},
                 {"5 or 2", "Integer 7"},
                 {"5 xor 1", "Integer 4"},
                 {"(1 > 2) or 5", "erro 1:19 Tipos incompatíveis na operação 'or': Boolean e Integer"},
             },
             true);
    runTable(p,
             {
                 // conditions accept the library's integers; a Boolean variable takes them too
                 {"var b: Boolean; begin b := True; if b then Out('sim') end", "String sim"},
                 {"var n: Integer; begin while True do begin n := n + 1; if n = 3 then break end; Out(n) end", "Integer 3"},
             },
             false);
}

TEST(ScriptLanguage, LanguageBooleans)
{
    Probe p;
    runTable(p,
             {
                 {"not (1 > 2)", "Boolean True"},
                 {"True + True", "erro 1:16 Tipos incompatíveis na operação '+': Boolean e Boolean"},
                 // short circuit: the division is never reached
                 {"(1 > 2) and (1 div 0 = 0)", "Boolean False"},
                 {"'abc' < 'abd'", "Boolean True"},
                 {"'a' < 1", "erro 1:15 Tipos incompatíveis na operação '<': String e Integer"},
             },
             true);
}

TEST(ScriptLanguage, StringsAndDates)
{
    Probe p;
    runTable(p,
             {
                 {"'a' + 'b'", "String ab"},
                 {"'It''s' + #33", "String It's!"},
                 {"Copy('abcdef', 2, 3)", "String bcd"},
                 {"Copy('abc', 3, 10)", "String c"},
                 {"Pos('cd', 'abcdef')", "Integer 3"},
                 {"Length('ação')", "Integer 4"},
                 {"UpperCase('ação')", "String AÇÃO"},
                 {"Trim('  x  ')", "String x"},
                 {"IntToStr(42) + '%'", "String 42%"},
                 {"StrToInt(' 17 ')", "Integer 17"},
                 {"StrToInt('1,5')", "erro 1:11 '1,5' não é um valor inteiro válido"},
                 {"StrToFloat('1234,56')", "Currency 1234,56"},
                 {"FloatToStr(2.50)", "String 2,5"},
                 {"FormatFloat('#,##0.00', 1234567.891)", "String 1.234.567,89"},
                 {"FormatFloat('0.00;(0.00)', -5)", "String (5,00)"},
                 {"FormatFloat('000', 7)", "String 007"},
                 {"FormatFloat('#.##', 0.5)", "String ,5"},
                 {"FormatFloat('0.0', 2.25)", "String 2,3"},
                 {"FormatFloat('0.00', -0.001)", "String 0,00"},
                 {"FormatFloat('0.0#', 1.5)", "String 1,5"},
                 {"FormatFloat('#,##0', 1234567)", "String 1.234.567"},
                 {"FormatFloat('R$ #,##0.00', 1234.5)", "String R$ 1.234,50"},
                 {"FormatFloat('0.00;-0.00;\"zero\"', 0)", "String zero"},
                 {"FloatToStr(0.1e0 + 0.2e0)", "String 0,3"},
                 {"FloatToStr(1e20)", "String 1E20"},
                 {"FloatToStr(1.5e-7)", "String 1,5E-7"},
                 {"Round(2.5)", "Integer 3"},
                 {"Round(-2.5)", "Integer -3"},
                 // 0.285 * 100 is 28.499999999999996 in binary; rounding reads it as 28.5
                 {"Round(0.285e0 * 100)", "Integer 29"},
                 {"Trunc(-2.7)", "Integer -2"},
                 {"Int(7 / 2)", "Double 3"},
                 {"RoundTo(1.235, -2)", "Currency 1,24"},
                 {"Abs(-3.5)", "Currency 3,5"},
                 {"EncodeDate(2024, 2, 28) + 1", "TDateTime 29/02/2024"},
                 {"EncodeDate(2024, 3, 1) - EncodeDate(2024, 2, 1)", "Integer 29"},
                 {"EncodeDate(2024, 1, 31) < EncodeDate(2024, 2, 1)", "Boolean True"},
                 {"DateToStr(EncodeDate(2024, 12, 31))", "String 31/12/2024"},
                 {"YearOf(EncodeDate(2024, 12, 31)) * 100 + MonthOf(EncodeDate(2024, 12, 31))", "Integer 202412"},
                 {"StrToDate('05/03/2024') - 4", "TDateTime 01/03/2024"},
                 {"EncodeDate(2023, 2, 29)", "erro 1:11 Data inválida: 29/2/2023"},
                 {"EncodeDate(2024, 1, 1) + 'x'", "erro 1:34 Tipos incompatíveis na operação '+': TDateTime e String"},
             },
             true);
}

TEST(ScriptLanguage, EveryStatementKind)
{
    Probe p;
    runTable(p,
             {
                 {"var x: Integer; begin x := 5; if x > 3 then Out('maior') else Out('menor') end", "String maior"},
                 {"var x: Integer; begin x := 1; if x > 3 then Out('maior') else Out('menor') end", "String menor"},
                 {"var i, s: Integer; begin i := 1; while i <= 10 do begin s := s + i; i := i + 1 end; Out(s) end",
                  "Integer 55"},
                 {"var i: Integer; s: String; begin for i := 3 downto 1 do s := s + IntToStr(i); Out(s) end",
                  "String 321"},
                 {"var i, s: Integer; begin for i := 1 to 4 do s := s + i; Out(s) end", "Integer 10"},
                 {"var i: Integer; begin for i := 5 to 1 do Out(i); Out('nada') end", "String nada"},
                 {"var i: Integer; begin i := 1; repeat i := i * 2 until i > 100; Out(i) end", "Integer 128"},
                 {"var i, s: Integer; begin for i := 1 to 100 do begin if i mod 2 = 0 then continue; "
                  "if i > 7 then break; s := s + i end; Out(s) end",
                  "Integer 16"},
                 {"begin Out(1); exit; Out(2) end", "Integer 1"},
                 {"procedure P; begin Out('a'); exit; Out('b') end; begin P; Out('c') end", "String c"},
                 {"function Fat(n: Integer): Integer; begin if n <= 1 then Result := 1 else Result := n * Fat(n - 1) end;"
                  " begin Out(Fat(10)) end",
                  "Integer 3628800"},
                 // the function's own name on the left is its result; a call without parentheses
                 {"function Dez: Integer; begin Dez := 10 end; begin Out(Dez * 2) end", "Integer 20"},
                 {"procedure Dobra(var x: Integer); begin x := x * 2 end; var n: Integer; begin n := 21; Dobra(n); Out(n) end",
                  "Integer 42"},
                 {"const Aliquota = 0.18; begin Out(1000 * Aliquota) end", "Currency 180"},
                 {"var i: Integer; begin i := 5; Inc(i); Inc(i, 10); Dec(i, 2); Out(i) end", "Integer 14"},
                 {"var a, m, d: Integer; begin DecodeDate(EncodeDate(2024, 7, 9), a, m, d); Out(a * 10000 + m * 100 + d) end",
                  "Integer 20240709"},
                 {"{ chave } (* parênteses *) // linha\nVAR X: INTEGER; BEGIN x := 2; OUT(X) END.", "Integer 2"},
                 {"x := 1;", "erro 1:1 Identificador não declarado: 'x'"},
                 {"Out('sem begin'); Out('nem end')", "String nem end"},
             },
             false);
}

TEST(ScriptLanguage, CaseStatement)
{
    Probe p;
    const char *prog = "var n: Integer; s: String; begin n := %1; case n of 1: s := 'um'; 2, 3: s := 'dois ou três'; "
                       "4..9: s := 'poucos' else s := 'muitos' end; Out(s) end";
    for (const auto &[n, text] : std::vector<std::pair<int, const char *>>{
             {1, "String um"}, {3, "String dois ou três"}, {7, "String poucos"}, {10, "String muitos"}})
        EXPECT_EQ(p.run(QString::fromUtf8(prog).arg(n)).toStdString(), text) << n;
    EXPECT_EQ(p.run(QStringLiteral("case 'b' of 'a': Out(1); 'b': Out(2) end")).toStdString(), "Integer 2");
    EXPECT_EQ(p.run(QStringLiteral("case 5 of 'a': Out(1) end")).toStdString(),
              "erro 1:11 Tipos incompatíveis na operação '=': Integer e String");
}

TEST(ScriptLanguage, ErrorsCarryLineAndColumn)
{
    Probe p;
    runTable(p,
             {
                 {"var x, y: Integer;\nbegin\n  x := 1\n  y := 2;\nend", "erro 4:3 Esperado ';' ou 'end', encontrado 'y'"},
                 {"var x: Integer;\nbegin\n  if x = 1 then Out(1); else Out(2)\nend", "erro 3:25 ';' não é permitido antes de 'else'"},
                 {"begin\n  Out('abc)\nend", "erro 2:7 Texto entre aspas não terminado"},
                 {"begin { sem fim\nend", "erro 1:7 Comentário não terminado"},
                 {"var x: Inteiro; begin end", "erro 1:8 Tipo desconhecido: 'Inteiro'"},
                 {"var x: Integer; begin x = 1 end", "erro 1:25 Esperado ':=' na atribuição, encontrado '='"},
                 {"begin break end", "erro 1:7 'break' fora de um laço"},
                 {"begin Out(1 +) end", "erro 1:14 Esperada uma expressão, encontrado ')'"},
                 {"begin Out(y + 1) end", "erro 1:11 Identificador não declarado: 'y'"},
                 {"begin Out(Copy('abc', 1)) end", "erro 1:11 Número de argumentos incorreto para 'Copy': esperado 3, encontrado 2"},
                 {"procedure P(a: Integer); begin end; begin P(1, 2) end", "erro 1:43 Número de argumentos incorreto para 'P': esperado 1, encontrado 2"},
                 {"procedure P; begin end; begin Out(P) end", "erro 1:35 'P' não devolve valor (é um procedimento)"},
                 {"const K = 1; begin K := 2 end", "erro 1:20 Não é possível atribuir a uma constante: 'K'"},
                 {"var a: Integer; a: String; begin end", "erro 1:17 Identificador redeclarado: 'a'"},
                 {"begin Out(1 @ 2) end", "erro 1:13 Caractere inválido '@'"},
                 {"begin Out(99999999999999999999) end", "erro 1:11 Número inteiro fora do intervalo: 99999999999999999999"},
             },
             false);
}

TEST(ScriptLanguage, FormulaRaisesItsOwnMessage)
{
    Probe p;
    const QString prog = QStringLiteral("var x: Integer;\nbegin\n  x := -1;\n  if x < 0 then\n"
                                        "    raise Exception.Create('Valor negativo: ' + IntToStr(x));\nend");
    try {
        p.in.run(prog);
        FAIL() << "no error";
    } catch (const script::ScriptError &e) {
        EXPECT_EQ(e.kind(), script::ScriptError::Kind::Raised);
        EXPECT_EQ(e.message().toStdString(), "Valor negativo: -1");
        EXPECT_EQ(e.line(), 5);
        EXPECT_EQ(e.column(), 5);
        EXPECT_EQ(e.describe().toStdString(), "Linha 5, coluna 5: Valor negativo: -1");
    }
    EXPECT_EQ(p.run(QStringLiteral("begin raise 'simples' end")).toStdString(), "erro 1:7 simples");
    EXPECT_EQ(p.run(QStringLiteral("begin raise '' end")).toStdString(), "erro 1:7 Erro levantado pela fórmula");
}

TEST(ScriptLanguage, CompiledOnceRunsWithFreshVariables)
{
    Probe p;
    p.in.compile(QStringLiteral("var n: Integer; begin n := n + 1; Out(n) end"));
    p.in.execute();
    p.in.execute();
    ASSERT_EQ(p.out.size(), 2u);
    EXPECT_EQ(p.out[1].integerValue(), 1);
    // a failed compile leaves nothing to run
    EXPECT_THROW(p.in.compile(QStringLiteral("begin")), script::ScriptError);
    EXPECT_FALSE(p.in.isCompiled());
    EXPECT_THROW(p.in.execute(), script::ScriptError);
}
