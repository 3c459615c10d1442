// The sample formulas as the database scripts install them: a database made only from
// database/scripts, a year of documents of two branches (one in each sample regime), adjustments,
// a deduction, an opening balance and the previous year's Simples revenue, assessed by a year run.
// Every stored value and balance must equal what this test works out by itself from the same
// fixture, with exact decimal arithmetic.

#include "fiscal/assessment/AssessmentRun.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/assessment/AssessmentTestDb.h"

#include <gtest/gtest.h>

#include <map>

using assessment::AssessmentRun;

namespace {

using Int = __int128;

Int roundHalfAway(Int n, Int d)
{
    const bool negative = (n < 0) != (d < 0);
    Int an = n < 0 ? -n : n, ad = d < 0 ? -d : d;
    Int q = (an * 2 + ad) / (ad * 2);
    return negative ? -q : q;
}

// num / den (num in raw money units) rounded to cents.
Money cents(Int num, Int den)
{
    return Money::fromRaw(int64_t(roundHalfAway(num, den * 100) * 100));
}

Money maxZero(Money m)
{
    return m > Money() ? m : Money();
}

struct Bracket
{
    const char *from, *to, *rate, *deduct;
};
const Bracket kAnexoI[] = {{"0", "180000", "4", "0"},
                           {"180000.01", "360000", "7.3", "5940"},
                           {"360000.01", "720000", "9.5", "13860"},
                           {"720000.01", "1800000", "10.7", "22500"},
                           {"1800000.01", "3600000", "14.3", "87300"},
                           {"3600000.01", "4800000", "19", "378000"}};

class SampleFormulas : public ::testing::Test
{
protected:
    int taxOfType(const char *type)
    {
        return int(db.scalar("select min(id_imposto) from imposto where im_tipo=:t", {{"t", type}}).toInt());
    }
    int regimeNamed(const char *name)
    {
        return int(db.scalar("select id_regime from regime_tributario where re_descricao=:d", {{"d", name}}).toInt());
    }

    void SetUp() override
    {
        icms = taxOfType("02");
        st = taxOfType("00");
        ipi = taxOfType("03");
        iss = taxOfType("06");
        pis = taxOfType("12");
        cofins = taxOfType("04");
        simples = taxOfType("17");
        for (int t : {icms, st, ipi, iss, pis, cofins, simples})
            ASSERT_GT(t, 0);
        db.addBranch(1, 1, regimeNamed("Regime Normal (modelo)"));
        db.addBranch(1, 2, regimeNamed("Simples Nacional (modelo)"));
    }

    // Adds a line and keeps it for the expectations.
    TaxLine line(int tax, const char *cfop, const Money &base, const char *rate)
    {
        return {tax, QString::fromLatin1(cfop), base, base.percent(M(rate)), M(rate)};
    }
    void document(char movement, int month, int day, const QList<TaxLine> &lines, int filial)
    {
        db.addDocument(movement, QDate(2024, month, day), 1, lines, filial);
        for (const TaxLine &l : lines) {
            Totals &t = totals[{filial, month, l.tax}];
            (movement == 'E' ? t.entradaImposto : movement == 'S' ? t.saidaImposto : t.servicoImposto) += l.imposto;
            if (movement != 'E')
                t.receita += l.base;
        }
    }
    void adjustment(int tax, int month, const QHash<QString, Money> &values)
    {
        QHash<QString, db::Value> in = {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_IMPOSTO", tax},
                                        {"PDC_PERIODO", "1"}, {"PDC_EXERCICIO", QDate(2024, month, 1)}};
        for (auto it = values.begin(); it != values.end(); ++it)
            in.insert(QStringLiteral("PDC_VAL_") + it.key(), it.value());
        db.call("SP_OUTRO_DEB_CRE", in);
        Totals &t = totals[{1, month, tax}];
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.key().startsWith("CREDITO") || it.key().startsWith("ESTORNO_DEBITO"))
                t.creditosAjuste += it.value();
            else
                t.debitosAjuste += it.value();
        }
    }

    struct Totals
    {
        Money saidaImposto, entradaImposto, servicoImposto, receita, creditosAjuste, debitosAjuste;
    };
    std::map<std::tuple<int, int, int>, Totals> totals;   // (branch, month, tax)

    AssessmentTestDb db;
    int icms = 0, st = 0, ipi = 0, iss = 0, pis = 0, cofins = 0, simples = 0;
};

} // namespace

