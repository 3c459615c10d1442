/*
 * Lays out and prints the P9 book pages through a TRDprint. P9Layout::of sets the cell widths,
 * heading rows, captions and flags for each book kind, in the 80-column (synthetic) or 132-column
 * (analytic) variant. P9TextWriter turns the entry and exit sections, the summary and the tax list
 * into text placed by line, column and font. The writer keeps a current line L and a page count
 * m_pages: each block writes at offsets from L and then advances it, and newPage/pageHeader reset
 * L for a fresh page. print runs the entries, then the exits (on a new page when they would not
 * fit), then the summary page when the layout has one.
 */
#include "fiscal/books/P9TextPages.h"

#include "fiscal/books/BookNames.h"
#include "framework/routines/AmountCell.h"
#include "framework/routines/EditMask.h"
#include "framework/routines/TextRoutines.h"
#include "framework/textprint/TextPrinter.h"

namespace books {

namespace {

// A cell of a framed heading: "|", b blanks and the text, blanks up to w characters.
QString C(int b, const char *text, int w)
{
    // The cell takes w+1 columns counting its bar; C(4, "FISCAL", 14) gives "|", four blanks,
    // "FISCAL" and four more blanks, 15 characters in all.
    return QLatin1Char('|') + PadRight(Spaces(quint16(b)) + QString::fromLatin1(text), QStringLiteral(" "), quint16(w));
}

// A blank cell of a framed heading: "|" and w blanks.
QString blankCell(int w)
{
    return QLatin1Char('|') + Spaces(quint16(w));
}

// Narrows n to quint16 for Spaces; every caller passes a small positive width.
QString blanks(int n)
{
    return Spaces(quint16(n));
}

// Three heading rows over the section columns. The third row's first six cell widths
// (16/14/32/19/14/19 synthetic, 24/22/44/33/31/32 analytic) equal the row cells set in
// P9Layout::of, so each caption sits over its column.
QStringList cfopHeadings(bool analytic, const char *tax, bool exits)
{
    // Synthetic rows ignore exits, so the entries and exits get the same headings; the analytic
    // exit rows only move two captions one blank.
    if (!analytic)
        return {C(10, "CODIFICACAO", 31) + blankCell(32) + C(17, tax, 58),
                blankCell(31) + C(7, "VALORES CONTABEIS", 32) + C(4, "OPER. COM CREDITO DO IMPOSTO", 34) + C(3, "OPER. SEM CREDITO DO IMPOSTO", 33),
                C(4, "CONTABIL", 16) + C(4, "FISCAL", 14) + blankCell(32) + C(3, "BASE DE CALCULO", 19) + C(1, "IMPOSTO CRED.", 14) +
                    C(1, "ISENTAS OU N.TRIB.", 19) + C(1, "OUTRAS", 7)};
    // With exits set, the analytic credit caption gets 32 leading blanks instead of 33, and
    // "FISCAL" gets 9 instead of 8.
    return {C(14, "CODIFICACAO", 47) + blankCell(44) + C(51, tax, 92),
            blankCell(47) + C(14, "VALORES CONTABEIS", 44) + C(exits ? 32 : 33, "OPER. COM CREDITO DO IMPOSTO", 65) +
                C(3, "OPER. SEM CREDITO DO IMPOSTO", 33),
            C(8, "CONTABIL", 24) + C(exits ? 9 : 8, "FISCAL", 22) + blankCell(44) + C(9, "BASE DE CALCULO", 33) + C(9, "IMPOSTO CRED.", 31) +
                C(6, "ISENTAS OU N.TRIB.", 32) + C(9, "OUTRAS", 15)};
}

// Opening cells of the six group-sum rows: section() takes 1.0–3.0 for entries and 5.0–7.0 for
// exits by index g. Their code and CFOP cells have the codeW/cfopW widths (16/14 or 24/22), and
// the trailing bar separates them from the first amount.
QStringList groupRowTexts(bool analytic)
{
    if (!analytic)
        return {C(6, "1.0", 16) + C(3, "DO ESTADO", 14) + QLatin1Char('|'), C(6, "2.0", 16) + C(0, "FORA DO ESTADO", 14) + QLatin1Char('|'),
                C(6, "3.0", 16) + C(3, "EXTERIOR", 14) + QLatin1Char('|'), C(6, "5.0", 16) + C(3, "DO ESTADO", 14) + QLatin1Char('|'),
                C(6, "6.0", 16) + C(0, "FORA DO ESTADO", 14) + QLatin1Char('|'), C(6, "7.0", 16) + C(3, "EXTERIOR", 14) + QLatin1Char('|')};
    return {C(11, "1.0", 24) + C(6, "DO ESTADO", 22) + QLatin1Char('|'), C(11, "2.0", 24) + C(5, "FORA DO ESTADO", 22) + QLatin1Char('|'),
            C(11, "3.0", 24) + C(8, "EXTERIOR", 22) + QLatin1Char('|'), C(10, "5.0", 24) + C(7, "DO ESTADO", 22) + QLatin1Char('|'),
            C(10, "6.0", 24) + C(4, "FORA DO ESTADO", 22) + QLatin1Char('|'), C(10, "7.0", 24) + C(7, "EXTERIOR", 22) + QLatin1Char('|')};
}

} // namespace

// Starts from the ICMS layout: variant values first, then the switch overrides only what a book
// changes. Synthetic amounts and debit/credit captions are adjusted last, after every book.
P9Layout P9Layout::of(BookKindId book, bool analytic)
{
    P9Layout l;
    l.analytic = analytic;
    l.lines = analytic ? 58 : 88;
    l.W = analytic ? 132 : 80;
    l.title = BookKind::of(book).textTitle;
    l.titleCol = analytic ? 35 : 20;
    l.titleFont = analytic ? 5 : 69;
    l.rightCol = analytic ? 89 : 58;
    l.centreEntradas = l.centreSaidas = analytic ? 221 : 133;
    l.headEntries = cfopHeadings(analytic, "ICMS - VALORES FISCAIS", false);
    l.headExits = cfopHeadings(analytic, "ICMS - VALORES FISCAIS", true);
    if (analytic) {
        // The synthetic variant keeps the header's default cell widths.
        l.codeW = 24, l.cfopW = 22, l.contabilW = 44, l.baseW = 33, l.impostoW = 31, l.isentasW = 32, l.outrasW = 31;
        // In the synthetic variant these stay at the header defaults (101, 101, 100) until the
        // adjustment below.
        l.debitCaption = l.creditCaption = 182;
        l.balanceCaption = 183;
        l.debitAux = 19;
        l.valueW = 17;
    }
    l.groupTexts = groupRowTexts(analytic);
    // The caption spans the code and CFOP cells and the bar between them: 16+1+14 = 31, or 24+1+22
    // = 47 analytic.
    l.totalsCaption = C(0, "TOTAIS:", analytic ? 47 : 31) + QLatin1Char('|');

    switch (book) {
    case BookKindId::Icms:
    case BookKindId::Special:
        break;
    // Substitution rows are listed by state, with no group-sum rows (see section()).
    case BookKindId::Subst:
        l.lines = analytic ? 58 : 66;
        l.titleCol = analytic ? 52 : 24;
        l.titleFont = 69;
        l.rightCol = analytic ? 110 : 55;
        l.centreEntradas = analytic ? 220 : 134;
        l.centreSaidas = analytic ? 218 : 134;
        l.states = true;
        if (!analytic) {
            // The third row's widths, 13, 12, 34, 19, 14, 20, match the two blank code cells, the
            // state cell label row and the amount cells set on the next line.
            l.headEntries = l.headExits = {
                C(8, "CODIFICACAO", 26) + blankCell(34) + C(17, "ICMS - VALORES FISCAIS", 58),
                blankCell(26) + C(1, "ESTADO ORIGEM", 15) + C(1, "VALORES CONTABEIS", 18) + C(4, "OPER. COM CREDITO DO IMPOSTO", 34) +
                    C(3, "OPER. SEM CREDITO DO IMPOSTO", 33),
                C(3, "CONTABIL", 13) + C(3, "FISCAL", 12) + blankCell(34) + C(3, "BASE DE CALCULO", 19) + C(1, "IMPOSTO CRED.", 14) +
                    C(1, "ISENTAS OU N.TRIB.", 20) + C(1, "OUTRAS", 7)};
            l.contabilW = 18, l.baseW = 19, l.impostoW = 14, l.isentasW = 20, l.outrasW = 18;
        } else {
            // The two sections differ only in the first two heading rows, so the third row is
            // shared.
            const QString third = C(3, "CONTABIL", 13) + C(3, "FISCAL", 12) + blankCell(60) + C(10, "BASE DE CALCULO", 33) +
                                  C(10, "IMPOSTO CRED.", 31) + C(8, "ISENTAS OU N.TRIB.", 32) + C(9, "OUTRAS", 15);
            l.headEntries = {C(8, "CODIFICACAO", 26) + blankCell(60) + C(51, "ICMS - VALORES FISCAIS", 92),
                             blankCell(26) + C(1, "ESTADO ORIGEM", 15) + C(13, "VALORES CONTABEIS", 44) +
                                 C(34, "OPER. COM CREDITO DO IMPOSTO", 65) + C(6, "OPER. SEM CREDITO DO IMPOSTO", 36),
                             third};
            l.headExits = {C(8, "CODIFICACAO", 26) + blankCell(60) + C(33, "ICMS - VALORES FISCAIS", 74),
                           blankCell(26) + C(1, "ESTADO ORIGEM", 15) + C(12, "VALORES CONTABEIS", 44) +
                               C(33, "OPER. COM CREDITO DO IMPOSTO", 65) + C(3, "OPER. SEM CREDITO DO IMPOSTO", 33),
                           third};
            l.contabilW = 44, l.baseW = 33, l.impostoW = 31, l.isentasW = 32, l.outrasW = 23;
        }
        // The state rows open with the two code cells (13 and 12 blanks) and the state (15).
        l.codeW = 13 + 1 + 12;
        l.cfopW = 15;
        l.totalsCaption = C(0, "TOTAIS:", 13 + 1 + 12 + 1 + 15) + QLatin1Char('|');
        // Synthetic 102 becomes 101 after the final adjustment.
        l.debitCaption = analytic ? 182 : 102;
        // The substitution book's summary page prints no tax list and no observation lines.
        l.taxList = false;
        l.observation = false;
        break;
    // The IPI book keeps the ICMS row cells and changes only the tax caption and page placing.
    case BookKindId::Ipi:
        l.lines = analytic ? 58 : 66;
        l.titleCol = analytic ? 52 : 25;
        l.titleFont = 69;
        l.rightCol = analytic ? 108 : 60;
        l.centreEntradas = analytic ? 222 : 133;
        l.centreSaidas = analytic ? 220 : 133;
        l.headEntries = cfopHeadings(analytic, "IPI - VALORES FISCAIS", false);
        l.headExits = cfopHeadings(analytic, "IPI - VALORES FISCAIS", true);
        // After the synthetic adjustment these become 99, 98 and 100; the balance caption is not
        // adjusted.
        l.debitCaption = analytic ? 182 : 100;
        l.creditCaption = analytic ? 182 : 99;
        l.balanceCaption = analytic ? 182 : 100;
        l.taxList = false;
        l.observation = false;
        break;
    // With summary false, the grouped book prints no summary page, so its caption widths are never
    // used.
    case BookKindId::Grouped:
        l.lines = analytic ? 58 : 66;
        l.titleCol = analytic ? 52 : 28;
        l.titleFont = 69;
        l.rightCol = analytic ? 95 : 60;
        l.centreEntradas = l.centreSaidas = analytic ? 222 : 132;
        if (analytic) {
            // 16+1+18 = 35 is the totals caption's width; the group texts below have a 16-wide
            // code cell and an 18-wide CFOP cell.
            l.codeW = 16, l.cfopW = 18, l.contabilW = 64, l.baseW = 29, l.impostoW = 22, l.isentasW = 28, l.outrasW = 40;
            const QString first = C(12, "CODIFICACAO", 35) + blankCell(64) + C(34, "ICMS - VALORES FISCAIS", 122);
            const QString second = blankCell(35) + C(23, "VALORES CONTABEIS", 64) + C(22, "OPER. COM CREDITO DO IMPOSTO", 52) +
                                   C(3, "OPER. SEM CREDITO DO IMPOSTO", 69);
            const QString third = C(4, "CONTABIL", 16) + C(6, "FISCAL", 18) + blankCell(64) + C(7, "BASE DE CALCULO", 29) +
                                  C(4, "IMPOSTO CRED.", 22) + C(5, "ISENTAS OU N.TRIB.", 28) + C(17, "OUTRAS", 40);
            l.headEntries = l.headExits = {first, second, third};
            l.groupTexts = {QStringLiteral("|      1.0       |     DO ESTADO    |"), QStringLiteral("|      2.0       |  FORA DO ESTADO  |"),
                            QStringLiteral("|      3.0       |     EXTERIOR     |"), QStringLiteral("|      5.0       |     DO ESTADO    |"),
                            QStringLiteral("|      6.0       |  FORA DO ESTADO  |"), QStringLiteral("|      7.0       |     EXTERIOR     |")};
            l.totalsCaption = QStringLiteral("|TOTAIS:                            |");
        } else {
            // The synthetic grouped book keeps the ICMS headings and widens only the last amount
            // cell.
            l.outrasW = 15;
        }
        l.summary = false;
        l.taxList = false;
        l.observation = false;
        break;
    }
    if (book == BookKindId::Special)
        l.taxList = true;
    // Analytic layouts keep valueW 17 from the block above.
    if (!analytic) {
        // Every amount of the summary has room for 99.999.999,99 without separators (11
        // characters), taken from the captions.
        l.valueW = 11;
        // Taking one column from each caption while valueW grows from 10 to 11 keeps a debit or
        // credit row at its total length.
        l.debitCaption -= 1;
        l.creditCaption -= 1;
    }
    return l;
}

// Always returns two lines, empty ones for a blank text, so the summary can index 0 and 1 without
// checks.
QStringList ObservationLines(const QString &text)
{
    QString rest;
    // Runs of whitespace, including newlines, become single blanks before wrapping, so line breaks
    // in the input are not kept.
    const QString plain = text.simplified();
    if (IsBlank(plain))
        return {QString(), QString()};
    // WrapText returns the leading part within 120 characters and leaves the remainder in rest; a
    // 200-character text gives about 120 here and the rest on the second line.
    const QString first = WrapText(plain, rest, 120);
    QString beyond;
    const QString second = IsBlank(rest) ? QString() : WrapText(rest.trimmed(), beyond, 130);
    // Anything left after the second 130-character line cannot be printed, so the caller gets an
    // error rather than a silently cut text.
    if (!IsBlank(beyond))
        throw ObservationError(QStringLiteral("A observação para o livro passa das duas linhas que o livro imprime "
                                              "(120 e 130 caracteres). Resuma o texto antes de imprimir."));
    return {first, second.trimmed()};
}

// ---------------------------------------------------------------- writer

P9TextWriter::P9TextWriter(textprint::TRDprint &tp, P9Layout layout, P9Header header, QString bookName)
    : m_tp(tp), m_l(std::move(layout)), m_h(std::move(header)), m_book(std::move(bookName))
{
}

// All printing goes through here, so the line numbers are absolute lines of the current printer
// page.
void P9TextWriter::at(int line, int col, const QString &text, int font)
{
    m_tp.printAt(line, col, text, font);
}

// The left and right page borders, at columns 1 and W.
void P9TextWriter::bars(int line)
{
    at(line, 1, QStringLiteral("|"), 64);
    at(line, m_l.W, QStringLiteral("|"), 64);
}

// The place record passes the book name, pages begun so far, the line as text and a field label
// along with the figure.
QString P9TextWriter::amount(Money m, int width, const QString &field, int line)
{
    return FitAmountToCell(m, width, AmountCellPlace{m_book, m_pages, QString::number(line), field});
}

// Fits the figure as text and then centres it in width; the synthetic summary uses this for credit
// 005 and the balances.
QString P9TextWriter::centred(Money m, int width, const QString &field, int line)
{
    return PadCenter(FitAmountText(m, width, AmountCellPlace{m_book, m_pages, QString::number(line), field}),
                     QStringLiteral(" "), quint16(width));
}

void P9TextWriter::pageHeader()
{
    L = 1;
    ++m_pages;
    const bool an = m_l.analytic;
    const QString page = ZeroPad(m_pages + m_h.firstPage - 1, 4) + QLatin1Char('/') + ZeroPad(m_h.bookNumber, 4);
    // An invalid date gives month() 0 and index -1, for which value() returns an empty name.
    const QString month = RemoveAccents(MonthNames().value(m_h.month.month() - 1)) + QLatin1Char('/') + QString::number(m_h.month.year());
    // The CNPJ is masked only when it holds exactly 14 digits; otherwise it is printed as stored.
    const QString cnpj = OnlyDigits(m_h.cnpj).size() == 14 ? FormatMaskText(QStringLiteral("99.999.999/9999-99;0;"), OnlyDigits(m_h.cnpj))
                                                           : m_h.cnpj;
    at(L, 1, ReplicateStr(QStringLiteral("-"), m_l.W), 0);
    at(L + 1, m_l.titleCol, m_l.title, m_l.titleFont);
    bars(L + 1);
    bars(L + 2);
    at(L + 3, 1, QStringLiteral("|         EMPRESA:") + ZeroPad(m_h.empresa, 3) + QStringLiteral(" - ") + RemoveAccents(m_h.razao), 64);
    at(L + 3, m_l.rightCol, QStringLiteral("    FOLHA/LIVRO :") + page, 64);
    at(L + 3, m_l.W, QStringLiteral("|"), 64);
    at(L + 4, 1, QStringLiteral("| ESTABELECIMENTO:") + ZeroPad(m_h.filial, 3) + QStringLiteral(" - ") + RemoveAccents(m_h.nome), 64);
    at(L + 4, m_l.rightCol, QStringLiteral("        MES/ANO :") + month, 64);
    at(L + 4, m_l.W, QStringLiteral("|"), 64);
    at(L + 5, 1, QStringLiteral("| INSCR.C.N.P.J. :") + cnpj, 64);
    at(L + 5, m_l.rightCol, QStringLiteral("| INSCR. ESTADUAL :") + m_h.inscricao, 64);
    at(L + 5, m_l.W, QStringLiteral("|"), 64);
    bars(L + 6);
    at(L + 6, 1, blanks(an ? 131 : 79), 4);
    at(L + 7, 1, QStringLiteral("|"), 64);
}

// No form feed before the first page, so the first header goes on the page the printer has open.
void P9TextWriter::newPage()
{
    if (m_pages > 0)
        m_tp.newPage();
    pageHeader();
}

// Writes the caption and three heading rows and leaves L on the rule under them, so the next row
// goes at L+1.
void P9TextWriter::sectionHeadings(bool entries, bool first)
{
    const QStringList &head = entries ? m_l.headEntries : m_l.headExits;
    const QString caption = entries ? QStringLiteral("ENTRADAS") : QStringLiteral("SAIDAS");
    const int centre = entries ? m_l.centreEntradas : m_l.centreSaidas;
    if (entries || !first) {
        // On a page of its own (the entries, or a section going on over a new page) the
        // headings follow the page header.
        at(L + 7, 2, PadCenter(caption + (first ? QString() : QStringLiteral(" (CONTINUACAO)")), QStringLiteral(" "), quint16(centre)), 68);
        at(L + 7, m_l.W, QStringLiteral("|"), 64);
        for (int i = 0; i < 3; ++i) {
            at(L + 8 + i, 1, head[i], 64);
            at(L + 8 + i, m_l.W, QStringLiteral("|"), 64);
        }
        at(L + 11, 1, ReplicateStr(QStringLiteral("-"), m_l.W), 0);
        L += 11;
        return;
    }
    // The exits on the entries' page: section() writes its totals at L+1 without advancing L, so
    // this skip clears the totals line and leaves blank lines before the caption at L+2.
    L += 5;
    at(L + 1, 2, blanks(m_l.analytic ? 130 : 78), 4);
    bars(L + 2);
    at(L + 2, 2, PadCenter(caption, QStringLiteral(" "), quint16(centre)), 68);
    for (int i = 0; i < 3; ++i) {
        at(L + 3 + i, 1, head[i], 64);
        at(L + 3 + i, m_l.W, QStringLiteral("|"), 64);
    }
    at(L + 6, 1, ReplicateStr(QStringLiteral("-"), m_l.W), 0);
    L += 6;
}

// Appends the five amount cells to the opening cells; each cell is labelled by the field and the
// column name, e.g. "5102 BASE".
void P9TextWriter::row(int line, const QString &opening, const SectionRow &r, int font, const QString &field)
{
    const QString text = opening + amount(r.contabil, m_l.contabilW, field + QStringLiteral(" CONTABIL"), line) + QLatin1Char('|') +
                         amount(r.base, m_l.baseW, field + QStringLiteral(" BASE"), line) + QLatin1Char('|') +
                         amount(r.imposto, m_l.impostoW, field + QStringLiteral(" IMPOSTO"), line) + QLatin1Char('|') +
                         amount(r.isentas, m_l.isentasW, field + QStringLiteral(" ISENTAS"), line) + QLatin1Char('|') +
                         amount(r.outras, m_l.outrasW, field + QStringLiteral(" OUTRAS"), line);
    at(line, 1, text, font);
    at(line, m_l.W, QStringLiteral("|"), 64);
}

// Each row first checks room: two lines for itself and the totals line. On overflow it starts a
// new page with continuation headings ("(CONTINUACAO)"). L is then the line of the last row
// written.
void P9TextWriter::section(bool entries, const Section &s)
{
    // A row that would pass the last line (keeping one for the totals) goes on over a new page.
    auto room = [&](int needed) {
        if (L + needed > m_l.lines) {
            newPage();
            sectionHeadings(entries, false);
        }
    };
    // Indexes groupTexts: entries use 0–2 and exits use 3–5, one step per group.
    int g = entries ? 0 : 3;
    for (const SectionGroup &group : s.groups) {
        for (const SectionRow &r : group.rows) {
            room(2);
            ++L;
            QString opening;
            // In the state layout the row code goes into the 15-wide state cell after two blank
            // code cells.
            if (m_l.states)
                opening = QLatin1Char('|') + blanks(13) + QLatin1Char('|') + blanks(12) + QLatin1Char('|') +
                          PadCenter(r.code, QStringLiteral(" "), quint16(m_l.cfopW)) + QLatin1Char('|');
            else
                opening = QLatin1Char('|') + blanks(m_l.codeW) + QLatin1Char('|') +
                          PadCenter(r.code, QStringLiteral(" "), quint16(m_l.cfopW)) + QLatin1Char('|');
            row(L, opening, r, 64, r.code);
        }
        // Only CFOP layouts print a group-sum row after each group's rows.
        if (!m_l.states) {
            room(2);
            ++L;
            // Index 2 or 5, the third group of a section, gets font 68 and not 64.
            row(L, m_l.groupTexts.value(g), group.sum, g % 3 == 2 ? 68 : 64, group.code);
        }
        ++g;
    }
    // The totals need one line; they are written at L+1 and L is not advanced, which the exits'
    // spacing and print's fit test count on.
    room(1);
    const QString caption = entries ? QStringLiteral("TOTAIS ENTRADAS") : QStringLiteral("TOTAIS SAIDAS");
    // A section without records prints a default SectionRow as its totals, not s.total.
    row(L + 1, m_l.totalsCaption, s.hasRecords ? s.total : SectionRow{}, 68, caption);
}

// Gives "|", the letter in a 2-wide cell, "|", the caption after one blank in captionW, "|", auxW
// blanks and "|": captionW+auxW+6 characters, to which the caller appends the value.
QString P9TextWriter::summaryRow(const QString &letter, const QString &caption, int captionW, int auxW) const
{
    return QLatin1Char('|') + PadRight(letter, QStringLiteral(" "), 2) + QLatin1Char('|') +
           PadRight(caption.isEmpty() ? QString() : QLatin1Char(' ') + caption, QStringLiteral(" "), quint16(captionW)) +
           QLatin1Char('|') + blanks(auxW) + QLatin1Char('|');
}

// Has the same length as summaryRow, and its second bar falls at the same column: "|", the letter,
// " | " and the description cut to captionW-1.
QString P9TextWriter::descRow(const QString &letter, const QString &desc, int captionW, int auxW) const
{
    return QLatin1Char('|') + PadRight(letter, QStringLiteral(" "), 1) + QStringLiteral(" | ") +
           PadRight(RemoveAccents(desc), QStringLiteral(" "), quint16(captionW - 1)) + QLatin1Char('|') + blanks(auxW) +
           QLatin1Char('|');
}

// Runs on a fresh page in four blocks (debit, credit, balance, complementary), each placed from L
// and then advancing it. The single letters down the left cells spell DEBITO, CREDITO and SALDO.
void P9TextWriter::summaryPage(const AssessmentSummary &s, const AdjustmentSlots &a, const QStringList &observation,
                               const std::vector<TaxListRow> &taxes)
{
    const bool an = m_l.analytic;
    const int W = m_l.W;
    const int v = m_l.valueW;
    auto line = [&](int ln, const QString &text, int font = 64) {
        at(ln, 1, text, font);
        at(ln, W, QStringLiteral("|"), 64);
    };
    newPage();

    // Debit block.
    const int dc = m_l.debitCaption, da = m_l.debitAux;
    L += 6;
    at(L + 1, an ? 1 : 2, PadCenter(QStringLiteral("RESUMO DA APURACAO DO IMPOSTO"), QStringLiteral(" "), an ? 131 : 78), 5);
    at(L + 1, W, QStringLiteral("|"), 64);
    at(L + 2, 2, PadCenter(QStringLiteral("DEBITO DO IMPOSTO"), QStringLiteral(" "), an ? 209 : 124) + QStringLiteral("VALORES"), 68);
    bars(L + 2);
    line(L + 3, QLatin1Char('|') + PadLeft(an ? QStringLiteral("|  COLUNA AUXILIAR  |     SOMAS   ") : QStringLiteral("| COLUNA AUXILIAR  |   SOMAS   "),
                                          QStringLiteral(" "), an ? 219 : 134));
    line(L + 4, summaryRow(QStringLiteral("D"), QStringLiteral("001-POR SAIDAS/PRESTACOES COM DEBITO DO IMPOSTO"), dc, da) +
                    amount(s.l001, v, QStringLiteral("001"), L + 4));
    line(L + 5, summaryRow(QString(), QString(), dc, da));
    line(L + 6, summaryRow(QStringLiteral("E"), QStringLiteral("002-OUTROS DEBITOS:"), dc, da));
    line(L + 7, summaryRow(QString(), QString(), dc, da));
    line(L + 8, descRow(QStringLiteral("B"), QString(), dc, da) + blanks(v));
    const QString dl[3] = {QString(), QStringLiteral("I"), QString()};
    for (int i = 0; i < 3; ++i)
        line(L + 9 + i, descRow(dl[i], a.descDebito[i], dc, da) + amount(a.debito[i], v, QStringLiteral("002"), L + 9 + i));
    line(L + 12, summaryRow(QStringLiteral("T"), QString(), dc, da));
    line(L + 13, summaryRow(QString(), QStringLiteral("003-ESTORNO DE CREDITOS"), dc, da));
    const QString el[3] = {QStringLiteral("O"), QString(), QString()};
    for (int i = 0; i < 3; ++i)
        line(L + 14 + i, descRow(el[i], a.descEstornoCredito[i], dc, da) + amount(a.estornoCredito[i], v, QStringLiteral("003"), L + 14 + i),
             i == 2 ? 68 : 64);
    // The amount width spans the rest of the line, so the subtotal figure ends at the right
    // border.
    at(L + 17, an ? 1 : 2, QStringLiteral("004-SUB-TOTAL ") + amount(s.l004, an ? 208 : 119, QStringLiteral("004"), L + 17), 68);
    bars(L + 17);
    L += 17;

    // Credit block.
    const int cc = m_l.creditCaption, ca = m_l.creditAux;
    at(L + 1, 2, blanks(an ? 130 : 78), 4);
    at(L + 2, 2, PadCenter(QStringLiteral("CREDITO DO IMPOSTO"), QStringLiteral(" "), an ? 215 : 126) + QStringLiteral("VALORES"), 68);
    bars(L + 2);
    at(L + 3, 1, PadLeft(an ? QStringLiteral("|  COLUNA AUXILIAR  |     SOMAS   ") : QStringLiteral("|  COLUNA AUXILIAR  |   SOMAS   "),
                         QStringLiteral(" "), an ? 220 : 136), 64);
    bars(L + 3);
    line(L + 4, summaryRow(QStringLiteral("C"), QStringLiteral("005-POR ENTRADAS/AQUISICOES COM CREDITO DO IMPOSTO"), cc, ca) +
                    (an ? amount(s.l005, 17, QStringLiteral("005"), L + 4) : centred(s.l005, v, QStringLiteral("005"), L + 4)));
    line(L + 5, summaryRow(QString(), QString(), cc, ca));
    line(L + 6, summaryRow(QStringLiteral("R"), QStringLiteral("006-OUTROS CREDITOS:"), cc, ca));
    line(L + 7, summaryRow(QString(), QString(), cc, ca));
    const QString cl[3] = {QStringLiteral("E"), QString(), QStringLiteral("D")};
    for (int i = 0; i < 3; ++i)
        line(L + 8 + i, descRow(cl[i], a.descCredito[i], cc, ca) + amount(a.credito[i], an ? 17 : v, QStringLiteral("006"), L + 8 + i));
    line(L + 11, summaryRow(QString(), QString(), cc, ca));
    line(L + 12, summaryRow(QStringLiteral("I"), QStringLiteral("007-ESTORNO DE DEBITOS:"), cc, ca));
    const QString tl[3] = {QString(), QStringLiteral("T"), QString()};
    for (int i = 0; i < 3; ++i)
        line(L + 13 + i, descRow(tl[i], a.descEstornoDebito[i], cc, ca) + amount(a.estornoDebito[i], v, QStringLiteral("007"), L + 13 + i));
    line(L + 16, summaryRow(QStringLiteral("O"), QString(), cc, ca) + blanks(an ? 18 : v), 68);
    const int col = an ? 1 : 2;
    at(L + 17, col, QStringLiteral("008-SUB-TOTAL ") + amount(s.l008, an ? 210 : 119, QStringLiteral("008"), L + 17), 68);
    at(L + 18, col, QStringLiteral("009-SALDO CREDOR DO PERIODO ANTERIOR ") + amount(s.l009, an ? 187 : 96, QStringLiteral("009"), L + 18), 68);
    at(L + 19, col, QStringLiteral("010-TOTAL ") + amount(s.l010, an ? 214 : 123, QStringLiteral("010"), L + 19), 68);
    // Synthetic captions start at column 2, leaving column 1 for the left bar; analytic captions
    // start at column 1, so they get no left bar.
    for (int i = 17; i <= 19; ++i) {
        if (!an)
            at(L + i, 1, QStringLiteral("|"), 64);
        at(L + i, W, QStringLiteral("|"), 64);
    }
    L += 19;

    // Balance block.
    const int bc = m_l.balanceCaption, ba = m_l.balanceAux;
    // Analytic balances are right-aligned in 16 columns; synthetic ones are centred in 11.
    auto balance = [&](Money m, const char *field, int ln) {
        return an ? amount(m, 16, QString::fromLatin1(field), ln) : centred(m, 11, QString::fromLatin1(field), ln);
    };
    at(L + 1, 2, blanks(an ? 130 : 78), 4);
    at(L + 2, 1, QStringLiteral("|"), 64);
    at(L + 2, an ? 1 : 2, PadCenter(QStringLiteral("APURACAO DOS SALDOS"), QStringLiteral(" "), an ? 131 : 78), 5);
    at(L + 2, W, QStringLiteral("|"), 64);
    // Each amount on the row of its caption.
    line(L + 3, summaryRow(QStringLiteral("S"), QString(), bc, ba));
    line(L + 4, summaryRow(QStringLiteral("A"), QStringLiteral("011-SALDO DEVEDOR ( DEBITO MENOS CREDITO)"), bc, ba) +
                    balance(s.l011, "011", L + 4));
    line(L + 5, summaryRow(QStringLiteral("L"), QStringLiteral("012-DEDUCOES:"), bc, ba) + balance(s.l012, "012", L + 5));
    line(L + 6, summaryRow(QStringLiteral("D"), QStringLiteral("013-IMPOSTO A RECOLHER:"), bc, ba) + balance(s.l013, "013", L + 6));
    line(L + 7, summaryRow(QStringLiteral("O"), QStringLiteral("014-SALDO CREDOR (CREDITO MENOS DEBITO) A EXPORTAR PARA O PERIODO SEGUINTE"), bc, ba) +
                    balance(s.l014, "014", L + 7),
         68);
    L += 7;

    // Complementary information.
    at(L + 1, 1, blanks(an ? 132 : 80), 4);
    at(L + 2, an ? 1 : 2, PadCenter(QStringLiteral("INFORMACOES COMPLEMENTARES"), QStringLiteral(" "), an ? 130 : 78), 1);
    bars(L + 2);
    at(L + 3, 1, ReplicateStr(QStringLiteral("-"), an ? 131 : 79), 0);
    bars(L + 3);
    at(L + 3, 8, QStringLiteral("GUIA DE RECOLHIMENTO"), 64);
    at(L + 3, an ? 115 : 60, QStringLiteral("GUIA DE INFORMACAO"), 64);
    line(L + 4, an ? QStringLiteral("| NOME                           DATA                             VALOR                           ORGAO ARRECADADOR                         DATA DE ENTREGA                             LOCAL DA ENTREGA(BANCO/REPART.)")
                   : QStringLiteral("| NOME           DATA           VALOR          ORGAO ARRECADADOR           DATA DE ENTREGA           LOCAL DA ENTREGA(BANCO/REPART.)"));
    bars(L + 5);
    // When the layout has no observation the captions print empty. value() also gives empty lines
    // when fewer than two observation lines are passed.
    line(L + 6, QStringLiteral("| OBSERVACOES: ") + (m_l.observation ? RemoveAccents(observation.value(0)) : QString()));
    line(L + 7, QStringLiteral("| ") + (m_l.observation ? RemoveAccents(observation.value(1)) : QString()));
    at(L + 7, 1, blanks(an ? 131 : 79), 4);
    L += 7;

    // Pages begun by the tax list count in m_pages, which pagesBegun reports.
    if (!m_l.taxList)
        return;
    for (const TaxListRow &t : taxes) {
        if (L + 1 > m_l.lines) {
            // The list goes on over a new, counted page with its header.
            newPage();
            L = 8;
        }
        ++L;
        // The tax description is also the field label for the amount.
        const QString value = FitAmountText(t.valor, an ? 70 : 42, AmountCellPlace{m_book, m_pages, QString::number(L), t.descricao});
        at(L, 1, QStringLiteral("|"), 64);
        at(L, 2, (an ? QString() : blanks(10)) + PadCenter(RemoveAccents(t.descricao), QStringLiteral(" "), an ? 75 : 30) + QLatin1Char(' ') +
                     PadCenter(RemoveAccents(t.periodo), QStringLiteral(" "), an ? 75 : 50) + QLatin1Char(' ') +
                     PadCenter(value, QStringLiteral(" "), an ? 70 : 42),
           68);
        at(L, W, QStringLiteral("|"), an ? 64 : 0);
    }
}

// Resets the page count, so pagesBegun reflects this run alone, and the first newPage gives no
// form feed.
void P9TextWriter::print(const Section &entries, const Section &exits, const AssessmentSummary &summary,
                         const AdjustmentSlots &adjustments, const QStringList &observation,
                         const std::vector<TaxListRow> &taxes)
{
    m_pages = 0;
    newPage();
    sectionHeadings(true, true);
    section(true, entries);
    // The exits begin on this page when their headings, a row and the totals fit.
    if (L + 5 + 6 + 2 > m_l.lines) {
        newPage();
        L = 3;
    }
    sectionHeadings(false, true);
    section(false, exits);
    // Only the grouped book turns the summary off.
    if (m_l.summary)
        summaryPage(summary, adjustments, observation, taxes);
}

} // namespace books
