#pragma once
// StatementPool, internal to the database layer: a connection's prepared statements kept by their
// text once the Statement that prepared them is gone, so that the next Statement with the same
// text takes the handle instead of preparing it again (against a server, one round trip saved,
// and the short transaction a prepare outside a transaction needs: two more).
//
// A compiled statement goes on with the objects as they were when it was prepared (a procedure's
// old body, a table's old triggers and checks). So every change of objects made through this
// process (DDL prepared or run by any connection, or the procedures' descriptions forgotten)
// starts a new generation: what is kept is freed, and a handle prepared in an older generation
// is freed when its statement is done instead of being kept.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace Firebird {
class IStatement;
}

namespace db::detail {

class StatementPool
{
public:
    // How many handles are kept; the one used longest ago is freed first.
    static constexpr std::size_t kCapacity = 64;

    StatementPool() = default;
    ~StatementPool();
    StatementPool(const StatementPool &) = delete;
    StatementPool &operator=(const StatementPool &) = delete;

    // A kept handle prepared from this very text (taken out of the pool), or nullptr.
    Firebird::IStatement *take(const QString &text);
    // The handle (taken or just prepared) goes to a Statement: its generation is noted.
    void handOut(Firebird::IStatement *statement);
    // Keeps the handle of a statement that is done with it (no cursor open); a text that
    // changes objects, or a handle of an older generation, is freed at once, as is the
    // oldest past the capacity.
    void keep(const QString &text, Firebird::IStatement *statement);
    // Frees every kept handle (the attachment is going).
    void clear();
    std::size_t size() const { return m_kept.size(); }

    // Objects may have changed: a new generation, for every connection's pool.
    static void objectsChanged();
    // True for a text whose statement changes the database's objects (DDL) or steers a
    // transaction: such a statement is never kept, and preparing one starts a new generation.
    static bool changesObjects(const QString &text);

private:
    void dropOlderGeneration();

    std::list<std::pair<QString, Firebird::IStatement *>> m_kept;   // the most recent first
    std::uint64_t m_keptGeneration = 0;                              // of every kept handle
    std::unordered_map<Firebird::IStatement *, std::uint64_t> m_handedOut;
};

} // namespace db::detail
