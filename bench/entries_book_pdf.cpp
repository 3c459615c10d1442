// The book of entries of a month of 20,000 purchases (about 40,000 rows) to PDF: through the
// book's screen and "RegEntrada.rtm" (numbering, one read of the month's lines, pipelines,
// handlers, page model, PDF) and, in the same run, by the raw path: one SELECT of the same lines
// joined to their headers, the row texts painted with QPainter on a QPdfWriter.
// The book goes to its PDF file page by page, as the book's screen prints it. "--size N" (or a
// first argument) gives the month's documents; book_added_mb and book_peak_mb tell the memory
// the run took over its start.
// Last line: entries_book_pdf_vs_raw_time_ratio=R (book time ÷ raw time for the same rows, the
// median of the rounds' own; lower is better).
// "--preview" measures the book's preview tab instead (bench/PreviewBench.h says what it tells).

#include "bench/BenchOptions.h"
#include "bench/EntriesBookBench.h"
#include "bench/PreviewBench.h"
#include "fiscal/books/LedgerScreens.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

int rawPdf(db::Connection &c, const QString &file)
{
    RawPdf out(file, 6.35, 6);
    QPdfWriter &pdf = out.pdf;
    QPainter &p = out.painter;
    const double mm = out.mm;
    const double lineH = 3.8 * mm, bottom = 270 * mm;
    const double xs[] = {0, 14, 20, 27, 39, 53, 62, 68, 89, 99, 112, 133, 142, 161};
    const double ws[] = {14, 6, 7, 12, 14, 9, 6, 21, 10, 8, 21, 9, 18, 36};
    int pages = 1;
    double y = 0;
    entriesbench::ForEachRawRow(c, [&](const QStringList &cells) {
        if (y + lineH > bottom) {
            pdf.newPage();
            ++pages;
            y = 0;
        }
        for (int i = 0; i < cells.size(); ++i)
            p.drawText(QRectF(xs[i] * mm, y, ws[i] * mm, lineH), Qt::AlignLeft, cells[i]);
        y += lineH;
    });
    p.end();
    return pages;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BenchArgs args = ParseBenchArgs(argc, argv, entriesbench::kDocuments);
    const previewbench::Mode mode = previewbench::TakeMode(args.positional);
    if (!args.positional.isEmpty())
        args.size = std::max(1, args.positional.first().toInt());
    entriesbench::Documents() = args.size;
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("entries_pdf.fdb"), entriesbench::Seed);
    BenchProgram program(params, true);

    if (mode.preview) {
        const books::BookEnv env{&program.dm, program.fiscal.get(), &program.ctl};
        try {
            return previewbench::Run(
                "book", mode,
                [&] {
                    TRpt_RegistroEntrada form(env);
                    form.PrepareReport();
                    previewbench::DroppedPages dropped;
                    form.ppReport1->generate(dropped);
                },
                [&] {
                    TRpt_RegistroEntrada form(env);
                    previewbench::TimedPrepare([&] { form.PrepareReport(); });
                    form.ppReport1->preview();
                },
                [&] {
                    TRpt_RegistroEntrada form(env);
                    form.PrepareReport();
                    return form.ppReport1->generate()->pageCount();
                });
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the book stopped: %s\n", e.what());
            return 1;
        }
    }

    PageComparison rates;
    const PeakMemory memory;
    try {
        rates = ComparePages(
            "book", 3,
            [&](CostClock &t) {
                TRpt_RegistroEntrada form(books::BookEnv{&program.dm, program.fiscal.get(), &program.ctl});
                t.restart();
                form.PrepareReport();
                return form.ppReport1->exportPdf(dir.filePath(QStringLiteral("book.pdf")));
            },
            [&](CostClock &) { return rawPdf(program.dm.conn(), dir.filePath(QStringLiteral("raw.pdf"))); }, true);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the book stopped: %s\n", e.what());
        return 1;
    }
    memory.print("book");
    std::printf("entries_book_pdf_vs_raw_time_ratio=%.2f\n", rates.rounds.timeRatio());
    return 0;
}
