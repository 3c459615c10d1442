// The sample regime as the law computes what the month's ICMS and taken-services ISS are: the
// fixed-asset credit in forty-eighths from the entry month, prorated by the month's taxed exits
// (LC 87/96, art. 20, § 5º, as LC 102/2000 wrote it), and the ISS of a service taken owed by the
// branch only when it withheld it. Each figure is worked out by hand in the comment beside it.

#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/core/datamodule/FixedAssetCredit.h"
#include "tests/fiscal/assessment/AssessmentTestDb.h"
#include "tests/support/MoneyText.h"

#include <gtest/gtest.h>

using assessment::AssessmentRun;
using fiscal::FixedAssetMonthCredit;

TEST(FixedAssetMonthCredit, InstalmentsTimesTheShareOfTaxedExits)
{
    const struct
    {
        const char *what, *instalments, *taxed, *all, *credit;
    } cases[] = {
        // 5.760,00 / 48 = 120,00 a month; taxed exits 8.000,00 of 10.000,00 (80 %): 96,00.
        {"80 % taxed", "120", "8000", "10000", "96"},
        {"all taxed", "120", "10000", "10000", "120"},
        // 120,00 x 1/3 = 39,999...: rounded once to 40,00.
        {"a third, rounded once", "120", "1000", "3000", "40"},
        // 100,01 x 0,5 = 50,005: half away from zero.
        {"half a cent rounds up", "100.01", "500", "1000", "50.01"},
        {"no taxed exit", "120", "0", "5000", "0"},
        {"no exit at all", "120", "0", "0", "0"},
        {"no instalment", "0", "8000", "10000", "0"},
        // The taxed exits are part of all exits: never more than the whole instalment.
        {"share capped at the whole", "120", "12000", "10000", "120"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FixedAssetMonthCredit f{M(c.instalments), M(c.taxed), M(c.all)};
        EXPECT_EQ(f.credit(), M(c.credit));
    }
}

namespace {

class AsTheLaw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        icms = taxOf("02");
        issTomado = taxOf("15");
        ASSERT_GT(icms, 0);
        ASSERT_GT(issTomado, 0);
        regime = int(db.scalar("select id_regime from regime_tributario where re_descricao = 'Regime Normal (modelo)'")
                         .toInt());
        db.addBranch(1, 1, regime);
    }
    int taxOf(const char *type)
    {
        return int(db.scalar("select min(id_imposto) from imposto where im_tipo = :t", {{"t", type}}).toInt());
    }
    static TaxLine line(int tax, const char *cfop, const char *base, const char *imposto, const char *rate)
    {
        return {tax, QString::fromLatin1(cfop), M(base), M(imposto), M(rate)};
    }
    // The instalments of an asset bought on the date as the entry writes them
    // (entry::FixedAssetInstallments): 48 equal parts from the first day of the entry month.
    void asset(const QDate &entered, const char *credit)
    {
        const int doc = db.addDocument('E', entered, 1, {line(icms, "1.102", "0", "0", "0")});
        const QDate first(entered.year(), entered.month(), 1);
        for (int n = 0; n < 48; ++n)
            db.call("SP_INSERT_PARCELA_IMOBILIZADO", {{"PID_EMPRESA", 1},
                                                      {"PID_FILIAL", 1},
                                                      {"PID_LANCAMENTO", doc},
                                                      {"PID_PARCELA", n + 1},
                                                      {"PPI_VENCIMENTO", first.addMonths(n)},
                                                      {"PPI_VALOR", M(credit).div(48)},
                                                      {"PPI_SITUACAO", "N"},
                                                      {"PPI_VALOR_TOTAL_PARCELA", M(credit)}});
    }
    void run()
    {
        AssessmentRun r(*db.fiscal, db.snapshot(1));
        r.RunSelection(AssessmentRun::Selection::root());
    }
    Money thirdOtherCredit(int month)
    {
        return db.scalar("select dc_val_credito3 from outro_deb_cre where id_empresa = 1 and id_filial = 1 "
                         "and id_imposto = :t and dc_exercicio = :d and dc_periodo = '1'",
                         {{"t", icms}, {"d", QDate(2024, month, 1)}})
            .toMoney();
    }

    AssessmentTestDb db;
    int icms = 0, issTomado = 0, regime = 0;
};

} // namespace

