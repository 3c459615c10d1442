#include "framework/routines/ExecuteAndWait.h"

#include <QElapsedTimer>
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
    int code = -1;
    QElapsedTimer t;
    t.start();
    // The shell starts sleep and would then write the marker: killing only the shell would
    // leave sleep and the write behind.
    EXPECT_FALSE(ExecuteAndWait("/bin/sh", {"-c", "sleep 1; touch '" + marker + "'"}, code, true, 200));
    EXPECT_EQ(code, 0);
    EXPECT_LT(t.elapsed(), 900);
    QThread::msleep(1500);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(ExecuteAndWait, ACrashIsNotASuccess)
{
    int code = 0;
    EXPECT_FALSE(ExecuteAndWait("/bin/sh", {"-c", "kill -SEGV $$"}, code, true, 5000));
    EXPECT_EQ(code, -1);
}
