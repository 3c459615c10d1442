/*
 * Checks the text print job TRDprint, from where its text runs land by line and column to the
 * bytes each printer model receives and the preview window. A job is opened, filled with printAt
 * and newPage, and ended by finish, close or abort. A second open throws TextPrintError, and so
 * does printAt after finish. The pages are read back as a text dump, as printer bytes for the
 * model in Impressora, as a file in OutputFile, or as a call of the raw-print hook with
 * PrinterQueue. With StreamPages or a preview, the job keeps only its current page in memory, and
 * the preview reads the finished pages from a spool.
 */
#include "framework/routines/Money.h"
#include "framework/textprint/TextPrinter.h"
#include "framework/textprint/TextPreview.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace textprint;

namespace {

// Runs f and returns the message of the TextPrintError it throws, or an empty string when nothing
// is thrown; any other exception escapes and fails the test.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const TextPrintError &e) {
        return e.message();
    }
    return {};
}

// Expected control sequences are written as text of decimal numbers, as in the calls below, and
// turned into bytes by decimalCodes.
QByteArray codes(const char *decimal) { return decimalCodes(QString::fromLatin1(decimal)); }

} // namespace

TEST(TextPrint, PlacesRunsAtLineAndColumnAndRefusesBadPositions)
{
    TRDprint tp;
    tp.TamanhoQteLinhas = 10;
    tp.TamanhoQteColunas = 40;
    tp.open();
    tp.printAt(3, 10, QStringLiteral("Apuração"), Cpi17 | Bold);
    tp.printAt(1, 1, QStringLiteral("Título"));
    tp.printAt(3, 2, QStringLiteral("|"));

    struct Bad { int line, column; const char *message; };
    // Zero or negative coordinates all get the one generic message, whichever of them is wrong;
    // only a position past the page names the value and the limit.
    const Bad bad[] = {
        {0, 1, kInvalidPositionMessage},
        {1, 0, kInvalidPositionMessage},
        {-3, -3, kInvalidPositionMessage},
        {11, 1, "a linha 11 passa da última linha da página (10)"},
        {1, 41, "a coluna 41 passa da última coluna da página (40)"},
    };
    // Checking with contains lets the thrown message carry more text around the expected part; the
    // streamed position shows which case failed.
    for (const Bad &b : bad)
        EXPECT_TRUE(errorOf([&] { tp.printAt(b.line, b.column, QStringLiteral("x")); }).contains(QString::fromUtf8(b.message)))
            << b.line << "," << b.column;
    EXPECT_EQ(QString::fromUtf8(kInvalidPositionMessage),
              QStringLiteral("RDPRINT: Posição de Impressão inválida, Linha/Coluna devem ser > 0"));
    EXPECT_FALSE(errorOf([&] { tp.open(); }).isEmpty());   // a job already open
    tp.finish();
    EXPECT_FALSE(errorOf([&] { tp.printAt(1, 1, QStringLiteral("x")); }).isEmpty());

    // Refused texts left nothing; accents are transliterated; runs sort by line and column.
    EXPECT_EQ(dumpPages(tp.pages()), QStringLiteral("página 1\n"
                                                    "01 001 10   |Titulo|\n"
                                                    "03 002 10   ||| \n").replace(QStringLiteral("||| \n"), QStringLiteral("|||\n"))
                                         + QStringLiteral("03 010 17b  |Apuracao|\n"));
}

TEST(TextPrint, NewPageRunsTheFooterThenTheHeading)
{
    TRDprint tp;
    QStringList events;
    // Both callbacks record the page number when they run, so the list shows order and numbering
    // together: open gives the heading of page 1, newPage gives the footer of page 1 and then the
    // heading of page 2, and finish gives the last footer.
    tp.OnNewPage = [&] { events << QStringLiteral("cabeçalho %1").arg(tp.pageNumber()); };
    tp.OnBeforeNewPage = [&] { events << QStringLiteral("rodapé %1").arg(tp.pageNumber()); };
    tp.open();
    tp.newPage();
    tp.finish();
    EXPECT_EQ(events, (QStringList{QStringLiteral("cabeçalho 1"), QStringLiteral("rodapé 1"), QStringLiteral("cabeçalho 2"),
                                   QStringLiteral("rodapé 2")}));
    EXPECT_EQ(tp.pageNumber(), 2);
}

