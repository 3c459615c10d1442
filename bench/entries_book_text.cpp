// The book of entries of a month of 20,000 purchases (about 40,000 rows) as synthetic line-printer
// pages: through the book's screen (numbering, one procedure call for the month, summaries, the
// month writer on TRDprint, the pages finished, not printed) and, in the same run, by the raw
// path: one SELECT of the same lines joined to their headers, the same row texts placed straight
// into text pages. Both write their pages to a printer file page by page, as a print to paper
// does. The month is a trading company's (EntriesBookBench.h says its mix); "--size N" (or a
// first argument) gives the month's documents. book_added_mb and book_peak_mb tell the memory
// the run took over its start. Any failure of either path ends the run with its message.
// Last line: entries_book_text_vs_raw_ratio=R (book pages/s ÷ raw pages/s).

#include "bench/BenchOptions.h"
#include "bench/EntriesBookBench.h"
#include "fiscal/books/LedgerScreens.h"
#include "framework/textprint/TextPrinter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstdlib>

namespace {


int rawPages(db::Connection &c, const QString &file)
{
    textprint::TRDprint tp;
    tp.TamanhoQteLinhas = 66;
    tp.TamanhoQteColunas = 80;
    tp.StreamPages = true;
    tp.OutputFile = file;
    tp.open();
    int line = 13;
    entriesbench::ForEachRawRow(c, [&](const QStringList &cells) {
        if (++line > 58) {
            tp.newPage();
            line = 14;
        }
        tp.printAt(line, 1, QLatin1Char('|') + cells.join(QLatin1Char('|')) + QLatin1Char('|'), textprint::Cpi17);
    });
    tp.close();
    return tp.pageNumber();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BenchArgs args = ParseBenchArgs(argc, argv, entriesbench::kDocuments);
    if (!args.positional.isEmpty())
        args.size = std::max(1, args.positional.first().toInt());
    entriesbench::Documents() = args.size;
    QTemporaryDir dir;
    const QString rawFile = dir.filePath(QStringLiteral("raw.prn")), bookFile = dir.filePath(QStringLiteral("book.prn"));
    PageRates rates;
    std::optional<PeakMemory> memory;
    try {
        const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("entries_text.fdb"), entriesbench::Seed);
        BenchProgram program(params, true);
        // Each path once unmeasured (cold cache), then five measured runs each, alternating.
        memory.emplace();
        int pass = 0;
        rates = ComparePageRates(
            "book", 5,
            [&](QElapsedTimer &t) {
                TRpt_RegistroEntrada form(books::BookEnv{&program.dm, program.fiscal.get(), &program.ctl});
                form.chkModoTexto->setChecked(true);
                textprint::TRDprint &tp = *form.def_TextPrint;
                tp.OpcoesPreview.Preview = false;
                tp.StreamPages = true;
                tp.OutputFile = bookFile;
                std::fprintf(stderr, "pass %d book\n", pass);
                t.restart();
                form.PrintTextSynthetic();
                return tp.pageNumber();
            },
            [&](QElapsedTimer &) {
                std::fprintf(stderr, "pass %d raw\n", pass++);
                return rawPages(program.dm.conn(), rawFile);
            },
            true);
    } catch (const db::DbError &e) {
        std::fprintf(stderr, "the run stopped: %s\n%s\n", e.what(), qPrintable(e.sql()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the run stopped: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "the run stopped on an unknown failure\n");
        return 1;
    }
    memory->print("book");
    std::printf("entries_book_text_vs_raw_ratio=%.2f\n", rates.systemRate() / rates.rawRate());
    return 0;
}
