// The accounting run against the accounting stand-in: balanced purchase postings, term
// accounts, batches, person accounts, account problems, and nothing kept when the run is
// rolled back or fails half-way.

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/exchange/AccountingChart.h"
#include "fiscal/exchange/AccountingIntegration.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/exchange/IntegrationTestDb.h"
#include "tests/support/EntryDocument.h"

#include <gtest/gtest.h>

namespace {

TEST(AccountingRoutines, ExpandHistory)
{
    struct Case { const char *templ, *ud, *uc, *nf; QDate doc, exercise; const char *expected; };
    const Case cases[] = {
        {"NF {NF} ref {MAtu}", "", "", "123", {2024, 3, 15}, {2024, 1, 1}, "NF 123 ref 03/2024"},
        // A document before the exercise keeps its month macros.
        {"NF {NF} ref {MAtu}", "", "", "123", {2024, 3, 15}, {2025, 1, 1}, "NF 123 ref {MAtu}"},
        {"{UD}/{UC} {MAnt}", "", "", "", {2024, 1, 15}, {2024, 1, 1}, "{UD}/{UC} 12/2023"},
        {"{UD} a {UC}, NF {NF}{NF}", "ESTOQUE", "FORNECEDOR", "7", {2024, 1, 15}, {}, "ESTOQUE a FORNECEDOR, NF 77"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpandHistory(QString::fromUtf8(c.templ), QString::fromUtf8(c.ud), QString::fromUtf8(c.uc),
                                QString::fromUtf8(c.nf), c.doc, c.exercise),
                  QString::fromUtf8(c.expected))
            << c.templ;
}

TEST(AccountingRoutines, NextAccountCode)
{
    struct Case { const char *last, *parent; int grade; const char *expected; };
    const Case cases[] = {
        {"", "", 1, "1"},
        {"3", "", 1, "4"},
        {"1.1.003", "1.1", 3, "1.1.004"},
        {"", "1.1", 3, "1.1.001"},
        {"1.1.ABC", "1.1", 3, "1.1.001"},     // a last segment that is not a number counts as 0
        {"12", "1.1", 3, "1.1.013"},          // no "." at all: the whole text
        {"1.1.999", "1.1", 3, "1.1.1000"},    // a longer number is kept whole
    };
    for (const Case &c : cases)
        EXPECT_EQ(NextAccountCode(QString::fromLatin1(c.last), QString::fromLatin1(c.parent), c.grade),
                  QString::fromLatin1(c.expected))
            << c.last << " " << c.grade;
    EXPECT_EQ(LastDayOfMonth(QDate(2024, 2, 10)), QDate(2024, 2, 29));
}

class AccountingRun : public ::testing::Test
{
public:
    IntegrationTestDb t;
    StandinDb k{*t.dm.ValtriKolvar, QStringLiteral("accounting.sql")};
    ImportProblemList problems;

    void SetUp() override
    {
        k.exec("insert into empresa values (1, 'CONTABIL UM', '2024-01-01', null)");
        k.exec("insert into filial values (1, 1, 'MATRIZ', 'S')");
        k.exec("insert into filial values (1, 2, 'LOJA', 'N')");
        k.exec("insert into propriedade_empresa values (1, 'N')");
        const struct { int id; const char *code, *parent, *name, *grade; } accounts[] = {
            {101, "1.1.03.001.00001", "1.1.03.001", "ESTOQUE", "5"},
            {102, "2.1.01.009.00001", "2.1.01.009", "FORNECEDORES DIVERSOS", "5"},
            {103, "1.1.04.001.00001", "1.1.04.001", "ICMS A RECUPERAR", "5"},
            {111, "1.1.03.001.00002", "1.1.03.001", "ESTOQUE A PRAZO", "5"},
            {112, "2.1.01.009.00002", "2.1.01.009", "FORNECEDORES A PRAZO", "5"},
            {120, "2.1.01.001", "2.1.01", "FORNECEDORES", "4"},
            {130, "1.1.03", "1.1", "ESTOQUES", "3"},
        };
        for (const auto &a : accounts)
            k.exec(QStringLiteral("insert into plano (id_empresa, id_plano, pl_cod_ordem, pl_cod_ordem_parente,"
                                  " pl_descricao, pl_grau) values (1, %1, '%2', '%3', '%4', '%5')")
                       .arg(a.id)
                       .arg(QLatin1String(a.code), QLatin1String(a.parent), QLatin1String(a.name), QLatin1String(a.grade)));
        k.exec("alter sequence gen_plano restart with 499");

        t.exec("update filial set id_filial_contabil = 9 where id_empresa = 1");
        t.exec("insert into centro_custo (id_empresa, id_custo, cu_descricao, id_custo_contabil) values (1, 4, 'VENDAS', 40)");
        t.exec("insert into configuracao_codigo_fiscal (id_empresa, id_codigo_fiscal, id_configuracao_contabil,"
               " id_plano_debito, id_plano_debito_aprazo, id_plano_credito, id_plano_credito_aprazo,"
               " cc_credito_historico, cc_credito_historico_aprazo, cc_debito_historico, cc_debito_historico_aprazo)"
               " values (1, '1.102', 1, 101, 111, 102, 112, 'NF {NF} a {UD}', 'NF {NF} a prazo', 'NF {NF} ref {MAtu} {UC}',"
               " 'NF {NF} prazo {UC}')");
        t.exec("insert into imposto_contabil (id_empresa, id_imposto, id_plano_debito, ic_debito_historico)"
               " values (1, 5, 103, 'ICMS NF {NF}')");
    }

    void purchase(int id, int numero, const char *date, const char *base, const char *tax, const char *other,
                  const char *tipo = "0", int person = 2)
    {
        const auto money = [](const char *text) { return Money::parse(QString::fromLatin1(text)); };
        testrows::EntryDocument(id)
            .person(person).entered(QDate::fromString(QLatin1String(date), Qt::ISODate)).number(numero).set("LA_TIPO", tipo)
            .line(testrows::EntryLine(5, "1.102").rate(18).base(money(base)).tax(money(tax)).exempt(0).other(money(other))
                      .set("ID_CONFIGURACAO_CONTABIL", 1).set("ID_CUSTO", 4))
            .insert(t.conn());
    }

    IntegrationOutcome run(const std::function<void(TIntegracaoContabil &)> &options = {})
    {
        problems.Clear();
        TIntegracaoContabil r(t.conn(), k.conn(), t.ctl, 5);
        r.ErroImportacao = &problems;
        r.DataInicial = QDate(2024, 3, 1);
        r.DataFinal = QDate(2024, 3, 31);
        if (options)
            options(r);
        return RunIntegration(k.conn(), problems, [&] { r.Execute(); });
    }

    // "D 180.00 103 ICMS NF 123" per item, in the order posted.
    QStringList items()
    {
        QStringList out;
        db::Statement q(k.conn(), "select id_plano_debito, id_plano_credito, it_valor, it_historico, id_filial_debito,"
                                  " id_filial_credito, id_custo_debito, id_custo_credito from item order by id_item");
        for (q.open(); q.next();) {
            const bool debit = q.value(0).toInt() > 0;
            out << QStringLiteral("%1 %2 %3 %4 %5/%6")
                       .arg(debit ? "D" : "C")
                       .arg(q.value(2).toMoney().toString(2))
                       .arg(debit ? q.value(0).toInt() : q.value(1).toInt())
                       .arg(q.value(3).toString())
                       .arg(debit ? q.value(4).toInt() : q.value(5).toInt())
                       .arg(debit ? q.value(6).toInt() : q.value(7).toInt());
        }
        return out;
    }

    QString problemText() const { return ProblemText(problems); }
};

TEST_F(AccountingRun, CashPurchaseBalances)
{
    purchase(1, 123, "2024-03-15", "1000", "180", "50");
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    EXPECT_EQ(items(), QStringList({"D 180.00 103 ICMS NF 123 9/40", "C 1050.00 102 NF 123 a FORNECEDORES DIVERSOS 9/40",
                                    "D 870.00 101 NF 123 ref 03/2024 ESTOQUE 9/40"}));
    EXPECT_EQ(k.scalar("select sum(case when id_plano_debito > 0 then it_valor else -it_valor end) from item").toMoney(), Money());
    EXPECT_EQ(k.scalar("select count(distinct id_item_grupo) from item").toInt(), 1);
    EXPECT_EQ(k.scalar("select count(*) from item where it_lote = 'N' and id_lancamento = 0"
                       " and it_exercicio = '2024-03-31' and it_data = '2024-03-15'")
                  .toInt(),
              3);
    EXPECT_EQ(k.scalar("select count(*) from lancamento").toInt(), 0);
    EXPECT_EQ(k.scalar("select id_empresa_fiscal from empresa where id_empresa = 1").toInt(), 1);
}

TEST_F(AccountingRun, TermPurchasesTakeTheirAccountsAndBatchesWhenTheCompanyUsesThem)
{
    k.exec("update propriedade_empresa set pr_usar_lote = 'S'");
    purchase(1, 7, "2024-03-15", "100", "18", "0", "1");
    purchase(2, 8, "2024-03-16", "200", "36", "0");
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    EXPECT_EQ(items(), QStringList({"D 18.00 103 ICMS NF 7 9/40", "C 100.00 112 NF 7 a prazo 9/40",
                                    "D 82.00 111 NF 7 prazo ESTOQUE A PRAZO 9/40", "D 36.00 103 ICMS NF 8 9/40",
                                    "C 200.00 102 NF 8 a FORNECEDORES DIVERSOS 9/40",
                                    "D 164.00 101 NF 8 ref 03/2024 ESTOQUE 9/40"}));
    EXPECT_EQ(k.scalar("select count(distinct id_item_grupo) from item").toInt(), 2);
    EXPECT_EQ(k.scalar("select count(*) from lancamento").toInt(), 1);
    EXPECT_EQ(k.scalar("select count(*) from item i join lancamento l on l.id_lancamento = i.id_lancamento"
                       " where i.it_lote = 'S'")
                  .toInt(),
              6);
}

TEST_F(AccountingRun, SupplierAccountOneGradeUpPostsToThePersonsOwnAccount)
{
    t.exec("update configuracao_codigo_fiscal set id_plano_credito = 120");
    k.exec("insert into plano (id_empresa, id_plano, pl_cod_ordem, pl_cod_ordem_parente, pl_descricao, pl_grau)"
           " values (1, 121, '2.1.01.001.00007', '2.1.01.001', 'OUTRO FORNECEDOR', '5')");
    purchase(1, 1, "2024-03-15", "100", "18", "0");
    purchase(2, 2, "2024-03-16", "100", "18", "0");   // the same person: the account is found again
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    EXPECT_EQ(k.scalar("select count(*) from plano where id_pelmora = 2").toInt(), 1);
    EXPECT_EQ(k.scalar("select pl_cod_ordem || ' ' || pl_descricao || ' ' || pl_grau from plano where id_pelmora = 2")
                  .toString(),
              QStringLiteral("2.1.01.001.00008 PESSOA 2 5"));
    EXPECT_EQ(k.scalar("select count(*) from item where id_plano_credito = 500").toInt(), 2);
    EXPECT_EQ(k.scalar("select count(*) from plano_filial where id_plano = 500 and id_filial = 1").toInt(), 1);
    EXPECT_EQ(k.scalar("select count(*) from plano_centro_custo where id_plano = 500 and id_filial = 1 and id_custo = 1").toInt(), 1);
    EXPECT_EQ(k.scalar("select count(*) from saldo_custo where id_plano = 500 and sc_exercicio = '2024-01-01'").toInt(), 1);
}

TEST_F(AccountingRun, AccountProblemsAreListedAndNothingIsKept)
{
    struct Case { const char *name; const char *arrange; bool fiscalSide; const char *message; };
    const Case cases[] = {
        {"missing credit account", "update configuracao_codigo_fiscal set id_plano_credito = 999", true,
         "Conta Crédito [999] não existe! para a configuração[1] do código fiscal [1.102]"},
        {"debit account of a low grade", "update configuracao_codigo_fiscal set id_plano_debito = 130", true,
         "Conta Débito [130] tem o grau inferior a 4! para o código fiscal [1.102]"},
        {"tax account of a low grade", "update imposto_contabil set id_plano_debito = 120", true,
         "Conta Débito [120] tem o grau inferior a 5! Para a configuração do imposto [5 ]"},
        {"missing tax account", "update imposto_contabil set id_plano_debito = 998", true,
         "Conta Débito [998] não existe! para a configuração do imposto [5 ]"},
        {"no accounting configuration", "update item_lancamento_entrada set id_configuracao_contabil = 3", true,
         "Configuração contábil [3] do código fiscal [1.102] não existe! (nota fiscal 123)"},
    };
    purchase(1, 123, "2024-03-15", "1000", "180", "50");
    for (const Case &c : cases) {
        t.exec("update configuracao_codigo_fiscal set id_plano_debito = 101, id_plano_credito = 102");
        t.exec("update imposto_contabil set id_plano_debito = 103");
        t.exec("update item_lancamento_entrada set id_configuracao_contabil = 1");
        t.exec(QString::fromLatin1(c.arrange));
        EXPECT_EQ(run(), IntegrationOutcome::RolledBack) << c.name;
        EXPECT_EQ(problemText(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(k.scalar("select count(*) from item").toInt(), 0) << c.name;
        EXPECT_EQ(k.scalar("select count(*) from item_grupo").toInt(), 0) << c.name;
        // The company link went with the rest.
        EXPECT_TRUE(k.scalar("select id_empresa_fiscal from empresa where id_empresa = 1").isNull()) << c.name;
    }
}

TEST_F(AccountingRun, AccountZeroPostsNothingAndReportsNothing)
{
    t.exec("update configuracao_codigo_fiscal set id_plano_debito = 0");
    purchase(1, 123, "2024-03-15", "1000", "180", "50");
    ASSERT_EQ(run(), IntegrationOutcome::Committed) << problemText().toStdString();
    EXPECT_EQ(items(), QStringList({"D 180.00 103 ICMS NF 123 9/40", "C 1050.00 102 NF 123 a FORNECEDORES DIVERSOS 9/40"}));
}

TEST_F(AccountingRun, AFailureHalfWayKeepsNothing)
{
    k.exec("alter table item add constraint ck_item_teste check (it_valor < 1000)");
    purchase(1, 1, "2024-03-15", "100", "18", "0");
    purchase(2, 2, "2024-03-16", "1000", "180", "50");   // its credit of 1,050.00 is refused
    EXPECT_THROW(run(), std::exception);
    EXPECT_FALSE(k.conn().inTransaction());
    EXPECT_EQ(k.scalar("select count(*) from item").toInt(), 0);
    EXPECT_EQ(k.scalar("select count(*) from item_grupo").toInt(), 0);
}

TEST_F(AccountingRun, WithoutPurchasesNothingIsPosted)
{
    purchase(1, 1, "2024-03-15", "100", "18", "0");
    EXPECT_EQ(run([](TIntegracaoContabil &r) { r.Options.Compras = false; r.Options.Apuracao = true; }),
              IntegrationOutcome::RolledBack);
    EXPECT_EQ(problemText(),
              QStringLiteral("Marque \"Importar Compras\": as compras são o único movimento que a integração contábil lança."));
    EXPECT_EQ(k.scalar("select count(*) from item").toInt(), 0);
}

} // namespace