TEST(TextPrint, FontSetsBecomeEachModelsCodes)
{
    const QByteArray esc("\x1b");
    const QByteArray escpReset = codes("27 80 18 20 27 53 27 70 27 45 48");
    const QByteArray pclReset = esc + "(s0B" + esc + "(s0S" + esc + "&d@" + esc + "(s10H";
    struct Case { PrinterModel model; int font; QByteArray run; };
    const Case cases[] = {
        {PrinterModel::Epson, 0, "X"},
        {PrinterModel::Epson, Cpi10, "X"},
        {PrinterModel::Epson, Bold, codes("27 69") + "X" + escpReset},
        {PrinterModel::Epson, Italic, codes("27 52") + "X" + escpReset},
        {PrinterModel::Epson, Underline, codes("27 45 49") + "X" + escpReset},
        {PrinterModel::Epson, Expanded, codes("27 14") + "X" + escpReset},
        {PrinterModel::Epson, Cpi12, codes("18 27 77") + "X" + escpReset},
        {PrinterModel::Epson, Cpi17 | Underline, codes("27 80 27 15 27 45 49") + "X" + escpReset},
        {PrinterModel::Rima, Cpi20 | Bold, codes("27 77 27 15 27 69") + "X" + escpReset},
        {PrinterModel::HP, Cpi17 | Bold, esc + "(s16.67H" + esc + "(s3B" + "X" + pclReset},
        {PrinterModel::HP, Cpi12 | Italic, esc + "(s12H" + esc + "(s1S" + "X" + pclReset},
    };
    for (const Case &c : cases) {
        TRDprint tp;
        tp.Impressora = c.model;
        tp.open();
        tp.printAt(1, 1, QStringLiteral("X"), c.font);
        tp.finish();
        const QByteArray bytes = tp.printerBytes();
        const PrinterCodes pc = tp.codes();
        const QByteArray empty = encodePages({TextPage()}, tp.pageFormat(), pc);
        // Encoding one empty page gives the prologue, the page's single carriage return and the
        // form feed; cutting those two off leaves the prologue, so what follows it in the real job
        // must be just the run, "\r" and the form feed.
        const QByteArray prologue = empty.left(empty.size() - 1 - pc.formFeed.size());
        ASSERT_TRUE(bytes.startsWith(prologue));
        EXPECT_EQ(bytes.mid(prologue.size()), c.run + "\r" + pc.formFeed) << modelName(c.model).toStdString() << " " << c.font;
    }
    // Each model's prologue: initialise, page length in lines, line spacing, ten per inch.
    TRDprint tp;
    // The values 89 and 8 given to TamanhoQteLinhas and TamanhoQteLPP both appear in the expected
    // prologue bytes.
    tp.TamanhoQteLinhas = 89;
    tp.TamanhoQteLPP = 8;
    tp.open();
    tp.finish();
    EXPECT_EQ(tp.printerBytes(), codes("27 64 27 67 89 27 48 18 27 80") + "\r\x0c");
    // The model is switched after finish and printerBytes already starts with the new model's
    // codes, so the bytes are not fixed when the job ends but follow the model set when they are
    // read.
    tp.Impressora = PrinterModel::HP;
    EXPECT_TRUE(tp.printerBytes().startsWith(esc + "E" + esc + "(s0P" + esc + "(s10H" + esc + "&l89P" + esc + "&l8D"));
}

