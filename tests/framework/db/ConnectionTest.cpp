// Connections and transactions: one explicit transaction per connection, ended only by the
// code that started it, and Firebird's errors told apart.

#include "framework/db/FbStatus.h"
#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        conn().executeImmediate(QStringLiteral("CREATE TABLE CONTA (ID INTEGER NOT NULL PRIMARY KEY, SALDO NUMERIC(18,4))"));
        conn().executeImmediate(QStringLiteral("INSERT INTO CONTA VALUES (1, 10)"));
    }
    db::Connection &conn() { return f.connection(); }
    int64_t committedRows()
    {
        db::Connection other;
        other.open(f.params());
        db::Statement q(other, QStringLiteral("SELECT COUNT(*) FROM CONTA"));
        q.open();
        q.next();
        return q.value(0).toInt();
    }
    void insert(int id)
    {
        db::Statement s(conn(), QStringLiteral("INSERT INTO CONTA (ID) VALUES (?)"));
        s.bind(0, id);
        s.execute();
    }
    DbFixture f{DbFixture::Schema::Empty};
};

void expectUsage(const std::function<void()> &fn)
{
    try {
        fn();
        ADD_FAILURE() << "no error";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.kind(), db::DbError::Kind::Usage) << e.message().toStdString();
    }
}

TEST_F(ConnectionTest, OneTransactionAtATime)
{
    expectUsage([&] { conn().commit(); });
    expectUsage([&] { conn().rollback(); });
    conn().startTransaction();
    expectUsage([&] { conn().startTransaction(); });
    EXPECT_TRUE(conn().inTransaction());   // the refused start left the open one alone
    conn().rollback();
    EXPECT_FALSE(conn().inTransaction());
}

// Outer transaction open or not × inner work succeeding or failing: the inner scope ends
// only a transaction it started, and a failure never commits.
TEST_F(ConnectionTest, ScopeEndsOnlyWhatItStarted)
{
    struct Case { bool outerOpen; bool innerFails; bool openAfterInner; int64_t rowsAfterInner; };
    const Case cases[] = {
        {false, false, false, 2},   // started and committed its own
        {false, true, false, 1},    // started its own and rolled it back
        {true, false, true, 1},     // joined: the outer still decides
        {true, true, true, 1},      // joined: the failure is left to the outer owner
    };
    int id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "outer " << c.outerOpen << " fails " << c.innerFails);
        conn().executeImmediate(QStringLiteral("DELETE FROM CONTA WHERE ID <> 1"));
        if (c.outerOpen)
            conn().startTransaction();
        try {
            db::TransactionScope inner(conn());
            EXPECT_EQ(inner.ownsTransaction(), !c.outerOpen);
            insert(++id);
            if (c.innerFails)
                insert(id);   // duplicate key
            inner.commit();
        } catch (const db::DbError &e) {
            EXPECT_TRUE(c.innerFails);
            EXPECT_TRUE(e.isConstraintViolation());
            EXPECT_FALSE(e.isRetryable());
        }
        EXPECT_EQ(conn().inTransaction(), c.openAfterInner);
        EXPECT_EQ(committedRows(), c.rowsAfterInner);
        if (c.outerOpen) {
            conn().rollback();
            EXPECT_EQ(committedRows(), 1);
        }
    }
}

TEST_F(ConnectionTest, LockAndUpdateConflictsAreRetryable)
{
    db::Connection other;
    other.open(f.params());
    db::Statement mine(conn(), QStringLiteral("UPDATE CONTA SET SALDO = SALDO + 1 WHERE ID = 1"));
    db::Statement theirs(other, QStringLiteral("UPDATE CONTA SET SALDO = SALDO + 2 WHERE ID = 1"));

    // A row locked by an open transaction. (Waiting for the lock timeout is shown with two
    // server clients in MultiUserTest: two attachments of one embedded process are told of a
    // deadlock at once instead of waiting.)
    conn().startTransaction();
    mine.execute();
    // A writer that does not wait, while the holder is still running: a lock conflict.
    db::TransactionOptions noWait;
    noWait.wait = false;
    other.startTransaction(noWait);
    try {
        theirs.execute();
        FAIL() << "no conflict";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isLockConflict()) << e.message().toStdString();
        EXPECT_TRUE(e.isRetryable());
    }
    other.rollback();
    conn().commit();

    // A snapshot that writes a row changed and committed after it began: update conflict.
    db::TransactionOptions snapshot;
    snapshot.isolation = db::TransactionOptions::Isolation::Snapshot;
    snapshot.wait = false;
    other.startTransaction(snapshot);
    mine.execute();   // own short transaction, committed
    try {
        theirs.execute();
        FAIL() << "no conflict";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isUpdateConflict()) << e.message().toStdString();
        EXPECT_TRUE(e.isRetryable());
    }
    other.rollback();
}

