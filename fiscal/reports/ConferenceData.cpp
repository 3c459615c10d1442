#include "fiscal/reports/ConferenceData.h"

#include <QSet>

#include <algorithm>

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
    : m_conn(conn), m_queries(kind, options), m_linesQuery(m_queries.lines())
{
}

ConferenceData::~ConferenceData() = default;

QueryRows ConferenceData::documents() const
{
    return RunQuery(m_conn, m_queries.master());
}

std::unique_ptr<DocumentCursor> ConferenceData::cursor(const ListingFields *only) const
{
    return std::make_unique<DocumentCursor>(m_conn, m_queries, only);
}

QueryRows ConferenceData::linesOf(const QVariantMap &document) const
{
    QVariantMap link;
    for (const char *key : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
        link.insert(QString::fromLatin1(key), document.value(QString::fromLatin1(key)));
    // Every run binds the same names (the query's and the document's key), so nothing of the
    // previous document's stays bound.
    if (!m_lines)
        m_lines = std::make_unique<db::Statement>(m_conn, m_linesQuery.sql);
    return RunStatement(*m_lines, m_linesQuery, link);
}

// ---------------------------------------------------------------- DocumentCursor

namespace {

// The document's key: ID_EMPRESA, ID_FILIAL and ID_LANCAMENTO, the first three columns of both
// the document's and the line's part of a row.
constexpr int kKeyColumns = 3;

bool sameKey(const QVariantList &a, int aFrom, const QVariantList &b, int bFrom)
{
    for (int i = 0; i < kKeyColumns; ++i)
        if (a.value(aFrom + i).toLongLong() != b.value(bFrom + i).toLongLong())
            return false;
    return true;
}

// The engine's ascending order of two values of one column: null first, numbers (amounts
// included) by value, anything else as text.
int compareLineValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return int(b.isNull()) - int(a.isNull());
    if (a.userType() == QMetaType::QString || b.userType() == QMetaType::QString)
        return a.toString().compare(b.toString());
    const Money x = books::MoneyOf(a), y = books::MoneyOf(b);
    return x < y ? -1 : y < x ? 1 : 0;
}

} // namespace

DocumentCursor::DocumentCursor(db::Connection &conn, const ConferenceQueries &queries, const ListingFields *only)
{
    m_document.fields = queries.masterFieldNames();
    m_lines.fields = queries.lineFieldNames();
    m_docFields = int(m_document.fields.size());
    const QStringList lineOrder = queries.lineOrderColumns();
    // The keys and the lines' order always; the rest as asked.
    auto wanted = [only](const QStringList &fields, const QStringList &asked, const QStringList &always) {
        QList<int> out;
        for (int i = 0; i < fields.size(); ++i)
            if (!only || i < kKeyColumns || always.contains(fields[i]) || asked.contains(fields[i], Qt::CaseInsensitive))
                out << i;
        return out;
    };
    const QList<int> docRead = wanted(m_document.fields, only ? only->document : QStringList(), {});
    const QList<int> lineRead = wanted(m_lines.fields, only ? only->lines : QStringList(), lineOrder);
    m_query = queries.listing(docRead, lineRead);
    m_docColumns = int(docRead.size());
    for (int i : docRead)
        m_target.push_back(i);
    for (int i : lineRead)
        m_target.push_back(m_docFields + i);
    m_st = std::make_unique<db::Statement>(conn, m_query.sql);
    for (auto it = m_query.params.begin(); it != m_query.params.end(); ++it)
        if (m_st->hasParam(it.key().toUpper()))
            m_st->bind(it.key().toUpper(), toDbValue(it.value()));
    for (const QString &c : lineOrder)
        if (const int f = int(m_lines.fields.indexOf(c.toUpper())); f >= 0)
            m_lineOrder.push_back(f);
}

DocumentCursor::~DocumentCursor() = default;

void DocumentCursor::open()
{
    m_document.rows.clear();
    m_lines.rows.clear();
    m_hasDocument = false;
    m_st->open();
    m_open = true;
    m_hasAhead = readRow();
}

