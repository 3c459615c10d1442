#pragma once
// UserLogin, PasswordCheckResult, LoginListUser: the log-in on the framework data module's
// main connection: locating a user, checking a typed password against the users table,
// blocking a user under lock-out, storing a new password chosen in place of a temporary one,
// the list of users for the log-in dialog, and the log-in loop. The rules of logins and
// passwords are in LoginRules.h.

#include "framework/db/ProcedureInfo.h"

#include <QChar>
#include <QList>
#include <QString>
#include <functional>

class QWidget;
class TsysDataModules;

// One row of the log-in dialog's list of users. The password column is never read for it.
struct LoginListUser
{
    int Id = 0;
    QString Nome;
    QString LoginName;
    bool Super = false;
    int Grupo = 0;   // 0: the row is a group, not a user
};

// What the password check decided. The lock-out count is kept apart from the outcome, so no
// stored count can ever read as "accepted".
struct PasswordCheckResult
{
    enum Outcome {
        NotFound,             // no such login, or the row is a group
        Blocked,              // US_LOCKED "S"
        Accepted,
        MustChangePassword,   // the right password, but a temporary one (US_FORCEPASS "S")
        WrongPassword,
        WrongPasswordCounted, // wrong, and the user is under lock-out: LockCount attempts per log-in
    };
    Outcome outcome = NotFound;
    int UserId = 0;      // set once the row is found
    int GroupId = 0;
    int LockCount = 0;   // for WrongPasswordCounted, at least 1
    QString LoginName;   // the login as the users table holds it
};

class UserLogin
{
public:
    explicit UserLogin(TsysDataModules &dataModule) : m_dm(dataModule) {}

    // Runs SP_LOCATE_USUARIO by login ('L') or by id ('C'); true when it found a row. Its
    // outputs are kept in LocatedUser() for the caller. A login too long for the column, or with
    // characters the database cannot hold, finds nothing.
    bool LocateUser(int userId, const QString &login, QChar locateType);
    const db::ProcedureResult &LocatedUser() const { return m_locatedUser; }

    // Checks a typed login and password against the users table (see the .cpp for the order).
    PasswordCheckResult CheckPassword(const QString &login, const QString &password);
    // Blocks the user (US_LOCKED "S") in the open transaction, or in one of its own.
    void LockUser(int userId);
    // Stores a new password (as its hash) chosen in place of a temporary one, and clears
    // US_FORCEPASS. A password the log-in rules refuse raises SysError.
    void StoreNewPassword(int userId, const QString &newPassword);

    // The users for the log-in dialog, sorted by name, groups included (the dialog leaves them
    // out). The statement names its columns and never the password.
    QList<LoginListUser> OpenUserList();
    static QString UserListSql();

    // The log-in loop: the log-in dialog until a user is accepted (true; TsysControl's UserId,
    // UserGroup, Login and UserLogin are set) or the person cancels, or a user under lock-out
    // runs out of attempts (false; the user is blocked). Binds the Gatrel library for the
    // dialog and frees it at the end, also on an error, which is passed on.
    bool Login(QWidget *hostWindow);

    // The dialogs of the log-in, replaceable by tests. Empty: Gatrel's log-in dialog, and the
    // framework's new-password dialog. PasswordDialog gets the texts to show and returns the
    // typed ones when the person confirms; NewPasswordPrompt returns false when he cancels.
    std::function<bool(QWidget *hostWindow, QString &login, QString &password)> PasswordDialog;
    std::function<bool(QWidget *hostWindow, const QString &login, const QString &temporaryPassword,
                       QString &newPassword)>
        NewPasswordPrompt;

private:
    TsysDataModules &m_dm;
    db::ProcedureResult m_locatedUser;   // outputs of the last LocateUser
};
