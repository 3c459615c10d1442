#pragma once
// Where docked windows go: the main window's tab control. The report host and the preview
// dock as tabs through this interface, and tell it when they close so that it can restore
// its look when no tab is left. The main window registers itself; tests use a plain
// QTabWidget through TabWidgetDockHost. Without a host, windows show on their own.

#include <QPointer>
#include <QString>
#include <functional>

class QTabWidget;
class QWidget;

namespace report {

class DockHost
{
public:
    virtual ~DockHost() = default;
    // Adds the window as a new tab and makes it the active page.
    virtual void dockAsTab(QWidget *window, const QString &caption) = 0;
    // A docked window has closed (and is gone from the tabs).
    virtual void afterDockedFormClose() = 0;
};

DockHost *dockHost();
void setDockHost(DockHost *host);   // not owned; nullptr removes it

// Docks `window` in the registered host (or shows it alone) and arranges that closing it frees
// it and then calls the host's afterDockedFormClose.
void dockWindow(QWidget *window, const QString &caption);
// The close half of dockWindow, for windows docked by someone else (the screen factory).
void freeOnClose(QWidget *window);

class TabWidgetDockHost : public DockHost
{
public:
    explicit TabWidgetDockHost(QTabWidget *tabs);
    void dockAsTab(QWidget *window, const QString &caption) override;
    void afterDockedFormClose() override;

    int closedCount() const { return m_closed; }
    std::function<void()> onLastTabClosed;

private:
    QPointer<QTabWidget> m_tabs;
    int m_closed = 0;
};

} // namespace report
