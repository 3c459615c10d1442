#pragma once
// MessageBoxParent and the notices over a window: the boxes of MessageBoxes.h open over the window
// their caller names, else over the active window. A dialog that speaks while another of its
// windows (a progress) comes and goes names itself, so that its message never opens behind it.
//
//   ShowInfo(this, QStringLiteral("Importação gerada com sucesso !"));
//   { MessageBoxParent over(this); if (Confirm(...)) ...; }

#include <QPointer>
#include <QString>
#include <QWidget>

// The window the boxes of its scope open over; scopes nest, the innermost one counts.
class MessageBoxParent
{
public:
    explicit MessageBoxParent(QWidget *parent);
    ~MessageBoxParent();
    MessageBoxParent(const MessageBoxParent &) = delete;
    MessageBoxParent &operator=(const MessageBoxParent &) = delete;

    // The innermost scope's window; nullptr outside any scope (or once that window is gone).
    static QWidget *Current();

private:
    QPointer<QWidget> m_previous;
};

// ShowError, ShowWarning and ShowInfo (MessageBoxes.h) over the window given.
void ShowError(QWidget *parent, const QString &message);
void ShowWarning(QWidget *parent, const QString &message);
void ShowInfo(QWidget *parent, const QString &message);
