// The purchases conference of a busy branch month to PDF: 20,000 purchases with 60,000 tax lines
// of 200 persons, prepared by TRpt_ConfEntrada and printed through ConfEntrada.rtm (statements,
// pipelines, the lines of each document, handlers, page model, PDF), and in the same run by the
// raw path: one SELECT of the same documents and one of their lines in report order, painted
// with QPainter on a QPdfWriter as the template lays them out (the same bands, cells, fonts and
// resolution: equal work). Pages and totals are compared. "--phases" tells the CPU time of the
// report's parts alone (its listing, its first document, its totals, its pages made without
// painting) beside the raw path's statements.
// The month is a trading company's of Salvador (BA), its branch with a valid CNPJ and Bahia
// registration: invoices ("NF", series 1) from the busy month's 200 persons, given valid CNPJs and
// registrations of their states (a sixth each in BA, SP, AM, RS, PE and abroad, without one).
// CFOPs by origin (1.102 Bahia, 2.102 other states, 3.102 imports); each invoice has three lines:
// ICMS at its origin's rate (18 % in the state and on imports, 7 % from SP and RS, 12 % from AM and
// PE), then from manufacturers (three in five) IPI at 5, 10 or 15 % on the whole, from the others
// ICMS of goods at a reduced rate (7 % in the state, 4 % imported goods), and a line of exempt
// goods (ICMS at 0 %, the amount exempt; a tenth of them with other amounts). Bases in cents from
// R$ 150,00 to about R$ 12.000,00, taxes rounded to the cent.
// "--size N" (or a first argument) gives the month's documents, "--passes N" the measured runs of
// each path (3; each path also runs once unmeasured first). The report first runs once alone:
// report_added_mb and report_peak_mb tell the memory that run took over the process's size before
// it (the report goes to its PDF file page by page); compare_added_mb and compare_peak_mb the
// same over the comparison, the raw path (which keeps the month's lines by document) included.
// "--keep-pdf FILE" keeps a copy of the report's PDF (of its first run) as FILE, to be looked at.
// "--page-cache-mb N" asks the engine for a page cache of N MB instead of the program's own sizing
// (half the database, up to 65535 pages), to tell the report's memory apart from the cache's.
// Then conference_pdf_vs_raw_speed_ratio (report pages/s ÷ raw pages/s for the same pages, higher
// is better), conference_pdf_vs_raw_cpu_time_ratio (the report's process CPU time ÷ the raw path's)
// and, last, conference_pdf_vs_raw_time_ratio (report time ÷ raw time for the same pages; lower is
// better), each the median of the rounds' own. With "--passes 0" the report runs alone only and no ratio is told (for a month too
// big to compare). "--preview" measures the conference's preview tab instead
// (bench/PreviewBench.h says what it tells).

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "bench/PreviewBench.h"
#include "fiscal/reports/ConferenceReport.h"
#include "framework/db/Statement.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "framework/routines/DisplayFormats.h"

#include <QApplication>
#include <QDateEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <cstdlib>

