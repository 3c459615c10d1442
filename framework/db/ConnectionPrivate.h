#pragma once
// Connection::Private, internal to the database layer: a connection's state, shared with Statement.

#include "framework/db/Connection.h"
#include "framework/db/FbStatus.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/StatementBatch.h"
#include "framework/db/StatementPool.h"

#include <QElapsedTimer>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace db {

namespace detail {
std::vector<unsigned char> buildTpb(const TransactionOptions &o);
}

struct StatementShape;

struct Connection::Private
{
    ConnectParams params;
    Firebird::IAttachment *att = nullptr;
    Firebird::ITransaction *tra = nullptr;
    // Over a server, a read-committed read-write transaction reaches the server only when
    // something needs it (activeTransaction); till then it is pending with its options.
    bool traPending = false;
    // The explicit transaction is the kept one (TransactionOptions::committedAsItRuns).
    bool traKept = false;
    TransactionOptions pendingOptions;
    // Over a server: a kept transaction that commits each statement it runs by itself, for a
    // transaction whose only work is the writes waiting at its commit (one request for them
    // all). While it lives the engine keeps every record version its commits leave behind
    // (a row saved again and again grows a chain of them, and each save gets slower), so it is
    // ended after kWriteThroughUses saves or kWriteThroughMs, by a timer or at its next use.
    Firebird::ITransaction *writeThrough = nullptr;
    std::vector<unsigned char> writeThroughTpb;
    QElapsedTimer writeThroughAge;
    int writeThroughUses = 0;
    std::unique_ptr<QTimer> writeThroughTimer;
    static constexpr int kWriteThroughMs = 20000;
    static constexpr int kWriteThroughUses = 16;
    TransactionOptions autoOptions;
    std::vector<unsigned char> autoTpb = detail::buildTpb(autoOptions);
    std::vector<Statement *> statements;
    std::map<QString, std::shared_ptr<const ProcedureInfo>> procedures;   // upper-case names
    std::map<QString, std::shared_ptr<ProcedureCall>> calls;              // kept prepared, upper-case names
    detail::StatementPool statementPool;   // handles of statements gone, for the next one of the same text
    StatementBatch *waiting = nullptr;     // writes kept for one request (StatementBatch.h)
    std::unique_ptr<StatementBatch> later; // the writes of Statement::executeLater
    // WritesWait: how many live on the connection, and the `failed` the writes they hold get.
    int writesWait = 0;
    std::shared_ptr<const WritesWait::Failed> writesWaitFailed;
    // A WritesWait left writes waiting in the open transaction: its later sends wait too.
    bool writesWaitingInTransaction = false;
    // The batches' shapes of statements by their text: a statement made again and again (a
    // call made where it is needed) joins the same blocks.
    std::map<QString, std::shared_ptr<const StatementShape>> shapes;
    bool ddlInTransaction = false;         // DDL prepared or run in the open transaction
    // Generator numbers taken ahead (nextKeyOf): by the generator's name, the next to hand out
    // and the last one taken.
    QHash<QString, std::pair<int64_t, int64_t>> keysAhead;
    detail::FbStatus status;
    // A lost link (Connection.h): the count of lost links of the process seen at the last check,
    // and whether this one's attachment was let go of, to be made again at the next action.
    unsigned seenLostLinks = 0;
    bool linkLost = false;

