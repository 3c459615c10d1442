// The assessment listings' rows and the small rules of the services book and the terms.

#include "tests/fiscal/books/LedgersTestDb.h"

#include "fiscal/books/AssessmentListings.h"
#include "fiscal/books/ServiceTax.h"
#include "fiscal/books/TermTexts.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/routines/Errors.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class Listings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        regime = db.regime;
        fiscal = db.fiscal.get();
    }
    void otherRevenue(int month, const char *mercadoria)
    {
        db.call("SP_OUTRA_RECEITA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"POR_EXERCICIO", QDate(2024, month, 1)},
                                     {"POR_PER_MERCADORIA", M("8")}, {"POR_VAL_MERCADORIA", M(mercadoria)}});
    }

    LedgersTestDb db;
    int regime = 0;
    TsysDataModules_Fiscal *fiscal = nullptr;
};

} // namespace

TEST_F(Listings, OtherRevenuesTakeTheMonthsPurchasesOfTheGoodsClasses)
{
    // Classes 00, 07 and 08 count; returns (06), communication (09) and others (11) do not.
    const struct { const char *cfop, *base; } lines[] = {
        {"1.102", "1000"}, {"1.352", "50"}, {"1.253", "7"}, {"1.202", "300"}, {"1.301", "20"}, {"1.949", "40"}};
    int nota = 1;
    for (const auto &l : lines)
        db.addEntry(QDate(2024, 3, 10), nota++, 1, l.base, {{LedgersTestDb::kIcms, l.cfop, l.base}});
    fiscal->Calcula_Apuracao(1, 1, QDate(2024, 3, 1));
    otherRevenue(3, "2000");
    otherRevenue(4, "500");

    const std::vector<books::OtherRevenueRow> rows =
        books::BuildOtherRevenueRows(*fiscal, db.conn(), 1, 1, QDate(2024, 3, 1), QDate(2024, 4, 30));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mes, "Março/2024");
    EXPECT_EQ(rows[1].mes, "Abril/2024");
    EXPECT_EQ(rows[0].valorCompra, M("1057"));
    EXPECT_EQ(rows[1].valorCompra, Money());
    EXPECT_EQ(rows[0].valMercadoria, M("2000"));
    EXPECT_EQ(rows[0].perMercadoria, M("8"));
    EXPECT_EQ(rows[0].lucro, M("160"));
    EXPECT_EQ(rows[1].receita, M("2500"));     // accumulated from January
    EXPECT_EQ(rows[1].acumulado, M("200"));
}

TEST_F(Listings, OtherRevenuesWithoutIcmsAreRefused)
{
    otherRevenue(3, "10");
    const int bare = db.addRegime("SEM ICMS");
    db.addRegimeTax(bare, LedgersTestDb::kIss, "M", 1);
    fiscal->LoadRegimeTaxes(bare, false);
    try {
        books::BuildOtherRevenueRows(*fiscal, db.conn(), 1, 1, QDate(2024, 3, 1), QDate(2024, 3, 31));
        FAIL() << "no error";
    } catch (const SysError &e) {
        EXPECT_EQ(QString::fromStdString(e.what()), "ICMS NORMAL não encontrado !");
    }
    // A range without other revenues needs no ICMS.
    EXPECT_TRUE(books::BuildOtherRevenueRows(*fiscal, db.conn(), 1, 1, QDate(2024, 5, 1), QDate(2024, 5, 31)).empty());
}

