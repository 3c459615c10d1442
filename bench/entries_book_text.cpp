// The book of entries of a month of 20,000 purchases (about 40,000 rows) as synthetic line-printer
// pages: through the book's screen (numbering, one read of the month's lines, summaries, the
// month writer on TRDprint, the pages finished, not printed) and, in the same run, by the raw
// path: one SELECT of the same lines joined to their headers and the book's page text written by
// hand from them (headings, rows, page and month totals, values by state) straight into text
// pages. Both write their pages to a printer file page by page, as a print to paper does, and
// the run stops when the two files differ: the figures compare the same pages. The month is a trading company's (EntriesBookBench.h says its mix); "--size N" (or a
// first argument) gives the month's documents. book_added_mb and book_peak_mb tell the memory
// the run took over its start. Any failure of either path ends the run with its message.
// "--preview" measures the book's text preview instead (bench/PreviewBench.h says what it tells;
// the whole document there is the job kept in memory and written to a printer file).
// Last line: entries_book_text_vs_raw_time_ratio=R (book time ÷ raw time for the same pages, the
// median of the rounds' own; lower is better).

#include "bench/BenchOptions.h"
#include "bench/EntriesBookBench.h"
#include "bench/PreviewBench.h"
#include "fiscal/books/LedgerScreens.h"
#include "framework/textprint/TextPrinter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstdlib>

namespace {


// The raw path's pages: the book's page text written by hand, line by line, as a program that
// prints only this book would write it: the heading of every page, the rows in the book's
// columns, the running totals under each page's last row and the month's, and the month's
// values by state. The heading's branch is the one the bench seeded.
class RawEntryPages
{
public:
    explicit RawEntryPages(textprint::TRDprint &tp) : m_tp(tp) {}

    void row(const entriesbench::RawLine &r)
    {
        if (m_line == 0)
            startPage();
        if (r.document != m_document) {
            m_document = r.document;
            m_contabil += r.valorContabil;
            m_byState[r.uf] += r.valorContabil;
        }
        (r.icms ? m_icms : m_ipi) += r.base;
        (r.icms ? m_icmsTax : m_ipiTax) += r.imposto;
        // The row before this one had the page's last line: its totals close the page.
        if (m_pending) {
            block(m_line + 1, QStringLiteral("SUB T"), m_shown);
            startPage();
        }
        ++m_line;
        m_tp.printAt(m_line, 1, rowText(r), kF17);
        m_shown = Totals{m_contabil, m_icms, m_icmsTax, m_ipi, m_ipiTax};
        m_pending = m_line + 1 > kLastRowLine;
    }

    void finish()
    {
        if (m_line == 0)
            startPage();
        block(m_line + 1, QStringLiteral("TOTAL"), Totals{m_contabil, m_icms, m_icmsTax, m_ipi, m_ipiTax});
        m_line += 8;
        for (auto it = m_byState.cbegin(); it != m_byState.cend(); ++it) {
            nextSummaryLine(false);
            m_tp.printAt(m_line, 1, QStringLiteral("|"));
            m_tp.printAt(m_line, 80, QStringLiteral("|"));
            const QString value = fits(it.value(), 12) ? cell(it.value(), 12) : wide(it.value(), 22);
            m_tp.printAt(m_line, 28, QStringLiteral("| ") + it.key().leftJustified(2) + QStringLiteral(" |") + value +
                                         QStringLiteral("|"), kF17);
        }
        nextSummaryLine(false);
        m_tp.printAt(m_line, 1, QString(80, QLatin1Char('-')));
        // The book's summary by CFOP lists the lines of the regime's ICMS; the seeded branch has no
        // regime, so it is empty there too.
        nextSummaryLine(false);
        m_tp.printAt(m_line, 1, QString(80, QLatin1Char('-')));
    }

private:
    struct Totals
    {
        Money contabil, icms, icmsTax, ipi, ipiTax;
    };
    static constexpr int kF17 = textprint::Cpi17;
    static constexpr int kFirstRowLine = 14, kLastRowLine = 58, kSummaryLastLine = 64;

