/*
 * Defines the fixed-width text pages of the conference reports. For each kind there is a synthetic
 * layout (66 lines of 80 columns) and an analytic layout (58 lines of 132 columns), each giving
 * its headers, the cells of a document row and of a tax line, and the widths of the closing
 * totals. ConferenceTextLayout::of builds all eight layouts once and hands out references to them.
 * ConferenceTextWriter takes documents one at a time from a callback and prints each document row
 * followed by its tax lines. It starts a new page with the boxed header whenever the line passes
 * the layout's break, adds every amount in cents, and ends with one total line.
 */
#include "fiscal/reports/ConferenceTextPages.h"

#include "framework/routines/AmountCell.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/EditMask.h"
#include "framework/routines/TextRoutines.h"

#include <array>

namespace conference {

namespace {

using S = TextCell::Source;
using A = TextCell::Align;
// Font flags passed to printAt: zero for the default font, Cpi17 for the condensed rows, and Cpi17
// with Underline for the period line.
constexpr int kDefault = 0;
constexpr int kCondensed = textprint::Cpi17;
constexpr int kCondensedUnderline = textprint::Cpi17 | textprint::Underline;

// A literal cell is exactly as wide as its text and is written unpadded, so its text already
// carries its own spacing and bars.
TextCell lit(const QString &text, const QString &after = QString())
{
    return TextCell{S::Literal, text, int(text.size()), A::Left, after};
}
// By default a cell is followed by "|" as a column bar. Passing "" joins the cell directly to the
// next one, as happens before the literal blank stretches that begin with their own bar.
TextCell cell(S source, const char *field, int width, A align, const char *after = "|")
{
    return TextCell{source, QString::fromLatin1(field), width, align, QString::fromLatin1(after)};
}
QList<QPair<TotalOf, int>> totalsOf(std::initializer_list<std::pair<TotalOf, int>> list)
{
    QList<QPair<TotalOf, int>> out;
    for (const auto &[t, w] : list)
        out.append({t, w});
    return out;
}

// The document row of the synthetic pages in the kind's widths: date, species, series and numbers
// centred, the person left, the state centred and the accounting value right.
QList<TextCell> syntheticDocument(const char *dateField, const std::array<int, 7> &w)
{
    // Every cell adds its width plus one bar. Example for purchases: the prefix "| " is 2, the
    // widths sum to 127, plus 7 bars, giving 136, the same width as the period line.
    return {cell(S::Date, dateField, w[0], A::Center), cell(S::Field, "LA_ESPECIE", w[1], A::Center),
            cell(S::Field, "LA_SERIE", w[2], A::Center), cell(S::Numbers, "", w[3], A::Center),
            cell(S::Field, "RE_RAZAO_SOCIAL", w[4], A::Left), cell(S::Field, "ID_UF", w[5], A::Center),
            cell(S::Accounting, "LA_VALOR_CONTABIL", w[6], A::Right)};
}

// The tax line of the synthetic pages in the kind's widths: the tax's title centred, the amounts
// right and the observation left; the CFOP (after the title) and the TVA (after the rate) only
// where the kind's lines carry them.
QList<TextCell> syntheticLine(bool withCfop, std::initializer_list<int> widths)
{
    // w walks the widths in the order the cells are created. The list must hold one width per
    // cell: nine with the CFOP and TVA, seven without. Example for purchases: 1 for the prefix
    // plus 126 for the widths plus 9 bars gives 136.
    const int *w = widths.begin();
    QList<TextCell> cells{cell(S::Field, "IM_TITULO", *w++, A::Center)};
    if (withCfop)
        cells << cell(S::Field, "ID_CODIGO_FISCAL", *w++, A::Right);
    cells << cell(S::Amount, "IT_VALOR_BASE", *w++, A::Right) << cell(S::Amount, "IT_ALIQUOTA", *w++, A::Right);
    if (withCfop)
        cells << cell(S::Amount, "IT_TVA", *w++, A::Right);
    cells << cell(S::Amount, "IT_VALOR_IMPOSTO", *w++, A::Right) << cell(S::Amount, "IT_VALOR_ISENTAS", *w++, A::Right)
          << cell(S::Amount, "IT_VALOR_OUTRAS", *w++, A::Right) << cell(S::Field, "IT_OBSERVACAO", *w++, A::Left);
    return cells;
}

// The synthetic pages have 66 lines of 80 columns and start a new page once the line passes 54.
// The period line is centred in 136 columns because it is printed condensed, like the rows.
ConferenceTextLayout synthetic(KindId kind)
{
    ConferenceTextLayout l;
    l.lines = 66;
    l.columns = 80;
    l.breakAfter = 54;
    l.periodWidth = 136;
    l.title = ConferenceKind::of(kind).textTitle;
    // Purchases list the entry date. Every other kind lists the exit date.
    const char *dateField = kind == KindId::Purchases ? "LA_ENTRADA" : "LA_SAIDA";
    switch (kind) {
    case KindId::Purchases:
        l.titleColumn = 28;
        l.columnHeaders = {QStringLiteral("|DT.ENTRADA    |ESPECIE |SERIE   |     NOTA FISCAL    |PESSOA                                                      | UF | VALOR CONTABIL"),
                           QStringLiteral("|DESC. IMPOSTO |   CFO   |    BASE   |ALIQ. %|TVA %  |  IMPOSTO  |  ISENTAS  |   OUTRAS  |  OBSERVACAO")};
        l.docPrefix = QStringLiteral("| ");
        l.docCells = syntheticDocument(dateField, {13, 8, 8, 20, 60, 4, 14});
        l.linePrefix = QStringLiteral("|");
        // Every amount has room for 99.999.999,99 without separators (11), taken from the observation.
        l.lineCells = syntheticLine(true, {14, 9, 11, 7, 7, 11, 11, 11, 45});
        // Each total is fitted into a cell of the given width after "| TOTAL: ". The widths place
        // each figure under its column.
        l.totals = totalsOf({{TotalOf::Tax, 56}, {TotalOf::Exempt, 12}, {TotalOf::Other, 12}, {TotalOf::Accounting, 46}});
        break;
    case KindId::Sales:
        l.titleColumn = 32;
        l.columnHeaders = {QStringLiteral("|DT.SAIDA   |ESPECIE  |SERIE  |     NOTA FISCAL     |PESSOA                                                       | UF | VALOR CONTABIL"),
                           QStringLiteral("|DESC. IMPOSTO |   CFO   |     BASE     |ALIQ. %|TVA %  |  IMPOSTO  |  ISENTAS  |   OUTRAS  |  OBSERVACAO")};
        l.docPrefix = QStringLiteral("|");
        l.docCells = syntheticDocument(dateField, {11, 9, 7, 21, 61, 4, 15});
        l.linePrefix = QStringLiteral("|");
        l.lineCells = syntheticLine(true, {14, 9, 14, 7, 7, 11, 11, 11, 42});
        l.totals = totalsOf({{TotalOf::Tax, 59}, {TotalOf::Exempt, 12}, {TotalOf::Other, 12}, {TotalOf::Accounting, 43}});
        break;
    case KindId::Services:
    case KindId::ServicesTaken: {
        // Both service kinds share the synthetic layout, except for the title position and pitch,
        // the period width and the last widths.
        const bool taken = kind == KindId::ServicesTaken;
        l.titleColumn = taken ? 19 : 28;
        // The title of services taken is printed without the condensed flag.
        l.titlePlainPitch = taken;
        l.periodWidth = taken ? 136 : 137;
        l.columnHeaders = {taken ? QStringLiteral("|DT.SAIDA      |ESPECIE |SERIE   |     NOTA FISCAL    |PESSOA                                                      | UF | VALOR CONTABIL  ")
                                 : QStringLiteral("|DT.SAIDA      |ESPECIE |SERIE   |     NOTA FISCAL    |PESSOA                                                      | UF |VALOR CONTABIL"),
                           QStringLiteral("|DESC. IMPOSTO |    BASE    |ALIQ. %|  IMPOSTO  |  ISENTAS  |   OUTRAS  |  OBSERVACAO")};
        l.docPrefix = QStringLiteral("| ");
        l.docCells = syntheticDocument(dateField, {13, 8, 8, 20, 60, 4, taken ? 15 : 14});
        l.linePrefix = QStringLiteral("|");
        l.lineCells = syntheticLine(false, {14, 12, 7, 11, 11, 11, taken ? 63 : 62});
        l.totals = totalsOf({{TotalOf::Base, 19}, {TotalOf::Tax, 20}, {TotalOf::Exempt, 12}, {TotalOf::Other, 12},
                             {TotalOf::Accounting, taken ? 64 : 63}});
        break;
    }
    }
    return l;
}

// The analytic pages have 58 lines of 132 columns and start a new page once the line passes 55.
// The header's right half starts at column 110 unless a kind moves it.
ConferenceTextLayout analytic(KindId kind)
{
    ConferenceTextLayout l;
    l.lines = 58;
    l.columns = 132;
    l.breakAfter = 55;
    l.rightColumn = 110;
    l.periodWidth = 225;
    // The analytic rows also get a default-font bar at each edge of every tax line, and at the
    // right edge of every document row.
    l.lineBarDefaultFont = true;
    l.title = ConferenceKind::of(kind).textTitle;
    const char *dateField = kind == KindId::Purchases ? "LA_ENTRADA" : "LA_SAIDA";
    switch (kind) {
    case KindId::Purchases:
        l.titleColumn = 55;
        l.periodWidth = 224;
        l.columnHeaders = {QStringLiteral("|DT.ENTRADA    |ESPECIE |SERIE   | NOTA FISCAL |DESC. IMPOSTO    |  CFO  |      BASE      |ALIQ. %|TVA %  |  IMPOSTO  |  ISENTAS  |   OUTRAS  | VALOR CONTABIL |FORNECEDOR                                 | UF |OBSERVACAO ")};
        l.docPrefix = QStringLiteral("|");
        l.dateFormat = QStringLiteral(" dd/MM/yyyy");
        // Every amount has room for 99.999.999,99 without separators (11): the tax and the
        // other amount take theirs from the blank stretch, the accounting value moves with them
        // and the supplier's name gives up two characters.
        l.docCells = {cell(S::Date, dateField, 14, A::Center), cell(S::Field, "LA_ESPECIE", 8, A::Center),
                      cell(S::Field, "LA_SERIE", 8, A::Center), cell(S::Numbers, "", 13, A::Center, ""),
                      lit(QStringLiteral("|") + QString(94, QLatin1Char(' ')), QStringLiteral("|")),
                      cell(S::Accounting, "LA_VALOR_CONTABIL", 16, A::Right),
                      cell(S::Field, "RE_RAZAO_SOCIAL", 43, A::Left), cell(S::Field, "ID_UF", 4, A::Center)};
        // The tax lines skip the document columns. Worked: the bar, 46 blanks and a bar make 48,
        // which is exactly where the header's "|DT.ENTRADA    |ESPECIE |SERIE   | NOTA FISCAL |"
        // ends.
        l.linePrefix = QStringLiteral("|") + QString(46, QLatin1Char(' ')) + QStringLiteral("|");
        l.lineCells = {cell(S::Field, "IM_TITULO", 17, A::Left), cell(S::Field, "ID_CODIGO_FISCAL", 7, A::Center),
                       cell(S::Amount, "IT_VALOR_BASE", 16, A::Right), cell(S::Amount, "IT_ALIQUOTA", 7, A::Right),
                       cell(S::Amount, "IT_TVA", 7, A::Right), cell(S::Amount, "IT_VALOR_IMPOSTO", 11, A::Right),
                       cell(S::Amount, "IT_VALOR_ISENTAS", 11, A::Right), cell(S::Amount, "IT_VALOR_OUTRAS", 11, A::Right, ""),
                       lit(QStringLiteral("|") + QString(60, QLatin1Char(' ')), QStringLiteral("|")),
                       cell(S::Field, "IT_OBSERVACAO", 22, A::Left, "")};
        // Base, tax, exempt, other and accounting totals follow one another on the total line,
        // with widths that line them up under the columns.
        l.totals = totalsOf({{TotalOf::Base, 81}, {TotalOf::Tax, 28}, {TotalOf::Exempt, 12}, {TotalOf::Other, 12},
                             {TotalOf::Accounting, 17}});
        break;
    case KindId::Sales:
        l.titleColumn = 55;
        l.columnHeaders = {QStringLiteral("|DT.SAIDA   |ESPECIE|SERIE|  NOTA FISCAL  |DESC. IMPOSTO  | CFO |    BASE   |ALIQ. %|TVA %  |  IMPOSTO  |  ISENTAS  |   OUTRAS  |VALOR CONTABIL|FORNECEDOR                              | UF |OBSERVACAO ")};
        l.docPrefix = QStringLiteral("|");
        // Every amount has room for 99.999.999,99 without separators (11): the base, the tax and
        // the other amount take theirs from the blank stretch, the accounting value moves with
        // them and the customer's name gives up five characters.
        l.docCells = {cell(S::Date, dateField, 11, A::Left), cell(S::Field, "LA_ESPECIE", 7, A::Center),
                      cell(S::Field, "LA_SERIE", 5, A::Center), cell(S::Numbers, "", 15, A::Center, ""),
                      lit(QStringLiteral("|") + QString(85, QLatin1Char(' ')), QStringLiteral("|")),
                      cell(S::Accounting, "LA_VALOR_CONTABIL", 14, A::Right),
                      cell(S::Field, "RE_RAZAO_SOCIAL", 40, A::Left), cell(S::Field, "ID_UF", 4, A::Center)};
        l.linePrefix = QStringLiteral("|") + QString(42, QLatin1Char(' ')) + QStringLiteral("|");
        l.lineCells = {cell(S::Field, "IM_TITULO", 15, A::Left), cell(S::Field, "ID_CODIGO_FISCAL", 5, A::Right),
                       cell(S::Amount, "IT_VALOR_BASE", 11, A::Right), cell(S::Amount, "IT_ALIQUOTA", 7, A::Right),
                       cell(S::Amount, "IT_TVA", 7, A::Right), cell(S::Amount, "IT_VALOR_IMPOSTO", 11, A::Right),
                       cell(S::Amount, "IT_VALOR_ISENTAS", 11, A::Right), cell(S::Amount, "IT_VALOR_OUTRAS", 11, A::Right, ""),
                       lit(QStringLiteral("|") + QString(60, QLatin1Char(' ')), QStringLiteral("|")),
                       cell(S::Field, "IT_OBSERVACAO", 34, A::Left, "")};
        l.totals = totalsOf({{TotalOf::Base, 67}, {TotalOf::Tax, 28}, {TotalOf::Exempt, 12}, {TotalOf::Other, 12},
                             {TotalOf::Accounting, 15}});
        break;
    case KindId::Services:
    case KindId::ServicesTaken: {
        const bool taken = kind == KindId::ServicesTaken;
        l.titleColumn = taken ? 52 : 56;
        l.rightColumn = taken ? 105 : 110;
        l.periodWidth = taken ? 224 : 225;
        l.columnHeaders = {QStringLiteral("|DT.SAIDA  |ESP.|SERIE|  NOTA FISCAL  |TIPO NF                                   |SITUACAO                                    |VALOR CONTABIL|PESSOA                                              |UF|"),
                           QString(38, QLatin1Char(' ')) + QStringLiteral("|DESC. IMPOSTO  |     BASE     |ALIQ. %|   IMPOSTO    |    ISENTAS   |     OUTRAS     |")
                               + QString(70, QLatin1Char(' ')) + QStringLiteral("|OBSERVACAO")};
        // The service documents print the note type and situation through NoteTypeText and
        // SituationText instead of the raw codes.
        l.docPrefix = QStringLiteral("|");
        l.docCells = {cell(S::Date, dateField, 10, A::Center), cell(S::Field, "LA_ESPECIE", 4, A::Center),
                      cell(S::Field, "LA_SERIE", 5, A::Center), cell(S::Numbers, "", 15, A::Center),
                      cell(S::NoteType, "LA_TIPO_NOTA", 42, A::Left), cell(S::Situation, "LA_SITUACAO", 44, A::Left),
                      cell(S::Accounting, "LA_VALOR_CONTABIL", 14, A::Right),
                      cell(S::Field, "RE_RAZAO_SOCIAL", 52, A::Left), cell(S::Field, "ID_UF", 2, A::Center)};
        // The bar, 37 blanks and a bar make 39, matching the second header line's 38 spaces
        // followed by its first bar.
        l.linePrefix = QStringLiteral("|") + QString(37, QLatin1Char(' ')) + QStringLiteral("|");
        l.lineCells = {cell(S::Field, "IM_TITULO", 15, A::Left), cell(S::Amount, "IT_VALOR_BASE", 14, A::Right),
                       cell(S::Amount, "IT_ALIQUOTA", 7, A::Right), cell(S::Amount, "IT_VALOR_IMPOSTO", 14, A::Right),
                       cell(S::Amount, "IT_VALOR_ISENTAS", 14, A::Right), cell(S::Amount, "IT_VALOR_OUTRAS", 16, A::Right, ""),
                       lit(QStringLiteral("|") + QString(70, QLatin1Char(' ')), QStringLiteral("|")),
                       cell(S::Field, "IT_OBSERVACAO", 28, A::Left, "")};
        l.totals = totalsOf({{TotalOf::Base, 60}, {TotalOf::Tax, 23}, {TotalOf::Exempt, 15}, {TotalOf::Other, 17},
                             {TotalOf::Accounting, taken ? 15 : 17}});
        break;
    }
    }
    return l;
}

} // namespace

// Built on the first call as a function-local static and shared afterwards. It is indexed by
// [analytic][kind], so it relies on int(kind) giving 0 to 3 in the order the rows list the kinds.
const ConferenceTextLayout &ConferenceTextLayout::of(KindId kind, bool isAnalytic)
{
    static const ConferenceTextLayout layouts[2][4] = {
        {synthetic(KindId::Purchases), synthetic(KindId::Sales), synthetic(KindId::Services), synthetic(KindId::ServicesTaken)},
        {analytic(KindId::Purchases), analytic(KindId::Sales), analytic(KindId::Services), analytic(KindId::ServicesTaken)}};
    return layouts[isAnalytic ? 1 : 0][int(kind)];
}

// The writer keeps references to the printer, kind and layout, so these must outlive it. Layouts
// from of() are static, so that one always does.
ConferenceTextWriter::ConferenceTextWriter(textprint::TRDprint &tp, const ConferenceKind &kind,
                                           const ConferenceTextLayout &layout, ConferenceTextHeader header)
    : m_tp(tp), m_kind(kind), m_layout(layout), m_h(std::move(header))
{
}

void ConferenceTextWriter::PrintBoxedHeader(textprint::TRDprint &tp, const ConferenceTextHeader &h, int width,
                                            const QString &title, int titleColumn, int titleFont, int rightColumn,
                                            int pageNumber)
{
    const QString bar = QStringLiteral("|");
    tp.printAt(1, 1, QString(width, QLatin1Char('-')), kDefault);
    tp.printAt(2, titleColumn, title, titleFont);
    for (int line : {2, 3}) {
        tp.printAt(line, 1, bar, kCondensed);
        tp.printAt(line, width, bar, kCondensed);
    }
    tp.printAt(4, 1, QStringLiteral("|         EMPRESA:") + ZeroPad(h.empresa, 3) + QStringLiteral(" - ") + h.razao, kCondensed);
    tp.printAt(4, rightColumn,
               QStringLiteral("    FOLHA/LIVRO :") + ZeroPad(pageNumber, 4) + QLatin1Char('/') + ZeroPad(h.bookNumber, 4),
               kCondensed);
    tp.printAt(4, width, bar, kCondensed);
    tp.printAt(5, 1, QStringLiteral("| ESTABELECIMENTO:") + ZeroPad(h.filial, 3) + QStringLiteral(" - ") + h.nome, kCondensed);
    tp.printAt(5, rightColumn,
               QStringLiteral("        MES/ANO :")
                   + RemoveAccents(display::monthName(h.month.month()) + QLatin1Char('/') + QString::number(h.month.year())),
               kCondensed);
    tp.printAt(5, width, bar, kCondensed);
    tp.printAt(6, 1, QStringLiteral("| INSCR.C.N.P.J. :") + FormatMaskText(QStringLiteral("99.999.999/9999-99;0;"), h.cnpj),
               kCondensed);
    tp.printAt(6, rightColumn, QStringLiteral("| INSCR. ESTADUAL :") + h.inscricao, kCondensed);
    tp.printAt(6, width, bar, kCondensed);
    tp.printAt(7, 1, bar, kCondensed);
    tp.printAt(7, width, bar, kCondensed);
}

// The page is counted before printing, so the first page shows h.firstPage. Example: with
// firstPage 37, the third page prints 39.
void ConferenceTextWriter::pageHeader()
{
    ++m_pages;
    const int w = m_layout.columns;
    const int titleFont = m_layout.titlePlainPitch ? (textprint::Bold | textprint::Underline)
                                                   : (textprint::Bold | textprint::Underline | textprint::Cpi17);
    // Without a book numbering the first page is 1: a conference report is no book.
    PrintBoxedHeader(m_tp, m_h, w, m_layout.title, m_layout.titleColumn, titleFont, m_layout.rightColumn,
                     m_pages + m_h.firstPage - 1);
    m_tp.printAt(8, 1, QString(w, QLatin1Char('-')), kDefault);
    m_tp.printAt(9, 1,
                 PadCenter(QStringLiteral("PERIODO DE: ") + display::dateText(m_h.start) + QStringLiteral(" A ")
                               + display::dateText(m_h.end),
                           QStringLiteral(" "), quint16(m_layout.periodWidth)),
                 kCondensedUnderline);
    int line = 10;
    for (const QString &h : m_layout.columnHeaders) {
        m_tp.printAt(line, 1, h, kCondensed);
        m_tp.printAt(line, w, QStringLiteral("|"), kCondensed);
        ++line;
    }
    m_tp.printAt(line, 1, QString(w, QLatin1Char('-')), kDefault);
    m_line = line;
}

void ConferenceTextWriter::advance()
{
    ++m_line;
}

// Pads to the cell width: left-aligned text is padded on the right, right-aligned text on the
// left, and centred text on both sides.
QString ConferenceTextWriter::place(const QString &text, const TextCell &c) const
{
    switch (c.align) {
    case A::Left:
        return PadRight(text, QStringLiteral(" "), quint16(c.width));
    case A::Center:
        return PadCenter(text, QStringLiteral(" "), quint16(c.width));
    case A::Right:
        return PadLeft(text, QStringLiteral(" "), quint16(c.width));
    }
    return text;
}

// Builds one printed row as the prefix followed by each cell's text and its separator. Amount
// cells are fitted by FitAmountToCell, which receives the kind's caption, the row type, the page,
// the line and the field.
QString ConferenceTextWriter::row(const QString &prefix, const QList<TextCell> &cells, const QueryRows &rows, int r,
                                  const QString &what)
{
    QString out = prefix;
    for (const TextCell &c : cells) {
        QString text;
        switch (c.source) {
        case S::Literal:
            text = c.field;
            break;
        case S::Field:
            text = RemoveAccents(rows.text(r, c.field));
            break;
        case S::Date:
            text = rows.at(r, c.field).toDate().toString(m_layout.dateFormat);
            break;
        case S::Numbers: {
            // With a number range, the text is "first A last", each number padded to six digits.
            // Otherwise only the single note number is printed.
            const QVariant first = rows.at(r, m_kind.numberRange ? QStringLiteral("LA_NOTA_FISCAL_INICIAL") : QStringLiteral("LA_NOTA_FISCAL"));
            text = ZeroPad(first.toInt(), 6);
            if (m_kind.numberRange)
                text += QStringLiteral(" A ") + ZeroPad(rows.at(r, QStringLiteral("LA_NOTA_FISCAL_FINAL")).toInt(), 6);
            break;
        }
        case S::NoteType:
            text = RemoveAccents(NoteTypeText(rows.text(r, c.field)));
            break;
        case S::Situation:
            text = RemoveAccents(SituationText(rows.text(r, c.field)));
            break;
        case S::Amount:
        case S::Accounting: {
            const AmountCellPlace where{m_kind.caption + QStringLiteral(" (") + what + QLatin1Char(')'), m_pages,
                                        QString::number(m_line), c.field};
            out += FitAmountToCell(rows.money(r, c.field), c.width, where) + c.after;
            // continue skips the generic placement below, because the amount is already fitted and
            // followed by its separator.
            continue;
        }
        }
        // Literal text goes in unpadded, since lit already sized the cell to its text.
        out += (c.source == S::Literal ? text : place(text, c)) + c.after;
    }
    return out;
}

void ConferenceTextWriter::print(const NextDocument &nextDocument)
{
    // Resets the page count and the sums, so a writer can print more than once.
    m_pages = 0;
    m_base = m_tax = m_exempt = m_other = m_accounting = Money();
    pageHeader();
    const int w = m_layout.columns;
    auto breakIfPast = [&] {
        if (m_line > m_layout.breakAfter) {
            m_tp.newPage();
            pageHeader();
        }
    };
    QueryRows document, lines;
    // The callback fills document with one row, read at index 0, and lines with that document's
    // tax lines.
    while (nextDocument(document, lines)) {
        advance();
        m_tp.printAt(m_line, 1, row(m_layout.docPrefix, m_layout.docCells, document, 0, QStringLiteral("documento")), kCondensed);
        if (m_layout.lineBarDefaultFont)
            m_tp.printAt(m_line, w, QStringLiteral("|"), kDefault);
        // The totals add what the rows print: each amount in cents.
        m_accounting += document.money(0, QStringLiteral("LA_VALOR_CONTABIL")).inCents();
        // A document with no lines prints only its row. Its accounting value still counts toward
        // the total.
        for (int i = 0; i < lines.size(); ++i) {
            advance();
            if (m_layout.lineBarDefaultFont)
                m_tp.printAt(m_line, 1, QStringLiteral("|"), kDefault);
            m_tp.printAt(m_line, 1, row(m_layout.linePrefix, m_layout.lineCells, lines, i, QStringLiteral("imposto")), kCondensed);
            if (m_layout.lineBarDefaultFont)
                m_tp.printAt(m_line, w, QStringLiteral("|"), kDefault);
            m_base += lines.money(i, QStringLiteral("IT_VALOR_BASE")).inCents();
            m_tax += lines.money(i, QStringLiteral("IT_VALOR_IMPOSTO")).inCents();
            m_exempt += lines.money(i, QStringLiteral("IT_VALOR_ISENTAS")).inCents();
            m_other += lines.money(i, QStringLiteral("IT_VALOR_OUTRAS")).inCents();
            breakIfPast();
        }
        breakIfPast();
    }
    // A dashed line goes under the last row, and the totals go on the line after that.
    m_tp.printAt(m_line + 1, 1, QString(w, QLatin1Char('-')), kDefault);
    QString totals = QStringLiteral("| TOTAL: ");
    for (const auto &[which, width] : m_layout.totals) {
        const Money amount = which == TotalOf::Base     ? m_base
                             : which == TotalOf::Tax    ? m_tax
                             : which == TotalOf::Exempt ? m_exempt
                             : which == TotalOf::Other  ? m_other
                                                        : m_accounting;
        // names is indexed by int(which), so its order must follow TotalOf's values.
        static const char *names[] = {"BASE", "IMPOSTO", "ISENTAS", "OUTRAS", "VALOR CONTABIL"};
        totals += FitAmountToCell(amount, width, {m_kind.caption + QStringLiteral(" (total)"), m_pages,
                                                  QString::number(m_line + 2), QString::fromLatin1(names[int(which)])});
    }
    m_tp.printAt(m_line + 2, 1, totals, kCondensed);
    // m_line is left on the totals line.
    m_line += 2;
}

} // namespace conference
