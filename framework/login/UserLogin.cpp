#include "framework/login/UserLogin.h"

#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/login/GatrelLibrary.h"
#include "framework/login/LoginRules.h"
#include "framework/login/NewPasswordDialog.h"
#include "framework/login/PasswordHash.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QHash>

namespace {

db::Value output(const db::ProcedureResult &r, const QString &name)
{
    return r.contains(name) ? r.value(name) : db::Value();
}

// Missing or null outputs read as 0, an empty text and the flag "N".
int outputInt(const db::ProcedureResult &r, const QString &name)
{
    const db::Value v = output(r, name);
    return v.isNull() ? 0 : v.toInt32();
}

QString outputText(const db::ProcedureResult &r, const QString &name)
{
    const db::Value v = output(r, name);
    return v.isNull() ? QString() : v.toString();
}

bool outputFlag(const db::ProcedureResult &r, const QString &name)
{
    return outputText(r, name).trimmed() == QLatin1String("S");
}

} // namespace

bool UserLogin::LocateUser(int userId, const QString &login, QChar locateType)
{
    m_locatedUser = db::ProcedureResult();
    // The column holds 20 characters of code page 1252: a longer login, or one the database
    // cannot hold, is no one's (and must not reach the server as a conversion error).
    if (locateType == u'L' && (login.size() > loginrules::LoginMaxLength || !cp1252::canEncode(login)))
        return false;

    m_dm.RunRead([&] {
        db::ProcedureCall sp(m_dm.conn(), QStringLiteral("SP_LOCATE_USUARIO"));
        sp.set(QStringLiteral("PID_USUARIO"), locateType == u'C' ? db::Value(userId) : db::Value());
        sp.set(QStringLiteral("PUS_LOGIN"), locateType == u'L' ? db::Value(login) : db::Value());
        sp.set(QStringLiteral("PTIPO_LOCATE"), QString(locateType));
        sp.execute();
        m_locatedUser = sp.outputs();
    });
    return outputInt(m_locatedUser, QStringLiteral("RID_USUARIO")) != 0;
}

// In this order: an unknown login or a group is not found; a blocked user is refused before
// his password is looked at; then the password is verified against its Argon2id hash. A row
// without a usable hash (empty, the unusable marker, an old scrambled value) matches no
// password at all, whatever its flags say: an account nobody gave a password cannot be
// entered. US_FORCEPASS "S" marks the matching password as temporary, to be changed now.
PasswordCheckResult UserLogin::CheckPassword(const QString &login, const QString &password)
{
    PasswordCheckResult r;
    if (login.trimmed().isEmpty())
        return r;

    if (!LocateUser(0, login, u'L'))
        return r;
    const db::ProcedureResult &row = m_locatedUser;
    const int group = outputInt(row, QStringLiteral("RUS_GRUPO"));
    if (group == 0)
        return r;

    r.UserId = outputInt(row, QStringLiteral("RID_USUARIO"));
    r.GroupId = group;
    r.LoginName = outputText(row, QStringLiteral("RUS_LOGIN"));
    if (r.LoginName.isEmpty())
        r.LoginName = login;

    if (outputFlag(row, QStringLiteral("RUS_LOCKED"))) {
        r.outcome = PasswordCheckResult::Blocked;
        return r;
    }
    if (PasswordHash::verify(outputText(row, QStringLiteral("RUS_SENHA")), password)) {
        r.outcome = outputFlag(row, QStringLiteral("RUS_FORCEPASS")) ? PasswordCheckResult::MustChangePassword
                                                                     : PasswordCheckResult::Accepted;
        return r;
    }
    if (outputFlag(row, QStringLiteral("RUS_LOCKUSER"))) {
        r.outcome = PasswordCheckResult::WrongPasswordCounted;
        // A count of 0 (or a negative one) allows no further attempt: the first wrong
        // password blocks the user.
        r.LockCount = qMax(1, outputInt(row, QStringLiteral("RUS_LOCKCOUNT")));
        return r;
    }
    r.outcome = PasswordCheckResult::WrongPassword;
    return r;
}

void UserLogin::LockUser(int userId)
{
    db::Statement st(m_dm.conn(), QStringLiteral("update usuario set us_locked = 'S' where id_usuario = ?"));
    st.bind(0, userId);
    st.execute();
}

void UserLogin::StoreNewPassword(int userId, const QString &newPassword)
{
    const QString fault = loginrules::newPasswordFault(newPassword, newPassword, QString());
    if (!fault.isEmpty())
        RaiseSysError(fault);
    const QString hash = PasswordHash::hash(newPassword);
    m_dm.RunWork([&] {
        db::Statement st(m_dm.conn(), QStringLiteral(
            "update usuario set us_senha = :SENHA, us_forcepass = 'N', us_lastpass = :AGORA, "
            "dt_update = :AGORA, id_usuario_update = :ID where id_usuario = :ID"));
        st.bind(QStringLiteral("SENHA"), hash);
        st.bind(QStringLiteral("AGORA"), m_dm.Now());
        st.bind(QStringLiteral("ID"), userId);
        st.execute();
        if (st.rowsAffected() != 1)
            RaiseSysError(QStringLiteral("O usuário [%1] não foi encontrado para gravar a nova senha.").arg(userId));
    });
}

