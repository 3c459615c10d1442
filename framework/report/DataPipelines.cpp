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

StatementPipeline::StatementPipeline(QString name, db::Statement *statement)
    : Pipeline(std::move(name)), m_st(statement)
{
    for (int i = 0; i < m_st->columnCount(); ++i)
        m_fields << m_st->columnName(i);
}

void StatementPipeline::open(const QVariantMap &link)
{
    m_rows.clear();
    m_pos = -1;
    for (auto it = link.begin(); it != link.end(); ++it)
        m_st->bind(it.key(), toDbValue(it.value()));
    m_st->open();
    while (m_st->next()) {
        QVariantList row;
        row.reserve(m_fields.size());
        for (int i = 0; i < m_fields.size(); ++i)
            row.append(fromDbValue(m_st->value(i)));
        m_rows.push_back(std::move(row));
    }
    if (m_st->isActive())
        m_st->close();
}

bool StatementPipeline::next()
{
    if (m_pos + 1 >= int(m_rows.size())) {
        m_pos = int(m_rows.size());
        return false;
    }
    ++m_pos;
    return true;
}

QVariant StatementPipeline::value(int field) const
{
    if (m_pos < 0 || m_pos >= int(m_rows.size()) || field < 0 || field >= m_fields.size())
        return {};
    return m_rows[size_t(m_pos)][field];
}

} // namespace report
