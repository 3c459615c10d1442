#pragma once
// db::Savepoint, a savepoint inside the connection's open transaction: a run that writes many
// records (an import line, a whole reduction) can take back one piece without losing the rest.
//
//   db::Savepoint sp(conn);      // SAVEPOINT inside the open transaction (raises without one)
//   ... write the line ...
//   if (problem) sp.rollback(); else sp.release();
//
// Leaving the scope without either rolls back to the savepoint: a failure never keeps half a
// piece. The names are unique per connection and process, so savepoints may nest.

#include <QString>

namespace db {

class Connection;

class Savepoint
{
public:
    explicit Savepoint(Connection &c);
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    // Undoes what was written since the savepoint and ends it.
    void rollback();
    // Keeps what was written (it stays part of the transaction) and ends the savepoint.
    void release();
    bool active() const { return !m_done; }
    const QString &name() const { return m_name; }

private:
    Connection &m_c;
    QString m_name;
    bool m_done = false;
};

} // namespace db
