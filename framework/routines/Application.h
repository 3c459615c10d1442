#pragma once
// GuardedApplication: the program's application object, which shows the errors that escape
// event handling.
//
// Every screen raises the framework's error and counts on the user seeing it. An exception
// that leaves a handler (a button's slot, a timer, a posted call) must not cross Qt's event
// loop, which would end the program and lose every open tab; the application object catches
// it where Qt hands the event over, shows it, and the message loop goes on. The program's
// start-up and the tests create this application object.

#include <QApplication>
#include <exception>

class GuardedApplication : public QApplication
{
    Q_OBJECT
public:
    GuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// The combo, spin box or date edit that a wheel event sent to the receiver would change
// although it does not have the focus; null when none. Such a field leaves the wheel to what
// holds it (the form scrolls): GuardedApplication passes the event on.
QWidget *WheelTakerWithoutFocus(QObject *receiver);

// Loads Qt's own Brazilian Portuguese texts (Debian's qt6-translations-l10n, in Qt's
// translations folder), so that file dialogs, standard buttons and context menus speak
// Portuguese whatever the machine's language; the program speaks nothing else. Returns how
// many catalogues were loaded (0 when the package is missing: Qt then speaks English).
int InstallPortugueseTranslations(QCoreApplication &app);

// Shows an error that escaped a handler: SilentAbort shows nothing (the screen has told the
// user already); the framework's errors, database errors and any other exception show their
// message in the "Erro" box of ShowError. While such a box is up, a further escaped error is
// only logged, so that a handler failing on every repaint cannot stack boxes without end.
void ShowEscapedException(std::exception_ptr error);
