// The formula library against a real database, through a plain context: the constants and the
// functions as the interpreter registry holds them, the tax look-up and its messages, the
// adjustment slots written by Gravar_CreDeb, the date routines, the shared query and what ExecSQL
// and other companies refuse, the value object's range messages and the rounding of Gravar, and the
// other revenues in the order of each function.

#include "fiscal/assessment/AdjustmentRecord.h"
#include "fiscal/assessment/FormulaLibrary.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"
#include "framework/script/Interpreter.h"
#include "tests/fiscal/assessment/AssessmentTestDb.h"

#include <gtest/gtest.h>

using assessment::AdjustmentRecord;
using assessment::FormulaLibrary;
using script::ResultKind;
using script::Value;

namespace {

struct Context : assessment::AssessmentContext
{
    assessment::AssessmentSnapshot snap;
    int month = 3;
    TApuracao *current = nullptr;
    QList<TApuracao *> periods;
    const assessment::AssessmentSnapshot &Snapshot() const override { return snap; }
    int SelectedMonth() const override { return month; }
    TApuracao *CurrentValue() const override { return current; }
    QList<TApuracao *> MonthPeriods() const override { return periods; }
};

class Library : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int regime = db.addRegime("TESTE");
        db.addRegimeTax(regime, kIcms, "D", 1);
        db.addRegimeTax(regime, kPis, "M", 2);
        db.addBranch(1, 1, regime);
        db.addBranch(1, 2, regime);
        db.addBranch(2, 1, regime);
        ctx.snap = db.snapshot();
        lib = std::make_unique<FormulaLibrary>(*db.fiscal, ctx);
        lib->Register(in);
        in.registerFunction(QStringLiteral("Guarda"), 1, ResultKind::None,
                            [this](script::Call &c) { kept = c.arg(0); });
        for (QChar p : {u'1', u'2', u'3'})
            add(kIcms, "ICMS", "02", 'D', p);
        add(kPis, "PIS", "12", 'M', u'1');
        ctx.current = ctx.periods.first();
    }

    TApuracao &add(int id, const char *title, const char *type, char kind, QChar periodo)
    {
        auto a = std::make_unique<TApuracao>();
        a->Id_Imposto = id;
        a->Nome_Imposto = QString::fromLatin1(title);
        a->Tipo_Imposto = QString::fromLatin1(type);
        a->Tipo_Periodo = QLatin1Char(kind);
        a->Periodo = periodo;
        a->SaldoAtualizado = true;
        ctx.periods.append(a.get());
        owned.push_back(std::move(a));
        return *owned.back();
    }

    Value eval(const QString &expression)
    {
        in.run(QStringLiteral("begin Guarda(") + expression + QStringLiteral(") end."));
        return kept;
    }
    QString evalText(const QString &expression) { return eval(expression).displayText(); }
    // The message a formula stops with.
    QString failure(const QString &source)
    {
        try {
            in.run(source);
        } catch (const script::ScriptError &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("(nenhuma)");
    }

    AssessmentTestDb db;
    Context ctx;
    script::Interpreter in;
    std::unique_ptr<FormulaLibrary> lib;
    std::vector<std::unique_ptr<TApuracao>> owned;
    Value kept;
};

} // namespace