TEST_F(Listings, AssessmentRowsNameTheStoredPeriodAndTheBranchAccumulators)
{
    const struct { int month; const char *kind; const char *periodo; const char *caption; } cases[] = {
        {3, "D", "2", "2º Decendio"}, {3, "M", "1", "Mensal"}, {4, "Q", "1", "1º Quinzena"}, {6, "T", "2", "2º Trimestre"}};
    int tax = 40;
    for (const auto &c : cases) {
        db.addTax(tax, QStringLiteral("IMPOSTO %1").arg(tax), "99", "0", "0000");
        db.exec(QStringLiteral("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo,"
                               " ap_tipo_periodo, ap_valor, ap_saldo) values (1, 1, %1, '2024-%2-01', '%3', '%4', 12.5, 3)")
                    .arg(tax++).arg(c.month, 2, 10, QLatin1Char('0')).arg(c.periodo, c.kind));
    }
    fiscal->Set_SaldoFilial(1, 1, "01", QDate(2024, 3, 1), Money(), M("111"));
    fiscal->Set_SaldoFilial(1, 1, "02", QDate(2024, 3, 1), Money(), M("222"));
    fiscal->Set_SaldoFilial(1, 1, "05", QDate(2024, 3, 1), Money(), M("555"));

    const std::vector<books::AssessmentRow> rows =
        books::BuildAssessmentRows(*fiscal, db.conn(), 1, 1, QDate(2024, 1, 1), QDate(2024, 12, 31));
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].periodoTexto, cases[i].caption);
        EXPECT_EQ(rows[i].periodo, cases[i].periodo);
        EXPECT_EQ(rows[i].valor, M("12.5"));
    }
    EXPECT_EQ(rows[0].mes, "Março/2024");
    EXPECT_EQ(rows[0].acumuladoCompra, M("111"));
    EXPECT_EQ(rows[0].acumuladoVenda, M("222"));
    EXPECT_EQ(rows[0].acumuladoSimples, M("555"));
    EXPECT_EQ(rows[2].acumuladoCompra, Money());
}

TEST_F(Listings, AnnualListingUsesTheChosenYearsRegime)
{
    const int later = db.addRegime("NOVO");
    db.addBranch(1, 1, later, 1, QDate(2023, 6, 1));   // a history row of 2023 with another regime
    db.exec("update filial set id_regime = " + QString::number(regime) + " where fl_exercicio = '2024-01-01'");
    EXPECT_EQ(books::AnnualListingRegime(*fiscal, 1, 1, 2023), later);
    EXPECT_EQ(books::AnnualListingRegime(*fiscal, 1, 1, 2024), regime);

    // To the calendar year, or to the working year when it is ahead (as the other listings).
    const struct { int working, current; const char *last; } cases[] = {
        {2024, 2031, "2031"}, {2032, 2031, "2032"}, {2031, 2031, "2031"}};
    for (const auto &c : cases) {
        const QStringList years = books::ListingYears(c.working, c.current);
        EXPECT_EQ(years.first(), "1990");
        EXPECT_EQ(years.last(), c.last) << c.working;
    }
}

TEST(ServiceTax, FixedRateOrTheDocumentsOwn)
{
    const struct { bool fixed; const char *rate, *revenue, *docs, *text, *due; } cases[] = {
        {true, "5", "1000", "33", "5,00 %", "50"},
        {false, "5", "1000", "33", "VARIADA", "33"},   // the rate typed but not ticked: not used
        {false, "0", "1000", "33", "VARIADA", "33"},
        {true, "2.5", "0.30", "0", "2,50 %", "0.01"},   // 0,0075 rounds half away from zero
        {true, "3", "0.10", "0", "3,00 %", "0"},
        {true, "5", "1000000000", "0", "5,00 %", "50000000"}};
    for (const auto &c : cases) {
        books::IssRate r{c.fixed, M(c.rate)};
        EXPECT_TRUE(r.isValid());
        EXPECT_EQ(r.rateText(), c.text);
        EXPECT_EQ(r.taxDue(M(c.revenue), M(c.docs)), M(c.due)) << c.revenue << " " << c.rate;
    }
    EXPECT_FALSE((books::IssRate{true, Money()}).isValid());
}

TEST(TermTexts, PagesRegistrationsAndRegistry)
{
    books::TermNumbering n;
    n.inicial = 1;
    n.meses[0] = 10;
    n.meses[5] = 25;
    n.meses[11] = 5;
    EXPECT_EQ(books::TermTotalPages(n), 42);

    EXPECT_EQ(books::TermRegistrationText(true, "Inscrição Estadual Nº ", "123"), "Inscrição Estadual Nº 123");
    EXPECT_EQ(books::TermRegistrationText(false, "Inscrição Estadual Nº ", "123"), "");

    const QString original = "Registro Nº ";
    const struct { QVariant cart; const char *text; } cases[] = {
        {QVariant("C"), "com registro no Cartório Nº 77"},
        {QVariant("J"), "com registro na JUCEB Nº 77"},
        {QVariant(), "Registro Nº 77"}};
    for (const auto &c : cases) {
        for (int print = 0; print < 2; ++print)
            EXPECT_EQ(books::TermRegistryText(original, c.cart, "77"), c.text);
    }
    EXPECT_EQ(books::TermCpfText("12345678909"), "123.456.789-09");
    EXPECT_EQ(books::TermCpfText(""), "");
}
