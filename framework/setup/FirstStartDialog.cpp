#include "framework/setup/FirstStartDialog.h"

#include "framework/login/LoginRules.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
FirstStartQuestion g_question;
}

TFirstStartDlg::TFirstStartDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFirstStartDlg"));
    setWindowTitle(QStringLiteral("Primeira execução"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral(
        "Nenhum banco de dados foi encontrado.\n"
        "Informe a primeira empresa, sua matriz e o supervisor do sistema\n"
        "para criar o banco de dados local."), this);
    layout->addWidget(intro);

    auto *form = new QFormLayout;
    edtEmpresa = new QLineEdit(this);
    edtEmpresa->setMaxLength(60);
    edtFilial = new QLineEdit(this);
    edtFilial->setMaxLength(60);
    edtLogin = new QLineEdit(this);
    edtLogin->setMaxLength(loginrules::LoginMaxLength);
    edtSenha = new QLineEdit(this);
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setMaxLength(loginrules::PasswordMaxLength);
    edtConfirma = new QLineEdit(this);
    edtConfirma->setMaxLength(loginrules::PasswordMaxLength);
    edtConfirma->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Empresa:"), edtEmpresa);
    form->addRow(QStringLiteral("Matriz:"), edtFilial);
    form->addRow(QStringLiteral("Login do supervisor:"), edtLogin);
    form->addRow(QStringLiteral("Senha:"), edtSenha);
    form->addRow(QStringLiteral("Confirme a senha:"), edtConfirma);
    layout->addLayout(form);

    lblErro = new QLabel(this);
    lblErro->setStyleSheet(QStringLiteral("color: #b00000"));
    lblErro->setWordWrap(true);
    layout->addWidget(lblErro);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&Criar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFirstStartDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFirstStartDlg::reject);
    layout->addWidget(buttons);
}

FirstStartAnswers TFirstStartDlg::answers() const
{
    return {edtEmpresa->text().trimmed(), edtFilial->text().trimmed(), edtLogin->text().trimmed(),
            edtSenha->text()};
}

void TFirstStartDlg::accept()
{
    if (edtSenha->text() != edtConfirma->text()) {
        lblErro->setText(QStringLiteral("As senhas digitadas não conferem."));
        return;
    }
    const QString fault = DatabaseSetup::validate(answers());
    if (!fault.isEmpty()) {
        lblErro->setText(fault);
        return;
    }
    QDialog::accept();
}

void SetFirstStartQuestion(FirstStartQuestion question)
{
    g_question = std::move(question);
}

bool AskFirstStart(FirstStartAnswers &answers)
{
    if (g_question)
        return g_question(answers);
    TFirstStartDlg dlg;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    answers = dlg.answers();
    return true;
}

QString DefaultDatabaseFile(const QString &systemName)
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Valtri/") + systemName + u'/' + systemName.toUpper() + QStringLiteral(".FDB");
}
