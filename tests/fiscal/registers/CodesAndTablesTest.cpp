// The fiscal codes register (the point of "1.102" stored, a code without configuration refused,
// each company its own configurations, a configuration in use kept) and the rate and factor
// tables (the total rate of seven shares, the shaded years of each table loaded, brackets written
// with their table).

#include "RegistersFixture.h"
#include "tests/support/ReferenceRows.h"

#include "fiscal/registers/FiscalCodeRegister.h"
#include "fiscal/registers/RateBrackets.h"
#include "fiscal/registers/RateTableRegisters.h"
#include "framework/routines/Errors.h"
#include "tests/support/MoneyText.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTableView>
#include <QTest>

namespace {

class CodesAndTables : public RegistersTest
{
protected:
    void addConfiguration(TDlgCadCodigoFiscal *s, int id, const QString &description)
    {
        s->AppendDetail(s->qryConfiguracao);
        set(s->qryConfiguracao, "ID_CONFIGURACAO_CONTABIL", id);
        set(s->qryConfiguracao, "CC_DESCRICAO_CONFIGURACAO", description);
        set(s->qryConfiguracao, "ID_PLANO_DEBITO", 1101);
        set(s->qryConfiguracao, "CC_DEBITO_HISTORICO", QStringLiteral("COMPRA NF {NF} {MAtu}"));
        s->qryConfiguracao->post();
    }
    int rateTable(const QString &name)
    {
        return call(QStringLiteral("SP_INSERT_TABELA"), {{QStringLiteral("PTB_DESCRICAO"), name}})
            .value(QStringLiteral("RID_TABELA"))
            .toInt32();
    }
    void bracket(int table, const QDate &exercise, int from, int to, const char *rate)
    {
        call(QStringLiteral("SP_INSERT_FAIXA_TABELA"), {{QStringLiteral("PID_TABELA"), table},
                                                        {QStringLiteral("PFX_EXERCICIO"), exercise},
                                                        {QStringLiteral("PFX_INICIAL"), Money::fromInt(from)},
                                                        {QStringLiteral("PFX_FINAL"), Money::fromInt(to)},
                                                        {QStringLiteral("PFX_PERCENTUAL"), Money::parse(QString::fromLatin1(rate))}});
    }
};

} // namespace

