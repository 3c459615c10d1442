#pragma once
// StatementPool, internal to the database layer: a connection's prepared statements kept by their
// text once the Statement that prepared them is gone, so that the next Statement with the same
// text takes the handle instead of preparing it again (against a server, one round trip saved,
// and the short transaction a prepare outside a transaction needs: two more).

#include <QString>

#include <cstddef>
#include <list>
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
    // Keeps the handle of a statement that is done with it (no cursor open); a text that
    // changes the database's objects is freed at once, as is the oldest past the capacity.
    void keep(const QString &text, Firebird::IStatement *statement);
    // Frees every kept handle (the attachment is going, or the database's objects changed).
    void clear();
    std::size_t size() const { return m_kept.size(); }

    // True for a text whose statement changes the database's objects (DDL) or steers a
    // transaction: such a statement is never kept, and preparing one frees what is kept first.
    static bool changesObjects(const QString &text);

private:
    std::list<std::pair<QString, Firebird::IStatement *>> m_kept;   // the most recent first
};

} // namespace db::detail