TEST_F(SampleFormulas, AYearOfTwoBranchesAssessedByTheSampleFormulas)
{
    // ---- the fixture year
    for (int m = 1; m <= 12; ++m) {
        const Money sale = M("10000.37") + Money::fromInt(1000) * m;
        document('S', m, 5,
                 {line(icms, "5.102", sale, "18"), line(st, "5.102", M("2000.10") * (m % 3), "17"),
                  line(ipi, "5.102", sale, "10"), line(pis, "5.102", sale, "0"), line(cofins, "5.102", sale, "0")},
                 1);
        // February and March buy much more than they sell: credit balances carry forward.
        const Money purchase = (m == 2 || m == 3) ? M("40000.55") : M("6000.45") + Money::fromInt(500) * m;
        document('E', m, 8,
                 {line(icms, "1.102", purchase, "18"), line(st, "1.102", M("1500.05"), "17"),
                  line(ipi, "1.102", M("4000.99"), "10")},
                 1);
        const Money service = M("3000.33") + Money::fromInt(100) * m;
        document('V', m, 12, {line(iss, "", service, "5"), line(pis, "", service, "0"), line(cofins, "", service, "0")},
                 1);
        // The Simples branch sells a little more each month.
        document('S', m, 15, {line(simples, "5.102", M("15000.25") + Money::fromInt(750) * m, "0")}, 2);
    }
    document('V', 7, 20, {line(simples, "", M("2500.50"), "0")}, 2);

    adjustment(icms, 3, {{"CREDITO1", M("500.55")}});
    adjustment(icms, 5, {{"ESTORNO_DEBITO2", M("120.10")}});
    adjustment(icms, 6, {{"DEBITO1", M("80")}, {"ESTORNO_CREDITO3", M("40.40")}});
    adjustment(st, 4, {{"CREDITO1", M("10")}});
    db.exec("insert into abatimento (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ab_abate_base, "
            "ab_abate_valor) values (1, 1, " + QString::number(icms) + ", '2024-04-01', '1', 1000, 75.25)");
    const Money deductionApril = M("75.25");
    db.call("SP_SALDO_INICIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_IMPOSTO", icms},
                                 {"PSD_EXERCICIO", QDate(2023, 12, 1)}, {"PSD_SALDO", M("300")}, {"PTIPO", "U"}});
    std::map<int, Money> simplesRevenue;   // month index from January 2023 = 0
    for (int m = 1; m <= 12; ++m) {
        simplesRevenue[m - 1] = M("14000") + Money::fromInt(100) * m;
        db.call("SP_SALDO_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 2}, {"PSD_EXERCICIO", QDate(2023, m, 1)},
                                    {"PSD_TIPO", "05"}, {"PSD_ALIQUOTA", M("4")}, {"PSD_VALOR", simplesRevenue[m - 1]},
                                    {"PTIPO", "U"}});
    }

    // ---- the year run of each branch
    for (int filial : {1, 2}) {
        AssessmentRun run(*db.fiscal, db.snapshot(filial));
        run.RunSelection(AssessmentRun::Selection::root());
        for (int m = 1; m <= 12; ++m)
            EXPECT_EQ(db.monthStatus(m, filial), QLatin1Char('2')) << filial << "/" << m;
    }

    // ---- what the formulas must have stored
    std::map<int, Money> balance = {{icms, M("300")}, {st, Money()}, {ipi, Money()}};
    for (int m = 1; m <= 12; ++m) {
        for (int tax : {icms, st, ipi}) {
            const Totals &t = totals[{1, m, tax}];
            const Money debitos = t.saidaImposto + t.debitosAjuste;
            // The fixture's purchases of goods with ST (CFOP 1.102) give the buyer no ST credit.
            const Money creditos = (tax == st ? Money() : t.entradaImposto) + t.creditosAjuste;
            const Money deducao = (tax == icms && m == 4) ? deductionApril : Money();
            const Money valor = maxZero(debitos - creditos - balance[tax] - deducao).rounded(2);
            const Money saldo = maxZero(creditos + balance[tax] - debitos).rounded(2);
            EXPECT_EQ(db.stored(m, tax), std::make_pair(valor, saldo)) << "tax " << tax << " month " << m;
            balance[tax] = saldo;
        }
        const Totals &t = totals[{1, m, iss}];
        EXPECT_EQ(db.stored(m, iss), std::make_pair(t.servicoImposto.rounded(2), Money())) << m;
        const Money receita = totals[{1, m, pis}].receita;
        EXPECT_EQ(db.stored(m, pis).first, cents(Int(receita.raw()) * 65, 10000)) << m;
        EXPECT_EQ(db.stored(m, cofins).first, cents(Int(receita.raw()) * 3, 100)) << m;
    }
    // February and March ended with a credit balance, and April used it.
    EXPECT_GT(db.stored(2, icms).second, Money());
    EXPECT_EQ(db.stored(3, icms).first, Money());

    // Simples: the effective rate of the bracket of the twelve months before, month by month.
    for (int m = 1; m <= 12; ++m) {
        Money rbt12;
        for (int k = m - 1; k < m + 11; ++k)
            rbt12 += simplesRevenue[k];
        const Bracket *b = nullptr;
        for (const Bracket &x : kAnexoI)
            if (M(x.from) <= rbt12 && rbt12 <= M(x.to))
                b = &x;
        ASSERT_NE(b, nullptr);
        const Int rate = M(b->rate).raw(), deduct = M(b->deduct).raw();
        const Money efetiva = rbt12 > Money()
                                  ? Money::fromRaw(int64_t(roundHalfAway(Int(rbt12.raw()) * rate - deduct * 1000000,
                                                                         rbt12.raw())))
                                  : M(b->rate);
        const Money receita = totals[{2, m, simples}].receita;
        const Money valor = cents(Int(receita.raw()) * efetiva.raw(), Int(1000000));
        EXPECT_EQ(db.stored(m, simples, '1', 2), std::make_pair(valor, Money())) << "month " << m;
        const db::ProcedureResult r =
            db.call("SP_SALDO_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 2}, {"PSD_EXERCICIO", QDate(2024, m, 1)},
                                        {"PSD_TIPO", "05"}, {"PTIPO", "X"}});
        EXPECT_EQ(r.value("RSD_VALOR").toMoney(), receita) << m;
        EXPECT_EQ(r.value("RSD_ALIQUOTA").toMoney(), efetiva) << m;
        simplesRevenue[12 + m - 1] = receita;
    }
}

