// The management run against the management stand-in: movements into entries, exits and
// service documents, printer reductions into "ECF" exits, repeats skipped, months reopened,
// and every problem rolling the whole run back.

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/exchange/ManagementIntegration.h"
#include "framework/db/Statement.h"
#include "tests/support/BookedRows.h"
#include "tests/fiscal/exchange/IntegrationTestDb.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// ------------------------------------------------------------------ the tax steps, no database

ManagementItem icmsItem()
{
    ManagementItem it;
    it.cfop = QStringLiteral("1.102");
    it.icmsValor = M("18");
    it.icmsBase = M("100");
    it.icmsAliq = M("18");
    return it;
}

TaxStepLine line(const char *tipo, const char *base, const char *rate, const char *tax, const char *isentas = "0",
                 const char *outras = "0")
{
    TaxStepLine l;
    l.tipo = QString::fromLatin1(tipo);
    l.base = M(base);
    l.aliquota = M(rate);
    l.imposto = M(tax);
    l.isentas = M(isentas);
    l.outras = M(outras);
    return l;
}

TEST(ManagementTaxSteps, EachStepMakesItsLine)
{
    struct Case
    {
        const char *name;
        std::function<void(ManagementItem &)> set;
        bool ipiCredited, stCredited;
        const char *ratio;
        QVector<TaxStepLine> expected;
    };
    TaxStepLine icms = line("02", "100", "18", "18");
    icms.icms = M("18");
    auto with = [](TaxStepLine l, auto f) { f(l); return l; };
    const std::vector<Case> cases = {
        {"ICMS alone", [](ManagementItem &) {}, false, false, "0", {icms}},
        {"IPI not credited goes to other", [](ManagementItem &i) { i.ipiValor = M("10"); }, false, false, "0",
         {icms, line("02", "0", "18", "0", "0", "10")}},
        {"IPI credited makes its own line",
         [](ManagementItem &i) { i.ipiValor = M("10"); i.ipiProduto = M("10"); i.ipiBase = M("100"); i.ipiAliq = M("10"); },
         true, false, "0", {icms, with(line("03", "100", "10", "10"), [](TaxStepLine &l) { l.ipi = M("10"); })}},
        {"ST not credited goes to other", [](ManagementItem &i) { i.stValor = M("7"); i.stBase = M("140"); }, false, false,
         "0", {icms, line("02", "0", "18", "0", "0", "7")}},
        {"ST credited keeps its tax and feeds the ST total",
         [](ManagementItem &i) { i.stValor = M("7"); i.stBase = M("140"); }, false, true, "0",
         {icms, with(line("00", "140", "0", "7"), [](TaxStepLine &l) { l.subst = M("7"); })}},
        {"other expenses", [](ManagementItem &i) { i.outro = M("3"); }, false, false, "0",
         {icms, line("02", "0", "18", "0", "0", "3")}},
        {"a ratio alone adds no line", [](ManagementItem &) {}, false, false, "0.1", {icms}},
        {"rate difference, anticipation, exempt",
         [](ManagementItem &i) {
             i.difValor = M("5"); i.difBase = M("100"); i.difAliq = M("5");
             i.antValor = M("2"); i.antBase = M("50"); i.antAliq = M("4");
             i.isento = M("30");
         },
         false, false, "0",
         {icms, line("01", "100", "5", "5"), line("13", "50", "4", "2"), line("02", "0", "18", "0", "30")}},
        {"COFINS and PIS",
         [](ManagementItem &i) {
             i.cofinsValor = M("7.6"); i.cofinsBase = M("100"); i.cofinsAliq = M("7.6");
             i.pisValor = M("1.65"); i.pisBase = M("100"); i.pisAliq = M("1.65");
         },
         false, false, "0",
         {icms, with(line("04", "100", "7.6", "7.6"), [](TaxStepLine &l) { l.spacedMessage = true; }),
          line("12", "100", "1.65", "1.65")}},
    };
    for (const Case &c : cases) {
        ManagementItem it = icmsItem();
        c.set(it);
        EXPECT_EQ(GoodsTaxSteps(it, c.ipiCredited, c.stCredited, M(c.ratio)), c.expected) << c.name;
    }
}

