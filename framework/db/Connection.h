#pragma once
// db::Connection, one Firebird database through Firebird's own C++ API, and TransactionScope.
//
//   db::Connection c;
//   c.open({"/home/u/.local/share/Valtri/Pelmora/PELMORA.FDB", "SYSDBA", "masterkey"}); // embedded
//   c.open({"srv:/data/PELMORA.FDB", ...});  c.open({"127.0.0.1/3051:/data/x.fdb", ...}); // server
//
// Texts travel as UTF-8 (connection character set UTF8) whatever the database's own set.
//
// Transactions: ONE explicit transaction at a time per connection (startTransaction /
// commit / rollback). Starting one while one is open, or committing / rolling back with
// none open, raises DbError (Kind::Usage): the caller that did not start the transaction
// must not end it. TransactionScope below gives the "start only when none is open, end only
// what I started" rule. A statement executed while no transaction is open runs in a short
// read-committed transaction of its own (see Statement.h).
//
// A lost link: when the link to a server breaks (the server restarted, the network failed), the
// call that met it raises DbError (Kind::ConnectionLost, told in Portuguese) and the server undoes
// the transaction it held; the caller rolls back as after any failure. At the connection's next
// action outside a transaction (a transaction started, a statement run by itself) it asks the
// server whether its link is alive (only after such an error was met in the process) and, when
// it is not, attaches again with the same parameters; its Statement objects take their handles
// again from their texts, with what was bound to them. While the server is still out of reach
// each action raises ConnectionLost again, and the next one tries again.
//
// Prepared statements: a statement's handle, once its Statement is gone, is kept by the
// connection under its text (StatementPool.h) and handed to the next Statement of the same
// text, so that a statement made again and again is prepared once per connection; DDL (run
// through any connection of the process) lets the kept handles go.

#include "framework/db/DbError.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace Firebird {
class IAttachment;
class ITransaction;
class IMaster;
class IProvider;
class IUtil;
} // namespace Firebird

namespace db {

class Statement;
class StatementBatch;
class ProcedureInfo;
class ProcedureCall;

struct ConnectParams
{
    QString database;   // "path" (embedded) or "host:path" / "host/port:path" (server)
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString role;
    QString charset = QStringLiteral("UTF8");   // connection character set: only UTF8 (or empty) is accepted
    // The engine's page cache asked for when attaching (see PageCachePages): kPageCacheAuto sizes
    // it from the database and the machine (64 MB at most), kPageCacheEngine asks for the
    // engine's default, a positive value asks for that many MB.
    static constexpr int kPageCacheAuto = 0;
    static constexpr int kPageCacheEngine = -1;
    int pageCacheMb = kPageCacheAuto;
};

// What the page cache is sized from.
struct PageCacheSizing
{
    qint64 databaseBytes = 0;   // the database file's size; 0 when it cannot be seen from here
    int pageSize = 8192;        // the database's page size
    qint64 physicalBytes = 0;   // the memory of the machine the engine runs on; 0 when unknown
};

// The pages of cache to ask for (isc_dpb_num_buffers), 0 for the engine's own default:
//  - automatic: half the database, at most an eighth of the machine's memory and at most
//    kMaxAutoPageCacheMb, so that a job's memory does not grow with the database; the engine's
//    default when that is no more than it (2048 pages) or when the database's size is unknown
//    (a database on another machine: its server's configuration sizes its cache);
//  - the engine's (kPageCacheEngine): its default;
//  - a size in MB: that size, at most half the machine's memory;
//  - never kMaxPageBuffers or more: from the engine's threshold of 65536 pages on, it stops reading
//    through the system's file cache, which the machine's other programs share.
// Embedded, the number is kept in the database as its own setting (gfix -buffers), so a tool
// that opens the file later gets the same cache; 0 is written there too (the engine's default),
// so that a size once set goes when the setting goes.
inline constexpr int kEngineDefaultPageBuffers = 2048;
inline constexpr int kMaxPageBuffers = 65535;
inline constexpr int kMaxAutoPageCacheMb = 64;
int PageCachePages(int pageCacheMb, const PageCacheSizing &sizing);
// The sizing of a database as the connection sees it: the file's size and page size when the file
// is on this machine (embedded, or a server on the loopback), and this machine's memory.
PageCacheSizing PageCacheSizingOf(const QString &database);
// True when the database is named through a server ("host:path", "host/port:path").
bool IsServerPath(const QString &database);

struct CreateOptions
{
    int pageSize = 8192;
    QString defaultCharset = QStringLiteral("WIN1252");   // the database's own character set
    bool forcedWrites = true;   // tests may turn it off for speed
};

struct TransactionOptions
{
    enum class Isolation {
        ReadCommitted,   // read committed, record version (the main transaction)
        Snapshot,        // a stable view for reports and exports
    };
    Isolation isolation = Isolation::ReadCommitted;
    bool wait = true;        // wait for locked rows...
    int lockTimeout = 10;    // ...at most this many seconds (0 = no limit, only with wait)
    bool readOnly = false;
    // For reads (and what the procedures they call write): each statement is committed as it
    // ends, a failing one undone by itself, as a transaction that is always committed, even
    // after a failure, would have it. Over a server such a read-committed read-write
    // transaction is the connection's kept one (see commit()), which takes no request to start
    // or end; a rollback then undoes nothing that ran. Embedded, an ordinary transaction.
    bool committedAsItRuns = false;
};

class Connection
{
public:
    Connection();
    ~Connection();   // rolls back an open transaction and detaches
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Attaches. Raises DbError: isDatabaseMissing(), isLoginFailed(), isDatabaseInUse() or General.
    void open(const ConnectParams &params);
    // Creates the database (dialect 3, default character set from options) and leaves it open.
    void create(const ConnectParams &params, const CreateOptions &options = {});
    // Sets whether the database writes each page through to the disk at once (forced writes),
    // by an attachment of its own that asks for it; the connection must not be open. A new
    // database is made faster without them and given them at the end (DatabaseSetup).
    void setForcedWrites(const ConnectParams &params, bool on);
    // Whether the open database has forced writes.
    bool forcedWrites();
    // The engine's full validation of a database file (gfix -v -full, through its services
    // manager), which needs the database to itself: what it found, a line each, none when the
    // file is sound. Raises DbError when the validation cannot start (no file, no access).
    static QStringList validate(const ConnectParams &params);
    // Releases every statement's handle (the Statement objects stay, unusable until re-created),
    // rolls back an open transaction, detaches. Does nothing when not open.
    void close();
    // Drops the database (the connection must be open; it is closed afterwards). For tests and tools.
    void dropDatabase();

