// The book of entries of a month of 20,000 purchases (about 40,000 rows) as synthetic line-printer
// pages: through the book's screen (numbering, one procedure call for the month, summaries, the
// month writer on TRDprint, the pages finished, not printed) and, in the same run, by the raw
// path: one SELECT of the same lines joined to their headers, the same row texts placed straight
// into text pages. The month is a trading company's (EntriesBookBench.h says its mix); a first
// argument gives fewer documents, for profiling.
// Last line: entries_book_text_vs_raw_ratio=R (book pages/s ÷ raw pages/s).

#include "bench/EntriesBookBench.h"
#include "fiscal/books/LedgerScreens.h"
#include "framework/textprint/TextPrinter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {


int rawPages(db::Connection &c)
{
    textprint::TRDprint tp;
    tp.TamanhoQteLinhas = 66;
    tp.TamanhoQteColunas = 80;
    tp.open();
    int line = 13;
    entriesbench::ForEachRawRow(c, [&](const QStringList &cells) {
        if (++line > 58) {
            tp.newPage();
            line = 14;
        }
        tp.printAt(line, 1, QLatin1Char('|') + cells.join(QLatin1Char('|')) + QLatin1Char('|'), textprint::Cpi17);
    });
    tp.finish();
    return tp.pageNumber();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1)
        entriesbench::Documents() = std::max(1, std::atoi(argv[1]));
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("entries_text.fdb"), entriesbench::Seed);
    BenchProgram program(params, true);
    textprint::TRDprint::setPreviewSink([](const textprint::TRDprint &) {});

    // Each path once unmeasured (cold cache), then five measured runs each, alternating.
    std::fprintf(stderr, "raw first: %d\n", rawPages(program.dm.conn()));
    int pass = 0;
    PageRates rates;
    try {
        rates = ComparePageRates(
            "book", 5,
            [&](QElapsedTimer &t) {
                TRpt_RegistroEntrada form(books::BookEnv{&program.dm, program.fiscal.get(), &program.ctl});
                form.chkModoTexto->setChecked(true);
                form.def_TextPrint->OpcoesPreview.Preview = true;
                std::fprintf(stderr, "pass %d book\n", pass);
                t.restart();
                form.PrintTextSynthetic();
                return form.def_TextPrint->pageNumber();
            },
            [&](QElapsedTimer &) {
                std::fprintf(stderr, "pass %d raw\n", pass++);
                return rawPages(program.dm.conn());
            });
    } catch (const db::DbError &e) {
        std::fprintf(stderr, "%s\n%s\n", e.what(), qPrintable(e.sql()));
        return 1;
    }
    textprint::TRDprint::setPreviewSink({});
    std::printf("entries_book_text_vs_raw_ratio=%.2f\n", rates.systemRate() / rates.rawRate());
    return 0;
}
