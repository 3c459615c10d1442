#pragma once

// The set-up tool (vtpelmora-db) run as a person or a script runs it, and the cut of a set-up
// half-way, shared by the tests of the set-up.

#include "tests/support/SourceTree.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built tool with its answers on standard input.
inline ToolRun runSetupTool(const QStringList &args, const QByteArray &input = {},
                            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                            int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(BuildPath("/bin/vtpelmora-db"), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(timeoutMs));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Thrown by the installer's hook where a run is cut: no handler of the set-up catches it, as
// nothing runs after a kill.
struct Cut {};
