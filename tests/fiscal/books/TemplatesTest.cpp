// The nine templates of the assessment books: each loads strictly against its screen's pipelines
// and handlers, renders to PDF and then to PNG (beside the screenshots, for a person to look at),
// and its summary shows the calculator's values. A missing or malformed template, and an amount
// too wide for its field, stop the print with a message naming the file (and the field).

#include "tests/support/SourceTree.h"
#include "fiscal/books/AssessmentBookScreens.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/PageRenderer.h"
#include "framework/report/ReportTemplate.h"
#include "framework/report/Report.h"
#include "framework/report/ReportError.h"
#include "framework/routines/DisplayFormats.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace books;

namespace {

class Templates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.seedBookMonth();
        db.ctl.Reports = SourcePath("/reports/");
    }
    BookEnv env() { return {&db.dm, db.fiscal.get(), &db.ctl}; }

    bool contains(const report::ReportDocument &doc, const QString &text)
    {
        for (const report::Page &p : doc.pages)
            for (const report::PageItem &it : p.items)
                if (it.text == text)
                    return true;
        return false;
    }

    BooksTestDb db;
    TestHooks hooks;
};

} // namespace

TEST_F(Templates, NineTemplatesLoadRenderAndShowTheCalculatorsSummary)
{
    struct Case { BookKindId book; int variant; const char *file; };
    const Case cases[] = {
        {BookKindId::Icms, 0, "RegICMSP9"}, {BookKindId::Icms, 1, "RegICMSP92"},
        {BookKindId::Subst, 0, "RegSUBSTP9"}, {BookKindId::Subst, 1, "RegSUBSTP92"},
        {BookKindId::Ipi, 0, "RegIPIP9"}, {BookKindId::Ipi, 1, "RegIPIP92"},
        {BookKindId::Grouped, 0, "RegICMSP9Agrupado"}, {BookKindId::Grouped, 1, "RegICMSP9Agrupado2"},
        {BookKindId::Special, 0, "LivroEspCredito"},
    };
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    const int special = db.addBook(QStringLiteral("06"), 1, 4, {3, 1});
    for (const Case &c : cases) {
        const QString file = QString::fromLatin1(c.file);
        TRpt_ApuracaoLivro form(c.book, env());
        form.def_cboMes->setCurrentIndex(2);
        if (c.book == BookKindId::Grouped)
            form.def_cboMesFinal->setCurrentIndex(2);
        if (form.menObservacao)
            form.menObservacao->setPlainText(QStringLiteral("Observação do mês de março."));
        if (c.variant)
            form.rgTipoRel->setItemIndex(1);
        EXPECT_TRUE(form.ppReport1->templateFileName().endsWith(file + QStringLiteral(".rtm"))) << c.file;
        form.PrepareReport();
        ASSERT_TRUE(form.ppReport1->isLoaded()) << c.file;
        report::DocumentPtr doc = form.ppReport1->generate();
        ASSERT_GE(doc->pageCount(), 1) << c.file;
        const QString pdf = ScreenshotPath(file + QStringLiteral(".pdf"));
        report::exportDocument(*doc, report::Device::PDF, pdf);
        if (!pdftoppm.isEmpty())
            EXPECT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-png"), pdf,
                                                   ScreenshotPath(QStringLiteral("template_") + file)}),
                      0);
        if (c.book == BookKindId::Grouped)
            continue;
        // The preview's print button stores the pages once for the whole print.
        const int livro = c.book == BookKindId::Icms ? db.books03 : c.book == BookKindId::Subst ? db.books04
                        : c.book == BookKindId::Ipi  ? db.books05 : special;
        form.AfterPrint();
        EXPECT_EQ(db.monthPages(livro, 3), doc->pageCount()) << c.file;
        const AssessmentSummary &s = form.Summary();
        auto money = [](Money m) { return display::formatNumber(QStringLiteral("#,##0.00"), m); };
        for (Money line : {s.l004, s.l008, s.l010, s.l013, s.l014})
            EXPECT_TRUE(contains(*doc, money(line))) << c.file << " lacks " << money(line).toStdString();
        if (c.book == BookKindId::Icms) {
            EXPECT_TRUE(contains(*doc, money(s.l012))) << c.file;
            EXPECT_TRUE(contains(*doc, money(s.totalBalance()))) << c.file;
            EXPECT_TRUE(contains(*doc, QStringLiteral("Observação do mês de março."))) << c.file;
            EXPECT_TRUE(contains(*doc, QStringLiteral("0005"))) << c.file << ": the book page of March";
        }
    }
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}