TEST(ManagementTaxSteps, ServiceLineAndRatio)
{
    ManagementItem it;
    it.total = M("200");
    it.issAliq = M("5");
    EXPECT_EQ(ServiceTaxStep(it).isentas, M("200"));
    EXPECT_TRUE(ServiceTaxStep(it).imposto.isZero());
    it.issValor = M("10");
    EXPECT_EQ(ServiceTaxStep(it).base, M("200"));
    EXPECT_EQ(ServiceTaxStep(it).imposto, M("10"));

    EXPECT_EQ(ExtraExpenseRatio(M("10"), M("5"), M("5"), M("200")), M("0.1"));
    EXPECT_TRUE(ExtraExpenseRatio(M("10"), M("5"), M("5"), M("0")).isZero());
    EXPECT_TRUE(ExtraExpenseRatio(M("10"), M("0"), M("0"), M("-3")).isZero());
}

// ------------------------------------------------------------------------ the run, stand-in

class ManagementRun : public ::testing::Test
{
public:
    IntegrationTestDb t;
    StandinDb z{*t.dm.ValtriZimber, QStringLiteral("management.sql")};
    ImportProblemList problems;
    int skipped = 0;

    void SetUp() override
    {
        z.exec("insert into empresa values (7, 'LOJA GESTAO')");
        z.exec("insert into filial values (7, 3, 'CENTRO')");
        z.exec("insert into propriedade_empresa values (7, 'N', 'N')");
        z.exec("insert into centro_custo values (7, 4, 'VENDAS', 'obs', 40)");
    }

    // A movement: kind "D" entry, "R" exit; CNPJ or CPF of the person.
    void movement(int doc, const char *kind, int numero, const char *date, const char *person = "11222333000181",
                  int sequence = 0, const char *serie = "1")
    {
        db::Statement ins(z.conn(), "insert into movimentacao (id_empresa, id_filial, id_documento, id_custo, mv_tipo,"
                                    " mv_serie, mv_data_emissao, mv_data_ent_sai, re_cnpj, re_cnpj_id, mv_numero_nota,"
                                    " mv_total_produto) values (7, 3, :d, 4, :k, :s, :dt, :dt, :p, :q, :n, 100)");
        ins.bind("d", doc);
        ins.bind("k", kind);
        ins.bind("s", serie);
        ins.bind("dt", QDate::fromString(QString::fromLatin1(date), Qt::ISODate));
        ins.bind("p", person);
        ins.bind("q", sequence);
        ins.bind("n", numero);
        ins.execute();
    }

    void item(int doc, int n, const char *cfop, const char *base, const char *rate, const char *tax,
              const char *situacao = "0", const QString &extra = {})
    {
        z.exec(QStringLiteral("insert into item_movimentacao (id_empresa, id_filial, id_documento, id_item,"
                              " id_codigo_fiscal, pr_situacao_estoque, it_base_icms, it_icms, it_valor_icms,"
                              " it_valor_total) values (7, 3, %1, %2, '%3', '%4', %5, %6, %7, %5)")
                   .arg(doc).arg(n).arg(QLatin1String(cfop), QLatin1String(situacao), QLatin1String(base),
                                        QLatin1String(rate), QLatin1String(tax)));
        if (!extra.isEmpty())
            z.exec(QStringLiteral("update item_movimentacao set %1 where id_documento = %2 and id_item = %3")
                       .arg(extra).arg(doc).arg(n));
    }

