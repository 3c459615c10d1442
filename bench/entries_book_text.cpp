// The book of entries of a month of 20,000 purchases (about 40,000 rows) as synthetic line-printer
// pages: through the book's screen (numbering, one procedure call for the month, summaries, the
// month writer on TRDprint, the pages finished, not printed) and, in the same run, by the raw
// path: one SELECT of the same lines joined to their headers, the same row texts placed straight
// into text pages. Last line: entries_book_text_vs_raw_ratio=R (book pages/s ÷ raw pages/s).

#include "bench/EntriesBookBench.h"
#include "fiscal/books/LedgerScreens.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/textprint/TextPrinter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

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
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("entries_text.fdb"), entriesbench::Seed);
    TsysDataModules dm;
    dm.ValtriServer->Open(params);
    TsysControl ctl;
    ctl.Empresa = 1;
    ctl.Estabelecimento = 1;
    ctl.Ano = 2024;
    ctl.Mes = 5;
    sysControl = &ctl;
    TsysDataModules_Fiscal fiscal(nullptr, &dm, &ctl);
    textprint::TRDprint::setPreviewSink([](const textprint::TRDprint &) {});

    // Each path once unmeasured (cold cache), then five measured runs each, alternating.
    std::fprintf(stderr, "raw first: %d\n", rawPages(dm.conn()));
    QElapsedTimer t;
    double bookSeconds = 0, rawSeconds = 0;
    int bookPages = 0, rawPageCount = 0;
    for (int pass = 0; pass <= 5; ++pass) {
        TRpt_RegistroEntrada form(books::BookEnv{&dm, &fiscal, &ctl});
        form.chkModoTexto->setChecked(true);
        form.def_TextPrint->OpcoesPreview.Preview = true;
        std::fprintf(stderr, "pass %d book\n", pass);
        t.start();
        try {
            form.PrintTextSynthetic();
        } catch (const db::DbError &e) {
            std::fprintf(stderr, "%s\n%s\n", e.what(), qPrintable(e.sql()));
            return 1;
        }
        std::fprintf(stderr, "pass %d raw\n", pass);
        const double book = t.nsecsElapsed() / 1e9;
        const int pages = form.def_TextPrint->pageNumber();
        t.restart();
        const int raw = rawPages(dm.conn());
        const double rawTime = t.nsecsElapsed() / 1e9;
        if (pass == 0)
            continue;
        bookSeconds += book;
        bookPages += pages;
        rawSeconds += rawTime;
        rawPageCount += raw;
    }
    const double bookRate = bookPages / bookSeconds, rawRate = rawPageCount / rawSeconds;
    std::printf("book: %d pages in %.3f s (%.1f pages/s); raw: %d pages in %.3f s (%.1f pages/s)\n", bookPages,
                bookSeconds, bookRate, rawPageCount, rawSeconds, rawRate);
    textprint::TRDprint::setPreviewSink({});
    sysControl = nullptr;
    std::printf("entries_book_text_vs_raw_ratio=%.2f\n", bookRate / rawRate);
    return 0;
}
