// The quarter's federal taxes (the procedure's outputs against sums of the fixture's stored
// rows, the "Lucro Real" credits, the three templates) and the Simples Nacional conference (the
// twelve-month window, the month's splits, the record printed), with screenshots of both screens.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/FederalTaxListing.h"
#include "fiscal/reports/ReportsCommands.h"
#include "fiscal/reports/SimplesConference.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Statement.h"
#include "framework/report/PageRenderer.h"
#include "framework/report/ReportEngine.h"
#include "framework/report/ReportError.h"
#include "tests/fiscal/reports/ListingsTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QComboBox>

using namespace listings;

namespace {

// Fixture for the federal-tax listing. Each test object holds its own ListingsTestDb and
// TestHooks, so the rows a test adds and the message boxes it collects belong to that test alone.
class FederalTaxes : public ::testing::Test
{
protected:
    // Report templates are looked up under the source tree's reports folder. RenderPages and
    // templateFileName in the tests below depend on it.
    void SetUp() override { db.ctl.Reports = SourcePath("/reports/"); }

    // The procedure's one row for the first quarter of 2024.
    QHash<QString, Money> outputs(const QString &regime)
    {
        // The literal arguments pick, as the comment above says, the first quarter of 2024. Only
        // the regime code varies between calls and is bound as :r.
        db::Statement st(db.conn(), QStringLiteral("select * from SP_LIST_IMPOSTOS_FEDERAIS(1, 1, '1', 2024, :r)"));
        st.bind(QStringLiteral("r"), regime);
        st.open();
        // The procedure must give exactly one row: next() is expected true here and false once the
        // columns have been read.
        EXPECT_TRUE(st.next());
        QHash<QString, Money> out;
        // Every column becomes an entry keyed by its name, and any null column fails the test, so
        // an output the procedure leaves unset is reported by name.
        for (int i = 0; i < st.columnCount(); ++i) {
            EXPECT_FALSE(st.isNull(i)) << st.columnName(i).toStdString();
            out.insert(st.columnName(i), st.value(i).toMoney());
        }
        EXPECT_FALSE(st.next());
        return out;
    }

    ListingsTestDb db;
    TestHooks hooks;
};

} // namespace