TEST_F(AsTheLaw, TheFixedAssetCreditIsTakenFromTheEntryMonthByTheShareOfTaxedExits)
{
    // An asset of 5.760,00 of ICMS bought on 20 May 2024: 48 instalments of 120,00, the first in May.
    asset(QDate(2024, 5, 20), "5760");
    // May: 8.000,00 taxed at 18 % (1.440,00) and 2.000,00 sent for repair without ICMS: 80 % of
    // the exits are taxed, 120,00 x 80 % = 96,00 of credit; ICMS due 1.440,00 - 96,00 = 1.344,00.
    db.addDocument('S', QDate(2024, 5, 10), 1, {line(icms, "5.102", "8000", "1440", "18")});
    db.addDocument('S', QDate(2024, 5, 11), 1, {line(icms, "5.915", "0", "0", "0")});
    db.exec("update item_lancamento_saida set it_valor_outras = 2000, it_valor_contabil = 2000 "
            "where id_codigo_fiscal = '5.915'");
    // June: 1.000,00 taxed (180,00), an export of 1.000,00 (immune, counted as taxed by item III)
    // and 2.000,00 sent for repair: 2.000,00 of 4.000,00, 120,00 x 50 % = 60,00; due 120,00.
    db.addDocument('S', QDate(2024, 6, 10), 1, {line(icms, "5.102", "1000", "180", "18")});
    db.addDocument('S', QDate(2024, 6, 11), 4, {line(icms, "7.102", "0", "0", "0")});
    db.addDocument('S', QDate(2024, 6, 12), 1, {line(icms, "5.915", "0", "0", "0")});
    db.exec("update item_lancamento_saida set it_valor_outras = 1000, it_valor_contabil = 1000 "
            "where id_codigo_fiscal = '7.102'");
    db.exec("update item_lancamento_saida i set it_valor_outras = 2000, it_valor_contabil = 2000 "
            "where id_codigo_fiscal = '5.915' and exists (select 1 from lancamento_saida l where "
            "l.id_lancamento = i.id_lancamento and l.id_filial = i.id_filial and l.la_saida >= '2024-06-01')");
    run();
    ASSERT_EQ(db.monthStatus(6), QLatin1Char('2'));

    const struct
    {
        int month;
        const char *credit, *due;
    } months[] = {{4, "0", "0"}, {5, "96", "1344"}, {6, "60", "120"},
                  // July has no exit: no share of taxed exits, its forty-eighth is lost.
                  {7, "0", "0"}};
    for (const auto &m : months) {
        SCOPED_TRACE(m.month);
        EXPECT_EQ(thirdOtherCredit(m.month), M(m.credit));
        EXPECT_EQ(db.stored(m.month, icms).first, M(m.due));
    }
    // The year's run took the instalments of May to December, and none before the entry.
    EXPECT_EQ(db.scalar("select count(*) from parcela_imobilizado where pi_situacao = 'S'").toInt(), 8);
    EXPECT_EQ(db.scalar("select min(pi_vencimento) from parcela_imobilizado where pi_situacao = 'S'").toDate(),
              QDate(2024, 5, 1));
    EXPECT_EQ(db.scalar("select dc_desc_credito3 from outro_deb_cre where id_imposto = :t and dc_exercicio = '2024-05-01'",
                        {{"t", icms}})
                  .toString(),
              QStringLiteral("CRÉDITO DO ATIVO PERMANENTE (CIAP)"));

    // Assessed again, the credit is written over, never added twice.
    run();
    EXPECT_EQ(thirdOtherCredit(5), M("96"));
    EXPECT_EQ(db.stored(5, icms).first, M("1344"));
}

TEST_F(AsTheLaw, TheIssOfAServiceTakenIsDueOnlyWhereTheBranchWithheldIt)
{
    // 1.500,00 taken at 2 % is 30,00 of ISS; the branch owes it only as withholder.
    const struct
    {
        int month;
        const char *situacao, *due;
    } cases[] = {
        {1, "P", "0"},    // "ISS Próprio": the provider pays it
        {2, "R", "30"},   // withheld by the branch
        {3, "D", "30"},
        {4, "T", "30"},
        {5, "C", "0"},    // cancelled
    };
    for (const auto &c : cases)
        db.addDocument('T', QDate(2024, c.month, 10), 1, {line(issTomado, "", "1500", "30", "2")}, 1,
                       {{"PLA_SITUACAO", c.situacao}});
    run();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situacao);
        EXPECT_EQ(db.stored(c.month, issTomado).first, M(c.due));
    }
}
