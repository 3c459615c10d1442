// The ICMS assessment book of a busy month to PDF: 20,000 documents over 400 CFOPs, computed by
// the month's assessment, then printed through the book screen (parameters, numbering, template,
// pipelines, handlers, page model, PDF) and, in the same run, by the raw path: the same grouped
// SELECTs on RCF_ENTRADA and RCF_SAIDA, the rows painted with QPainter on a QPdfWriter.
// Usage: icms_book [--size N]   (N: the month's documents, default 20,000)
// Last line: icms_book_vs_raw_time_ratio=R (book time ÷ raw time for the same rows, the median of
// the rounds' own; lower is better).

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "framework/routines/DisplayFormats.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The document count for the seed, replaced by --size in main before CreateSchemaDatabase runs
// seed, so seed reads the final value.
int kDocuments = 20000;   // --size N gives another count
constexpr int kPersons = 200;
constexpr int kSuffixes = 67;   // x.100 .. x.166 for each of the six first digits: 402 CFOPs

// A suffix from 0 to 66 maps to .100 to .166: for example first 5 and suffix 3 give "5.103".
QString cfopOf(int first, int suffix)
{
    return QStringLiteral("%1.%2").arg(first).arg(100 + suffix);
}

QString seed(db::Connection &c)
{
    SeedBusyMonthPlaces(c, QStringLiteral("EMPRESA DE TESTE"));
    // Digits 1, 2 and 3 are made entry CFOPs ("E") and 5, 6 and 7 sale CFOPs ("S"), the same split
    // rawBook uses between rcf_entrada and rcf_saida.
    for (int first : {1, 2, 3, 5, 6, 7})
        for (int s = 0; s < kSuffixes; ++s)
            testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", cfopOf(first, s)},
                                                             {"PCF_DESCRICAO", cfopOf(first, s)},
                                                             {"PCF_CLASSE_FISCAL", "00"},
                                                             {"PCF_TIPO", first < 5 ? "E" : "S"}});
    // Tax id 5 is the one every document line below carries and the one both raw SELECTs filter
    // on.
    const int regime = InsertRegime(c, "NORMAL");
    SeedRegimeTax(c, regime, 5, "M", 1);
    SeedBusyMonthBranch(c, regime, kPersons);
    // One book with numbering for 2024 starting at 1, which the book screen's numbering step
    // needs.
    c.executeImmediate("insert into livro_fiscal (id_empresa, id_filial, id_livro, lv_descricao, lv_tipo) "
                       "values (1, 1, 1, 'APURACAO ICMS', '03')");
    c.executeImmediate("insert into numero_fiscal (id_empresa, id_filial, id_livro, lv_ano, lv_numero, lv_inicial) "
                       "values (1, 1, 1, 2024, 1, 1)");

    // All documents go in one transaction, committed once at the end.
    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    const char *rates[] = {"7", "12", "17", "18"};
    // Document i gets a header (sale or entry, by doc.sale) and one tax-5 line. Its CFOP suffix is
    // (i / 2) % 67, so pairs share a CFOP, and its rate cycles through 7, 12, 17 and 18: i = 5
    // gives suffix 2 and rate 12.
    for (int i = 0; i < kDocuments; ++i) {
        const BusyMonthDocument doc = BusyMonthDocumentOf(i, kPersons);
        const int id = InsertBusyMonthHeader(doc.sale ? saida : entrada, i, doc);
        InsertBusyMonthLine(doc.sale ? itemSaida : itemEntrada, id, i, cfopOf(doc.cfopDigit(), (i / 2) % kSuffixes), 5,
                            Money::parse(QString::fromLatin1(rates[i % 4])), doc.base, doc.base);
    }
    c.commit();
    return QStringLiteral("%1 documents over %2 CFOPs").arg(kDocuments).arg(6 * kSuffixes);
}

