/*
 * Keeps a connection's prepared handles by text, newest first and at most kCapacity, tied to a
 * process-wide generation counter. handOut notes the generation when a handle goes to a statement,
 * and keep compares it on return, so a handle that was out while objects changed is freed rather
 * than kept. take and keep each first clear the pool when the generation moved.
 */
#include "framework/db/StatementPool.h"
#include "framework/db/FbStatus.h"

#include <atomic>

namespace db::detail {

namespace {

// Starts at 1 while a pool's kept generation starts at 0, so a new pool's first take or keep
// clears it (nothing to free) and records the current generation.
std::atomic<std::uint64_t> g_generation{1};

} // namespace

StatementPool::~StatementPool() { clear(); }

bool StatementPool::changesObjects(const QString &text)
{
    // DDL, and the statements that steer transactions and savepoints (not worth keeping).
    static const char *const kWords[] = {"CREATE", "ALTER", "DROP", "RECREATE", "DECLARE", "COMMENT", "GRANT",
                                         "REVOKE", "SET", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE"};
    const QString word = leadingWords(text, 1);
    for (const char *w : kWords)
        if (word == QLatin1String(w))
            return true;
    return false;
}

void StatementPool::objectsChanged() { g_generation.fetch_add(1); }

void StatementPool::dropOlderGeneration()
{
    const std::uint64_t now = g_generation.load();
    if (m_keptGeneration != now) {
        clear();
        m_keptGeneration = now;
    }
}

Firebird::IStatement *StatementPool::take(const QString &text)
{
    dropOlderGeneration();
    // The handle is erased on taking, so two statements never share one.
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first == text) {
            Firebird::IStatement *s = it->second;
            m_kept.erase(it);
            return s;
        }
    }
    return nullptr;
}

void StatementPool::handOut(Firebird::IStatement *statement)
{
    m_handedOut[statement] = g_generation.load();
}

void StatementPool::keep(const QString &text, Firebird::IStatement *statement)
{
    if (!statement)
        return;
    const auto out = m_handedOut.find(statement);
    // A handle missing from m_handedOut counts as not current; one handed out at generation 3 and
    // returned at 4 is freed.
    const bool current = out != m_handedOut.end() && out->second == g_generation.load();
    if (out != m_handedOut.end())
        m_handedOut.erase(out);
    dropOlderGeneration();
    if (!current || changesObjects(text)) {
        freeQuietly(statement);
        return;
    }
    m_kept.emplace_front(text, statement);
    // The back is the one used longest ago: a 65th kept handle frees it.
    while (m_kept.size() > kCapacity) {
        freeQuietly(m_kept.back().second);
        m_kept.pop_back();
    }
}

void StatementPool::clear()
{
    m_handedOut.clear();   // a handle out now is of an older generation when it comes back
    while (!m_kept.empty()) {
        freeQuietly(m_kept.back().second);
        m_kept.pop_back();
    }
}

} // namespace db::detail