TEST_F(Library, ConstantsAsRegistered)
{
    const struct
    {
        const char *name;
        const char *value;   // integers as digits, texts in quotes
    } constants[] = {
        {"True", "1"}, {"False", "0"}, {"mesJaneiro", "1"}, {"mesFevereiro", "2"}, {"mesMarco", "3"},
        {"mesAbril", "4"}, {"mesMaio", "5"}, {"mesJunho", "6"}, {"mesJulho", "7"}, {"mesAgosto", "8"},
        {"mesSetembro", "9"}, {"mesOutubro", "10"}, {"mesNovembro", "11"}, {"mesDezembro", "12"},
        {"tipoSUBST", "'00'"}, {"tipoDIF_ALIQ", "'01'"}, {"tipoICMS", "'02'"}, {"tipoIPI", "'03'"},
        {"tipoCOFINS", "'04'"}, {"tipoSIMPLES", "'05'"}, {"tipoISS", "'06'"}, {"tipoIRRF", "'07'"},
        {"tipoIRPJ", "'08'"}, {"tipoCONT_SOCIAL", "'09'"}, {"tipoSIMBAHIA", "'10'"}, {"tipoIRPF", "'11'"},
        {"tipoPIS", "'12'"}, {"tipoOUTRO", "'99'"}, {"mvEntrada", "0"}, {"mvSaida", "1"}, {"mvServico", "2"},
        {"perPrimeiro", "'1'"}, {"perSegundo", "'2'"}, {"perTerceiro", "'3'"}, {"perQuarto", "'4'"},
        {"cf_COMPRA_VENDA", "'00'"}, {"cf_COMPRA_VENDA_IMOB", "'01'"}, {"cf_AQUIS_MAT_USO_CONSUMO", "'02'"},
        {"cf_TRANSFERENCIA", "'03'"}, {"cf_TRANSF_IMOB", "'04'"}, {"cf_TRANSF_MAT_USO_CONSUMO", "'05'"},
        {"cf_DEVOLUCAO", "'06'"}, {"cf_TRANSPORTE", "'07'"}, {"cf_ENERGIA_ELETRICA", "'08'"},
        {"cf_COMUNICACAO", "'09'"}, {"cf_ENTRADA_SAIDA_INSUMOS", "'10'"}, {"cf_OUTROS", "'11'"},
        {"cf_ValDentro_Estado", "0"}, {"cf_ValFora_Estado", "1"}, {"cf_ValExterior", "2"},
        {"cf_ValSul_Sudeste", "3"}, {"cf_ValNorte_C_Oeste", "4"}, {"cf_ValEstado_Exterior", "5"},
        {"Id_Empresa", "1"}, {"Id_Filial", "1"}, {"Ano", "2024"}, {"dcOutrosCreditos", "0"},
        {"dcEstornoDebitos", "1"}, {"dcOutrosDebitos", "2"}, {"dcEstornoCreditos", "3"}, {"orPrimeiro", "1"},
        {"orSegundo", "2"}, {"orTerceiro", "3"}, {"sdGrandeTotal", "'00'"}, {"sdFatBrutEntrada", "'01'"},
        {"sdFatBrutSaida", "'02'"}, {"sdSIMBAHIA", "'03'"}, {"sdSIMBAHIA_Emprego", "'04'"}, {"sdSIMPLES", "'05'"},
        {"sdFatBruto", "'06'"}, {"impDecendial", "'D'"}, {"impQuinzenal", "'Q'"}, {"impMensal", "'M'"},
        {"impTrimestral", "'T'"},
    };
    EXPECT_EQ(std::size(constants), 74u);
    for (const auto &c : constants) {
        Value v;
        ASSERT_TRUE(in.findConstant(QString::fromLatin1(c.name), v)) << c.name;
        const QString expected = QString::fromLatin1(c.value);
        if (expected.startsWith(QLatin1Char('\''))) {
            ASSERT_EQ(v.kind(), script::Kind::String) << c.name;
            EXPECT_EQ(v.stringValue(), expected.mid(1, expected.size() - 2)) << c.name;
        } else {
            ASSERT_EQ(v.kind(), script::Kind::Integer) << c.name;
            EXPECT_EQ(v.integerValue(), expected.toLongLong()) << c.name;
        }
    }
    // True is the integer 1, so it adds up.
    EXPECT_EQ(evalText("True + True"), QStringLiteral("2"));
}