TEST_F(ConnectionTest, StatementsSurviveTheirConnectionSafely)
{
    auto other = std::make_unique<db::Connection>();
    other->open(f.params());
    db::Statement q(*other, QStringLiteral("SELECT ID FROM CONTA"));
    q.open();
    other->close();   // the statement's handles go with the attachment
    EXPECT_FALSE(q.isActive());
    expectUsage([&] { q.execute(); });
    other.reset();    // and the statement may still be destroyed afterwards

    db::ConnectParams latin = f.params();
    latin.charset = QStringLiteral("WIN1252");
    db::Connection c;
    expectUsage([&] { c.open(latin); });
}

// The status vectors Firebird gives, and the kind each becomes.
TEST(DbErrorTest, KindFollowsTheMostSpecificCode)
{
    struct Case { std::vector<intptr_t> vector; db::DbError::Kind kind; };
    const Case cases[] = {
        {{isc_arg_gds, isc_lock_timeout, isc_arg_gds, isc_deadlock, isc_arg_gds, isc_update_conflict, isc_arg_end},
         db::DbError::Kind::LockConflict},
        {{isc_arg_gds, isc_lock_conflict, isc_arg_gds, isc_deadlock, isc_arg_end}, db::DbError::Kind::LockConflict},
        {{isc_arg_gds, isc_deadlock, isc_arg_gds, isc_update_conflict, isc_arg_gds, isc_concurrent_transaction,
          isc_arg_number, 42, isc_arg_end},
         db::DbError::Kind::UpdateConflict},
        {{isc_arg_gds, isc_deadlock, isc_arg_end}, db::DbError::Kind::Deadlock},
        {{isc_arg_gds, isc_unique_key_violation, isc_arg_string, intptr_t("PK"), isc_arg_string, intptr_t("T"),
          isc_arg_end},
         db::DbError::Kind::General},
        {{isc_arg_gds, isc_login, isc_arg_end}, db::DbError::Kind::LoginFailed},
        {{isc_arg_gds, isc_io_error, isc_arg_string, intptr_t("open"), isc_arg_string, intptr_t("/x.fdb"),
          isc_arg_gds, isc_io_open_err, isc_arg_unix, 2, isc_arg_end},
         db::DbError::Kind::DatabaseMissing},
    };
    for (const Case &c : cases) {
        db::detail::FbStatus st;
        st.get()->setErrors(c.vector.data());
        const db::DbError e = db::detail::makeError(st.get(), QStringLiteral("SQL"));
        EXPECT_EQ(int(e.kind()), int(c.kind)) << e.message().toStdString();
        EXPECT_EQ(e.gdsCode(), long(c.vector[1]));
        EXPECT_EQ(e.sql(), QStringLiteral("SQL"));
    }
}

TEST(ConnectionOpenTest, MissingAndBusyDatabasesAreNamed)
{
    DbFixture::prepareEnvironment();
    QTemporaryDir dir;
    db::Connection c;
    try {
        c.open({dir.filePath(QStringLiteral("nao-existe.fdb"))});
        FAIL() << "opened a missing file";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isDatabaseMissing()) << e.message().toStdString();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Banco de dados não encontrado")));
    }
    EXPECT_FALSE(c.isOpen());

    // Another process holding the file embedded: this one is told the file is in use.
    const QString path = dir.filePath(QStringLiteral("ocupado.fdb"));
    {
        db::Connection maker;
        maker.create({path});
    }
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-user"), QStringLiteral("SYSDBA"), path});
    if (!isql.waitForStarted(5000))
        GTEST_SKIP() << "isql-fb is not available";
    isql.write("SELECT 'pronto' FROM RDB$DATABASE;\n");
    for (int i = 0; i < 50 && !isql.readAllStandardOutput().contains("pronto"); ++i)
        isql.waitForReadyRead(200);
    try {
        c.open({path});
        ADD_FAILURE() << "opened a file held by another process";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isDatabaseInUse()) << e.message().toStdString() << " gds " << e.gdsCode();
    }
    isql.closeWriteChannel();
    isql.waitForFinished(5000);
    c.open({path});   // free again
    EXPECT_TRUE(c.isOpen());
}