TEST_F(FederalTaxes, ProcedureOutputsAreTheStoredSums)
{
    const QDate jan(2024, 1, 1), feb(2024, 2, 1), mar(2024, 3, 1);
    // January's two service columns add up to RRECSERV01 = 150. March's 200 becomes RRECSERV03.
    // February has no revenue row, so RRECSERV02 stays 0.
    db.addOtherRevenue(1, jan, {{"OR_VAL_SERVICO1", "100"}, {"OR_VAL_SERVICO2", "50"}, {"OR_VAL_OUTRAS_RECEITAS", "7"},
                                {"OR_VAL_RECEITA_FINANCEIRA", "30"}, {"OR_LUCRO_PRESUMIDO", "25000"},
                                {"OR_VAL_IRRF", "4"}, {"OR_VAL_CS", "2"}, {"OR_VAL_PIS", "1"}, {"OR_VAL_COFINS", "3"}});
    db.addOtherRevenue(1, mar, {{"OR_VAL_SERVICO1", "200"}, {"OR_VALOR_IMOBILIZADO", "80"}, {"OR_LUCRO_PRESUMIDO", "1000"}});
    db.addOtherRevenue(2, jan, {{"OR_VAL_SERVICO1", "999"}});   // another branch: never counted
    // Both rows count whatever their flags: 300 + 200 gives RVEND01 = 500.
    db.addMonthSales(1, jan, "S", "N", "300");
    db.addMonthSales(1, jan, "N", "N", "200");
    // The fourth argument is the estimate and the fifth a balance. January's IRPJ estimate of 10
    // less the 4 withheld gives RIRDEV01 = 6; February's row gives RIRDEV02 = 6 and RIRSALDO2 =
    // 1.5.
    db.addStored(db.irpj, jan, "1", "10", "0");
    db.addStored(db.irpj, feb, "1", "6", "1.5");
    db.addStored(db.csll, jan, "1", "1", "0");
    db.addStored(fiscal::ImpostoPis, jan, "1", "0.5", "0");     // PIS "12"? see below
    // A tax of type '05' is looked up; if the fixture has none, nothing is stored and regime "05"
    // expects RESTIR01 to be 0.
    const int simples = int(db.scalar(QStringLiteral("select min(id_imposto) from imposto where im_tipo = '05'")).toInt32());
    if (simples > 0)
        db.addStored(simples, jan, "1", "77", "0");

    const QHash<QString, Money> o = outputs(QStringLiteral("08"));
    // The procedure's row has 87 columns. Adding or dropping an output column changes this count.
    EXPECT_EQ(o.size(), 87);
    EXPECT_EQ(o.value("RRECSERV01"), M("150"));
    EXPECT_EQ(o.value("RRECSERV03"), M("200"));
    EXPECT_EQ(o.value("RRECSERV02"), M("0"));
    EXPECT_EQ(o.value("ROUTREC01"), M("7"));
    EXPECT_EQ(o.value("RRECFIN01"), M("30"));
    EXPECT_EQ(o.value("RVALORIMB03"), M("80"));
    EXPECT_EQ(o.value("RVEND01"), M("500"));
    EXPECT_EQ(o.value("RLUCRO01"), M("25000"));
    // 25,000.00 of presumed profit plus 30.00 of financial revenue; 5,030.00 in the next line is
    // 25,030.00 less 20,000.00. March's profit of 1,000.00 leaves RADIC03 at 0.
    EXPECT_EQ(o.value("RBASEIR01"), M("25030"));
    EXPECT_EQ(o.value("RADIC01"), M("503"));   // 10 % of 5,030.00
    EXPECT_EQ(o.value("RADIC03"), M("0"));
    EXPECT_EQ(o.value("RESTIR01"), M("10"));
    EXPECT_EQ(o.value("RIRRET01"), M("4"));
    EXPECT_EQ(o.value("RIRDEV01"), M("6"));
    EXPECT_EQ(o.value("RIRDEV02"), M("6"));
    EXPECT_EQ(o.value("RIRSALDO2"), M("1.5"));
    EXPECT_EQ(o.value("RESTCS01"), M("1"));
    EXPECT_EQ(o.value("RCSREC01"), M("0"));     // withheld 2 > estimated 1: nothing due, never negative
    EXPECT_EQ(o.value("RCOFINSRET01"), M("3"));
    EXPECT_EQ(o.value("RIRPAG01"), M("0"));
    // The regime code picks the tax of the income-tax line.
    const QHash<QString, Money> s = outputs(QStringLiteral("05"));
    // With regime "05" the income-tax line takes the Simples tax's stored 77 instead of IRPJ's 10.
    // Service revenue stays the same under either regime.
    EXPECT_EQ(s.value("RESTIR01"), simples > 0 ? M("77") : M("0"));
    EXPECT_EQ(s.value("RRECSERV01"), M("150"));
}

