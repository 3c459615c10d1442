#pragma once
// The screen factory: a command creates its screen through a short-lived TCreateFormFactory,
// which docks it into the main window's page control as the new active tab, or shows it centred
// over the main window. The form belongs to the application (it has no owner), frees itself when
// closed and then calls AfterDockedFormClose.
//
//   TCreateFormFactory f(item);                       // the menu item that ran the command
//   f.FormClass = [](TMenuSecurity *access) { return new TDlgCadEmpresa(access); };
//   f.CreateDockedDialog(true);

#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

class TMenuSecurity;
class Tdef_sysMain;

class TCreateFormFactory
{
public:
    // The main window defaults to the program's main window.
    explicit TCreateFormFactory(TMenuSecurity *accessItem = nullptr, Tdef_sysMain *mainForm = nullptr);

    TMenuSecurity *AccessItem = nullptr;   // its rights travel into a register screen
    Tdef_sysMain *MainForm = nullptr;
    // Creates the form; register screens take the access item, other screens are given null.
    std::function<QWidget *(TMenuSecurity *accessItem)> FormClass;
    QWidget *Form = nullptr;               // the created form (also each operation's result)

    // A register screen, created with the access item; docked as the new active tab when Dock,
    // else shown floating beside the side panel.
    QWidget *CreateDockedDialog(bool dock);
    // Any other screen (dialogs, report forms, assessment screens), the same way.
    QWidget *CreateDockedForm(bool dock);
    // Centred on the main window, never docked; shown modally (returning when it closes) when
    // Modal, else left for the caller to show.
    QWidget *CreateCenteredForm(bool modal);

private:
    QWidget *create(TMenuSecurity *access);
    void placeAndDock(bool dock);
};

// One screen per command: the screen a command opened is remembered while it is open, and the
// command chosen again brings it forward (its tab becomes the current one, a floating screen is
// raised) instead of opening a second copy.
void RememberCommandScreen(const QString &command, QWidget *screen);
// The open screen of the command (compared without regard to case), or null.
QWidget *OpenCommandScreen(const QString &command);
void BringScreenForward(QWidget *screen);

// The screens the main window's own items open (log viewer, browser tab): created, docked as the
// new active tab of mainWindow and shown; a failure is shown in an error box.
void ShowDockedForm(QWidget *mainWindow, const std::function<QWidget *()> &create);

// A dialog a screen keeps between shows (a picker that remembers its checks, the small dialogs of
// the entry screens) has one owner: the screen's smart pointer. So it has no Qt parent (the parent
// would free it too) and does not free itself when closed (QDialog::exec frees such a dialog as
// its loop ends, under the pointer that still holds it). KeepDialog makes a made dialog so and
// centres it on the main window; MakeKeptDialog makes one.
void KeepDialog(QWidget *dialog);

template <class T, class... Args>
std::unique_ptr<T> MakeKeptDialog(Args &&...args)
{
    auto dialog = std::make_unique<T>(std::forward<Args>(args)...);
    KeepDialog(dialog.get());
    return dialog;
}
