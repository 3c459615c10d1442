/*
 * Prints the books of entries, exits and services as line-printer pages. MonthBookWriter walks a
 * month's rows one ahead. For each row it has the layout print the row, a SUB T block when a page
 * fills and a TOTAL block after the last row, then the state and CFOP summaries when the layout
 * has them, and it returns the pages the month used. BookPageWriter is the page the layouts draw
 * on: it counts pages, prints the heading on each new page and turns amounts into fixed-width
 * cells. An amount that cannot fit spreads over blank neighbouring cells before FitAmountToCell or
 * FitAmountText gets it. The six public layout functions fill a MonthBookLayout with page sizes,
 * row limits and the row, block and heading printers.
 */
#include "fiscal/books/MonthBookText.h"

#include "fiscal/books/BookNames.h"
#include "fiscal/books/ServiceTax.h"
#include "framework/routines/AmountCell.h"
#include "framework/routines/EditMask.h"
#include "framework/routines/TextRoutines.h"
#include "framework/textprint/TextPrinter.h"
#include "framework/routines/DisplayFormats.h"

namespace books {

// The month name comes from MonthNames() by zero-based index, followed by the year, with accents
// removed: March 2024 takes the third name and appends "/2024". An invalid date has month 0, so
// value(-1) gives an empty name.
QString BookMonthText(const QDate &month)
{
    return RemoveAccents(MonthNames().value(month.month() - 1) + QLatin1Char('/') + QString::number(month.year()));
}

namespace {
const QString kBlank = QStringLiteral(" ");
// n blanks. Empty cells are built from these so that they match the widths of the row texts.
QString sp(int n) { return ReplicateStr(kBlank, n); }
} // namespace

// ---------------------------------------------------------------- BookPageWriter

BookPageWriter::BookPageWriter(textprint::TRDprint &printer, const MonthBookLayout &layout,
                               const BookHeading &heading, int firstPage, int bookNumber)
    : m_printer(printer), m_layout(layout), m_heading(heading), m_firstPage(firstPage), m_bookNumber(bookNumber)
{
}

void BookPageWriter::print(int line, int column, const QString &text, int font)
{
    // Every page text goes through here, at the 1-based line and column the layouts use.
    m_printer.printAt(line, column, text, font);
}

BookPageWriter::FittedCell &BookPageWriter::fittedSlot(Money value, int width, bool rate)
{
    // Picks a slot of the amount cache from the value's bits, the width and the rate flag. Two
    // cells can share a slot; the later one then overwrites it, so callers compare all three keys
    // before reusing a slot. For example, a zero at width 12 that is not a rate mixes to 0*31 +
    // 12*7 + 0 = 84.
    const quint64 raw = quint64(value.raw());
    const quint64 mix = (raw ^ (raw >> 17) ^ (raw >> 35)) * 31 + quint64(width) * 7 + (rate ? 1 : 0);
    return m_fitted[mix % m_fitted.size()];
}

QString BookPageWriter::amount(Money value, int width, const QString &field, int line)
{
    FittedCell &cell = fittedSlot(value, width, false);
    // A hit returns the stored text without calling FitAmountToCell again, so a text that call
    // shortened is reused as it is for the same value and width.
    if (cell.width == width && cell.raw == value.raw() && !cell.rate)
        return cell.text;
    // ",0.00" as Money writes it in Brazilian form (the same text as the mask gives); one too
    // wide goes through the rule that drops the separators or stops the run.
    const QString blank = QStringLiteral(" ");
    // Zero becomes a single blank, which PadLeft widens into an empty cell. 1234567.89 gives
    // "1.234.567,89", 12 characters: it is padded as it is in a 12 cell, but goes to
    // FitAmountToCell in an 11 cell.
    const QString formatted = value.isZero() ? blank : value.toBrString(2, true);
    QString text = formatted.size() <= width
        ? PadLeft(formatted, blank, quint16(width))
        : FitAmountToCell(value, width, AmountCellPlace{m_layout.book, bookPage(), QString::number(line), field});
    // Stored only once a text exists; the slot keeps the latest cell that hashed to it.
    cell = FittedCell{value.raw(), width, false, text};
    return text;
}

namespace {

// The amount as the one printing rule places it in `width`: true unless it is too wide even
// without its thousands separators.
bool fitsCell(Money value, int width)
{
    // For example, 12.345.678,90 is 13 characters. It fails width 12 with separators but passes as
    // 12345678,90, which is 11.
    if (value.isZero())
        return true;
    QString t = value.toBrString(2, true);
    if (t.size() <= width)
        return true;
    return t.remove(QLatin1Char('.')).size() <= width;
}

// The text of a widened cell of at most `room` characters: with separators when they fit, else
// without; empty when even that is too wide.
QString wideText(Money value, int room)
{
    QString t = value.toBrString(2, true);
    if (t.size() <= room)
        return t;
    // For example, room 11 turns 12.345.678,90 into 12345678,90; room 10 gives an empty text.
    t.remove(QLatin1Char('.'));
    return t.size() <= room ? t : QString();
}

} // namespace

QString BookPageWriter::amountOverFrame(const QString &frame, Money value, int width, const QString &field, int line)
{
    // The result always has frame.size() + width characters, so the columns to its right keep
    // their place.
    if (fitsCell(value, width))
        return frame + amount(value, width, field, line);
    // The frame's first border stays.
    const QString t = wideText(value, width + int(frame.size()) - 2);
    if (t.isEmpty())
        return frame + amount(value, width, field, line);   // stops the run, naming the field
    const int extra = int(t.size()) - width;
    return frame.left(frame.size() - 1 - extra) + QLatin1Char('|') + t;
}

QString BookPageWriter::amountPair(Money first, int firstWidth, const QString &firstField, int gap, const Money *second,
                                   int secondWidth, const QString &secondField, int line)
{
    // The pair's normal span is the first cell, a bar, the gap, a bar and the second cell. Every
    // branch below, except those that stop the run, fills exactly that many characters.
    const QString bar = QStringLiteral("|");
    const bool firstFits = fitsCell(first, firstWidth);
    // A missing second counts as fitting and prints as secondWidth blanks.
    const bool secondFits = !second || fitsCell(*second, secondWidth);
    auto secondText = [&] { return second ? amount(*second, secondWidth, secondField, line) : sp(secondWidth); };
    if (firstFits && secondFits)
        return amount(first, firstWidth, firstField, line) + bar + sp(gap) + bar + secondText();
    // With the exits' base of 12, gap of 5 and tax of 11, total is 30.
    const int total = firstWidth + 1 + gap + 1 + secondWidth;
    if (secondFits) {
        // The first takes the blank cell; past that (beside a blank second) the whole span.
        const QString t = wideText(first, firstWidth + 1 + gap);
        if (!t.isEmpty())
            return PadLeft(t, kBlank, quint16(firstWidth + 1 + gap)) + bar + secondText();
        const QString all = second ? QString() : wideText(first, total);
        if (all.isEmpty())
            return amount(first, firstWidth, firstField, line);   // stops the run, naming the field
        return PadLeft(all, kBlank, quint16(total));
    }
    // From here on the second is present and too wide, since a missing second always counts as
    // fitting. First it tries the gap and its bar, placed right after the first's normal cell.
    if (firstFits) {
        const QString t = wideText(*second, gap + 1 + secondWidth);
        if (!t.isEmpty())
            return amount(first, firstWidth, firstField, line) + bar + PadLeft(t, kBlank, quint16(gap + 1 + secondWidth));
    }
    // Both wide: the second takes what it needs without separators, the first the rest.
    QString s2 = second->toBrString(2, true).remove(QLatin1Char('.'));
    // The second keeps at least its own width, and its text without separators may be longer. For
    // example, with total 30 a tax of 12345678901,00 (14 characters) gives w2 of 14, leaving the
    // first 30 - 1 - 14 = 15.
    const int w2 = std::max(secondWidth, int(s2.size()));
    const QString t1 = wideText(first, total - 1 - w2);
    // w2 > total - 2 would leave the first less than one character beside the bar.
    if (t1.isEmpty() || w2 > total - 2) {
        // No room for both: the run stops naming the first that does not fit.
        const QString a = amount(first, firstWidth, firstField, line);
        return a + amount(*second, secondWidth, secondField, line);
    }
    // Both parts are padded to their shares, so the line is still total characters wide.
    return PadLeft(t1, kBlank, quint16(total - 1 - w2)) + bar + PadLeft(s2, kBlank, quint16(w2));
}

QString BookPageWriter::amountUpTo(Money value, int width, int room, const QString &field, int line)
{
    // Unlike amountOverFrame, the wider text here is not padded and takes no room from
    // neighbouring cells. The cell simply grows up to room characters and pushes what follows to
    // the right; the summaries use width 12 and room 22.
    if (fitsCell(value, width))
        return amount(value, width, field, line);
    const QString t = wideText(value, room);
    return t.isEmpty() ? amount(value, width, field, line) : t;
}

const QString &BookPageWriter::padded(int column, const QString &text, QString (*pad)(const QString &, int), int width)
{
    // One cache entry per column index (0 to 6 in entryRow). The padded text is rebuilt only when
    // the text, the width or the pad function differs from that column's last call. The reference
    // returned points into the cache, which the next call for the same column may replace, so
    // callers append it at once.
    PaddedCell &cell = m_padded[size_t(column)];
    if (cell.width != width || cell.pad != pad || cell.text != text)
        cell = PaddedCell{text, pad(text, width), width, pad};
    return cell.padded;
}

QString BookPageWriter::rate(Money value, int width, const QString &field, int line)
{
    // The rate flag keeps a rate and an amount with the same raw value and width from sharing a
    // cached text.
    FittedCell &cell = fittedSlot(value, width, true);
    if (cell.width == width && cell.raw == value.raw() && cell.rate)
        return cell.text;
    const AmountCellPlace place{m_layout.book, bookPage(), QString::number(line), field};
    const auto fits = [width](const QString &t) { return t.size() <= width; };
    // The full ",0.00" form is used when it fits. Otherwise the "0.##" form goes to FitAmountText
    // with the '.' character, the width check and the cell's place.
    const QString full = CurrencyOrBlank(QStringLiteral(",0.00"), value);
    const QString text = fits(full) ? full : FitAmountText(CurrencyOrBlank(QStringLiteral("0.##"), value), QLatin1Char('.'), fits, place);
    QString padded = PadLeftStrict(text, QStringLiteral(" "), quint16(width));
    cell = FittedCell{value.raw(), width, true, padded};
    return padded;
}

QString BookPageWriter::amountOrZero(Money value, int width, const QString &field, int line, bool leftAligned)
{
    const AmountCellPlace place{m_layout.book, bookPage(), QString::number(line), field};
    // Zero prints as 0,00 rather than the blank that amount() gives, so the substitution and
    // rate-difference lines show a figure even when empty.
    const QString text = value.isZero() ? QStringLiteral("0,00") : FitAmountText(value, width, place);
    return leftAligned ? PadRight(text, QStringLiteral(" "), quint16(width)) : PadLeftStrict(text, QStringLiteral(" "), quint16(width));
}

void BookPageWriter::startPage(const QDate &month)
{
    // A writer's first page needs no new page from the printer; each later one does. pageCounter()
    // therefore counts every page begun, the first included.
    if (m_pageCounter > 0)
        m_printer.newPage();
    ++m_pageCounter;
    m_layout.heading(*this, month);
}

// ---------------------------------------------------------------- MonthBookWriter

MonthBookWriter::MonthBookWriter(textprint::TRDprint &printer, MonthBookLayout layout, const BookHeading &heading,
                                 int firstPage, int bookNumber)
    : m_printer(printer), m_layout(std::move(layout)), m_page(printer, m_layout, heading, firstPage, bookNumber)
{
}

int MonthBookWriter::printMonth(const QDate &month, const std::vector<BookRow> &rows, const MonthSummary &summary)
{
    // Adapts the vector to a row source: each call copies the next row and returns false after the
    // last, so an empty vector prints the empty-month block.
    size_t i = 0;
    return printMonth(
        month,
        [&](BookRow &r) {
            if (i >= rows.size())
                return false;
            r = rows[i++];
            return true;
        },
        [&] { return summary; });
}

int MonthBookWriter::printMonth(const QDate &month, const BookRowSource &rows, const std::function<MonthSummary()> &summary)
{
    // Counted from here, so the result is the pages this month used, whatever earlier months
    // printed with the same writer.
    const int before = m_page.pageCounter();
    m_page.startPage(month);
    BookRow row, next;
    // A month without rows prints only the heading and a TOTAL block given a null row. No
    // summaries follow, and the month uses one page.
    if (!rows(row)) {
        m_layout.block(m_page, m_layout.firstRowLine, QStringLiteral("TOTAL"), nullptr);
        return m_page.pageCounter() - before;
    }
    int line = m_layout.firstRowLine - 1;
    for (;;) {
        ++line;
        m_layout.row(m_page, line, row);
        const bool last = !rows(next);
        if (last) {
            // TOTAL shows the running totals that the month's last row carries.
            m_layout.block(m_page, line + 1, QStringLiteral("TOTAL"), &row);
            // Moves to the block's last line; the summaries begin on the line after it.
            line += m_layout.blockLines;
            if (m_layout.summaries)
                printSummaries(line, month, summary());
            break;
        }
        // A row on lastRowLine is the page's last. Each layout's lastRowLine leaves blockLines
        // lines below it for the SUB T block.
        if (line + 1 > m_layout.lastRowLine) {
            // The page's last row: its running totals close the page, the next row starts the
            // next page under a new heading.
            m_layout.block(m_page, line + 1, QStringLiteral("SUB T"), &row);
            m_page.startPage(month);
            line = m_layout.firstRowLine - 1;
        }
        // The row read ahead becomes the current one, and the next read overwrites the old one.
        std::swap(row, next);
    }
    return m_page.pageCounter() - before;
}

void MonthBookWriter::printSummaries(int &line, const QDate &month, const MonthSummary &summary)
{
    const int c17 = textprint::Cpi17;
    const QString ruler = ReplicateStr(QStringLiteral("-"), 80);
    // Moves to the next line; past the summaries' last line the page ends (the second summary
    // closes its frame first) and printing goes on under a new heading.
    auto nextLine = [&](bool closeFrame) {
        ++line;
        if (line > m_layout.summaryLastLine) {
            if (closeFrame)
                m_page.print(line, 1, ruler);
            m_page.startPage(month);
            // The summaries go on from the first row line of the new page, under the heading that
            // startPage printed.
            line = m_layout.firstRowLine;
        }
    };
    auto frame = [&] {
        m_page.print(line, 1, QStringLiteral("|"));
        m_page.print(line, 80, QStringLiteral("|"));
    };
    // One framed line per state: the state in two characters and its value, which amountUpTo may
    // widen from 12 up to 22 characters, moving the closing bar right. With no states, only the
    // ruler below is printed.
    for (const auto &[uf, valor] : summary.byState) {
        nextLine(false);
        frame();
        m_page.print(line, m_layout.stateColumn,
                     QStringLiteral("| ") + PadRight(uf, QStringLiteral(" "), 2) + QStringLiteral(" |") +
                         m_page.amountUpTo(valor, 12, 22, QStringLiteral("valor"), line) + QStringLiteral("|"),
                     c17);
    }
    nextLine(false);
    m_page.print(line, 1, ruler);
    // CFOP lines close the frame with a ruler when they cross to a new page; the state lines do
    // not.
    for (const auto &[cfop, valor] : summary.byCfop) {
        nextLine(true);
        frame();
        m_page.print(line, m_layout.cfopColumn, QStringLiteral("|") + cfop, c17);
        m_page.print(line, m_layout.cfopValueColumn,
                     QStringLiteral("|") + m_page.amountUpTo(valor, 12, 22, QStringLiteral("valorCodigo"), line) + QStringLiteral("|"),
                     c17);
    }
    // The closing ruler of the second summary.
    nextLine(false);
    m_page.print(line, 1, ruler);
}

// ---------------------------------------------------------------- layouts

namespace {

// Font flags, combined with | in the print calls, for example F17 | B | U for the book titles.
constexpr int F17 = textprint::Cpi17;
constexpr int B = textprint::Bold;
constexpr int U = textprint::Underline;

QString dashes(int n) { return ReplicateStr(QStringLiteral("-"), n); }
QString center(const QString &t, int w) { return PadCenter(t, kBlank, quint16(w)); }
QString left(const QString &t, int w) { return PadRight(t, kBlank, quint16(w)); }
QString right(const QString &t, int w) { return PadLeft(t, kBlank, quint16(w)); }
QString leftWithoutAccents(const QString &t, int w) { return left(RemoveAccents(t), w); }
// "dd/MM/yyyy", or blanks for no date.
QString date(const QDate &d) { return d.isValid() ? display::dateText(d) : sp(10); }
QString cnpj(const QString &digits)
{
    return EditMask(QStringLiteral("99.999.999/9999-99;0; ")).shown(digits);
}

QString companyText(const BookPageWriter &w, int width)
{
    return left(QStringLiteral("|         EMPRESA:") + ZeroPad(w.heading().empresa, 3) + QStringLiteral(" - ") +
                    w.heading().razao,
                width).trimmed();
}
QString branchText(const BookPageWriter &w, int width)
{
    return left(QStringLiteral("| ESTABELECIMENTO:") + ZeroPad(w.heading().filial, 3) + QStringLiteral(" - ") +
                    w.heading().nome,
                width).trimmed();
}
QString cnpjText(const BookPageWriter &w) { return QStringLiteral("| INSCR.C.N.P.J. :") + cnpj(w.heading().cnpj); }
QString folhaText(const BookPageWriter &w)
{
    // For example, page 12 of book 3 reads 0012/0003.
    return QStringLiteral("    FOLHA/LIVRO :") + ZeroPad(w.bookPage(), 4) + QLatin1Char('/') + ZeroPad(w.bookNumber(), 4);
}
QString mesText(const QDate &m) { return QStringLiteral("        MES/ANO :") + BookMonthText(m); }
QString ieText(const BookPageWriter &w) { return QStringLiteral("INSCR. ESTADUAL :") + w.heading().inscricao; }

// The company, branch and registration lines (4 to 6) and the right-hand texts at `column`.
void companyLines(BookPageWriter &w, const QDate &m, int column, int nameWidth, const QString &iePrefix = {})
{
    w.print(4, 1, companyText(w, nameWidth), F17);
    w.print(5, 1, branchText(w, nameWidth), F17);
    w.print(6, 1, cnpjText(w), F17);
    w.print(4, column, folhaText(w), F17);
    w.print(5, column, mesText(m), F17);
    w.print(6, column, iePrefix + ieText(w), F17);
}

// ------------------------------------------------------------ entries

const QStringList kEntriesLegend = {
    QStringLiteral("|(*) cod. de valores fiscais   |"), QStringLiteral("|1.oper. com credito do imposto|"),
    QStringLiteral("|2.oper. sem credito do imposto|"), QStringLiteral("|  isentas ou nao tributada    |"),
    QStringLiteral("|3.oper. sem credito do imposto|"), QStringLiteral("|outras                        |")};

// Widths of the entries' columns: synthetic and analytic.
struct EntryWidths
{
    // Cell widths in characters: nota is the document number, valor the accounting value, aliq the
    // rate, imposto the tax, obs the observation, and label the cell of the block's TOTAL or SUB
    // T.
    int nota, valor, cfop, base, aliq, imposto, obs, label;
    bool cfopPadded;   // analytic: a blank before the CFOP left-aligned in 5
};
// Every amount has room for 99.999.999,99 without separators (11 characters): the synthetic
// tax column takes its place from the observation.
const EntryWidths kEntrySynthetic{7, 12, 5, 12, 5, 11, 25, 5, false};
const EntryWidths kEntryAnalytic{11, 36, 6, 23, 4, 13, 72, 6, true};

QString entryFrame(const EntryWidths &e)
{
    // The document columns of a row with every cell blank: date 10, species 3, series 5, the
    // number, issue date 10, issuer 5 and state 4, ending at the bar before the accounting value.
    // With the synthetic number width of 7 this is 52 characters.
    return QStringLiteral("|          |   |     |") + sp(e.nota) + QStringLiteral("|          |     |    |");
}

void entryRow(BookPageWriter &w, int line, const BookRow &r, const EntryWidths &e)
{
    // One row of every page: built in one text rather than by joining pieces, which made a new
    // text at every step.
    const QString nota = ZeroPad(int(r.notaInicial), 7);
    const QChar bar = QLatin1Char('|');
    QString row;
    row.reserve(160);
    row += bar;
    row += date(r.data);
    row += bar;
    // The indices 0 to 6 name the padded() cache entries. Each field needs its own index, or two
    // fields would replace each other's entry on every row.
    row += w.padded(0, r.especie, center, 3);
    row += bar;
    row += w.padded(1, r.serie, center, 5);
    row += bar;
    // The zero-padded number is already 7 characters, so the synthetic cell takes it as it is; the
    // analytic cell of 11 centres it.
    row += e.nota == 7 ? nota : center(nota, e.nota);
    row += bar;
    row += date(r.emissao);
    row += bar;
    row += ZeroPad(r.pessoa, 5);
    row += bar;
    // The state cell is four characters: a blank, the two-letter state and a blank.
    row += QLatin1Char(' ');
    row += w.padded(2, r.uf, left, 2);
    row += QLatin1String(" |");
    row += w.amount(r.valorContabil, e.valor, QStringLiteral("LA_VALOR_CONTABIL"), line);
    row += bar;
    // Analytic: a blank, then the CFOP left-aligned in 5, making the 6 of its heading. Synthetic:
    // the CFOP centred in 5.
    if (e.cfopPadded) {
        row += QLatin1Char(' ');
        row += w.padded(3, r.cfop, left, 5);
    } else {
        row += w.padded(3, r.cfop, center, 5);
    }
    row += bar;
    row += w.padded(4, r.icmsIpi, center, 4);
    row += bar;
    row += w.padded(5, r.cod123, center, 3);
    row += bar;
    row += w.amount(r.base, e.base, QStringLiteral("IT_VALOR_BASE"), line);
    row += bar;
    // Codes 2 and 3 carry no tax: their rows leave the rate blank.
    if (r.cod123 == QLatin1String("2") || r.cod123 == QLatin1String("3"))
        row += sp(e.aliq);
    else
        row += w.rate(r.aliquota, e.aliq, QStringLiteral("IT_ALIQUOTA"), line);
    row += bar;
    row += w.amount(r.valorImposto, e.imposto, QStringLiteral("IT_VALOR_IMPOSTO"), line);
    row += bar;
    // The analytic observation is printed without accents, the synthetic one as stored.
    row += e.cfopPadded ? w.padded(6, r.observacao, leftWithoutAccents, e.obs) : w.padded(6, r.observacao, left, e.obs);
    row += bar;
    w.print(line, 1, row, F17);
}

void entryBlock(BookPageWriter &w, int line, const QString &label, const BookRow *t, const EntryWidths &e,
                bool analytic)
{
    // A null row, for a month with no rows, is printed from a default-constructed BookRow.
    const BookRow zero;
    const BookRow &r = t ? *t : zero;
    const QString frame = entryFrame(e);
    const QString lab = center(label, e.label);
    const QString noLabel = sp(e.label);
    const QString valueTail = QStringLiteral("|") + sp(e.aliq) + QStringLiteral("|");
    const QString obsBlank = sp(e.obs) + QStringLiteral("|");
    // The two amount lines of a tax: code 1 with its tax, codes 2 and 3 alone. The base and the
    // tax share the room of the rate, blank on these lines, when one of them needs it.
    auto codeLine = [&](int l, const QString &valueCell, const QString &lbl, const QString &tax, const QString &code,
                        Money amount, const char *field, const Money *taxAmount, const char *taxField) {
        return valueCell + QStringLiteral("|") + lbl + QStringLiteral("|") + tax + QStringLiteral("|") + code +
               QStringLiteral("|") +
               w.amountPair(amount, e.base, QString::fromLatin1(field), e.aliq, taxAmount, e.imposto,
                            QString::fromLatin1(taxField), l);
    };
    const QString noTax = sp(e.imposto);
    const QString noValue = frame + sp(e.valor);
    QStringList out;
    // Eight lines: a blank framed line, the ICMS lines for codes 1 to 3, the IPI lines for codes 1
    // to 3, and the closing ruler. The label sits on the first ICMS line and the first IPI line.
    out << noValue + QStringLiteral("|") + noLabel + QStringLiteral("|    |   |") + sp(e.base) + valueTail +
               noTax + QStringLiteral("|") + obsBlank;
    const int l2 = line + 1, l3 = line + 2, l4 = line + 3, l5 = line + 4, l6 = line + 5, l7 = line + 6;
    // The accounting value takes the blank cells of the document to its left when it needs them.
    const QString cont = w.amountOverFrame(frame, r.totContabil, e.valor, QStringLiteral("TOT_VALOR_CONTABIL"), l2);
    // Only the code 1 lines carry a tax beside the base. Codes 2 and 3 pass no second amount, so
    // their base may spread over the empty tax cell.
    QString second = codeLine(l2, cont, lab, QStringLiteral("ICMS"), QStringLiteral(" 1 "), r.totIcmsCod[0],
                              "TOT_ICMS_COD_1", &r.totIcmsImpostoCod1, "TOT_ICMS_IMPOSTO_COD_1") +
                     QStringLiteral("|");
    QString third = codeLine(l3, noValue, noLabel, QStringLiteral("    "), QStringLiteral(" 2 "), r.totIcmsCod[1],
                             "TOT_ICMS_COD_2", nullptr, "") + QStringLiteral("|");
    // The substitution and rate-difference pairs, one amount a line in the observation column
    // (each with room for 99.999.999,99).
    auto pair = [&](const char *caption, Money v, const char *field, int l) {
        // A caption of 14 and an amount of 11 fill the 25 characters of the synthetic observation
        // before its bar.
        return QString::fromLatin1(caption) + w.amountOrZero(v, 11, QString::fromLatin1(field), l) + QStringLiteral("|");
    };
    if (!analytic) {
        second += pair("SUBST. BASE   ", r.baseSubst, "IT_BASE_SUBST", l2);
        third += pair("SUBST. IMPOSTO", r.impostoSubst, "IT_IMPOSTO_SUBST", l3);
    }
    out << second << third;
    out << codeLine(l4, noValue, noLabel, QStringLiteral("    "), QStringLiteral(" 3 "), r.totIcmsCod[2], "TOT_ICMS_COD_3",
                    nullptr, "") + QStringLiteral("|") + (analytic ? QString() : pair("D.ALQ. BASE   ", r.baseDifAliq, "IT_BASE_DIF_ALIQ", l4));
    out << codeLine(l5, noValue, lab, QStringLiteral(" IPI"), QStringLiteral(" 1 "), r.totIpiCod[0], "TOT_IPI_COD_1",
                    &r.totIpiImpostoCod1, "TOT_IPI_IMPOSTO_COD_1") + QStringLiteral("|") +
               (analytic ? QString() : pair("D.ALQ. IMPOSTO", r.impostoDifAliq, "IT_IMPOSTO_DIF_ALIQ", l5));
    out << codeLine(l6, noValue, noLabel, QStringLiteral("    "), QStringLiteral(" 2 "), r.totIpiCod[1], "TOT_IPI_COD_2",
                    nullptr, "") + QStringLiteral("|") + (analytic ? QString() : obsBlank);
    out << codeLine(l7, noValue, noLabel, QStringLiteral("    "), QStringLiteral(" 3 "), r.totIpiCod[2], "TOT_IPI_COD_3",
                    nullptr, "") + QStringLiteral("|") + (analytic ? QString() : obsBlank);
    for (int i = 0; i < out.size(); ++i)
        w.print(line + i, 1, out[i], F17);
    // The analytic pairs are printed afterwards from column 89, over the observation of the
    // block's second and third lines, each line holding both base and tax.
    if (analytic) {
        w.print(l2, 89, QStringLiteral("| SUBST.") + w.amountOrZero(r.baseSubst, 20, QStringLiteral("IT_BASE_SUBST"), l2) +
                            QStringLiteral(" ") + w.amountOrZero(r.impostoSubst, 11, QStringLiteral("IT_IMPOSTO_SUBST"), l2),
                F17);
        w.print(l3, 89, QStringLiteral("|DIF.ALIQ.") + w.amountOrZero(r.baseDifAliq, 19, QStringLiteral("IT_BASE_DIF_ALIQ"), l3) +
                            QStringLiteral(" ") + w.amountOrZero(r.impostoDifAliq, 11, QStringLiteral("IT_IMPOSTO_DIF_ALIQ"), l3),
                F17);
        // A closing bar at column 132 on the block's first five lines.
        for (int i = 0; i < 5; ++i)
            w.print(line + i, 132, QStringLiteral("|"));
        // The analytic ruler prints at normal pitch; the synthetic one is 136 characters at 17 per
        // inch.
        w.print(line + 7, 1, dashes(80));
    } else {
        w.print(line + 7, 1, dashes(136), F17);
    }
}

MonthBookLayout entriesLayout(const EntryWidths &e, bool analytic)
{
    MonthBookLayout l;
    l.book = QStringLiteral("Livro de Registro de Entradas");
    l.firstRowLine = 14;
    l.blockLines = 8;
    // The widths are captured by value, so the stored lambdas do not depend on the constants after
    // they are built.
    l.row = [e](BookPageWriter &w, int line, const BookRow &r) { entryRow(w, line, r, e); };
    l.block = [e, analytic](BookPageWriter &w, int line, const QString &label, const BookRow *t) {
        entryBlock(w, line, label, t, e, analytic);
    };
    return l;
}

} // namespace

MonthBookLayout EntriesSyntheticLayout()
{
    MonthBookLayout l = entriesLayout(kEntrySynthetic, false);
    l.lines = 66;
    l.columns = 80;
    l.linesPerInch = 6;
    // The eight-line block after a row on line 58 ends on the page's last line (66).
    l.lastRowLine = 58;
    // Set here and in the synthetic exits only; the three columns place the state and CFOP summary
    // lines.
    l.summaries = true;
    l.stateColumn = 28;
    l.cfopColumn = 38;
    l.cfopValueColumn = 42;
    l.heading = [](BookPageWriter &w, const QDate &m) {
        w.print(1, 1, dashes(136), F17);
        w.print(2, 1, QStringLiteral("|"), F17);
        w.print(2, 32, QStringLiteral("LIVRO DE REGISTRO DE ENTRADAS"), F17 | B | U);
        w.print(2, 62, kEntriesLegend[0], F17 | U);
        w.print(3, 1, QStringLiteral("|"));
        for (int i = 1; i < kEntriesLegend.size(); ++i)
            w.print(2 + i, 62, kEntriesLegend[i], F17);
        companyLines(w, m, 43, 71);
        w.print(7, 1, QStringLiteral("|"), F17);
        w.print(8, 1, dashes(80));
        w.print(9, 1, QStringLiteral("|            DOCUMENTOS FISCAIS                    |"), F17);
        w.print(9, 38, QStringLiteral("|CODF |              VALORES FISCAIS          |                          |"), F17);
        w.print(10, 1, QStringLiteral("|  DATA    |   |SERIE|NUMERO |          |COD  | UF |   VALOR    |CONT/|    |   |    BASE    |     |  IMPOSTO  |                         |"), F17);
        w.print(11, 1, QStringLiteral("|   DE     |ESP|E SUB| NOTA  |  DATA    |EMI- |ORI-|            |     |ICMS|COD|   CALCULO  | ALIQ|           |       OBSERVACOES       |"), F17);
        w.print(12, 1, QStringLiteral("| ENTRADA  |   |SERIE|FISCAL |DOCUMENTO |TENTE|GEM |  CONTABIL  |FISC.|IPI |(*)| VALOR OPER |  %  | CREDITADO |                         |"), F17);
        w.print(13, 1, dashes(80));
    };
    return l;
}

MonthBookLayout EntriesAnalyticLayout()
{
    MonthBookLayout l = entriesLayout(kEntryAnalytic, true);
    l.lines = 88;
    l.columns = 132;
    l.linesPerInch = 8;
    l.lastRowLine = 80;
    l.heading = [](BookPageWriter &w, const QDate &m) {
        w.print(1, 1, dashes(132));
        w.print(2, 1, QStringLiteral("|"), F17);
        w.print(2, 67, QStringLiteral("LIVRO DE REGISTRO DE ENTRADAS"), F17 | B | U);
        w.print(2, 114, kEntriesLegend[0], F17 | U);
        w.print(3, 1, QStringLiteral("|"));
        for (int i = 1; i < kEntriesLegend.size(); ++i)
            w.print(2 + i, 114, kEntriesLegend[i], F17);
        companyLines(w, m, 85, 140);
        w.print(7, 1, QStringLiteral("|"), F17);
        w.print(8, 1, dashes(132));
        w.print(9, 1, QStringLiteral("|                 DOCUMENTOS FISCAIS                   |"), F17 | U);
        w.print(9, 55, QStringLiteral("|CODF  |                  VALORES FISCAIS                  |"), F17 | U);
        w.print(9, 132, QStringLiteral("|"));
        // Builds a heading line with the analytic row's cell widths (number 11, value 36, base 23,
        // rate 4, tax 13, observation 72), so the titles line up over the cells.
        const auto ruler = [](const QString &data, const QString &esp, const QString &serie, const QString &nota,
                              const QString &doc, const QString &emi, const QString &uf, const QString &valor,
                              const QString &cf, const QString &imp, const QString &cod, const QString &base,
                              const QString &aliq, const QString &tax, const QString &obs) {
            return QStringLiteral("|") + left(data, 10) + QStringLiteral("|") + center(esp, 3) + QStringLiteral("|") +
                   left(serie, 5) + QStringLiteral("|") + center(nota, 11) + QStringLiteral("|") + center(doc, 10) +
                   QStringLiteral("|") + left(emi, 5) + QStringLiteral("|") + left(uf, 4) + QStringLiteral("|") +
                   center(valor, 36) + QStringLiteral("|") + left(cf, 6) + QStringLiteral("|") + left(imp, 4) +
                   QStringLiteral("|") + center(cod, 3) + QStringLiteral("|") + center(base, 23) + QStringLiteral("|") +
                   center(aliq, 4) + QStringLiteral("|") + center(tax, 13) + QStringLiteral("|") + center(obs, 72) +
                   QStringLiteral("|");
        };
        w.print(10, 1, ruler("  DATA", "", "SERIE", "NUMERO", "", "COD", " UF", "VALOR", "CONT/", "", "", "BASE", "", "IMPOSTO", ""), F17);
        w.print(11, 1, ruler("   DE", "ESP", "E SUB", "NOTA", "DATA", "EMI-", "ORI-", "", "", "ICMS", "COD", "CALCULO", "ALIQ", "", "OBSERVACOES"), F17);
        w.print(12, 1, ruler(" ENTRADA", "", "SERIE", "FISCAL", "DOCUMENTO", "TENTE", "GEM", "CONTABIL", "FISC.", "IPI", "(*)", "VALOR OPER", "%", "CREDITADO", ""), F17);
        w.print(13, 1, dashes(132));
    };
    return l;
}

// ------------------------------------------------------------ exits

namespace {

struct ExitWidths
{
    int numero, uf, valor, base, aliq, imposto, isentas, outras, obs;
    bool analytic;
};
// Every amount has room for 99.999.999,99 without separators (11 characters): the synthetic tax,
// exempt and other columns take theirs from the observation.
const ExitWidths kExitSynthetic{17, 4, 12, 12, 5, 11, 11, 11, 19, false};
const ExitWidths kExitAnalytic{19, 4, 22, 18, 5, 17, 20, 18, 67, true};

QString exitFrame(const ExitWidths &e)
{
    // The blank document cells of an exit row: species 3, series 5, the number, day 3 and state,
    // ending at the bar before the accounting value. With the synthetic widths this is 38
    // characters.
    return QStringLiteral("|   |     |") + sp(e.numero) + QStringLiteral("|   |") + sp(e.uf) + QStringLiteral("|");
}

void exitRow(BookPageWriter &w, int line, const BookRow &r, const ExitWidths &e)
{
    // Synthetic: two digits and a blank; analytic: two digits centred in 3.
    const QString day = e.analytic ? center(r.data.toString(QStringLiteral("dd")), 3) : r.data.toString(QStringLiteral("dd ")) ;
    const QString aliq = w.rate(r.aliquota, e.aliq, QStringLiteral("IT_ALIQUOTA"), line);
    w.print(line, 1,
            QStringLiteral("|") + center(r.especie, 3) + QStringLiteral("|") + center(r.serie, 5) + QStringLiteral("|") +
                center(DocumentNumberText(r.notaInicial, r.notaFinal), e.numero) + QStringLiteral("|") + day +
                QStringLiteral("|") + (e.analytic ? center(r.uf, e.uf) : QStringLiteral(" ") + left(r.uf, 2) + QStringLiteral(" ")) +
                QStringLiteral("|") + w.amount(r.valorContabil, e.valor, QStringLiteral("LA_VALOR_CONTABIL"), line) +
                QStringLiteral("|") + left(r.cfop, 5) + QStringLiteral("|") + center(r.icmsIpi, 4) + QStringLiteral("|") +
                w.amount(r.base, e.base, QStringLiteral("IT_VALOR_BASE"), line) + QStringLiteral("|") + aliq +
                QStringLiteral("|") + w.amount(r.valorImposto, e.imposto, QStringLiteral("IT_VALOR_IMPOSTO"), line) +
                QStringLiteral("|") + w.amount(r.isentas, e.isentas, QStringLiteral("IT_VALOR_ISENTAS"), line) +
                QStringLiteral("|") + w.amount(r.outras, e.outras, QStringLiteral("IT_VALOR_OUTRAS"), line) +
                QStringLiteral("|") + left(e.analytic ? RemoveAccents(r.observacao) : r.observacao, e.obs) +
                QStringLiteral("|"),
            F17);
}

void exitBlock(BookPageWriter &w, int line, const QString &label, const BookRow *t, const ExitWidths &e)
{
    const BookRow zero;
    const BookRow &r = t ? *t : zero;
    const QString frame = exitFrame(e);
    auto a = [&](Money v, int width, const char *field, int l) { return w.amount(v, width, QString::fromLatin1(field), l); };
    // The value columns left blank, used on the block lines that carry only a pair.
    const QString blankValues = sp(e.valor) + QStringLiteral("|     |    |") + sp(e.base) + QStringLiteral("|     |") +
                                sp(e.imposto) + QStringLiteral("|") + sp(e.isentas) + QStringLiteral("|") + sp(e.outras) +
                                QStringLiteral("|");
    // Five lines: blank values, the ICMS totals with the label, blank values, the IPI totals with
    // the label, and the ruler.
    const int l2 = line + 1, l4 = line + 3;
    // The accounting value takes the blank cells of the document to its left, the base and the
    // tax the blank rate between them, when they need the room.
    const QString icms = w.amountOverFrame(frame, r.totContabil, e.valor, QStringLiteral("TOT_VALOR_CONTABIL"), l2) +
                         QStringLiteral("|") + label + QStringLiteral("|ICMS|") +
                         w.amountPair(r.totIcmsBase, e.base, QStringLiteral("TOT_ICMS_BASE"), 5, &r.totIcmsImposto,
                                      e.imposto, QStringLiteral("TOT_ICMS_IMPOSTO"), l2) +
                         QStringLiteral("|") + a(r.totIcmsIsentas, e.isentas, "TOT_ICMS_ISENTAS", l2) + QStringLiteral("|") +
                         a(r.totIcmsOutras, e.outras, "TOT_ICMS_OUTRAS", l2);
    const QString ipi = frame + sp(e.valor) + QStringLiteral("|") + label + QStringLiteral("| IPI|") +
                        w.amountPair(r.totIpiBase, e.base, QStringLiteral("TOT_IPI_BASE"), 5, &r.totIpiImposto, e.imposto,
                                     QStringLiteral("TOT_IPI_IMPOSTO"), l4) +
                        QStringLiteral("|") +
                        a(r.totIpiIsentas, e.isentas, "TOT_IPI_ISENTAS", l4) + QStringLiteral("|") +
                        a(r.totIpiOutras, e.outras, "TOT_IPI_OUTRAS", l4) + QStringLiteral("|");
    // The closing bar goes at column 132 on analytic pages and at column 80 on synthetic ones.
    const int closing = e.analytic ? 132 : 80;
    if (!e.analytic) {
        // The substitution and rate-difference pairs, one amount a line in the observation
        // column (each with room for 99.999.999,99).
        auto pair = [&](const char *caption, Money v, const char *field, int l) {
            // A caption of 8 and an amount of 11 fill the 19 characters of the synthetic
            // observation.
            return QString::fromLatin1(caption) + w.amountOrZero(v, 11, QString::fromLatin1(field), l);
        };
        w.print(line, 1, frame + blankValues + pair("SUBS.BC ", r.baseSubst, "IT_BASE_SUBST", line), F17);
        w.print(l2, 1, icms + QStringLiteral("|") + pair("SUBS.IMP", r.impostoSubst, "IT_IMPOSTO_SUBST", l2), F17);
        w.print(line + 2, 1, frame + blankValues + pair("D.ALQ.BC", r.baseDifAliq, "IT_BASE_DIF_ALIQ", line + 2), F17);
        w.print(l4, 1, ipi + pair("D.ALQ.IM", r.impostoDifAliq, "IT_IMPOSTO_DIF_ALIQ", l4), F17);
        w.print(line + 4, 1, dashes(80));
    } else {
        // The pairs follow their tax's line in the observation column.
        w.print(line, 1, frame + blankValues, F17);
        w.print(l2, 1, icms + QStringLiteral("|SUBST.") + w.amountOrZero(r.baseSubst, 11, QStringLiteral("IT_BASE_SUBST"), l2) +
                           QStringLiteral(" ") + w.amountOrZero(r.impostoSubst, 11, QStringLiteral("IT_IMPOSTO_SUBST"), l2),
                F17);
        w.print(line + 2, 1, frame + blankValues, F17);
        w.print(l4, 1, ipi + QStringLiteral("DIF.ALIQ.") + w.amountOrZero(r.baseDifAliq, 11, QStringLiteral("IT_BASE_DIF_ALIQ"), l4) +
                           QStringLiteral(" ") + w.amountOrZero(r.impostoDifAliq, 11, QStringLiteral("IT_IMPOSTO_DIF_ALIQ"), l4),
                F17);
        w.print(line + 4, 1, dashes(132));
    }
    // A closing bar on the first four lines; the fifth is the ruler.
    for (int i = 0; i < 4; ++i)
        w.print(line + i, closing, QStringLiteral("|"));
}

MonthBookLayout exitsLayout(const ExitWidths &e)
{
    MonthBookLayout l;
    l.book = QStringLiteral("Livro de Registro de Saídas");
    l.firstRowLine = 14;
    l.blockLines = 5;
    l.row = [e](BookPageWriter &w, int line, const BookRow &r) { exitRow(w, line, r, e); };
    l.block = [e](BookPageWriter &w, int line, const QString &label, const BookRow *t) { exitBlock(w, line, label, t, e); };
    return l;
}

} // namespace

MonthBookLayout ExitsSyntheticLayout()
{
    MonthBookLayout l = exitsLayout(kExitSynthetic);
    l.lines = 88;
    l.columns = 80;
    l.linesPerInch = 8;
    l.lastRowLine = 66;
    l.summaries = true;
    l.stateColumn = 20;
    l.cfopColumn = 30;
    l.cfopValueColumn = 36;
    l.heading = [](BookPageWriter &w, const QDate &m) {
        w.print(1, 1, dashes(137), F17);
        w.print(2, 1, QStringLiteral("|"), F17);
        w.print(2, 33, QStringLiteral("LIVRO DE REGISTRO DE SAIDAS"), F17 | B | U);
        w.print(3, 1, QStringLiteral("|"), F17);
        companyLines(w, m, 59, 98);
        w.print(7, 1, QStringLiteral("|"), F17);
        for (int line : {2, 3, 4, 5, 6, 7})
            w.print(line, 80, QStringLiteral("|"));
        w.print(8, 1, dashes(80));
        w.print(9, 1, QStringLiteral("|            DOCUMENTOS FISCAIS                   "), F17 | U);
        w.print(9, 30, QStringLiteral("|CODF."), F17);
        w.print(9, 34, QStringLiteral("|                  VALORES FISCAIS                          |"), F17 | U);
        w.print(9, 80, QStringLiteral("|"));
        w.print(10, 1, QStringLiteral("|   |SERIE|                 |   | UF |  VALOR     |CONT/"), F17);
        w.print(10, 34, QStringLiteral("|    |     OPER. C/ DEB IMPOSTO     |  OPER. S/ DEB IMPOSTO |"), F17 | U);
        w.print(10, 80, QStringLiteral("|"));
        w.print(11, 1, QStringLiteral("|ESP|E SUB|     NUMERO      |DIA|    |            |     |ICMS|  BASE DE   |ALIQ.|  IMPOSTO  |ISENTAS OU |   OUTRAS  |    OBSERVACOES    |"), F17);
        w.print(12, 1, QStringLiteral("|   |SERIE|                 |   |DEST| CONTABIL   |FISC.|IPI |  CALCULO   |  %  | DEBITADO  |N.TRIBUT   |           |                   |"), F17);
        w.print(13, 1, dashes(80));
    };
    return l;
}

MonthBookLayout ExitsAnalyticLayout()
{
    MonthBookLayout l = exitsLayout(kExitAnalytic);
    l.lines = 55;
    l.columns = 132;
    l.linesPerInch = 8;
    l.lastRowLine = 50;
    l.heading = [](BookPageWriter &w, const QDate &m) {
        w.print(1, 1, dashes(132));
        w.print(2, 64, QStringLiteral("LIVRO DE REGISTRO DE SAIDAS"), F17 | B | U);
        companyLines(w, m, 108, 170);
        for (int line : {2, 3, 4, 5, 6, 7}) {
            w.print(line, 1, QStringLiteral("|"), F17);
            w.print(line, 132, QStringLiteral("|"));
        }
        w.print(8, 1, dashes(132));
        w.print(9, 1, QStringLiteral("|") + center(QStringLiteral("DOCUMENTOS FISCAIS"), 61), F17 | U);
        w.print(9, 37, QStringLiteral("|CODF.|                                   VALORES FISCAIS                                      |"), F17 | U);
        w.print(9, 132, QStringLiteral("|"));
        // Builds a heading line with the analytic exit row's widths (number 19, value 22, base 18,
        // rate 5, tax 17, exempt 20, other 18, observation 67), so the titles line up over the
        // cells.
        const auto ruler = [](const QString &esp, const QString &serie, const QString &num, const QString &dia,
                              const QString &uf, const QString &valor, const QString &cf, const QString &imp,
                              const QString &base, const QString &aliq, const QString &tax, const QString &ise,
                              const QString &out, const QString &obs) {
            return QStringLiteral("|") + center(esp, 3) + QStringLiteral("|") + left(serie, 5) + QStringLiteral("|") +
                   center(num, 19) + QStringLiteral("|") + center(dia, 3) + QStringLiteral("|") + center(uf, 4) +
                   QStringLiteral("|") + center(valor, 22) + QStringLiteral("|") + left(cf, 5) + QStringLiteral("|") +
                   left(imp, 4) + QStringLiteral("|") + center(base, 18) + QStringLiteral("|") + center(aliq, 5) +
                   QStringLiteral("|") + center(tax, 17) + QStringLiteral("|") + center(ise, 20) + QStringLiteral("|") +
                   center(out, 18) + QStringLiteral("|") + center(obs, 67) + QStringLiteral("|");
        };
        w.print(10, 1, ruler("", "SERIE", "", "", "UF", "VALOR", "CONT/", "", "BASE DE", "ALIQ.", "IMPOSTO", "ISENTAS OU", "OUTRAS", ""), F17);
        w.print(11, 1, ruler("ESP", "E SUB", "NUMERO", "DIA", "", "", "", "ICMS", "", "", "", "", "", "OBSERVACOES"), F17);
        w.print(12, 1, ruler("", "SERIE", "", "", "DEST", "CONTABIL", "FISC.", "IPI", "CALCULO", "%", "DEBITADO", "N.TRIBUT", "", ""), F17);
        w.print(13, 1, dashes(132));
    };
    return l;
}

// ------------------------------------------------------------ services

namespace {

struct ServiceWidths
{
    int numero, valor, obs;
    int ruler;      // characters of a ruler at 17 per inch across the page
    int frameEnd;   // the column of the closing "|"
};
const ServiceWidths kServiceSynthetic{15, 23, 81, 137, 80};
const ServiceWidths kServiceAnalytic{24, 41, 142, 225, 132};

void serviceRow(BookPageWriter &w, int line, const BookRow &r, const ServiceWidths &e)
{
    // One line per document: species, series, number range, day, accounting value and the
    // observation without accents.
    w.print(line, 1,
            QStringLiteral("|") + center(r.especie, 3) + QStringLiteral("|") + center(r.serie, 5) + QStringLiteral("|") +
                center(DocumentNumberText(r.notaInicial, r.notaFinal), e.numero) + QStringLiteral("|") +
                r.data.toString(QStringLiteral("dd ")) + QStringLiteral("|") +
                w.amount(r.valorContabil, e.valor, QStringLiteral("LA_VALOR_CONTABIL"), line) + QStringLiteral("|") +
                left(RemoveAccents(r.observacao), e.obs) + QStringLiteral("|"),
            F17);
}

// The month block: the total, the tax's payment (gross revenue, rate, tax due) and the space
// kept for the tax office. A month without rows prints it with blanks.
void serviceBlock(BookPageWriter &w, int line, const BookRow *t, const ServiceWidths &e, const IssRate &iss)
{
    const int end = e.frameEnd;
    auto framed = [&](int l, const QString &text) {
        w.print(l, 1, text, F17);
        w.print(l, end, QStringLiteral("|"));
    };
    // With totals, the rulers are e.ruler dashes at 17 per inch. An empty month's block prints
    // them at normal pitch, up to the frame end.
    if (t)
        w.print(line, 1, dashes(e.ruler), F17);
    else
        w.print(line, 1, dashes(end));
    // The block shows the accounting total twice: in the 23-character TOTAL cell and as the gross
    // revenue in 13 characters.
    const QString total = t ? w.amount(t->totContabil, 23, QStringLiteral("TOT_VALOR_CONTABIL"), line + 1) : sp(23);
    framed(line + 1, QStringLiteral("|                        TOTAL|") + total);
    if (t)
        w.print(line + 2, 1, dashes(e.ruler), F17);
    else
        w.print(line + 2, 1, dashes(end));
    const QString revenue = t ? w.amount(t->totContabil, 13, QStringLiteral("TOT_VALOR_CONTABIL"), line + 3) : sp(13);
    framed(line + 3, QStringLiteral("|PAGAMENTO DOS IMPOSTO - RECEITA BRUTA = ") + revenue);
    framed(line + 4, QStringLiteral("|                      ALIQUOTA DO ISS = ") + (t ? right(iss.rateText(), 13) : sp(13)));
    // The tax due is asked of the rate with the accounting total less the retained amount, and
    // with the month's tax total. For example, a total of 1.000,00 with 200,00 retained passes
    // 800,00.
    const QString due = t ? w.amount(iss.taxDue(t->totContabil - t->totRetido, t->totImposto), 13, QStringLiteral("VALOR PARA ISS"), line + 5)
                          : sp(13);
    framed(line + 5, QStringLiteral("|                       VALOR PARA ISS = ") + due);
    w.print(line + 6, 1, ReplicateStr(QStringLiteral("_"), end));
    framed(line + 7, QStringLiteral("|                      ESPACO RESERVADO A FISCALIZACAO"));
    framed(line + 8, QStringLiteral("|"));
    framed(line + 9, QStringLiteral("|"));
    framed(line + 10, QStringLiteral("|BANCO / ORGAO ARRECADOR:                               DATA PAGAMENTO:  /  /                ASSINATURA DO RESPONSAVEL:"));
    framed(line + 11, QStringLiteral("|"));
    w.print(line + 12, 1, ReplicateStr(QStringLiteral("_"), end));
}

MonthBookLayout servicesLayout(const IssRate &iss, const ServiceWidths &e)
{
    MonthBookLayout l;
    l.book = QStringLiteral("Livro de Registro de Serviço");
    // The page width comes from the frame end: 80 or 132.
    l.columns = e.frameEnd;
    l.firstRowLine = 13;
    l.blockLines = 13;
    l.row = [e](BookPageWriter &w, int line, const BookRow &r) { serviceRow(w, line, r, e); };
    // The block does not use the writer's label, so a page's SUB T block prints the same TOTAL and
    // payment lines as the month's. iss is captured by value, so the layout keeps the rate it was
    // built with.
    l.block = [e, iss](BookPageWriter &w, int line, const QString &, const BookRow *t) { serviceBlock(w, line, t, e, iss); };
    return l;
}

const QString kServicesTitle =
    QStringLiteral("LIVRO DE REGISTRO DE PRESTACAO DE SERVICOS - DO IMPOSTO SOBRE SERVICOS DE QUALQUER NATUREZA");

} // namespace

MonthBookLayout ServicesSyntheticLayout(const IssRate &iss)
{
    MonthBookLayout l = servicesLayout(iss, kServiceSynthetic);
    l.lines = 66;
    l.linesPerInch = 6;
    // The thirteen-line block after a row on line 53 ends on the page's last line (66).
    l.lastRowLine = 53;
    l.heading = [](BookPageWriter &w, const QDate &m) {
        w.print(1, 1, dashes(80));
        w.print(2, 14, kServicesTitle, F17 | B | U);
        for (int line : {2, 3}) {
            w.print(line, 1, QStringLiteral("|"), F17);
            w.print(line, 80, QStringLiteral("|"), F17);
        }
        // The registration text starts with a bar, to fit the services' framed heading.
        companyLines(w, m, 60, 100, QStringLiteral("| "));
        w.print(4, 80, QStringLiteral("|"));
        w.print(5, 80, QStringLiteral("|"));
        w.print(6, 80, QStringLiteral("|"));
        w.print(7, 1, QStringLiteral("|"));
        w.print(7, 80, QStringLiteral("|"));
        w.print(8, 1, dashes(80));
        w.print(9, 1, QStringLiteral("|                   DOCUMENTOS FISCAIS                  "), F17 | U);
        w.print(9, 32, QStringLiteral("|                  OBSERVACOES                                                    "), F17 | U);
        w.print(9, 80, QStringLiteral("|"));
        w.print(10, 1, QStringLiteral("|ESP|E SUB|     NUMERO    |DIA|        VALOR          |"), F17);
        w.print(10, 80, QStringLiteral("|"));
        w.print(11, 1, QStringLiteral("|   |SERIE|               |   |        CONTABIL       |"), F17);
        w.print(11, 80, QStringLiteral("|"));
        w.print(12, 1, dashes(80));
    };
    return l;
}

MonthBookLayout ServicesAnalyticLayout(const IssRate &iss)
{
    MonthBookLayout l = servicesLayout(iss, kServiceAnalytic);
    l.lines = 58;
    l.linesPerInch = 8;
    l.lastRowLine = 45;
    l.heading = [](BookPageWriter &w, const QDate &m) {
        w.print(1, 1, dashes(132));
        w.print(2, 35, kServicesTitle, F17 | B | U);
        for (int line : {2, 3, 7}) {
            w.print(line, 1, QStringLiteral("|"), F17);
            w.print(line, 132, QStringLiteral("|"));
        }
        companyLines(w, m, 110, 170, QStringLiteral("| "));
        for (int line : {4, 5, 6})
            w.print(line, 132, QStringLiteral("|"));
        w.print(8, 1, dashes(132));
        w.print(9, 1, QStringLiteral("|") + center(QStringLiteral("DOCUMENTOS FISCAIS"), 82), F17 | U);
        w.print(9, 50, QStringLiteral("|") + center(QStringLiteral("OBSERVACOES"), 142), F17 | U);
        w.print(9, 132, QStringLiteral("|"));
        // The heading cells match the analytic row: number 24, value 41 and observation 142.
        w.print(10, 1, QStringLiteral("|ESP|E SUB|         NUMERO         |DIA|                 VALOR                   |") + sp(142) + QStringLiteral("|"), F17);
        w.print(11, 1, QStringLiteral("|   |SERIE|                        |   |                 CONTABIL                |") + sp(142) + QStringLiteral("|"), F17);
        w.print(12, 1, dashes(132));
    };
    return l;
}

} // namespace books