TEST_F(FederalTaxes, LucroRealCreditsOnAFixtureQuarter)
{
    const QDate jan(2024, 1, 1), feb(2024, 2, 1), mar(2024, 3, 1);
    // Purchases: January 1,000.00 (two rows), February none, March negative (returns above purchases).
    db.addTotal('E', db.icms, jan, '1', "M", "1.102", "BA", true, M("600"), M("0"), M("0"), M("0"), M("600"));
    db.addTotal('E', db.icms, jan, '1', "M", "2.102", "SP", true, M("400"), M("0"), M("0"), M("0"), M("400"));
    db.addTotal('E', db.icms, mar, '1', "M", "1.102", "BA", true, M("-50"), M("0"), M("0"), M("0"), M("-50"));
    // Other credits of PIS: two rows of January (two periods), one slot null.
    db.addAdjustment(fiscal::ImpostoPis, jan, "1", {{"DC_VAL_CREDITO1", "100"}, {"DC_VAL_CREDITO2", "20"}});
    db.addAdjustment(fiscal::ImpostoPis, jan, "2", {{"DC_VAL_CREDITO3", "80"}});
    db.addAdjustment(fiscal::ImpostoCofins, feb, "1", {{"DC_VAL_CREDITO1", "1000"}});
    // Each array is indexed by the quarter's month, 0 to 2, and purchases[3] holds the quarter's
    // sum: 1,000 + 0 − 50 = 950.
    const ListingRules::QuarterCredits c = QuarterCreditsOf(*db.fiscal, db.conn(), 1, 1, 2024, 1);
    EXPECT_EQ(c.purchases[0], M("1000"));
    // COFINS takes 7.6 % and PIS 1.65 % of a month's purchases: 76.00 and 16.50 on 1,000.00. A
    // negative month such as March gives no credit.
    EXPECT_EQ(c.cofinsOnPurchases[0], M("76"));
    EXPECT_EQ(c.pisOnPurchases[0], M("16.5"));
    EXPECT_EQ(c.pisOnPurchases[1], M("0"));
    EXPECT_EQ(c.purchases[2], M("-50"));
    EXPECT_EQ(c.pisOnPurchases[2], M("0"));
    // PIS credit slots 1 to 3 over January's two rows add up to 100 + 20 + 80 = 200, and 1.65 % of
    // that is 3.30. February's COFINS slot of 1,000 gives 76.
    EXPECT_EQ(c.otherCredits13[0], M("200"));
    EXPECT_EQ(c.pisOnOtherCredits[0], M("3.3"));
    EXPECT_EQ(c.otherCredits2[1], M("1000"));
    EXPECT_EQ(c.cofinsOnOtherCredits[1], M("76"));
    EXPECT_EQ(c.purchases[3], M("950"));

    // Printed: the labels of the block, then another regime zeroes them.
    TRpt_ListImpostoFed form;
    // Regime index 2 uses the RegImpostosFederais template, the one that prints the credit block.
    form.GroupImposto->setItemIndex(2);
    form.cboAno->setCurrentText(QStringLiteral("2024"));
    form.cboTrimestre->setCurrentIndex(0);
    form.PrepareReport();
    auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_RegImpostosFederais"));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("1.000,00")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("76,00")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("Janeiro")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("Ano: 2024")));
    // Any other regime clears the block: after PrepareReport the credits read zero again.
    form.GroupImposto->setItemIndex(0);
    form.PrepareReport();
    EXPECT_EQ(form.Credits.purchases[0], Money());

    // Without a tax of type "02" the block cannot be computed.
    db.fiscal->tbImposto->emptyTable();
    // With the tax table emptied, QuarterCreditsOf throws. The message is compared byte for byte,
    // so rewording it breaks this check.
    try {
        QuarterCreditsOf(*db.fiscal, db.conn(), 1, 1, 2024, 1);
        FAIL() << "computed without ICMS";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "ICMS NORMAL não encontrado !");
    }
}

TEST_F(FederalTaxes, QuarterYearAndTemplates)
{
    // Quarter() is taken from ctl.Mes when the form is built: months 1 and 3 fall in quarter 1, 4
    // in 2, 12 in 4.
    for (const auto &[month, quarter] : {std::pair{1, 1}, {3, 1}, {4, 2}, {12, 4}}) {
        db.ctl.Mes = quint16(month);
        TRpt_ListImpostoFed form;
        EXPECT_EQ(form.Quarter(), quarter) << month;
    }
    db.ctl.Mes = 3;
    db.ctl.Ano = quint16(QDate::currentDate().year());
    {
        TRpt_ListImpostoFed form;
        // The year combo starts at ctl.Ano. Clearing it with index −1 makes PrepareReport refuse
        // to run.
        EXPECT_EQ(form.cboAno->currentText(), QString::number(QDate::currentDate().year()));
        form.cboAno->setCurrentIndex(-1);
        try {
            form.PrepareReport();
            FAIL() << "printed without a year";
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "Selecione o ano da listagem !");
        }
    }
    db.ctl.Ano = 2024;
    db.addOtherRevenue(1, QDate(2024, 2, 1), {{"OR_VAL_SERVICO1", "1234.5"}});
    // Branch balance row of type '05' with rate 4.5, which the Simples template prints as "4,50".
    // The update-or-insert keeps the row unique whatever the fixture holds.
    db.exec("update or insert into saldo_filial (id_empresa, id_filial, sd_exercicio, sd_tipo, sd_aliquota, sd_valor)"
            " values (1, 1, '2024-01-01', '05', 4.5, 0) matching (id_empresa, id_filial, sd_exercicio, sd_tipo)");
    // Regime index, the template file it must select, and one text that file alone is checked to
    // print.
    const struct { int regime; const char *file; const char *shows; } cases[] = {
        {0, "RegImpostosFederaisNormal", "1.234,50"}, {1, "RegImpostosFederaisSimples", "4,50"}, {2, "RegImpostosFederais", "Fevereiro"}};
    for (const auto &c : cases) {
        TRpt_ListImpostoFed form;
        form.GroupImposto->setItemIndex(c.regime);
        form.PrepareReport();
        EXPECT_TRUE(form.ppReport1->templateFileName().endsWith(QString::fromLatin1(c.file) + QStringLiteral(".rtm")));
        auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_") + QString::fromLatin1(c.file));
        EXPECT_TRUE(PagesShow(*doc, QString::fromLatin1(c.shows))) << c.file;
        // The quarter's gross revenue adds the three revenue totals.
        EXPECT_TRUE(PagesShow(*doc, QStringLiteral("1.234,50"))) << c.file;
    }
    // None of the runs above may have shown a message box.
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}

