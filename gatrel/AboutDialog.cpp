#include "gatrel/AboutDialog.h"

#include "gatrel/ProductPictures.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

namespace {

const char kHomepage[] = "www.valtri.com.br";
const char kSupportEmail[] = "suporte@valtri.com.br";

// A label that hands its clicks to the form, so a click on it closes the box too.
class ClickThroughLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent *event) override { event->ignore(); }
};

// A link: a click opens its address and, like any click, closes the box.
class LinkLabel : public QLabel
{
public:
    LinkLabel(const QString &text, QUrl link, QWidget *parent)
        : QLabel(text, parent), m_link(std::move(link))
    {
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        QDesktopServices::openUrl(m_link);
        event->ignore();
    }

private:
    QUrl m_link;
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
    linkHomepage = new LinkLabel(QString::fromLatin1(kHomepage),
                                 QUrl(QStringLiteral("http://") + QString::fromLatin1(kHomepage)), this);
    linkHomepage->setObjectName(QStringLiteral("linkHomepage"));
    linkHomepage->setStyleSheet(textStyle);
    linkHomepage->setGeometry(left + 84, top + 26, 260, 20);

    auto *lblEmail = new ClickThroughLabel(QStringLiteral("e-mail:"), this);
    lblEmail->setStyleSheet(textStyle);
    lblEmail->setGeometry(left, top + 48, 80, 20);
    linkEmail = new LinkLabel(QString::fromLatin1(kSupportEmail),
                              QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kSupportEmail)), this);
    linkEmail->setObjectName(QStringLiteral("linkEmail"));
    linkEmail->setStyleSheet(textStyle);
    linkEmail->setGeometry(left + 84, top + 48, 260, 20);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TDlgSobre::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    accept();
}
