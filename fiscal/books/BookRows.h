#pragma once
// BookRow, ReadBookMonth, SummarizeMonth, DocumentNumberText: the rows of the books of entries,
// exits and services as their list procedures give them (one call per month), and the month's
// summaries that the books print after the month's totals: by state, by CFOP (ICMS rows) and by
// the other tax.

#include "framework/routines/Money.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace db { class Connection; class Statement; }

namespace books {

enum class LedgerKind { Entries, Exits, Services };

// One row of a book. Amounts named tot* and the substitution / rate-difference pairs are the
// month's running totals up to and including the row (the procedures' rule), so the row before
// a page break carries the subtotal and the month's last row the month's total.
struct BookRow
{
    int idLancamento = 0;
    QDate data;               // LA_ENTRADA / LA_SAIDA
    QString especie, serie;
    qint64 notaInicial = 0;   // LA_NOTA_FISCAL (entries) / LA_NOTA_FISCAL_INICIAL
    qint64 notaFinal = 0;     // LA_NOTA_FISCAL_FINAL (entries: the same number)
    QDate emissao;
    int pessoa = 0;
    QString uf;
    int municipio = 0;
    Money valorContabil;
    QString cfop;
    int imposto = 0;
    QString icmsIpi;          // "ICMS" / "IPI"
    QString cod123;           // entries: code of fiscal values "1", "2" or "3"
    Money base, aliquota, valorImposto, isentas, outras;
    QString observacao;
    Money baseSubst, impostoSubst, baseDifAliq, impostoDifAliq;
    // Entries and exits: on the first ICMS row of each CFOP of a document, the accounting value
    // of that CFOP (goods, expenses, IPI and ST), 0 on the other rows; hasCfContabil when the
    // book's procedure gives it.
    Money cfContabil;
    bool hasCfContabil = false;

    Money totContabil;
    // Entries: ICMS and IPI by code, and the tax of code 1.
    Money totIcmsCod[3], totIcmsImpostoCod1, totIpiCod[3], totIpiImpostoCod1;
    // Exits: ICMS and IPI base, tax, exempt and other.
    Money totIcmsBase, totIcmsImposto, totIcmsIsentas, totIcmsOutras;
    Money totIpiBase, totIpiImposto, totIpiIsentas, totIpiOutras;
    // Services: the month's tax due, the document's situation and the value of the month's
    // documents whose ISS the customer withheld (revenue, but no tax of the provider).
    Money totImposto;
    QString situacao;
    Money totRetido;
};

// The procedure a book reads for a month: exits (grouped or not), services (grouped or not); the
// book of entries reads the month's lines by a statement of its own (none).
QString BookProcedure(LedgerKind kind, bool grouped);

// The month's rows, in book order, from one call of the book's procedure.
std::vector<BookRow> ReadBookMonth(db::Connection &conn, LedgerKind kind, bool grouped, int empresa, int filial,
                                   const QDate &inicio, const QDate &fim);

// The same rows one at a time, straight from the cursor: a book of any size is printed without
// holding its month. The book of entries reads its month's lines by one plain statement and
// makes the procedure's rows from them here (a selectable procedure handing over its rows one
// by one took twice as long as the statement); the other books read their procedures.
class BookMonthReader
{
public:
    BookMonthReader(db::Connection &conn, LedgerKind kind, bool grouped, int empresa, int filial, const QDate &inicio,
                    const QDate &fim);
    ~BookMonthReader();
    // The next row into `row`; false past the month's last row (the cursor is then closed).
    bool next(BookRow &row);

private:
    struct Columns;
    struct Entries;
    // The book of entries' rows, made here from its lines (BookRows.cpp), in named steps.
    bool nextEntry(BookRow &row);
    bool nextLineRow(BookRow &row);
    Money startLine(size_t line);
    void fillLineRow(BookRow &row, size_t line, int code, const Money &base, const Money &tax, const Money &cf);
    bool readDocument();
    void readLine();
    void sortLines();
    std::unique_ptr<db::Statement> m_st;
    std::unique_ptr<Columns> m_c;
    std::unique_ptr<Entries> m_e;
    LedgerKind m_kind;
    bool m_done = false;
};

struct TaxTotals
{
    int imposto = 0;
    Money base, valorImposto, isentas, outras, contabil;
};

struct MonthSummary
{
    QList<QPair<QString, Money>> byState;   // state -> accounting value, by state
    QList<QPair<QString, Money>> byCfop;    // CFOP -> the documents' accounting value of the CFOP, by CFOP
    QList<TaxTotals> otherTaxes;            // entries: one row per tax that is not the ICMS one
};

// Summaries of a month. A document's accounting value counts once for its state, however many
// rows it has: the value added at a row is the step of the running total at that row.
MonthSummary SummarizeMonth(const std::vector<BookRow> &rows, int icmsTaxId);

// The same summaries taken row by row as the month's rows go by.
class MonthSummarizer
{
public:
    explicit MonthSummarizer(int icmsTaxId) : m_icms(icmsTaxId) {}
    void add(const BookRow &r);
    MonthSummary result() const;

private:
    int m_icms;
    std::map<QString, Money> m_byState, m_byCfop;
    std::map<int, TaxTotals> m_other;
    std::map<int, int> m_lastDocOfTax;   // a document's value counts once per tax
    Money m_previous;
};

// The number cell of exits and services: "000101 A 000150" for a range of numbers up to six
// digits, the number alone ("000101", or "123456789" whole) for a single document or a number
// past six digits.
QString DocumentNumberText(qint64 inicial, qint64 final);

} // namespace books
