#include "framework/db/ConflictRetry.h"

#include "framework/db/DbError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

namespace db {

void WaitLettingEventsThrough(int ms)
{
    if (ms <= 0)
        return;
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void RetryPolicy::pause() const
{
    if (sleep)
        sleep(pauseMs);
    else
        WaitLettingEventsThrough(pauseMs);
}

qint64 RetryPolicy::now() const
{
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ConflictGiveUp::ConflictGiveUp(const QString &message, const QString &engineMessage, int attempts)
    : SysError(message), m_engineMessage(engineMessage), m_attempts(attempts)
{
}

QString MonthBusyMessage()
{
    return QString::fromUtf8(sysmsg::MonthBusy);
}

void RunRetryingConflicts(Connection &c, const TransactionOptions &options, const std::function<void()> &work,
                          const RetryPolicy &policy, const QString &giveUpMessage, int *attempts)
{
    if (attempts)
        *attempts = 0;
    if (c.inTransaction()) {
        work();
        return;
    }
    const qint64 start = policy.now();
    for (int attempt = 1;; ++attempt) {
        if (attempts)
            *attempts = attempt;
        try {
            c.startTransaction(options);
            work();
            c.commit();
            return;
        } catch (const DbError &e) {
            if (c.inTransaction()) {
                try {
                    c.rollback();
                } catch (const std::exception &) {
                    // A failed rollback forgets the transaction; the conflict is what counts.
                }
            }
            if (!e.isRetryable())
                throw;
            const bool outOfTime = policy.maxWaitMs > 0 && policy.now() - start + policy.pauseMs > policy.maxWaitMs;
            if (attempt >= policy.attempts || outOfTime)
                throw ConflictGiveUp(giveUpMessage, e.message(), attempt);
            policy.pause();
        } catch (...) {
            if (c.inTransaction()) {
                try {
                    c.rollback();
                } catch (const std::exception &) {
                }
            }
            throw;
        }
    }
}

} // namespace db
