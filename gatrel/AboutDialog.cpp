#include "gatrel/AboutDialog.h"

#include "framework/config/Configuration.h"
#include "framework/mainwin/LinkLabel.h"
#include "gatrel/ProductPictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

namespace {

// A label that hands its clicks to the form, so a click on it closes the box too.
class ClickThroughLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent *event) override { event->ignore(); }
};

} // namespace

TDlgSobre::TDlgSobre(const QString &systemName, const QString &versionText)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("DlgSobre"));
    setWindowTitle(QStringLiteral("Sobre o Sistema"));
    setFixedSize(553, 299);
    // Dark under the pictures, so the white texts read also when no picture is shown.
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor(0x30, 0x3a, 0x46));
    setPalette(ground);
    setAutoFillBackground(true);

    auto picture = [this](Product product, const char *name) {
        return PlaceProductPicture(new ClickThroughLabel(this), product, name);
    };
    imgAccounting = picture(Product::Accounting, "imgAccounting");
    imgFiscal = picture(Product::Fiscal, "imgFiscal");
    imgPayroll = picture(Product::Payroll, "imgPayroll");
    imgManagement = picture(Product::Management, "imgManagement");

    if (systemName == QLatin1String("Kolvar"))
        imgAccounting->show();
    if (systemName == QLatin1String("Pelmora"))
        imgFiscal->show();
    if (systemName == QLatin1String("Pagon"))
        imgPayroll->show();
    if (systemName == QLatin1String("Zimber"))
        imgManagement->show();

    const QString textStyle = QStringLiteral("color: white; background: transparent;");
    const int left = 40, top = 206;
    LabelVersion = new ClickThroughLabel(QStringLiteral("Versão: %1").arg(versionText), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    QFont bold = LabelVersion->font();
    bold.setBold(true);
    LabelVersion->setFont(bold);
    LabelVersion->setStyleSheet(textStyle);
    LabelVersion->setGeometry(left, top, 300, 20);

    auto *lblHomepage = new ClickThroughLabel(QStringLiteral("homepage :"), this);
    lblHomepage->setStyleSheet(textStyle);
    lblHomepage->setGeometry(left, top + 26, 80, 20);
    // A click on a link opens it and, like any click, closes the box. The links are underlined,
    // and bold while the pointer is over them.
    auto link = [&](const QString &text, const QString &address, const char *name, int y) {
        auto *l = new TShellLink(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->Link = address;
        QFont underlined = l->font();
        underlined.setUnderline(true);
        l->setFont(underlined);
        l->FocusFont = underlined;
        l->FocusFont.setBold(true);
        l->setStyleSheet(textStyle);
        l->setGeometry(left + 84, y, 260, 20);
        return l;
    };
    linkHomepage = link(QString::fromLatin1(kMakerWebAddress), DefaultHomePage(), "linkHomepage", top + 26);

    auto *lblEmail = new ClickThroughLabel(QStringLiteral("e-mail:"), this);
    lblEmail->setStyleSheet(textStyle);
    lblEmail->setGeometry(left, top + 48, 80, 20);
    linkEmail = link(QString::fromLatin1(kMakerSupportEmail),
                     QStringLiteral("mailto:") + QString::fromLatin1(kMakerSupportEmail), "linkEmail", top + 48);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TDlgSobre::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    accept();
}
