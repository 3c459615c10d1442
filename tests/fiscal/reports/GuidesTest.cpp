// The payment guides on a two-branch fixture (branches 1 and 2 of company 1, March 2024): the
// guide rows field by field (values of the guide's own period, accumulators, instalments split to
// the cent with their due dates, the zero test, the regime skips, SIMBAHIA complementary and
// normal, the persons' totals per branch made afresh on each run), the revenue code and due date, the
// screen's template names, bad input, every template the screen can name loading against its
// pipelines, one guide of each type printed to PDF and PNG, and a screenshot.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/GuideScreen.h"
#include "fiscal/reports/OptionalDateEdit.h"
#include "fiscal/reports/ReportsCommands.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/db/Statement.h"
#include "framework/mainwin/CompanySelection.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

using GuideRules::GuideType;

namespace {

// Ids of the three taxes the fixture creates in SetUp. The tests pass them back as
// GuideOptions::taxId and look them up in the screen's tax combo by their data.
constexpr int kIrpj = 60, kSimbahia = 61, kCsll = 62;
// Holds the template directory. It is stored as the control record's Reports path, and each name
// from AllTemplateNames is appended to it when the templates are loaded.
const QString kTemplates = BuildPath("/bin/reports/");

// Feeds CompanyBranchSelection one company with two branches. It ignores its int arguments, so
// every load sees the same company 1 with branches 1 and 2.
class TwoBranches : public CompanyListSource
{
public:
    QList<CompanyRow> Companies(int) override { return {{1, QStringLiteral("EMPRESA UM")}}; }
    QList<BranchRow> Branches(int, int) override
    {
        return {{1, QStringLiteral("MATRIZ"), 1}, {2, QStringLiteral("FILIAL"), 1}};
    }
};

// Each test gets a fresh fixture, so the database, the hooks and the selection built in SetUp
// never carry over from one test to the next.
class GuidesTest : public ::testing::Test
{
protected:
    // The order of these steps matters. Taxes exist before regimes refer to them, and both
    // branches get their regime before RefreshBranchData(0) so the fiscal cache sees branch 2.
    // Assessments, balances and services come next. The picker is loaded last, once the source has
    // both branches.
    void SetUp() override
    {
        // Sets the working period to March 2024. The due-date calendar test relies on it, since
        // the calendar opens on this month when the field is blank.
        db.ctl.Reports = kTemplates;
        db.ctl.Ano = 2024;
        db.ctl.Mes = 3;
        db.addTax(kIrpj, QStringLiteral("IRPJ"), QStringLiteral("08"), QStringLiteral("0"), QStringLiteral("0000"));
        db.addTax(kSimbahia, QStringLiteral("SIMBAHIA"), QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0000"));
        db.addTax(kCsll, QStringLiteral("CSLL"), QStringLiteral("09"), QStringLiteral("0"), QStringLiteral("0000"));
        // This revenue row is tied to IRPJ alone by the update below. CSLL keeps no revenue code,
        // so FindRevenue on CSLL reports nothing found.
        db.exec("insert into receita (id_receita, re_descricao) values ('2089', 'IRPJ - LUCRO PRESUMIDO')");
        regime = db.addRegime(QStringLiteral("GUIAS"));
        // The period kinds are monthly for IRPJ and SIMBAHIA and 'D' for CSLL. This is why the
        // CSLL test sets periodKind 'D' and asks for the second and third periods.
        db.addRegimeTax(regime, kIrpj, QStringLiteral("M"), 1);
        db.addRegimeTax(regime, kSimbahia, QStringLiteral("M"), 2);
        db.addRegimeTax(regime, kCsll, QStringLiteral("D"), 3);
        // Due day 20 for IRPJ. For March it gives 20/04/2024, which the DARF printout must show;
        // RevenueCodeAndDueDate rewrites this day case by case.
        db.exec(QStringLiteral("update imposto_regime set id_receita = '2089', ir_vencimento = 20 where id_imposto = %1")
                    .arg(kIrpj));
        // Branch 2's other regime: IRPJ quarterly, no SIMBAHIA.
        other = db.addRegime(QStringLiteral("OUTRO"));
        // Quarterly ('T') IRPJ and no SIMBAHIA. A branch moved to this regime is skipped for a
        // monthly IRPJ guide and for any SIMBAHIA guide.
        db.addRegimeTax(other, kIrpj, QStringLiteral("T"), 1);
        db.setBranchRegime(1, 1, regime);
        db.addBranch(1, 2, regime);
        // Must follow setBranchRegime and addBranch; otherwise the builder would not see branch 2
        // or its regime.
        db.fiscal->RefreshBranchData(0);
        // Assessed values per branch. IRPJ is 100 and 250, so with the default fine 5 and interest
        // 1 the DARF totals are 106 and 256. SIMBAHIA sums to 150 + 250 = 400 for the company.
        // CSLL exists only on branch 1, periods 1 and 2.
        stored(1, kIrpj, '1', "100");
        stored(2, kIrpj, '1', "250");
        stored(1, kSimbahia, '1', "150");
        stored(2, kSimbahia, '1', "250");
        stored(1, kCsll, '1', "10");
        stored(1, kCsll, '2', "20");
        // Balances of branch 1 only, by kind. The assertions map them as 01 to purchases, 02 to
        // gross revenue, 03's rate to Aliquota, 04 to the employment deduction and 06 to last
        // year's billing. Kind 05 is not written, so the Grande Total accumulator stays empty.
        for (const auto &[kind, aliq, valor] : {std::tuple{"01", "0", "1000"}, {"02", "0", "5000"}, {"03", "2.5", "0"},
                                                {"04", "0", "20"}, {"06", "0", "90000"}})
            exec("insert into saldo_filial (id_empresa, id_filial, sd_exercicio, sd_tipo, sd_aliquota, sd_valor) "
                 "values (1, 1, '2024-03-01', :k, :a, :v)",
                 {{"k", QString::fromLatin1(kind)}, {"a", M(aliq)}, {"v", M(valor)}});
        // Taken services of IRPJ: person 1 on both branches, person 3 on branch 1; one outside the range.
        takenService(1, 901, 1, {2024, 3, 2}, "30");
        takenService(2, 902, 1, {2024, 3, 5}, "12");
        takenService(1, 903, 3, {2024, 3, 3}, "5");
        takenService(1, 904, 1, {2024, 3, 20}, "1000");
        // Loads company 1 with branch 1 current, then checks every branch item so each guide is
        // built for both branches. Non-branch items are left as Load set them.
        selection.Load(source, 1, 1, 1);
        for (int i = 0; i < selection.Items().size(); ++i)
            if (selection.Items()[i].isBranch)
                selection.SetChecked(i, true);
    }

    // Binds each named parameter before executing. Values reach the database as db::Value, so
    // Money, QDate, int and QString all pass through the same path.
    void exec(const char *sql, const QHash<QString, db::Value> &params)
    {
        db::Statement st(db.conn(), QString::fromLatin1(sql));
        for (auto it = params.begin(); it != params.end(); ++it)
            st.bind(it.key(), it.value());
        st.execute();
    }
    // "update or insert ... matching" on the full key means a second call for the same branch,
    // tax, month and period overwrites the value. The SIMBAHIA test relies on this to raise branch
    // 2 to 310. The period char becomes a one-character string.
    void stored(int filial, int tax, char periodo, const char *valor, const QDate &month = {2024, 3, 1})
    {
        exec("update or insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_valor) "
             "values (1, :f, :t, :m, :p, :v) matching (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo)",
             {{"f", filial}, {"t", tax}, {"m", month}, {"p", QString(QLatin1Char(periodo))}, {"v", M(valor)}});
    }
    // Writes a service header with zero book value and one item carrying the tax at rate 1. The
    // item is always IRPJ, whatever the caller, so only IRPJ guides see these amounts.
    void takenService(int filial, int id, int person, const QDate &date, const char *imposto)
    {
        exec("insert into lancamento_servico_ent (id_empresa, id_filial, id_lancamento, id_representante, la_saida, "
             "la_valor_contabil) values (1, :f, :id, :p, :d, 0)",
             {{"f", filial}, {"id", id}, {"p", person}, {"d", date}});
        exec("insert into item_lancamento_servico_ent (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
             "it_valor_imposto) values (1, :f, :id, :t, 1, :v)",
             {{"f", filial}, {"id", id}, {"t", kIrpj}, {"v", M(imposto)}});
    }

    // Baseline options: a DARF for IRPJ, March, period 1, monthly, revenue 2089 and minimum 10.
    // The range 1 to 7 March matters only when byPeriod is set. valores puts 5 in the fine box and
    // 1 in the interest box, which gives the +6 seen in every ValorTotal.
    guides::GuideOptions darf() const
    {
        guides::GuideOptions o;
        o.typeChosen = true;
        o.type = GuideType::Darf;
        o.taxId = kIrpj;
        o.taxType = QStringLiteral("08");
        o.year = 2024;
        o.startMonth = o.finalMonth = 3;
        o.perInicial = QDate(2024, 3, 1);
        o.perFinal = QDate(2024, 3, 7);
        o.periodo = QStringLiteral("1");
        o.periodKind = QLatin1Char('M');
        o.receita = QStringLiteral("2089");
        o.minimo = M("10");
        o.valores = {M("5"), M("1"), M("0"), M("0"), M("0")};
        o.parcela = QStringLiteral("1");
        return o;
    }
    // Makes a new GuideBuilder on each call, so nothing is kept between runs. The fixture picker
    // is used unless another is passed, with company 1, branch 1 as current. The whole run is
    // copied out only when asked.
    QList<QVariantMap> build(const guides::GuideOptions &o, const CompanyBranchSelection *sel = nullptr,
                             guides::GuideRun *out = nullptr)
    {
        guides::GuideBuilder b(*db.fiscal, queries);
        guides::GuideRun run = b.Build(o, sel ? sel : &selection, 1, 1);
        if (out)
            *out = run;
        return run.rows;
    }
    // A missing or null field yields a default Money. The tests compare against Money() to mean
    // "empty", not zero.
    static Money money(const QVariantMap &row, const char *field)
    {
        const QVariant v = row.value(QString::fromUtf8(field));
        return v.isNull() ? Money() : v.value<Money>();
    }

    BooksTestDb db;
    TestHooks hooks;
    // Declared after db. Members are built in declaration order, so db's connection exists before
    // the queries take it.
    guides::GuideQueries queries{db.conn()};
    TwoBranches source;
    CompanyBranchSelection selection;
    // Regime ids, set in SetUp and compared against each row's Id_Regime.
    int regime = 0, other = 0;
};

} // namespace

TEST_F(GuidesTest, OneGuidePerBranchFieldByField)
{
    const QList<QVariantMap> rows = build(darf());
    ASSERT_EQ(rows.size(), 2);
    // Valor is the branch's assessed IRPJ and ValorTotal adds fine 5 and interest 1: 100 + 6 = 106
    // and 250 + 6 = 256. Rows come in branch order.
    const struct { int filial; const char *valor, *total; } expected[] = {{1, "100", "106"}, {2, "250", "256"}};
    for (int i = 0; i < 2; ++i) {
        const QVariantMap &r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.value("Id_Empresa").toInt(), 1);
        EXPECT_EQ(r.value("Id_Filial").toInt(), expected[i].filial);
        EXPECT_EQ(r.value("Id_Imposto").toInt(), kIrpj);
        EXPECT_EQ(r.value("Periodo").toString(), QStringLiteral("1"));
        // Without byPeriod the guide spans the whole month, from the first to the last day. The
        // by-period run below instead ends Final_Mes on the range end, 7 March.
        EXPECT_EQ(r.value("Exercicio").toDate(), QDate(2024, 3, 1));
        EXPECT_EQ(r.value("Final_Mes").toDate(), QDate(2024, 3, 31));
        EXPECT_EQ(r.value("Id_Regime").toInt(), regime);
        EXPECT_EQ(r.value("Id_Receita").toString(), QStringLiteral("2089"));
        EXPECT_EQ(money(r, "Minimo"), M("10"));
        EXPECT_EQ(r.value("datainicial").toDate(), QDate(2024, 3, 1));
        EXPECT_EQ(r.value("datafinal").toDate(), QDate(2024, 3, 7));
        EXPECT_EQ(money(r, "Valor"), M(expected[i].valor));
        EXPECT_EQ(money(r, "ValorTotal"), M(expected[i].total));
        EXPECT_EQ(r.value("Parcela").toString(), QStringLiteral("1"));
        // Without quotas no quota label is set.
        EXPECT_TRUE(r.value("Cota").toString().isEmpty());
    }
    // The accumulators of branch 1 by kind; branch 2 has none.
    EXPECT_EQ(money(rows[0], "Acumulador - Compras/Aquisições Acumuladas ( SIMBAHIA )"), M("1000"));
    EXPECT_EQ(money(rows[0], "Acumulador - Receita Bruta Acumulada ( SIMBAHIA )"), M("5000"));
    EXPECT_EQ(money(rows[0], "Acumulador - Dedução Emprego SIMBAHIA"), M("20"));
    EXPECT_EQ(money(rows[0], "Acumulador - Faturamento Bruto do Ano Anterior"), M("90000"));
    // Kind 05 was never stored, so this accumulator is empty rather than zero.
    EXPECT_EQ(money(rows[0], "Acumulador - Grande Total, Redução Z ( Anual )"), Money());
    EXPECT_EQ(money(rows[1], "Acumulador - Receita Bruta Acumulada ( SIMBAHIA )"), Money());

