// The missing-numbers listing (the procedures against the number rule, sales and services,
// series and species apart, the month order), the year's ICMS by month against the fixture's
// stored assessment, the reversals listing (no tax chosen: a warning and no query; a C locale),
// their templates and screenshots.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/ListingRules.h"
#include "fiscal/reports/MonthListings.h"
#include "fiscal/reports/ReportsCommands.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/routines/Errors.h"
#include "tests/fiscal/reports/ListingsTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QComboBox>
#include <QLocale>

using conference::KindId;
using ListingRules::MissingNumber;
using ListingRules::NumberRange;

namespace {

// Each doc() call both stores a document and records its number range under sales or services. The
// rule ListingRules::MissingNumbers can then be run on the same ranges and compared with what the
// query returns.
class MonthListings : public ::testing::Test
{
protected:
    // Templates are loaded from the source tree's reports folder, which the RenderPages calls
    // need.
    void SetUp() override { db.ctl.Reports = SourcePath("/reports/"); }

    // A document of May 2024 numbered first..last.
    void doc(KindId kind, const char *especie, const char *serie, int first, int last, int day = 10)
    {
        // Ids start after 500 and grow by one per document, so every document is distinct. The
        // date is May 2024 on the given day.
        FixtureDoc d{kind, ++m_id, 1, QDate(2024, 5, day), 7, M("10"), QString::fromLatin1(especie), QString::fromLatin1(serie),
                     first};
        d.numeroFinal = last;
        db.addDoc(d);
        (kind == KindId::Sales ? sales : services) << NumberRange{d.especie, d.serie, first, last};
    }
    // Species and series are trimmed so they compare equal to the unpadded strings of the expected
    // lists.
    static QList<MissingNumber> rowsOf(books::BookQuery &q)
    {
        QList<MissingNumber> out;
        for (int r = 0; r < q.rowCount(); ++r)
            out << MissingNumber{q.at(r, QStringLiteral("LA_ESPECIE")).toString().trimmed(),
                                 q.at(r, QStringLiteral("LA_SERIE")).toString().trimmed(),
                                 q.at(r, QStringLiteral("LA_NOTA_FISCAL")).toLongLong()};
        return out;
    }

    ListingsTestDb db;
    TestHooks hooks;
    QList<NumberRange> sales, services;
    int m_id = 500;
};

} // namespace