TEST_F(Library, FunctionsAsRegistered)
{
    const struct
    {
        const char *name;
        int args;
        ResultKind kind;
        int extras;
    } functions[] = {
        {"Apuracao", 0, ResultKind::Object, 0},           {"Mes", 0, ResultKind::Integer, 0},
        {"Imposto_Apurado", 3, ResultKind::Object, 0},    {"Imposto_Acumulado", 5, ResultKind::Float, 0},
        {"SaldoApurado", 7, ResultKind::Float, 4},        {"TotalClasseFiscal", 8, ResultKind::Float, 4},
        {"SaldoAcumulado", 5, ResultKind::Float, 0},      {"Abatimento", 5, ResultKind::Float, 1},
        {"Total_OutrosCreDeb", 1, ResultKind::Float, 3},  {"Abat_dif_aliq", 5, ResultKind::Float, 0},
        {"Gravar_CreDeb", 7, ResultKind::None, 0},        {"Credito_Imobilizado", 3, ResultKind::Float, 3},
        {"FaixaTabela", 3, ResultKind::Any, 10},
        {"FaixaTabelaImposto", 3, ResultKind::Any, 10},   {"FaixaTabelaFator", 3, ResultKind::Any, 0},
        {"Saldo_Filial", 4, ResultKind::Float, 1},        {"Gravar_Saldo_Filial", 6, ResultKind::None, 0},
        {"GetValue_Filial", 4, ResultKind::Any, 0},       {"GetParametro_Filial", 4, ResultKind::Any, 0},
        {"GetTotalEmpregado", 2, ResultKind::Integer, 0}, {"Total_Pagamento_Servico", 3, ResultKind::Any, 0},
        {"TotalOutras_Receitas", 2, ResultKind::Any, 12}, {"TotalOutras_ReceitasFilial", 4, ResultKind::Any, 15},
        {"ExecSQL", 1, ResultKind::Object, 0},            {"GetImpostoAcumuladoMes", 2, ResultKind::Object, 0},
        {"GetImpostoServicoRetencao", 2, ResultKind::Object, 0}, {"DaysPerMonth", 2, ResultKind::Integer, 0},
        {"ExtractDay", 1, ResultKind::Integer, 0},        {"ExtractMonth", 1, ResultKind::Integer, 0},
        {"ExtractYear", 1, ResultKind::Integer, 0},       {"MonthsBetween", 2, ResultKind::Float, 0},
        {"DaysBetween", 2, ResultKind::Integer, 0},       {"IncDay", 2, ResultKind::Date, 0},
        {"IncMonth", 2, ResultKind::Date, 0},             {"IncYear", 2, ResultKind::Date, 0},
    };
    EXPECT_EQ(std::size(functions), 35u);
    for (const auto &f : functions) {
        const script::FunctionInfo *info = in.findFunction(QString::fromLatin1(f.name));
        ASSERT_NE(info, nullptr) << f.name;
        EXPECT_EQ(info->argCount, f.args) << f.name;
        EXPECT_EQ(info->result.kind, f.kind) << f.name;
        EXPECT_EQ(info->extraResults, f.extras) << f.name;
    }
    EXPECT_EQ(in.findFunction("Apuracao")->result.cls, in.findClass("TApuracao"));
    EXPECT_EQ(in.findFunction("ExecSQL")->result.cls, in.findClass("TQuery"));
    // The screen behind `self` lends the formulas nothing.
    EXPECT_NE(failure("begin self.Caption := 'x' end."), QStringLiteral("(nenhuma)"));
    EXPECT_NE(failure("begin Guarda(Caption) end."), QStringLiteral("(nenhuma)"));
    EXPECT_EQ(failure("begin Guarda(self) end."), QStringLiteral("(nenhuma)"));
}

TEST_F(Library, TaxLookUpMatchesByTypeOrIdAndPeriod)
{
    const struct
    {
        const char *tipo;
        int codigo;
        char periodo;   // 0: any period
        int id;         // expected tax; 0: the message
        char found;
    } rows[] = {
        {"02", 0, 0, kIcms, '1'}, {"", kPis, 0, kPis, '1'}, {"02", 0, '3', kIcms, '3'},
        {"12", kIcms, '2', kIcms, '2'},   // either matches: the first in order wins
        {"04", 0, 0, 0, 0},       {"02", 0, '4', 0, 0},
    };
    for (const auto &r : rows) {
        const QChar p = r.periodo ? QLatin1Char(r.periodo) : QChar();
        if (r.id) {
            const TApuracao &a = lib->FindTaxPeriod(QString::fromLatin1(r.tipo), r.codigo, p);
            EXPECT_EQ(a.Id_Imposto, r.id);
            EXPECT_EQ(a.Periodo, QLatin1Char(r.found));
        } else {
            EXPECT_ANY_THROW(lib->FindTaxPeriod(QString::fromLatin1(r.tipo), r.codigo, p));
        }
    }
    EXPECT_EQ(failure("begin Guarda(Imposto_Apurado('04', 0, perPrimeiro)) end."),
              QStringLiteral("O Imposto do tipo [04], com o código [0] para o período [1] não foi encontrado na "
                             "lista de impostos do mês !"));
    EXPECT_EQ(failure("begin Guarda(Imposto_Acumulado(1, 1, '04', 7, EncodeDate(2024, 3, 1))) end."),
              QStringLiteral("O Imposto do tipo [04], com o código [7] não foi encontrado na lista de impostos do "
                             "mês !"));
    EXPECT_EQ(failure("begin Guarda(Imposto_Apurado(tipoICMS, 0, perPrimeiro)) end."),
              QStringLiteral("O Imposto [ICMS] deve ser apurado antes deste !"));
    db.fiscal->Set_SituacaoImposto(1, 1, kIcms, QDate(2024, 3, 1), '1', '2');
    EXPECT_EQ(eval("Imposto_Apurado(tipoICMS, 0, perPrimeiro)").objectPointer(), ctx.periods[0]);
}

