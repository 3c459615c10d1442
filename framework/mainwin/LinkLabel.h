#pragma once
// TShellLink: a label that opens its address with the desktop when clicked (the update guide's
// download links, the about box's home page and e-mail). The pointer over it swaps its font for
// FocusFont and raises OnMouseEnter; leaving gives the font back and raises OnMouseLeave.
//
// Links are opened through one replaceable opener, so that tests see what would be opened and
// nothing is started on the test machine.

#include <QFont>
#include <QLabel>
#include <functional>

// Opens an address with the desktop (QDesktopServices) unless a test has put its own opener.
using LinkOpener = std::function<void(const QString &link)>;
// Installs an opener; an empty one puts the desktop's back.
void SetLinkOpener(LinkOpener opener);
void OpenLink(const QString &link);

class TShellLink : public QLabel
{
    Q_OBJECT
public:
    explicit TShellLink(QWidget *parent = nullptr);
    TShellLink(const QString &text, QWidget *parent = nullptr);

    // The address a click opens: nothing when empty or longer than 255 characters.
    QString Link;
    // The font while the pointer is over the label (underlined by default).
    QFont FocusFont;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont m_savedFont;
    bool m_inside = false;
};