// ------------------------------------------------------------------ Simples Nacional

namespace {

// Fixture for the Simples conference, set up like FederalTaxes with its own database, hooks and
// reports folder.
class SimplesNacional : public ::testing::Test
{
protected:
    void SetUp() override { db.ctl.Reports = SourcePath("/reports/"); }

    // Services of every month from January 2023 to March 2024: 100 × the month's number from
    // January 2023 (100, 200, ... 1500), so every window sum is known.
    void seedServices()
    {
        // Fifteen months: i = 0 is January 2023 with 100, and i = 14 is March 2024 with 1,500.
        for (int i = 0; i < 15; ++i)
            db.addOtherRevenue(1, QDate(2023, 1, 1).addMonths(i), {{"OR_VAL_SERVICO1", QString::number((i + 1) * 100)}});
    }
    static Money revenueOf(const QDate &month)   // of seedServices
    {
        // Gives the month's position from January 2023: March 2024 is 12 + 3 = 15, so 1,500.00. It
        // matches seedServices only for the seeded months.
        const int i = (month.year() - 2023) * 12 + month.month();
        return Money::fromInt(i * 100);
    }
    // GatherSimples for company and branch 1; the month defaults to March 2024.
    SimplesRecord gather(const QDate &month = QDate(2024, 3, 1))
    {
        return GatherSimples(*db.fiscal, db.conn(), 1, 1, month);
    }

    ListingsTestDb db;
    TestHooks hooks;
};

} // namespace

TEST_F(SimplesNacional, TwelveMonthWindowByOpening)
{
    seedServices();
    // This QDate shadows the M( ) money helper inside the test, which is why expected amounts here
    // are built with revenueOf and sum.
    const QDate M(2024, 3, 1);
    auto sum = [](QDate from, int months) {
        Money s;
        for (int i = 0; i < months; ++i)
            s += revenueOf(from.addMonths(i));
        return s;
    };
    // The plain window runs from March 2023 to February 2024: (3 + … + 14) × 100 = 10,200.00.
    // Opened in March gives 1,500 × 12 = 18,000.00. October's five months give 6,000 × 12 / 5 =
    // 14,400.00.
    const struct { const char *what; QDate opening; Money expected; } cases[] = {
        {"opened long before: the plain twelve months", QDate(2020, 5, 10), sum(QDate(2023, 3, 1), 12)},
        {"no opening known: the plain twelve months", QDate(), sum(QDate(2023, 3, 1), 12)},
        {"opened in M: M × 12", QDate(2024, 3, 20), revenueOf(M) * 12},
        {"opened the month before: that month × 12", QDate(2024, 2, 1), revenueOf(QDate(2024, 2, 1)) * 12},
        {"opened five months before: average of five × 12", QDate(2023, 10, 1), (sum(QDate(2023, 10, 1), 5) * 12).div(5)},
        {"opened after M: as in M", QDate(2024, 7, 1), revenueOf(M) * 12},
    };
    for (const auto &c : cases) {
        // An invalid opening date is stored as null, which is the "no opening known" case.
        db.setBranch(1, QStringLiteral("FL_EXERCICIO_ABERTURA"), c.opening.isValid() ? db::Value(c.opening) : db::Value());
        EXPECT_EQ(gather().receitaBruta12Meses, c.expected) << c.what;
    }
    // Opened the month before with no revenue there: M's revenue × 12.
    db.exec("update outra_receita set or_val_servico1 = 0 where or_exercicio = '2024-02-01'");
    db.setBranch(1, QStringLiteral("FL_EXERCICIO_ABERTURA"), QDate(2024, 2, 1));
    // That empty month is passed over and March's 1,500.00 × 12 = 18,000.00 is used.
    EXPECT_EQ(gather().receitaBruta12Meses, revenueOf(M) * 12);
}

