#include "framework/setup/FirstStartDialog.h"

#include "framework/login/LoginRules.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QProgressBar>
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

TFirstStartProgress::TFirstStartProgress(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFirstStartProgress"));
    setWindowTitle(QStringLiteral("Criando o banco de dados"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral(
        "O banco de dados local está sendo criado com a primeira empresa, sua matriz e o supervisor.\n"
        "Isto é feito só uma vez e leva alguns segundos."), this);
    layout->addWidget(intro);
    lblPasso = new QLabel(this);
    lblPasso->setObjectName(QStringLiteral("lblPasso"));
    lblPasso->setMinimumWidth(460);
    layout->addWidget(lblPasso);
    prgPassos = new QProgressBar(this);
    prgPassos->setObjectName(QStringLiteral("prgPassos"));
    prgPassos->setRange(0, 0);
    layout->addWidget(prgPassos);
}

void TFirstStartProgress::ShowStep(const QString &step, int done, int total)
{
    lblPasso->setText(step);
    if (total > 0) {
        prgPassos->setRange(0, total);
        prgPassos->setValue(qBound(0, done, total));
    } else {
        prgPassos->setRange(0, 0);
    }
    if (!isVisible())
        show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

SetupProgress TFirstStartProgress::Reporter()
{
    return [this](const QString &step, int done, int total) { ShowStep(step, done, total); };
}

// The run cannot be stopped half-way: the window stays until the database is made.
void TFirstStartProgress::closeEvent(QCloseEvent *e)
{
    e->ignore();
}

void TFirstStartProgress::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(e);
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
