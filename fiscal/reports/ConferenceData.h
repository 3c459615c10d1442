#pragma once
// QueryRows, RowsPipeline, RunQuery, ConferenceTotals, ConferenceData: the rows of the conference statements
// read through the database layer (every parameter bound), for the report pipelines, the text
// pages and the tests alike.

#include "fiscal/reports/ConferenceQueries.h"
#include "framework/report/Pipeline.h"
#include "framework/routines/Money.h"

#include <QHash>
#include <QVariantList>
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

class ConferenceData
{
public:
    ConferenceData(db::Connection &conn, const ConferenceKind &kind, const ConferenceOptions &options);
    ~ConferenceData();

    QueryRows documents() const;
    // The tax lines of a document (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO of its row).
    QueryRows linesOf(const QVariantMap &document) const;
    ConferenceTotals totals() const;
    // The totals of the state (ID_UF) or municipality (ID_MUNICIPIO) of a document row.
    ConferenceTotals groupTotals(bool byState, const QVariantMap &document) const;
    const ConferenceQueries &queries() const { return m_queries; }

private:
    db::Connection &m_conn;
    ConferenceQueries m_queries;
    // The period's lines, read by one statement at the first document asked for and kept by
    // document (a report asks for the lines of each of the period's documents): the rows of a
    // document of the period's branch start at m_firstLine[its id] and run while the id stays.
    void readPeriodLines() const;
    ConferenceOptions m_options;
    mutable bool m_periodRead = false;
    mutable QueryRows m_periodLines;
    mutable QHash<qlonglong, int> m_firstLine;
    // The lines' statement of one document, for a document outside the period's (prepared once).
    BoundQuery m_linesQuery;
    mutable std::unique_ptr<db::Statement> m_lines;
};

} // namespace conference
