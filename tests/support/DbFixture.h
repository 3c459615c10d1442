#pragma once
// A fresh embedded database for tests, made from the repository's schema (the numbered scripts
// of database/scripts and the object files of database/procedures, applied through
// db::SchemaInstaller).
//
// The schema is applied once into a template database kept in the user's temporary folder
// under a digest of the scripts (each test runs in its own process, so the template outlives
// the process that made it); every DbFixture copies that file into its own temporary folder,
// so each test starts from the same clean schema without paying for the scripts again.
//
//   TEST_F(DbTest, Something) { db::Statement q(conn(), "SELECT ..."); ... }
//   or:  DbFixture f; f.connection() ...

#include "framework/db/Connection.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class DbFixture
{
public:
    enum class Schema {
        Full,    // the repository's scripts applied
        Empty,   // a bare database (tests of the database layer itself)
    };
    explicit DbFixture(Schema schema = Schema::Full);   // creates and opens
    ~DbFixture();   // closes; the temporary folder goes with it

    db::Connection &connection() { return m_conn; }
    QString databasePath() const { return m_path; }
    db::ConnectParams params() const;     // embedded, SYSDBA
    QString folder() const { return m_dir.path(); }   // for other files of the test

    // The schema script folder of the source tree (SourcePath("/database/scripts")).
    static QString scriptsDir();
    // The scripts the template database got (empty while database/scripts is empty).
    static QStringList appliedScripts();
    // Embedded Firebird run by a user other than root needs a writable lock folder;
    // called by the constructor, and by tests that open databases by themselves.
    static void prepareEnvironment();

private:
    QTemporaryDir m_dir;
    QString m_path;
    db::Connection m_conn;
};

// Base class for database tests: a fresh database per test.
class DbTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    db::Connection &conn() { return m_fixture->connection(); }
    DbFixture &fixture() { return *m_fixture; }

private:
    std::unique_ptr<DbFixture> m_fixture;
};
