// A host library in the shapes the assessment uses, and formulas run against it.
#include "SampleLibrary.h"
#include "ScriptTestSupport.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

using scripttest::Probe;
using scripttest::SampleApuracao;
using scripttest::SampleScreen;

namespace {

// ICMS is type "02" with id 2, with bases, taxes and a previous balance of 35.1234. ST is type
// "00" with id 1 and starts unassessed.
class ScriptHost : public ::testing::Test
{
protected:
    ScriptHost()
    {
        scripttest::registerSampleLibrary(p.in, screen);
        icms.idImposto = 2;
        icms.nome = QStringLiteral("ICMS");
        icms.tipoImposto = QStringLiteral("02");
        icms.base = {M("1000.00"), M("2500.50"), M("0")};
        icms.imposto = {M("180.00"), M("450.09"), M("0")};
        icms.sdAnterior = M("35.1234");
        st.idImposto = 1;
        st.nome = QStringLiteral("ICMS ST");
        st.tipoImposto = QStringLiteral("00");
        screen.current = &icms;
        screen.taxes = {&st, &icms};
    }

    // Returns the probe's text: the kind and value of the output, or "erro line:column message".
    QString run(const char *src) { return p.run(QString::fromUtf8(src)); }

    Probe p;
    SampleScreen screen;
    SampleApuracao icms, st;
};

} // namespace

TEST_F(ScriptHost, ConstantsAndFunctionsWithoutParentheses)
{
    // "021" joins the text of tipoICMS and perPrimeiro. In the next line mesDezembro * 100 + Mes
    // gives 12 * 100 + 3 = 1203.
    EXPECT_EQ(run("begin Out(tipoICMS + perPrimeiro) end").toStdString(), "String 021");
    EXPECT_EQ(run("begin Out(mesDezembro * 100 + Mes) end").toStdString(), "Integer 1203");
    EXPECT_EQ(run("begin Out(IntToStr(Id_Empresa) + '/' + IntToStr(Id_Filial) + '/' + IntToStr(Ano)) end").toStdString(),
              "String 7/12/2024");
    // Identifiers match whatever their case.
    EXPECT_EQ(run("BEGIN OUT(TIPOicms) END").toStdString(), "String 02");
    // MonthsBetween is registered with an integer kind but hands back 1.5: the value passes unchanged.
    EXPECT_EQ(run("begin Out(MonthsBetween(EncodeDate(2024, 1, 31), EncodeDate(2024, 3, 10))) end").toStdString(),
              "Currency 1,5");
}

TEST_F(ScriptHost, FurtherResultsReachVariablesInOrder)
{
    // The saldo for type "02", movement 1 supplies the returned value and four further results.
    screen.saldos[{QStringLiteral("02"), 1}] = {M("1000.10"), M("180.02"), M("5.5"), M("7.25"), M("1192.87")};
    EXPECT_EQ(run("var base, imposto, isentas, outras, contabil: Double;\n"
                  "begin\n"
                  "  base := SaldoApurado(Id_Empresa, 0, tipoICMS, 0, mvSaida, EncodeDate(2024, 3, 1), False,\n"
                  "                       imposto, isentas, outras, contabil);\n"
                  "  Out(FloatToStr(base) + ' ' + FloatToStr(imposto) + ' ' + FloatToStr(isentas) + ' ' +\n"
                  "      FloatToStr(outras) + ' ' + FloatToStr(contabil))\n"
                  "end")
                  .toStdString(),
              "String 1000,1 180,02 5,5 7,25 1192,87");
    // Arguments read by position as integer, text, date and Boolean (the library's False is 0).
    EXPECT_EQ(screen.argsSeen.join(u'|').toStdString(), "7|0|02|0|1|2024-03-01|N");
    // Fewer receivers are fine; the value alone too.
    EXPECT_EQ(run("var b, t: Currency; begin b := SaldoApurado(7, 0, '02', 0, 1, EncodeDate(2024,3,1), True, t); Out(t) end")
                  .toStdString(),
              "Currency 180,02");
    // True as the seventh argument is recorded as "S".
    EXPECT_EQ(screen.argsSeen.last().toStdString(), "S");
    EXPECT_EQ(run("var a, b: Currency; begin a := Abatimento(7, 12, '02', 0, Date, b); Out(a - b) end").toStdString(),
              "Currency 87,66");
    // Too many receivers, and a receiver that is not a variable, are compile errors.
    EXPECT_EQ(run("var a, b, c: Currency; begin a := Abatimento(7, 12, '02', 0, Date, b, c) end").toStdString(),
              "erro 1:35 Número de argumentos incorreto para 'Abatimento': esperado 5 (e até 1 variáveis para os "
              "resultados adicionais), encontrado 7");
    // The column points at the sixth argument, the expression 1 + 1.
    EXPECT_EQ(run("var a: Currency; begin a := Abatimento(7, 12, '02', 0, Date, 1 + 1) end").toStdString(),
              "erro 1:64 O argumento 6 de 'Abatimento' deve ser uma variável");
}

