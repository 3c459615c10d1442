#include "framework/mainwin/DockHost.h"

#include <QTabWidget>
#include <QWidget>

namespace {

DockHost *g_host = nullptr;
DockHost *g_mainWindowHost = nullptr;

} // namespace

DockHost *dockHost()
{
    return g_host ? g_host : g_mainWindowHost;
}

void setDockHost(DockHost *host)
{
    g_host = host;
}

void setMainWindowDockHost(DockHost *host)
{
    g_mainWindowHost = host;
}

void freeOnClose(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose, true);
}

void notifyDockedClose(QWidget *window)
{
    if (DockHost *h = dockHost())
        h->afterDockedFormClose(window);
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

void TabWidgetDockHost::afterDockedFormClose(QWidget *closingForm)
{
    ++m_closed;
    if (!m_tabs)
        return;
    const int left = m_tabs->count() - (closingForm && m_tabs->indexOf(closingForm) >= 0 ? 1 : 0);
    if (left == 0 && onLastTabClosed)
        onLastTabClosed();
}