    static QString centred(const QString &t, int width)
    {
        const int k = width - int(t.size());
        const int half = k / 2;
        const int before = k % 2 == 0 || half % 2 == 0 ? half : half + 1;
        return QString(before, QLatin1Char(' ')) + t + QString(k - before, QLatin1Char(' '));
    }
    // An amount right-aligned in its cell, blank when zero; without the thousands separators
    // when it needs their room.
    static QString cell(Money v, int width)
    {
        if (v.isZero())
            return QString(width, QLatin1Char(' '));
        QString t = v.toBrString(2, true);
        if (t.size() > width)
            t.remove(QLatin1Char('.'));
        return t.rightJustified(width);
    }
    // Amounts too wide for their cell: without separators when that fits; past that, the book's
    // rule lends them the blank cells beside them (wide() gives "" where nothing fits).
    static bool fits(Money v, int width)
    {
        QString t = v.toBrString(2, true);
        return v.isZero() || t.size() <= width || t.remove(QLatin1Char('.')).size() <= width;
    }
    static QString wide(Money v, int room)
    {
        QString t = v.toBrString(2, true);
        if (t.size() > room)
            t.remove(QLatin1Char('.'));
        return t.size() <= room ? t : QString();
    }
    // The base and tax cells of a totals line with the blank rate cell between them.
    static QString pair(Money first, const Money *second)
    {
        const QString bar = QStringLiteral("|"), gap(5, QLatin1Char(' '));
        const QString secondText = second ? cell(*second, 11) : QString(11, QLatin1Char(' '));
        const bool firstFits = fits(first, 12), secondFits = !second || fits(*second, 11);
        if (firstFits && secondFits)
            return cell(first, 12) + bar + gap + bar + secondText;
        if (secondFits) {
            const QString t = wide(first, 18);
            return t.isEmpty() ? wide(first, 30).rightJustified(30) : t.rightJustified(18) + bar + secondText;
        }
        if (firstFits) {
            const QString t = wide(*second, 17);
            if (!t.isEmpty())
                return cell(first, 12) + bar + t.rightJustified(17);
        }
        const QString s2 = second->toBrString(2, true).remove(QLatin1Char('.'));
        const int w2 = std::max(11, int(s2.size()));
        return wide(first, 29 - w2).rightJustified(29 - w2) + bar + s2.rightJustified(w2);
    }
    static QString date(const QDate &d) { return display::dateText(d); }
    static QString zeros(int n, int width) { return QString::number(n).rightJustified(width, QLatin1Char('0')); }

    QString rowText(const entriesbench::RawLine &r) const
    {
        const QChar bar = QLatin1Char('|');
        QString row;
        row.reserve(160);
        row += bar;
        row += date(r.entrada);
        row += bar;
        row += centred(r.especie, 3);
        row += bar;
        row += centred(r.serie, 5);
        row += bar;
        row += zeros(r.nota, 7);
        row += bar;
        row += date(r.emissao);
        row += bar;
        row += zeros(r.pessoa, 5);
        row += QLatin1String("| ");
        row += r.uf.leftJustified(2);
        row += QLatin1String(" |");
        row += cell(r.valorContabil, 12);
        row += bar;
        row += centred(r.cfop, 5);
        row += bar;
        row += r.icms ? QLatin1String("ICMS") : QLatin1String("IPI ");
        row += QLatin1String("| 1 |");
        row += cell(r.base, 12);
        row += bar;
        row += r.aliquota.isZero() ? QString(5, QLatin1Char(' ')) : r.aliquota.toBrString(2, true).rightJustified(5);
        row += bar;
        row += cell(r.imposto, 11);
        row += bar;
        row += r.observacao.leftJustified(25);
        row += bar;
        return row;
    }

