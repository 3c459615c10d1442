#include "framework/report/Pipeline.h"

#include "framework/routines/DisplayFormats.h"

namespace report {

// Link values compare by meaning, so an INTEGER key in the master matches a BIGINT or a
// NUMERIC key in the detail, and Money compares exactly.
bool sameLinkValue(const QVariant &a, const QVariant &b)
{
    if (display::isNumeric(a) && display::isNumeric(b)) {
        display::DecimalNumber x = display::toDecimal(a), y = display::toDecimal(b);
        int scale = std::max(x.scale, y.scale);
        auto norm = [scale](display::DecimalNumber d) {
            QString digits = d.digits + QString(scale - d.scale, QLatin1Char('0'));
            while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
                digits.remove(0, 1);
            bool zero = digits == QLatin1String("0");
            return std::make_pair(zero ? false : d.negative, digits);
        };
        return norm(x) == norm(y);
    }
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

int Pipeline::fieldIndex(const QString &field) const
{
    const QStringList names = fieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant Pipeline::value(const QString &field) const
{
    int i = fieldIndex(field);
    return i < 0 ? QVariant() : value(i);
}

MemoryPipeline::MemoryPipeline(QString name, QStringList fields)
    : Pipeline(std::move(name)), m_fields(std::move(fields))
{
}

void MemoryPipeline::appendRow(QVariantList values)
{
    while (values.size() < m_fields.size())
        values.append(QVariant());
    m_rows.push_back(std::move(values));
}

void MemoryPipeline::open(const QVariantMap &link)
{
    m_pass.clear();
    m_pos = -1;
    std::vector<std::pair<int, QVariant>> filter;
    for (auto it = link.begin(); it != link.end(); ++it)
        filter.push_back({fieldIndex(it.key()), it.value()});
    for (int r = 0; r < int(m_rows.size()); ++r) {
        bool match = true;
        for (const auto &[idx, v] : filter)
            if (idx < 0 || !sameLinkValue(m_rows[size_t(r)][idx], v))
                match = false;
        if (match)
            m_pass.push_back(r);
    }
}

bool MemoryPipeline::next()
{
    if (m_pos + 1 >= int(m_pass.size())) {
        m_pos = int(m_pass.size());
        return false;
    }
    ++m_pos;
    return true;
}

QVariant MemoryPipeline::value(int field) const
{
    if (m_pos < 0 || m_pos >= int(m_pass.size()) || field < 0 || field >= m_fields.size())
        return {};
    return m_rows[size_t(m_pass[size_t(m_pos)])][field];
}

FetchPipeline::FetchPipeline(QString name, QStringList fields, Fetch fetch)
    : Pipeline(std::move(name)), m_fields(std::move(fields)), m_fetch(std::move(fetch))
{
}

void FetchPipeline::open(const QVariantMap &link)
{
    m_rows = m_fetch(link);
    m_pos = -1;
}

bool FetchPipeline::next()
{
    if (m_pos + 1 >= int(m_rows.size())) {
        m_pos = int(m_rows.size());
        return false;
    }
    ++m_pos;
    return true;
}

QVariant FetchPipeline::value(int field) const
{
    if (m_pos < 0 || m_pos >= int(m_rows.size()) || field < 0 || field >= m_fields.size())
        return {};
    const QVariantList &row = m_rows[size_t(m_pos)];
    return field < row.size() ? row[field] : QVariant();
}

void PipelineSet::add(Pipeline *p)
{
    m_pipelines.insert(p->name().toLower(), p);
}

Pipeline *PipelineSet::find(const QString &name) const
{
    return m_pipelines.value(name.toLower(), nullptr);
}

} // namespace report