// The page cache: sized from the database and the machine, or as the configuration says, and
// asked for when attaching.
TEST(PageCacheTest, SizeFollowsTheDatabaseTheMachineAndTheSetting)
{
    constexpr qint64 MB = 1024 * 1024, GB = 1024 * MB;
    const struct
    {
        int settingMb;
        qint64 databaseBytes;
        int pageSize;
        qint64 physicalBytes;
        int pages;
    } cases[] = {
        {db::ConnectParams::kPageCacheAuto, 0, 8192, 16 * GB, 0},             // size unknown: a remote server's
        {db::ConnectParams::kPageCacheAuto, 10 * MB, 8192, 16 * GB, 0},       // the engine's default is more
        {db::ConnectParams::kPageCacheAuto, 100 * MB, 8192, 16 * GB, 6400},   // half the database
        {db::ConnectParams::kPageCacheAuto, 100 * MB, 16384, 16 * GB, 3200},  // in the database's pages
        {db::ConnectParams::kPageCacheAuto, 4 * GB, 8192, 384 * MB, 6144},    // an eighth of the memory
        // A job's memory does not grow with the database: 64 MB at most.
        {db::ConnectParams::kPageCacheAuto, 677 * MB, 8192, 16 * GB, 8192},
        {db::ConnectParams::kPageCacheAuto, 64 * GB, 16384, 64 * GB, 4096},
        {db::ConnectParams::kPageCacheEngine, 677 * MB, 8192, 16 * GB, 0},    // the engine's default
        {64, 0, 8192, 16 * GB, 8192},                                         // as set, database unknown
        {64, 677 * MB, 4096, 16 * GB, 16384},
        {8, 677 * MB, 8192, 16 * GB, 1024},                                   // below the default too
        {64, 0, 8192, 64 * MB, 4096},                                         // half the memory at most
        {100000, 0, 8192, 0, 65535},
    };
    for (const auto &c : cases) {
        db::PageCacheSizing s;
        s.databaseBytes = c.databaseBytes;
        s.pageSize = c.pageSize;
        s.physicalBytes = c.physicalBytes;
        EXPECT_EQ(db::PageCachePages(c.settingMb, s), c.pages)
            << "setting " << c.settingMb << " MB, database " << c.databaseBytes << " bytes, page " << c.pageSize
            << ", memory " << c.physicalBytes;
    }
}