    void startPage()
    {
        if (m_page > 0)
            m_tp.newPage();
        ++m_page;
        m_line = kFirstRowLine - 1;
        m_pending = false;
        static const char *const legend[] = {"|(*) cod. de valores fiscais   |", "|1.oper. com credito do imposto|",
                                             "|2.oper. sem credito do imposto|", "|  isentas ou nao tributada    |",
                                             "|3.oper. sem credito do imposto|", "|outras                        |"};
        m_tp.printAt(1, 1, QString(136, QLatin1Char('-')), kF17);
        m_tp.printAt(2, 1, QStringLiteral("|"), kF17);
        m_tp.printAt(2, 32, QStringLiteral("LIVRO DE REGISTRO DE ENTRADAS"), kF17 | textprint::Bold | textprint::Underline);
        m_tp.printAt(2, 62, QLatin1String(legend[0]), kF17 | textprint::Underline);
        m_tp.printAt(3, 1, QStringLiteral("|"));
        for (int i = 1; i < 6; ++i)
            m_tp.printAt(2 + i, 62, QLatin1String(legend[i]), kF17);
        m_tp.printAt(4, 1, QStringLiteral("|         EMPRESA:001 - EMPRESA DE TESTE"), kF17);
        m_tp.printAt(5, 1, QStringLiteral("| ESTABELECIMENTO:001 - MATRIZ"), kF17);
        const QString cnpj = ValidCnpj(34567890);
        m_tp.printAt(6, 1, QStringLiteral("| INSCR.C.N.P.J. :%1.%2.%3/%4-%5")
                               .arg(cnpj.mid(0, 2), cnpj.mid(2, 3), cnpj.mid(5, 3), cnpj.mid(8, 4), cnpj.mid(12, 2)), kF17);
        m_tp.printAt(4, 43, QStringLiteral("    FOLHA/LIVRO :%1/0001").arg(zeros(m_page, 4)), kF17);
        m_tp.printAt(5, 43, QStringLiteral("        MES/ANO :Maio/2024"), kF17);
        m_tp.printAt(6, 43, QStringLiteral("INSCR. ESTADUAL :") + ValidIe("BA", 77), kF17);
        m_tp.printAt(7, 1, QStringLiteral("|"), kF17);
        m_tp.printAt(8, 1, QString(80, QLatin1Char('-')));
        m_tp.printAt(9, 1, QStringLiteral("|            DOCUMENTOS FISCAIS                    |"), kF17);
        m_tp.printAt(9, 38, QStringLiteral("|CODF |              VALORES FISCAIS          |                          |"), kF17);
        m_tp.printAt(10, 1, QStringLiteral("|  DATA    |   |SERIE|NUMERO |          |COD  | UF |   VALOR    |CONT/|    |   |    BASE    |     |  IMPOSTO  |                         |"), kF17);
        m_tp.printAt(11, 1, QStringLiteral("|   DE     |ESP|E SUB| NOTA  |  DATA    |EMI- |ORI-|            |     |ICMS|COD|   CALCULO  | ALIQ|           |       OBSERVACOES       |"), kF17);
        m_tp.printAt(12, 1, QStringLiteral("| ENTRADA  |   |SERIE|FISCAL |DOCUMENTO |TENTE|GEM |  CONTABIL  |FISC.|IPI |(*)| VALOR OPER |  %  | CREDITADO |                         |"), kF17);
        m_tp.printAt(13, 1, QString(80, QLatin1Char('-')));
    }

    // The eight lines of totals: the accounting value, ICMS and IPI by code, the substitution
    // and rate-difference pairs (none in this month).
    void block(int line, const QString &label, const Totals &t)
    {
        const QString frame = QStringLiteral("|          |   |     |       |          |     |    |");
        const QString blank12(12, QLatin1Char(' ')), blank11(11, QLatin1Char(' ')), blank5(5, QLatin1Char(' '));
        const QString obs = QString(25, QLatin1Char(' ')) + QLatin1Char('|');
        const QString lab = centred(label, 5);
        auto code = [&](const QString &value, const QString &l, const char *tax, const char *c, Money base, const Money *imposto) {
            return value + QLatin1Char('|') + l + QLatin1Char('|') + QLatin1String(tax) + QLatin1Char('|') + QLatin1String(c) +
                   QLatin1Char('|') + pair(base, imposto) + QLatin1Char('|');
        };
        // The accounting value takes the blank document cells to its left when it needs them.
        QString value = frame + cell(t.contabil, 12);
        if (!fits(t.contabil, 12)) {
            const QString w = wide(t.contabil, 12 + int(frame.size()) - 2);
            value = frame.left(frame.size() - 1 - (w.size() - 12)) + QLatin1Char('|') + w;
        }
        const QString zero = QStringLiteral("       0,00|");
        const QString none = frame + blank12;
        const QString lines[] = {
            none + QLatin1Char('|') + blank5 + QStringLiteral("|    |   |") + blank12 + QLatin1Char('|') + blank5 + QLatin1Char('|') +
                blank11 + QLatin1Char('|') + obs,
            code(value, lab, "ICMS", " 1 ", t.icms, &t.icmsTax) + QStringLiteral("SUBST. BASE   ") + zero,
            code(none, blank5, "    ", " 2 ", Money(), nullptr) + QStringLiteral("SUBST. IMPOSTO") + zero,
            code(none, blank5, "    ", " 3 ", Money(), nullptr) + QStringLiteral("D.ALQ. BASE   ") + zero,
            code(none, lab, " IPI", " 1 ", t.ipi, &t.ipiTax) + QStringLiteral("D.ALQ. IMPOSTO") + zero,
            code(none, blank5, "    ", " 2 ", Money(), nullptr) + obs,
            code(none, blank5, "    ", " 3 ", Money(), nullptr) + obs};
        for (int i = 0; i < 7; ++i)
            m_tp.printAt(line + i, 1, lines[i], kF17);
        m_tp.printAt(line + 7, 1, QString(136, QLatin1Char('-')), kF17);
    }