TEST_F(SimplesNacional, MonthSplitsAndOwnServices)
{
    const QDate march(2024, 3, 1);
    db.setBranch(1, QStringLiteral("FL_EXERCICIO_ABERTURA"), QDate(2023, 12, 1));   // K = 3: December .. February
    db.addOtherRevenue(1, QDate(2023, 12, 1), {{"OR_VAL_SERVICO1", "300"}});
    // January has no services at all; February's services come from both branches.
    db.addOtherRevenue(1, QDate(2024, 2, 1), {{"OR_VAL_SERVICO1", "100"}, {"OR_VAL_RECEITA_FINANCEIRA", "10"}});
    db.addOtherRevenue(2, QDate(2024, 2, 1), {{"OR_VAL_SERVICO2", "50"}});
    db.addOtherRevenue(1, march, {{"OR_VAL_DEVOLUCAO_VENDA", "40"}, {"OR_VAL_DEVOLUCAO_VENDA_N_TRIB", "15"},
                              {"OR_VAL_RECEITA_FINANCEIRA", "9"}, {"OR_VALOR_IMOBILIZADO", "70"}});
    db.addMonthSales(1, march, "S", "N", "1000", "12");
    db.addMonthSales(2, march, "N", "N", "500");
    db.exec("insert into apuracao_servico_retencao (id_empresa, id_filial, ap_exercicio, ap_retencao_iss, ap_valor)"
            " values (1, 1, '2024-03-01', 'S', 250)");
    db.exec("insert into apuracao_servico_retencao (id_empresa, id_filial, ap_exercicio, ap_retencao_iss, ap_valor)"
            " values (1, 2, '2024-03-01', 'N', 750)");
    db.exec("insert into apuracao_servico (id_empresa, id_filial, ap_exercicio, ap_isentas) values (1, 1, '2024-03-01', 33)");
    db.setBranch(1, QStringLiteral("FL_ACUMULADO_PAGON"), M("45000"));
    db.setBranch(1, QStringLiteral("FL_ANEXO_SIMPLES"), QStringLiteral("3"));

    // February's 160 is branch 1's services of 100 and financial revenue of 10 plus branch 2's 50.
    // Other branches count in the window.
    const SimplesRecord r = gather(march);
    // (300 + 0 + 160) × 12 / 3: January counts its own zero, not March's 1,000.00 of services.
    EXPECT_EQ(r.receitaBruta12Meses, M("1840"));
    // Sales of both branches: 1,000 + 500.
    EXPECT_EQ(r.totalVendas, M("1500"));
    EXPECT_EQ(r.subIcms, M("985"));          // 1,000.00 flagged "S" less the non-taxed returns
    EXPECT_EQ(r.totalIcms, M("475"));        // 500 − 40 + 15
    EXPECT_EQ(r.subPis, M("0"));
    EXPECT_EQ(r.totalPis, M("1500"));        // "S" for ICMS, "N" for PIS
    // The 12 is the exempt amount passed to addMonthSales with March's sale.
    EXPECT_EQ(r.isentasIcms, M("12"));
    // ISS withheld 'S' belongs to branch 1 and own services 'N' to branch 2; together they make
    // the 1,000.00 total.
    EXPECT_EQ(r.servicoRetido, M("250"));
    EXPECT_EQ(r.servicoProprio, M("750"));
    EXPECT_EQ(r.totalServico, M("1000"));
    EXPECT_EQ(r.isentasIss, M("33"));
    // 1,500.00 of sales plus 1,000.00 of services.
    EXPECT_EQ(r.receitaBrutaMes, M("2500"));
    EXPECT_EQ(r.acumuladoFolha, M("45000"));
    EXPECT_EQ(r.anexo, QStringLiteral("Anexo 3"));
    EXPECT_EQ(r.valorReceitaFinanceira, M("9"));   // of the last pass, march
    EXPECT_EQ(r.valorImobilizado, M("70"));
    // The branch's annex code "3" is shown as "Anexo 3", and "N" gives an empty text.
    db.setBranch(1, QStringLiteral("FL_ANEXO_SIMPLES"), QStringLiteral("N"));
    EXPECT_EQ(gather(march).anexo, QString());

    TRpt_SuperSimples form;
    // Index 2 is March, and the final-month combo follows the starting one.
    form.def_cboMes->setCurrentIndex(2);
    EXPECT_EQ(form.def_cboMesFinal->currentIndex(), 2);
    form.PrepareReport();
    ASSERT_EQ(form.TableApuracao->recordCount(), 1);
    // A second PrepareReport leaves one record, so the table is refilled rather than appended to.
    form.PrepareReport();
    EXPECT_EQ(form.TableApuracao->recordCount(), 1);
    auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_ConfSuperSimples"));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("1.840,00")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("45.000,00")));
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}

