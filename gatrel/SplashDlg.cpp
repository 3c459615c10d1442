#include "gatrel/SplashDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TSplashDlg::TSplashDlg(const QString &systemName, const QString &title)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    Q_UNUSED(systemName);
    setObjectName(QStringLiteral("SplashDlg"));
    setWindowTitle(title);
    setFixedSize(554, 296);
    auto *wait = new QLabel(QStringLiteral("aguarde..."), this);
    wait->setObjectName(QStringLiteral("lblAguarde"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(wait, 0, Qt::AlignHCenter | Qt::AlignBottom);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