// A book printed straight to PDF (or to the printer) stores its pages as the preview's print
// button does: the next month starts on the page after them.
TEST_F(Templates, PagesAreStoredWhateverTheDevice)
{
    QTemporaryDir folder;
    const int special = db.addBook(QStringLiteral("06"), 1, 4, {3, 1});
    const struct { BookKindId book; const char *file; int livro; } cases[] = {
        {BookKindId::Icms, "RegICMSP9", db.books03}, {BookKindId::Subst, "RegSUBSTP9", db.books04},
        {BookKindId::Ipi, "RegIPIP9", db.books05}, {BookKindId::Special, "LivroEspCredito", special},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QString::fromLatin1(c.file) + QStringLiteral(".rtm");
        ASSERT_TRUE(QFile::copy(SourcePath("/reports/") + file, folder.filePath(file)));
        db.ctl.Reports = folder.path() + QLatin1Char('/');
        TRpt_ApuracaoLivro form(c.book, env());
        form.def_cboMes->setCurrentIndex(2);
        EXPECT_FALSE(db.monthPages(c.livro, 3).toInt() > 0);
        form.mnuPDFClick();
        hooks.boxes.shown.clear();
        form.def_btnPrinterClick();
        // Only where the file went is told.
        EXPECT_EQ(hooks.boxes.texts(),
                  QStringList{QStringLiteral("Arquivo gravado em:\n") + QDir::toNativeSeparators(form.ExportFileName)});
        ASSERT_TRUE(QFile::exists(form.ExportFileName)) << form.ExportFileName.toStdString();
        EXPECT_TRUE(form.ExportFileName.startsWith(folder.path()));
        const int pages = form.ppReport1->generate()->pageCount();
        EXPECT_GT(pages, 0);
        EXPECT_EQ(db.monthPages(c.livro, 3).toInt(), pages);
    }
}

TEST_F(Templates, AMissingOrMalformedTemplateAndAnAmountTooWideStopThePrint)
{
    QTemporaryDir dir;
    db.ctl.Reports = dir.path() + QLatin1Char('/');
    TRpt_RegistroIPI form(env());
    form.def_cboMes->setCurrentIndex(2);
    form.mnuPDFClick();

    form.def_btnPrinterClick();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_TRUE(hooks.boxes.texts().first().contains(QStringLiteral("RegIPIP9.rtm"))) << hooks.boxes.texts().first().toStdString();

    QFile bad(dir.filePath(QStringLiteral("RegIPIP9.rtm")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\"?><vtreport version=\"1\" name=\"x\"><page paper=\"A4\"/><body pipeline=\"plRegistroICMS\">");
    bad.close();
    hooks.boxes.shown.clear();
    form.def_btnPrinterClick();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_TRUE(hooks.boxes.texts().first().contains(QStringLiteral("RegIPIP9.rtm"))) << hooks.boxes.texts().first().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("RegIPIP9.pdf"))));

    // A field too narrow for the exits' total tax, even without separators.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><vtreport version=\"1\" name=\"estreito\"><page paper=\"A4\"/>"
              "<body pipeline=\"plSaidaTotal\"><detail name=\"bndTotal\" height=\"5\">"
              "<field name=\"fldImposto\" x=\"0\" y=\"0\" width=\"6\" height=\"4\" size=\"8\" field=\"CF_IMPOSTO\" format=\"#,##0.00\"/>"
              "</detail></body></vtreport>");
    bad.close();
    hooks.boxes.shown.clear();
    form.def_btnPrinterClick();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_EQ(hooks.boxes.texts().first(), QStringLiteral("O valor 1.950,00 não cabe no campo [fldImposto] de \"RegIPIP9.rtm\", página 1, linha bndTotal."));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("RegIPIP9.pdf"))));
}

// The books' headings were cut where their labels were narrower than their text ("MPOSTO
// CREDITADO", "PARA O ESTAD", "EMITENTE"): every label of every template reads whole, measured
// with the font the pages are drawn in.
TEST(TemplateLabels, EveryLabelOfEveryTemplateReadsWhole)
{
    const QDir dir(SourcePath("/reports"));
    const QStringList files = dir.entryList({QStringLiteral("*.rtm")}, QDir::Files, QDir::Name);
    ASSERT_GT(files.size(), 40);
    QStringList cut;
    for (const QString &file : files) {
        report::ReportTemplate t = report::readTemplate(dir.filePath(file));
        for (report::Band *b : t.allBands())
            for (const report::Component &c : b->components) {
                if (c.kind != report::Component::Kind::Label || c.text.isEmpty() || c.wordWrap)
                    continue;
                const double needed = report::measureTextWidth(c.text, c.font);
                if (needed > c.width + 0.05)
                    cut << QStringLiteral("%1 %2 \"%3\": %4 mm wide, needs %5 mm")
                               .arg(file, c.name, c.text)
                               .arg(c.width)
                               .arg(needed, 0, 'f', 1);
            }
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}