TEST_F(MonthListings, MissingNumbersPerSpeciesAndSeries)
{
    // NF/1: 1-3 (as three documents), 5, 8-9; NF/2: 10-12 and 14-15; CF/1: 1 and 3; a June document
    // of NF/1 numbered 100 lies outside the range.
    for (int n : {1, 2, 3})
        doc(KindId::Sales, "NF", "1", n, n);
    doc(KindId::Sales, "NF", "1", 5, 5);
    // Day 31 is the last day of May, so this document still falls inside the month.
    doc(KindId::Sales, "NF", "1", 8, 9, 31);
    doc(KindId::Sales, "NF", "2", 14, 15);
    doc(KindId::Sales, "NF", "2", 10, 12, 1);
    doc(KindId::Sales, "CF", "1", 1, 1);
    doc(KindId::Sales, "CF", "1", 3, 3);
    doc(KindId::Services, "NFS", "1", 1, 1);
    doc(KindId::Services, "NFS", "1", 4, 6);
    {
        FixtureDoc june{KindId::Sales, 999, 1, QDate(2024, 6, 1), 7, M("1"), "NF", "1", 100};
        june.numeroFinal = 100;
        db.addDoc(june);
    }
    TRpt_NotasFaltantes form;
    // Index 4 is May, since the month combos count from 0.
    form.def_cboMes->setCurrentIndex(4);
    form.def_cboMesFinal->setCurrentIndex(4);
    form.PrepareReport();
    const QList<MissingNumber> expected{{"CF", "1", 2}, {"NF", "1", 4}, {"NF", "1", 6}, {"NF", "1", 7}, {"NF", "2", 13}};
    EXPECT_EQ(rowsOf(*form.qryNotasFaltantes), expected);
    // The query and the pure rule must agree on the recorded sales ranges. The June document is
    // left out of both: it was never added to the sales list and lies outside the chosen month.
    EXPECT_EQ(rowsOf(*form.qryNotasFaltantes), ListingRules::MissingNumbers(sales));
    auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_NotasFaltantes"));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("13")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("01/05/2024")));

    form.RadioGroup1->setItemIndex(1);   // "Serviço": the same four arguments, the service documents
    form.PrepareReport();
    // NFS numbers 1 and 4–6 leave 2 and 3.
    EXPECT_EQ(rowsOf(*form.qryNotasFaltantes), (QList<MissingNumber>{{"NFS", "1", 2}, {"NFS", "1", 3}}));
    EXPECT_EQ(rowsOf(*form.qryNotasFaltantes), ListingRules::MissingNumbers(services));

    // March has the conference month's sales, numbered without gaps: the heading alone prints.
    db.seedConferenceMonth();
    form.RadioGroup1->setItemIndex(0);
    // Index 2 is March, the conference month seeded just above.
    form.def_cboMes->setCurrentIndex(2);
    form.def_cboMesFinal->setCurrentIndex(2);
    form.PrepareReport();
    EXPECT_EQ(form.qryNotasFaltantes->rowCount(), 0);
    // With no rows the report still produces at least one page, for the heading.
    EXPECT_GE(form.ppReport1->generate()->pageCount(), 1);

    // Starting in June (5) and ending in May (4) must raise the message below before any query
    // runs.
    form.def_cboMes->setCurrentIndex(5);
    form.def_cboMesFinal->setCurrentIndex(4);
    try {
        form.PrepareReport();
        FAIL() << "printed an inverted range";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Mês inicial deve ser menor ou igual ao mês final !");
    }
}

TEST_F(MonthListings, MonthlyIcmsIsTheStoredAssessment)
{
    db.seedBookMonth();
    TRpt_MensalApuracao form;
    form.cboAno->setCurrentText(QStringLiteral("2024"));
    form.PrepareReport();
    books::BookQuery &q = *form.qryMensalApuracao;
    // There is one row per month of the year, even for months without any assessment.
    ASSERT_EQ(q.rowCount(), 12);
    auto sum = [&](const char *sql) { return db.scalar(QString::fromLatin1(sql)).toMoney(); };
    for (int r = 0; r < 12; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(q.at(r, QStringLiteral("RMES")).toInt(), r + 1);
        EXPECT_EQ(q.at(r, QStringLiteral("RAP_EXERCICIO")).toDate(), QDate(2024, r + 1, 1));
        EXPECT_EQ(q.at(r, QStringLiteral("RMES_NOME")).toString(), ListingRules::MonthName(r + 1));
    }
    const int march = 2;
    // Debits and credits are checked against the sums of the stored assessment detail for tax 5,
    // split by the movement flag.
    EXPECT_EQ(q.money(march, QStringLiteral("RDEBITO")),
              sum("select sum(ad_imposto) from apuracao_detalhe where id_imposto = 5 and ad_movimento = 'S' and ad_exercicio = '2024-03-01'"));
    EXPECT_EQ(q.money(march, QStringLiteral("RCREDITO")),
              sum("select sum(ad_imposto) from apuracao_detalhe where id_imposto = 5 and ad_movimento = 'E' and ad_exercicio = '2024-03-01'"));
    EXPECT_EQ(q.money(march, QStringLiteral("ROUTROS_DEBITOS")), M("1820.25"));
    EXPECT_EQ(q.money(march, QStringLiteral("RESTORNO_CREDITO")), M("210.10"));
    EXPECT_EQ(q.money(march, QStringLiteral("ROUTROS_CREDITOS")), M("5234.56"));
    EXPECT_EQ(q.money(march, QStringLiteral("RESTORNO_DEBITO")), M("99.90"));
    EXPECT_EQ(q.money(march, QStringLiteral("RIMPOSTO")), M("98765.43"));
    EXPECT_EQ(q.money(march, QStringLiteral("RSALDO_ANTERIOR")), M("2500"));
    // February's closing credit balance is 2500, the same amount March shows as its previous
    // balance.
    EXPECT_EQ(q.money(1, QStringLiteral("RSALDO_CREDOR")), M("2500"));
    EXPECT_EQ(q.money(0, QStringLiteral("RIMPOSTO")), M("0"));
    auto doc = RenderPages(*form.ppMensal, QStringLiteral("template_ListApuracaoMensal"));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("Ano: 2024")));
    // Amounts print with a dot for thousands and a comma for decimals.
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("98.765,43")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("Março")));

    // The working year is offered even past the last year the lists once had.
    db.ctl.Ano = quint16(QDate::currentDate().year() + 1);
    TRpt_MensalApuracao later;
    EXPECT_EQ(later.cboAno->currentText(), QString::number(QDate::currentDate().year() + 1));
    EXPECT_EQ(later.cboAno->itemText(0), QStringLiteral("2000"));
}

