#include "framework/login/NewPasswordDialog.h"

#include "framework/login/LoginRules.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NewPasswordDialog::NewPasswordDialog(const QString &login, const QString &temporaryPassword, QWidget *parent)
    : QDialog(parent), m_temporary(temporaryPassword)
{
    setObjectName(QStringLiteral("NewPasswordDialog"));
    setWindowTitle(QStringLiteral("Troca de Senha"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("A senha do usuário [%1] é provisória.\nEscolha uma nova senha para entrar.")
                                 .arg(login),
                             this);
    layout->addWidget(intro);

    auto *form = new QFormLayout;
    auto passwordEdit = [this](const QString &name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(loginrules::PasswordMaxLength);
        return edit;
    };
    editNewPassword = passwordEdit(QStringLiteral("editNewPassword"));
    editConfirmation = passwordEdit(QStringLiteral("editConfirmation"));
    form->addRow(QStringLiteral("&Nova senha :"), editNewPassword);
    form->addRow(QStringLiteral("C&onfirme a senha :"), editConfirmation);
    layout->addLayout(form);

    lblErro = new QLabel(this);
    lblErro->setObjectName(QStringLiteral("lblErro"));
    lblErro->setStyleSheet(QStringLiteral("color: #b00000"));
    lblErro->setWordWrap(true);
    layout->addWidget(lblErro);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &NewPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewPasswordDialog::reject);
    layout->addWidget(buttons);
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

QString NewPasswordDialog::newPassword() const
{
    return editNewPassword->text();
}

void NewPasswordDialog::accept()
{
    const QString fault =
        loginrules::newPasswordFault(editNewPassword->text(), editConfirmation->text(), m_temporary);
    if (!fault.isEmpty()) {
        lblErro->setText(fault);
        editConfirmation->clear();
        editNewPassword->selectAll();
        editNewPassword->setFocus();
        return;
    }
    QDialog::accept();
}

bool NewPasswordDialog::ask(QWidget *parent, const QString &login, const QString &temporaryPassword,
                            QString &newPassword)
{
    NewPasswordDialog dlg(login, temporaryPassword, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    newPassword = dlg.newPassword();
    return true;
}
