#include "fiscal/reports/ConferenceData.h"

#include <QSet>

#include "fiscal/books/BookQuery.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"

namespace conference {

int QueryRows::fieldIndex(const QString &field) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant QueryRows::at(int row, const QString &field) const
{
    const int f = fieldIndex(field);
    if (row < 0 || row >= size() || f < 0)
        return QVariant();
    return rows[size_t(row)].value(f);
}

Money QueryRows::money(int row, const QString &field) const
{
    return books::MoneyOf(at(row, field));
}

QString QueryRows::text(int row, const QString &field) const
{
    return at(row, field).toString().trimmed();
}

QVariantMap QueryRows::rowMap(int row) const
{
    QVariantMap m;
    for (int i = 0; i < fields.size(); ++i)
        m.insert(fields[i], rows[size_t(row)].value(i));
    return m;
}

QStringList ColumnsOf(db::Connection &conn, const QString &sql)
{
    db::Statement st(conn, sql);
    QStringList names;
    for (int i = 0; i < st.columnCount(); ++i)
        names << st.columnName(i).toUpper();
    return names;
}

namespace {

// The rows of a prepared statement: the query's own parameters, then `extra`, bound by name.
QueryRows RunStatement(db::Statement &st, const BoundQuery &query, const QVariantMap &extra)
{
    QueryRows out;
    for (int i = 0; i < st.columnCount(); ++i)
        out.fields << st.columnName(i).toUpper();
    auto bindAll = [&st](const QVariantMap &values) {
        for (auto it = values.begin(); it != values.end(); ++it)
            if (st.hasParam(it.key().toUpper()))
                st.bind(it.key().toUpper(), toDbValue(it.value()));
    };
    bindAll(query.params);
    bindAll(extra);
    for (st.open(); st.next();) {
        QVariantList row;
        row.reserve(out.fields.size());
        for (int i = 0; i < out.fields.size(); ++i)
            row << fromDbValue(st.value(i));
        out.rows.push_back(std::move(row));
    }
    return out;
}

} // namespace

QueryRows RunQuery(db::Connection &conn, const BoundQuery &query, const QVariantMap &extra)
{
    db::Statement st(conn, query.sql);
    return RunStatement(st, query, extra);
}

ConferenceData::ConferenceData(db::Connection &conn, const ConferenceKind &kind, const ConferenceOptions &options)
    : m_conn(conn), m_queries(kind, options), m_options(options), m_linesQuery(m_queries.lines())
{
}

ConferenceData::~ConferenceData() = default;

QueryRows ConferenceData::documents() const
{
    return RunQuery(m_conn, m_queries.master());
}

void ConferenceData::readPeriodLines() const
{
    m_periodLines = RunQuery(m_conn, m_queries.periodLines());
    m_periodRead = true;
    const int id = m_periodLines.fieldIndex(QStringLiteral("ID_LANCAMENTO"));
    for (int i = m_periodLines.size() - 1; i >= 0; --i)
        m_firstLine.insert(m_periodLines.rows[size_t(i)].value(id).toLongLong(), i);
}

QueryRows ConferenceData::linesOf(const QVariantMap &document) const
{
    if (!m_periodRead)
        readPeriodLines();
    if (document.value(QStringLiteral("ID_EMPRESA")).toLongLong() == m_options.company
        && document.value(QStringLiteral("ID_FILIAL")).toLongLong() == m_options.branch) {
        const qlonglong id = document.value(QStringLiteral("ID_LANCAMENTO")).toLongLong();
        const auto first = m_firstLine.constFind(id);
        if (first != m_firstLine.constEnd()) {
            const int idField = m_periodLines.fieldIndex(QStringLiteral("ID_LANCAMENTO"));
            QueryRows out;
            out.fields = m_periodLines.fields;
            for (int i = *first; i < m_periodLines.size() && m_periodLines.rows[size_t(i)].value(idField).toLongLong() == id; ++i)
                out.rows.push_back(m_periodLines.rows[size_t(i)]);
            return out;
        }
    }
    QVariantMap link;
    for (const char *key : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
        link.insert(QString::fromLatin1(key), document.value(QString::fromLatin1(key)));
    // Every run binds the same names (the query's and the document's key), so nothing of the
    // previous document's stays bound.
    if (!m_lines)
        m_lines = std::make_unique<db::Statement>(m_conn, m_linesQuery.sql);
    return RunStatement(*m_lines, m_linesQuery, link);
}

namespace {

ConferenceTotals totalsOf(const QueryRows &r, const char *base, const char *tax, const char *exempt, const char *other)
{
    ConferenceTotals t;
    if (r.size() == 0)
        return t;
    t.base = r.money(0, QString::fromLatin1(base));
    t.tax = r.money(0, QString::fromLatin1(tax));
    t.exempt = r.money(0, QString::fromLatin1(exempt));
    t.other = r.money(0, QString::fromLatin1(other));
    return t;
}

} // namespace

Money GroupAccounting(const QueryRows &documents, bool byState, const QVariant &key)
{
    const int keyField = documents.fieldIndex(byState ? QStringLiteral("ID_UF") : QStringLiteral("ID_MUNICIPIO"));
    const int idField = documents.fieldIndex(QStringLiteral("ID_LANCAMENTO"));
    const int valueField = documents.fieldIndex(QStringLiteral("LA_VALOR_CONTABIL"));
    if (keyField < 0 || valueField < 0)
        return Money();
    Money sum;
    QSet<qlonglong> seen;
    for (const QVariantList &row : documents.rows) {
        if (row.value(keyField).toString().trimmed() != key.toString().trimmed())
            continue;
        if (idField >= 0 && seen.contains(row.value(idField).toLongLong()))
            continue;
        if (idField >= 0)
            seen.insert(row.value(idField).toLongLong());
        sum += books::MoneyOf(row.value(valueField)).inCents();
    }
    return sum;
}

ConferenceTotals ConferenceData::totals() const
{
    return totalsOf(RunQuery(m_conn, m_queries.totals()), "SUM_BASE", "SUM_IMPOSTO", "SUM_ISENTAS", "SUM_OUTRAS");
}

ConferenceTotals ConferenceData::groupTotals(bool byState, const QVariantMap &document) const
{
    QVariantMap key;
    if (byState)
        key.insert(QStringLiteral("ID_UF"), document.value(QStringLiteral("ID_UF")));
    else
        key.insert(QStringLiteral("ID_MUNICIPIO"), document.value(QStringLiteral("ID_MUNICIPIO")));
    return totalsOf(RunQuery(m_conn, m_queries.groupTotals(byState), key), "VALOR_BASE", "VALOR_IMPOSTO",
                    "VALOR_ISENTAS", "VALOR_OUTRAS");
}

} // namespace conference
