#pragma once
// QueryRows, RunQuery, ConferenceTotals, ConferenceData: the rows of the conference statements
// read through the database layer (every parameter bound), for the report pipelines, the text
// pages and the tests alike.

#include "fiscal/reports/ConferenceQueries.h"
#include "framework/routines/Money.h"

#include <QVariantList>
#include <vector>

namespace db {
class Connection;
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

// Runs a statement: the query's own parameters, then `extra` (the link of a detail).
QueryRows RunQuery(db::Connection &conn, const BoundQuery &query, const QVariantMap &extra = {});

struct ConferenceTotals
{
    Money base, tax, exempt, other;
    // What the grouped templates add up in RunningAccountingTotal: the tax is not part of it.
    Money accounting() const { return base + exempt + other; }
};

class ConferenceData
{
public:
    ConferenceData(db::Connection &conn, const ConferenceKind &kind, const ConferenceOptions &options)
        : m_conn(conn), m_queries(kind, options) {}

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
};

} // namespace conference
