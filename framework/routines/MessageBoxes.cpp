#include "framework/routines/MessageBoxes.h"
#include "framework/routines/MessageBoxParent.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QPointer<QWidget> g_parent;

// The window a box opens over: the one its caller named, else the active one.
QWidget *ownerWindow()
{
    return g_parent ? g_parent.data() : QApplication::activeWindow();
}

class QtMessageBoxProvider : public MessageBoxProvider
{
public:
    void beep(Sound) override
    {
        // The desktop has one bell; the question sound is that bell too.
        QApplication::beep();
    }

    void notify(Icon icon, const QString &caption, const QString &text) override
    {
        QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, ownerWindow());
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    int ask(const QString &caption, const QString &text, bool withCancel) override
    {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton,
                        ownerWindow());
        box.setTextFormat(Qt::PlainText);
        // The messages ask to answer "SIM" or "NÃO": the buttons say those words.
        QPushButton *yes = box.addButton(QStringLiteral("&Sim"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("&Não"), QMessageBox::NoRole);
        QPushButton *cancel =
            withCancel ? box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole) : nullptr;
        box.setDefaultButton(yes);
        box.setEscapeButton(withCancel ? cancel : no);
        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        if (clicked == yes)
            return Yes;
        if (clicked == no)
            return No;
        return withCancel ? Cancel : No;
    }

private:
    static QMessageBox::Icon toQt(Icon icon)
    {
        switch (icon) {
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Question:
            return QMessageBox::Question;
        }
        return QMessageBox::NoIcon;
    }
};

QtMessageBoxProvider &qtProvider()
{
    static QtMessageBoxProvider p;
    return p;
}

MessageBoxProvider *g_provider = nullptr;

} // namespace

bool MessageBoxProvider::inputQuery(const QString &caption, const QString &prompt, QString &value)
{
    bool ok = false;
    const QString typed =
        QInputDialog::getText(ownerWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = typed;
    return ok;
}

MessageBoxParent::MessageBoxParent(QWidget *parent) : m_previous(g_parent)
{
    g_parent = parent;
}

MessageBoxParent::~MessageBoxParent()
{
    g_parent = m_previous;
}

QWidget *MessageBoxParent::Current()
{
    return g_parent.data();
}

MessageBoxProvider &messageBoxProvider()
{
    return g_provider ? *g_provider : qtProvider();
}

void setMessageBoxProvider(MessageBoxProvider *provider)
{
    g_provider = provider;
}

void ShowError(const QString &message)
{
    MessageBoxProvider &p = messageBoxProvider();
    p.beep(MessageBoxProvider::Sound::Short);
    p.notify(MessageBoxProvider::Icon::Error, QStringLiteral("Erro"), message);
}

void ShowWarning(const QString &message)
{
    MessageBoxProvider &p = messageBoxProvider();
    p.beep(MessageBoxProvider::Sound::Short);
    p.notify(MessageBoxProvider::Icon::Warning, QStringLiteral("Atenção!"), message);
}

void ShowInfo(const QString &message)
{
    MessageBoxProvider &p = messageBoxProvider();
    p.beep(MessageBoxProvider::Sound::Short);
    p.notify(MessageBoxProvider::Icon::Information, QStringLiteral("Informação"), message);
}

void ShowError(QWidget *parent, const QString &message)
{
    MessageBoxParent over(parent);
    ShowError(message);
}

void ShowWarning(QWidget *parent, const QString &message)
{
    MessageBoxParent over(parent);
    ShowWarning(message);
}

void ShowInfo(QWidget *parent, const QString &message)
{
    MessageBoxParent over(parent);
    ShowInfo(message);
}

bool Confirm(const QString &message)
{
    return messageBoxProvider().ask(QStringLiteral("Confirmação"), message, false)
           == MessageBoxProvider::Yes;
}

int ConfirmCancel(const QString &message)
{
    MessageBoxProvider &p = messageBoxProvider();
    p.beep(MessageBoxProvider::Sound::Question);
    const int answer = p.ask(QStringLiteral("Confirmação"), message, true);
    return answer == MessageBoxProvider::Yes || answer == MessageBoxProvider::No
               ? answer
               : int(MessageBoxProvider::Cancel);
}

bool InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    return messageBoxProvider().inputQuery(caption, prompt, value);
}