// The row the statement stands on into m_ahead: the document's key and the line's columns (the
// document's other columns are read when the row turns out to begin a document).
bool DocumentCursor::readRow()
{
    if (!m_open)
        return false;
    if (!m_st->next()) {
        m_open = false;
        return false;
    }
    const int fields = m_docFields + int(m_lines.fields.size());
    if (m_ahead.size() != fields)
        m_ahead = QVariantList(fields);
    for (int i = 0; i < kKeyColumns; ++i)
        m_ahead[i] = fromDbValue(m_st->value(i));
    for (int i = m_docColumns; i < int(m_target.size()); ++i)
        m_ahead[m_target[size_t(i)]] = fromDbValue(m_st->value(i));
    return true;
}

bool DocumentCursor::next()
{
    m_document.rows.clear();
    m_lines.rows.clear();
    m_hasDocument = m_hasAhead;
    if (!m_hasAhead)
        return false;
    // The statement still stands on the row ahead: the rest of the document's columns.
    QVariantList doc(m_docFields);
    for (int i = 0; i < m_docColumns; ++i)
        doc[m_target[size_t(i)]] = i < kKeyColumns ? m_ahead[i] : fromDbValue(m_st->value(i));
    m_document.rows.push_back(std::move(doc));
    const QVariantList &key = m_document.rows.front();
    do {
        // A document without matching lines comes as one row whose line columns are null.
        if (!m_ahead.value(m_docFields + 2).isNull())
            m_lines.rows.push_back(m_ahead.mid(m_docFields));
        m_hasAhead = readRow();
    } while (m_hasAhead && sameKey(m_ahead, 0, key, 0));
    // The statement orders the documents only: their lines take the lines' statement's order
    // here (ascending, nulls first, as the engine sorts; equal keys keep the order they came in).
    std::stable_sort(m_lines.rows.begin(), m_lines.rows.end(), [this](const QVariantList &a, const QVariantList &b) {
        for (int f : m_lineOrder)
            if (const int c = compareLineValues(a.value(f), b.value(f)); c != 0)
                return c < 0;
        return false;
    });
    return true;
}