    IntegrationOutcome run(const std::function<void(TIntegracaoZimberFiscal &)> &options = {})
    {
        problems.Clear();
        TIntegracaoZimberFiscal r(z.conn(), t.conn(), *t.fiscal, t.ctl);
        r.ErroImportacao = &problems;
        r.DataInicial = QDate(2024, 3, 1);
        r.DataFinal = QDate(2024, 3, 31);
        r.Options.EmpresaZimber = 7;
        r.Options.FilialZimber = 3;
        if (options)
            options(r);
        const IntegrationOutcome out = RunIntegration(t.conn(), problems, [&] { r.Execute(); });
        skipped = r.Skipped();
        return out;
    }

    QString problemText() const { return ProblemText(problems); }
};

TEST_F(ManagementRun, EntryMergesItemsBooksOnceAndReopensTheMonth)
{
    movement(1, "D", 501, "2024-03-10");
    item(1, 1, "1.102", "100", "18", "18");
    item(1, 2, "1.102", "50", "18", "9");
    item(1, 3, "1.102", "10", "12", "1.2");
    z.exec("insert into parcela values (1, 7, 3, 1, '2024-04-10')");   // due after the entry: a term purchase
    t.fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), QLatin1Char('2'));

    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 1);
    EXPECT_EQ(t.scalar("select la_tipo from lancamento_entrada").toString(), QStringLiteral("1"));
    EXPECT_EQ(t.scalar("select la_tot_icms from lancamento_entrada").toMoney(), M("28.2"));
    EXPECT_EQ(t.scalar("select re_razao_social from lancamento_entrada l join representante r on"
                       " r.id_empresa = l.id_empresa and r.id_representante = l.id_representante")
                  .toString(),
              QStringLiteral("PESSOA 2"));
    EXPECT_EQ(t.count("select count(*) from item_lancamento_entrada"), 2);   // 18% merged, 12% apart
    EXPECT_EQ(t.scalar("select it_valor_base from item_lancamento_entrada where it_aliquota = 18").toMoney(), M("150"));
    EXPECT_EQ(t.scalar("select it_valor_imposto from item_lancamento_entrada where it_aliquota = 18").toMoney(), M("27"));
    EXPECT_EQ(t.scalar("select la_chave_origem from lancamento_entrada").toString(), QStringLiteral("ZIMBER:MV:7:3:1"));
    EXPECT_EQ(t.scalar("select cu_descricao from centro_custo where id_empresa = 1 and id_custo = 4").toString(),
              QStringLiteral("VENDAS"));
    EXPECT_EQ(t.scalar("select id_empresa_zimber from empresa where id_empresa = 1").toInt(), 7);
    EXPECT_EQ(t.fiscal->Get_SituacaoApuracao(1, 1, QDate(2024, 3, 1)), QLatin1Char('0'));

    // A second run over the same period skips the movement and says so.
    z.exec("update centro_custo set cu_descricao = 'VENDAS NOVO' where id_custo = 4");
    ASSERT_EQ(run(), IntegrationOutcome::Committed);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 1);
    EXPECT_EQ(t.count("select count(*) from item_lancamento_entrada"), 2);
    EXPECT_EQ(t.scalar("select cu_descricao from centro_custo where id_empresa = 1 and id_custo = 4").toString(),
              QStringLiteral("VENDAS NOVO"));
    EXPECT_EQ(IntegrationDoneMessage(skipped),
              QStringLiteral("Integração Concluída !!!\r\n1 documento já integrado antes foi ignorado."));
}

