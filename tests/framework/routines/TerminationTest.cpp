// A SIGTERM given to the program while a long run writes its file: the run sees the request at
// its next test of its cancel flag and stops, the earlier file left as it was, and the event
// loops the program would open afterwards (a message box's) return at once. A run given SIGTERM
// used to go on to its end, minutes later.

#include "framework/routines/FixedWidth.h"
#include "framework/routines/Termination.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(sem arquivo)");
}

TEST(Termination, ASigtermStopsTheRunningWriterAndLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saida.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("arquivo anterior\r\n");
    }
    termination::InstallSigtermHandler();
    ASSERT_FALSE(termination::Requested());

    // A run of a million records, which tests its cancel between records as the long runs do.
    constexpr int kRecords = 1000000, kSignalAt = 100;
    int written = 0;
    bool finished = false;
    {
        fixedwidth::FileWriter file(path);
        for (; written < kRecords; ++written) {
            if (written == kSignalAt)
                ::kill(::getpid(), SIGTERM);
            if (!termination::KeepRunning())
                break;
            file.writeLine(QStringLiteral("registro %1").arg(written));
        }
        finished = written == kRecords;
        if (finished)
            file.commit();
    }
    EXPECT_FALSE(finished);
    EXPECT_TRUE(termination::Requested());
    // The byte reaches the event loop with the first events let through after it (a few, at
    // most, where the system is slow to hand it over).
    EXPECT_GE(written, kSignalAt);
    EXPECT_LT(written, kSignalAt + 1000);
    EXPECT_EQ(contents(path), QByteArray("arquivo anterior\r\n"));
    EXPECT_FALSE(termination::KeepRunning());

    // A box shown on the way out does not wait for anyone: its loop returns at once.
    QEventLoop box;
    bool timedOut = false;
    QTimer::singleShot(60000, &box, [&] {
        timedOut = true;
        box.quit();
    });
    box.exec();
    EXPECT_FALSE(timedOut);
}

} // namespace
