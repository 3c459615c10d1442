#pragma once
// DockHost, TabWidgetDockHost: where docked windows go, the main window's tab control. The
// report host and the preview dock as tabs through this interface and tell it when they
// close, so that it can restore its look when no tab is left. The program's main window
// registers itself as the host (Tdef_sysMain::DockForm and AfterDockedFormClose); tests
// register a plain QTabWidget through TabWidgetDockHost, which takes precedence. With
// neither, windows show on their own.

#include <QPointer>
#include <QString>
#include <functional>

class QTabWidget;
class QWidget;

class DockHost
{
public:
    virtual ~DockHost() = default;
    // Adds the window as a new tab and makes it the active page.
    virtual void dockAsTab(QWidget *window, const QString &caption) = 0;
    // A docked window is closing (it still exists; it is freed right after).
    virtual void afterDockedFormClose(QWidget *closingForm) = 0;
};

// The host set by setDockHost, else the main window's, else none.
DockHost *dockHost();
void setDockHost(DockHost *host);             // not owned; nullptr removes it
void setMainWindowDockHost(DockHost *host);   // the program's main window; not owned

// Docks `window` as a tab (or shows it alone) and makes closing it free it.
void dockWindow(QWidget *window, const QString &caption);
// The close half: the window frees itself when closed...
void freeOnClose(QWidget *window);
// ...and calls this from its close event once the close is accepted.
void notifyDockedClose(QWidget *window);

class TabWidgetDockHost : public DockHost
{
public:
    explicit TabWidgetDockHost(QTabWidget *tabs);
    void dockAsTab(QWidget *window, const QString &caption) override;
    void afterDockedFormClose(QWidget *closingForm) override;

    int closedCount() const { return m_closed; }
    std::function<void()> onLastTabClosed;

private:
    QPointer<QTabWidget> m_tabs;
    int m_closed = 0;
};