TEST(RateBracketTotal, SevenSharesWithoutIss)
{
    const struct
    {
        const char *name;
        BracketShares shares;
        const char *typed;
        const char *total;
    } cases[] = {
        {"the annex bracket: ISS is no part of it",
         {M("0.40"), M("0.35"), M("1.25"), M("0.30"), M("2.75"), M("1.25"), M("0"), M("2.00")}, "0", "6.30"},
        {"all seven zero keeps the typed total", {M("0"), M("0"), M("0"), M("0"), M("0"), M("0"), M("0"), M("5")}, "4.5",
         "4.5"},
        {"ISS alone changes nothing", {M("0"), M("0"), M("0"), M("0"), M("0"), M("0"), M("0"), M("3")}, "0", "0"},
        {"one share is the total", {M("0"), M("0"), M("0"), M("0"), M("0"), M("0"), M("1.5"), M("0")}, "9", "1.5"},
        {"four decimals kept", {M("0.1234"), M("0"), M("0"), M("0"), M("0"), M("0.0001"), M("0"), M("0")}, "0", "0.1235"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BracketTotalRate(c.shares, M(c.typed)), M(c.total)) << c.name;
    EXPECT_TRUE(RecomputesTotalRate(QStringLiteral("FX_PIS")));
    EXPECT_TRUE(RecomputesTotalRate(QStringLiteral("id_tabela")));
    EXPECT_FALSE(RecomputesTotalRate(QStringLiteral("FX_ISS")));
    EXPECT_FALSE(RecomputesTotalRate(QStringLiteral("FX_PERCENTUAL")));
}

TEST_F(CodesAndTables, ACodeIsStoredWithItsPointAndNeedsAConfigurationOnlyWithTheAccountingIntegration)
{
    // Without the accounting product's alias the integration is not in use.
    EXPECT_FALSE(TDlgCadCodigoFiscal::AccountingProductConfigured());
    TDlgCadCodigoFiscal *s = open<TDlgCadCodigoFiscal>();
    bool accounting = true;
    s->AccountingInUse = [&accounting] { return accounting; };
    s->acNew->trigger();
    // Typed through the mask, the point is kept (a code the seeded table lacks).
    auto *code = qobject_cast<FieldEdit *>(s->Control(QStringLiteral("ID_CODIGO_FISCAL")));
    code->setFocus();
    code->setCursorPosition(0);
    QTest::keyClicks(code, QStringLiteral("1999"));
    code->commit();
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).asString(), QStringLiteral("1.999"));
    set(s->defTable, "CF_DESCRICAO", QStringLiteral("COMPRA PARA COMERCIALIZACAO"));
    set(s->defTable, "CF_TIPO", QStringLiteral("E"));
    set(s->defTable, "CF_CLASSE_FISCAL", QStringLiteral("00"));
    // The detail flag starts as "N".
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("CF_DETALHE_FISCAL")).asString(), QStringLiteral("N"));
    EXPECT_EQ(code->displayText(), QStringLiteral("1.999"));
    // With the integration in use, no configuration of the company: refused on the grid, told how.
    EXPECT_FALSE(save(s));
    EXPECT_EQ(listed(*s), QStringList{TDlgCadCodigoFiscal::MissingConfigurationMessage()});
    EXPECT_TRUE(listed(*s).join("").startsWith(QStringLiteral("Informe pelo menos uma configuração")));
    EXPECT_TRUE(listed(*s).join("").contains(QStringLiteral("Insert")));
    EXPECT_EQ(count("select count(*) from codigo_fiscal where id_codigo_fiscal = '1.999'"), 0);
    EXPECT_EQ(s->defTable->Errors().Items(0).Control, s->gridConfiguracao);
    // The grid is open while the code is edited.
    EXPECT_NE(s->gridConfiguracao->editTriggers(), QAbstractItemView::NoEditTriggers);
    addConfiguration(s, 1, QStringLiteral("COMPRA A VISTA"));
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(text("select id_codigo_fiscal || '/' || cf_tipo || '/' || cf_classe_fiscal || '/' || cf_detalhe_fiscal"
                   " from codigo_fiscal where id_codigo_fiscal = '1.999'"),
              QStringLiteral("1.999/E/00/N"));
    EXPECT_EQ(text("select id_empresa || '/' || id_codigo_fiscal || '/' || id_configuracao_contabil || '/'"
                   " || cc_debito_historico from configuracao_codigo_fiscal where id_codigo_fiscal = '1.999'"),
              QStringLiteral("1/1.999/1/COMPRA NF {NF} {MAtu}"));
    // Browsing, the grid is read-only.
    EXPECT_EQ(s->gridConfiguracao->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Type, class and detail flag carry into the next code.
    s->acNew->trigger();
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("CF_TIPO")).asString(), QStringLiteral("E"));
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("CF_CLASSE_FISCAL")).asString(), QStringLiteral("00"));
    EXPECT_TRUE(s->defTable->fieldByName(QStringLiteral("CF_DESCRICAO")).isNull());
    boxes.answers = {MessageBoxProvider::Yes};
    s->acCancel->trigger();
    shoot(s, QStringLiteral("fiscal_codes_register.png"));

    // Without the integration a code saves with the grid left empty.
    accounting = false;
    s->acNew->trigger();
    set(s->defTable, "ID_CODIGO_FISCAL", QStringLiteral("5.999"));
    set(s->defTable, "CF_DESCRICAO", QStringLiteral("OUTRA SAIDA DE TESTE"));
    set(s->defTable, "CF_TIPO", QStringLiteral("S"));
    set(s->defTable, "CF_CLASSE_FISCAL", QStringLiteral("11"));
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(count("select count(*) from codigo_fiscal where id_codigo_fiscal = '5.999'"), 1);
    EXPECT_EQ(count("select count(*) from configuracao_codigo_fiscal where id_codigo_fiscal = '5.999'"), 0);
    shoot(s, QStringLiteral("fiscal_code_saved_without_configuration.png"));
}

