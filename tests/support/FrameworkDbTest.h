#pragma once
// FrameworkDbTest: the base of the tests that need the program's world on a fresh database: the
// context object ("Pelmora"), the framework data module connected to the DbFixture, the
// configuration and settings files in a temporary folder, a wide screen, and every dialog and
// hook in one TestHooks guard (`hooks`, its message boxes in `boxes`). Helpers seed users and
// groups, companies, branches and rights the way the registers store them.
//
//   class MyTest : public FrameworkDbTest {
//       void SetUp() override { FrameworkDbTest::SetUp(); group = addUser("contabil", 0); ... }
//   };
//
// Rights are given as bits: 1 partial, 2 browse, 4 insert, 8 edit, 16 delete.

#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TestHooks.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QTemporaryDir>
#include <optional>

// A row of the users table. Users and groups share it: a row without a group is a group.
struct UserSeed
{
    QString login;
    std::optional<QString> password;   // stored as its Argon2id hash
    std::optional<QString> stored;     // written as it is into US_SENHA (old or unusable values)
    QString name;                      // empty: the login in capitals
    std::optional<int> group;          // none: the fixture's defaultGroup; 0: the row is a group
    const char *lockUser = "N";
    int lockCount = 0;
    const char *forcePass = "N";
    const char *locked = "N";
    const char *super = "N";
};

class FrameworkDbTest : public DbTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    TsysDataModules &dm() { return *sysDataModules; }

    // Runs a procedure on the fixture's connection (executes it, or reads its first row).
    db::ProcedureResult call(const QString &procedure, const QHash<QString, db::Value> &inputs);
    // The first column of the first row of a query on the fixture's connection (null: no row).
    db::Value scalar(const QString &sql);

    // Adds a user or group through SP_INSERT_USUARIO; its id is kept in `ids` under its login.
    int addUser(const UserSeed &user);
    // A user of the group (0: a group of its own).
    int addUser(const QString &login, int group);
    void addCompany(int company, const QString &name);
    // A branch of the company, valid from 2020-01-01; `more` adds inputs of SP_INSERT_FILIAL.
    void addBranch(int company, int branch, const QString &name, const QHash<QString, db::Value> &more = {});
    // The user (or group) may work on the branch.
    void allowBranch(int user, int company, int branch);
    // The user's (or group's) rights on one menu item, as bits.
    void grant(int user, int accessId, int bits);
    // The context object as the log-in loop leaves it for this user of the group.
    void logInAs(const QString &login, int group = 0);

    QTemporaryDir folders;   // configuration files and settings
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
    QHash<QString, int> ids;
    int defaultGroup = 0;
};
