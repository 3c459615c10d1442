#include "backup/RestoreForm.h"

#include "backup/PathPicker.h"
#include "backup/SorvikMessages.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmRestore::TfrmRestore(SorvikMessages &messages, QWidget *parent)
    : QDialog(parent), m_messages(messages)
{
    setWindowTitle(QStringLiteral("Restaurar"));
    auto *group = new QGroupBox(QStringLiteral("Específicações para o arquivo "), this);
    auto *box = new QVBoxLayout(group);
    edtFileBackup = new PathPicker(PathPicker::Kind::File, QStringLiteral("Todos os arquivos (*)"), group);
    edtDirDestino = new PathPicker(PathPicker::Kind::Folder, QString(), group);
    auto *labFile = new QLabel(QStringLiteral("Localização do Arquivo de Backup"), group);
    auto *labDir = new QLabel(QStringLiteral("Diretório de destino"), group);
    labFile->setBuddy(edtFileBackup->edit());
    labDir->setBuddy(edtDirDestino->edit());
    box->addWidget(labFile);
    box->addWidget(edtFileBackup);
    box->addWidget(labDir);
    box->addWidget(edtDirDestino);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *start = buttons->addButton(QStringLiteral("&Iniciar"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &TfrmRestore::btnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void TfrmRestore::btnOkClick()
{
    if (edtFileBackup->text().trimmed().isEmpty()) {
        m_messages.MsgInfo(QStringLiteral("Informe a localização do arquivo de Backup !!!"));
        return;
    }
    if (edtDirDestino->text().trimmed().isEmpty()) {
        m_messages.MsgInfo(QStringLiteral("Informe a localização do Diretório de destino !!!"));
        return;
    }
    accept();
}
