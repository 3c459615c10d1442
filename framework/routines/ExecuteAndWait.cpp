#include "framework/routines/ExecuteAndWait.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

bool ExecuteAndWait(const QString &program, const QStringList &arguments, int &exitCode,
                    bool hidden, int timeoutMs)
{
    Q_UNUSED(hidden);
    exitCode = 0;
    QProcess process;
    // The program reads nothing from us; a closed input keeps it from waiting on one.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Its own process group, so that a time-out also ends whatever it started (a launcher
    // script and the program behind it).
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return false;
    if (!process.waitForFinished(timeoutMs > 0 ? timeoutMs : -1)) {
        if (process.state() != QProcess::NotRunning) {
            const qint64 pid = process.processId();
            if (pid > 0)
                ::kill(-pid_t(pid), SIGKILL);
            process.kill();
            process.waitForFinished(-1);
        }
        exitCode = 0;
        return false;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        exitCode = -1;
        return false;
    }
    exitCode = process.exitCode();
    return true;
}