TEST_F(ScriptHost, ValueObjectPropertiesAndIndexedMethods)
{
    const char *formula = "var debito, credito: Currency;\n"
                          "begin\n"
                          "  debito := Apuracao.Valor_Imposto(mvSaida);\n"
                          "  credito := Apuracao.Valor_Imposto(mvEntrada) + Apuracao.Valor_Sd_Anterior;\n"
                          "  if debito > credito then\n"
                          "  begin\n"
                          "    Apuracao.Valor := debito - credito;\n"
                          "    Apuracao.Valor_Sd_Credor := 0\n"
                          "  end\n"
                          "  else\n"
                          "  begin\n"
                          "    Apuracao.Valor := 0;\n"
                          "    Apuracao.Valor_Sd_Credor := credito - debito\n"
                          "  end;\n"
                          "  Apuracao.Gravar;\n"
                          "  Out(Apuracao.Valor)\n"
                          "end";
    // 450.09 - (180.00 + 35.1234) = 234.9666 exactly; stored rounded to cents, kept with four decimals.
    EXPECT_EQ(run(formula).toStdString(), "Currency 234,9666");
    // Valor keeps four decimals, while Gravar stored 234.97 as the value and 0 as the credit
    // balance.
    EXPECT_EQ(icms.valor, M("234.9666"));
    ASSERT_EQ(icms.gravado.size(), 1u);
    EXPECT_EQ(icms.gravado[0].first, M("234.97"));
    EXPECT_EQ(icms.gravado[0].second, M("0"));

    EXPECT_EQ(run("begin Apuracao.Valor := 10.1234; Apuracao.Gravar; Out(Apuracao.Valor) end").toStdString(),
              "Currency 10,1234");
    EXPECT_EQ(icms.gravado.back().first, M("10.12"));

    EXPECT_EQ(run("begin Out(Apuracao.Valor_OutrosCreDeb(mvServico)) end").toStdString(), "Currency 0");
    EXPECT_EQ(run("begin Out(Apuracao.Nome_Imposto + ' ' + Apuracao.Tipo_Periodo + Apuracao.Periodo) end").toStdString(),
              "String ICMS M1");
    // Valor_Base holds three entries, so indexes 3 and -1 both fail, at the column of the call.
    EXPECT_EQ(run("begin Out(Apuracao.Valor_Base(3)) end").toStdString(),
              "erro 1:20 limite de vetor da variável 'Valor Base' excedido !");
    EXPECT_EQ(run("begin Out(Apuracao.Valor_Base(-1)) end").toStdString(),
              "erro 1:20 limite de vetor da variável 'Valor Base' excedido !");
}

TEST_F(ScriptHost, MemberErrors)
{
    // The class of Apuracao is known when compiling: the write is refused there.
    EXPECT_EQ(run("begin\n  Apuracao.Valor_Sd_Anterior := 1\nend").toStdString(),
              "erro 2:12 A propriedade 'Valor_Sd_Anterior' é somente leitura");
    // Through an untyped variable the same write is refused when it runs, at the same kind of place.
    EXPECT_EQ(run("var a: Variant;\nbegin\n  a := Apuracao;\n  a.Id_Imposto := 1\nend").toStdString(),
              "erro 4:3 A propriedade 'Id_Imposto' é somente leitura");
    // The refused write at run time left the id unchanged.
    EXPECT_EQ(icms.idImposto, 2);
    EXPECT_EQ(run("begin Apuracao.Valor_Base(1, 2) end").toStdString(),
              "erro 1:16 Número de argumentos incorreto para 'Valor_Base': esperado 1, encontrado 2");
    // Without parentheses, a call through a Variant passes zero arguments.
    EXPECT_EQ(run("var a: Variant; begin a := Apuracao; Out(a.Valor_Base) end").toStdString(),
              "erro 1:44 Número de argumentos incorreto para 'Valor_Base': esperado 1, encontrado 0");
    EXPECT_EQ(run("begin Out(Apuracao.Aliquota) end").toStdString(), "erro 1:20 A classe TApuracao não tem o membro 'Aliquota'");
    EXPECT_EQ(run("var a: Variant; begin a := 5; Out(a.Valor) end").toStdString(), "erro 1:37 'Valor' requer um objeto, encontrado Integer");
    EXPECT_EQ(run("begin Out(Apuracao.Gravar) end").toStdString(), "erro 1:20 'Gravar' não devolve valor (é um procedimento)");
    EXPECT_EQ(run("begin Apuracao.Valor := 'x' end").toStdString(),
              "erro 1:7 Tipo incompatível: esperado um valor (Currency), encontrado String");
    // A handler reading an argument of the wrong kind names the argument and the function.
    EXPECT_EQ(run("var a: TApuracao; begin a := Imposto_Apurado(2, 0, '1') end").toStdString(),
              "erro 1:30 Argumento 1 de 'Imposto_Apurado': Tipo incompatível: esperado String, encontrado Integer");
    EXPECT_EQ(run("begin Out(Nada(1)) end").toStdString(), "erro 1:11 Identificador não declarado: 'Nada'");
    EXPECT_EQ(run("begin Out(Mes(1)) end").toStdString(),
              "erro 1:11 Número de argumentos incorreto para 'Mes': esperado 0, encontrado 1");
}