// A movement is the document the poster books from the same input, under the management
// product's own option: a blank series is booked null. Only the source key, which the run marks
// beside the document, is the run's own.
TEST_F(ManagementRun, AMovementIsBookedAsThePosterBooksTheSameInput)
{
    movement(1, "D", 501, "2024-03-10", "11222333000181", 0, "");
    item(1, 1, "1.102", "100", "18", "18");
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    const int imported = t.count("select max(id_lancamento) from lancamento_entrada where id_filial = 1");

    entry::DocumentPoster poster(t.conn(), 1, 2, int(t.ctl.UserId), {entry::PostingOptions::BlankSeries::Null});
    entry::ImportedHeader header;
    header.numero = 501;
    header.especie = QStringLiteral("NF");
    header.pessoa = 2;
    header.emissao = header.entrada = QDate(2024, 3, 10);
    header.tipo = QStringLiteral("0");
    header.totais.icms = M("18");
    header.totais.contabil = M("100");
    const int posted = poster.InsertHeader(entry::Book::Entrada, header);
    entry::ImportedLine line;
    line.cfop = QStringLiteral("1.102");
    line.imposto = 5;
    line.base = M("100");
    line.aliquota = M("18");
    line.valorImposto = M("18");
    line.custo = 4;   // the company has no accounting configuration
    line.contabil = M("100");
    poster.InsertLine(entry::Book::Entrada, posted, line);

    const QStringList booked = BookedRows(t.conn(), "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", 1, imported,
                                          {QStringLiteral("LA_CHAVE_ORIGEM")});
    ASSERT_EQ(booked.size(), 2);
    EXPECT_TRUE(booked[0].contains(QStringLiteral("LA_SERIE=<null>;"))) << booked[0].toStdString();
    EXPECT_EQ(booked, BookedRows(t.conn(), "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", 2, posted,
                                 {QStringLiteral("LA_CHAVE_ORIGEM")}));
}

TEST_F(ManagementRun, ExitWithCreditedIpiAndStAndTheInstalmentRule)
{
    z.exec("update propriedade_empresa set em_credita_ipi = 'S', em_credita_subst = 'S'");
    movement(2, "R", 600, "2024-03-12");
    item(2, 1, "5.102", "100", "18", "18", "0",
         "it_valor_ipi = 10, pr_valor_ipi = 10, it_base_ipi = 100, it_ipi = 10, it_valor_subs = 7, it_base_subs = 140");
    z.exec("insert into parcela values (2, 7, 3, 2, '2024-03-12')");   // due on the date: still cash

    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    EXPECT_EQ(t.scalar("select la_tipo from lancamento_saida").toString(), QStringLiteral("0"));
    EXPECT_EQ(t.scalar("select la_tot_ipi from lancamento_saida").toMoney(), M("10"));
    EXPECT_EQ(t.scalar("select la_tot_subst from lancamento_saida").toMoney(), M("7"));
    EXPECT_EQ(t.scalar("select it_valor_imposto from item_lancamento_saida where id_imposto = 31").toMoney(), M("7"));
    EXPECT_EQ(t.scalar("select it_sub_pis from item_lancamento_saida where id_imposto = 5").toString(), QStringLiteral("N"));
    // The header holds what its lines give, as the screens count them: each line has its value,
    // and the IPI and substitution lines count only for a contributor.
    const QString contrib = t.scalar("select r.re_contribuinte from lancamento_saida l join representante r "
                                     "on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante").toString();
    EXPECT_EQ(t.scalar(QStringLiteral("select sum(i.it_valor_contabil) from item_lancamento_saida i join imposto m "
                                      "on m.id_imposto = i.id_imposto where '%1' = 'S' or m.im_tipo not in ('00', '03')")
                           .arg(contrib))
                  .toMoney(),
              t.scalar("select la_valor_contabil from lancamento_saida").toMoney());
    EXPECT_GT(t.scalar("select la_valor_contabil from lancamento_saida").toMoney(), Money());
}