// Both commands must be found by name after registration. The screens are captured at 760 × 360.
TEST(ListingScreens, CommandsAndScreenshotsOfFederalAndSimples)
{
    ListingsTestDb db;
    RegisterReportsCommands();
    for (const char *cmd : {"PluginListImpostosFed", "PluginConfSuperSimples"})
        EXPECT_TRUE(FiscalCommandTable::Instance().Find(QString::fromLatin1(cmd))) << cmd;
    TRpt_ListImpostoFed fed;
    fed.resize(760, 360);
    fed.show();
    EXPECT_TRUE(SaveScreenshot(&fed, QStringLiteral("list_impostos_federais.png")));
    TRpt_SuperSimples simples;
    simples.resize(760, 360);
    simples.show();
    EXPECT_TRUE(SaveScreenshot(&simples, QStringLiteral("conf_super_simples.png")));
}

// The label's width fits "123456789,01" plus half a unit. 1,234.50 fits with its separators;
// 123,456,789.01 fits only without them; a fifteen-digit amount fits in no form.
TEST_F(FederalTaxes, AnAmountTooWideForItsLabelStopsTheRunNamingIt)
{
    report::Component label;
    label.name = QStringLiteral("ppLabel45");
    label.font.size = 7;
    // Room for the amount without separators, not with them.
    label.width = report::measureTextWidth(QStringLiteral("123456789,01"), label.font) + 0.5;
    // The event carries the band and page so that the error can name the label and band it came
    // from.
    report::ReportEvent ev;
    report::Band band;
    band.name = QStringLiteral("ppHeaderBand2");
    ev.band = &band;
    ev.pageNo = 1;
    EXPECT_EQ(ev.fitAmount(label, M("1234.5")), QStringLiteral("1.234,50"));
    // Too wide with its separators: printed without them, never cut.
    EXPECT_EQ(ev.fitAmount(label, M("123456789.01")), QStringLiteral("123456789,01"));
    try {
        ev.fitAmount(label, M("123456789012345.67"));
        FAIL() << "a cut amount printed";
    } catch (const report::ReportError &e) {
        const QString m = QString::fromUtf8(e.what());
        EXPECT_TRUE(m.contains(QStringLiteral("ppLabel45")) && m.contains(QStringLiteral("ppHeaderBand2"))) << e.what();
    }
}

// With no quarter chosen, the procedure's error becomes exactly one message box naming
// "Trimestre". Choosing quarter 0 afterwards must work without throwing and give the pipeline one
// row.
TEST_F(FederalTaxes, ADatabaseErrorIsShownAndTheScreenStaysUsable)
{
    TRpt_ListImpostoFed form;
    form.cboTrimestre->setCurrentIndex(-1);   // no quarter: the procedure refuses it
    form.def_btnVisualizarClick();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_TRUE(hooks.boxes.texts().first().contains(QStringLiteral("Trimestre"))) << hooks.boxes.texts().first().toStdString();
    form.cboTrimestre->setCurrentIndex(0);
    EXPECT_NO_THROW(form.PrepareReport());
    EXPECT_EQ(form.ppBDEPipeline1->rowCount(), 1);
}
