#pragma once
// P9TextWriter, P9Layout: the line-printer pages of the P9 assessment books (ICMS, ICMS
// substitution, IPI and the grouped ICMS book), synthetic (80 columns) and analytic (132): the
// page header, the entries and exits by CFOP group or by state with their totals, the summary
// page (debit, credit, balance and complementary blocks) and the list of the month's assessed
// taxes. One writer; a layout per book and variant holds what differs.
//
// Pages used are pages begun: a section or the tax list that would pass the last line goes on
// over a new, counted page with the page header (and the section's headings). Amounts meet their
// cells by FitAmountToCell: a figure is never cut.

#include "fiscal/books/AssessmentBook.h"
#include "fiscal/books/BookHeading.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace textprint {
class TRDprint;
}

namespace books {

struct P9Layout
{
    bool analytic = false;
    int lines = 88;          // lines per page
    int W = 80;              // the right border's column
    QString title;
    int titleCol = 20, titleFont = 69;
    int rightCol = 58;       // the right half of the page header
    int centreEntradas = 133, centreSaidas = 133;
    QStringList headEntries, headExits;   // the three heading rows of each section
    bool states = false;     // rows by state (ICMS substitution)
    // Cells of the section rows: code (or the two blank cells and the state), CFOP, the five amounts.
    int codeW = 16, cfopW = 14, contabilW = 32, baseW = 19, impostoW = 14, isentasW = 19, outrasW = 14;
    QStringList groupTexts;  // "1.0" .. "7.0" rows' opening cells
    QString totalsCaption;
    // Summary rows: caption cell and auxiliary cell of each block, value width.
    int debitCaption = 101, debitAux = 18, creditCaption = 101, creditAux = 19, balanceCaption = 100, balanceAux = 19;
    int valueW = 10;
    bool summary = true;
    bool taxList = true;
    bool observation = true;

    static P9Layout of(BookKindId book, bool analytic);
};

struct P9Header : BookHeading
{
    QDate month;
    int bookNumber = 0, firstPage = 0;
};

// The two observation lines of the books (cut at the last blank within 120 and 130 characters).
// A longer text does not fit the book: ObservationError tells the limit.
QStringList ObservationLines(const QString &text);
class ObservationError : public std::runtime_error
{
public:
    explicit ObservationError(const QString &m) : std::runtime_error(m.toStdString()), m_message(m) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class P9TextWriter
{
public:
    P9TextWriter(textprint::TRDprint &tp, P9Layout layout, P9Header header, QString bookName);

    // Writes the pages into the open printer: entries and exits, then (when the layout has one)
    // the summary page with its complementary block and the tax list.
    void print(const Section &entries, const Section &exits, const AssessmentSummary &summary,
               const AdjustmentSlots &adjustments, const QStringList &observation,
               const std::vector<TaxListRow> &taxes);
    int pagesBegun() const { return m_pages; }

private:
    void at(int line, int col, const QString &text, int font);
    void bars(int line);
    void pageHeader();
    void newPage();
    void sectionHeadings(bool entries, bool first);
    void section(bool entries, const Section &s);
    void row(int line, const QString &opening, const SectionRow &r, int font, const QString &field);
    QString amount(Money m, int width, const QString &field, int line);
    QString centred(Money m, int width, const QString &field, int line);
    void summaryPage(const AssessmentSummary &s, const AdjustmentSlots &a, const QStringList &observation,
                     const std::vector<TaxListRow> &taxes);
    QString summaryRow(const QString &letter, const QString &caption, int captionW, int auxW) const;
    QString descRow(const QString &letter, const QString &desc, int captionW, int auxW) const;

    textprint::TRDprint &m_tp;
    P9Layout m_l;
    P9Header m_h;
    QString m_book;
    int m_pages = 0;
    int L = 1;
};

} // namespace books
