#pragma once
// FbStatus, internal to the database layer: a reusable status object for Firebird calls and the
// conversion of a failed status into DbError.

#include "framework/db/DbError.h"

#include <firebird/Interface.h>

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

} // namespace db::detail
