#pragma once
// QueryRows, RowsPipeline, RunQuery, ConferenceTotals, ConferenceData, DocumentCursor,
// ListingPipeline: the rows of the conference statements read through the database layer (every
// parameter bound), for the report pipelines, the text pages and the tests alike. The listing is
// read from one cursor as it prints: only the document on show and its lines are held.

#include "fiscal/reports/ConferenceQueries.h"
#include "framework/report/Pipeline.h"
#include "framework/routines/Money.h"

#include <QHash>
#include <QPair>
#include <QVariantList>
#include <map>
#include <memory>
#include <vector>

namespace db {
class Connection;
class Statement;
}

namespace conference {

struct QueryRows
{
    QStringList fields;
    std::vector<QVariantList> rows;

    int size() const { return int(rows.size()); }
    int fieldIndex(const QString &field) const;
    QVariant at(int row, const QString &field) const;
    Money money(int row, const QString &field) const;   // null counts as 0
    QString text(int row, const QString &field) const;  // trimmed
    QVariantMap rowMap(int row) const;
};

// Rows read by a report (documents, totals, withholdings). A group footer prints once the cursor
// has moved to the row that broke the group (or past the last row): its group is the previous row.
class RowsPipeline : public report::Pipeline
{
public:
    RowsPipeline(QString name, QStringList fields, const QueryRows &rows)
        : report::Pipeline(std::move(name)), m_fields(std::move(fields)), m_rows(rows) {}
    QStringList fieldNames() const override { return m_fields; }
    void open(const QVariantMap &) override { m_pos = -1; }
    bool next() override
    {
        if (m_pos + 1 >= m_rows.size()) {
            m_pos = m_rows.size();
            return false;
        }
        ++m_pos;
        return true;
    }
    QVariant value(int field) const override
    {
        const int row = m_pos < 0 ? 0 : m_pos;
        return row < m_rows.size() ? m_rows.rows[size_t(row)].value(field) : QVariant();
    }
    using report::Pipeline::value;
    QVariant previousValue(const QString &field) const
    {
        const int row = m_pos - 1;
        const int f = fieldIndex(field);
        return row >= 0 && row < m_rows.size() && f >= 0 ? m_rows.rows[size_t(row)].value(f) : QVariant();
    }

private:
    QStringList m_fields;
    const QueryRows &m_rows;
    int m_pos = -1;
};

// The column names (upper case) a statement gives, without running it: the fields a pipeline
// offers before the first print.
QStringList ColumnsOf(db::Connection &conn, const QString &sql);

// Runs a statement: the query's own parameters, then `extra` (the link of a detail).
QueryRows RunQuery(db::Connection &conn, const BoundQuery &query, const QVariantMap &extra = {});

struct ConferenceTotals
{
    Money base, tax, exempt, other;
};

// The accounting value of a state's (ID_UF) or municipality's (ID_MUNICIPIO) documents among the
// listing's rows, each document once as printed (in cents), whatever number of tax lines it has:
// what "TOTAL CONTÁBIL DOS GRUPOS" adds up group by group.
Money GroupAccounting(const QueryRows &documents, bool byState, const QVariant &key);

class DocumentCursor;

// Fields of the listing's documents and of their lines (upper case, as the pipelines name them).
struct ListingFields
{
    QStringList document, lines;
};

class ConferenceData
{
public:
    ConferenceData(db::Connection &conn, const ConferenceKind &kind, const ConferenceOptions &options);
    ~ConferenceData();

    // The whole listing at once (the tests compare it with the cursor's).
    QueryRows documents() const;
    // The listing's documents with their lines, read one document at a time; with `only`, only
    // those fields are read (see DocumentCursor).
    std::unique_ptr<DocumentCursor> cursor(const ListingFields *only = nullptr) const;
    // The tax lines of a document (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO of its row), by the
    // document's own statement.
    QueryRows linesOf(const QVariantMap &document) const;
    ConferenceTotals totals() const;
    // The period's totals tax by tax, in the tax's order, each with the tax's title.
    QList<QPair<QString, ConferenceTotals>> totalsByTax() const;
    // The totals of the state (ID_UF) or municipality (ID_MUNICIPIO) of a document row.
    ConferenceTotals groupTotals(bool byState, const QVariantMap &document) const;
    const ConferenceQueries &queries() const { return m_queries; }

private:
    db::Connection &m_conn;
    ConferenceQueries m_queries;
    // The lines' statement of one document (prepared once).
    BoundQuery m_linesQuery;
    mutable std::unique_ptr<db::Statement> m_lines;
};

// The listing's documents, each with its matching tax lines, from one statement (listing()):
// the documents in the listing's order, a document's lines put in the order of its own statement.
// next() reads up to the first row of the following document, which it keeps for the next call.
// Its rows have every field of the master's and the lines' statements; given `only`, the
// statement reads those fields alone (besides the document's key and the lines' key and order)
// and the others stay null: a report reads what its template prints.
class DocumentCursor
{
public:
    DocumentCursor(db::Connection &conn, const ConferenceQueries &queries, const ListingFields *only = nullptr);
    ~DocumentCursor();

