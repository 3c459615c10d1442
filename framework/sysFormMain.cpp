#include "framework/sysFormMain.h"

#include "framework/sysControl.h"
#include "framework/sysDataModules.h"
#include "framework/sysServiceEvent.h"

#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>

namespace {
QPointer<Tdef_sysMain> g_mainWindow;
}

Tdef_sysMain *MainWindow()
{
    return g_mainWindow.data();
}

Tdef_sysMain::Tdef_sysMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("def_sysMain"));
    if (!g_mainWindow)
        g_mainWindow = this;
    def_mnuMain = menuBar();
    def_mnuMain->setObjectName(QStringLiteral("def_mnuMain"));
    def_PageControl = new QTabWidget(this);
    def_PageControl->setObjectName(QStringLiteral("def_PageControl"));
    def_PageControl->setDocumentMode(true);
    setCentralWidget(def_PageControl);
    if (sysControl)
        setWindowTitle(sysControl->Title + QStringLiteral(" ") + sysControl->Version);
    // The check connection has done its work once the window exists.
    if (sysDataModules)
        sysDataModules->ValtConection->Close();
}

Tdef_sysMain::~Tdef_sysMain() = default;

void Tdef_sysMain::SystemNotify(int)
{
}

bool Tdef_sysMain::ServiceMessage(int code, quintptr &result)
{
    switch (code) {
    case SERVICE_CONTEXT:
        result = reinterpret_cast<quintptr>(sysControl);
        return true;
    case SERVICE_DATAMODULE:
        result = reinterpret_cast<quintptr>(sysDataModules);
        return true;
    case SERVICE_MAINMENU:
        result = reinterpret_cast<quintptr>(def_mnuMain);
        return true;
    case SERVICE_RECORD_SAVED:
        SystemNotify(code);
        return true;
    default:
        return false;
    }
}

bool Tdef_sysMain::event(QEvent *e)
{
    if (e->type() == WM_SYS_SERVICE) {
        auto *se = static_cast<TServiceEvent *>(e);
        quintptr result = 0;
        ServiceMessage(se->code(), result);
        se->setResult(result);
        return true;
    }
    return QMainWindow::event(e);
}
