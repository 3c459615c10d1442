// The purchases conference of a busy branch month to PDF: 20,000 purchases with 60,000 tax lines
// of 200 persons, prepared by TRpt_ConfEntrada and printed through ConfEntrada.rtm (statements,
// pipelines, the lines of each document, handlers, page model, PDF), and in the same run by the
// raw path: one SELECT of the same documents and one of their lines in report order, painted
// with QPainter on a QPdfWriter in the template's band heights. Pages and totals are compared.
// Last line: conference_pdf_vs_raw_ratio=R (report pages/s divided by raw pages/s).

#include "bench/BenchDatabase.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/reports/ConferenceReport.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "framework/routines/DisplayFormats.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kDocuments = 20000;
constexpr int kLinesPerDocument = 3;
constexpr int kPersons = 200;

QString seed(db::Connection &c)
{
    c.executeImmediate("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA DE TESTE')");
    const char *states[] = {"BA", "SP", "AM", "RS", "PE", "EX"};
    for (int m = 0; m < 6; ++m)
        db::callProcedure(c, "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", m + 1},
                                                     {"PMU_DESCRICAO", QStringLiteral("CIDADE %1").arg(m + 1)},
                                                     {"PID_UF", states[m]}});
    for (const char *cfop : {"1.102", "2.102", "3.102"})
        testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", cfop}, {"PCF_DESCRICAO", cfop},
                                                         {"PCF_CLASSE_FISCAL", "00"}, {"PCF_TIPO", "E"}});
    const int regime = int(db::callProcedure(c, "SP_INSERT_REGIME_TRIBUTARIO", {{"PRE_DESCRICAO", "NORMAL"}})
                               .value("RID_REGIME")
                               .toInt());
    SeedBusyMonthBranch(c, regime, kPersons);
    c.startTransaction();
    db::Statement doc(c, QStringLiteral("insert into lancamento_entrada (id_empresa, id_filial, id_lancamento, la_especie, "
                                        "la_serie, la_nota_fiscal, id_representante, la_entrada, la_valor_contabil, la_tipo) "
                                        "values (1, 1, ?, 'NF', '1', ?, ?, ?, ?, '1')"));
    db::Statement line(c, QStringLiteral("insert into item_lancamento_entrada (id_empresa, id_filial, id_lancamento, id_imposto, "
                                         "it_aliquota, id_codigo_fiscal, it_valor_base, it_valor_imposto, it_valor_isentas, "
                                         "it_valor_outras) values (1, 1, ?, 5, ?, ?, ?, ?, ?, ?)"));
    const char *cfops[] = {"1.102", "2.102", "3.102"};
    for (int i = 0; i < kDocuments; ++i) {
        const Money base = Money::fromRaw(1000000 + int64_t(i % 9973) * 1234);
        doc.bind(0, i + 1);
        doc.bind(1, i + 1);
        doc.bind(2, 1 + i % kPersons);
        doc.bind(3, QDate(2024, 5, 1 + i % 31));
        doc.bind(4, base);
        doc.execute();
        for (int l = 0; l < kLinesPerDocument; ++l) {
            line.bind(0, i + 1);
            line.bind(1, Money::fromInt(7 + l * 5));
            line.bind(2, QString::fromLatin1(cfops[l]));
            line.bind(3, base);
            line.bind(4, base.percent(Money::fromInt(7 + l * 5)));
            line.bind(5, Money::fromRaw(i % 5 * 10001));
            line.bind(6, Money::fromRaw(i % 3 * 7));
            line.execute();
        }
    }
    c.commit();
    return QStringLiteral("%1 purchases, %2 tax lines, %3 persons").arg(kDocuments).arg(kDocuments * kLinesPerDocument).arg(kPersons);
}

