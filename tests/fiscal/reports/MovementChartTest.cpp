// The movement chart: the statistics procedures over a fixture year (month, quarter and half-year,
// value and count, the leap day, documents of other years and branches left out), the screen's
// count/value choice kept for the run, the tab change that re-runs the chart, an empty year that
// prints nothing, the printed page with the chart's picture (PDF and PNG to look at), a broken
// template that rolls back only what the run started, and screenshots.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/MovementChart.h"
#include "fiscal/reports/ReportsCommands.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "tests/fiscal/reports/ConferenceTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

using conference::KindId;
using movement::Movement;
using movement::PeriodKind;

namespace {

class MovementChartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The printing tests need grafico.rtm from the source tree's reports folder, and they
        // check that no grafico.bmp is left behind in that folder.
        db.ctl.Reports = SourcePath("/reports/");
        db.ctl.Ano = 2024;
        db.ctl.Mes = 3;
        // Ids start at 101 and each document number equals its id, so no two documents share a key
        // or a number.
        int id = 100;
        // Entries: January 100 + 50, the leap day 30, April 10, 31 December 5; outside the run:
        // the year before, the year after and branch 2.
        const struct { KindId kind; int branch; QDate date; const char *value; } docs[] = {
            {KindId::Purchases, 1, {2024, 1, 1}, "100"}, {KindId::Purchases, 1, {2024, 1, 31}, "50"},
            {KindId::Purchases, 1, {2024, 2, 29}, "30"}, {KindId::Purchases, 1, {2024, 4, 15}, "10"},
            {KindId::Purchases, 1, {2024, 12, 31}, "5"}, {KindId::Purchases, 1, {2023, 12, 31}, "1000"},
            {KindId::Purchases, 1, {2025, 1, 1}, "1000"}, {KindId::Purchases, 2, {2024, 1, 10}, "1000"},
            {KindId::Sales, 1, {2024, 7, 1}, "70"}, {KindId::Sales, 1, {2024, 9, 30}, "7.25"},
            {KindId::Services, 1, {2024, 11, 5}, "300"}};
        // Only kind, branch, date and value vary between these documents; each one is person 7's
        // NF of series 1, type "00" and situation "N".
        for (const auto &d : docs) {
            FixtureDoc doc;
            doc.kind = d.kind;
            doc.id = ++id;
            doc.branch = d.branch;
            doc.date = d.date;
            doc.person = 7;
            doc.value = M(d.value);
            doc.especie = QStringLiteral("NF");
            doc.serie = QStringLiteral("1");
            doc.numero = id;
            doc.tipoNota = QStringLiteral("00");
            doc.situacao = QStringLiteral("N");
            db.addDoc(doc);
        }
        // ChartByValue is static and outlives any form, so it is cleared before and after each
        // test; the screen test relies on count being the starting choice.
        TsysFormGrafMovimento::ChartByValue = false;
    }
    void TearDown() override { TsysFormGrafMovimento::ChartByValue = false; }

    // Each row becomes the two-digit month of its period's start, "=", and the amount with a comma
    // and two decimals, so counts also read "2,00"; January's 100 + 50 prints as "01=150,00".
    static QString rowsText(const QList<movement::StatisticsRow> &rows)
    {
        QStringList t;
        for (const movement::StatisticsRow &r : rows)
            t << r.mes.toString(QStringLiteral("MM")) + QLatin1Char('=') + r.valor.toBrString(2, false);
        return t.join(QLatin1Char(' '));
    }

    ConferenceTestDb db;
    TestHooks hooks;
};

} // namespace