    // forceWrite: -1 leaves the database's setting alone, 0 or 1 sets it (the attachment must
    // be the database's owner or SYSDBA).
    // pageCache: the page cache is asked for as the parameters say (see PageCachePages).
    std::vector<unsigned char> dpb(const ConnectParams &p, const CreateOptions *create, int forceWrite = -1,
                                   bool pageCache = false)
    {
        // Texts are encoded and decoded as UTF-8 on our side: another connection character
        // set would garble them, so it is refused.
        if (!p.charset.isEmpty() && p.charset.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) != 0)
            detail::usage(QStringLiteral("Conjunto de caracteres da conexão não suportado: %1").arg(p.charset));
        detail::FbStatus st;
        Firebird::IXpbBuilder *b = detail::util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        detail::check(st);
        b->insertTag(&st, isc_dpb_utf8_filename);
        if (!p.user.isEmpty())
            b->insertString(&st, isc_dpb_user_name, p.user.toUtf8().constData());
        if (!p.password.isEmpty())
            b->insertString(&st, isc_dpb_password, p.password.toUtf8().constData());
        if (!p.role.isEmpty())
            b->insertString(&st, isc_dpb_sql_role_name, p.role.toUtf8().constData());
        b->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        if (create) {
            b->insertInt(&st, isc_dpb_sql_dialect, 3);
            b->insertInt(&st, isc_dpb_page_size, create->pageSize);
            b->insertString(&st, isc_dpb_set_db_charset, create->defaultCharset.toUtf8().constData());
            b->insertInt(&st, isc_dpb_force_write, create->forcedWrites ? 1 : 0);
        } else if (forceWrite >= 0) {
            b->insertInt(&st, isc_dpb_force_write, forceWrite);
        } else if (pageCache) {
            const int pages = PageCachePages(p.pageCacheMb, PageCacheSizingOf(p.database));
            // A server that keeps a cache per attachment takes the attachment's number; one
            // that shares its cache keeps its own configuration. The embedded engine shares
            // its cache and ignores that number: there the database's own setting (what
            // gfix -buffers sets, kept in its header) is set, which sizes the cache at once.
            // It is set every time, 0 (the engine's default) included: a size once written there
            // stayed when the setting was taken away.
            if (pages > 0)
                b->insertInt(&st, isc_dpb_num_buffers, pages);
            if (!IsServerPath(p.database))
                b->insertInt(&st, isc_dpb_set_page_buffers, pages);
        }
        detail::check(st);
        const unsigned char *buf = b->getBuffer(&st);
        std::vector<unsigned char> out(buf, buf + b->getBufferLength(&st));
        b->dispose();
        return out;
    }

    // The handle of a statement of this text (as sent, parameters already '?'): one kept from a
    // Statement gone before, or prepared now, in the open transaction or, with none open, in a
    // short read-only one of its own (preparing looks up metadata, which needs a transaction).
    // A failure raises DbError with `sql`, the text as the caller wrote it.
    Firebird::IStatement *prepareStatement(const QString &text, const QString &sql);
    // A Statement is done with its handle (no cursor open): kept for the next one of the same
    // text, and set to nullptr.
    void keepStatement(const QString &text, Firebird::IStatement *&statement);

    // A statement that changes objects is prepared or run: kept statements may stand on the
    // objects it changes, and so may what is prepared before its transaction ends (the change
    // takes effect at the commit).
    void objectsChanging()
    {
        detail::StatementPool::objectsChanged();
        statementPool.clear();
        shapes.clear();
        ddlInTransaction = ddlInTransaction || tra != nullptr;
    }

    // The explicit transaction has ended: DDL in it has taken effect (or was undone), and
    // what was prepared meanwhile saw the objects as they were.
    void endOfDdlTransaction()
    {
        if (ddlInTransaction)
            detail::StatementPool::objectsChanged();
        ddlInTransaction = false;
    }

    // The explicit transaction is over (committed, rolled back or forgotten): the connection
    // has none, and DDL in it has taken effect or was undone.
    void transactionEnded()
    {
        tra = nullptr;
        traPending = false;
        traKept = false;
        writesWaitingInTransaction = false;
        endOfDdlTransaction();
    }

    // The explicit transaction's handle, a pending one started now; nullptr with none.
    Firebird::ITransaction *activeTransaction()
    {
        if (!tra && traPending) {
            const std::vector<unsigned char> tpb = detail::buildTpb(pendingOptions);
            Firebird::ITransaction *t = att->startTransaction(&status, unsigned(tpb.size()), tpb.data());
            detail::check(status);
            tra = t;
            traPending = false;
        }
        return tra;
    }

    // Commits a pending transaction's waiting writes through the kept transaction that commits
    // them itself, in one request; false, with the writes still waiting, when they cannot go so
    // (they then go the ordinary way, which also tells a failing write's own error).
    bool commitThroughKept();
    // Makes sure the kept transaction is there, started anew when it is too old or was started
    // with other options than `tpb` (empty: any will do); false when it cannot be started.
    // For a read (`readAlike`: its options, not waiting for a locked row), one started with
    // those will do as well, and one of other options still in use is left as it is, the
    // answer being false: reads between saves would otherwise end the saves' kept transaction,
    // and each next save start it again (two requests each time).
    bool keepWriteThrough(std::vector<unsigned char> tpb, const std::vector<unsigned char> *readAlike = nullptr);
    // Ends the kept transaction: committed (its work is committed already), or rolled back
    // after a failure in it.
    void endWriteThrough(bool commit = true)
    {
        if (writeThroughTimer)
            writeThroughTimer->stop();
        detail::releaseQuietly(writeThrough, commit);
    }

    void endStatementsOf(Firebird::ITransaction *t)
    {
        for (Statement *s : statements)
            s->transactionEnding(t);
    }

    // What hangs on the attachment, let go of before it goes: the prepared calls, the
    // procedures' parameters, the statements' handles and an open transaction, rolled back (its
    // handle released when the rollback fails, as on a broken link).
    void releaseAttachmentState()
    {
        later.reset();
        keysAhead.clear();
        shapes.clear();
        calls.clear();
        for (Statement *s : statements)
            s->releaseHandles();
        statementPool.clear();
        procedures.clear();
        traPending = false;
        if (std::exchange(traKept, false))
            tra = nullptr;
        endWriteThrough();
        if (tra) {
            tra->rollback(&status);
            if (status.failed())
                tra->release();
            tra = nullptr;
        }
    }
};

} // namespace db
