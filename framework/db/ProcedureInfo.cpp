#include "framework/db/ProcedureInfo.h"

#include <QRegularExpression>
#include "framework/db/FbStatus.h"

namespace db {

using detail::usage;

namespace {
int findParam(const QList<ProcedureParam> &list, const QString &name)
{
    // Names are nearly always written as stored (upper case): an exact match is cheap and
    // keeps calls in tight loops fast; the case-insensitive pass is the fallback.
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].name == name)
            return i;
    }
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString quoted(const QString &identifier)
{
    QString q = identifier;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

int ProcedureInfo::inputIndex(const QString &n) const { return findParam(inputs, n); }
int ProcedureInfo::outputIndex(const QString &n) const { return findParam(outputs, n); }

bool ProcedureResult::contains(const QString &name) const { return m_values.contains(name.toUpper()); }

Value ProcedureResult::value(const QString &name) const
{
    auto it = m_values.constFind(name.toUpper());
    if (it == m_values.constEnd())
        usage(QStringLiteral("Saída %1 não existe no resultado do procedimento.").arg(name));
    return *it;
}

QStringList ProcedureResult::names() const { return m_names; }

void ProcedureResult::insert(const QString &name, const Value &v)
{
    const QString key = name.toUpper();
    if (!m_values.contains(key))
        m_names.append(name);
    m_values.insert(key, v);
}

ProcedureCall::ProcedureCall(Connection &c, const QString &procedure)
    : m_info(c.sharedProcedureInfo(procedure))
{
    QString sql = m_info->selectable ? QStringLiteral("SELECT * FROM ") : QStringLiteral("EXECUTE PROCEDURE ");
    sql += quoted(m_info->name);
    if (!m_info->inputs.isEmpty()) {
        // Each marker carries its input's name, so that a value refused before it reaches the
        // engine (a character outside code page 1252) names the input, not "parâmetro 5"; a name
        // a marker cannot spell stays a "?".
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
        sql += QLatin1Char('(');
        for (int i = 0; i < m_info->inputs.size(); ++i) {
            const QString &name = m_info->inputs[i].name;
            sql += i ? QStringLiteral(", ") : QString();
            sql += plain.match(name).hasMatch() ? QLatin1Char(':') + name : QStringLiteral("?");
        }
        sql += QLatin1Char(')');
    }
    m_stmt = std::make_unique<Statement>(c, sql);
}

ProcedureCall::~ProcedureCall() = default;

void ProcedureCall::set(const QString &input, const Value &v)
{
    const int i = m_info->inputIndex(input);
    if (i < 0)
        usage(QStringLiteral("O procedimento %1 não tem a entrada %2.").arg(m_info->name, input));
    m_stmt->bind(i, v);
}

void ProcedureCall::set(int inputIndex, const Value &v)
{
    m_stmt->bind(inputIndex, v);
}

void ProcedureCall::clear()
{
    m_stmt->clearBindings();
}

void ProcedureCall::execute()
{
    m_haveFirstRow = false;
    if (!m_info->selectable) {
        m_stmt->execute();
        return;
    }
    // A selectable procedure called for one answer: its first row, and the cursor closed
    // (with it a short transaction of the call's own).
    m_stmt->open();
    m_firstRow.assign(size_t(m_info->outputs.size()), Value());
    if (m_stmt->next()) {
        for (int i = 0; i < m_stmt->columnCount() && i < int(m_firstRow.size()); ++i)
            m_firstRow[size_t(i)] = m_stmt->value(i);
    }
    m_stmt->close();
    m_haveFirstRow = true;
}

void ProcedureCall::executeLater()
{
    if (m_info->selectable) {
        execute();
        return;
    }
    m_haveFirstRow = false;
    m_stmt->executeLater();
}

void ProcedureCall::open()
{
    m_haveFirstRow = false;
    if (!m_info->selectable)
        usage(QStringLiteral("O procedimento %1 não é selecionável; use execute().").arg(m_info->name));
    m_stmt->open();
}

bool ProcedureCall::next()
{
    m_haveFirstRow = false;
    return m_stmt->next();
}

void ProcedureCall::close()
{
    m_stmt->close();
}

Value ProcedureCall::output(const QString &name) const
{
    const int i = m_info->outputIndex(name);
    if (i < 0)
        usage(QStringLiteral("O procedimento %1 não tem a saída %2.").arg(m_info->name, name));
    return output(i);
}

Value ProcedureCall::output(int outputIndex) const
{
    if (m_haveFirstRow) {
        if (outputIndex < 0 || outputIndex >= int(m_firstRow.size()))
            usage(QStringLiteral("O procedimento %1 não tem a saída %2.").arg(m_info->name).arg(outputIndex));
        return m_firstRow[size_t(outputIndex)];
    }
    return m_stmt->value(outputIndex);
}

ProcedureResult ProcedureCall::outputs() const
{
    ProcedureResult r;
    for (int i = 0; i < m_info->outputs.size(); ++i)
        r.insert(m_info->outputs[i].name, output(i));
    return r;
}

namespace {

// The connection's kept call of the procedure, its inputs all NULL but those given; a failed
// call leaves no cursor open (nor the short transaction of one).
template <class Inputs>
ProcedureResult callKept(Connection &c, const QString &procedure, const Inputs &inputs)
{
    ProcedureCall &call = c.keptProcedureCall(procedure);
    call.clear();
    try {
        for (const auto &[name, v] : inputs)
            call.set(name, v);
        call.execute();
    } catch (...) {
        try {
            call.close();
        } catch (...) {
        }
        throw;
    }
    return call.outputs();
}

} // namespace

ProcedureResult callProcedure(Connection &c, const QString &procedure,
                              std::initializer_list<std::pair<QString, Value>> inputs)
{
    return callKept(c, procedure, inputs);
}

ProcedureResult callProcedure(Connection &c, const QString &procedure, const QHash<QString, Value> &inputs)
{
    std::vector<std::pair<QString, Value>> list;
    list.reserve(size_t(inputs.size()));
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it)
        list.emplace_back(it.key(), it.value());
    return callKept(c, procedure, list);
}

} // namespace db