    bool isOpen() const;
    // The page buffers of the database's cache, as the engine reports them to this attachment.
    int pageBuffers();
    QString database() const;
    const ConnectParams &params() const;

    // The explicit transaction. Over a server a read-committed read-write one reaches the
    // server with its first statement; when its only work is the writes waiting at its commit
    // (StatementBatch.h), they go in one request that commits them, in a transaction the
    // connection keeps for that (its statements commit themselves), ended every
    // few saves or seconds so that the engine may clean up the record versions they leave.
    bool inTransaction() const;
    void startTransaction(const TransactionOptions &options = {});
    // A failed commit leaves the transaction open (roll it back); a failed rollback forgets it.
    void commit();
    void rollback();
    // Options used by the short transactions of statements run with no transaction open
    // (read committed, read-write; the lock timeout is taken from here).
    void setAutoTransactionOptions(const TransactionOptions &options);
    const TransactionOptions &autoTransactionOptions() const;

    // Runs one statement without parameters (DDL or DML) in the open transaction or in a
    // short one of its own. Named parameters are not parsed.
    void executeImmediate(const QString &sql);

    // A stored procedure's parameters, read from the system tables once per connection and
    // kept (case-insensitive name). Unknown procedure: DbError (Kind::Usage).
    const ProcedureInfo &procedureInfo(const QString &name);
    std::shared_ptr<const ProcedureInfo> sharedProcedureInfo(const QString &name);
    // A call of the procedure prepared once per connection and kept, for calls that repeat
    // (callProcedure's); forgotten with the descriptions and when the connection closes.
    ProcedureCall &keptProcedureCall(const QString &name);
    // Forgets the kept procedure descriptions and calls (after DDL that changes procedures).
    void clearProcedureCache();

    // For the layer itself, the benchmark's raw path and the rare caller that needs the API.
    Firebird::IAttachment *attachment() const;
    Firebird::ITransaction *transaction() const;   // the explicit one (a pending one started now), or nullptr
    static Firebird::IMaster *master();
    static Firebird::IUtil *util();

    // The database is reached through a server ("host:path", "host/port:path"): each request is
    // a round trip, not a call in this process.
    bool isRemote() const;
    static bool isRemoteDatabase(const QString &database);

    // Sends the writes a StatementBatch keeps waiting on this connection (StatementBatch.h);
    // every statement run on the connection and its commit do it first.
    void sendWaitingWrites();

    // The next number of a generator for a new record's key, taken before the record's insert so
    // that the insert need not hand it back. Over a server the numbers are taken kKeysAhead at a
    // time (one request for that many records) and handed out from here; those a session leaves
    // unused are skipped, as a generator skips the numbers of a rolled-back insert. Embedded,
    // one at a time. The name must be a plain upper-case identifier.
    static constexpr int kKeysAhead = 16;
    int64_t nextKeyOf(const QString &generator);

private:
    friend class Statement;
    friend class StatementBatch;
    friend class WritesWait;
    // A lost link (above): with no transaction open, asks whether the link broke and attaches
    // again when it did.
    void reviveLinkIfLost();
    void reattach();
    struct Private;
    std::unique_ptr<Private> d;
};

// Starts a transaction only when the connection has none open; commit() and rollback() end
// it only when this scope started it. Leaving the scope without commit() rolls back what it
// started (a failure never commits). Nested scopes thus join the outer transaction.
class TransactionScope
{
public:
    explicit TransactionScope(Connection &c, const TransactionOptions &options = {});
    ~TransactionScope();
    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;

    bool ownsTransaction() const { return m_owns; }
    void commit();     // commits if owned; otherwise leaves the outer transaction open
    void rollback();   // rolls back if owned; otherwise leaves the outer transaction to its owner

private:
    Connection &m_c;
    bool m_owns = false;
    bool m_done = false;
};

} // namespace db