TEST_F(Library, GravarCreDebWritesOneSlotAndKeepsTheOthers)
{
    const QDate march(2024, 3, 1);
    // A stored record with a value in every slot but the last of each kind (left empty).
    auto seedRecord = [&] {
        db.exec("delete from outro_deb_cre");
        QHash<QString, db::Value> in = {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_IMPOSTO", kIcms},
                                        {"PDC_PERIODO", "2"}, {"PDC_EXERCICIO", march}};
        for (const auto &s : AdjustmentRecord::SlotTable())
            if (s.slot < 3) {
                in.insert(QLatin1Char('P') + s.descField, QStringLiteral("ANTES %1/%2").arg(s.kind).arg(s.slot));
                in.insert(QLatin1Char('P') + s.valueField, Money::fromInt(s.kind * 10 + s.slot));
            }
        db.call("SP_OUTRO_DEB_CRE", in);
        db.exec("update outro_deb_cre set dc_val_credito3 = null, dc_esp_val_debito3 = null");
    };
    for (int kind = 0; kind <= 8; ++kind) {
        seedRecord();
        db.fiscal->Set_SituacaoImposto(1, 1, kIcms, march, '2', '2');
        ctx.periods[1]->SaldoAtualizado = true;
        ctx.periods[0]->SaldoAtualizado = true;
        lib->Gravar_CreDeb(QStringLiteral("02"), 0, '2', kind, 2, M("123.4567"), QStringLiteral("NOVO"));

        db::Statement q(db.conn(), "select * from outro_deb_cre");
        q.open();
        ASSERT_TRUE(q.next());
        for (const auto &s : AdjustmentRecord::SlotTable()) {
            const bool written = s.kind == kind && s.slot == 2;
            const Money value = q.value(s.valueField).toMoney();
            const QString desc = q.value(s.descField).toString();
            if (written) {
                // An adjustment is an amount of the books: held in cents.
                EXPECT_EQ(value, M("123.46")) << s.valueField.toStdString();
                EXPECT_EQ(desc, QStringLiteral("NOVO"));
            } else if (s.slot < 3) {
                EXPECT_EQ(value, Money::fromInt(s.kind * 10 + s.slot)) << kind << s.valueField.toStdString();
                EXPECT_EQ(desc, QStringLiteral("ANTES %1/%2").arg(s.kind).arg(s.slot));
            } else {
                EXPECT_FALSE(q.isNull(q.columnIndex(s.valueField))) << s.valueField.toStdString();
                EXPECT_EQ(value, Money()) << s.valueField.toStdString();
            }
        }
        q.close();
        EXPECT_EQ(db.periodStatus(3, kIcms, '2'), QLatin1Char('0')) << kind;
        EXPECT_FALSE(ctx.periods[0]->SaldoAtualizado) << kind;
    }

    // A failure after the record was written (the status refused) leaves both as they were.
    seedRecord();
    db.fiscal->Set_SituacaoImposto(1, 1, kIcms, march, '2', '2');
    db.exec("CREATE TRIGGER TST_FALHA FOR SITUACAO_IMPOSTO BEFORE UPDATE AS BEGIN "
            "EXCEPTION E_FISCAL 'falha de teste'; END");
    EXPECT_ANY_THROW(lib->Gravar_CreDeb(QStringLiteral("02"), 0, '2', 0, 1, M("99"), QStringLiteral("NOVO")));
    db.exec("DROP TRIGGER TST_FALHA");
    EXPECT_EQ(db.scalar("select dc_val_credito1 from outro_deb_cre").toMoney(), M("1"));
    EXPECT_EQ(db.scalar("select dc_desc_credito1 from outro_deb_cre").toString(), QStringLiteral("ANTES 0/1"));
    EXPECT_EQ(db.periodStatus(3, kIcms, '2'), QLatin1Char('2'));
    EXPECT_FALSE(db.conn().inTransaction());
    // From a formula, with the period it names.
    in.run("begin Gravar_CreDeb(tipoICMS, 0, perTerceiro, dcOutrosDebitos, orTerceiro, 7.5, 'DIF') end.");
    EXPECT_EQ(db.scalar("select dc_val_debito3 from outro_deb_cre where dc_periodo='3'").toMoney(), M("7.5"));
}