namespace {

int documents = 20000;
constexpr int kLinesPerDocument = 3;
constexpr int kPersons = 200;
const char *const kPlaces[] = {"BA", "SP", "AM", "RS", "PE", "EX"};   // person p in kPlaces[p % 6]

QString seed(db::Connection &c)
{
    SeedBusyMonthPlaces(c, QStringLiteral("EMPRESA DE TESTE"));
    SeedCfops(c, {{"1.102", "E"}, {"2.102", "E"}, {"3.102", "E"}});
    const int regime = InsertRegime(c, "NORMAL");
    SeedBusyMonthBranch(c, regime, kPersons);
    db::Statement branch(c, QStringLiteral("update filial set fl_cgc = ?, fl_inscricaoestadual = ? where id_empresa = 1 and id_filial = 1"));
    branch.bind(0, ValidCnpj(34567890));
    branch.bind(1, ValidIe("BA", 77));
    branch.execute();
    db::Statement person(c, QStringLiteral("update representante set re_cgc = ?, re_inscricao_estadual = ? "
                                           "where id_empresa = 1 and id_representante = ?"));
    for (int p = 1; p <= kPersons; ++p) {
        const auto [cnpj, ie] = PartyIds(p, kPlaces[p % 6]);
        person.bind(0, cnpj);
        person.bind(1, ie.isEmpty() ? db::Value() : db::Value(ie));
        person.bind(2, p);
        person.execute();
    }
    db::Statement ipiId(c, QStringLiteral("select min(id_imposto) from imposto where im_tipo = '03'"));
    ipiId.open();
    ipiId.next();
    const int ipi = ipiId.value(0).toInt32();
    ipiId.close();
    c.startTransaction();
    db::Statement doc(c, QStringLiteral("insert into lancamento_entrada (id_empresa, id_filial, id_lancamento, la_especie, "
                                        "la_serie, la_nota_fiscal, id_representante, la_emissao, la_entrada, la_valor_contabil, la_tipo) "
                                        "values (1, 1, ?, 'NF', '1', ?, ?, ?, ?, ?, '1')"));
    db::Statement line(c, QStringLiteral("insert into item_lancamento_entrada (id_empresa, id_filial, id_lancamento, id_imposto, "
                                         "it_aliquota, id_codigo_fiscal, it_valor_base, it_valor_imposto, it_valor_isentas, "
                                         "it_valor_outras) values (1, 1, ?, ?, ?, ?, ?, ?, ?, ?)"));
    auto cents = [](int64_t c) { return Money::fromRaw(c * 100); };
    for (int i = 0; i < documents; ++i) {
        const int p = 1 + i % kPersons;
        const int place = p % 6;
        const QDate entry(2024, 5, 1 + i % 31);
        const bool manufacturer = i % 5 < 3;
        const Money base = cents(15000 + int64_t(i) * 7919 % 1185001);
        const Money reduced = manufacturer ? Money() : cents(base.raw() / 300);
        const Money main = base - reduced;
        const Money exempt = cents(1000 + int64_t(i) * 131 % 50001);
        const Money other = i % 10 == 0 ? cents(500 + i % 997) : Money();
        const Money mainRate = Money::fromInt(place == 0 || place == 5 ? 18 : place == 1 || place == 3 ? 7 : 12);
        const Money secondRate = manufacturer ? Money::fromInt(5 * (1 + i % 3)) : Money::fromInt(place == 0 ? 7 : 4);
        doc.bind(0, i + 1);
        doc.bind(1, i + 1);
        doc.bind(2, p);
        doc.bind(3, entry.addDays(-(i % 4)));
        doc.bind(4, entry);
        doc.bind(5, base + exempt + other + (manufacturer ? base.percentInCents(secondRate) : Money()));
        doc.execute();
        const QString cfop = QStringLiteral("%1.102").arg(place == 0 ? 1 : place == 5 ? 3 : 2);
        struct Line { int tax; Money rate, base, exempt, other; };
        const Line lines[kLinesPerDocument] = {{5, mainRate, main, Money(), Money()},
                                               {manufacturer ? ipi : 5, secondRate, manufacturer ? base : reduced, Money(), Money()},
                                               {5, Money(), Money(), exempt, other}};
        for (const Line &l : lines) {
            line.bind(0, i + 1);
            line.bind(1, l.tax);
            line.bind(2, l.rate);
            line.bind(3, cfop);
            line.bind(4, l.base);
            line.bind(5, l.base.percentInCents(l.rate));
            line.bind(6, l.exempt);
            line.bind(7, l.other);
            line.execute();
        }
    }
    c.commit();
    return QStringLiteral("%1 purchases, %2 tax lines, %3 persons").arg(documents).arg(documents * kLinesPerDocument).arg(kPersons);
}

// The raw path, painting what ConfEntrada.rtm prints, in its band heights and fonts (A4, margins
// 6.35 mm; on every page the header of 22 mm with the title, the branch, the period and the page,
// and the footer of 5 with its rule and name; the column titles of 6 on the first page; a document
// of 5 with its eight cells, its lines of 4 with seven cells each; the summary of 5.5 with its
// captions, then the period's totals tax by tax, 4 each), on a QPdfWriter at the report's 600
// dpi. Its statements read what it prints. The page number is printed with the pages so far: the
// raw path does not go back to fill the count of pages. Pages and the tax total.
std::pair<int, Money> rawReport(db::Connection &c, const QString &file)
{
    QPdfWriter pdf(file);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                                  QPageLayout::Millimeter));
    pdf.setResolution(600);
    QPainter p(&pdf);
    const double mm = pdf.resolution() / 25.4;
    QFont fonts[4];   // 10 bold (title), 7, 7 bold, 6
    const std::pair<double, bool> specs[4] = {{10, true}, {7, false}, {7, true}, {6, false}};
    for (int i = 0; i < 4; ++i) {
        fonts[i] = QFont(QStringLiteral("DejaVu Sans"));
        fonts[i].setPointSizeF(specs[i].first);
        fonts[i].setBold(specs[i].second);
    }
    enum { Title, Plain, Bold, Small };
    const double width = 197, top = 22, bottom = 297 - 2 * 6.35 - 5;
    auto text = [&](int font, double x, double y, double w, const QString &t, Qt::Alignment a = Qt::AlignLeft) {
        p.setFont(fonts[font]);
        p.drawText(QRectF(x * mm, y * mm, w * mm, 4 * mm), int(a), t);
    };
    auto rule = [&](double y) { p.drawLine(QPointF(0, y * mm), QPointF(width * mm, y * mm)); };

    db::Statement branch(c, QStringLiteral("select e.em_nomerazao, f.fl_nome, f.fl_cgc from filial f join empresa e on "
                                           "e.id_empresa = f.id_empresa where f.id_empresa = 1 and f.id_filial = 1"));
    branch.open();
    branch.next();
    const QString company = branch.value(0).toString(), branchName = branch.value(1).toString(),
                  cnpj = branch.value(2).toString();
    branch.close();
    const QString start = display::dateText(QDate(2024, 5, 1)), end = display::dateText(QDate(2024, 5, 31));
    int pages = 1;
    auto header = [&] {
        text(Title, 0, 0, width, QStringLiteral("CONFERÊNCIA DOS LANÇAMENTOS DE ENTRADA"), Qt::AlignHCenter);
        text(Bold, 0, 6, 20, QStringLiteral("EMPRESA:"));
        text(Plain, 20, 6, 110, company);
        text(Bold, 0, 10, 20, QStringLiteral("FILIAL:"));
        text(Plain, 20, 10, 110, branchName);
        text(Bold, 0, 14, 20, QStringLiteral("C.N.P.J.:"));
        text(Plain, 20, 14, 50, cnpj);
        text(Bold, 135, 6, 20, QStringLiteral("PERÍODO:"));
        text(Plain, 155, 6, 20, start);
        text(Plain, 175, 6, 4, QStringLiteral("a"));
        text(Plain, 179, 6, 20, end);
        text(Bold, 135, 10, 20, QStringLiteral("PÁGINA:"));
        text(Plain, 155, 10, 42, QStringLiteral("Página %1").arg(pages));
        rule(19);
    };
    auto footer = [&] {
        rule(bottom);
        text(Small, 0, bottom + 1, 60, QStringLiteral("Valtri"));
    };
    double y = top;
    header();
    auto room = [&](double height) {
        if (y + height > bottom) {
            footer();
            pdf.newPage();
            ++pages;
            header();
            y = top;
        }
    };
    const char *const titles[] = {"DATA", "ESP.", "SÉRIE", "NÚMERO", "PESSOA", "UF", "PAGTO"};
    const double tx[] = {0, 19, 28, 37, 70, 141, 150}, tw[] = {18, 8, 8, 30, 70, 8, 16};
    for (int i = 0; i < 7; ++i)
        text(Bold, tx[i], y, tw[i], QString::fromUtf8(titles[i]));
    text(Bold, 167, y, 30, QStringLiteral("VALOR CONTÁBIL"), Qt::AlignRight);
    rule(y + 5);
    y += 6;

    db::Statement docs(c, QStringLiteral("select d.id_lancamento, d.la_entrada, d.la_especie, d.la_serie, d.la_nota_fiscal, "
                                         "r.re_razao_social, m.id_uf, d.la_tipo, d.la_valor_contabil from lancamento_entrada d "
                                         "join representante r on r.id_empresa = d.id_empresa and r.id_representante = d.id_representante "
                                         "join municipio m on m.id_municipio = r.id_municipio "
                                         "where d.id_empresa = 1 and d.id_filial = 1 and d.la_entrada between ? and ? "
                                         "order by d.la_entrada, d.la_especie, d.la_serie, d.la_nota_fiscal, d.id_lancamento"));
    db::Statement lines(c, QStringLiteral("select i.id_lancamento, i.id_imposto, i.id_codigo_fiscal, i.it_aliquota, i.it_valor_base, "
                                          "i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, t.im_titulo from item_lancamento_entrada i "
                                          "join imposto t on t.id_imposto = i.id_imposto "
                                          "join lancamento_entrada d on d.id_empresa = i.id_empresa and d.id_filial = i.id_filial "
                                          "and d.id_lancamento = i.id_lancamento where d.id_empresa = 1 and d.id_filial = 1 and "
                                          "d.la_entrada between ? and ? order by i.id_lancamento, i.id_imposto, i.id_codigo_fiscal, i.it_aliquota"));
    for (db::Statement *s : {&docs, &lines}) {
        s->bind(0, QDate(2024, 5, 1));
        s->bind(1, QDate(2024, 5, 31));
    }
    // The lines of each document, by document, and the totals tax by tax.
    struct Line { QString cells[7]; };
    QHash<int, QList<Line>> byDoc;
    std::map<int, std::pair<QString, std::array<Money, 4>>> byTax;
    Money tax;
    const QString amount = QStringLiteral("#,##0.00");
    for (lines.open(); lines.next();) {
        Line l;
        l.cells[0] = lines.value(8).toString();
        l.cells[1] = lines.value(2).toString();
        l.cells[2] = display::formatNumber(QStringLiteral("0.00"), lines.value(3).toMoney());
        auto &[title, sums] = byTax[int(lines.value(1).toInt())];
        title = l.cells[0];
        for (int k = 0; k < 4; ++k) {
            const Money m = lines.value(4 + k).toMoney();
            l.cells[3 + k] = display::formatNumber(amount, m);
            sums[size_t(k)] += m;
        }
        tax += lines.value(5).toMoney();
        byDoc[int(lines.value(0).toInt())].append(l);
    }
    const double lx[] = {10, 41, 54, 67, 93, 119, 145}, lw[] = {30, 12, 12, 25, 25, 25, 25};
    for (docs.open(); docs.next();) {
        room(5);
        const QString term = docs.value(7).toString().trimmed();
        text(Plain, 0, y, 18, display::dateText(docs.value(1).toDate()));
        text(Plain, 19, y, 8, docs.value(2).toString());
        text(Plain, 28, y, 8, docs.value(3).toString());
        text(Plain, 37, y, 20, display::formatNumber(QStringLiteral("000000"), qint64(docs.value(4).toInt())));
        text(Plain, 70, y, 70, docs.value(5).toString());
        text(Plain, 141, y, 8, docs.value(6).toString());
        text(Plain, 150, y, 16, term == QLatin1String("0") ? QStringLiteral("À Vista")
                                : term == QLatin1String("1") ? QStringLiteral("À Prazo") : QStringLiteral(" "));
        text(Bold, 167, y, 30, display::formatNumber(amount, docs.value(8).toMoney()), Qt::AlignRight);
        y += 5;
        for (const Line &l : byDoc.value(int(docs.value(0).toInt()))) {
            room(4);
            for (int k = 0; k < 7; ++k)
                text(Small, lx[k], y, lw[k], l.cells[k], k > 1 ? Qt::AlignRight : Qt::AlignLeft);
            y += 4;
        }
    }
    room(5.5);
    rule(y);
    text(Bold, 0, y + 1, 40, QStringLiteral("TOTAIS DO PERÍODO"));
    const char *const captions[] = {"BASE", "IMPOSTO", "ISENTAS", "OUTRAS"};
    for (int k = 0; k < 4; ++k)
        text(Bold, lx[3 + k], y + 1, 25, QString::fromLatin1(captions[k]), Qt::AlignRight);
    y += 5.5;
    for (const auto &[id, t] : byTax) {
        room(4);
        text(Bold, 0, y, 65, t.first);
        for (int k = 0; k < 4; ++k)
            text(Bold, lx[3 + k], y, 25, display::formatNumber(amount, t.second[size_t(k)]), Qt::AlignRight);
        y += 4;
    }
    footer();
    p.end();
    return {pages, tax};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BenchArgs args = ParseBenchArgs(argc, argv, documents);
    const previewbench::Mode mode = previewbench::TakeMode(args.positional);
    int passes = 3;
    for (int i = 0; i < args.positional.size(); ++i)
        if (args.positional[i] == QLatin1String("--passes") && i + 1 < args.positional.size()) {
            passes = std::max(0, args.positional[i + 1].toInt());
            args.positional.remove(i, 2);
            break;
        } else if (args.positional[i].startsWith(QLatin1String("--passes="))) {
            passes = std::max(0, args.positional[i].mid(9).toInt());
            args.positional.remove(i);
            break;
        }
    int pageCacheMb = db::ConnectParams::kPageCacheAuto;
    for (int i = 0; i + 1 < args.positional.size(); ++i)
        if (args.positional[i] == QLatin1String("--page-cache-mb")) {
            pageCacheMb = std::max(1, args.positional[i + 1].toInt());
            args.positional.remove(i, 2);
            break;
        }
    QString keepPdf;
    for (int i = 0; i + 1 < args.positional.size(); ++i)
        if (args.positional[i] == QLatin1String("--keep-pdf")) {
            keepPdf = args.positional[i + 1];
            args.positional.remove(i, 2);
            break;
        }
    const bool phases = args.positional.removeAll(QStringLiteral("--phases")) > 0;
    if (!args.positional.isEmpty())
        args.size = std::max(1, args.positional.first().toInt());
    documents = args.size;
    QTemporaryDir dir;
    db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("conference.fdb"), seed);
    params.pageCacheMb = pageCacheMb;
    BenchProgram program(params, true);
    // The engine's page cache fills as the report reads the month and counts in the memory told.
    std::printf("page cache: %d pages\n", program.dm.conn().pageBuffers());
    sysDataModules = &program.dm;
    sysDataModules_Fiscal = program.fiscal.get();

    if (mode.preview) {
        const books::BookEnv env{&program.dm, program.fiscal.get(), &program.ctl};
        auto prepared = [&](TRpt_ConfEntrada &form) {
            form.per_Inicial->setDate(QDate(2024, 5, 1));
            form.per_Final->setDate(QDate(2024, 5, 31));
            form.PrepareReport();
        };
        int rc = 0;
        try {
            rc = previewbench::Run(
                "conference", mode,
                [&] {
                    TRpt_ConfEntrada form(env);
                    prepared(form);
                    previewbench::DroppedPages dropped;
                    form.ppReport1->generate(dropped);
                },
                [&] {
                    TRpt_ConfEntrada form(env);
                    previewbench::TimedPrepare([&] { prepared(form); });
                    form.ppReport1->preview();
                },
                [&] {
                    TRpt_ConfEntrada form(env);
                    prepared(form);
                    return form.ppReport1->generate()->pageCount();
                });
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the conference stopped: %s\n", e.what());
            rc = 1;
        }
        sysDataModules = nullptr;
        sysDataModules_Fiscal = nullptr;
        return rc;
    }

    if (phases) {
        // Where the report's time goes, each part alone (process CPU ms): its listing's
        // statement read to the end, its totals tax by tax, its pages made and let go, and the
        // raw path's two statements read to the end.
        const books::BookEnv env{&program.dm, program.fiscal.get(), &program.ctl};
        auto cpu = [](const char *what, const std::function<void()> &f) {
            for (int round = 0; round < 2; ++round) {
                const double before = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
                f();
                if (round == 1)
                    std::printf("phase %s: %.0f ms\n", what, CpuMs(CLOCK_PROCESS_CPUTIME_ID) - before);
            }
        };
        TRpt_ConfEntrada form(env);
        form.per_Inicial->setDate(QDate(2024, 5, 1));
        form.per_Final->setDate(QDate(2024, 5, 31));
        cpu("prepare", [&] { form.PrepareReport(); });
        cpu("listing", [&] {
            auto c = form.Data().cursor();
            int n = 0;
            for (c->open(); c->next();)
                n += int(c->lines().rows.size());
        });
        cpu("listing's first document", [&] {
            auto c = form.Data().cursor();
            c->open();
            c->next();
        });
        cpu("totals by tax", [&] { form.Data().totalsByTax(); });
        cpu("pages made", [&] {
            form.PrepareReport();
            previewbench::DroppedPages dropped;
            form.ppReport1->generate(dropped);
        });
        cpu("raw statements", [&] {
            for (const char *sql : {"select d.id_lancamento, d.la_entrada, d.la_especie, d.la_serie, d.la_nota_fiscal, "
                                    "r.re_razao_social, m.id_uf, d.la_tipo, d.la_valor_contabil from lancamento_entrada d "
                                    "join representante r on r.id_empresa = d.id_empresa and r.id_representante = d.id_representante "
                                    "join municipio m on m.id_municipio = r.id_municipio "
                                    "where d.id_empresa = 1 and d.id_filial = 1 and d.la_entrada between ? and ? "
                                    "order by d.la_entrada, d.la_especie, d.la_serie, d.la_nota_fiscal, d.id_lancamento",
                                    "select i.id_lancamento, i.id_imposto, i.id_codigo_fiscal, i.it_aliquota, i.it_valor_base, "
                                    "i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, t.im_titulo from item_lancamento_entrada i "
                                    "join imposto t on t.id_imposto = i.id_imposto "
                                    "join lancamento_entrada d on d.id_empresa = i.id_empresa and d.id_filial = i.id_filial "
                                    "and d.id_lancamento = i.id_lancamento where d.id_empresa = 1 and d.id_filial = 1 and "
                                    "d.la_entrada between ? and ? order by i.id_lancamento, i.id_imposto, i.id_codigo_fiscal, i.it_aliquota"}) {
                db::Statement st(program.dm.conn(), QString::fromLatin1(sql));
                st.bind(0, QDate(2024, 5, 1));
                st.bind(1, QDate(2024, 5, 31));
                for (st.open(); st.next();)
                    for (int i = 0; i < st.columnCount(); ++i)
                        st.value(i);
            }
        });
        sysDataModules = nullptr;
        sysDataModules_Fiscal = nullptr;
        return 0;
    }

    Money reportTax, rawTax;
    auto report = [&](CostClock &t) {
        TRpt_ConfEntrada form(books::BookEnv{&program.dm, program.fiscal.get(), &program.ctl});
        form.per_Inicial->setDate(QDate(2024, 5, 1));
        form.per_Final->setDate(QDate(2024, 5, 31));
        t.restart();
        form.PrepareReport();
        const int pages = form.ppReport1->exportPdf(dir.filePath(QStringLiteral("report.pdf")));
        reportTax = form.Data().totals().tax;
        return pages;
    };
    {
        const PeakMemory memory;
        CostClock t;
        const int pages = report(t);
        const double s = t.cost().ms / 1e3;
        std::printf("report alone: %d pages in %.2f s (%.1f pages/s), tax total %s\n", pages, s, pages / s,
                    qPrintable(reportTax.toString(2)));
        memory.print("report");
    }
    if (!keepPdf.isEmpty()) {
        QFile::remove(keepPdf);
        if (!QFile::copy(dir.filePath(QStringLiteral("report.pdf")), keepPdf))
            std::fprintf(stderr, "could not keep the PDF as %s\n", qPrintable(keepPdf));
    }
    if (passes == 0) {
        sysDataModules = nullptr;
        sysDataModules_Fiscal = nullptr;
        return 0;
    }

    // Each path once unmeasured (cold cache), then the measured runs of each, side by side. The
    // process's CPU time of each run beside its wall time: the engine runs in the process, so it
    // counts the statements as well, and a busy machine does not stretch it as it does the clock.
    const PeakMemory memory;
    const PageComparison rates = ComparePages(
        "report", passes, report,
        [&](CostClock &) {
            const auto [raw, tax] = rawReport(program.dm.conn(), dir.filePath(QStringLiteral("raw.pdf")));
            rawTax = tax;
            return raw;
        },
        true);
    std::printf("pages equal: %s; tax totals %s and %s\n", rates.systemPages == rates.rawPages ? "yes" : "no",
                qPrintable(reportTax.toString(2)), qPrintable(rawTax.toString(2)));
    sysDataModules = nullptr;
    sysDataModules_Fiscal = nullptr;
    memory.print("compare");
    std::printf("conference_pdf_vs_raw_speed_ratio=%.2f\n", rates.rounds.speedRatio());
    std::printf("conference_pdf_vs_raw_cpu_time_ratio=%.2f\n", rates.rounds.cpuTimeRatio());
    std::printf("conference_pdf_vs_raw_time_ratio=%.2f\n", rates.rounds.timeRatio());
    return 0;
}