TEST(TextPrint, CustomModelStreamIsTheConfiguredCodes)
{
    TRDprint tp;
    tp.Impressora = PrinterModel::Personalizado;
    tp.open();
    tp.printAt(1, 1, QStringLiteral("ABC"), Cpi17 | Bold | Underline);
    tp.printAt(2, 11, QStringLiteral("D"));
    tp.newPage();
    tp.printAt(1, 1, QStringLiteral("E"), Cpi20 | Italic);
    tp.finish();
    // In order: the prologue, then for each run its font codes, the text and the reset; lines are
    // joined by "\r\n", column 11 is reached with 10 spaces because columns start at 1, the plain
    // run gets no codes, and each page ends with "\r" and the code 12.
    const QByteArray expected =
        codes("27 64") + codes("27 67 66") + codes("27 50") + codes("18 27 80")
        + codes("27 80 27 15") + codes("27 69") + codes("27 45 49") + "ABC" + codes("27 80 18 20 27 53 27 70 27 45 48")
        + "\r\n" + QByteArray(10, ' ') + "D" + "\r" + codes("12")
        + codes("27 77 27 15") + codes("27 52") + "E" + codes("27 80 18 20 27 53 27 70 27 45 48") + "\r" + codes("12");
    EXPECT_EQ(tp.printerBytes(), expected);
    EXPECT_EQ(tp.codes().name, QStringLiteral("Modelo Personalizado - (Epson)"));
}

TEST(TextPrint, RunsLeftOfTheHeadPrintOverTheLine)
{
    // A 17-per-inch row of 136 characters fills the 80 columns; the border printed apart at
    // column 80 goes back to the line's start and prints over it, as a line printer does.
    TRDprint tp;
    tp.open();
    tp.printAt(1, 1, QString(136, QLatin1Char('-')), Cpi17);
    tp.printAt(1, 80, QStringLiteral("|"));
    tp.finish();
    const QByteArray bytes = tp.printerBytes();
    // The run at column 80 comes after a "\r" and 79 spaces, one for each column before it, and
    // the page then ends with "\r" and \x0c.
    const QByteArray tail = "\r" + QByteArray(79, ' ') + "|\r\x0c";
    EXPECT_TRUE(bytes.endsWith(tail));
}

TEST(TextPrint, JobsGoToAFileOrTheQueueAndDumpsReadBack)
{
    TestHooks hooks;
    QTemporaryDir dir;
    TRDprint tp;
    tp.OutputFile = dir.filePath(QStringLiteral("job.prn"));
    tp.open();
    tp.printAt(2, 5, QStringLiteral("Seção"), Cpi12 | Underline);
    // close writes the whole job to OutputFile, byte for byte what printerBytes returns.
    tp.close();
    QFile f(tp.OutputFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), tp.printerBytes());

    QString queue;
    QByteArray sent;
    // With OutputFile empty and PrinterQueue set, close hands the queue name and the job's bytes
    // to the raw-print hook instead of writing a file.
    hooks.setRawPrint([&](const QString &q, const QByteArray &b) { queue = q; sent = b; });
    tp.OutputFile.clear();
    tp.PrinterQueue = QStringLiteral("matricial");
    tp.open();
    tp.printAt(1, 1, QStringLiteral("x"));
    tp.close();
    hooks.setRawPrint({});
    EXPECT_EQ(queue, QStringLiteral("matricial"));
    EXPECT_EQ(sent, tp.printerBytes());

    std::vector<TextPage> back;
    // Parsing the dump and dumping it again gives the same text, so parseDump keeps every field
    // that dumpPages writes.
    ASSERT_TRUE(parseDump(dumpPages(tp.pages()), back));
    EXPECT_EQ(dumpPages(back), dumpPages(tp.pages()));
    // A third field of 99, where the dumps above hold 10 or 17b, makes parseDump return false.
    EXPECT_FALSE(parseDump(QStringLiteral("página 1\n01 001 99 |x|\n"), back));
}