bool DocumentCursor::isCurrent(const QVariantMap &key) const
{
    if (!m_hasDocument)
        return false;
    const QVariantList &doc = m_document.rows.front();
    const char *const names[kKeyColumns] = {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"};
    for (int i = 0; i < kKeyColumns; ++i) {
        const QVariant v = key.value(QString::fromLatin1(names[i]));
        if (v.isNull() || v.toLongLong() != doc.value(i).toLongLong())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- ListingPipeline

ListingPipeline::ListingPipeline(QString name, QStringList fields)
    : report::Pipeline(std::move(name)), m_fields(std::move(fields))
{
    m_keyFields[0] = fieldIndex(QStringLiteral("ID_UF"));
    m_keyFields[1] = fieldIndex(QStringLiteral("ID_MUNICIPIO"));
    m_valueField = fieldIndex(QStringLiteral("LA_VALOR_CONTABIL"));
}

ListingPipeline::~ListingPipeline() = default;

void ListingPipeline::reset(std::unique_ptr<DocumentCursor> cursor)
{
    m_cursor = std::move(cursor);
    m_started = m_hasFirst = m_stepped = m_hasCurrent = m_hasPrevious = m_passedAll = false;
    m_previous.clear();
    m_byTax.clear();
    for (int k = 0; k < 2; ++k)
        m_runBefore[k] = m_runThrough[k] = Run();
}

ListingFields ListingPipeline::ownFields()
{
    return {{QStringLiteral("ID_UF"), QStringLiteral("ID_MUNICIPIO"), QStringLiteral("LA_VALOR_CONTABIL")},
            {QStringLiteral("IT_VALOR_BASE"), QStringLiteral("IT_VALOR_IMPOSTO"), QStringLiteral("IT_VALOR_ISENTAS"),
             QStringLiteral("IT_VALOR_OUTRAS"), QStringLiteral("ID_IMPOSTO"), QStringLiteral("IM_TITULO")}};
}

void ListingPipeline::start() const
{
    m_started = true;
    m_hasFirst = false;
    if (m_cursor) {
        const char *const amounts[4] = {"IT_VALOR_BASE", "IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS"};
        for (int a = 0; a < 4; ++a)
            m_lineAmounts[a] = int(m_cursor->lineFields().indexOf(QString::fromLatin1(amounts[a])));
        m_lineTax = int(m_cursor->lineFields().indexOf(QStringLiteral("ID_IMPOSTO")));
        m_lineTitle = int(m_cursor->lineFields().indexOf(QStringLiteral("IM_TITULO")));
        m_cursor->open();
        m_hasFirst = m_cursor->next();
    }
}

void ListingPipeline::open(const QVariantMap &)
{
    // A cursor opened by a field read before the pass and not stepped yet serves the pass.
    if (!m_started || m_stepped)
        start();
    m_stepped = m_hasCurrent = m_hasPrevious = m_passedAll = false;
    m_previous.clear();
    m_byTax.clear();
    for (int k = 0; k < 2; ++k)
        m_runBefore[k] = m_runThrough[k] = Run();
}

bool ListingPipeline::next()
{
    if (!m_started)
        start();
    if (!m_stepped) {
        m_stepped = true;
        m_hasCurrent = m_hasFirst;
    } else if (m_hasCurrent) {
        m_previous = m_cursor->document().rows.front();
        m_hasPrevious = true;
        m_hasCurrent = m_cursor->next();
    }
    for (int k = 0; k < 2; ++k)
        m_runBefore[k] = m_runThrough[k];
    if (m_hasCurrent) {
        const QVariantList &row = m_cursor->document().rows.front();
        const Money value = m_valueField >= 0 ? books::MoneyOf(row.value(m_valueField)).inCents() : Money();
        ConferenceTotals sums;
        Money *const to[4] = {&sums.base, &sums.tax, &sums.exempt, &sums.other};
        for (const QVariantList &line : m_cursor->lines().rows) {
            Money amounts[4];
            for (int a = 0; a < 4; ++a)
                if (m_lineAmounts[a] >= 0) {
                    amounts[a] = books::MoneyOf(line.value(m_lineAmounts[a]));
                    *to[a] += amounts[a];
                }
            if (m_lineTax < 0)
                continue;
            auto [it, added] = m_byTax.try_emplace(line.value(m_lineTax).toLongLong());
            if (added && m_lineTitle >= 0)
                it->second.first = line.value(m_lineTitle).toString().trimmed();
            ConferenceTotals &t = it->second.second;
            t.base += amounts[0];
            t.tax += amounts[1];
            t.exempt += amounts[2];
            t.other += amounts[3];
        }
        for (int k = 0; k < 2; ++k) {
            if (m_keyFields[k] < 0)
                continue;
            const bool sameGroup = m_hasPrevious
                && row.value(m_keyFields[k]).toString().trimmed() == m_previous.value(m_keyFields[k]).toString().trimmed();
            Run &run = m_runThrough[k];
            if (!sameGroup)
                run = Run();
            run.accounting += value;
            run.lines.base += sums.base;
            run.lines.tax += sums.tax;
            run.lines.exempt += sums.exempt;
            run.lines.other += sums.other;
        }
    } else {
        m_passedAll = true;
    }
    return m_hasCurrent;
}

QList<QPair<QString, ConferenceTotals>> ListingPipeline::totalsByTax() const
{
    QList<QPair<QString, ConferenceTotals>> out;
    for (const auto &[tax, t] : m_byTax)
        out.append({t.first, t.second});
    return out;
}

QVariant ListingPipeline::value(int field) const
{
    if (!m_started)
        start();
    const bool shows = m_stepped ? m_hasCurrent : m_hasFirst;
    return shows ? m_cursor->document().rows.front().value(field) : QVariant();
}

QVariant ListingPipeline::previousValue(const QString &field) const
{
    return m_hasPrevious ? m_previous.value(fieldIndex(field)) : QVariant();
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

QList<QPair<QString, ConferenceTotals>> ConferenceData::totalsByTax() const
{
    const QueryRows r = RunQuery(m_conn, m_queries.totalsByTax());
    QList<QPair<QString, ConferenceTotals>> out;
    for (int row = 0; row < r.size(); ++row)
        out.append({r.text(row, QStringLiteral("IM_TITULO")),
                    {r.money(row, QStringLiteral("SUM_BASE")), r.money(row, QStringLiteral("SUM_IMPOSTO")),
                     r.money(row, QStringLiteral("SUM_ISENTAS")), r.money(row, QStringLiteral("SUM_OUTRAS"))}});
    return out;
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