    void nextSummaryLine(bool closeFrame)
    {
        if (++m_line > kSummaryLastLine) {
            if (closeFrame)
                m_tp.printAt(m_line, 1, QString(80, QLatin1Char('-')));
            startPage();
            m_line = kFirstRowLine;
        }
    }

    textprint::TRDprint &m_tp;
    int m_page = 0, m_line = 0, m_document = 0;
    bool m_pending = false;
    Money m_contabil, m_icms, m_icmsTax, m_ipi, m_ipiTax;
    Totals m_shown;
    QMap<QString, Money> m_byState;
};

int rawPages(db::Connection &c, const QString &file)
{
    textprint::TRDprint tp;
    tp.TamanhoQteLinhas = 66;
    tp.TamanhoQteColunas = 80;
    tp.StreamPages = true;
    tp.OutputFile = file;
    tp.open();
    RawEntryPages pages(tp);
    entriesbench::ForEachRawLine(c, [&](const entriesbench::RawLine &r) { pages.row(r); });
    pages.finish();
    tp.close();
    return tp.pageNumber();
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
    const QString rawFile = dir.filePath(QStringLiteral("raw.prn")), bookFile = dir.filePath(QStringLiteral("book.prn"));
    PageComparison rates;
    std::optional<PeakMemory> memory;
    try {
        const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("entries_text.fdb"), entriesbench::Seed);
        BenchProgram program(params, true);
        if (mode.preview) {
            const books::BookEnv env{&program.dm, program.fiscal.get(), &program.ctl};
            auto run = [&](bool preview, bool stream) {
                TRpt_RegistroEntrada form(env);
                form.chkModoTexto->setChecked(true);
                textprint::TRDprint &tp = *form.def_TextPrint;
                tp.OpcoesPreview.Preview = preview;
                tp.StreamPages = stream;
                tp.OutputFile = bookFile;
                form.PrintTextSynthetic();
                return tp.pageNumber();
            };
            return previewbench::Run(
                "book_text", mode, [&] { run(false, true); }, [&] { run(true, false); }, [&] { return run(false, false); });
        }
        // Each path once unmeasured (cold cache), then five measured runs each, side by side.
        memory.emplace();
        int bookRun = 0, rawRun = 0;
        rates = ComparePages(
            "book", 5,
            [&](CostClock &t) {
                TRpt_RegistroEntrada form(books::BookEnv{&program.dm, program.fiscal.get(), &program.ctl});
                form.chkModoTexto->setChecked(true);
                textprint::TRDprint &tp = *form.def_TextPrint;
                tp.OpcoesPreview.Preview = false;
                tp.StreamPages = true;
                tp.OutputFile = bookFile;
                std::fprintf(stderr, "run %d of the book\n", bookRun++);
                t.restart();
                form.PrintTextSynthetic();
                return tp.pageNumber();
            },
            [&](CostClock &) {
                std::fprintf(stderr, "run %d of the raw path\n", rawRun++);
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
    // The comparison holds only while both paths print the same pages.
    QFile bookPages(bookFile), rawPagesFile(rawFile);
    if (!bookPages.open(QIODevice::ReadOnly) || !rawPagesFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the run stopped: a printer file cannot be read\n");
        return 1;
    }
    const QByteArray bookBytes = bookPages.readAll(), rawBytes = rawPagesFile.readAll();
    if (bookBytes != rawBytes) {
        qsizetype at = 0;
        while (at < bookBytes.size() && at < rawBytes.size() && bookBytes[at] == rawBytes[at])
            ++at;
        std::fprintf(stderr, "the run stopped: the raw pages differ from the book's from byte %lld\n", qlonglong(at));
        return 1;
    }
    memory->print("book");
    std::printf("entries_book_text_vs_raw_time_ratio=%.2f\n", rates.rounds.timeRatio());
    return 0;
}