TEST_F(Library, DateRoutines)
{
    const struct
    {
        const char *expression;
        const char *expected;
    } rows[] = {
        {"DaysPerMonth(1900, 2)", "28"},
        {"DaysPerMonth(2000, 2)", "29"},
        {"DaysPerMonth(2024, 2)", "29"},
        {"DaysPerMonth(2023, 2)", "28"},
        {"MonthsBetween(EncodeDate(2024, 1, 31), EncodeDate(2024, 3, 10))", "1,5"},
        {"MonthsBetween(EncodeDate(2024, 3, 10), EncodeDate(2024, 1, 31))", "1,5"},
        {"MonthsBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 2))", "0"},
        {"MonthsBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 3))", "0,25"},
        {"MonthsBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 7))", "0,25"},
        {"MonthsBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 8))", "0,5"},
        {"MonthsBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 15))", "0,5"},
        {"MonthsBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 16))", "0,75"},
        {"MonthsBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 21))", "0,75"},
        {"MonthsBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 22))", "1"},
        {"MonthsBetween(EncodeDate(2023, 1, 15), EncodeDate(2024, 1, 15))", "12"},
        {"DaysBetween(EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 5))", "1"},
        {"DaysBetween(EncodeDate(2024, 2, 28), EncodeDate(2024, 3, 1))", "3"},
        {"DaysBetween(EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 4))", "0"},
        {"IncMonth(EncodeDate(2024, 1, 31), 1)", "29/02/2024"},
        {"IncMonth(EncodeDate(2023, 1, 31), 1)", "28/02/2023"},
        {"IncMonth(EncodeDate(2024, 3, 31), -1)", "29/02/2024"},
        {"IncYear(EncodeDate(2024, 2, 29), 1)", "28/02/2025"},
        {"IncDay(EncodeDate(2024, 2, 28), 2)", "01/03/2024"},
        {"ExtractDay(EncodeDate(2024, 2, 28)) * 10000 + ExtractMonth(EncodeDate(2024, 2, 28)) * 1000 + "
         "ExtractYear(EncodeDate(2024, 2, 28))",
         "284024"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(evalText(QString::fromLatin1(r.expression)), QString::fromLatin1(r.expected)) << r.expression;
    // A fractional month is a floating-point number, not a truncated integer.
    EXPECT_EQ(eval("MonthsBetween(EncodeDate(2024, 1, 31), EncodeDate(2024, 3, 10))").kind(), script::Kind::Float);
}

TEST_F(Library, TheSharedQueryReadsOnlyAndOnlyTheRunsCompany)
{
    db.exec("insert into apuracao_imposto_mes (id_empresa, id_filial, ap_exercicio, ap_sub_icms, ap_sub_pis, "
            "ap_sub_cofins, ap_sub_ipi, ap_valor) values (1, 1, '2024-03-01', 'N', 'N', 'N', 'N', 250.5)");
    const char *both = "var q1, q2: TQuery; begin\n"
                       "  q1 := ExecSQL('select count(*) as n from uf');\n"
                       "  q2 := GetImpostoAcumuladoMes(Id_Empresa, EncodeDate(2024, 3, 1));\n"
                       "  q1.First;\n"
                       "  Guarda(q1.GetValue('AP_VALOR'));\n"
                       "end.";
    in.run(QString::fromLatin1(both));
    EXPECT_EQ(kept.displayText(), QStringLiteral("250,5"));
    EXPECT_EQ(lib->Query().rows->recordCount(), 1);
    EXPECT_EQ(lib->Query().rows->findField(QStringLiteral("N")), nullptr);
    EXPECT_EQ(evalText("ExecSQL('select count(*) from uf').GetValue('COUNT')"), QStringLiteral("28"));
    EXPECT_EQ(evalText("ExecSQL('select id_uf from uf where id_uf = ''ZZ''').Eof"), QStringLiteral("1"));

    for (const char *statement : {"delete from uf", "update uf set uf_descricao = ''X''",
                                  "execute procedure sp_situacao_apuracao(1, 1, ''2024-03-01'', ''2'', ''U'')"})
        EXPECT_EQ(failure(QStringLiteral("begin ExecSQL('%1') end.").arg(QString::fromLatin1(statement))),
                  QStringLiteral("ExecSQL: somente consultas (select) são permitidas !"))
            << statement;
    EXPECT_EQ(db.scalar("select count(*) from uf").toInt(), 28);
    EXPECT_FALSE(db.conn().inTransaction());

    // Another company, or a branch the user may not see.
    ctx.snap.companyAccess = [](int e, int f) { return e == 1 && f == 1; };
    EXPECT_EQ(failure("begin Guarda(GetImpostoAcumuladoMes(2, EncodeDate(2024, 3, 1))) end."),
              QStringLiteral("Acesso negado à empresa [2], filial [1] !"));
    EXPECT_EQ(failure("begin Gravar_Saldo_Filial(1, 2, sdSIMPLES, EncodeDate(2024, 3, 1), 1, 100) end."),
              QStringLiteral("Acesso negado à empresa [1], filial [2] !"));
    EXPECT_EQ(failure("begin Guarda(Saldo_Filial(1, 0, sdSIMPLES, EncodeDate(2024, 3, 1))) end."),
              QStringLiteral("Acesso negado à empresa [1], filial [2] !"));
    EXPECT_EQ(db.scalar("select count(*) from saldo_filial").toInt(), 0);
    EXPECT_EQ(failure("begin Guarda(Saldo_Filial(1, 1, sdSIMPLES, EncodeDate(2024, 3, 1))) end."),
              QStringLiteral("(nenhuma)"));
}

TEST_F(Library, PaymentsOfServicesAreReadForTheCompanyAndBranchGiven)
{
    for (int filial : {1, 2}) {
        const int id = db.addDocument('V', QDate(2024, 3, 2), 1, {{fiscal::ImpostoIss, QString(), M("100"), M("5"), M("5")}},
                                      filial);
        db.exec(QStringLiteral("insert into parcela_servico (id_empresa, id_filial, id_lancamento, pr_pagamento, "
                               "pr_valor) values (1, %1, %2, '2024-03-20', %3)")
                    .arg(filial)
                    .arg(id)
                    .arg(filial * 10));
    }
    EXPECT_EQ(evalText("Total_Pagamento_Servico(1, 2, EncodeDate(2024, 3, 1))"), QStringLiteral("20"));
    EXPECT_EQ(evalText("Total_Pagamento_Servico(1, 0, EncodeDate(2024, 3, 1))"), QStringLiteral("30"));
    EXPECT_EQ(evalText("Total_Pagamento_Servico(1, 1, EncodeDate(2024, 4, 1))"), QStringLiteral("0"));
}

TEST_F(Library, ValueObjectRangesAndRoundingOfGravar)
{
    TApuracao &a = *ctx.periods[0];
    a.Base = {M("1"), M("2"), M("3")};
    EXPECT_EQ(evalText("Apuracao.Valor_Base(mvServico)"), QStringLiteral("3"));
    EXPECT_EQ(evalText("Apuracao.Valor_OutrosCreDeb(mvServico)"), QStringLiteral("0"));
    const struct
    {
        const char *method;
        const char *label;
    } arrays[] = {{"Valor_Contabil", "Valor Kolvar"}, {"Valor_Base", "Valor Base"}, {"Valor_Imposto", "Valor Imposto"},
                  {"Valor_Isentas", "Valor Isentas"}, {"Valor_Outras", "Valor Outras"},
                  {"Valor_OutrosCreDeb", "Valor Outros Créditos/Débitos"}, {"Valor_Estornos", "Valor Estornos"}};
    for (const auto &r : arrays)
        for (int index : {-1, 3})
            EXPECT_EQ(failure(QStringLiteral("begin Guarda(Apuracao.%1(%2)) end.").arg(QLatin1String(r.method)).arg(index)),
                      QStringLiteral("limite de vetor da variável '%1' excedido !").arg(QString::fromUtf8(r.label)));

    const struct
    {
        const char *value;
        const char *stored;
    } rounding[] = {{"10.1234", "10.12"}, {"0.005", "0.01"}, {"-0.005", "-0.01"}, {"2.675", "2.68"}};
    for (const auto &r : rounding) {
        in.run(QStringLiteral("begin Apuracao.Valor := %1; Apuracao.Valor_Sd_Credor := %1; Apuracao.Gravar; "
                              "Guarda(Apuracao.Valor) end.")
                   .arg(QString::fromLatin1(r.value)));
        EXPECT_EQ(kept.toMoney(), M(r.value));   // the object keeps its four decimals
        EXPECT_EQ(db.stored(3, kIcms).first, M(r.stored)) << r.value;
        EXPECT_EQ(db.stored(3, kIcms).second, M(r.stored)) << r.value;
    }
    EXPECT_EQ(db.periodStatus(3, kIcms, '1'), QLatin1Char('2'));
}

// The other revenues as the formulas receive them: the run's branch in the order of its 13 values,
// and the branches of a company added up in the per-branch order of 16 (the social contribution
// before the fixed assets, the untaxed returns last); a month without revenues gives zeros.
TEST_F(Library, OtherRevenuesComeInTheOrderOfEachFunction)
{
    // Column k of March holds k on branch 1 and 100 k on branch 2.
    const char *columns[] = {"or_val_mercadoria", "or_val_combustivel", "or_val_servico1", "or_val_servico2",
                             "or_val_irrf", "or_val_outras_receitas", "or_val_receita_financeira",
                             "or_val_devolucao_venda", "or_val_devolucao_compra", "or_lucro_presumido", "or_val_cofins",
                             "or_val_cs", "or_val_pis", "or_val_iss", "or_valor_imobilizado",
                             "or_val_devolucao_venda_n_trib", "or_val_devolucao_compra_n_trib"};
    for (int filial : {1, 2}) {
        QStringList names{QStringLiteral("id_empresa"), QStringLiteral("id_filial"), QStringLiteral("or_exercicio")};
        QStringList values{QStringLiteral("1"), QString::number(filial), QStringLiteral("'2024-03-01'")};
        for (int k = 0; k < int(std::size(columns)); ++k) {
            names << QString::fromLatin1(columns[k]);
            values << QString::number((k + 1) * (filial == 1 ? 1 : 100));
        }
        db.exec(QStringLiteral("insert into outra_receita (%1) values (%2)")
                    .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    }
    QStringList seen;
    in.registerFunction(QStringLiteral("Anota"), 1, ResultKind::None,
                        [&seen](script::Call &c) { seen << c.arg(0).displayText(); });
    // The call with its results received into v1..vN, then noted in that order.
    auto read = [&](const QString &call, int count) {
        QStringList vars, notes;
        for (int i = 1; i <= count; ++i) {
            vars << QStringLiteral("v%1").arg(i);
            notes << QStringLiteral("Anota(v%1)").arg(i);
        }
        seen.clear();
        in.run(QStringLiteral("var %1: Double; begin v1 := %2, %3); %4 end.")
                   .arg(vars.join(QStringLiteral(", ")), call, vars.mid(1).join(QStringLiteral(", ")),
                        notes.join(QStringLiteral("; "))));
        return seen.join(QLatin1Char(' '));
    };
    const struct
    {
        const char *call;
        int count;
        const char *expected;
    } cases[] = {
        {"TotalOutras_Receitas(False, EncodeDate(2024, 3, 1)", 13, "1 2 7 5 6 7 8 9 10 11 12 13 14"},
        {"TotalOutras_ReceitasFilial(1, 1, False, EncodeDate(2024, 3, 1)", 16,
         "1 2 7 5 6 7 8 9 10 12 15 11 13 14 16 17"},
        {"TotalOutras_ReceitasFilial(1, 0, False, EncodeDate(2024, 3, 1)", 16,
         "101 202 707 505 606 707 808 909 1010 1212 1515 1111 1313 1414 1616 1717"},
        {"TotalOutras_Receitas(False, EncodeDate(2024, 4, 1)", 13, "0 0 0 0 0 0 0 0 0 0 0 0 0"},
    };
    for (const auto &k : cases)
        EXPECT_EQ(read(QString::fromLatin1(k.call), k.count), QString::fromLatin1(k.expected)) << k.call;
}