TEST_F(MovementChartTest, StatisticsByPeriodValueAndCount)
{
    // Entries by month by value: January 100 + 50 = 150, the leap day 30, April 10, December 5;
    // the three 1000s (2023, 2025, branch 2) never appear. By quarter: 150 + 30 = 180 under 01, 10
    // under 04, 5 under 10; by half: 190 under 01, 5 under 07. Exits: 70 + 7,25 = 77,25 in the
    // third quarter. Services: 300 in the second half.
    const struct { Movement m; PeriodKind kind; bool byValue; const char *expected; } cases[] = {
        {Movement::Entries, PeriodKind::Month, true, "01=150,00 02=30,00 04=10,00 12=5,00"},
        {Movement::Entries, PeriodKind::Month, false, "01=2,00 02=1,00 04=1,00 12=1,00"},
        {Movement::Entries, PeriodKind::Quarter, true, "01=180,00 04=10,00 10=5,00"},
        {Movement::Entries, PeriodKind::Quarter, false, "01=3,00 04=1,00 10=1,00"},
        {Movement::Entries, PeriodKind::Half, true, "01=190,00 07=5,00"},
        {Movement::Entries, PeriodKind::Half, false, "01=4,00 07=1,00"},
        {Movement::Exits, PeriodKind::Quarter, true, "07=77,25"},
        {Movement::Exits, PeriodKind::Month, false, "07=1,00 09=1,00"},
        {Movement::Services, PeriodKind::Half, true, "07=300,00"},
    };
    for (const auto &c : cases) {
        // The fields are company 1, branch 1, year 2024, the period kind and value-or-count, in
        // aggregate order.
        movement::StatisticsQuery q{1, 1, 2024, c.kind, c.byValue};
        EXPECT_EQ(rowsText(movement::RunStatistics(db.conn(), c.m, q)), QString::fromLatin1(c.expected))
            << movement::ProcedureOf(c.m).toStdString() << " kind " << int(c.kind) << " value " << c.byValue;
    }
    // A year without documents gives no row.
    EXPECT_TRUE(movement::RunStatistics(db.conn(), Movement::Entries, {1, 1, 2022, PeriodKind::Month, true}).isEmpty());
    // Bad inputs are refused by the procedure, naming what is wrong.
    db::Statement bad(db.conn(), movement::StatisticsSql(Movement::Entries));
    // The parameters are bound straight onto the procedure, bypassing RunStatistics, so the
    // procedure's own check meets a period kind of 7.
    bad.bind("PEMPRESA", 1);
    bad.bind("PID_FILIAL", 1);
    bad.bind("PANO", QStringLiteral("2024"));
    bad.bind("PULT_DIA_FEVEREIRO", QStringLiteral("29"));
    bad.bind("PTIPO", QStringLiteral("7"));
    bad.bind("PVALOR_QTD", QStringLiteral("0"));
    // The refusal may come at open or at the first fetch; if neither throws, the case fails.
    try {
        bad.open();
        bad.next();
        ADD_FAILURE() << "period kind 7 accepted";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Tipo de período inválido"))) << e.message().toStdString();
    }
}