TEST_F(MonthListings, ReversalsOfATaxInAMonth)
{
    db.seedBookMonth();
    const QLocale saved;
    // Under the C locale the pages must still print "4.000,00", so the listing formats amounts
    // without relying on the default locale.
    QLocale::setDefault(QLocale::c());
    TRpt_Estorno form;
    // The month combo opens on index 2, which is March.
    EXPECT_EQ(form.def_cboMes->currentIndex(), 2);
    // No tax: a warning, no query, nothing printed.
    EXPECT_THROW(form.PrepareReport(), SilentAbort);
    EXPECT_EQ(hooks.boxes.texts(), QStringList{QStringLiteral("Por favor, selecione um imposto.")});
    EXPECT_FALSE(form.qryEstorno->isOpen());
    form.wwDBLookupComboImposto->setCurrentText(QStringLiteral("NÃO EXISTE"));
    // A tax text that matches no entry aborts just like an empty choice.
    EXPECT_THROW(form.PrepareReport(), SilentAbort);

    const QString icms = db.scalar(QStringLiteral("select im_descricao from imposto where id_imposto = 5")).toString().trimmed();
    form.wwDBLookupComboImposto->setCurrentText(icms);
    // The chosen description resolves to tax id 5.
    EXPECT_EQ(form.ChosenTax(), 5);
    form.PrepareReport();
    ASSERT_EQ(form.qryEstorno->rowCount(), 1);
    EXPECT_EQ(form.qryEstorno->money(0, QStringLiteral("DC_VAL_ESTORNO_CREDITO1")), M("210.10"));
    auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_RegEstorno"));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("Estorno de crédito de uso e consumo")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("4.000,00")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("03/2024")));
    // A month without adjustments of the tax: the heading alone.
    form.def_cboMes->setCurrentIndex(3);
    form.PrepareReport();
    EXPECT_EQ(form.qryEstorno->rowCount(), 0);
    // The saved default locale is restored so later tests run under it.
    QLocale::setDefault(saved);
}

TEST(ListingScreens, CommandsAndScreenshotsOfMonthListings)
{
    ListingsTestDb db;
    RegisterReportsCommands();
    // Each command must be found in the table after registration.
    for (const char *cmd : {"PluginListNotaFaltante", "PluginListMensalICMS", "PluginRelEstorno"})
        EXPECT_TRUE(FiscalCommandTable::Instance().Find(QString::fromLatin1(cmd))) << cmd;
    TRpt_NotasFaltantes faltantes;
    TRpt_MensalApuracao mensal;
    TRpt_Estorno estorno;
    const struct { QWidget *w; const char *shot; } shots[] = {
        {&faltantes, "list_notas_faltantes.png"}, {&mensal, "list_mensal_icms.png"}, {&estorno, "rel_estorno.png"}};
    // Each form is shown at 760 × 360 before its screenshot is taken.
    for (const auto &s : shots) {
        s.w->resize(760, 360);
        s.w->show();
        EXPECT_TRUE(SaveScreenshot(s.w, QString::fromLatin1(s.shot)));
    }
}
