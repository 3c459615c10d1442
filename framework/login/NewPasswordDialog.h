#pragma once
// NewPasswordDialog, asked at log-in when a password is temporary: the user chooses his own,
// typing it twice. The dialog refuses a password the log-in dialog could not take back.

#include <QDialog>

class QLabel;
class QLineEdit;

class NewPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    NewPasswordDialog(const QString &login, const QString &temporaryPassword, QWidget *parent = nullptr);

    QLineEdit *editNewPassword = nullptr;
    QLineEdit *editConfirmation = nullptr;
    QLabel *lblErro = nullptr;

    QString newPassword() const;
    // Closes only with a password that can be taken; otherwise tells why and stays.
    void accept() override;

    // Shows the dialog modally; true with the chosen password, false when the user cancels.
    static bool ask(QWidget *parent, const QString &login, const QString &temporaryPassword,
                    QString &newPassword);

private:
    QString m_temporary;
};
