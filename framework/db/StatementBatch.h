#pragma once
// db::StatementBatch: executions of prepared statements gathered in the connection's open
// transaction and sent together, as one EXECUTE BLOCK whose input parameters are the statements'
// own (same types, same bound bytes), instead of one request each.
//
//   db::StatementBatch batch(conn);
//   for (const Row &r : rows) { ins.setInt(0, r.id); ...; batch.add(ins); }   // bound now, run later
//   batch.send();                                                            // one request
//
// add() takes the parameters as they are bound at that moment: the statement may be bound again
// (or destroyed) at once. Only a statement whose outputs nobody reads can wait: an INSERT, UPDATE
// or DELETE without RETURNING, or an EXECUTE PROCEDURE whose outputs the caller ignores, without
// blob parameters, in the connection's open transaction; any other is run at once (what waits is
// sent first, so the order of the writes never changes).
//
// While executions wait, any other statement run on the connection, and its commit, send them
// first (an EXECUTE PROCEDURE in the same block as them: Statement::execute); a rollback drops
// them. What another batch of the connection keeps waiting when one adds joins the adding one's
// request, ahead of its own executions. A batch that fails as a whole leaves nothing done (the engine
// undoes a failed statement) and its executions are run again one by one: the one that fails
// raises its own error, with the text it would have had alone.
//
// While a WritesWait lives on the connection, a batch's send() does not send: what it holds
// waits for the connection's next request (the next batch's, a statement's, the commit's),
// ahead of what comes after it, and a rollback drops it; once that happened in a transaction,
// the sends after it in the same transaction wait as well (until a request that is not a write,
// the commit's at the latest, takes them all along). The rows of one part of a save so
// reach the server with the next part's in one request; a write among them that fails there
// still raises its own error (run alone, as above), after the WritesWait's `failed` has seen it,
// so that the part it belongs to names it as when it was sent at once.
//
//   { db::WritesWait wait(conn, [&](const db::DbError &e) { lineError = ...; });
//     ... lines.add(ins) ...; lines.send(); }    // waits
//   ... products.add(ins) ...; products.send();  // waits too
//   conn.commit();                               // one block with both, then the commit; over a
//                                                // server, when nothing else reached it, one block
//                                                // that commits itself (Connection.h)

#include "framework/db/Connection.h"
#include "framework/db/DbError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace db {

class Statement;

class StatementBatch
{
public:
    explicit StatementBatch(Connection &c);
    ~StatementBatch();   // what still waits is dropped
    StatementBatch(const StatementBatch &) = delete;
    StatementBatch &operator=(const StatementBatch &) = delete;

    Connection &connection() const { return m_conn; }

    // Runs `s` with its parameters as bound now: queued when it can wait (see above), else at
    // once after what waits.
    void add(Statement &s);
    // Sends what waits, in its order (in more than one block when they are very many); under a
    // WritesWait of the connection it leaves them waiting for the next request instead.
    void send();
    // Drops what waits without running it.
    void clear();
    int waiting() const;
    // Requests sent since the batch was made (blocks and single executions), for tests.
    int requestsSent() const { return m_requests; }

private:
    struct Entry;
    struct Shape;
    // Sends what waits now, whatever WritesWait says.
    void flush();
    // What waits, and then `s` (an EXECUTE PROCEDURE), in one block whose outputs become the
    // call's; false when the call cannot go along (it then runs by itself, after what waits).
    bool sendWith(Statement &s);
    void sendRange(size_t from, size_t to);
    // The block that runs entries [from, to) with their parameters copied in; null when the
    // engine took them otherwise (they then run alone).
    Statement *blockOf(size_t from, size_t to);
    // Sends all that waits in one request, all or nothing: false, with everything still
    // waiting, when it does not fit in one or the request failed (the engine undid it).
    bool fitsOneRequest() const;
    bool sendAtOnce();
    void runAlone(const Entry &e);
    // The entry's own statement with its parameters as bound (a Usage error when they no
    // longer match it).
    Statement &boundAlone(const Entry &e);
    Statement &single(const QString &sql);

    Connection &m_conn;
    std::vector<Entry> m_queue;
    QHash<QByteArray, std::shared_ptr<Shape>> m_blocks;       // by the statements they run
    QHash<QString, std::shared_ptr<Statement>> m_singles;     // by a statement's text, for a run alone
    int m_requests = 0;
    bool m_sending = false;
    friend class Statement;
    friend class Connection;
};

// While it lives, the connection's batches leave their writes waiting for its next request
// when told to send them, and so do they for the rest of the transaction once it did (see
// above). `failed`, when given, sees the error of a write added while it lived that fails later,
// before it is raised; a write added before or after it (another part's, waiting in the same
// request) is not its own, and is not shown to it. Scopes nest, an inner one without its own
// `failed` keeping the outer one's.
class WritesWait
{
public:
    using Failed = std::function<void(const DbError &)>;
    explicit WritesWait(Connection &c, Failed failed = {});
    ~WritesWait();
    WritesWait(const WritesWait &) = delete;
    WritesWait &operator=(const WritesWait &) = delete;

private:
    Connection &m_conn;
    std::shared_ptr<const Failed> m_previous;
};

} // namespace db