    // By period: the taken services of the date range.
    guides::GuideOptions p = darf();
    // byPeriod replaces the assessed value with the sum of taken services whose date lies in
    // perInicial..perFinal.
    p.byPeriod = true;
    const QList<QVariantMap> byPeriod = build(p);
    ASSERT_EQ(byPeriod.size(), 2);
    EXPECT_EQ(money(byPeriod[0], "Valor"), M("35"));
    EXPECT_EQ(money(byPeriod[1], "Valor"), M("12"));
    EXPECT_EQ(byPeriod[0].value("Final_Mes").toDate(), QDate(2024, 3, 7));
}

TEST_F(GuidesTest, InstalmentsSplitToTheCentWithTheirDueDates)
{
    // Both DARF flavours split the same way. Rows 0 to 2 belong to branch 1 and rows 3 to 5 to
    // branch 2, one per quota.
    for (GuideType type : {GuideType::Darf, GuideType::DarfSimples}) {
        SCOPED_TRACE(int(type));
        guides::GuideOptions o = darf();
        o.type = type;
        o.quotas = 3;
        // Without fine or interest the total is the principal alone. 100 / 3 gives 33.33 each, and
        // the leftover 0.01 goes to the first quota: 33.34. For 250, 83.33 × 3 = 249.99, so the
        // first quota is 83.34.
        o.valores = {};
        // With a due date in March, quota k falls due on the last day of the k-th month counted
        // from March. Both datainicial and datafinal carry it.
        o.vencimento = QDate(2024, 3, 10);
        const QList<QVariantMap> rows = build(o);
        ASSERT_EQ(rows.size(), 6);
        const QDate dues[] = {{2024, 3, 31}, {2024, 4, 30}, {2024, 5, 31}};
        const char *first[] = {"33.34", "33.33", "33.33"};
        const char *second[] = {"83.34", "83.33", "83.33"};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(rows[k].value("Id_Filial").toInt(), 1);
            EXPECT_EQ(rows[k + 3].value("Id_Filial").toInt(), 2);
            EXPECT_EQ(rows[k].value("datainicial").toDate(), dues[k]);
            EXPECT_EQ(rows[k].value("datafinal").toDate(), dues[k]);
            EXPECT_EQ(rows[k + 3].value("datafinal").toDate(), dues[k]);
            EXPECT_EQ(rows[k].value("NumeroParcela").toInt(), k + 1);
            EXPECT_EQ(money(rows[k], "ValorTotal"), M(first[k]));
            EXPECT_EQ(money(rows[k + 3], "ValorTotal"), M(second[k]));
        }
    }
    // Quotas never chosen (0) behave as one; a tax other than IRPJ/CSLL is never split.
    guides::GuideOptions one = darf();
    // A quota count of 0 yields one guide per branch, the same as a single quota.
    one.quotas = 0;
    EXPECT_EQ(build(one).size(), 2);
    guides::GuideOptions dae = darf();
    // Even with 3 quotas and a due date, a DAE gives one unsplit guide per branch.
    dae.type = GuideType::Dae;
    dae.quotas = 3;
    dae.vencimento = QDate(2024, 3, 10);
    EXPECT_EQ(build(dae).size(), 2);
}

