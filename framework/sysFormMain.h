#pragma once
// The framework's base main window: the main menu, the tab control in which every screen
// docks, and the answers to the service message with which the Gatrel library and other
// modules reach the context object, the data module and the main menu.

#include <QMainWindow>

class QMenuBar;
class QTabWidget;

class Tdef_sysMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tdef_sysMain(QWidget *parent = nullptr);
    ~Tdef_sysMain() override;

    QMenuBar *def_mnuMain = nullptr;
    QTabWidget *def_PageControl = nullptr;

    // The hook of service code 1351 (a record was saved somewhere): nothing by default.
    virtual void SystemNotify(int code);

protected:
    bool event(QEvent *e) override;
    // Answers a service code; false for codes it does not know (the answer stays 0).
    virtual bool ServiceMessage(int code, quintptr &result);
};

// The program's main window, once created.
Tdef_sysMain *MainWindow();
