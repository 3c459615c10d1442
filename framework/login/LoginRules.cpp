#include "framework/login/LoginRules.h"

#include "framework/routines/Cp1252.h"

namespace loginrules {

bool isMasterLogin(const QString &login)
{
    return login.trimmed().compare(QLatin1String(MasterLogin), Qt::CaseInsensitive) == 0;
}

QString textFault(const QString &text, const QString &what, int maxLength)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Informe %1.").arg(what);
    if (text.trimmed().size() > maxLength) {
        QString subject = what;
        subject[0] = subject[0].toUpper();
        return QStringLiteral("%1 deve ter no máximo %2 caracteres.").arg(subject).arg(maxLength);
    }
    int bad = -1;
    if (!cp1252::canEncode(text, &bad))
        return QStringLiteral("O caractere \"%1\" em %2 não é aceito pelo banco de dados.")
            .arg(text.mid(bad, 1), what);
    return {};
}

QString loginFault(const QString &login, const QString &what)
{
    if (QString fault = textFault(login, what, LoginMaxLength); !fault.isEmpty())
        return fault;
    const QString trimmed = login.trimmed();
    if (isMasterLogin(trimmed) || trimmed.compare(QLatin1String(SupervisorGroupLogin), Qt::CaseInsensitive) == 0)
        return QStringLiteral("O login [%1] é reservado pelo sistema.").arg(trimmed);
    return {};
}

QString passwordFault(const QString &password)
{
    if (password.size() > PasswordMaxLength)
        return QStringLiteral("A senha deve ter no máximo %1 caracteres.").arg(PasswordMaxLength);
    // The log-in dialog hands the password over in code page 1252.
    int bad = -1;
    if (!cp1252::canEncode(password, &bad))
        return QStringLiteral("O caractere \"%1\" não é aceito na senha.").arg(password.mid(bad, 1));
    return {};
}

QString newPasswordFault(const QString &newPassword, const QString &confirmation,
                         const QString &temporaryPassword)
{
    if (newPassword.isEmpty())
        return QStringLiteral("Informe a nova senha.");
    if (QString fault = passwordFault(newPassword); !fault.isEmpty())
        return fault;
    if (newPassword != confirmation)
        return QStringLiteral("As senhas digitadas não conferem.");
    // The temporary password is known to whoever set it.
    if (newPassword == temporaryPassword)
        return QStringLiteral("A nova senha deve ser diferente da senha provisória.");
    return {};
}

} // namespace loginrules