// A page of a purchases book as the text preview shows it, docked in a 1024 x 768 main window.
TEST(TextPrint, PreviewScreenshot)
{
    TRDprint tp;
    tp.OpcoesPreview.Caption = QStringLiteral("Registro de Entradas");
    tp.OnNewPage = [&] {
        tp.printAt(1, 1, QStringLiteral("ACME COMÉRCIO DE FERRAGENS LTDA"), Bold);
        tp.printAt(1, 66, QStringLiteral("Folha: %1").arg(tp.pageNumber(), 4, 10, QLatin1Char('0')));
        tp.printAt(2, 1, QStringLiteral("REGISTRO DE ENTRADAS - MODELO P1"), Expanded | Bold);
        tp.printAt(3, 1, QStringLiteral("CNPJ: 11.222.333/0001-81   Inscr. Est.: 110.042.490.114   Mês/Ano: 03/2024"));
        tp.printAt(4, 1, QString(80, QLatin1Char('=')));
        tp.printAt(5, 1, QStringLiteral("Data       Esp.    Série Número  Emitente                             CFOP    Valor Contábil"
                                        "    Base de Cálculo Alíq.   ICMS Creditado"), Cpi17);
        tp.printAt(6, 1, QString(80, QLatin1Char('-')));
    };
    tp.open();
    const char *const suppliers[] = {"DISTRIBUIDORA ANDRADE S/A", "METALÚRGICA SÃO JOSÉ LTDA", "PARAFUSOS PAULISTA LTDA",
                                     "COMERCIAL NORTE DE FIXADORES", "TRANSPORTES RÁPIDO SUL LTDA"};
    qint64 total = 0, credit = 0;
    int line = 7;
    for (int i = 0; i < 24; ++i, ++line) {
        // Amounts are in cents, and % binds like *, so amount = 15000 + (i * 73421) % 910000: row
        // 0 is 15000, and row 1 is 88421, whose 18 percent cut to whole cents is 15915.
        const qint64 amount = 15000 + qint64(i) * 73421 % 910000;   // cents
        const qint64 icms = amount * 18 / 100;
        total += amount;
        credit += icms;
        auto money = [](qint64 cents) { return Money::fromRaw(cents * 100).toBrString().rightJustified(16); };
        tp.printAt(line, 1,
                   QStringLiteral("%1/03/2024 NF      1     %2  %3 %4 %5   %6 18,00 %7")
                       .arg(1 + i, 2, 10, QLatin1Char('0'))
                       .arg(10231 + i * 7, 6, 10, QLatin1Char('0'))
                       .arg(QString::fromUtf8(suppliers[i % 5]).leftJustified(36))
                       .arg(i % 3 ? QStringLiteral("1.102") : QStringLiteral("2.102"))
                       .arg(money(amount), money(amount), money(icms)),
                   Cpi17);
    }
    tp.printAt(line, 1, QString(80, QLatin1Char('-')));
    tp.printAt(line + 1, 1, QStringLiteral("TOTAL DO MÊS"), Bold);
    tp.printAt(line + 1, 40, Money::fromRaw(total * 100).toBrString().rightJustified(14), Bold);
    tp.printAt(line + 1, 60, Money::fromRaw(credit * 100).toBrString().rightJustified(14), Bold);
    tp.finish();

    TextPreview preview(tp);
    preview.resize(800, 560);
    preview.show();
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&preview, QStringLiteral("text_preview.png")));
}