TEST_F(SampleFormulas, ABranchWrittenWithoutARegimeGetsTheNormalSample)
{
    // The set-up's head office is written without a regime; the register always gives one.
    const int normal = regimeNamed("Regime Normal (modelo)");
    const int simplesRegime = regimeNamed("Simples Nacional (modelo)");
    const struct
    {
        int filial;
        db::Value regime;
        int expected;
    } cases[] = {{3, db::Value(), normal}, {4, db::Value(0), normal}, {5, db::Value(simplesRegime), simplesRegime}};
    for (const auto &c : cases) {
        db.call("SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", c.filial},
                                     {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_REGIME", c.regime},
                                     {"PFL_NOME", "NOVA"}});
        EXPECT_EQ(db.scalar("select id_regime from filial where id_empresa=1 and id_filial=:f", {{"f", c.filial}})
                      .toInt(),
                  c.expected)
            << c.filial;
    }

    // A database whose user renamed the sample keeps such a branch without a regime.
    db.exec("update regime_tributario set re_descricao = 'NORMAL DA CASA' where id_regime = " +
            QString::number(normal));
    db.call("SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 6}, {"PFL_EXERCICIO", QDate(2024, 1, 1)},
                                 {"PFL_NOME", "SEM REGIME"}});
    EXPECT_TRUE(db.scalar("select id_regime from filial where id_empresa=1 and id_filial=6").isNull());
}

