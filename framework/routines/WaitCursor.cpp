#include "framework/routines/WaitCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace {

struct State
{
    int depth = 0;               // WaitCursors alive on the GUI thread
    bool restoreDue = false;     // the hourglass of one that ended, still to go
    bool restorePosted = false;  // its restore waits in the event loop
};

State &state()
{
    static State s;
    return s;
}

void restoreIfDue()
{
    State &s = state();
    s.restorePosted = false;
    if (s.restoreDue && s.depth == 0) {
        s.restoreDue = false;
        QGuiApplication::restoreOverrideCursor();
    }
}

} // namespace

WaitCursor::WaitCursor()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return;
    // Whether the application shows windows, asked once per application (only its own thread
    // gets here).
    static const QCoreApplication *asked = nullptr;
    static bool gui = false;
    if (app != asked) {
        asked = app;
        gui = qobject_cast<const QGuiApplication *>(app) != nullptr;
    }
    if (!gui)
        return;
    m_counted = true;
    State &s = state();
    if (s.depth++ > 0)
        return;   // inside another one: its hourglass
    if (s.restoreDue) {
        s.restoreDue = false;   // the hourglass still shown: this one keeps it
        m_on = true;
        return;
    }
    const QCursor *shown = QGuiApplication::overrideCursor();
    if (shown && shown->shape() == Qt::WaitCursor)
        return;   // someone else's hourglass
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_on = true;
}

WaitCursor::~WaitCursor()
{
    if (!m_counted)
        return;
    State &s = state();
    --s.depth;
    if (!m_on)
        return;
    s.restoreDue = true;
    if (s.restorePosted)
        return;
    s.restorePosted = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &restoreIfDue, Qt::QueuedConnection);
}