// The exits of the fixture are July 70 and September 7,25; these three June sales come on top.
TEST_F(MovementChartTest, APeriodOfDocumentsWithoutValueStillCounts)
{
    // Two exits of June without accounting value and one of R$ 0,00 the 30th: June is listed,
    // worth 0 and counting 3; the second quarter the same, beside the third's two exits.
    for (int k = 0; k < 3; ++k) {
        FixtureDoc doc;
        doc.kind = KindId::Sales;
        doc.id = 900 + k;
        // k = 0 and 1 give 1 and 2 June; k = 2 gives the 30th, the month's last day, which must
        // still fall inside June.
        doc.date = QDate(2024, 6, k < 2 ? 1 + k : 30);
        doc.person = 7;
        doc.especie = QStringLiteral("NF");
        doc.serie = QStringLiteral("1");
        doc.numero = 900 + k;
        doc.tipoNota = QStringLiteral("00");
        doc.situacao = QStringLiteral("N");
        db.addDoc(doc);
    }
    // Documents 900 and 901 lose their accounting value entirely; the expected rows below show a
    // null summing as 0 while the document still counts.
    db.conn().executeImmediate(QStringLiteral("update lancamento_saida set la_valor_contabil = null "
                                              "where id_lancamento in (900, 901)"));
    // By count, June holds 3 documents. The second quarter by value is 0,00, next to the third's
    // 77,25. By half-year count, the first half holds only June's 3 and the second half July's and
    // September's 2.
    const struct { PeriodKind kind; bool byValue; const char *expected; } cases[] = {
        {PeriodKind::Month, true, "06=0,00 07=70,00 09=7,25"},
        {PeriodKind::Month, false, "06=3,00 07=1,00 09=1,00"},
        {PeriodKind::Quarter, true, "04=0,00 07=77,25"},
        {PeriodKind::Half, false, "01=3,00 07=2,00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rowsText(movement::RunStatistics(db.conn(), Movement::Exits, {1, 1, 2024, c.kind, c.byValue})),
                  QString::fromLatin1(c.expected))
            << "kind " << int(c.kind) << " value " << c.byValue;
}

// 1900 is a century year that is not a leap year, while 2000 is one, being divisible by 400. The
// captions stay Portuguese under the C locale.
TEST_F(MovementChartTest, FebruaryAndCaptionsWhateverTheLocale)
{
    EXPECT_EQ(movement::FebruaryLastDay(2024), QStringLiteral("29"));
    EXPECT_EQ(movement::FebruaryLastDay(2023), QStringLiteral("28"));
    EXPECT_EQ(movement::FebruaryLastDay(1900), QStringLiteral("28"));
    EXPECT_EQ(movement::FebruaryLastDay(2000), QStringLiteral("29"));
    // The default locale is saved and restored after the checks, so the locale change does not
    // leak into later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(movement::PeriodCaption(QDate(2024, 3, 1)), QStringLiteral("Março"));
    EXPECT_EQ(movement::PeriodCaption(QDate(2024, 12, 1)), QStringLiteral("Dezembro"));
    QLocale::setDefault(saved);
}

TEST_F(MovementChartTest, CountByDefaultValueKeptForTheRunAndTabChangeReruns)
{
    TsysFormGrafMovimento form;
    // The year list opens on the working year, and count is checked because SetUp cleared
    // ChartByValue.
    EXPECT_EQ(form.cboAnoEstatistica->currentText(), QStringLiteral("2024"));
    EXPECT_EQ(form.cboTipo->currentText(), QStringLiteral("Mensal"));
    EXPECT_TRUE(form.btnEstatisticaQuantidade->isChecked());
    // The year list reaches the later of the working and the current year.
    EXPECT_GE(form.cboAnoEstatistica->itemText(form.cboAnoEstatistica->count() - 1).toInt(), QDate::currentDate().year());
    // With the PDFFile device and a temporary file name, BitBtn1Click writes a file instead of
    // opening a preview.
    form.ppReport1->setDeviceType(QStringLiteral("PDFFile"));
    QTemporaryDir dir;
    form.ppReport1->setTextFileName(dir.filePath(QStringLiteral("g.pdf")));

    form.BitBtn1Click();
    EXPECT_FALSE(form.LastQuery().byValue);
    EXPECT_EQ(rowsText(form.Rows()), QStringLiteral("01=2,00 02=1,00 04=1,00 12=1,00"));

    // Clicking the value button sets the static choice, so every form built afterwards in this run
    // starts on value.
    form.btnEstatisticaValor->click();
    EXPECT_TRUE(TsysFormGrafMovimento::ChartByValue);
    {
        // A later opening of the screen in the same run sums values.
        TsysFormGrafMovimento later;
        EXPECT_TRUE(later.btnEstatisticaValor->isChecked());
        later.ppReport1->setDeviceType(QStringLiteral("PDFFile"));
        later.ppReport1->setTextFileName(dir.filePath(QStringLiteral("h.pdf")));
        // Index 1 of the period kinds gives quarters, as the expected quarter totals 180, 10 and 5
        // show.
        later.cboTipo->setCurrentIndex(1);
        later.BitBtn1Click();
        EXPECT_TRUE(later.LastQuery().byValue);
        EXPECT_EQ(rowsText(later.Rows()), QStringLiteral("01=180,00 04=10,00 10=5,00"));
        // The tab change re-runs at once with the same year, period kind and value choice.
        later.TabSet1->setCurrentIndex(1);
        EXPECT_EQ(later.QueryMovement(), Movement::Exits);
        EXPECT_EQ(later.panelMes->text(), QStringLiteral("GRÁFICO DAS SAÍDAS"));
        EXPECT_EQ(rowsText(later.Rows()), QStringLiteral("07=77,25"));
    }
    // Going back to count clears the static choice for the forms that follow.
    form.btnEstatisticaQuantidade->click();
    EXPECT_FALSE(TsysFormGrafMovimento::ChartByValue);

    // Before a first run, a tab change runs nothing.
    TsysFormGrafMovimento fresh;
    // Tab 2 is the services; the caption follows the tab, but no query opens and no message box
    // appears.
    fresh.TabSet1->setCurrentIndex(2);
    EXPECT_FALSE(fresh.QueryOpen());
    EXPECT_EQ(fresh.panelMes->text(), QStringLiteral("GRÁFICO DOS SERVIÇOS"));
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MovementChartTest, PrintedPageHoldsTheChartAndAnEmptyYearPrintsNothing)
{
    QTemporaryDir dir;
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // Row 0 of the chart list is the bar chart and row 1 the pie; the list row also turns the
    // chart notebook's page.
    for (bool pie : {false, true}) {
        TsysFormGrafMovimento form;
        // This is set after the form is built; the value figures and "VALOR" expected below rely
        // on the run reading it at the click.
        TsysFormGrafMovimento::ChartByValue = true;
        form.lstTipoGrafico->setCurrentRow(pie ? 1 : 0);
        EXPECT_EQ(form.ntbGraficoEstatistica->currentIndex(), pie ? 1 : 0);
        // The PDFs go to the screenshot folder for a person to look at; each is removed first, so
        // the existence check proves this run wrote it.
        const QString pdf = ScreenshotPath(pie ? QStringLiteral("grafico_pizza.pdf") : QStringLiteral("grafico_barra.pdf"));
        QFile::remove(pdf);
        form.ppReport1->setDeviceType(QStringLiteral("PDFFile"));
        form.ppReport1->setTextFileName(pdf);
        form.BitBtn1Click();
        ASSERT_TRUE(QFile::exists(pdf));
        ASSERT_FALSE(form.ChartPicture().isEmpty());
        // The chart picture is kept as encoded bytes and decoded here only to compare its size
        // with the image on the page.
        const QImage picture = QImage::fromData(form.ChartPicture());
        EXPECT_GT(picture.width(), 100);
        // The page carries the picture, the periods and the total.
        report::DocumentPtr doc = form.ppReport1->generate();
        ASSERT_EQ(doc->pageCount(), 1);
        bool image = false;
        QStringList texts;
        // An image item counts only if its size equals the picture's. Every item's text is
        // collected for the checks that follow.
        for (const report::PageItem &it : doc->pages[0].items) {
            if (it.kind == report::PageItem::Kind::Image && it.image.size() == picture.size())
                image = true;
            texts << it.text;
        }
        EXPECT_TRUE(image);
        // 150,00 is January, and 195,00 is the year's entries: 150 + 30 + 10 + 5.
        for (const char *t : {"Janeiro", "Fevereiro", "Abril", "Dezembro", "150,00", "195,00", "VALOR"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
        // Conversion to PNG only runs where pdftoppm is installed; chopped(4) drops ".pdf" to give
        // the output prefix.
        if (!pdftoppm.isEmpty())
            EXPECT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"), pdf,
                                                   pdf.chopped(4)}), 0);
        // No file of the picture is left in the reports folder.
        EXPECT_FALSE(QFile::exists(SourcePath("/reports/grafico.bmp")));
    }

    // A count prints whole numbers.
    {
        // Counting gives the year's five entries, printed as "5" rather than "5,00".
        TsysFormGrafMovimento::ChartByValue = false;
        TsysFormGrafMovimento form;
        form.ppReport1->setDeviceType(QStringLiteral("PDFFile"));
        form.ppReport1->setTextFileName(dir.filePath(QStringLiteral("count.pdf")));
        form.BitBtn1Click();
        report::DocumentPtr doc = form.ppReport1->generate();
        QStringList texts;
        for (const report::PageItem &it : doc->pages[0].items)
            texts << it.text;
        EXPECT_TRUE(texts.contains(QStringLiteral("QUANTIDADE")));
        EXPECT_TRUE(texts.contains(QStringLiteral("5"))) << texts.join(QLatin1Char('|')).toStdString();
    }

    // An empty year: empty charts, no print, no message.
    TsysFormGrafMovimento empty;
    // 2022 has no documents, so the query opens with no rows. Nothing is printed, no picture is
    // made and no message is shown.
    empty.cboAnoEstatistica->setCurrentText(QStringLiteral("2022"));
    const QString none = dir.filePath(QStringLiteral("none.pdf"));
    empty.ppReport1->setDeviceType(QStringLiteral("PDFFile"));
    empty.ppReport1->setTextFileName(none);
    empty.BitBtn1Click();
    EXPECT_TRUE(empty.QueryOpen());
    EXPECT_TRUE(empty.Rows().isEmpty());
    EXPECT_FALSE(QFile::exists(none));
    EXPECT_TRUE(empty.ChartPicture().isEmpty());
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MovementChartTest, BrokenTemplateRollsBackOnlyWhatTheRunStarted)
{
    QTemporaryDir dir;
    // The template is cut off inside an open tag, so loading it must fail.
    QFile broken(dir.filePath(QStringLiteral("grafico.rtm")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<vtreport version=\"1\"><page paper=\"A4\"/><body><detail name=\"d\"");
    broken.close();
    // The first pass runs with no transaction, the second inside one the test started. Afterwards
    // InTransaction must equal outer: the run rolls back only its own transaction and leaves the
    // outer one open.
    for (bool outer : {false, true}) {
        SCOPED_TRACE(outer ? "outer transaction" : "no transaction");
        // The message list is cleared on each pass, so exactly one box is expected per pass.
        hooks.boxes.shown.clear();
        TsysFormGrafMovimento form;
        form.ppReport1->setTemplateFileName(broken.fileName());
        if (outer)
            db.dm.ValtriServer->StartTransaction();
        form.BitBtn1Click();
        ASSERT_EQ(hooks.boxes.texts().size(), 1);
        EXPECT_TRUE(hooks.boxes.texts().first().startsWith(QStringLiteral("Erro ao exibir o Gráfico !!! \n")));
        EXPECT_TRUE(hooks.boxes.texts().first().contains(QStringLiteral("grafico.rtm"))) << hooks.boxes.texts().first().toStdString();
        EXPECT_EQ(db.dm.ValtriServer->InTransaction(), outer);
        // The outer transaction belongs to the test, so the test rolls it back itself.
        if (outer)
            db.dm.ValtriServer->Rollback();
        // The screen stays usable: a good template prints afterwards.
        form.ppReport1->setTemplateFileName(SourcePath("/reports/grafico.rtm"));
        form.ppReport1->setDeviceType(QStringLiteral("PDFFile"));
        form.ppReport1->setTextFileName(dir.filePath(QStringLiteral("ok.pdf")));
        form.BitBtn1Click();
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("ok.pdf"))));
        EXPECT_EQ(hooks.boxes.texts().size(), 1);
    }
}

