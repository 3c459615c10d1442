/*
 * Runs one SQL statement as a report pipeline and keeps all its rows in memory. Its fields are the
 * statement's columns, upper-cased, then the calculated fields; parameters are kept by upper-cased
 * name and bound only when rows are read. Setting a parameter or adding a field closes the query,
 * and the next rowCount, at, value or open reruns the statement.
 */
#include "fiscal/books/BookQuery.h"

#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"

namespace books {

BookQuery::BookQuery(QString name, db::Connection &conn, const QString &sql)
    : report::Pipeline(std::move(name)), m_st(std::make_unique<db::Statement>(conn, sql))
{
    for (int i = 0; i < m_st->columnCount(); ++i)
        m_fields << m_st->columnName(i).toUpper();
    // Statement columns fill the first m_dataFields places of each row; calculated fields follow
    // in the order added.
    m_dataFields = int(m_fields.size());
}

BookQuery::~BookQuery() = default;

bool BookQuery::hasParam(const QString &name) const
{
    return m_st->hasParam(name.toUpper());
}

bool BookQuery::setParam(const QString &name, const QVariant &value)
{
    if (!hasParam(name))
        return false;
    // Upper-cased, so the same parameter named in another case replaces the earlier value.
    m_params.insert(name.toUpper(), value);
    close();
    return true;
}

void BookQuery::setParams(const QVariantMap &row)
{
    for (auto it = row.begin(); it != row.end(); ++it)
        setParam(it.key(), it.value());
}

void BookQuery::addCalcField(const QString &name, Calc calc)
{
    m_fields << name.toUpper();
    m_calcs.emplace_back(name.toUpper(), std::move(calc));
    close();
}

void BookQuery::close()
{
    m_open = false;
    m_rows.clear();
    m_pos = -1;
}

void BookQuery::openIfClosed() const
{
    if (m_open)
        return;
    m_rows.clear();
    m_st->clearBindings();
    for (auto it = m_params.begin(); it != m_params.end(); ++it)
        m_st->bind(it.key(), toDbValue(it.value()));
    for (m_st->open(); m_st->next();) {
        QVariantList row;
        row.reserve(m_fields.size());
        for (int i = 0; i < m_dataFields; ++i)
            row << fromDbValue(m_st->value(i));
        m_rows.push_back(std::move(row));
    }
    // Marked open before the calculations so that a Calc reading the query does not reread it.
    // Each Calc fills its column over every row before the next one runs.
    m_open = true;
    for (size_t c = 0; c < m_calcs.size(); ++c)
        for (int r = 0; r < int(m_rows.size()); ++r)
            m_rows[size_t(r)].append(m_calcs[c].second(*this, r));
}

int BookQuery::rowCount()
{
    openIfClosed();
    return int(m_rows.size());
}

QVariant BookQuery::at(int row, const QString &field)
{
    openIfClosed();
    const int f = fieldIndex(field);
    // A row out of range or an unknown field gives an invalid QVariant, which money() counts as
    // zero.
    if (row < 0 || row >= int(m_rows.size()) || f < 0)
        return QVariant();
    return m_rows[size_t(row)].value(f);
}

Money MoneyOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Money();
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>();
    return Money::fromInt(v.toLongLong());
}

Money BookQuery::money(int row, const QString &field)
{
    return MoneyOf(at(row, field));
}

Money BookQuery::sum(const QString &field)
{
    Money total;
    for (int r = 0; r < rowCount(); ++r)
        total += money(r, field);
    return total;
}

void BookQuery::open(const QVariantMap &)
{
    openIfClosed();
    m_pos = -1;
}


bool BookQuery::next()
{
    // next does not open the query; on a closed one it finds no rows and returns false.
    if (m_pos + 1 >= int(m_rows.size()))
        return false;
    ++m_pos;
    return true;
}

QVariant BookQuery::value(int field) const
{
    openIfClosed();
    const int row = m_pos < 0 ? 0 : m_pos;
    if (row >= int(m_rows.size()))
        return QVariant();
    return m_rows[size_t(row)].value(field);
}

} // namespace books
