#pragma once
// TServiceEvent, the service message by which other modules reach the main window's context objects
// (and with which register screens are told about saves and rights). It is a custom event;
// sendEvent() for an answer, postEvent() where a notification needs none.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

constexpr QEvent::Type WM_SYS_SERVICE = static_cast<QEvent::Type>(QEvent::User + 161);

enum SysServiceCode {
    SERVICE_CONTEXT = 1347,      // answers the context object
    SERVICE_DATAMODULE = 1348,   // answers the framework data module
    SERVICE_MAINMENU = 1349,     // answers the main menu
    SERVICE_REFRESH_ACCESS = 1350,
    SERVICE_RECORD_SAVED = 1351,
};

class TServiceEvent : public QEvent
{
public:
    explicit TServiceEvent(int code) : QEvent(WM_SYS_SERVICE), m_code(code) {}
    int code() const { return m_code; }
    // The answer: a pointer for 1347 to 1349, 1 or 0 for the rest.
    void setResult(void *p) { m_result = reinterpret_cast<quintptr>(p); }
    void setResult(quintptr v) { m_result = v; }
    quintptr result() const { return m_result; }

private:
    int m_code;
    quintptr m_result = 0;
};

// Sends the service message and returns the answer (0 when the target does not answer).
inline quintptr SendServiceMessage(QObject *target, int code)
{
    if (!target)
        return 0;
    TServiceEvent ev(code);
    QCoreApplication::sendEvent(target, &ev);
    return ev.result();
}

inline void PostServiceMessage(QObject *target, int code)
{
    if (target)
        QCoreApplication::postEvent(target, new TServiceEvent(code));
}
