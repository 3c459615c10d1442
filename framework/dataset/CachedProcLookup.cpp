#include "framework/dataset/CachedProcLookup.h"

#include "framework/dataset/SqlQuery.h"

CachedProcLookup::CachedProcLookup(const QString &procedure) : m_proc(nullptr, procedure) {}

bool CachedProcLookup::answers(const Inputs &inputs, bool force) const
{
    if (force || !m_valid || inputs.size() != m_lastKey.size())
        return false;
    for (int i = 0; i < inputs.size(); ++i)
        if (!(inputs[i].second == m_lastKey[i]))
            return false;
    return true;
}

bool CachedProcLookup::run(const Inputs &inputs, bool force)
{
    if (answers(inputs, force))
        return false;
    QVector<db::Value> key;
    key.reserve(inputs.size());
    for (const auto &in : inputs)
        key.append(in.second);
    // A failed run leaves nothing cached: the next call asks the database again.
    m_valid = false;
    m_proc.clearInputs();
    for (const auto &in : inputs)
        m_proc.setParam(in.first, in.second);
    m_proc.execProc();
    ++m_executions;
    m_lastKey = key;
    m_valid = true;
    return true;
}

QVariant CachedProcLookup::output(const QString &fieldName, const QVariant &def, bool emptyIsDefault)
{
    if (!m_valid)
        return def;
    StoredProc::Param *p = m_proc.findParam(QStringLiteral("R") + fieldName);
    if (!p || p->direction != StoredProc::Direction::Output || p->value.isNull())
        return def;
    const QVariant v = fromDbValue(p->value);
    if (emptyIsDefault && v.typeId() == QMetaType::QString && v.toString().isEmpty())
        return def;
    return v;
}