TEST_F(SampleFormulas, OnlyTheIssTheProviderOwesIsDueAndOnlyLiveDocumentsAreRevenue)
{
    // One month of services rendered: the provider's own, a cancelled one and one whose customer
    // withheld the ISS. The figures are worked out by hand.
    const struct
    {
        const char *situacao;
        int numero;
        const char *valor, *aliquota, *iss;
    } services[] = {
        {"P", 101, "1000.00", "5", "50.00"},
        {"C", 102, "2000.00", "5", "100.00"},   // cancelled: neither revenue nor tax
        {"R", 103, "3000.00", "2", "60.00"},    // withheld by the customer: revenue, not due
        {"P", 104, "333.33", "3", "10.00"},
    };
    for (const auto &s : services)
        db.addDocument('V', QDate(2024, 5, 10), 1, {{iss, QString(), M(s.valor), M(s.iss), M(s.aliquota)}}, 1,
                       {{"PLA_SITUACAO", s.situacao}, {"PLA_NOTA_FISCAL_INICIAL", s.numero},
                        {"PLA_TOT_ISS", M(s.iss)}, {"PLA_ESPECIE", "NFS"}});

    AssessmentRun run(*db.fiscal, db.snapshot(1));
    run.RunSelection(AssessmentRun::Selection::root());

    // ISS due: 50,00 + 10,00. Revenue: 1.000,00 + 3.000,00 + 333,33 = 4.333,33.
    EXPECT_EQ(db.stored(5, iss), std::make_pair(M("60.00"), Money()));
    EXPECT_EQ(db.stored(5, pis).first, M("28.17"));      // 4.333,33 x 0,65 %
    EXPECT_EQ(db.stored(5, cofins).first, M("130.00"));  // 4.333,33 x 3 %

    // The withholding stays reported as the customer's.
    const auto retencao = [&](const char *flag, const char *column) {
        return db.scalar(QStringLiteral("select %1 from apuracao_servico_retencao where id_empresa=1 and "
                                        "id_filial=1 and ap_exercicio='2024-05-01' and ap_retencao_iss=:r")
                             .arg(QLatin1String(column)),
                         {{"r", flag}})
            .toMoney();
    };
    EXPECT_EQ(retencao("S", "ap_valor"), M("3000.00"));
    EXPECT_EQ(retencao("S", "ap_imposto"), M("60.00"));
    EXPECT_EQ(retencao("N", "ap_valor"), M("1333.33"));
    EXPECT_EQ(db.scalar("select or_val_iss from outra_receita where id_empresa=1 and id_filial=1 and "
                        "or_exercicio='2024-05-01'")
                  .toMoney(),
              M("60.00"));

    // The services book: every document listed, the cancelled one without value, both marked; the
    // month's gross revenue and tax due leave out what the provider does not owe.
    for (const char *procedure : {"sp_list_registro_servico", "sp_list_registro_iss_agrupado"}) {
        SCOPED_TRACE(procedure);
        db::Statement st(db.conn(), QStringLiteral("select la_nota_fiscal_inicial, la_valor_contabil, it_observacao, "
                                                   "tot_valor_contabil, tot_imposto, tot_valor_retido from %1"
                                                   "(1, 1, '2024-05-01', '2024-05-31')")
                                        .arg(QLatin1String(procedure)));
        st.open();
        const struct
        {
            int numero;
            const char *valor, *observacao;
        } rows[] = {{101, "1000.00", ""},
                    {102, "0", "NOTA CANCELADA"},
                    {103, "3000.00", "ISS RETIDO PELO TOMADOR"},
                    {104, "333.33", ""}};
        for (const auto &r : rows) {
            ASSERT_TRUE(st.next()) << r.numero;
            EXPECT_EQ(st.value(0).toInt(), r.numero);
            EXPECT_EQ(st.value(1).toMoney(), M(r.valor)) << r.numero;
            EXPECT_EQ(st.value(2).toString().trimmed(), QString::fromUtf8(r.observacao)) << r.numero;
            EXPECT_EQ(st.value(3).toMoney(), M("4333.33"));
            EXPECT_EQ(st.value(4).toMoney(), M("60.00"));
            EXPECT_EQ(st.value(5).toMoney(), M("3000.00"));
        }
        EXPECT_FALSE(st.next());
    }
}

