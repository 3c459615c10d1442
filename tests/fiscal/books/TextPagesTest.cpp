// The assessment books' text pages, one fixture month printed by every book in both variants and
// checked run by run against golden pages: entries going on over a new counted page, group rows
// and totals, the summary page with its deduction, the observation, and the list of taxes going
// on over a new page with its header. The pages stored in the numbering are the pages printed.

#include "fiscal/books/AssessmentBookScreens.h"
#include "framework/textprint/TextPrinter.h"
#include "tests/fiscal/books/BookGolden.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"
#include "framework/textprint/TextPreview.h"

#include <QImage>
#include <QPainter>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>

using namespace books;

namespace {

class TextPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.seedBookMonth();
        hooks.setTextPreview([this](const textprint::TRDprint &job) { pages = job.pages(); });
    }

    BookEnv env() { return {&db.dm, db.fiscal.get(), &db.ctl}; }

    // Prints the form's text pages of the chosen variant as the user does.
    void print(TRpt_ApuracaoLivro &form, bool analytic)
    {
        pages.clear();
        form.chkModoTexto->setChecked(true);
        form.chkModoTextoClick();
        form.rgTipoRel->setItemIndex(analytic ? 1 : 0);
        form.def_btnPrinterClick();
    }

    // The printed page as the text preview draws it, for a person to look at.
    void savePng(const QString &name, int page, const textprint::PageFormat &format)
    {
        const double ppi = 100;
        QImage img(int(format.columns / 10.0 * ppi * 1.25) + 20, int(format.lines / double(format.linesPerInch) * ppi) + 20,
                   QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.translate(10, 10);
        textprint::paintTextPage(p, pages.at(size_t(page)), format, ppi);
        p.end();
        EXPECT_TRUE(SaveScreenshot(img, name));
    }

    QString folha(int page)
    {
        for (const textprint::TextRun &r : pages.at(size_t(page)).runs)
            if (r.text.contains(QStringLiteral("FOLHA/LIVRO :")))
                return r.text.mid(r.text.indexOf(QLatin1Char(':')) + 1);
        return QString();
    }

    BooksTestDb db;
    TestHooks hooks;
    std::vector<textprint::TextPage> pages;
};

} // namespace

TEST_F(TextPages, EveryBookBothVariantsAgainstTheGoldenPages)
{
    struct Case { BookKindId book; const char *name; int livro; };
    const Case cases[] = {
        {BookKindId::Icms, "icms", db.books03},
        {BookKindId::Subst, "subst", db.books04},
        {BookKindId::Ipi, "ipi", db.books05},
        {BookKindId::Grouped, "agrupado", 0},
    };
    for (const Case &c : cases) {
        for (bool analytic : {false, true}) {
            const QString name = QStringLiteral("%1_%2.txt").arg(QLatin1String(c.name), analytic ? QStringLiteral("analitico") : QStringLiteral("sintetico"));
            TRpt_ApuracaoLivro form(c.book, env());
            form.def_cboMes->setCurrentIndex(2);
            if (form.def_cboMesFinal && c.book == BookKindId::Grouped)
                form.def_cboMesFinal->setCurrentIndex(2);
            if (form.menObservacao)
                form.menObservacao->setPlainText(QStringLiteral(
                    "Saldo credor de fevereiro transportado conforme o livro anterior. Crédito presumido do mês lançado "
                    "em outros créditos, e a diferença de alíquota em outros débitos, conforme a legislação do estado."));
            print(form, analytic);
            EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
            hooks.boxes.shown.clear();
            ASSERT_FALSE(pages.empty()) << name.toStdString();
            CompareGolden(name, pages);
            const textprint::PageFormat format = form.def_TextPrint->pageFormat();
            for (int p = 0; p < int(pages.size()); ++p)
                savePng(QString(name).replace(QStringLiteral(".txt"), QStringLiteral("_p%1.png").arg(p + 1)), p, format);
            if (c.livro) {
                EXPECT_EQ(db.monthPages(c.livro, 3), int(pages.size())) << name.toStdString();
                // March follows January's and February's two pages each: its first page is 5.
                EXPECT_EQ(folha(0), QStringLiteral("0005/0003")) << name.toStdString();
            } else {
                EXPECT_EQ(folha(0), QStringLiteral("0001/0000")) << name.toStdString();
            }
        }
    }
}

TEST_F(TextPages, ADecendialMonthPrintedPeriodByPeriodKeepsContiguousPages)
{
    db.setTaxKind(db.icms, QStringLiteral("D"));
    const QDate april(2024, 4, 1);
    // The second decendio is long: its entries take a second page.
    for (int i = 0; i < 90; ++i)
        db.addTotal('E', db.icms, april, u'2', QStringLiteral("D"), QStringLiteral("1.%1").arg(101 + i), QStringLiteral("BA"), true,
                    Money::fromInt(1000), Money::fromInt(180), Money(), Money(), Money::fromInt(1000));
    db.addTotal('S', db.icms, april, u'1', QStringLiteral("D"), QStringLiteral("5.102"), QStringLiteral("BA"), true,
                Money::fromInt(5000), Money::fromInt(900), Money(), Money(), Money::fromInt(5000));
    db.setMonthStatus(4, u'2');
    db.exec(QStringLiteral("update numero_fiscal set lv_mes_03 = 4 where id_livro = %1").arg(db.books03));
    TRpt_RegistroICMS form(env());
    form.def_cboMes->setCurrentIndex(3);
    ASSERT_EQ(form.cbo_Periodo->count(), 3);
    // April starts after January 2, February 2 and March 4 pages: page 9.
    const QString expected[3] = {QStringLiteral("0009/0003"), QStringLiteral("0011/0003"), QStringLiteral("0014/0003")};
    const int counts[3] = {2, 3, 2};
    for (int p = 0; p < 3; ++p) {
        form.cbo_Periodo->setCurrentIndex(p);
        print(form, false);
        ASSERT_EQ(int(pages.size()), counts[p]) << "period " << p + 1;
        EXPECT_EQ(folha(0), expected[p]) << "period " << p + 1;
        EXPECT_EQ(folha(int(pages.size()) - 1), QStringLiteral("%1/0003").arg(expected[p].left(4).toInt() + counts[p] - 1, 4, 10, QLatin1Char('0')));
    }
    EXPECT_EQ(db.monthPages(db.books03, 4), 7);
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}