// Jobs for paper and files send each page out as the next begins: the bytes are those of the
// whole job, the printer keeps only the page being written, and a job that fails or is dropped
// leaves the earlier file as it was.
TEST(TextPrint, StreamedJobsWriteTheSameBytesAndKeepOnlyThePageBeingWritten)
{
    TestHooks hooks;
    QTemporaryDir dir;
    // Gives each page a Folha heading and two runs, and when mostKept is given records the most
    // pages the job held at one time.
    const auto job = [](TRDprint &tp, size_t *mostKept) {
        tp.OnNewPage = [&tp] { tp.printAt(1, 1, QStringLiteral("Folha %1").arg(tp.pageNumber()), Bold); };
        tp.open();
        for (int page = 1; page <= 3; ++page) {
            if (page > 1)
                tp.newPage();
            tp.printAt(3, 4, QStringLiteral("Seção %1").arg(page), Cpi12 | Underline);
            tp.printAt(5, 1, QStringLiteral("valor"), Cpi17);
            if (mostKept)
                *mostKept = std::max(*mostKept, tp.pages().size());
        }
    };
    TRDprint kept;
    job(kept, nullptr);
    kept.finish();
    ASSERT_EQ(kept.pages().size(), 3u);
    // The same job, finished in memory without streaming, gives the bytes that every streamed run
    // must reproduce.
    const QByteArray expected = kept.printerBytes();

    struct Case { const char *name; bool toFile; };
    for (const Case c : {Case{"file", true}, Case{"queue", false}}) {
        QByteArray sent;
        hooks.setRawPrint([&](const QString &, const QByteArray &b) { sent = b; });
        TRDprint tp;
        tp.StreamPages = true;
        if (c.toFile)
            tp.OutputFile = dir.filePath(QStringLiteral("job.prn"));
        size_t mostKept = 0;
        job(tp, &mostKept);
        tp.close();
        hooks.setRawPrint({});
        // A streamed job never holds more than the page being written, yet its page count still
        // reaches 3.
        EXPECT_EQ(mostKept, 1u) << c.name;
        EXPECT_EQ(tp.pageNumber(), 3) << c.name;
        if (c.toFile) {
            QFile f(tp.OutputFile);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), expected);
        } else {
            EXPECT_EQ(sent, expected);
        }
    }

    // Dropped halfway: the earlier file stays, nothing goes to the queue.
    const QString earlier = dir.filePath(QStringLiteral("job.prn"));
    bool anySent = false;
    hooks.setRawPrint([&](const QString &, const QByteArray &) { anySent = true; });
    for (bool toFile : {true, false}) {
        TRDprint tp;
        tp.StreamPages = true;
        // The first pass points at the file written above and the second goes to the queue; each
        // is dropped with abort after a second page has been started.
        tp.OutputFile = toFile ? earlier : QString();
        tp.open();
        tp.printAt(1, 1, QStringLiteral("parcial"));
        tp.newPage();
        tp.abort();
    }
    hooks.setRawPrint({});
    EXPECT_FALSE(anySent);
    QFile f(earlier);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
    // Exactly one file, hidden files included, means the aborted file job left nothing else in the
    // folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {

// A job of seven pages, each with its own heading and rows.
void sevenPages(TRDprint &tp)
{
    // Page p gets 5 + p rows starting at column 4 + p, so no two pages look alike; the job is left
    // open for the caller to finish or close.
    tp.OnNewPage = [&tp] { tp.printAt(1, 1, QStringLiteral("Folha %1").arg(tp.pageNumber(), 4, 10, QLatin1Char('0')), Bold); };
    tp.open();
    for (int page = 1; page <= 7; ++page) {
        if (page > 1)
            tp.newPage();
        for (int row = 0; row < 5 + page; ++row)
            tp.printAt(3 + row, 4 + page, QStringLiteral("Linha %1 da página %2").arg(row + 1).arg(page), Cpi17);
    }
}

// Returns the first label whose text contains "Página", or nullptr when none does.
QLabel *pageLabel(TextPreview &preview)
{
    for (QLabel *l : preview.findChildren<QLabel *>())
        if (l->text().contains(QStringLiteral("Página")))
            return l;
    return nullptr;
}

} // namespace

