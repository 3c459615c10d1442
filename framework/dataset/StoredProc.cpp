#include "framework/dataset/StoredProc.h"

#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/DbError.h"
#include "framework/db/StatementBatch.h"

#include <QMutex>
#include <QMutexLocker>

#include <deque>

namespace {

// Calls prepared by procedures that were let go (a screen closed), kept for the next procedure
// of the same name on the same connection: a screen opened again finds its calls prepared. A
// kept call belongs to one procedure at a time. A call whose description is no longer the
// connection's (the connection was closed, or is another one at the same address) is dropped.
class KeptCalls
{
public:
    static KeptCalls &instance()
    {
        static auto *kept = new KeptCalls;   // never destroyed: calls of connections still open at exit stay theirs
        return *kept;
    }

    std::unique_ptr<db::ProcedureCall> take(db::Connection &c, const QString &name)
    {
        std::unique_ptr<db::ProcedureCall> found;
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
                if (it->conn == &c && it->name == name) {
                    found = std::move(it->call);
                    m_calls.erase(it);
                    break;
                }
            }
        }
        if (found && &found->info() != c.sharedProcedureInfo(name).get())
            found.reset();
        return found;
    }

    void give(db::Connection *c, const QString &name, std::unique_ptr<db::ProcedureCall> call)
    {
        if (!c || !call)
            return;
        try {
            call->close();
            call->clear();
        } catch (...) {
            return;   // a call that cannot be put back as new is not kept
        }
        std::unique_ptr<db::ProcedureCall> dropped;
        QMutexLocker lock(&m_mutex);
        m_calls.push_back({c, name, std::move(call)});
        if (m_calls.size() > kMax) {
            dropped = std::move(m_calls.front().call);
            m_calls.pop_front();
        }
    }

private:
    static constexpr size_t kMax = 128;
    struct Entry
    {
        db::Connection *conn;
        QString name;
        std::unique_ptr<db::ProcedureCall> call;
    };
    QMutex m_mutex;
    std::deque<Entry> m_calls;
};

QString keptName(const QString &name) { return name.trimmed().toUpper(); }

} // namespace

StoredProc::StoredProc(db::Connection *connection, const QString &name, QObject *parent)
    : QObject(parent), m_conn(connection), m_name(name)
{
}

StoredProc::~StoredProc()
{
    unprepare();
}

void StoredProc::setConnection(db::Connection *c)
{
    if (c == m_conn)
        return;
    unprepare();
    m_conn = c;
}

void StoredProc::setStoredProcName(const QString &name)
{
    if (name == m_name)
        return;
    unprepare();
    m_name = name;
}

void StoredProc::prepare()
{
    if (m_call)
        return;
    if (!m_conn || m_name.trimmed().isEmpty())
        throw db::DbError(db::DbError::Kind::Usage,
                          QStringLiteral("Procedimento sem nome ou sem conexão"));
    m_call = KeptCalls::instance().take(*m_conn, keptName(m_name));
    if (!m_call)
        m_call = std::make_unique<db::ProcedureCall>(*m_conn, m_name);
    m_params.clear();
    const db::ProcedureInfo &info = m_call->info();
    for (const db::ProcedureParam &p : info.inputs)
        m_params.append({p.name, Direction::Input, p.type, db::Value(), p.name.mid(1).left(100)});
    for (const db::ProcedureParam &p : info.outputs)
        m_params.append({p.name, Direction::Output, p.type, db::Value(), p.name.mid(1).left(100)});
}

void StoredProc::unprepare()
{
    if (m_call)
        KeptCalls::instance().give(m_conn, keptName(m_name), std::move(m_call));
    m_call.reset();
    m_params.clear();
    m_fieldIndexes.clear();
    m_fieldIndexesFor = 0;
}

const QVector<int> &StoredProc::fieldIndexesIn(const MemoryDataSet &dataSet)
{
    prepare();
    // A structure number belongs to one dataset's one set of fields: a new set, or another
    // dataset, has another.
    if (m_fieldIndexesFor != dataSet.structureId() || m_fieldIndexes.size() != m_params.size()) {
        m_fieldIndexes.resize(m_params.size());
        for (qsizetype i = 0; i < m_params.size(); ++i) {
            const DataField *f = m_params[i].direction == Direction::Input ? dataSet.findField(m_params[i].fieldName)
                                                                            : nullptr;
            m_fieldIndexes[i] = f ? f->index() : -1;
        }
        m_fieldIndexesFor = dataSet.structureId();
    }
    return m_fieldIndexes;
}

bool StoredProc::hasParams()
{
    if (!m_conn || m_name.trimmed().isEmpty())
        return false;
    prepare();
    return !m_params.isEmpty();
}

int StoredProc::paramCount()
{
    prepare();
    return int(m_params.size());
}

StoredProc::Param &StoredProc::param(int i)
{
    prepare();
    return m_params[i];
}

StoredProc::Param *StoredProc::findParam(const QString &name)
{
    prepare();
    // Callers nearly always write the name as the database does: the exact test first is cheap.
    for (Param &p : m_params)
        if (p.name == name)
            return &p;
    for (Param &p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

void StoredProc::setParam(const QString &name, const db::Value &v)
{
    Param *p = findParam(name);
    if (!p || p->direction != Direction::Input)
        throw db::DbError(db::DbError::Kind::Usage,
                          QStringLiteral("Parâmetro [%1] não existe no procedimento [%2]").arg(name, m_name));
    p->value = v;
}

void StoredProc::clearInputs()
{
    prepare();
    for (Param &p : m_params)
        if (p.direction == Direction::Input)
            p.value = db::Value();
}

void StoredProc::bindCall()
{
    m_call->clear();
    int in = 0;
    for (Param &p : m_params) {
        if (p.direction == Direction::Input)
            m_call->set(in++, p.value);
        else
            p.value = db::Value();
    }
}

void StoredProc::execProcIn(db::StatementBatch &batch)
{
    prepare();
    if (m_call->info().selectable) {
        execProc();
        return;
    }
    bindCall();
    batch.add(m_call->statement());
}

void StoredProc::execProcLater()
{
    prepare();
    if (m_call->info().selectable) {
        execProc();
        return;
    }
    bindCall();
    m_call->executeLater();
}

void StoredProc::execProc()
{
    prepare();
    bindCall();
    m_call->execute();
    int out = 0;
    for (Param &p : m_params)
        if (p.direction == Direction::Output)
            p.value = m_call->output(out++);
}
