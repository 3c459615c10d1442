#include "gatrel/DlgSobre.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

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

TDlgSobre::TDlgSobre(const QString &version)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("DlgSobre"));
    setWindowTitle(QStringLiteral("Sobre o Sistema"));
    setFixedSize(553, 299);
    LabelVersion = new ClickThroughLabel(QStringLiteral("Versão: %1").arg(version), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(LabelVersion, 0, Qt::AlignHCenter);
    layout->addStretch();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TDlgSobre::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    accept();
}
