#pragma once
// FbStatus, internal to the database layer: a reusable status object for Firebird calls and the
// conversion of a failed status into DbError.

#include "framework/db/DbError.h"

#include <firebird/Interface.h>
#include <atomic>

namespace db::detail {

Firebird::IMaster *master();
Firebird::IUtil *util();
Firebird::IProvider *provider();

// A status that is reused call after call (every API call clears it first).
class FbStatus
{
public:
    FbStatus() : m_raw(master()->getStatus()), m_wrap(m_raw) {}
    ~FbStatus() { m_raw->dispose(); }
    FbStatus(const FbStatus &) = delete;
    FbStatus &operator=(const FbStatus &) = delete;

    Firebird::CheckStatusWrapper *operator&() { return &m_wrap; }
    Firebird::CheckStatusWrapper *get() { return &m_wrap; }
    bool failed() const { return (m_wrap.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }

private:
    Firebird::IStatus *m_raw;
    Firebird::CheckStatusWrapper m_wrap;
};

// How many lost links to a server were met in this process: a connection that saw fewer at its
// last action asks whether its own link is one of them.
extern std::atomic<unsigned> lostLinks;

// Builds the DbError of a failed call; `context` is our own text put before Firebird's.
// With the attachment, an update conflict against a transaction that is still running is
// told apart as a lock conflict (Firebird 3 reports both with the same codes).
DbError makeError(Firebird::CheckStatusWrapper *status, const QString &sql = {},
                  const QString &context = {}, Firebird::IAttachment *att = nullptr);
[[noreturn]] void raise(Firebird::CheckStatusWrapper *status, const QString &sql = {},
                        const QString &context = {}, Firebird::IAttachment *att = nullptr);
inline void check(FbStatus &st, const QString &sql = {}, const QString &context = {},
                  Firebird::IAttachment *att = nullptr)
{
    if (st.failed())
        raise(st.get(), sql, context, att);
}
[[noreturn]] void usage(const QString &message, const QString &sql = {});
[[noreturn]] void conversion(const QString &message, const QString &sql = {});

// Frees a statement or request; one that cannot be freed (a lost connection) is released.
template <typename Handle>
void freeQuietly(Handle *&h)
{
    if (!h)
        return;
    FbStatus st;
    h->free(&st);
    if (st.failed())
        h->release();
    h = nullptr;
}

// Ends a transaction of our own: committed (rolled back when the commit fails) or rolled back;
// one that cannot be ended (a lost connection) is released.
inline void releaseQuietly(Firebird::ITransaction *&t, bool commit)
{
    if (!t)
        return;
    FbStatus st;
    if (commit)
        t->commit(&st);
    if (!commit || st.failed()) {
        t->rollback(&st);
        if (st.failed())
            t->release();
    }
    t = nullptr;
}

// The first `count` words of a statement, upper case and joined by one blank, after blanks and
// comments ("SELECT", "EXECUTE PROCEDURE").
QString leadingWords(const QString &sql, int count);

} // namespace db::detail
