#include "framework/config/VersionCheck.h"

#include "Version.h"

#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
VersionNoticeHandler g_noticeHandler;
}

QString ProgramVersionText()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(VT_VERSION_MAJOR)
        .arg(VT_VERSION_MINOR)
        .arg(VT_VERSION_PATCH)
        .arg(VT_VERSION_BUILD);
}

VersionCheckOutcome CompareVersions(const std::optional<QString> &databaseVersion, const QString &programVersion)
{
    if (!databaseVersion)
        return VersionCheckOutcome::NoCheck;
    return *databaseVersion == programVersion ? VersionCheckOutcome::Same : VersionCheckOutcome::Differ;
}

TfrmSobreVersion::TfrmSobreVersion(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSobreVersion"));
    setWindowTitle(QStringLiteral("Informação sobre a versão atual"));
    setFixedSize(312, 175);

    auto *band = new QWidget(this);
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(pal);
    auto *heading = new QLabel(QStringLiteral("ATENÇÃO !!! Versão do Programa está diferente da versão do Banco de Dados."), band);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(10, 8, 10, 8);
    bandLayout->addWidget(heading);

    lblVersaoBanco = new QLabel(this);
    lblVersaoBanco->setObjectName(QStringLiteral("lblVersaoBanco"));
    lblVersaoPrograma = new QLabel(this);
    lblVersaoPrograma->setObjectName(QStringLiteral("lblVersaoPrograma"));
    auto *rows = new QGridLayout;
    rows->setContentsMargins(10, 0, 10, 0);
    rows->addWidget(new QLabel(QStringLiteral("Versão Banco de Dados: "), this), 0, 0);
    rows->addWidget(lblVersaoBanco, 0, 1);
    rows->addWidget(new QLabel(QStringLiteral("Versão Programa: "), this), 1, 0);
    rows->addWidget(lblVersaoPrograma, 1, 1);
    rows->setColumnStretch(1, 1);

    auto *ok = new QPushButton(QStringLiteral("&Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->setContentsMargins(10, 0, 10, 8);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(band);
    layout->addLayout(rows);
    layout->addStretch();
    layout->addLayout(buttons);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmSobreVersion::setVersions(const QString &databaseVersion, const QString &programVersion)
{
    lblVersaoBanco->setText(databaseVersion);
    lblVersaoPrograma->setText(programVersion);
}

bool CheckVersion(const std::optional<QString> &databaseVersion, const QString &programVersion)
{
    if (CompareVersions(databaseVersion, programVersion) != VersionCheckOutcome::Differ)
        return false;
    if (g_noticeHandler) {
        g_noticeHandler(*databaseVersion, programVersion);
    } else {
        TfrmSobreVersion notice;
        notice.setVersions(*databaseVersion, programVersion);
        notice.exec();
    }
    return true;
}

void SetVersionNoticeHandler(VersionNoticeHandler handler)
{
    g_noticeHandler = std::move(handler);
}
