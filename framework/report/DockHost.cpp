#include "framework/report/DockHost.h"

#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace report {

namespace {
DockHost *g_host = nullptr;
}

DockHost *dockHost()
{
    return g_host;
}

void setDockHost(DockHost *host)
{
    g_host = host;
}

void freeOnClose(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    // The widget is still among its tab control's children while `destroyed` runs; the host
    // is told once the event loop has taken the tab away, so it sees the tabs that are left.
    QObject::connect(window, &QObject::destroyed, [] {
        QTimer::singleShot(0, [] {
            if (DockHost *h = dockHost())
                h->afterDockedFormClose();
        });
    });
}

void dockWindow(QWidget *window, const QString &caption)
{
    freeOnClose(window);
    if (DockHost *h = dockHost()) {
        h->dockAsTab(window, caption);
    } else {
        window->setWindowTitle(caption);
        window->show();
    }
}

TabWidgetDockHost::TabWidgetDockHost(QTabWidget *tabs) : m_tabs(tabs) {}

void TabWidgetDockHost::dockAsTab(QWidget *window, const QString &caption)
{
    if (!m_tabs)
        return;
    window->setWindowTitle(caption);
    m_tabs->addTab(window, caption);
    m_tabs->setCurrentWidget(window);
    window->show();
}

void TabWidgetDockHost::afterDockedFormClose()
{
    ++m_closed;
    if (m_tabs && m_tabs->count() == 0 && onLastTabClosed)
        onLastTabClosed();
}

} // namespace report