TEST_F(SampleFormulas, SubstitutionCreditsRevenueAndTakenServicesIssAsTheLaw)
{
    // June of branch 1, worked out by hand. Person 1 is a contributor in the branch's state,
    // person 2 a non-contributor in SP, person 3 a contributor in AM.
    const QDate d(2024, 6, 10);
    const auto L = [](int tax, const char *cfop, const char *base, const char *imposto, const char *rate) {
        return TaxLine{tax, QString::fromLatin1(cfop), M(base), M(imposto), M(rate)};
    };
    // Sales: 10.000,00 to a contributor with IPI outside the base; 2.200,00 to a non-contributor
    // whose ICMS base holds the IPI of 200,00; a sale as ST substitute (ST 120,00).
    db.addDocument('S', d, 1, {L(icms, "5.102", "10000.00", "1800.00", "18"), L(ipi, "5.102", "10000.00", "1000.00", "10")});
    db.addDocument('S', d, 2, {L(icms, "6.102", "2200.00", "154.00", "7"), L(ipi, "6.102", "2000.00", "200.00", "10")});
    db.addDocument('S', d, 1, {L(icms, "5.403", "1000.00", "180.00", "18"), L(st, "5.403", "1300.00", "120.00", "18")});
    // No revenue: a transfer to another branch, goods sent for repair, a return of a purchase.
    db.addDocument('S', d, 3, {L(icms, "6.152", "5000.00", "600.00", "12")});
    db.addDocument('S', d, 1, {{icms, QStringLiteral("5.915"), Money(), Money(), Money()}});
    db.exec("update item_lancamento_saida set it_valor_outras = 800 where id_codigo_fiscal = '5.915'");
    db.addDocument('S', d, 1, {L(icms, "5.202", "300.00", "54.00", "18")});
    // Purchases: goods with the ST the supplier withheld (no credit), and a customer's return
    // of a sale made with ST (a credit of 50,00).
    db.addDocument('E', d, 1, {L(icms, "1.403", "1999.99", "0", "0"), L(st, "1.403", "1999.99", "180.00", "18"),
                               L(ipi, "1.403", "1000.00", "100.00", "10")});
    db.addDocument('E', d, 1, {L(icms, "1.411", "400.00", "0", "0"), L(st, "1.411", "400.00", "50.00", "18")});
    // Services rendered: one of 1.000,00 and a cancelled one of 400,00.
    db.addDocument('V', d, 1, {L(iss, "", "1000.00", "50.00", "5")}, 1, {{"PLA_SITUACAO", "P"}});
    db.addDocument('V', d, 1, {L(iss, "", "400.00", "20.00", "5")}, 1, {{"PLA_SITUACAO", "C"}});
    // A service taken whose ISS of 2 % on 1.500,00 the branch withheld.
    const int issTomado = taxOfType("15");
    ASSERT_GT(issTomado, 0);
    EXPECT_EQ(db.scalar("select count(*) from imposto_regime where id_regime = :r and id_imposto = :t",
                        {{"r", regimeNamed("Regime Normal (modelo)")}, {"t", issTomado}})
                  .toInt(),
              1);
    db.addDocument('T', d, 1, {L(issTomado, "", "1500.00", "30.00", "2")}, 1, {{"PLA_SITUACAO", "R"}});

    AssessmentRun run(*db.fiscal, db.snapshot(1));
    run.RunSelection(AssessmentRun::Selection::root());
    ASSERT_EQ(db.monthStatus(6), QLatin1Char('2'));

    // ST: debits 120,00, credits 50,00 (the return only).
    EXPECT_EQ(db.stored(6, st), std::make_pair(M("70.00"), Money()));
    // IPI: debits 1.000,00 + 200,00, credits 100,00.
    EXPECT_EQ(db.stored(6, ipi), std::make_pair(M("1100.00"), Money()));
    // Revenue: 10.000,00 + (2.200,00 - 200,00) + 1.000,00 + 1.000,00 (services) = 14.000,00.
    EXPECT_EQ(db.stored(6, pis).first, M("91.00"));
    EXPECT_EQ(db.stored(6, cofins).first, M("420.00"));
    EXPECT_EQ(db.stored(6, iss).first, M("50.00"));
    EXPECT_EQ(db.stored(6, issTomado), std::make_pair(M("30.00"), Money()));
}