TEST_F(ManagementRun, PersonsByCnpjSequenceCpfOrTheDefault)
{
    movement(1, "D", 1, "2024-03-10", "11222333000181", 2);
    movement(2, "D", 2, "2024-03-10", "52998224725");
    movement(3, "D", 3, "2024-03-10", "99999999999999");   // not a valid number
    movement(4, "D", 4, "2024-03-10", "11444777000161");   // valid, nobody has it
    for (int d = 1; d <= 4; ++d)
        item(d, 1, "1.102", "100", "18", "18");
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    EXPECT_EQ(t.count("select id_representante from lancamento_entrada where la_nota_fiscal = 1"), 5);
    EXPECT_EQ(t.count("select id_representante from lancamento_entrada where la_nota_fiscal = 2"), 3);
    EXPECT_EQ(t.count("select id_representante from lancamento_entrada where la_nota_fiscal = 3"), 1);
    EXPECT_EQ(t.count("select id_representante from lancamento_entrada where la_nota_fiscal = 4"), 1);
}

TEST_F(ManagementRun, ServicesOnlyOnExitsAndCouponsLeftOut)
{
    movement(1, "R", 70, "2024-03-05");
    item(1, 1, "5.933", "200", "0", "0", "2", "pr_valor_iss = 10, it_iss = 5");
    movement(2, "R", 71, "2024-03-05", "11222333000181", 0, "CF");   // a coupon: comes as a reduction
    item(2, 1, "5.102", "100", "18", "18");
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 0);
    EXPECT_EQ(t.count("select count(*) from lancamento_servico"), 1);
    EXPECT_EQ(t.scalar("select la_tot_iss from lancamento_servico").toMoney(), M("10"));
    EXPECT_EQ(t.scalar("select it_valor_base from item_lancamento_servico").toMoney(), M("200"));

    // With services off the service movement is left alone, and nothing complains.
    t.exec("delete from item_lancamento_servico");
    t.exec("delete from lancamento_servico");
    ASSERT_EQ(run([](TIntegracaoZimberFiscal &r) { r.Options.Servico = false; }), IntegrationOutcome::Committed);
    EXPECT_EQ(t.count("select count(*) from lancamento_servico"), 0);
}