QString UserLogin::UserListSql()
{
    // Only what the list shows and filters on; the password column stays out. Names sort as
    // Portuguese readers expect (accented letters beside their plain ones, case ignored).
    return QStringLiteral("select id_usuario, us_nome, us_login, us_super, us_grupo from usuario "
                          "order by us_nome collate WIN_PTBR, id_usuario");
}

QList<LoginListUser> UserLogin::OpenUserList()
{
    QList<LoginListUser> users;
    m_dm.RunRead([&] {
        db::Statement st(m_dm.conn(), UserListSql());
        for (st.open(); st.next();) {
            LoginListUser u;
            u.Id = st.isNull(0) ? 0 : st.value(0).toInt32();
            u.Nome = st.isNull(1) ? QString() : st.value(1).toString();
            u.LoginName = st.isNull(2) ? QString() : st.value(2).toString();
            u.Super = !st.isNull(3) && st.value(3).toString().trimmed() == QLatin1String("S");
            u.Grupo = st.isNull(4) ? 0 : st.value(4).toInt32();
            users.append(u);
        }
    });
    return users;
}

bool UserLogin::Login(QWidget *hostWindow)
{
    QString login = sysControl ? sysControl->Login.left(loginrules::LoginMaxLength) : QString();
    QString password;
    const bool gatrelDialog = !PasswordDialog;
    bool accepted = false;
    bool started = false;
    // Each login name tried in this run has its own count of attempts left.
    QHash<QString, int> attemptsLeft;

    auto showDialog = [&]() -> bool {
        if (gatrelDialog)
            return GatrelGetPassword(hostWindow, login, password, loginrules::LoginMaxLength,
                                     loginrules::PasswordMaxLength);
        return PasswordDialog(hostWindow, login, password);
    };
    auto askNewPassword = [&](const QString &loginName, QString &newPassword) -> bool {
        if (NewPasswordPrompt)
            return NewPasswordPrompt(hostWindow, loginName, password, newPassword);
        return NewPasswordDialog::ask(hostWindow, loginName, password, newPassword);
    };
    auto accept = [&](const PasswordCheckResult &check) {
        // The user's id and group are set only now: rights are never built for someone who
        // was refused.
        if (sysControl) {
            sysControl->UserId = quint16(check.UserId);
            sysControl->UserGroup = quint16(check.GroupId);
            sysControl->Login = check.LoginName;
            sysControl->UserLogin = check.LoginName;
        }
        accepted = true;
    };

    try {
        if (gatrelDialog)
            LoadGatrel();
        started = m_dm.BeginWork();
        bool done = false;
        while (!done && showDialog()) {
            const PasswordCheckResult check = CheckPassword(login, password);
            switch (check.outcome) {
            case PasswordCheckResult::Accepted:
                accept(check);
                done = true;
                break;
            case PasswordCheckResult::MustChangePassword: {
                QString newPassword;
                // Without a new password there is no log-in: back to the dialog.
                if (!askNewPassword(check.LoginName, newPassword))
                    break;
                StoreNewPassword(check.UserId, newPassword);
                accept(check);
                done = true;
                break;
            }
            case PasswordCheckResult::WrongPassword:
                ShowError(QString::fromUtf8(sysmsg::InvalidPassword));
                break;
            case PasswordCheckResult::Blocked:
                ShowError(FormatMessage(QString::fromUtf8(sysmsg::UserBlocked), {login}));
                break;
            case PasswordCheckResult::NotFound:
                ShowError(FormatMessage(QString::fromUtf8(sysmsg::UserNotFound), {login}));
                break;
            case PasswordCheckResult::WrongPasswordCounted: {
                int &left = attemptsLeft[check.LoginName];
                if (left == 0)
                    left = check.LockCount;
                --left;
                if (left > 0) {
                    ShowError(FormatMessage(QString::fromUtf8(sysmsg::InvalidPasswordAttemptsLeft), {left}));
                    break;
                }
                LockUser(check.UserId);
                done = true;
                break;
            }
            }
        }
    } catch (...) {
        if (gatrelDialog)
            FreeGatrel();
        if (started)
            m_dm.RollbackWork();
        throw;
    }
    if (gatrelDialog)
        FreeGatrel();
    // The block of a user who ran out of attempts is committed here.
    if (started)
        m_dm.CommitWork();
    return accepted;
}
