#pragma once
// MonthBookWriter, MonthBookLayout, BookPageWriter: the line-printer pages of the books of
// entries, exits and services. One writer serves the three books: it runs the month, its
// heading, its rows, the totals block after a page's last row and after the month's last row,
// the summaries by state and CFOP, and counts each month's pages for the book numbering. What
// differs between books and their synthetic and analytic variants is a layout descriptor: page
// size, the line of the first row, the last line a row may take so that the block after it
// stays on the page, the block's height and the routines that print the heading, a row and a
// block.

#include "fiscal/books/BookHeading.h"
#include "fiscal/books/BookRows.h"

#include <QDate>
#include <QString>
#include <array>
#include <functional>
#include <vector>

namespace textprint { class TRDprint; }

namespace books {

class BookPageWriter;

// A month's rows one at a time: fills the row and returns true, false past the last one.
using BookRowSource = std::function<bool(BookRow &row)>;

struct MonthBookLayout
{
    QString book;          // names the book in messages ("Livro de Registro de Entradas")
    int lines = 66, columns = 80, linesPerInch = 6;
    int firstRowLine = 14;
    int lastRowLine = 58;  // a row here gets the block below it; the next row starts a page
    int blockLines = 8;    // lines of the totals block, after the row's line
    // Summaries by state and CFOP after the month's "TOTAL" (synthetic entries and exits):
    // a summary line past summaryLastLine starts a new page.
    bool summaries = false;
    int summaryLastLine = 64;
    int stateColumn = 28, cfopColumn = 38, cfopValueColumn = 42;

    std::function<void(BookPageWriter &, const QDate &month)> heading;
    std::function<void(BookPageWriter &, int line, const BookRow &)> row;
    // totals: the row whose running totals the block prints; nullptr for a month without rows.
    std::function<void(BookPageWriter &, int line, const QString &label, const BookRow *totals)> block;
};

// What the layout routines print with: text at a line and column in a font set, amounts fitted
// to their cells, and the facts of the page.
class BookPageWriter
{
public:
    BookPageWriter(textprint::TRDprint &printer, const MonthBookLayout &layout, const BookHeading &heading,
                   int firstPage, int bookNumber);

    void print(int line, int column, const QString &text, int font = 0);
    // The amount ",0.00" right-aligned in the cell, blank when zero; too wide, it prints without
    // thousands separators, and still too wide stops the run naming book, page, line and field.
    QString amount(Money value, int width, const QString &field, int line);
    // A rate: ",0.00" when it fits, else without its idle decimals ("18", "4,5"); blank when zero.
    QString rate(Money value, int width, const QString &field, int line);
    // Total rows: an amount too wide for its cell even without thousands separators takes the
    // room of the blank cells beside it rather than stopping the run; it then prints with its
    // separators when they fit. Amounts that fit keep their cells exactly.
    // `frame` (cells blank on a total row, ending in the amount's left border) and the amount
    // cell of `width`, as one text of the same length.
    QString amountOverFrame(const QString &frame, Money value, int width, const QString &field, int line);
    // The cells "first|gap|second" of a total row, the middle one blank: a first or second amount
    // too wide takes the blank cell's room (and the other amount's, when that one is blank).
    // `second` null prints its cell blank.
    QString amountPair(Money first, int firstWidth, const QString &firstField, int gap, const Money *second,
                       int secondWidth, const QString &secondField, int line);
    // A summary's amount: its cell of `width`, or as wide as it needs up to `room`.
    QString amountUpTo(Money value, int width, int room, const QString &field, int line);

    // The same, but zero prints "0,00" (the substitution and rate-difference pairs).
    QString amountOrZero(Money value, int width, const QString &field, int line, bool leftAligned = false);

    // The text of a row's cell padded by `pad`, padded again only when it differs from the
    // previous row's in the same column (`column` below kPaddedColumns): the species, series,
    // state, CFOP and codes repeat from row to row.
    static constexpr int kPaddedColumns = 8;
    const QString &padded(int column, const QString &text, QString (*pad)(const QString &, int), int width);

    const BookHeading &heading() const { return m_heading; }
    int bookPage() const { return m_pageCounter + m_firstPage - 1; }
    int bookNumber() const { return m_bookNumber; }
    int pageCounter() const { return m_pageCounter; }

    // Starts a page (a new one unless it is the first of the job) and prints its heading.
    void startPage(const QDate &month);

private:
    textprint::TRDprint &m_printer;
    const MonthBookLayout &m_layout;
    BookHeading m_heading;
    int m_firstPage, m_bookNumber;
    int m_pageCounter = 0;

    // The cells already fitted, by amount, width and kind: the same accounting value on a
    // document's rows and the few rates of a month are formatted once. A cell that did not fit
    // stopped the run, so every cell kept here fits.
    struct FittedCell
    {
        qint64 raw = 0;
        int width = -1;
        bool rate = false;
        QString text;
    };
    std::array<FittedCell, 64> m_fitted;
    struct PaddedCell
    {
        QString text, padded;
        int width = -1;
        QString (*pad)(const QString &, int) = nullptr;
    };
    std::array<PaddedCell, kPaddedColumns> m_padded;
    FittedCell &fittedSlot(Money value, int width, bool rate);
};

class MonthBookWriter
{
public:
    // The printer must be open, its page size set to the layout's.
    MonthBookWriter(textprint::TRDprint &printer, MonthBookLayout layout, const BookHeading &heading,
                    int firstPage, int bookNumber);

    // Prints one month (its rows in book order; the summary when the layout prints them) and
    // returns the pages it used. Each month starts on a new page.
    int printMonth(const QDate &month, const std::vector<BookRow> &rows, const MonthSummary &summary);
    // The same, the rows taken from `rows` as they print (none kept but the next one, to know
    // the month's last); `summary` is asked once every row went by.
    int printMonth(const QDate &month, const BookRowSource &rows, const std::function<MonthSummary()> &summary);
    // Pages printed so far in the job (the report page number of the last page).
    int pagesPrinted() const { return m_page.pageCounter(); }

private:
    void printSummaries(int &line, const QDate &month, const MonthSummary &summary);

    textprint::TRDprint &m_printer;
    MonthBookLayout m_layout;
    BookPageWriter m_page;
};

// The six layouts. The services' block prints the rate and the tax due of `iss`.
struct IssRate;
MonthBookLayout EntriesSyntheticLayout();
MonthBookLayout EntriesAnalyticLayout();
MonthBookLayout ExitsSyntheticLayout();
MonthBookLayout ExitsAnalyticLayout();
MonthBookLayout ServicesSyntheticLayout(const IssRate &iss);
MonthBookLayout ServicesAnalyticLayout(const IssRate &iss);

// "Marco/2024": the heading's MES/ANO, accents removed.
QString BookMonthText(const QDate &month);

} // namespace books
