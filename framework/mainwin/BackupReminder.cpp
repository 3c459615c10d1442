#include "framework/mainwin/BackupReminder.h"
#include "framework/mainwin/DialogRunner.h"

#include "framework/config/Configuration.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The maker's support telephone (its e-mail and site are the context object's).
const char kSupportPhone[] = "(11) 3456-7890";
} // namespace

TsysDlgViewAlertaBackup::TsysDlgViewAlertaBackup(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("sysDlgViewAlertaBackup"));
    setWindowTitle(QStringLiteral("Backup"));
    setFixedSize(402, 223);

    auto *picture = new QLabel(this);
    // The desktop's disk picture where the theme has one; the style's own disk is a 16-pixel
    // glyph, lost beside the text, so the information picture stands in for it.
    const QIcon disk = QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                                        style()->standardIcon(QStyle::SP_MessageBoxInformation));
    picture->setPixmap(disk.pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);

    auto *text = new QLabel(this);
    text->setObjectName(QStringLiteral("labTexto"));
    text->setTextFormat(Qt::RichText);
    text->setOpenExternalLinks(true);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);   // level with the picture
    text->setText(QStringLiteral("<b>Prezado usuário, faça backup periodicamente.</b><br>"
                                 "Orientações fale com o suporte Valtri.<br>"
                                 "email: <a href=\"mailto:%1\">%1</a><br>"
                                 "site: <a href=\"http://%2\">%2</a><br><br>"
                                 "telefone: %3")
                      .arg(QString::fromLatin1(kMakerSupportEmail), QString::fromLatin1(kMakerWebAddress),
                           QString::fromLatin1(kSupportPhone)));

    chkExibir = new QCheckBox(QStringLiteral("Não exibir esta mensagem novamente"), this);
    chkExibir->setObjectName(QStringLiteral("chkExibir"));
    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(text, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(chkExibir, 1);
    bottom->addWidget(btnOk);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
}

int TsysDlgViewAlertaBackup::Run()
{
    return DialogRunner<TsysDlgViewAlertaBackup>::run(*this);
}

void TsysDlgViewAlertaBackup::SetRunner(Runner r)
{
    DialogRunner<TsysDlgViewAlertaBackup>::set(std::move(r));
}

void ShowBackupAlert()
{
    if (!sysControl || !sysControl->AlertaBackup)
        return;
    TsysDlgViewAlertaBackup dlg;
    dlg.Run();
    sysControl->AlertaBackup = !dlg.chkExibir->isChecked();
}
