#pragma once
// MessageBoxProvider: the five routines that speak to the user: three notices and two
// questions, with the same captions, icons and sounds everywhere.
//
// Every box goes through one MessageBoxProvider. The program uses the one that shows Qt
// message boxes; a test installs its own so that nothing waits for a click.

#include <QString>
#include <QStringList>

class MessageBoxProvider
{
public:
    enum class Icon { Error, Warning, Information, Question };
    enum class Sound { Short, Question };
    // The answers of the questions, as the system numbers them.
    enum Answer { Yes = 6, No = 7, Cancel = 2 };

    virtual ~MessageBoxProvider() = default;
    virtual void beep(Sound sound) = 0;
    // A notice with one OK button; returns when the user closed it.
    virtual void notify(Icon icon, const QString &caption, const QString &text) = 0;
    // A question with "&Sim" and "&Não" (and "Cancelar" when withCancel): Yes, No or Cancel.
    // Escape or the close box answers No without Cancel, Cancel with it.
    virtual int ask(const QString &caption, const QString &text, bool withCancel) = 0;
    // A line of text typed into a box with OK and Cancel, preset with value: true on OK,
    // value then holding what was typed. The base shows the Qt input box.
    virtual bool inputQuery(const QString &caption, const QString &prompt, QString &value);
};

// The provider in use (the Qt one unless another was installed).
MessageBoxProvider &messageBoxProvider();
// Installs a provider (not owned); nullptr puts the Qt one back.
void setMessageBoxProvider(MessageBoxProvider *provider);

// Short beep, then "Erro" with the error icon.
void ShowError(const QString &message);
// Short beep, then "Atenção!" with the warning icon.
void ShowWarning(const QString &message);
// Short beep, then "Informação" with the information icon.
void ShowInfo(const QString &message);
// "Confirmação" with "&Sim" and "&Não", no beep: true on Sim (Escape and the close box say No).
bool Confirm(const QString &message);
// The question sound, then "Confirmação" with "&Sim", "&Não" and "Cancelar": 6, 7 or 2
// (the close box gives 2).
int ConfirmCancel(const QString &message);
// A box titled caption asking for one line of text (the prompt above the edit), preset with
// value: true on OK with value holding the text; Cancel leaves value as it was.
bool InputQuery(const QString &caption, const QString &prompt, QString &value);