// A DARF in instalments prints on each quota its own share of the principal, the fine and the
// interest (boxes 07 to 09), each split to the cent with the first quota taking the remainder:
// 07 + 08 + 09 = 10 on every quota, and the quotas add up to the whole.
TEST(GuideQuotas, EachBoxIsSplitAndMakesTheQuotasTotal)
{
    // Worked splits. A fine of 5 over 3 is 1.66 each plus 0.02 to the first, giving 1.68. Interest
    // of 1 gives 0.33 each and 0.34 first. 0.01 over 2 quotas gives 0 each with the cent on the
    // first. A single quota keeps every box whole.
    const struct { const char *principal, *fine, *interest; int quotas; QList<QStringList> shares; } cases[] = {
        {"100", "5", "1", 3, {{"33.34", "1.68", "0.34", "35.36"}, {"33.33", "1.66", "0.33", "35.32"}, {"33.33", "1.66", "0.33", "35.32"}}},
        {"1000", "0", "0", 3, {{"333.34", "0", "0", "333.34"}, {"333.33", "0", "0", "333.33"}, {"333.33", "0", "0", "333.33"}}},
        {"0.01", "0.02", "0", 2, {{"0.01", "0.01", "0", "0.02"}, {"0", "0.01", "0", "0.01"}}},
        {"210.89", "4.22", "0.63", 1, {{"210.89", "4.22", "0.63", "215.74"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.principal);
        const Money p = Money::parse(QString::fromLatin1(c.principal)), f = Money::parse(QString::fromLatin1(c.fine)),
                    i = Money::parse(QString::fromLatin1(c.interest));
        // Box totals summed across quotas, in the order principal, fine, interest, total. They
        // must add back to the inputs exactly, so no cent is lost or doubled.
        Money sum[4];
        for (int k = 1; k <= c.quotas; ++k) {
            const GuideRules::QuotaShare s = GuideRules::QuotaShareOf(p, f, i, c.quotas, k);
            const QStringList &want = c.shares[k - 1];
            EXPECT_EQ(s.principal, Money::parse(want[0])) << k;
            EXPECT_EQ(s.fine, Money::parse(want[1])) << k;
            EXPECT_EQ(s.interest, Money::parse(want[2])) << k;
            EXPECT_EQ(s.total, Money::parse(want[3])) << k;
            EXPECT_EQ(s.principal + s.fine + s.interest, s.total);
            sum[0] += s.principal, sum[1] += s.fine, sum[2] += s.interest, sum[3] += s.total;
        }
        EXPECT_EQ(sum[0], p);
        EXPECT_EQ(sum[1], f);
        EXPECT_EQ(sum[2], i);
        EXPECT_EQ(sum[3], p + f + i);
    }
}

TEST_F(GuidesTest, ZeroTestOnTheGuidesOwnPeriod)
{
    // CSLL is decendial: the second decêndio's guide carries its own value, not the first's.
    guides::GuideOptions o = darf();
    // Decendial CSLL, second period. Branch 1 stored 20 for period '2', so Valor is 20 and not
    // period 1's 10.
    o.taxId = kCsll;
    o.taxType = QStringLiteral("09");
    o.periodKind = QLatin1Char('D');
    o.periodo = QStringLiteral("2");
    // No fine or interest here, so ValorTotal equals Valor.
    o.valores = {};
    QList<QVariantMap> rows = build(o);
    ASSERT_EQ(rows.size(), 1);   // branch 2 has no CSLL: left out
    EXPECT_EQ(money(rows[0], "Valor"), M("20"));
    EXPECT_EQ(money(rows[0], "ValorTotal"), M("20"));
    // The third decêndio has nothing: no DARF unless zeroed printing is forced.
    o.periodo = QStringLiteral("3");
    // Period 3 has no stored CSLL on any branch, so no DARF is produced at all.
    EXPECT_TRUE(build(o).isEmpty());
    // forceZero brings back both branches, including branch 2 which has no CSLL row, with an empty
    // total.
    o.forceZero = true;
    rows = build(o);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(money(rows[0], "ValorTotal"), Money());
    // A DAE is never left out for being zero.
    o.forceZero = false;
    o.type = GuideType::Dae;
    // Without forceZero, switching to a DAE still yields both branches.
    EXPECT_EQ(build(o).size(), 2);
}

TEST_F(GuidesTest, RegimeSkipsAndNothingChosen)
{
    // Moves branch 2 to the quarterly-IRPJ regime. The cache is refreshed so the builder sees the
    // move.
    db.setBranchRegime(1, 2, other);
    db.fiscal->RefreshBranchData(0);
    // IRPJ is quarterly in branch 2's regime; SIMBAHIA is not in force there.
    for (int tax : {kIrpj, kSimbahia}) {
        guides::GuideOptions o = darf();
        o.taxId = tax;
        o.taxType = tax == kIrpj ? QStringLiteral("08") : QStringLiteral("10");
        const QList<QVariantMap> rows = build(o);
        ASSERT_EQ(rows.size(), 1) << tax;
        EXPECT_EQ(rows[0].value("Id_Filial").toInt(), 1);
    }
    // Without a picker: the current branch alone.
    guides::GuideBuilder b(*db.fiscal, queries);
    // A null picker means the current company and branch (1, 1) alone.
    EXPECT_EQ(b.Build(darf(), nullptr, 1, 1).rows.size(), 1);
    // A picker with nothing checked stops the build.
    CompanyBranchSelection none;
    none.Load(source, 1, 1, 1);
    for (int i = 0; i < none.Items().size(); ++i)
        none.SetChecked(i, false);
    // Build must throw when nothing is checked. Reaching ADD_FAILURE means it returned instead.
    try {
        b.Build(darf(), &none, 1, 1);
        ADD_FAILURE() << "built without a branch";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Nenhuma Empresa Selecionada !"));
    }
}

TEST_F(GuidesTest, SimbahiaComplementaryAndNormal)
{
    guides::GuideOptions o = darf();
    o.type = GuideType::Dae;
    o.taxId = kSimbahia;
    o.taxType = QStringLiteral("10");
    // In complement mode every branch's row carries the company's complement, not its own value:
    // the sum 150 + 250 = 400 falls short of 460 by 60. Gross revenue is set to 0.01 and there is
    // no deduction.
    o.simbahiaComplement = true;
    // The company's total is 150 + 250 = 400: the complement to 460 is 60.
    QList<QVariantMap> rows = build(o);
    ASSERT_EQ(rows.size(), 2);
    for (const QVariantMap &r : rows) {
        EXPECT_EQ(money(r, "Imposto_Devido"), M("60"));
        EXPECT_EQ(money(r, "Receita_Bruta"), M("0.01"));
        EXPECT_EQ(money(r, "Deducao_Emprego"), Money());
    }
    // Reopens the SIMBAHIA pipeline query for the row so the template's AP_VALOR field can be
    // checked directly.
    guides::GuideQueries::Reopen(*queries.qrySimbahia, rows[0]);
    EXPECT_EQ(queries.qrySimbahia->money(0, QStringLiteral("AP_VALOR")), M("60"));
    // 460.00 or more: the total is due and the pipeline's AP_VALOR is empty.
    stored(2, kSimbahia, '1', "310");
    rows = build(o);
    EXPECT_EQ(money(rows[0], "Imposto_Devido"), M("460"));
    guides::GuideQueries::Reopen(*queries.qrySimbahia, rows[0]);
    EXPECT_TRUE(queries.qrySimbahia->at(0, QStringLiteral("AP_VALOR")).isNull());

    // Normal: assessed 150.00 + employment deduction 20.00; the accumulators of the branch.
    o.simbahiaComplement = false;
    // In normal mode each branch pays its own value. Branch 1 pays 150 plus its kind-04 deduction
    // of 20, which is 170, and its balances fill the revenue, purchase and rate fields. Branch 2
    // has no balances and pays its 310 as raised above.
    rows = build(o);
    EXPECT_EQ(money(rows[0], "Imposto_Devido"), M("170"));
    EXPECT_EQ(money(rows[0], "Receita_Bruta"), M("5000"));
    EXPECT_EQ(money(rows[0], "Compra_Aquis_Acumulada"), M("1000"));
    EXPECT_EQ(money(rows[0], "Aliquota"), M("2.5"));
    EXPECT_EQ(money(rows[1], "Imposto_Devido"), M("310"));
}

TEST_F(GuidesTest, PersonsTotalPerGuideBranchRebuiltEachRun)
{
    guides::GuideOptions o = darf();
    // Restricting to person 1 leaves service 901 (30) on branch 1 and 902 (12) on branch 2; 904 is
    // outside the range. Fine and interest still add 6.
    o.persons = {QStringLiteral("1")};
    guides::GuideRun run;
    QList<QVariantMap> rows = build(o, nullptr, &run);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(run.personsFilterOn);
    // Person 1 in the range: 30.00 on branch 1, 12.00 on branch 2; fine and interest still added.
    EXPECT_EQ(money(rows[0], "Valor"), M("30"));
    EXPECT_EQ(money(rows[0], "ValorTotal"), M("36"));
    EXPECT_EQ(money(rows[1], "Valor"), M("12"));
    EXPECT_EQ(money(rows[1], "ValorTotal"), M("18"));
    // Adding person 3 brings in service 903: 30 + 5 = 35 on branch 1.
    o.persons = {QStringLiteral("1"), QStringLiteral("3")};
    rows = build(o);
    EXPECT_EQ(money(rows[0], "Valor"), M("35"));
    // The next run without persons goes back to the assessed values.
    o.persons.clear();
    rows = build(o, nullptr, &run);
    EXPECT_FALSE(run.personsFilterOn);
    EXPECT_EQ(money(rows[0], "Valor"), M("100"));
}

TEST_F(GuidesTest, PersonsPickerOfTheChosenCompaniesFiltersTheScreensGuides)
{
    TRpt_Guia g;
    g.SetSelection(&selection);
    g.PreparePersonsPicker();
    ASSERT_TRUE(g.PersonsPicker);
    // Company 1's persons 1 to 5 (and only company 1's).
    EXPECT_EQ(g.PersonsPicker->NodeCount(), 2 + 5);
    // Combo index 1 is the DARF type, and the close-up handler takes the chosen tax into the
    // screen.
    g.cboTipo->setCurrentIndex(1);
    g.wwDBLookupComboImposto->setCurrentIndex(g.wwDBLookupComboImposto->findData(kIrpj));
    g.wwDBLookupComboImpostoCloseUp();
    // With no person selected the filter is off and the assessed value prints.
    g.BuildGuides();
    EXPECT_FALSE(g.PersonsFilterOn);
    EXPECT_EQ(money(g.Guides().value(0), "Valor"), M("100"));
    for (int i = 2; i < g.PersonsPicker->NodeCount(); ++i)
        if (g.PersonsPicker->GetRecordSelect(i)->KeyValue == QStringLiteral("1"))
            g.PersonsPicker->GetRecordSelect(i)->Selected = true;
    g.BuildGuides();
    EXPECT_TRUE(g.PersonsFilterOn);
    ASSERT_EQ(g.Guides().size(), 2);
    EXPECT_EQ(money(g.Guides()[0], "Valor"), M("30"));
    EXPECT_EQ(money(g.Guides()[1], "Valor"), M("12"));
}

TEST_F(GuidesTest, RevenueCodeAndDueDate)
{
    // Due-day cases. Day 20 in March gives 20 April. Day 31 in April gives 31 May. Day 31 in March
    // gives 30 April, clamped to the month's end. December rolls over to January 2025. Day 0 gives
    // no date.
    const struct { int month, day; QDate expected; } cases[] = {
        {3, 20, {2024, 4, 20}}, {4, 31, {2024, 5, 31}}, {3, 31, {2024, 4, 30}}, {12, 10, {2025, 1, 10}}, {3, 0, {}}};
    for (const auto &c : cases) {
        exec("update imposto_regime set ir_vencimento = :d where id_imposto = :t", {{"d", c.day}, {"t", kIrpj}});
        // The due day is read through the branch cache, so the cache must be refreshed after each
        // update.
        db.fiscal->RefreshBranchData(1);
        const QDate first(2024, c.month, 1);
        // The last day of the month is the first day plus daysInMonth − 1; for March, 1 March + 30
        // = 31 March.
        const guides::RevenueFound f = guides::FindRevenue(*db.fiscal, queries, kIrpj, 2024, c.month,
                                                           first.addDays(first.daysInMonth() - 1), &selection, 1, 1);
        EXPECT_TRUE(f.found);
        EXPECT_EQ(f.code, QStringLiteral("2089"));
        EXPECT_EQ(f.description, QStringLiteral("IRPJ - LUCRO PRESUMIDO"));
        EXPECT_EQ(f.dueDate, c.expected) << c.month << "/" << c.day;
    }
    // A tax without a revenue code: nothing found.
    EXPECT_FALSE(guides::FindRevenue(*db.fiscal, queries, kCsll, 2024, 3, QDate(2024, 3, 31), &selection, 1, 1).found);
}

TEST_F(GuidesTest, ScreenTemplateNamesAndBadInput)
{
    TRpt_Guia form;
    // A new screen has no quotas and no type. The minimum field stays disabled until a type is
    // picked.
    EXPECT_EQ(form.GuideQuotas, 0);
    EXPECT_EQ(form.cboTipo->currentIndex(), -1);
    EXPECT_FALSE(form.editMinimo->isEnabled());
    form.cboTipo->setCurrentIndex(1);
    EXPECT_TRUE(form.editMinimo->isEnabled());
    EXPECT_TRUE(form.FileNameGuia->text().endsWith(QStringLiteral("/Darf.rtm")));
    // Instalment index 2 means three quotas, and it switches the DARF template to its instalment
    // form.
    form.editParcela->setCurrentIndex(2);
    form.editParcelaChange();
    EXPECT_EQ(form.GuideQuotas, 3);
    EXPECT_TRUE(form.FileNameGuia->text().endsWith(QStringLiteral("/DarfParcela.rtm")));
    form.cboTipo->setCurrentIndex(2);
    EXPECT_TRUE(form.FileNameGuia->text().endsWith(QStringLiteral("/Darf_simples.rtm")));
    // Index 0 is the DAE. Checking the continuous and value boxes selects its continuous zeroed
    // template.
    form.cboTipo->setCurrentIndex(0);
    form.ckbContinuo->click();
    form.ckbValor->click();
    EXPECT_TRUE(form.FileNameGuia->text().endsWith(QStringLiteral("/Dae_continuo_zerado.rtm")));
    // Choosing the note option disables the month combos and enables the date range.
    form.rbNota->click();
    EXPECT_FALSE(form.def_cboMes->isEnabled());
    EXPECT_TRUE(form.per_Inicial->isEnabled());

    // Another screen keeps its own quotas.
    TRpt_Guia second;
    EXPECT_EQ(second.GuideQuotas, 0);
    EXPECT_EQ(form.GuideQuotas, 3);

    // Bad input: each stops the run with its message; no guide is built.
    TRpt_Guia f;
    f.SetSelection(&selection);
    // The cases run in order on the same screen and each builds on the state the previous one
    // left. First no type; then a type with TaxId 0; then a tax with text in the fine box; then
    // the fine cleared and start month index 4 after end month index 2.
    const struct { std::function<void(TRpt_Guia &)> set; const char *message; } cases[] = {
        {[](TRpt_Guia &) {}, "Selecione o tipo da guia"},
        {[](TRpt_Guia &s) { s.cboTipo->setCurrentIndex(1); s.TaxId = 0; }, "Por favor, selecione um imposto."},
        {[](TRpt_Guia &s) { s.TaxId = kIrpj; s.editValor[0]->setText(QStringLiteral("dez reais")); }, "Valor inválido para o campo [Multa]"},
        {[](TRpt_Guia &s) { s.editValor[0]->clear(); s.def_cboMes->setCurrentIndex(4); s.def_cboMesFinal->setCurrentIndex(2); },
         "Mês inicial deve ser menor ou igual ao mês final !"},
    };
    for (const auto &c : cases) {
        // Messages are cleared before each case so exactly one new message can be counted.
        hooks.boxes.shown.clear();
        c.set(f);
        f.def_btnVisualizarClick();
        ASSERT_EQ(hooks.boxes.texts().size(), 1) << c.message;
        EXPECT_TRUE(hooks.boxes.texts().first().startsWith(QString::fromUtf8(c.message))) << hooks.boxes.texts().first().toStdString();
        EXPECT_TRUE(f.Guides().isEmpty());
    }
    // A missing template is named.
    hooks.boxes.shown.clear();
    // With equal months every check passes, so the only failure left is the template path, and its
    // message must name the file.
    f.def_cboMes->setCurrentIndex(2);
    f.def_cboMesFinal->setCurrentIndex(2);
    f.FileNameGuia->setText(QStringLiteral("/nao/existe/Darf.rtm"));
    f.def_btnVisualizarClick();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_TRUE(hooks.boxes.texts().first().contains(QStringLiteral("Darf.rtm"))) << hooks.boxes.texts().first().toStdString();
}

TEST_F(GuidesTest, TheDueDateIsTypedOrPickedOnACalendarOfTheWorkingMonth)
{
    TRpt_Guia form;
    form.resize(820, 640);
    form.show();
    OptionalDateEdit *due = form.Dt_Vencimento;
    // Blank: no due date, and the calendar opens on the working month (March 2024).
    EXPECT_FALSE(form.VencimentoCalc().isValid());
    due->OpenCalendar();
    EXPECT_TRUE(due->Popup()->isVisible());
    EXPECT_EQ(due->Calendar()->yearShown(), 2024);
    EXPECT_EQ(due->Calendar()->monthShown(), 3);
    EXPECT_TRUE(SaveScreenshot(due->Popup(), QStringLiteral("guias_vencimento_calendario.png")));
    // Picked: the field shows the day.
    emit due->Calendar()->clicked(QDate(2024, 4, 22));
    EXPECT_FALSE(due->Popup()->isVisible());
    EXPECT_EQ(due->Edit()->text(), QStringLiteral("22/04/2024"));
    EXPECT_EQ(form.VencimentoCalc(), QDate(2024, 4, 22));

    // Typed as dates are typed everywhere; the calendar then opens on the month typed.
    const struct { const char *typed; QDate expected; } cases[] = {
        {"20/04/2024", {2024, 4, 20}}, {"20042024", {2024, 4, 20}}, {"5/5/24", {2024, 5, 5}}, {"", {}}};
    for (const auto &c : cases) {
        due->Edit()->clear();
        QTest::keyClicks(due->Edit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(form.VencimentoCalc(), c.expected) << c.typed;
    }
    // The loop's last case left the field empty, so this typing starts fresh, and the calendar
    // then follows the typed month, June.
    QTest::keyClicks(due->Edit(), QStringLiteral("10/06/2024"));
    due->OpenCalendar();
    EXPECT_EQ(due->Calendar()->monthShown(), 6);
    due->Popup()->close();

    // A text that is no date stops the run naming the field.
    form.SetSelection(&selection);
    form.cboTipo->setCurrentIndex(1);
    form.TaxId = kIrpj;
    // 31 February is not a date. The run stops with one message quoting the field name and the
    // text.
    due->Edit()->setText(QStringLiteral("31/02/2024"));
    hooks.boxes.shown.clear();
    form.def_btnVisualizarClick();
    EXPECT_EQ(hooks.boxes.texts(), QStringList{QStringLiteral("Data inválida para o campo [Vencimento]: \"31/02/2024\"")});
    EXPECT_TRUE(form.Guides().isEmpty());
}

TEST_F(GuidesTest, WidestAmountPrintsWholeAndEmptyPickerStopsTheRun)
{
    TRpt_Guia g;
    g.SetSelection(&selection);
    g.cboTipo->setCurrentIndex(1);
    g.wwDBLookupComboImposto->setCurrentIndex(g.wwDBLookupComboImposto->findData(kIrpj));
    g.wwDBLookupComboImpostoCloseUp();
    // The cells hold the widest amount the money type carries, whole (the printing rule of the
    // engine would stop the run rather than cut a figure).
    g.editValor[0]->setText(QStringLiteral("99999999999999,99"));
    g.PrepareReport();
    QStringList texts;
    const report::DocumentPtr doc = g.ppReport1->generate();
    for (const report::Page &p : doc->pages)
        for (const report::PageItem &it : p.items)
            texts << it.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("100.000.000.000.099,99"))) << texts.join(QLatin1Char('|')).toStdString();
    // A picker with nothing checked: the message, no guide.
    CompanyBranchSelection none;
    none.Load(source, 1, 1, 1);
    // Clearing item 3 after Load leaves this picker with nothing checked, and the run stops with
    // the no-company message.
    none.SetChecked(3, false);
    g.SetSelection(&none);
    // Clearing the fine box leaves the empty picker as the only reason to stop, so exactly one
    // message is expected.
    g.editValor[0]->clear();
    hooks.boxes.shown.clear();
    g.def_btnVisualizarClick();
    EXPECT_EQ(hooks.boxes.texts(), QStringList{QStringLiteral("Nenhuma Empresa Selecionada !")});
}

TEST_F(GuidesTest, EveryTemplateLoadsAndOneGuideOfEachTypePrints)
{
    const QStringList names = GuideRules::AllTemplateNames();
    // Exactly 40 templates can be named by the screen. Each must exist on disk and load without
    // throwing.
    ASSERT_EQ(names.size(), 40);
    TRpt_Guia form;
    for (const QString &n : names) {
        ASSERT_TRUE(QFile::exists(kTemplates + n)) << n.toStdString();
        form.ppReport1->setTemplateFileName(kTemplates + n);
        EXPECT_NO_THROW(form.ppReport1->loadTemplate()) << n.toStdString();
    }
    // PNG conversion runs only where pdftoppm is installed; the PDFs are always written.
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // Type indexes run 0 DAE, 1 DARF, 2 DARF Simples, 3 DAM. The DAE shows branch 1's SIMBAHIA of
    // 150,00. The DARF totals are 100 + 6 and 250 + 6, due 20/04/2024 from ir_vencimento 20. The
    // instalment case shows the first quota's shares from QuotaShareOf.
    const struct { int type; int tax; bool parcela; const char *file; QStringList shows; } cases[] = {
        {0, kSimbahia, false, "Dae", {"DAE", "150,00", "FILIAL 1", "FILIAL 2"}},
        {1, kIrpj, false, "Darf", {"DARF", "2089", "106,00", "256,00", "20/04/2024"}},
        // The first of three quotas of 100,00 + 5,00 + 1,00: its own share in boxes 07 to 10.
        {1, kIrpj, true, "DarfParcela", {"33,34", "1,68", "0,34", "35,36", "31/05/2024"}},
        {2, kIrpj, false, "Darf_simples", {"DARF - SIMPLES", "106,00"}},
        {3, kIrpj, false, "Dam", {"DAM", "256,00"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        TRpt_Guia g;
        g.SetSelection(&selection);
        g.cboTipo->setCurrentIndex(c.type);
        g.wwDBLookupComboImposto->setCurrentIndex(g.wwDBLookupComboImposto->findData(c.tax));
        g.wwDBLookupComboImpostoCloseUp();
        // Fine 5,00 and interest 1,00 in the first two value boxes, as in darf().
        g.editValor[0]->setText(QStringLiteral("5,00"));
        g.editValor[1]->setText(QStringLiteral("1,00"));
        g.obs[0]->setText(QStringLiteral("PAGAR NO BANCO"));
        if (c.parcela) {
            g.editParcela->setCurrentIndex(2);
            g.editParcelaChange();
        }
        EXPECT_TRUE(g.FileNameGuia->text().endsWith(QString::fromLatin1(c.file) + QStringLiteral(".rtm")));
        g.PrepareReport();
        report::DocumentPtr doc = g.ppReport1->generate();
        ASSERT_GE(doc->pageCount(), 1);
        QStringList texts;
        for (const report::Page &p : doc->pages)
            for (const report::PageItem &it : p.items)
                texts << it.text;
        for (const QString &t : c.shows)
            EXPECT_TRUE(texts.contains(t)) << "lacks " << t.toStdString();
        // No empty date may be printed as a zeroed placeholder.
        EXPECT_FALSE(texts.contains(QStringLiteral("00/00/0000")));
        const QString pdf = ScreenshotPath(QStringLiteral("guia_%1.pdf").arg(QString::fromLatin1(c.file)));
        // Renders page 1 at 70 dpi to a PNG named like the PDF without its ".pdf" suffix. pdftoppm
        // must exit with 0.
        report::exportDocument(*doc, report::Device::PDF, pdf);
        if (!pdftoppm.isEmpty())
            EXPECT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-png"),
                                                   QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                   QStringLiteral("1"), pdf, pdf.chopped(4)}),
                      0);
    }
    // None of the five printouts may have raised a message box.
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(GuidesTest, CommandAndScreenshots)
{
    // The guide screen must be reachable through the registered command table under this name.
    RegisterReportsCommands();
    EXPECT_TRUE(FiscalCommandTable::Instance().Find(QStringLiteral("PluginGuia")));
    TRpt_Guia form;
    form.cboTipo->setCurrentIndex(1);
    form.wwDBLookupComboImposto->setCurrentIndex(form.wwDBLookupComboImposto->findData(kIrpj));
    form.wwDBLookupComboImpostoCloseUp();
    form.resize(820, 640);
    form.show();
    const char *shots[] = {"guias_recolhimento.png", "guias_outras.png", "guias_observacoes.png"};
    for (int i = 0; i < 3; ++i) {
        // One screenshot per tab, with the DARF and IRPJ chosen above.
        form.TabSet1->setCurrentIndex(i);
        EXPECT_TRUE(SaveScreenshot(&form, QString::fromLatin1(shots[i])));
    }
    // The close-up filled the revenue combo and its description from IRPJ's revenue row.
    EXPECT_EQ(form.comboReceita->currentText(), QStringLiteral("2089"));
    EXPECT_EQ(form.editReceitaDescricao->text(), QStringLiteral("IRPJ - LUCRO PRESUMIDO"));
}
