#pragma once
// loginrules: the rules of login names and passwords, in one place for set-up, the log-in
// loop, the new-password dialog, Gatrel's dialogs and the users register: the lengths the
// log-in dialog takes, code page 1252 only, the reserved logins, and the fault texts.
//
// A password that breaks these rules could be stored but never typed back in the log-in
// dialog, which locks its user out; every place that stores a password refuses it first.

#include <QString>

namespace loginrules {

// The log-in dialog takes 20 characters of login (the width of US_LOGIN) and 10 of password.
inline constexpr int LoginMaxLength = 20;
inline constexpr int PasswordMaxLength = 10;

// The installation's master login: its rights decide which menu items an installation
// shows; it is never listed in the log-in dialog and only it may save a user of that name.
inline constexpr char MasterLogin[] = "super_vendor_keeper";
// The group row set-up creates for the first supervisor.
inline constexpr char SupervisorGroupLogin[] = "supervisores";
// The only login that may delete users.
inline constexpr char WardenLogin[] = "chief_warden";

// Whether the login is the master login (blanks around it and case do not count: the users
// register stores logins in lower case).
bool isMasterLogin(const QString &login);

// Why a login cannot be given to the first supervisor by set-up (empty, too long, a character
// outside code page 1252, the master login or the supervisors' group), or an empty text. `what` names it in the text
// ("o login do supervisor").
QString loginFault(const QString &login, const QString &what);

// Why a password cannot be stored (longer than the log-in dialog takes, or with a character
// outside code page 1252), or an empty text. An empty password passes: each caller says
// whether it needs one.
QString passwordFault(const QString &password);

// Why a new password chosen in place of a temporary one cannot be taken: empty, the rules of
// passwordFault, a confirmation that differs, or the temporary password again.
QString newPasswordFault(const QString &newPassword, const QString &confirmation,
                         const QString &temporaryPassword);

// Shared by set-up's checks of its other answers (company and branch names).
QString textFault(const QString &text, const QString &what, int maxLength);

} // namespace loginrules