TEST_F(ScriptHost, AnotherTaxAndTheHostsOwnMessages)
{
    // The host's message reaches the user unchanged, with the place of the call.
    try {
        p.in.run(QStringLiteral("var t: TApuracao;\nbegin\n  t := Imposto_Apurado(tipoSUBST, 0, perPrimeiro)\nend"));
        FAIL();
    } catch (const script::ScriptError &e) {
        EXPECT_EQ(e.kind(), script::ScriptError::Kind::Host);
        EXPECT_EQ(e.message().toStdString(), "O Imposto [ICMS ST] deve ser apurado antes deste !");
        EXPECT_EQ(e.line(), 3);
        EXPECT_EQ(e.column(), 8);
    }
    // Once ST is assessed, Imposto_Apurado hands back ST's object, so writes and Gravar reach st
    // and not icms.
    st.apurado = true;
    st.valor = M("50");
    EXPECT_EQ(run("var t: TApuracao; begin t := Imposto_Apurado(tipoSUBST, 0, perPrimeiro); t.Valor := t.Valor + 0.0001; "
                  "t.Gravar; Out(t.Nome_Imposto) end")
                  .toStdString(),
              "String ICMS ST");
    ASSERT_EQ(st.gravado.size(), 1u);
    // 50 + 0.0001 is kept exactly.
    EXPECT_EQ(st.valor, M("50.0001"));
    EXPECT_TRUE(icms.gravado.empty());
    // No IPI tax is in the month's list, so the host's not-found message is returned.
    EXPECT_EQ(run("begin Imposto_Apurado(tipoIPI, 0, perSegundo) end").toStdString(),
              "erro 1:7 O Imposto do tipo [03], com o código [0] para o período [2] não foi encontrado na lista de "
              "impostos do mês !");
}

TEST_F(ScriptHost, QueryLoopAndDefaultInstance)
{
    using script::Value;
    // Three rows adding up to 10.10 + 20.2 + 0.0001 = 30.3001.
    for (const char *v : {"10.10", "20.2", "0.0001"})
        screen.query.rows.push_back({{QStringLiteral("VALOR"), Value::fromMoney(M(v))},
                                     {QStringLiteral("NOME"), Value::fromString(QStringLiteral("x"))}});
    EXPECT_EQ(run("var q: TQuery; total: Currency; n: Integer;\n"
                  "begin\n"
                  "  q := ExecSQL('select valor from t');\n"
                  "  q.First;\n"
                  "  while not q.Eof do\n"
                  "  begin\n"
                  "    total := total + q.GetValue('valor');\n"
                  "    Inc(n);\n"
                  "    q.Next\n"
                  "  end;\n"
                  "  Out(FloatToStr(total) + ' em ' + IntToStr(n))\n"
                  "end")
                  .toStdString(),
              "String 30,3001 em 3");
    // The query text is recorded exactly as the formula passed it.
    EXPECT_EQ(screen.sql.join(u';').toStdString(), "select valor from t");
    // The screen is `self` and the default instance: its members need no qualification.
    EXPECT_EQ(run("begin Out(Caption + ' / ' + self.Caption) end").toStdString(),
              "String Apuração de Impostos / Apuração de Impostos");
    // The screen's Caption can be read unqualified but not written.
    EXPECT_EQ(run("begin Caption := 'x' end").toStdString(), "erro 1:7 A propriedade 'Caption' é somente leitura");
    // A formula's own names come first.
    EXPECT_EQ(run("var Caption: String; begin Caption := 'minha'; Out(Caption) end").toStdString(), "String minha");
}

TEST_F(ScriptHost, GravarCreDebReceivesItsArguments)
{
    // dcOutrosDebitos and orPrimeiro are recorded as tipo 2 and slot 1, and 12.345 is written to
    // two decimals as 12.35.
    EXPECT_EQ(run("begin Gravar_CreDeb(tipoICMS, 0, perPrimeiro, dcOutrosDebitos, orPrimeiro, 12.345, 'Ajuste'); Out(1) end")
                  .toStdString(),
              "Integer 1");
    EXPECT_EQ(screen.creditos.join(u';').toStdString(), "02/0/1 tipo 2 slot 1 = 12.35 (Ajuste)");
}
