#include "framework/report/DataPipelines.h"

#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"
#include "framework/routines/DisplayFormats.h"

namespace report {

DataSetPipeline::DataSetPipeline(QString name, MemoryDataSet *dataSet, Reopen reopen)
    : Pipeline(std::move(name)), m_ds(dataSet), m_reopen(std::move(reopen))
{
}

QStringList DataSetPipeline::fieldNames() const
{
    return m_ds ? m_ds->fieldNames() : QStringList();
}

void DataSetPipeline::open(const QVariantMap &link)
{
    m_pass.clear();
    m_pos = -1;
    if (!m_ds)
        return;
    if (m_reopen && !link.isEmpty())
        m_reopen(*m_ds, link);
    if (!m_ds->isActive())
        m_ds->open();
    std::vector<std::pair<int, QVariant>> filter;
    if (!m_reopen)
        for (auto it = link.begin(); it != link.end(); ++it)
            filter.push_back({fieldIndex(it.key()), it.value()});
    for (int r = 0; r < m_ds->recordCount(); ++r) {
        bool match = true;
        for (const auto &[idx, v] : filter)
            if (idx < 0 || !sameLinkValue(m_ds->valueAt(r, idx), v))
                match = false;
        if (match)
            m_pass.push_back(r);
    }
}

bool DataSetPipeline::next()
{
    if (!m_ds || m_pos + 1 >= int(m_pass.size())) {
        m_pos = int(m_pass.size());
        return false;
    }
    ++m_pos;
    m_ds->setCurrentRow(m_pass[size_t(m_pos)]);
    return true;
}

QVariant DataSetPipeline::value(int field) const
{
    if (!m_ds || m_pos < 0 || m_pos >= int(m_pass.size()) || field < 0 || field >= m_ds->fieldCount())
        return {};
    return m_ds->valueAt(m_pass[size_t(m_pos)], field);
}

namespace {

QStringList columnNames(const db::Statement &st)
{
    QStringList names;
    for (int i = 0; i < st.columnCount(); ++i)
        names << st.columnName(i);
    return names;
}

std::vector<QVariantList> readRows(db::Statement &st, const QVariantMap &link)
{
    for (auto it = link.begin(); it != link.end(); ++it)
        st.bind(it.key(), toDbValue(it.value()));
    std::vector<QVariantList> rows;
    const int columns = st.columnCount();
    st.open();
    while (st.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(fromDbValue(st.value(i)));
        rows.push_back(std::move(row));
    }
    if (st.isActive())
        st.close();
    return rows;
}

} // namespace

StatementPipeline::StatementPipeline(QString name, db::Statement *statement)
    : FetchPipeline(std::move(name), columnNames(*statement),
                    [statement](const QVariantMap &link) { return readRows(*statement, link); })
{
}

} // namespace report
