/*
 * Implements Savepoint with plain SQL sent through the connection's executeImmediate: the
 * constructor opens a savepoint named from a counter, and rollback or release ends it once.
 */
#include "framework/db/Savepoint.h"

#include "framework/db/Connection.h"
#include "framework/db/DbError.h"

#include <atomic>

namespace db {

namespace {
// One counter for the whole process, atomic so two threads never draw the same name.
std::atomic<unsigned> g_next{0};
}

Savepoint::Savepoint(Connection &c) : m_c(c)
{
    if (!c.inTransaction())
        throw DbError(DbError::Kind::Usage, QStringLiteral("Savepoint without an open transaction"));
    m_name = QStringLiteral("VT_SP_%1").arg(++g_next);
    c.executeImmediate(QStringLiteral("SAVEPOINT ") + m_name);
}

Savepoint::~Savepoint()
{
    if (m_done || !m_c.inTransaction())
        return;
    try {
        rollback();
    } catch (...) {
        // A destructor must not throw; the transaction's owner rolls back the whole run then.
    }
}

void Savepoint::rollback()
{
    if (m_done)
        return;
    // Set before the statements run, so if one of them fails the destructor does not try again.
    m_done = true;
    m_c.executeImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name);
    m_c.executeImmediate(QStringLiteral("RELEASE SAVEPOINT ") + m_name + QStringLiteral(" ONLY"));
}

void Savepoint::release()
{
    if (m_done)
        return;
    m_done = true;
    m_c.executeImmediate(QStringLiteral("RELEASE SAVEPOINT ") + m_name + QStringLiteral(" ONLY"));
}

} // namespace db
