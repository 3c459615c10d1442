#pragma once
// DbError, the errors of the database layer. Every failure of Firebird (and every misuse of it,
// such as committing with no transaction open) surfaces as a DbError. It keeps the SQL
// text, the SQL code and the list of Firebird (GDS) codes, so callers can tell a lock
// conflict, a deadlock and an update conflict apart from, say, a constraint violation.

#include <QString>
#include <QVector>
#include <stdexcept>

namespace db {

class DbError : public std::runtime_error
{
public:
    // What kind of failure this is. Firebird reports several codes at once (a lock time-out
    // comes with "deadlock" and "update conflict" behind it); the kind is the most specific one.
    enum class Kind {
        General,          // any other Firebird error (constraint violation, syntax...)
        LockConflict,     // a row locked by another transaction (no wait, or the lock timeout ran out)
        Deadlock,         // a deadlock between transactions
        UpdateConflict,   // the row was changed by a transaction that committed meanwhile
        DatabaseMissing,  // open: the database file does not exist
        LoginFailed,      // open: wrong user name or password
        DatabaseInUse,    // open: another embedded process holds the file
        Usage,            // misuse of the layer (commit with no transaction, unknown parameter name...)
        Conversion,       // a value that does not fit the column or parameter (overflow, bad text)
        ConnectionLost,   // the link to the server broke (the server stopped or restarted, the
                          // network failed): what the open transaction held is undone there
    };

    DbError(Kind kind, const QString &message, const QString &sql = {}, int sqlCode = 0,
            QVector<long> gdsCodes = {});

    Kind kind() const { return m_kind; }
    // UTF-8 message: our own text, followed by Firebird's where there is one.
    QString message() const { return m_message; }
    // What a user reads: for a lock, deadlock or update conflict, or a lost link to the server, a
    // sentence in Portuguese (the engine's own text is English and says nothing to a user);
    // message() otherwise.
    QString userMessage() const;
    QString sql() const { return m_sql; }
    int sqlCode() const { return m_sqlCode; }
    // The first Firebird error code (0 when the error did not come from Firebird).
    long gdsCode() const { return m_gds.isEmpty() ? 0 : m_gds.first(); }
    // Every Firebird error code of the status vector, in order.
    const QVector<long> &gdsCodes() const { return m_gds; }
    bool hasGdsCode(long code) const { return m_gds.contains(code); }

    bool isLockConflict() const { return m_kind == Kind::LockConflict; }
    bool isDeadlock() const { return m_kind == Kind::Deadlock; }
    bool isUpdateConflict() const { return m_kind == Kind::UpdateConflict; }
    // Only these three are worth trying again (the save loop retries them).
    bool isRetryable() const { return isLockConflict() || isDeadlock() || isUpdateConflict(); }
    bool isDatabaseMissing() const { return m_kind == Kind::DatabaseMissing; }
    bool isLoginFailed() const { return m_kind == Kind::LoginFailed; }
    bool isDatabaseInUse() const { return m_kind == Kind::DatabaseInUse; }
    bool isConnectionLost() const { return m_kind == Kind::ConnectionLost; }
    // Unique key, foreign key, check or NOT NULL violation.
    bool isConstraintViolation() const;
    // A user exception raised by a procedure or trigger (EXCEPTION ...).
    bool isUserException() const;

    // Returns a copy with the SQL text set (used when an error is caught below the statement).
    DbError withSql(const QString &sql) const;

    // The failure of a write that waited (StatementBatch.h) and was made before the part of the
    // work that was running when it reached the server: that part must not take it as its own.
    bool isEarlierWrite() const { return m_earlierWrite; }
    DbError asEarlierWrite() const
    {
        DbError e(*this);
        e.m_earlierWrite = true;
        return e;
    }

private:
    Kind m_kind;
    QString m_message;
    QString m_sql;
    int m_sqlCode;
    QVector<long> m_gds;
    bool m_earlierWrite = false;
};

// The sentence a lost link to the server is told with.
QString ConnectionLostMessage();

} // namespace db
