#include "framework/mainwin/ScreenFactory.h"

#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/mainwin/MainWindowBase.h"

#include <QDialog>
#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QTabWidget>

TCreateFormFactory::TCreateFormFactory(TMenuSecurity *accessItem, Tdef_sysMain *mainForm)
    : AccessItem(accessItem), MainForm(mainForm ? mainForm : MainWindow())
{
}

QWidget *TCreateFormFactory::create(TMenuSecurity *access)
{
    if (!FormClass)
        RaiseSysError(QStringLiteral("TCreateFormFactory: classe do formulário não informada"));
    Form = FormClass(access);
    if (!Form)
        RaiseSysError(QStringLiteral("TCreateFormFactory: o formulário não foi criado"));
    // Owned by nobody: it frees itself when closed.
    Form->setAttribute(Qt::WA_DeleteOnClose);
    return Form;
}

void TCreateFormFactory::placeAndDock(bool dock)
{
    const int left = MainForm && MainForm->def_SizePanel && !MainForm->def_SizePanel->isHidden()
                         ? MainForm->def_SizePanel->width() + 5
                         : 5;
    // The base forms are designed to stay on top; as screens they are normal windows.
    Form->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    SetDockable(Form, true);
    if (dock && MainForm) {
        MainForm->DockForm(Form);
    } else {
        Form->setParent(nullptr, Qt::Window);
        const QPoint origin = MainForm ? MainForm->geometry().topLeft() : QPoint();
        Form->move(origin + QPoint(left, 80));
    }
}

QWidget *TCreateFormFactory::CreateDockedDialog(bool dock)
{
    create(AccessItem);
    placeAndDock(dock);
    if (MainForm)
        MainForm->update();
    Form->show();
    return Form;
}

QWidget *TCreateFormFactory::CreateDockedForm(bool dock)
{
    create(nullptr);
    placeAndDock(dock);
    Form->show();
    if (MainForm)
        MainForm->update();
    return Form;
}

QWidget *TCreateFormFactory::CreateCenteredForm(bool modal)
{
    create(nullptr);
    // Never a dock site nor dockable by dragging.
    SetDockable(Form, false);
    Form->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (!Form->isWindow())
        Form->setParent(nullptr, Qt::Window);
    Form->adjustSize();
    if (MainForm) {
        const QRect main = MainForm->frameGeometry();
        Form->move(main.center() - QPoint(Form->width() / 2, Form->height() / 2));
    }
    if (modal) {
        QPointer<QWidget> form = Form;
        if (auto *dialog = qobject_cast<QDialog *>(Form)) {
            dialog->exec();
        } else {
            Form->setWindowModality(Qt::ApplicationModal);
            QEventLoop loop;
            QObject::connect(Form, &QObject::destroyed, &loop, &QEventLoop::quit);
            Form->show();
            loop.exec();
        }
        if (!form)
            Form = nullptr;
    }
    if (MainForm)
        MainForm->update();
    return Form;
}

namespace {

QHash<QString, QPointer<QWidget>> &commandScreens()
{
    static QHash<QString, QPointer<QWidget>> screens;
    return screens;
}

} // namespace

void RememberCommandScreen(const QString &command, QWidget *screen)
{
    if (screen)
        commandScreens().insert(command.toLower(), screen);
}

QWidget *OpenCommandScreen(const QString &command)
{
    const auto it = commandScreens().constFind(command.toLower());
    if (it == commandScreens().constEnd())
        return nullptr;
    QWidget *screen = it->data();
    // Open: a tab of the main window, or a floating window on screen.
    Tdef_sysMain *main = MainWindow();
    const bool docked = screen && main && main->def_PageControl && main->def_PageControl->indexOf(screen) >= 0;
    if (!screen || (!docked && !(screen->isWindow() && screen->isVisible()))) {
        commandScreens().remove(command.toLower());
        return nullptr;
    }
    return screen;
}

void BringScreenForward(QWidget *screen)
{
    if (!screen)
        return;
    Tdef_sysMain *main = MainWindow();
    const int tab = main && main->def_PageControl ? main->def_PageControl->indexOf(screen) : -1;
    if (tab >= 0) {
        main->def_PageControl->setCurrentIndex(tab);
        screen->setFocus();
        return;
    }
    screen->show();
    screen->raise();
    screen->activateWindow();
}

void ShowDockedForm(QWidget *mainWindow, const std::function<QWidget *()> &create)
{
    TCreateFormFactory f(nullptr, qobject_cast<Tdef_sysMain *>(mainWindow));
    f.FormClass = [&create](TMenuSecurity *) { return create(); };
    try {
        f.CreateDockedForm(true);
    } catch (const std::exception &e) {
        ShowError(errorText(e));
    }
}

void KeepDialog(QWidget *dialog)
{
    if (!dialog)
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    SetDockable(dialog, false);
    if (dialog->parentWidget())
        dialog->setParent(nullptr, dialog->windowFlags() | Qt::Window);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (Tdef_sysMain *main = MainWindow()) {
        const QRect frame = main->frameGeometry();
        dialog->move(frame.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
}
