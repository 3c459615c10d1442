// Several users through a Firebird server: a private server on 127.0.0.1 (tools/fbserver.sh)
// and two clients. A row locked by one makes the other wait the lock timeout and then fail
// with a lock conflict the save loop can retry.

#include "framework/db/Statement.h"
#include "tests/support/DbFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MultiUserTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QTcpServer probe;   // a free port for the private server
        if (probe.listen(QHostAddress::LocalHost))
            s_port = probe.serverPort();
        probe.close();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VT_SOURCE_DIR "/tools/fbserver.sh"),
                {QStringLiteral("start"), s_dir->filePath(QStringLiteral("server")), QString::number(s_port)});
        s_started = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        s_startOutput = QString::fromLocal8Bit(p.readAll());
        QFile pw(s_dir->filePath(QStringLiteral("server/sysdba.password")));
        if (s_started && pw.open(QIODevice::ReadOnly))
            s_password = QString::fromUtf8(pw.readAll()).trimmed();
    }

    static void TearDownTestSuite()
    {
        QProcess p;
        p.start(QStringLiteral(VT_SOURCE_DIR "/tools/fbserver.sh"),
                {QStringLiteral("stop"), s_dir->filePath(QStringLiteral("server")), QString::number(s_port)});
        p.waitForFinished(30000);
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (!s_started)
            GTEST_SKIP() << "the private Firebird server did not start: " << s_startOutput.toStdString();
    }

    static db::ConnectParams params(const QString &password = s_password)
    {
        db::ConnectParams p;
        p.database = QStringLiteral("127.0.0.1/%1:%2").arg(s_port).arg(s_dir->filePath(QStringLiteral("multi.fdb")));
        p.user = QStringLiteral("SYSDBA");
        p.password = password;
        return p;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline quint16 s_port = 0;
    static inline bool s_started = false;
    static inline QString s_password;
    static inline QString s_startOutput;
};

TEST_F(MultiUserTest, LockedRowWaitsTheTimeoutThenConflicts)
{
    {
        db::Connection maker;
        maker.create(params());
        maker.executeImmediate(QStringLiteral("CREATE TABLE NOTA (ID INTEGER NOT NULL PRIMARY KEY, TOTAL NUMERIC(18,4))"));
        maker.executeImmediate(QStringLiteral("INSERT INTO NOTA VALUES (1, 100.0001)"));
    }
    db::Connection first, second;
    first.open(params());
    second.open(params());
    db::Statement firstUpdate(first, QStringLiteral("UPDATE NOTA SET TOTAL = TOTAL + :V WHERE ID = 1"));
    db::Statement secondUpdate(second, QStringLiteral("UPDATE NOTA SET TOTAL = TOTAL + :V WHERE ID = 1"));

    first.startTransaction();
    firstUpdate.bind("V", Money::parse(QStringLiteral("0.0001")));
    firstUpdate.execute();

    db::TransactionOptions options;
    options.lockTimeout = 2;
    second.startTransaction(options);
    secondUpdate.bind("V", Money::parse(QStringLiteral("1")));
    QElapsedTimer clock;
    clock.start();
    try {
        secondUpdate.execute();
        FAIL() << "the locked row was updated";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isLockConflict()) << e.message().toStdString();
        EXPECT_TRUE(e.isRetryable());
        // It waited the lock timeout (Firebird counts it in whole seconds, from the next tick).
        EXPECT_GE(clock.elapsed(), 1000);
        EXPECT_LT(clock.elapsed(), 10000);
    }
    second.rollback();

    // Without waiting, the same conflict comes at once.
    options.wait = false;
    second.startTransaction(options);
    clock.restart();
    try {
        secondUpdate.execute();
        FAIL() << "the locked row was updated";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isLockConflict()) << e.message().toStdString();
        EXPECT_LT(clock.elapsed(), 1000);
    }
    second.rollback();

    // Once the first commits, the retry goes through and both amounts count.
    first.commit();
    second.startTransaction(options);
    secondUpdate.execute();
    second.commit();
    db::Statement total(first, QStringLiteral("SELECT TOTAL FROM NOTA"));
    total.open();
    ASSERT_TRUE(total.next());
    EXPECT_EQ(total.value(0).toMoney(), Money::parse(QStringLiteral("101.0002")));
}

TEST_F(MultiUserTest, WrongPasswordIsNamed)
{
    db::Connection c;
    try {
        c.open(params(s_password + QStringLiteral("x")));
        FAIL() << "logged in with a wrong password";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isLoginFailed()) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(s_password));
    }
}

} // namespace
