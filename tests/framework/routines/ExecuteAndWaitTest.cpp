#include "framework/routines/ExecuteAndWait.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

TEST(ExecuteAndWait, ReturnsTheExitCode)
{
    int code = -5;
    EXPECT_TRUE(ExecuteAndWait("/bin/sh", {"-c", "exit 3"}, code, true, 5000));
    EXPECT_EQ(code, 3);
    // A time-out of 0 waits as long as the program runs.
    EXPECT_TRUE(ExecuteAndWait("/bin/sh", {"-c", "sleep 0.3; exit 4"}, code, false, 0));
    EXPECT_EQ(code, 4);
}

TEST(ExecuteAndWait, ArgumentsReachTheProgramAsGiven)
{
    // One argument with blanks, a quote and a semicolon stays one argument: no shell reads it.
    int code = -1;
    EXPECT_TRUE(ExecuteAndWait("/bin/sh", {"-c", "exit $#", "sh", "a b'; exit 9"}, code, true, 5000));
    EXPECT_EQ(code, 1);
}

TEST(ExecuteAndWait, AProgramThatCannotStartGivesFalseAndZero)
{
    int code = -1;
    EXPECT_FALSE(ExecuteAndWait("/nao/existe/programa", {}, code, true, 1000));
    EXPECT_EQ(code, 0);
}

TEST(ExecuteAndWait, TheTimeOutKillsTheProgramAndWhatItStarted)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("ainda-vivo");
    const QString child = dir.filePath("filho.pid");
    int code = -1;
    // The shell starts a long sleep (noting its pid) and would then write the marker: killing
    // only the shell would leave the sleep and the write behind. The time-out (200 ms) is far
    // shorter than the sleep, so a false answer is the time-out's, however slow the machine.
    EXPECT_FALSE(ExecuteAndWait("/bin/sh",
                                {"-c", "sleep 120 & echo $! > '" + child + "'; wait; touch '" + marker + "'"}, code,
                                true, 200));
    EXPECT_EQ(code, 0);
    // The sleep the shell started is gone too (or only waits to be reaped), not left running.
    QFile pidFile(child);
    if (pidFile.open(QIODevice::ReadOnly)) {
        const QByteArray pid = pidFile.readAll().trimmed();
        ASSERT_FALSE(pid.isEmpty());
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
        QByteArray state;
        for (int i = 0; i < 100 && stat.exists(); ++i) {   // the kill's signal may still be on its way
            if (stat.open(QIODevice::ReadOnly)) {
                state = stat.readAll();
                stat.close();
            }
            if (!stat.exists() || state.contains(") Z "))
                break;
            QThread::msleep(50);
        }
        EXPECT_TRUE(!stat.exists() || state.contains(") Z ")) << state.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(ExecuteAndWait, ACrashIsNotASuccess)
{
    int code = 0;
    EXPECT_FALSE(ExecuteAndWait("/bin/sh", {"-c", "kill -SEGV $$"}, code, true, 5000));
    EXPECT_EQ(code, -1);
}
