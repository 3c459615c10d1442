#pragma once
// RunProgram(StartupHooks): VtPelmora's entry: context and configuration, the Gatrel library and its
// splash, the database, the version check, the main window and the shared forms, then the
// message loop. Log-in and company choice happen at the main window's first activation.

#include <QList>
#include <QString>
#include <functional>

class GuardedApplication;
class QMainWindow;

struct StartupHooks
{
    // Creates the program's main window (the first form created).
    std::function<QMainWindow *()> createMainWindow;
    // Creates the forms the whole run shares, after the main window, in their order.
    QList<std::function<void()>> createSharedForms;
    // Access ids of the menu items, for the first start's supervisor and master login.
    QList<int> menuAccessIds;
    // Loads the Gatrel library; tests may point it elsewhere. Default: the program's folder.
    std::function<void()> loadGatrel;
    // Called once the message loop runs (tests queue their checks and the quit here).
    std::function<void()> onLoopStarted;
    // Frees the shared forms when the message loop has ended, before the main window goes.
    std::function<void()> freeSharedForms;
};

// What the run did, for the in-process start-up test.
struct StartupReport
{
    int configReads = 0;
    bool firstStart = false;
    bool mainConnectionOpen = false;
    bool checkConnectionOpened = false;
    bool versionMismatch = false;
    bool mainWindowCreated = false;
    bool loopRan = false;
    QString error;   // the message shown when start-up ended on an error
};

// Runs the program; returns the process exit code.
int RunProgram(GuardedApplication &app, const StartupHooks &hooks, StartupReport *report = nullptr);

// The fixed texts set at start-up.
inline constexpr const char *kSystemName = "Pelmora";
inline constexpr const char *kSystemTitle = "Valtri NuvraPelmora";
inline constexpr const char *kHelpFile = "VtPelmoraHelp.chm";