TEST_F(CodesAndTables, EachCompanySeesAndKeepsItsOwnConfigurations)
{
    addCompany(2, QStringLiteral("EMPRESA DOIS"));
    testrows::PutCodigoFiscal(conn(), {{QStringLiteral("PID_CODIGO_FISCAL"), QStringLiteral("5.102")},
                                                     {QStringLiteral("PCF_DESCRICAO"), QStringLiteral("VENDA")},
                                                     {QStringLiteral("PCF_CLASSE_FISCAL"), QStringLiteral("00")},
                                                     {QStringLiteral("PCF_TIPO"), QStringLiteral("S")}});
    exec(QStringLiteral("insert into configuracao_codigo_fiscal (id_empresa, id_codigo_fiscal, id_configuracao_contabil,"
                        " cc_descricao_configuracao) values (1, '5.102', 1, 'VENDA UM')"));
    exec(QStringLiteral("insert into configuracao_codigo_fiscal (id_empresa, id_codigo_fiscal, id_configuracao_contabil,"
                        " cc_descricao_configuracao) values (2, '5.102', 1, 'VENDA DOIS')"));
    TDlgCadCodigoFiscal *one = open<TDlgCadCodigoFiscal>();
    load(*one, QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("5.102"));
    ASSERT_EQ(one->qryConfiguracao->recordCount(), 1);
    EXPECT_EQ(one->qryConfiguracao->fieldByName(QStringLiteral("CC_DESCRICAO_CONFIGURACAO")).asString(), QStringLiteral("VENDA UM"));
    sysControl->Empresa = 2;
    TDlgCadCodigoFiscal *two = open<TDlgCadCodigoFiscal>();
    load(*two, QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("5.102"));
    ASSERT_EQ(two->qryConfiguracao->recordCount(), 1);
    EXPECT_EQ(two->qryConfiguracao->fieldByName(QStringLiteral("CC_DESCRICAO_CONFIGURACAO")).asString(), QStringLiteral("VENDA DOIS"));
    // A change of company two's configuration (its id too) is keyed by its old values: company
    // one's stays.
    two->acEdit->trigger();
    two->qryConfiguracao->edit();
    set(two->qryConfiguracao, "ID_CONFIGURACAO_CONTABIL", 2);
    set(two->qryConfiguracao, "CC_DESCRICAO_CONFIGURACAO", QStringLiteral("VENDA DOIS A PRAZO"));
    two->qryConfiguracao->post();
    addConfiguration(two, 3, QStringLiteral("VENDA DOIS A VISTA"));
    ASSERT_TRUE(save(two)) << listed(*two).join(" | ").toStdString();
    EXPECT_EQ(text("select list(id_empresa || ':' || id_configuracao_contabil || ':' || cc_descricao_configuracao, ',')"
                   " from (select * from configuracao_codigo_fiscal order by id_empresa, id_configuracao_contabil)"),
              QStringLiteral("1:1:VENDA UM,2:2:VENDA DOIS A PRAZO,2:3:VENDA DOIS A VISTA"));
    // Two rows of one id are told on the grid before anything is written.
    two->acEdit->trigger();
    addConfiguration(two, 2, QStringLiteral("REPETIDA"));
    EXPECT_FALSE(save(two));
    EXPECT_EQ(listed(*two), QStringList{FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("ID")})});
    boxes.answers = {MessageBoxProvider::Yes};
    two->acCancel->trigger();
    // A configuration that a document line names is not removed.
    call(QStringLiteral("SP_INSERT_REPRESENTANTE"), {{QStringLiteral("PID_EMPRESA"), 2},
                                                     {QStringLiteral("PID_REPRESENTANTE"), 1},
                                                     {QStringLiteral("PID_MUNICIPIO"), 1},
                                                     {QStringLiteral("PID_REGIME"), normal},
                                                     {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("CLIENTE")}});
    exec(QStringLiteral("insert into lancamento_saida (id_empresa, id_filial, id_lancamento, id_representante, la_saida)"
                        " values (2, 1, 1, 1, '2024-03-01')"));
    exec(QStringLiteral("insert into item_lancamento_saida (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota,"
                        " id_codigo_fiscal, id_configuracao_contabil) values (2, 1, 1, 5, 18, '5.102', 3)"));
    load(*two, QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("5.102"));
    two->acEdit->trigger();
    ASSERT_TRUE(two->qryConfiguracao->locate(QStringLiteral("ID_CONFIGURACAO_CONTABIL"), 3));
    two->gridConfiguracao->setCurrentIndex(two->Configuracoes->Model->index(two->qryConfiguracao->currentRow(), 0));
    two->Configuracoes->DeleteSelected();
    EXPECT_EQ(boxes.texts().last(), FormatMessage(QString::fromUtf8(sysmsg::StillReferenced),
                                                  {QStringLiteral("ID"), QStringLiteral("ITEM_LANCAMENTO_SAIDA")}));
    EXPECT_EQ(two->qryConfiguracao->recordCount(), 2);
    // ... nor the code itself.
    boxes.answers = {MessageBoxProvider::Yes};
    two->acCancel->trigger();
    boxes.answers = {MessageBoxProvider::Yes};
    two->acDelete->trigger();
    EXPECT_EQ(listed(*two), QStringList{FormatMessage(QString::fromUtf8(sysmsg::StillReferenced),
                                                      {QStringLiteral("Código"), QStringLiteral("ITEM_LANCAMENTO_SAIDA")})});
    EXPECT_EQ(count("select count(*) from codigo_fiscal where id_codigo_fiscal = '5.102'"), 1);
}

