#include "framework/report/DockHost.h"

#include <QTabWidget>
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
    // By the time `destroyed` arrives the widget has left its tab, so the host sees the
    // tabs as they are after the close.
    QObject::connect(window, &QObject::destroyed, [] {
        if (DockHost *h = dockHost())
            h->afterDockedFormClose();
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
