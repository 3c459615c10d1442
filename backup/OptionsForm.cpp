#include "backup/OptionsForm.h"

#include "backup/PathPicker.h"

#include <QCheckBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

namespace {

// Where the products keep their embedded databases: $XDG_DATA_HOME/Valtri.
QString productsDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Valtri");
}

} // namespace

TfrmOpcoes::TfrmOpcoes(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Opções"));
    // The products' databases are ".fdb" files (PELMORA.FDB); older installations kept ".gdb".
    const QString filter = QStringLiteral("Arquivos do Interbase (*.fdb *.gdb);;Todos os arquivos (*)");

    auto *files = new QGroupBox(QStringLiteral("Adicionar arquivos para:"), this);
    auto *filesLayout = new QVBoxLayout(files);
    auto addPicker = [&](const QString &caption) {
        auto *picker = new PathPicker(PathPicker::Kind::File, filter, files);
        picker->setStartFolder(productsDataFolder());
        auto *label = new QLabel(caption, files);
        label->setBuddy(picker->edit());
        filesLayout->addWidget(label);
        filesLayout->addWidget(picker);
        return picker;
    };
    edtFileNameKolvar = addPicker(QStringLiteral("Base de dados Kolvar"));
    edtFileNamePelmora = addPicker(QStringLiteral("Base de dados Pelmora"));
    edtFileNamePagon = addPicker(QStringLiteral("Base de dados Pagon"));
    edtFileNameTessor = addPicker(QStringLiteral("Base de dados Tessor"));

    auto *archive = new QGroupBox(QStringLiteral("Específicações para o arquivo "), this);
    auto *grid = new QGridLayout(archive);
    edtFileBackup = new QLineEdit(archive);
    chkMultiplosDiscos = new QCheckBox(QStringLiteral("Multiplos disquetes"), archive);
    labNumBytes = new QLabel(QStringLiteral("Tamanho Bytes"), archive);
    edtNumBytes = new QSpinBox(archive);
    edtNumBytes->setRange(BackupSettings::MinimumDiskSize, INT_MAX);
    edtNumBytes->setGroupSeparatorShown(false);
    labNumBytes->setBuddy(edtNumBytes);
    chkRecursoSubDir = new QCheckBox(QStringLiteral("Incluir SubPastas"), archive);
    grid->addWidget(edtFileBackup, 0, 0, 1, 3);
    grid->addWidget(chkMultiplosDiscos, 1, 0);
    grid->addWidget(labNumBytes, 1, 1, Qt::AlignRight);
    grid->addWidget(edtNumBytes, 1, 2);
    grid->addWidget(chkRecursoSubDir, 2, 0);
    connect(chkMultiplosDiscos, &QCheckBox::toggled, this, &TfrmOpcoes::chkMultiplosDiscosClick);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(files);
    layout->addWidget(archive);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    chkMultiplosDiscosClick();
}

void TfrmOpcoes::chkMultiplosDiscosClick()
{
    // The size only means something for a spanned archive.
    labNumBytes->setEnabled(chkMultiplosDiscos->isChecked());
    edtNumBytes->setEnabled(chkMultiplosDiscos->isChecked());
}

void TfrmOpcoes::load(const BackupSettings &s)
{
    edtFileNameKolvar->setText(s.kolvarDatabase);
    edtFileNamePelmora->setText(s.pelmoraDatabase);
    edtFileNamePagon->setText(s.pagonDatabase);
    edtFileNameTessor->setText(s.tessorDatabase);
    edtFileBackup->setText(s.backupArchive);
    chkMultiplosDiscos->setChecked(s.multipleDisks);
    edtNumBytes->setValue(s.diskSize);
    chkRecursoSubDir->setChecked(s.includeSubfolders);
    chkMultiplosDiscosClick();
}

void TfrmOpcoes::store(BackupSettings *s) const
{
    s->kolvarDatabase = edtFileNameKolvar->text();
    s->pelmoraDatabase = edtFileNamePelmora->text();
    s->pagonDatabase = edtFileNamePagon->text();
    s->tessorDatabase = edtFileNameTessor->text();
    s->backupArchive = edtFileBackup->text();
    s->multipleDisks = chkMultiplosDiscos->isChecked();
    s->diskSize = edtNumBytes->value();
    s->includeSubfolders = chkRecursoSubDir->isChecked();
}
