// The ICMS assessment book of a busy month to PDF: 20,000 documents over 400 CFOPs, computed by
// the month's assessment, then printed through the book screen (parameters, numbering, template,
// pipelines, handlers, page model, PDF) and, in the same run, by the raw path: the same grouped
// SELECTs on RCF_ENTRADA and RCF_SAIDA, the rows painted with QPainter on a QPdfWriter.
// Last line: icms_book_vs_raw_ratio=R (book pages/s divided by raw pages/s).

#include "bench/BenchDatabase.h"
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
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kDocuments = 20000;
constexpr int kPersons = 200;
constexpr int kSuffixes = 67;   // x.100 .. x.166 for each of the six first digits: 402 CFOPs

QString cfopOf(int first, int suffix)
{
    return QStringLiteral("%1.%2").arg(first).arg(100 + suffix);
}

QString seed(db::Connection &c)
{
    c.executeImmediate("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA DE TESTE')");
    const char *states[] = {"BA", "SP", "AM", "RS", "PE", "EX"};
    for (int m = 0; m < 6; ++m)
        db::callProcedure(c, "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", m + 1},
                                                     {"PMU_DESCRICAO", QStringLiteral("CIDADE %1").arg(m + 1)},
                                                     {"PID_UF", states[m]}});
    for (int first : {1, 2, 3, 5, 6, 7})
        for (int s = 0; s < kSuffixes; ++s)
            testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", cfopOf(first, s)},
                                                             {"PCF_DESCRICAO", cfopOf(first, s)},
                                                             {"PCF_CLASSE_FISCAL", "00"},
                                                             {"PCF_TIPO", first < 5 ? "E" : "S"}});
    const int regime = int(db::callProcedure(c, "SP_INSERT_REGIME_TRIBUTARIO", {{"PRE_DESCRICAO", "NORMAL"}})
                               .value("RID_REGIME")
                               .toInt());
    db::callProcedure(c, "SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime}, {"PID_IMPOSTO", 5},
                                                      {"PIR_VIGORA", QDate(2000, 1, 1)}, {"PIR_PERIODO", "M"},
                                                      {"PIR_DEPENDE", 1}});
    SeedBusyMonthBranch(c, regime, kPersons);
    c.executeImmediate("insert into livro_fiscal (id_empresa, id_filial, id_livro, lv_descricao, lv_tipo) "
                       "values (1, 1, 1, 'APURACAO ICMS', '03')");
    c.executeImmediate("insert into numero_fiscal (id_empresa, id_filial, id_livro, lv_ano, lv_numero, lv_inicial) "
                       "values (1, 1, 1, 2024, 1, 1)");

    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    const char *rates[] = {"7", "12", "17", "18"};
    for (int i = 0; i < kDocuments; ++i) {
        const BusyMonthDocument doc = BusyMonthDocumentOf(i, kPersons);
        const bool sale = doc.sale;
        const int place = doc.place;
        const Money base = doc.base;
        const int id = InsertBusyMonthHeader(sale ? saida : entrada, i, doc);
        const int first = (sale ? 5 : 1) + (place == 0 ? 0 : place == 5 ? 2 : 1);
        db::ProcedureCall &item = sale ? itemSaida : itemEntrada;
        item.clear();
        item.set("PID_EMPRESA", 1);
        item.set("PID_FILIAL", 1);
        item.set("PID_LANCAMENTO", id);
        item.set("PID_CODIGO_FISCAL", cfopOf(first, (i / 2) % kSuffixes));
        item.set("PID_IMPOSTO", 5);
        item.set("PIT_ALIQUOTA", Money::parse(QString::fromLatin1(rates[i % 4])));
        item.set("PIT_VALOR_BASE", base);
        item.set("PIT_VALOR_IMPOSTO", base.percent(Money::parse(QString::fromLatin1(rates[i % 4]))));
        item.set("PIT_VALOR_ISENTAS", Money::fromRaw(i % 5 * 10001));
        item.set("PIT_VALOR_OUTRAS", Money::fromRaw(i % 3 * 7));
        item.set("PIT_VALOR_CONTABIL", base);
        item.execute();
    }
    c.commit();
    return QStringLiteral("%1 documents over %2 CFOPs").arg(kDocuments).arg(6 * kSuffixes);
}