TEST_F(CodesAndTables, RateBracketsFollowTheirSharesAndTheNewestYearStandsOut)
{
    const int simples = rateTable(QStringLiteral("SIMPLES ANEXO III"));
    bracket(simples, QDate(2023, 1, 1), 0, 180000, "6");
    bracket(simples, QDate(2024, 1, 1), 0, 180000, "6");
    bracket(simples, QDate(2024, 1, 1), 180000, 360000, "11.2");
    const int old = rateTable(QStringLiteral("TABELA ANTIGA"));
    bracket(old, QDate(2019, 1, 1), 0, 100000, "4");
    bracket(old, QDate(2018, 1, 1), 0, 100000, "3");

    TDlgCadTabela *s = open<TDlgCadTabela>();
    load(*s, QStringLiteral("ID_TABELA"), simples);
    // Newest exercise first; the older year shaded.
    TDetailQuery *f = s->qryFaixa;
    ASSERT_EQ(f->recordCount(), 3);
    EXPECT_EQ(s->NotedYear(), 2024);
    const QColor shade = QApplication::palette().color(QPalette::Button);
    EXPECT_FALSE(s->gridFaixasModel->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(s->gridFaixasModel->index(1, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(s->gridFaixasModel->index(2, 0).data(Qt::BackgroundRole).value<QColor>(), shade);
    // The next table loaded takes its own year: 2019 stands out, 2018 is shaded.
    load(*s, QStringLiteral("ID_TABELA"), old);
    EXPECT_EQ(s->NotedYear(), 2019);
    EXPECT_FALSE(s->gridFaixasModel->RowShaded(0));
    EXPECT_TRUE(s->gridFaixasModel->RowShaded(1));

    // The total follows the seven shares; the ISS share changes nothing.
    load(*s, QStringLiteral("ID_TABELA"), simples);
    s->AppendDetail(f);
    ASSERT_TRUE(s->defTable->isEditing());   // touching the brackets edits the table
    for (const QString &share : BracketShareFields())
        EXPECT_EQ(f->fieldByName(share).asMoney(), Money()) << share.toStdString();
    set(f, "FX_EXERCICIO", QDate(2025, 1, 1));
    set(f, "FX_INICIAL", QStringLiteral("0"));
    set(f, "FX_FINAL", QStringLiteral("180000"));
    set(f, "FX_PERCENTUAL", QStringLiteral("9,99"));
    set(f, "FX_ISS", QStringLiteral("2"));
    EXPECT_EQ(f->fieldByName(QStringLiteral("FX_PERCENTUAL")).asMoney(), M("9.99"));
    for (const auto &[share, value] : {std::pair{"FX_IRPJ", "0,40"}, {"FX_CSLL", "0,35"}, {"FX_COFINS", "1,25"},
                                       {"FX_PIS", "0,30"}, {"FX_INSS", "2,75"}, {"FX_ICMS", "1,25"}})
        set(f, share, QString::fromLatin1(value));
    EXPECT_EQ(f->fieldByName(QStringLiteral("FX_PERCENTUAL")).asMoney(), M("6.30"));
    set(f, "FX_ISS", QStringLiteral("3"));
    EXPECT_EQ(f->fieldByName(QStringLiteral("FX_PERCENTUAL")).asMoney(), M("6.30"));
    f->post();
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(text(QStringLiteral("select fx_percentual || '/' || fx_iss from faixa_tabela where id_tabela = %1"
                                  " and fx_exercicio = '2025-01-01'").arg(simples)),
              QStringLiteral("6.3000/3.0000"));
    // Reloaded, the new year is the table's year.
    EXPECT_EQ(s->NotedYear(), 2025);

    // A change of a bracket's exercise is keyed by its old one; a bracket without an exercise
    // is refused.
    s->acEdit->trigger();
    ASSERT_TRUE(f->locate(QStringLiteral("FX_EXERCICIO"), QDate(2023, 1, 1)));
    f->edit();
    set(f, "FX_EXERCICIO", QDate(2022, 1, 1));
    f->post();
    s->AppendDetail(f);
    set(f, "FX_INICIAL", QStringLiteral("1"));
    f->post();
    EXPECT_FALSE(save(s));
    EXPECT_EQ(listed(*s), QStringList{FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {QStringLiteral("Vigora")})});
    // Removing a bracket asks first.
    s->gridFaixas->setCurrentIndex(s->gridFaixasModel->index(f->currentRow(), 0));
    boxes.answers = {MessageBoxProvider::Yes};
    s->DeleteBracket();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Deseja Excluir Registro"));
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(text(QStringLiteral("select list(extract(year from fx_exercicio), ',') from (select fx_exercicio from"
                                  " faixa_tabela where id_tabela = %1 order by fx_exercicio, fx_inicial)").arg(simples)),
              QStringLiteral("2022,2024,2024,2025"));
    shoot(s, QStringLiteral("rate_tables_register.png"));
}

TEST_F(CodesAndTables, FactorBracketsNameARateTableByItsDescription)
{
    const int tables = count("select count(*) from tabela");
    const int a = rateTable(QStringLiteral("ANEXO I"));
    const int b = rateTable(QStringLiteral("ANEXO II"));
    TDlgCadTabelaFator *s = open<TDlgCadTabelaFator>();
    s->acNew->trigger();
    set(s->defTable, "TF_DESCRICAO", QStringLiteral("FATOR R"));
    for (const auto &[from, to, table] : {std::tuple{"0", "0,28", b}, {"0,28", "1", a}}) {
        s->AppendDetail(s->qryFaixa);
        set(s->qryFaixa, "FX_EXERCICIO", QDate(2024, 1, 1));
        set(s->qryFaixa, "FX_INICIAL", QString::fromLatin1(from));
        set(s->qryFaixa, "FX_FINAL", QString::fromLatin1(to));
        set(s->qryFaixa, "ID_TABELA", table);
        s->qryFaixa->post();
    }
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    const int fator = s->defTable->fieldByName(QStringLiteral("ID_TABELA_FATOR")).asInteger();
    EXPECT_EQ(text(QStringLiteral("select list(fx_inicial || '-' || id_tabela, ',') from (select * from"
                                  " tabela_fator_faixa where id_tabela_fator = %1 order by fx_inicial)").arg(fator)),
              QStringLiteral("0.0000-%1,0.2800-%2").arg(b).arg(a));
    // The grid shows the rate table's description.
    const int column = s->gridFaixasModel->columnOf(QStringLiteral("ID_TABELA"));
    EXPECT_EQ(s->gridFaixasModel->index(0, column).data().toString(), QStringLiteral("ANEXO II"));
    // A bracket needs its rate table.
    s->acEdit->trigger();
    s->AppendDetail(s->qryFaixa);
    set(s->qryFaixa, "FX_EXERCICIO", QDate(2025, 1, 1));
    s->qryFaixa->post();
    EXPECT_FALSE(save(s));
    EXPECT_EQ(listed(*s), QStringList{FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {QStringLiteral("Código")})});
    s->gridFaixas->setCurrentIndex(s->gridFaixasModel->index(s->qryFaixa->currentRow(), 0));
    boxes.answers = {MessageBoxProvider::Yes};
    s->DeleteBracket();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Deseja Excluir Faixa"));
    ASSERT_TRUE(save(s));
    shoot(s, QStringLiteral("factor_tables_register.png"));
    // A rate table that a factor bracket, or a regime as its second table, names is kept.
    TDlgCadTabela *t = open<TDlgCadTabela>();
    load(*t, QStringLiteral("ID_TABELA"), a);
    boxes.answers = {MessageBoxProvider::Yes};
    t->acDelete->trigger();
    EXPECT_EQ(listed(*t), QStringList{FormatMessage(QString::fromUtf8(sysmsg::StillReferenced),
                                                    {QStringLiteral("Código"), QStringLiteral("TABELA_FATOR_FAIXA")})});
    const int c = rateTable(QStringLiteral("ANEXO III"));
    exec(QStringLiteral("update imposto_regime set id_tabela_2 = %1").arg(c));
    load(*t, QStringLiteral("ID_TABELA"), c);
    boxes.answers = {MessageBoxProvider::Yes};
    t->acDelete->trigger();
    EXPECT_EQ(listed(*t), QStringList{FormatMessage(QString::fromUtf8(sysmsg::StillReferenced),
                                                    {QStringLiteral("Código"), QStringLiteral("IMPOSTO_REGIME")})});
    EXPECT_EQ(count("select count(*) from tabela"), tables + 3);
}

TEST_F(CodesAndTables, BadInputInTheBracketsIsToldAndWritesNothing)
{
    const int table = rateTable(QStringLiteral("ANEXO IV"));
    bracket(table, QDate(2024, 1, 1), 0, 180000, "4.5");
    TDlgCadTabela *s = open<TDlgCadTabela>();
    load(*s, QStringLiteral("ID_TABELA"), table);
    TDetailQuery *f = s->qryFaixa;
    s->AppendDetail(f);
    const int row = f->currentRow();
    // A date that does not exist and a text in an amount cell are told; the cells keep their
    // values, which the user mends.
    EXPECT_FALSE(typeIntoCell(s->gridFaixas, row, "FX_EXERCICIO", QStringLiteral("30/02/2025")));
    EXPECT_TRUE(f->fieldByName(QStringLiteral("FX_EXERCICIO")).isNull());
    EXPECT_FALSE(typeIntoCell(s->gridFaixas, row, "FX_FINAL", QStringLiteral("18O.000,00")));
    EXPECT_TRUE(f->fieldByName(QStringLiteral("FX_FINAL")).isNull());
    EXPECT_EQ(boxes.texts().size(), 2);
    EXPECT_TRUE(typeIntoCell(s->gridFaixas, row, "FX_EXERCICIO", QStringLiteral("01/01/2025")));
    EXPECT_TRUE(typeIntoCell(s->gridFaixas, row, "FX_FINAL", QStringLiteral("180.000,00")));
    EXPECT_EQ(f->fieldByName(QStringLiteral("FX_EXERCICIO")).asDate(), QDate(2025, 1, 1));
    EXPECT_EQ(f->fieldByName(QStringLiteral("FX_FINAL")).asMoney(), Money::fromInt(180000));
    f->post();
    // A description the database's code page has no letter for: told, nothing written, the
    // bracket still on screen.
    set(s->defTable, "TB_DESCRICAO", QStringLiteral("ANEXO IV \u2713"));
    EXPECT_FALSE(save(s));
    EXPECT_FALSE(listed(*s).isEmpty());
    EXPECT_EQ(f->recordCount(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from faixa_tabela where id_tabela = %1").arg(table)), 1);
    EXPECT_EQ(text(QStringLiteral("select tb_descricao from tabela where id_tabela = %1").arg(table)),
              QStringLiteral("ANEXO IV"));
    set(s->defTable, "TB_DESCRICAO", QStringLiteral("ANEXO IV"));
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from faixa_tabela where id_tabela = %1").arg(table)), 2);
}
