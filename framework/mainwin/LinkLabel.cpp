#include "framework/mainwin/LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace {

// The longest address a link opens, as its text field always held.
constexpr int kMaxLink = 255;

LinkOpener &opener()
{
    static LinkOpener o;
    return o;
}

} // namespace

void SetLinkOpener(LinkOpener o)
{
    opener() = std::move(o);
}

void OpenLink(const QString &link)
{
    if (opener())
        opener()(link);
    else
        QDesktopServices::openUrl(QUrl(link));
}

TShellLink::TShellLink(QWidget *parent) : TShellLink(QString(), parent) {}

TShellLink::TShellLink(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    FocusFont = font();
    FocusFont.setUnderline(true);
}

void TShellLink::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !Link.isEmpty() && Link.size() <= kMaxLink)
        OpenLink(Link);
    // The click goes on to the form too (the about box closes on any click).
    event->ignore();
}

void TShellLink::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    if (!m_inside) {
        m_inside = true;
        m_savedFont = font();
        setFont(FocusFont);
    }
    if (OnMouseEnter)
        OnMouseEnter();
}

void TShellLink::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    if (m_inside) {
        m_inside = false;
        setFont(m_savedFont);
    }
    if (OnMouseLeave)
        OnMouseLeave();
}