// The raw path: the book's grouped SELECTs, painted as plain rows.
int rawBook(db::Connection &c, const QString &file)
{
    RawPdf out(file, 10, 7);
    QPdfWriter &pdf = out.pdf;
    QPainter &p = out.painter;
    const double mm = out.mm;
    // Rows are 4.5 mm high, and a page holds rows down to 270 mm.
    const double lineH = 4.5 * mm;
    const double bottom = 270 * mm;
    // This starts at 1 because the writer already has a first page open, so the count matches the
    // book's pageCount.
    int pages = 1;
    double y = 0;
    auto row = [&](const QStringList &cells) {
        // A row that would cross the bottom starts a new page at the top.
        if (y + lineH > bottom) {
            pdf.newPage();
            ++pages;
            y = 0;
        }
        // Each column's x and width are in mm, so a row holds at most six cells. The first cell
        // (the CFOP or TOTAIS) is centred and the amounts are right-aligned.
        const double xs[] = {0, 26, 64, 100, 130, 162};
        const double ws[] = {24, 36, 34, 28, 30, 28};
        for (int i = 0; i < cells.size(); ++i)
            p.drawText(QRectF(xs[i] * mm, y, ws[i] * mm, lineH), i ? Qt::AlignRight : Qt::AlignHCenter, cells[i]);
        y += lineH;
    };
    const QString sums = QStringLiteral("sum(cf_base), sum(cf_imposto), sum(cf_isentas), sum(cf_outras), sum(cf_contabil)");
    for (const char *view : {"rcf_entrada", "rcf_saida"}) {
        const QList<int> digits = QLatin1String(view) == QLatin1String("rcf_entrada") ? QList<int>{1, 2, 3} : QList<int>{5, 6, 7};
        for (int d : digits) {
            // One grouped query per first digit: the pattern "1.%" takes every CFOP starting with
            // 1, in CFOP order, for May 2024.
            db::Statement q(c, QStringLiteral("select id_codigo_fiscal, %1 from %2 where id_empresa = 1 and id_filial = 1 and "
                                              "id_imposto = 5 and id_codigo_fiscal like ? and cf_exercicio >= ? and "
                                              "cf_exercicio <= ? and cf_periodo = '1' group by id_codigo_fiscal order by id_codigo_fiscal")
                                   .arg(sums, QLatin1String(view)));
            q.bind(0, QStringLiteral("%1.%").arg(d));
            q.bind(1, QDate(2024, 5, 1));
            q.bind(2, QDate(2024, 5, 31));
            for (q.open(); q.next();) {
                QStringList cells{q.value(0).toString()};
                // Column 0 is the CFOP, so 5 is sum(cf_contabil). The row shows contábil first,
                // then base, tax, exempt and other.
                for (int k : {5, 1, 2, 3, 4})
                    cells << display::formatNumber(QStringLiteral("#,##0.00"), q.value(k).toMoney());
                row(cells);
            }
        }
        // The totals query has no CFOP column, so its sums sit at 0 to 4. It yields a single
        // ungrouped row over the view's three digits.
        db::Statement t(c, QStringLiteral("select %1 from %2 where id_empresa = 1 and id_filial = 1 and id_imposto = 5 and "
                                          "(id_codigo_fiscal like ? or id_codigo_fiscal like ? or id_codigo_fiscal like ?) and "
                                          "cf_exercicio >= ? and cf_exercicio <= ? and cf_periodo = '1'")
                               .arg(sums, QLatin1String(view)));
        for (int k = 0; k < 3; ++k)
            t.bind(k, QStringLiteral("%1.%").arg(digits[k]));
        t.bind(3, QDate(2024, 5, 1));
        t.bind(4, QDate(2024, 5, 31));
        for (t.open(); t.next();) {
            QStringList cells{QStringLiteral("TOTAIS")};
            for (int k : {4, 0, 1, 2, 3})
                cells << display::formatNumber(QStringLiteral("#,##0.00"), t.value(k).toMoney());
            row(cells);
        }
    }
    // Ending the painter finishes the PDF file before the page count is returned.
    p.end();
    return pages;
}

} // namespace

int main(int argc, char **argv)
{
    // This must come before CreateSchemaDatabase, which calls seed.
    kDocuments = ParseBenchArgs(argc, argv, kDocuments).size;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("icms_book.fdb"), seed);
    BenchProgram program(params, true);
    TsysDataModules_Fiscal &fiscal = *program.fiscal;
    QElapsedTimer t;
    t.start();
    // The month is assessed and its situation set before the comparison, so only the printing is
    // timed.
    fiscal.Calcula_Apuracao(1, 1, QDate(2024, 5, 1));
    fiscal.LoadRegimeTaxes(int(fiscal.Get_Filial(1, 1, QDate(2024, 5, 1), QStringLiteral("ID_REGIME"), 0, true).toInt()), false);
    fiscal.Set_SituacaoApuracao(1, 1, QDate(2024, 5, 1), QLatin1Char('2'));
    std::printf("month computed in %.1f s\n", t.elapsed() / 1000.0);

    const PeakMemory memory;
    // Each side returns the page count it produced.
    const PageComparison rates = ComparePages(
        "book", 5,
        [&](CostClock &clock) {
            TRpt_RegistroICMS form(books::BookEnv{&program.dm, &fiscal, &program.ctl});
            // Index 4 is May on the zero-based month list, matching the May 2024 dates the seed
            // and the raw queries use.
            form.def_cboMes->setCurrentIndex(4);
            // The clock restarts after the form is built and its month chosen, so building the
            // form stays out of the book's time.
            clock.restart();
            form.PrepareReport();
            report::DocumentPtr doc = form.ppReport1->generate();
            report::exportDocument(*doc, report::Device::PDF, dir.filePath(QStringLiteral("book.pdf")));
            return doc->pageCount();
        },
        [&](CostClock &) { return rawBook(program.dm.conn(), dir.filePath(QStringLiteral("raw.pdf"))); });
    memory.print("icms_book");
    std::printf("icms_book_vs_raw_time_ratio=%.2f\n", rates.rounds.timeRatio());
    return 0;
}