TEST_F(MovementChartTest, DatabaseErrorIsShownAndTheScreenStaysUsable)
{
    TsysFormGrafMovimento form;
    QTemporaryDir dir;
    form.ppReport1->setDeviceType(QStringLiteral("PDFFile"));
    form.ppReport1->setTextFileName(dir.filePath(QStringLiteral("g.pdf")));
    // A year the procedure's input cannot hold: the database refuses it.
    form.cboAnoEstatistica->addItem(QStringLiteral("20245"));
    form.cboAnoEstatistica->setCurrentText(QStringLiteral("20245"));
    form.BitBtn1Click();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_TRUE(hooks.boxes.texts().first().startsWith(QStringLiteral("Erro ao exibir o Gráfico !!! \n")));
    // The error leaves no transaction open and no PDF written; the later run with 2024 writes the
    // file and adds no further box.
    EXPECT_FALSE(db.dm.ValtriServer->InTransaction());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("g.pdf"))));
    form.cboAnoEstatistica->setCurrentText(QStringLiteral("2024"));
    form.BitBtn1Click();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("g.pdf"))));
    EXPECT_EQ(hooks.boxes.texts().size(), 1);
}

TEST_F(MovementChartTest, CommandAndScreenshots)
{
    RegisterReportsCommands();
    // The command is looked up by its registered name only after RegisterReportsCommands has run.
    EXPECT_TRUE(FiscalCommandTable::Instance().Find(QStringLiteral("PluginGrafMovimento")));
    QTemporaryDir dir;
    for (bool pie : {false, true}) {
        TsysFormGrafMovimento::ChartByValue = true;
        auto *form = new TsysFormGrafMovimento;
        // Delete-on-close is switched off, so the explicit delete at the end is the only deletion.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->ppReport1->setDeviceType(QStringLiteral("PDFFile"));
        form->ppReport1->setTextFileName(dir.filePath(QStringLiteral("s.pdf")));
        form->resize(900, 600);
        form->show();
        form->lstTipoGrafico->setCurrentRow(pie ? 1 : 0);
        form->BitBtn1Click();
        // Pending events are processed so the shown form paints before its screenshot is saved.
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(form, pie ? QStringLiteral("grafico_movimento_pizza.png")
                                             : QStringLiteral("grafico_movimento_barra.png")));
        delete form;
    }
}
