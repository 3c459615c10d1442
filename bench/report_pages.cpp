// 500 pages of a 40-line listing to PDF: through the report engine (template, pipeline, page
// model, renderer) and painted directly with QPainter on a QPdfWriter, in the same run.
// The engine's pages go to the PDF file one by one. "--size N" gives the pages (500 unless told);
// engine_added_mb and engine_peak_mb tell the memory of the comparison (both paths' runs) over
// its start.
// Last line: report_pdf_vs_raw_speed_ratio=R (engine pages/s ÷ raw pages/s for the same pages, the
// median of the rounds' own; higher is better).

#include "bench/BenchOptions.h"
#include "framework/report/DocumentExport.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/report/PageRenderer.h"
#include "framework/report/ReportEngine.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>

using namespace report;

namespace {

int kPages = 500;
constexpr int kLines = 40;

const char *kTemplate = R"(<?xml version="1.0"?>
<vtreport version="1" name="Listagem">
  <page paper="A4" left="10" top="10" right="10" bottom="10"/>
  <pageHeader height="20">
    <label name="lblTitulo" x="0" y="0" width="120" height="7" size="12" bold="true" text="LISTAGEM DE LANÇAMENTOS"/>
    <variable name="varPagina" x="150" y="0" width="40" height="5" align="right" calc="page" format="0000"/>
  </pageHeader>
  <body pipeline="plLanc">
    <detail height="6.1">
      <field name="fldId" x="0" y="0" width="20" height="5" field="ID" format="000000"/>
      <field name="fldHist" x="22" y="0" width="90" height="5" field="HISTORICO"/>
      <field name="fldData" x="115" y="0" width="25" height="5" field="DATA" format="dd/mm/yyyy"/>
      <field name="fldValor" x="140" y="0" width="50" height="5" align="right" field="VALOR" format="###,##0.00"/>
    </detail>
  </body>
  <pageFooter height="10">
    <label name="lblRodape" x="0" y="2" width="100" height="5" size="8" text="Valtri Zadaderu Vuzizudizaza"/>
  </pageFooter>
</vtreport>
)";

QString history(int i) { return QStringLiteral("Lançamento de teste número %1").arg(i); }
QDate dateOf(int i) { return QDate(2024, 1, 1).addDays(i % 365); }
Money amountOf(int i) { return Money::fromRaw(qint64(i) * 1234567 % 9999999999LL); }

// The engine's pages, measured from the engine's making (the rows are made before).
RunCost enginePages(const QString &file)
{
    MemoryPipeline rows(QStringLiteral("plLanc"), {QStringLiteral("ID"), QStringLiteral("HISTORICO"),
                                                   QStringLiteral("DATA"), QStringLiteral("VALOR")});
    for (int i = 1; i <= kPages * kLines; ++i)
        rows.appendRow({qint64(i), history(i), dateOf(i), QVariant::fromValue(amountOf(i))});
    PipelineSet pipes;
    pipes.add(&rows);
    HandlerSet handlers;

    int pages = 0;
    RunCost cost = Measured([&] {
        ReportEngine engine(parseTemplate(kTemplate, QStringLiteral("bench")), pipes, handlers);
        pages = exportPdf(engine, file);
    });
    if (pages != kPages)
        std::fprintf(stderr, "engine made %d pages, not %d\n", pages, kPages);
    cost.changed = pages != kPages;
    return cost;
}

void rawPages(const QString &file)
{
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&out);
    pdf.setResolution(600);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
    QPainter p(&pdf);
    const double ppm = pdf.logicalDpiX() / 25.4;
    auto font = [&](double pt, bool bold) {
        TextFont f;
        f.size = pt;
        f.bold = bold;
        return deviceFont(f, &pdf, ppm);
    };
    const QFont title = font(12, true), body = font(9, false), foot = font(8, false);
    auto box = [&](double x, double y, double w, double h) { return QRectF(x * ppm, y * ppm, w * ppm, h * ppm); };
    int i = 1;
    for (int page = 1; page <= kPages; ++page) {
        if (page > 1)
            pdf.newPage();
        p.setFont(title);
        p.drawText(box(10, 10, 120, 7), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("LISTAGEM DE LANÇAMENTOS"));
        p.setFont(body);
        p.drawText(box(160, 10, 40, 5), Qt::AlignRight | Qt::AlignTop, QString::number(page).rightJustified(4, QLatin1Char('0')));
        for (int line = 0; line < kLines; ++line, ++i) {
            const double y = 30 + line * 6.1;
            p.drawText(box(10, y, 20, 5), Qt::AlignLeft | Qt::AlignTop, QString::number(i).rightJustified(6, QLatin1Char('0')));
            p.drawText(box(32, y, 90, 5), Qt::AlignLeft | Qt::AlignTop, history(i));
            p.drawText(box(125, y, 25, 5), Qt::AlignLeft | Qt::AlignTop, display::dateText(dateOf(i)));
            p.drawText(box(150, y, 50, 5), Qt::AlignRight | Qt::AlignTop, amountOf(i).toBrString());
        }
        p.setFont(foot);
        p.drawText(box(10, 279, 100, 5), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Valtri Zadaderu Vuzizudizaza"));
    }
    p.end();
    out.close();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    kPages = ParseBenchArgs(argc, argv, kPages).size;
    QTemporaryDir dir;
    // A warm-up of each path, so fonts and caches are loaded before the timed runs, then five
    // rounds (CompareInRounds).
    const PeakMemory memory;
    const RoundsComparison rounds = CompareInRounds(
        5, [&] { return enginePages(dir.filePath(QStringLiteral("engine.pdf"))); },
        [&] { return Measured([&] { rawPages(dir.filePath(QStringLiteral("raw.pdf"))); }); });
    if (rounds.failed)
        return 1;
    std::printf("pages=%d lines_per_page=%d\n", kPages, kLines);
    std::printf("engine_pages_per_s=%.1f (the rounds' median)\n", kPages / (rounds.systemMs() / 1e3));
    std::printf("raw_pages_per_s=%.1f\n", kPages / (rounds.rawMs() / 1e3));
    memory.print("engine");
    std::printf("report_pdf_vs_raw_speed_ratio=%.2f\n", rounds.speedRatio());
    return 0;
}