TEST_F(ManagementRun, WhatCannotBeBookedIsListedAndNothingIsKept)
{
    struct Case
    {
        const char *name;
        std::function<void(ManagementRun &)> arrange;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"unknown kind", [](ManagementRun &m) { m.movement(1, "X", 10, "2024-03-10"); m.item(1, 1, "1.102", "100", "18", "18"); },
         "Nota fiscal 10 (movimento 1): tipo de movimento [X] desconhecido; nada foi lançado."},
        {"entry with services",
         [](ManagementRun &m) { m.movement(1, "D", 11, "2024-03-10"); m.item(1, 1, "1.933", "100", "0", "0", "2"); },
         "Nota fiscal 11 (movimento 1): entrada com itens de serviço; nada foi lançado."},
        {"goods and services mixed",
         [](ManagementRun &m) {
             m.movement(1, "R", 12, "2024-03-10");
             m.item(1, 1, "5.102", "100", "18", "18");
             m.item(1, 2, "5.933", "100", "0", "0", "3");
         },
         "Nota fiscal 12 (movimento 1): itens de mercadoria e de serviço no mesmo movimento; nada foi lançado."},
        {"CFOP not registered",
         [](ManagementRun &m) { m.movement(1, "D", 13, "2024-03-10"); m.item(1, 1, "1.999", "100", "18", "18"); },
         "Nota fiscal 13 (movimento 1): código fiscal [1.999] não cadastrado; nada foi lançado."},
        {"no person", [](ManagementRun &m) {
             m.t.ctl.CompanyProperties.clear();
             m.movement(1, "D", 14, "2024-03-10", "00000000000");
             m.item(1, 1, "1.102", "100", "18", "18");
         },
         "Nota fiscal 14 (movimento 1): pessoa não encontrada e a empresa não tem pessoa padrão; nada foi lançado."},
        // The books' own refusal is named with its document (it used to end the run in the
        // engine's words).
        {"refused by the books", [](ManagementRun &m) {
             m.t.ctl.SetCompanyProperties({{QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("999")}});
             m.movement(1, "D", 15, "2024-03-10", "00000000000");
             m.item(1, 1, "1.102", "100", "18", "18");
         },
         "Nota fiscal 15 (movimento 1): Pessoa [999] não cadastrada na empresa [1] !"},
    };
    for (const Case &c : cases) {
        z.exec("delete from item_movimentacao");
        z.exec("delete from movimentacao");
        t.ctl.SetCompanyProperties({{QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("1")}});
        movement(2, "D", 99, "2024-03-11");   // a good movement beside the bad one
        item(2, 1, "1.102", "100", "18", "18");
        c.arrange(*this);
        // Neither "Compra" nor "Venda": one pass that reads every kind.
        EXPECT_EQ(run([](TIntegracaoZimberFiscal &r) { r.Options.Compras = r.Options.Vendas = false; }),
                  IntegrationOutcome::RolledBack)
            << c.name;
        EXPECT_EQ(problemText(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(t.count("select count(*) from lancamento_entrada") + t.count("select count(*) from lancamento_saida"), 0)
            << c.name;
        EXPECT_EQ(t.count("select count(*) from centro_custo where id_empresa = 1"), 0) << c.name;
        EXPECT_TRUE(t.scalar("select id_empresa_zimber from empresa where id_empresa = 1").isNull()) << c.name;
    }
}

TEST_F(ManagementRun, MissingRegimeTaxIsListedOncePerTax)
{
    t.exec("delete from imposto_regime where id_imposto in (13, 2)");
    t.reloadTaxes();
    for (int d = 1; d <= 2; ++d) {
        movement(d, "D", d, "2024-03-10");
        item(d, 1, "1.102", "100", "18", "18", "0",
             "it_valor_pis = 1.65, it_base_pis = 100, it_aliq_pis = 1.65, it_valor_cofins = 7.6,"
             " it_base_cofins = 100, it_aliq_cofins = 7.6");
    }
    EXPECT_EQ(run(), IntegrationOutcome::RolledBack);
    // Taxes out of the regime have no id there: the message names their type.
    EXPECT_EQ(problemText(), QStringLiteral("[04] Código do imposto não existe! No regime Tributário\n"
                                            "[12]Código do imposto não existe! No regime Tributário"));
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 0);
}

// ------------------------------------------------------------------------------- reductions

class ReductionRun : public ManagementRun
{
protected:
    void SetUp() override
    {
        ManagementRun::SetUp();
        z.exec("insert into ecf values (7, 3, 90, '001', 'SER123', 'CAIXA 1')");
        // This branch's printers: another one first, so that ids differ from the management's.
        t.call("SP_INSERT_ECF", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_ECF", 0}, {"PECF_DESCRICAO", "OUTRO"},
                                 {"PECF_NUMERO", "002"}, {"PECF_SERIE_FABRICACAO", "SER999"}});
        t.exec("update or insert into codigo_fiscal (id_codigo_fiscal, cf_descricao, cf_tipo, cf_classe_fiscal)"
               " values ('5.403', 'ST', 'S', '00')");
    }
    void reduction(int id, const char *date, const char *gt = "1234567.89")
    {
        z.exec(QStringLiteral("insert into ecf_acumulado values (%1, 7, 3, 90, '%2', 100, 180, %3, 123)")
                   .arg(id).arg(QLatin1String(date), QLatin1String(gt)));
    }
    void totalizer(int reduction, int n, const char *situacao, const char *value, const char *rate = "0")
    {
        z.exec(QStringLiteral("insert into ecf_acumulado_item values (%1, %2, '%3', %4, %5)")
                   .arg(reduction).arg(n).arg(QLatin1String(situacao), QLatin1String(value), QLatin1String(rate)));
    }
};

