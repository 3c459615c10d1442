#include "gatrel/SplashScreen.h"

#include "gatrel/ProductPictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TSplashDlg::TSplashDlg(const QString &systemName, const QString &title)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SplashDlg"));
    setWindowTitle(title);
    setFixedSize(554, 296);
    setAutoFillBackground(true);

    auto picture = [this](Product product, const char *name) {
        return PlaceProductPicture(new QLabel(this), product, name);
    };
    imgManagement = picture(Product::Management, "imgManagement");
    imgPayroll = picture(Product::Payroll, "imgPayroll");
    imgFiscal = picture(Product::Fiscal, "imgFiscal");
    imgAccounting = picture(Product::Accounting, "imgAccounting");
    imgAutomation = picture(Product::Automation, "imgAutomation");

    lblAguarde = new QLabel(QStringLiteral("aguarde..."), this);
    lblAguarde->setObjectName(QStringLiteral("lblAguarde"));
    QFont small = lblAguarde->font();
    small.setPointSize(8);
    lblAguarde->setFont(small);
    lblAguarde->adjustSize();
    lblAguarde->move(width() - lblAguarde->width() - 16, height() - lblAguarde->height() - 10);
    lblAguarde->raise();

    choosePictures(systemName, title);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TSplashDlg::choosePictures(const QString &systemName, const QString &title)
{
    // Each system name is tested on its own; of the titles only the first that matches counts.
    if (systemName == QLatin1String("Kolvar"))
        imgAccounting->show();
    if (systemName == QLatin1String("ZimberStandard"))
        imgManagement->show();
    if (systemName == QLatin1String("Pelmora"))
        imgFiscal->show();
    if (systemName == QLatin1String("Pagon"))
        imgPayroll->show();

    if (title == QLatin1String("Quimba"))
        imgAutomation->show();
    else if (title == QLatin1String("Valtri Zimber"))
        imgManagement->show();
    else if (title == QLatin1String("Valtri Pelmora"))
        imgFiscal->show();
}
