#pragma once
// WaitCursor, the hourglass while the database works; the previous cursor comes back in every case,
// also when the work fails. Without a GUI application (tools, some tests), or off the GUI thread,
// it does nothing, and inside another one (each statement of a save) it leaves the hourglass
// already shown as it is.
//
// The hourglass goes when the event loop next runs, the first moment the screen can show the
// cursor again: statements written one after another in a loop (an import, a batch of records)
// show it once, instead of setting and restoring the application's cursor per statement. A
// WaitCursor that starts while that restore waits keeps the hourglass up for its own work.

class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_counted = false;   // on the GUI thread of a GUI application
    bool m_on = false;        // this one showed the hourglass
};