// The raw path: the book's grouped SELECTs, painted as plain rows.
int rawBook(db::Connection &c, const QString &file)
{
    QPdfWriter pdf(file);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    pdf.setResolution(300);
    QPainter p(&pdf);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(7);
    p.setFont(font);
    const double mm = pdf.resolution() / 25.4;
    const double lineH = 4.5 * mm;
    const double bottom = 270 * mm;
    int pages = 1;
    double y = 0;
    auto row = [&](const QStringList &cells) {
        if (y + lineH > bottom) {
            pdf.newPage();
            ++pages;
            y = 0;
        }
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
            db::Statement q(c, QStringLiteral("select id_codigo_fiscal, %1 from %2 where id_empresa = 1 and id_filial = 1 and "
                                              "id_imposto = 5 and id_codigo_fiscal like ? and cf_exercicio >= ? and "
                                              "cf_exercicio <= ? and cf_periodo = '1' group by id_codigo_fiscal order by id_codigo_fiscal")
                                   .arg(sums, QLatin1String(view)));
            q.bind(0, QStringLiteral("%1.%").arg(d));
            q.bind(1, QDate(2024, 5, 1));
            q.bind(2, QDate(2024, 5, 31));
            for (q.open(); q.next();) {
                QStringList cells{q.value(0).toString()};
                for (int k : {5, 1, 2, 3, 4})
                    cells << display::formatNumber(QStringLiteral("#,##0.00"), q.value(k).toMoney());
                row(cells);
            }
        }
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
    p.end();
    return pages;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("icms_book.fdb"), seed);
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
    QElapsedTimer t;
    t.start();
    fiscal.Calcula_Apuracao(1, 1, QDate(2024, 5, 1));
    fiscal.LoadRegimeTaxes(int(fiscal.Get_Filial(1, 1, QDate(2024, 5, 1), QStringLiteral("ID_REGIME"), 0, true).toInt()), false);
    fiscal.Set_SituacaoApuracao(1, 1, QDate(2024, 5, 1), QLatin1Char('2'));
    std::printf("month computed in %.1f s\n", t.elapsed() / 1000.0);

    // Each path once unmeasured (cold cache), then five measured runs each, alternating.
    double bookSeconds = 0, rawSeconds = 0;
    int bookPages = 0, rawPages = 0;
    for (int pass = 0; pass <= 5; ++pass) {
        TRpt_RegistroICMS form(books::BookEnv{&dm, &fiscal, &ctl});
        form.def_cboMes->setCurrentIndex(4);
        t.restart();
        form.PrepareReport();
        report::DocumentPtr doc = form.ppReport1->generate();
        report::exportDocument(*doc, report::Device::PDF, dir.filePath(QStringLiteral("book.pdf")));
        const double book = t.nsecsElapsed() / 1e9;
        t.restart();
        const int raw = rawBook(dm.conn(), dir.filePath(QStringLiteral("raw.pdf")));
        const double rawTime = t.nsecsElapsed() / 1e9;
        if (pass == 0)
            continue;
        bookSeconds += book;
        bookPages += doc->pageCount();
        rawSeconds += rawTime;
        rawPages += raw;
    }
    const double bookRate = bookPages / bookSeconds, rawRate = rawPages / rawSeconds;
    std::printf("book: %d pages in %.3f s (%.1f pages/s); raw: %d pages in %.3f s (%.1f pages/s)\n", bookPages,
                bookSeconds, bookRate, rawPages, rawSeconds, rawRate);
    sysControl = nullptr;
    std::printf("icms_book_vs_raw_ratio=%.2f\n", bookRate / rawRate);
    return 0;
}