    const QStringList &documentFields() const { return m_document.fields; }
    const QStringList &lineFields() const { return m_lines.fields; }
    // Runs the statement again from its first row.
    void open();
    // The next document with its lines; false past the last (the cursor is then closed).
    bool next();
    // The document read by the last next() that gave one (one row) and its lines.
    const QueryRows &document() const { return m_document; }
    const QueryRows &lines() const { return m_lines; }
    // True when the row is the current document's (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO).
    bool isCurrent(const QVariantMap &key) const;

private:
    bool readRow();

    std::unique_ptr<db::Statement> m_st;
    BoundQuery m_query;
    int m_docColumns = 0;       // the statement's columns of the document (the lines' follow)
    int m_docFields = 0;        // the document's fields in a row (the lines' follow in m_ahead)
    std::vector<int> m_target;  // each statement column's place among the fields of m_ahead
    std::vector<int> m_lineOrder;   // the lines' order columns among the lines' fields
    QueryRows m_document, m_lines;
    QVariantList m_ahead;   // the first row of the next document: the document's fields, then the line's
    bool m_hasAhead = false, m_open = false, m_hasDocument = false;
};

// The listing's master pipeline over a DocumentCursor. Before the first next() it shows the
// first document (read when a field is first asked for or the pipeline opened). Besides the row
// on show it keeps the previous one, for the group footers (which print once the cursor has
// moved to the row that broke the group), and, for the state (ID_UF) and for the municipality
// (ID_MUNICIPIO), the sums of the run of equal keys that ends at the previous row, added as the
// rows pass: the accounting value of its documents (in cents, each document once) and the
// totals of their lines.
class ListingPipeline : public report::Pipeline
{
public:
    ListingPipeline(QString name, QStringList fields);
    ~ListingPipeline() override;

    // A new run's cursor (none: no rows); the pipeline reads it from its start at the next use.
    void reset(std::unique_ptr<DocumentCursor> cursor);
    DocumentCursor *cursor() const { return m_cursor.get(); }

    QStringList fieldNames() const override { return m_fields; }
    void open(const QVariantMap &link) override;
    bool next() override;
    QVariant value(int field) const override;
    using report::Pipeline::value;
    QVariant previousValue(const QString &field) const;
    // The accounting value and the lines' totals of the run of the previous row's state or
    // municipality.
    Money groupAccountingBefore(bool byState) const { return m_runBefore[byState ? 0 : 1].accounting; }
    ConferenceTotals groupTotalsBefore(bool byState) const { return m_runBefore[byState ? 0 : 1].lines; }
    // The fields the pipeline reads itself (the group keys, amounts and taxes it sums).
    static ListingFields ownFields();
    // True once next() has passed the last row of the run: totalsByTax() then holds the whole
    // listing.
    bool passedAll() const { return m_passedAll; }
    // The totals of the lines passed so far tax by tax (ID_IMPOSTO), in the tax's order, each
    // with the tax's title (IM_TITULO): the period's totals, as listed, once passedAll().
    QList<QPair<QString, ConferenceTotals>> totalsByTax() const;

private:
    void start() const;

    QStringList m_fields;
    std::unique_ptr<DocumentCursor> m_cursor;
    // started: the cursor runs from its start and stands on the first document (or none);
    // stepped: next() has been called since.
    mutable bool m_started = false, m_hasFirst = false;
    bool m_stepped = false, m_hasCurrent = false, m_hasPrevious = false;
    QVariantList m_previous;
    int m_keyFields[2] = {-1, -1}, m_valueField = -1;
    mutable int m_lineAmounts[4] = {-1, -1, -1, -1};   // base, tax, exempt, other among the lines' fields
    mutable int m_lineTax = -1, m_lineTitle = -1;      // ID_IMPOSTO, IM_TITULO among the lines' fields
    bool m_passedAll = false;
    std::map<qlonglong, std::pair<QString, ConferenceTotals>> m_byTax;
    struct Run
    {
        Money accounting;
        ConferenceTotals lines;
    };
    Run m_runBefore[2], m_runThrough[2];
};

} // namespace conference