TEST_F(ReductionRun, TaxedTotalizersLessTheVAmountAndTheSummaryOnTheFirstLine)
{
    reduction(1, "2024-03-04");
    totalizer(1, 1, "V", "100");
    totalizer(1, 2, "T", "1000", "17");
    totalizer(1, 3, "T", "500", "17");   // same rate: adds in full
    totalizer(1, 4, "T", "200", "12");
    totalizer(1, 5, "D", "12.50");
    totalizer(1, 6, "F", "30");
    reduction(2, "2024-03-05");          // no totalizers: not a document
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();

    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 1);
    EXPECT_EQ(t.scalar("select la_especie from lancamento_saida").toString(), QStringLiteral("ECF"));
    EXPECT_EQ(t.scalar("select la_serie from lancamento_saida").toString(), QStringLiteral("CF"));
    EXPECT_EQ(t.scalar("select la_nota_fiscal_final from lancamento_saida").toInt(), 180);
    // The branch's own printer, found by serial number.
    EXPECT_EQ(t.scalar("select ecf_serie_fabricacao from lancamento_saida l join ecf e on e.id_empresa = l.id_empresa"
                       " and e.id_filial = l.id_filial and e.id_ecf = l.id_ecf")
                  .toString(),
              QStringLiteral("SER123"));
    EXPECT_EQ(t.scalar("select it_valor_base from item_lancamento_saida where it_aliquota = 17").toMoney(), M("1400"));
    EXPECT_EQ(t.scalar("select it_valor_imposto from item_lancamento_saida where it_aliquota = 17").toMoney(), M("238"));
    EXPECT_EQ(t.scalar("select it_observacao from item_lancamento_saida where it_aliquota = 17").toString(),
              QStringLiteral("DESC.=12,50,GT=1.234.567,89,Z=123"));
    EXPECT_TRUE(t.scalar("select it_observacao from item_lancamento_saida where it_aliquota = 12").isNull());
    EXPECT_EQ(t.scalar("select it_valor_outras from item_lancamento_saida where id_codigo_fiscal = '5.403'").toMoney(), M("30"));
    EXPECT_EQ(t.scalar("select la_tot_icms from lancamento_saida").toMoney(), M("262"));

    // Again: the reduction and the printer are not booked twice.
    ASSERT_EQ(run(), IntegrationOutcome::Committed);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 1);
    EXPECT_EQ(t.count("select count(*) from ecf where ecf_serie_fabricacao = 'SER123'"), 1);
}

TEST_F(ReductionRun, AnUnregisteredCfopIsListedWithTheReduction)
{
    t.exec("delete from codigo_fiscal where id_codigo_fiscal = '5.403'");
    reduction(1, "2024-03-04");
    totalizer(1, 1, "T", "1000", "17");
    totalizer(1, 2, "F", "30");
    EXPECT_EQ(run(), IntegrationOutcome::RolledBack);
    EXPECT_EQ(problemText(), QStringLiteral("Redução do ECF de 04/03/2024 (cupons 100 a 180): código fiscal [5.403] não "
                                            "cadastrado; nada foi lançado."));
    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 0);
    EXPECT_EQ(t.count("select count(*) from ecf where ecf_serie_fabricacao = 'SER123'"), 0);
}

TEST_F(ReductionRun, OneTaxedTotalizerLessTheVAmountUnderAnyMachineLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    reduction(1, "2024-03-04");
    totalizer(1, 1, "V", "100");
    totalizer(1, 2, "T", "1000", "17");
    totalizer(1, 3, "D", "12.50");
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    QLocale::setDefault(saved);
    EXPECT_EQ(t.scalar("select it_valor_base from item_lancamento_saida").toMoney(), M("900"));
    EXPECT_EQ(t.scalar("select it_valor_imposto from item_lancamento_saida").toMoney(), M("153"));
    EXPECT_EQ(t.scalar("select it_observacao from item_lancamento_saida").toString(),
              QStringLiteral("DESC.=12,50,GT=1.234.567,89,Z=123"));
}

} // namespace
