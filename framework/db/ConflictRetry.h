#pragma once
// RetryPolicy, RunRetryingConflicts and ConflictGiveUp: what the system does when another user's
// transaction holds or has just changed a row it writes. Only a lock conflict, a deadlock and an
// update conflict are tried again (DbError::isRetryable): the whole transaction is rolled back,
// the program waits a moment while it keeps answering, and the work runs again from its start.
// The attempts and the total wait are bounded; when the conflicts last longer, the work gives up
// with ConflictGiveUp, whose text a user reads in Portuguese, never the engine's English.
//
//   db::RunRetryingConflicts(conn, options, [&] { ...statements... });   // commits
//
// The imports, the postings and the assessment run their transactions so; the register screens'
// save loop (RecordSaver) counts its attempts by the same policy.

#include "framework/db/Connection.h"
#include "framework/routines/SysError.h"

#include <QString>
#include <functional>

namespace db {

class DbError;

struct RetryPolicy
{
    int attempts = 101;       // attempts in all, the first one included
    int pauseMs = 500;        // the wait between two attempts
    int maxWaitMs = 60000;    // no new attempt once this long has passed since the first (0: none)
    // The wait between attempts; empty: WaitLettingEventsThrough. Tests put their own here.
    std::function<void(int ms)> sleep;
    // The time in milliseconds from any fixed start, which maxWaitMs is measured by; empty: a
    // steady clock. Tests put their own here, with a sleep that moves it on.
    std::function<qint64()> clock;

    void pause() const;
    qint64 now() const;
};

// Waits the given time while the program keeps answering (paint, timers, other screens).
void WaitLettingEventsThrough(int ms);

// The give-up after conflicts that outlasted the policy. message() is for the user; the
// engine's own text stays in engineMessage().
class ConflictGiveUp : public SysError
{
public:
    ConflictGiveUp(const QString &message, const QString &engineMessage, int attempts);
    QString engineMessage() const { return m_engineMessage; }
    int attempts() const { return m_attempts; }

private:
    QString m_engineMessage;
    int m_attempts;
};

// "O mês está sendo alterado por outro usuário; tente de novo."
QString MonthBusyMessage();

// Runs work in a transaction of its own with the options, and commits it; after a lock conflict,
// a deadlock or an update conflict (in the work or in the commit) rolls back and runs it again,
// within the policy. Any other failure rolls back and passes on at once. When the connection
// already has a transaction open, work only joins it: the owner of that transaction decides.
// Gives the attempts made through attempts when given.
void RunRetryingConflicts(Connection &c, const TransactionOptions &options, const std::function<void()> &work,
                          const RetryPolicy &policy = {}, const QString &giveUpMessage = MonthBusyMessage(),
                          int *attempts = nullptr);

} // namespace db