// A previewed job writes its pages to a spool as they are finished and the preview reads them
// from there: the same pages as the job kept in memory, the page asked for painted when paging
// back and forth, and printing and saving from the preview give the job's own bytes and dump.
TEST(TextPrint, PreviewReadsTheSpooledPagesAndPrintsAndSavesTheJobsOwn)
{
    TestHooks hooks;
    TRDprint kept;
    sevenPages(kept);
    kept.finish();
    ASSERT_EQ(kept.pages().size(), 7u);

    std::unique_ptr<TextPreview> preview;
    hooks.setTextPreview([&](const TRDprint &job) { preview = std::make_unique<TextPreview>(job); });
    TRDprint tp;
    tp.OpcoesPreview.Preview = true;
    sevenPages(tp);
    EXPECT_EQ(tp.pages().size(), 7u);   // the six spooled and the one being written
    // close runs the preview hook set above, which builds the window from the job; the job's pages
    // then come from the spool, yet they dump the same as the in-memory job.
    tp.close();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(tp.spooledPages());
    EXPECT_EQ(dumpPages(tp.pages()), dumpPages(kept.pages()));
    EXPECT_EQ(preview->pageCount(), 7);

    preview->resize(800, 560);
    preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
    // Spies on pagePainted and shows and repaints the page, waiting up to five seconds if the
    // signal did not come during the repaint. It then checks that the signal carried the page
    // asked for and returns the paper's image.
    auto shot = [&](int page) {
        QSignalSpy painted(preview.get(), &TextPreview::pagePainted);
        preview->showPage(page);
        QWidget *paper = preview->findChild<QScrollArea *>()->widget();
        paper->repaint();
        EXPECT_TRUE(!painted.isEmpty() || painted.wait(5000));
        EXPECT_EQ(painted.isEmpty() ? 0 : painted.last().at(0).toInt(), page);
        return paper->grab().toImage();
    };
    std::vector<QImage> first(8);
    for (int p = 1; p <= 7; ++p)
        first[size_t(p)] = shot(p);
    for (int p = 2; p <= 7; ++p)
        EXPECT_NE(first[size_t(p)], first[size_t(p - 1)]) << "pages " << p - 1 << " and " << p;
    // Revisiting the pages in a scattered order must paint each one exactly as the first time, so
    // reading back from the spool gives the page asked for and not a neighbour.
    for (int p : {7, 1, 4, 2, 7, 3, 6, 1})
        EXPECT_EQ(shot(p), first[size_t(p)]) << "page " << p;
    ASSERT_TRUE(pageLabel(*preview));
    EXPECT_EQ(pageLabel(*preview)->text(), QStringLiteral(" Página 1 de 7 "));

    QByteArray sent;
    // Printing and saving from the preview must match the in-memory job: the hook receives its
    // printerBytes, and the saved file holds its dump.
    hooks.setRawPrint([&](const QString &, const QByteArray &b) { sent = b; });
    preview->printJob();
    EXPECT_EQ(sent, kept.printerBytes());

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("paginas.txt"));
    preview->saveTo(saved);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), dumpPages(kept.pages()));
}

// Without a preview hook the window opens with the job's first finished page and follows the
// pages as they come, its count marked as growing until the job closes.
TEST(TextPrint, PreviewWindowOpensWithTheFirstPageAndFollowsTheJob)
{
    TestHooks hooks;
    TRDprint tp;
    tp.OpcoesPreview.Preview = true;
    tp.OpcoesPreview.Caption = QStringLiteral("Registro de Entradas");
    tp.OnNewPage = [&tp] { tp.printAt(1, 1, QStringLiteral("Folha %1").arg(tp.pageNumber(), 4, 10, QLatin1Char('0')), Bold); };
    tp.open();
    tp.printAt(3, 1, QStringLiteral("Primeira página"));
    auto openPreview = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TextPreview *>(w); p && p->isVisible())
                return p;
        return static_cast<TextPreview *>(nullptr);
    };
    EXPECT_FALSE(openPreview());
    tp.newPage();
    tp.printAt(3, 1, QStringLiteral("Segunda página"));
    QPointer<TextPreview> preview = openPreview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Registro de Entradas"));
    EXPECT_EQ(preview->pageCount(), 1);
    ASSERT_TRUE(pageLabel(*preview));
    EXPECT_EQ(pageLabel(*preview)->text(), QStringLiteral(" Página 1 de 1 (gerando as páginas...) "));
    preview->resize(800, 560);
    EXPECT_TRUE(SaveScreenshot(preview, QStringLiteral("text_preview_while_spooling.png")));
    tp.newPage();
    tp.close();
    // close leaves the same window open, now with all three pages: the second newPage started page
    // 3 and close finished it.
    EXPECT_EQ(openPreview(), preview.data());
    EXPECT_EQ(preview->pageCount(), 3);
    EXPECT_EQ(pageLabel(*preview)->text(), QStringLiteral(" Página 1 de 3 "));
    preview->close();
    // Deferred deletions are delivered so that the closed window can go; the QPointer turning null
    // shows that closing the preview deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(preview);
}
