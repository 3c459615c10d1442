#pragma once
// WaitCursor, the hourglass while the database works; the previous cursor comes back in every case,
// also when the work fails. Without a GUI application (tools, some tests) it does nothing, and
// inside another one (each statement of a save) it leaves the hourglass already shown as it is.

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

class WaitCursor
{
public:
    WaitCursor() : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (!m_on)
            return;
        const QCursor *shown = QGuiApplication::overrideCursor();
        if (shown && shown->shape() == Qt::WaitCursor)
            m_on = false;
        else
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_on;
};
