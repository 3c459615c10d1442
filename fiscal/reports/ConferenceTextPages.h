#pragma once
// ConferenceTextLayout, ConferenceTextHeader, ConferenceTextWriter: the line-printer pages of the
// conference reports. Each layout (synthetic 66x80 breaking after line 54, analytic 58x132
// breaking after line 55, one of each per kind) is a table of cells - a field, its width and
// alignment, and the text that closes it - printed by one writer, under one boxed page header.

#include "fiscal/books/BookHeading.h"
#include "fiscal/reports/ConferenceData.h"
#include "framework/textprint/TextPrinter.h"

#include <QDate>
#include <functional>
#include "framework/routines/DisplayFormats.h"

namespace conference {

struct TextCell
{
    enum class Source { Literal, Field, Date, Amount, Numbers, NoteType, Situation, Accounting };
    enum class Align { Left, Center, Right };
    Source source = Source::Literal;
    QString field;      // Field, Date, Amount; the literal's text for Literal
    int width = 0;
    Align align = Align::Left;
    QString after;      // printed after the cell ("|")
};

// Which running total a totals cell prints.
enum class TotalOf { Base, Tax, Exempt, Other, Accounting };

struct ConferenceTextLayout
{
    int lines = 66, columns = 80, breakAfter = 54;
    QString title;
    int titleColumn = 28;
    bool titlePlainPitch = false;   // bold and underlined without the condensed pitch
    int rightColumn = 60;           // "FOLHA/LIVRO", "MES/ANO", "INSCR. ESTADUAL"
    int periodWidth = 136;
    QStringList columnHeaders;      // one or two lines
    QString docPrefix, linePrefix;
    QList<TextCell> docCells, lineCells;
    bool lineBarDefaultFont = false;   // analytic: bars at the first and last column in the default font
    QList<QPair<TotalOf, int>> totals;
    QString dateFormat = display::DateMask;

    int headerLines() const { return 9 + int(columnHeaders.size()) + 1; }
    static const ConferenceTextLayout &of(KindId kind, bool analytic);
};

struct ConferenceTextHeader : books::BookHeading
{
    QDate month, start, end;
    int firstPage = 1, bookNumber = 0;
};

class ConferenceTextWriter
{
public:
    // The next document (one row) and its tax lines, in the listing's order; false after the last.
    using NextDocument = std::function<bool(QueryRows &document, QueryRows &lines)>;
    ConferenceTextWriter(textprint::TRDprint &tp, const ConferenceKind &kind, const ConferenceTextLayout &layout,
                         ConferenceTextHeader header);

    // The documents with their tax lines, then the totals block.
    void print(const NextDocument &nextDocument);
    int pagesBegun() const { return m_pages; }
    // The boxed header's first seven lines (shared with the withholdings' pages).
    static void PrintBoxedHeader(textprint::TRDprint &tp, const ConferenceTextHeader &h, int width, const QString &title,
                                 int titleColumn, int titleFont, int rightColumn, int pageNumber);

private:
    void pageHeader();
    void advance();
    QString row(const QString &prefix, const QList<TextCell> &cells, const QueryRows &rows, int r, const QString &what);
    QString place(const QString &text, const TextCell &c) const;

    textprint::TRDprint &m_tp;
    const ConferenceKind &m_kind;
    const ConferenceTextLayout &m_layout;
    ConferenceTextHeader m_h;
    int m_line = 0;
    int m_pages = 0;
    Money m_base, m_tax, m_exempt, m_other, m_accounting;
};

} // namespace conference
