#pragma once
// PrivateServer: a Firebird server of the test's own on 127.0.0.1 (tools/fbserver.sh), for the
// tests of several users at once: it starts the server on a free port with its files in a
// temporary folder, and stops it when it goes.
// PrivateServerTest: the fixture of a suite that shares one: started before the suite's first
// test, stopped after its last; a server that did not start makes the suite's tests skip,
// naming why. A suite that prepares more for all its tests starts with the fixture's own.
//
//   class MultiUserTest : public PrivateServerTest {};
//   TEST_F(MultiUserTest, ...) { db::Connection c; c.open(server().params(QStringLiteral("multi.fdb"))); ... }
//
//   static void SetUpTestSuite()
//   {
//       PrivateServerTest::SetUpTestSuite();
//       if (server().started()) ...   // the suite's database
//   }

#include "framework/db/Connection.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class PrivateServer
{
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    bool started() const { return m_started; }
    // Stops the server, or starts it again on the same port with the same password and files (a
    // restart as the machine's server would have one): what the start said is in startOutput().
    void stop();
    bool start();
    QString startOutput() const { return m_startOutput; }   // what the start said (why it failed)
    quint16 port() const { return m_port; }
    QString password() const { return m_password; }         // SYSDBA's, made up by the start

    // A file in the test's temporary folder (databases of the server go there).
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The server's name for a database file of that folder: "127.0.0.1/<port>:<path>".
    QString database(const QString &file) const;
    // SYSDBA on that database, with the server's password unless another is given.
    db::ConnectParams params(const QString &file) const { return params(file, m_password); }
    db::ConnectParams params(const QString &file, const QString &password) const;

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_started = false;
    QString m_password;
    QString m_startOutput;
};

class PrivateServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = new PrivateServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!server().started())
            GTEST_SKIP() << "the private Firebird server did not start: " << server().startOutput().toStdString();
    }

    static PrivateServer &server() { return *s_server; }

private:
    static inline PrivateServer *s_server = nullptr;
};