// The raw path, in the template's band heights (A4, margins 6.35 mm, header 22, column titles 6
// on the first page, document 5, line 4, summary 11, footer 5): pages and the tax total.
std::pair<int, Money> rawReport(db::Connection &c, const QString &file)
{
    QPdfWriter pdf(file);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(6.35, 6.35, 6.35, 6.35), QPageLayout::Millimeter));
    pdf.setResolution(300);
    QPainter p(&pdf);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(7);
    p.setFont(font);
    const double mm = pdf.resolution() / 25.4;
    const double top = 22, bottom = 297 - 2 * 6.35 - 5;
    int pages = 1;
    double y = top + 6;
    auto band = [&](double height, const QStringList &cells, const double *xs, const double *ws) {
        if (y + height > bottom) {
            pdf.newPage();
            ++pages;
            y = top;
        }
        for (int i = 0; i < cells.size(); ++i)
            p.drawText(QRectF(xs[i] * mm, y * mm, ws[i] * mm, height * mm), i > 3 ? Qt::AlignRight : Qt::AlignLeft, cells[i]);
        y += height;
    };
    db::Statement docs(c, QStringLiteral("select d.id_lancamento, d.la_entrada, d.la_especie, d.la_serie, d.la_nota_fiscal, "
                                         "r.re_razao_social, m.id_uf, d.la_valor_contabil from lancamento_entrada d "
                                         "join representante r on r.id_empresa = d.id_empresa and r.id_representante = d.id_representante "
                                         "join municipio m on m.id_municipio = r.id_municipio "
                                         "where d.id_empresa = 1 and d.id_filial = 1 and d.la_entrada between ? and ? "
                                         "order by d.la_entrada, d.la_especie, d.la_serie, d.la_nota_fiscal, d.id_lancamento"));
    db::Statement lines(c, QStringLiteral("select i.id_lancamento, i.id_codigo_fiscal, i.it_aliquota, i.it_valor_base, "
                                          "i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras from item_lancamento_entrada i "
                                          "join lancamento_entrada d on d.id_empresa = i.id_empresa and d.id_filial = i.id_filial "
                                          "and d.id_lancamento = i.id_lancamento where d.id_empresa = 1 and d.id_filial = 1 and "
                                          "d.la_entrada between ? and ? order by i.id_lancamento, i.id_imposto, i.id_codigo_fiscal, i.it_aliquota"));
    for (db::Statement *s : {&docs, &lines}) {
        s->bind(0, QDate(2024, 5, 1));
        s->bind(1, QDate(2024, 5, 31));
    }
    // The lines of each document, by document.
    QHash<int, QList<QStringList>> byDoc;
    Money tax;
    for (lines.open(); lines.next();) {
        QStringList cells{QStringLiteral("ICMS"), lines.value(1).toString(), display::formatNumber(QStringLiteral("0.00"), lines.value(2).toMoney())};
        for (int k : {3, 4, 5, 6})
            cells << display::formatNumber(QStringLiteral("#,##0.00"), lines.value(k).toMoney());
        tax += lines.value(4).toMoney();
        byDoc[int(lines.value(0).toInt())].append(cells);
    }
    const double dx[] = {0, 19, 28, 37, 167, 141, 70}, dw[] = {18, 8, 8, 20, 30, 8, 70};
    const double lx[] = {10, 41, 54, 67, 93, 119, 145}, lw[] = {30, 12, 12, 25, 25, 25, 25};
    for (docs.open(); docs.next();) {
        band(5, {docs.value(1).toDate().toString(QStringLiteral("dd/MM/yyyy")), docs.value(2).toString(), docs.value(3).toString(),
                 QString::number(docs.value(4).toInt()), display::formatNumber(QStringLiteral("#,##0.00"), docs.value(7).toMoney())},
             dx, dw);
        for (const QStringList &cells : byDoc.value(int(docs.value(0).toInt())))
            band(4, cells, lx, lw);
    }
    band(11, {QStringLiteral("TOTAIS DO PERÍODO")}, lx, lw);
    p.end();
    return {pages, tax};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("conference.fdb"), seed);
    TsysDataModules dm;
    dm.ValtriServer->Open(params);
    TsysControl ctl;
    ctl.Empresa = 1;
    ctl.Estabelecimento = 1;
    ctl.Ano = 2024;
    ctl.Mes = 5;
    ctl.Reports = QStringLiteral(VT_SOURCE_DIR "/reports/");
    sysControl = &ctl;
    TsysDataModules_Fiscal fiscal(nullptr, &dm, &ctl);
    sysDataModules = &dm;
    sysDataModules_Fiscal = &fiscal;

    // Each path once unmeasured (cold cache), then three measured runs each, alternating.
    QElapsedTimer t;
    double reportSeconds = 0, rawSeconds = 0;
    int reportPages = 0, rawPages = 0;
    Money reportTax, rawTax;
    for (int pass = 0; pass <= 3; ++pass) {
        TRpt_ConfEntrada form(books::BookEnv{&dm, &fiscal, &ctl});
        form.per_Inicial->setDate(QDate(2024, 5, 1));
        form.per_Final->setDate(QDate(2024, 5, 31));
        t.restart();
        form.PrepareReport();
        report::DocumentPtr doc = form.ppReport1->generate();
        report::exportDocument(*doc, report::Device::PDF, dir.filePath(QStringLiteral("report.pdf")));
        const double reportTime = t.nsecsElapsed() / 1e9;
        reportTax = form.Data().totals().tax;
        t.restart();
        const auto [raw, tax] = rawReport(dm.conn(), dir.filePath(QStringLiteral("raw.pdf")));
        const double rawTime = t.nsecsElapsed() / 1e9;
        rawTax = tax;
        std::printf("pass %d: report %d pages in %.2f s, raw %d pages in %.2f s\n", pass, doc->pageCount(), reportTime, raw, rawTime);
        if (pass == 0)
            continue;
        reportSeconds += reportTime;
        reportPages += doc->pageCount();
        rawSeconds += rawTime;
        rawPages += raw;
    }
    const double reportRate = reportPages / reportSeconds, rawRate = rawPages / rawSeconds;
    std::printf("report: %d pages in %.3f s (%.1f pages/s); raw: %d pages in %.3f s (%.1f pages/s)\n", reportPages,
                reportSeconds, reportRate, rawPages, rawSeconds, rawRate);
    std::printf("pages equal: %s; tax totals %s and %s\n", reportPages == rawPages ? "yes" : "no",
                qPrintable(reportTax.toString(2)), qPrintable(rawTax.toString(2)));
    sysControl = nullptr;
    sysDataModules = nullptr;
    sysDataModules_Fiscal = nullptr;
    std::printf("conference_pdf_vs_raw_ratio=%.2f\n", reportRate / rawRate);
    return 0;
}