TEST_F(ConnectionTest, PageCacheIsAskedForWhenAttaching)
{
    // The file as the connection sees it: its size and page size; a server elsewhere has none.
    const db::PageCacheSizing local = db::PageCacheSizingOf(f.databasePath());
    EXPECT_EQ(local.pageSize, 8192);
    EXPECT_EQ(local.databaseBytes, QFileInfo(f.databasePath()).size());
    EXPECT_GT(local.physicalBytes, 0);
    EXPECT_EQ(db::PageCacheSizingOf(QStringLiteral("127.0.0.1/3051:") + f.databasePath()).databaseBytes,
              local.databaseBytes);
    EXPECT_EQ(db::PageCacheSizingOf(QStringLiteral("localhost:") + f.databasePath()).databaseBytes, local.databaseBytes);
    EXPECT_EQ(db::PageCacheSizingOf(QStringLiteral("servidor:") + f.databasePath()).databaseBytes, 0);
    EXPECT_EQ(db::PageCacheSizingOf(QStringLiteral("servidor/3050:") + f.databasePath()).databaseBytes, 0);

    // The first attachment of a database sizes its cache: each case opens a copy of its own.
    conn().close();
    int copies = 0;
    const auto buffersOf = [&](int pageCacheMb) {
        db::ConnectParams p = f.params();
        p.database = f.folder() + QStringLiteral("/copia%1.fdb").arg(++copies);
        if (!QFile::copy(f.databasePath(), p.database))
            ADD_FAILURE() << "could not copy the database";
        p.pageCacheMb = pageCacheMb;
        db::Connection c;
        c.open(p);
        return c.pageBuffers();
    };
    const int engineDefault = buffersOf(db::ConnectParams::kPageCacheEngine);
    EXPECT_GT(engineDefault, 0);
    // A small database left to the automatic size keeps the engine's default.
    EXPECT_EQ(buffersOf(db::ConnectParams::kPageCacheAuto), engineDefault);
    for (const int mb : {48, 24}) {
        const int pages = buffersOf(mb);
        EXPECT_EQ(pages, mb * 1024 * 1024 / 8192) << mb << " MB";
        EXPECT_NE(pages, engineDefault);
    }
    // Kept in the database's header as its own setting (the 32-bit number at byte 68 of the
    // header page, which gfix -buffers writes), for a tool that opens the file later; and taken
    // back to the engine's default (0 there) when the setting goes, -1 or none: a size once
    // written stayed there before.
    const auto headerBuffers = [](const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray head = file.read(72);
        return head.size() < 72 ? -1 : int(qFromLittleEndian<quint32>(head.constData() + 68));
    };
    for (const int later : {db::ConnectParams::kPageCacheEngine, db::ConnectParams::kPageCacheAuto}) {
        SCOPED_TRACE(later);
        db::ConnectParams p = f.params();
        p.database = f.folder() + QStringLiteral("/copia%1.fdb").arg(++copies);
        ASSERT_TRUE(QFile::copy(f.databasePath(), p.database));
        p.pageCacheMb = 24;
        db::Connection c;
        c.open(p);
        EXPECT_EQ(c.pageBuffers(), 24 * 1024 * 1024 / 8192);
        c.close();
        EXPECT_EQ(headerBuffers(p.database), 24 * 1024 * 1024 / 8192);
        p.pageCacheMb = later;
        c.open(p);
        EXPECT_EQ(c.pageBuffers(), engineDefault);
        c.close();
        EXPECT_EQ(headerBuffers(p.database), 0);
    }
    // A file the engine may not write still opens, with the cache it has.
    {
        db::ConnectParams p = f.params();
        p.database = f.folder() + QStringLiteral("/copia%1.fdb").arg(++copies);
        ASSERT_TRUE(QFile::copy(f.databasePath(), p.database));
        QFile::setPermissions(p.database, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        p.pageCacheMb = 32;
        db::Connection c;
        try {
            c.open(p);
            EXPECT_TRUE(c.isOpen());
        } catch (const db::DbError &e) {
            // Some engines refuse a file they cannot write at all: then it is not the cache's doing.
            db::ConnectParams plain = p;
            plain.pageCacheMb = db::ConnectParams::kPageCacheEngine;
            EXPECT_THROW(c.open(plain), db::DbError) << e.message().toStdString();
        }
    }
}

} // namespace

// The engine's full validation, which an upgraded copy must pass before it takes a database's
// place: nothing on a sound file, its findings on one whose data pages were overwritten.
TEST_F(ConnectionTest, ValidationFindsADamagedFileAndPassesASoundOne)
{
    conn().executeImmediate(QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 2; BEGIN WHILE (I < 3000) DO BEGIN "
        "INSERT INTO CONTA VALUES (:I, :I * 3); I = I + 1; END END"));
    const db::ConnectParams p = f.params();
    conn().close();
    EXPECT_EQ(db::Connection::validate(p), QStringList());

    // The table's data pages (type 5 in the first byte, the table's relation id, 128 or more for
    // a table of ours, at byte 20) garbled past their header: the system tables stay sound.
    const int page = db::PageCacheSizingOf(p.database).pageSize;
    QFile file(p.database);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    int damaged = 0;
    for (qint64 at = 0; at + page <= file.size(); at += page) {
        file.seek(at);
        const QByteArray head = file.read(24);
        if (head.size() < 24 || head[0] != 5 || qFromLittleEndian<quint16>(head.constData() + 20) < 128)
            continue;
        file.seek(at + 40);
        file.write(QByteArray(page - 40, '\x5a'));
        ++damaged;
    }
    file.close();
    ASSERT_GT(damaged, 0);
    const QStringList found = db::Connection::validate(p);
    EXPECT_FALSE(found.isEmpty());
    EXPECT_TRUE(found.join(QLatin1Char(' ')).contains(QStringLiteral("error"))) << found.join(QLatin1Char('|')).toStdString();
    // Nothing to validate is not a sound file.
    db::ConnectParams missing = p;
    missing.database = f.folder() + QStringLiteral("/nao-existe.fdb");
    EXPECT_THROW(db::Connection::validate(missing), db::DbError);
}
