// Outside programs inherit none of this program's descriptors: a backup program started from the
// menu kept the embedded database's file and lock open after this program ended, so the backup
// was refused and the program could not start again until the other one closed.

#include "framework/config/Configuration.h"
#include "framework/mainwin/ExternalProgram.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TestHooks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The descriptors a process holds, "fd -> target" each.
QStringList descriptorsIn(const QString &listing)
{
    static const QRegularExpression entry(QStringLiteral("\\s(\\d+) -> (.*)$"));
    QStringList out;
    for (const QString &line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = entry.match(line);
        if (m.hasMatch())
            out.append(m.captured(1) + QStringLiteral(" -> ") + m.captured(2));
    }
    return out;
}

QString readWhenThere(const QString &path)
{
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(path) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(ExternalProgramDescriptors, AProgramStartedFromTheMenuHoldsNoDescriptorOfTheOpenDatabase)
{
    QTemporaryDir dir;
    TestHooks hooks;
    const QString base = dir.path() + QLatin1Char('/');
    hooks.setConfigFolders({base + QStringLiteral("user/"), base + QStringLiteral("etc/"), base + QStringLiteral("opt/")});
    CreateSysControl();
    sysControl->SystemName = QStringLiteral("Pelmora");

    DbFixture f;   // the embedded database this program holds, and the engine's lock files
    // The fault needs the engine's descriptors to be inheritable: this process holds the file.
    const QStringList own = descriptorsIn([] {
        QStringList lines;
        for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            lines << QStringLiteral(" %1 -> %2").arg(fd.fileName(), fd.symLinkTarget());
        return lines.join(QLatin1Char('\n'));
    }());
    ASSERT_TRUE(own.filter(f.databasePath()).size() > 0) << own.join(QLatin1Char('\n')).toStdString();

    ExternalProgram lister;
    lister.Key = QStringLiteral("Listar");
    lister.DefaultPath = QStringLiteral("/bin/sh");
    lister.Title = QStringLiteral("Listar");
    const struct
    {
        const char *what;
        bool wait;
        bool group;
    } cases[] = {{"started without waiting", false, false},
                 {"in a process group of its own", false, true},
                 {"waited for", true, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const QString out = dir.filePath(QStringLiteral("fds-%1.txt").arg(QLatin1String(k.what).size()));
        qint64 group = 0;
        const auto r = ExternalProgramLauncher::Start(
            lister,
            {QStringLiteral("-c"), QStringLiteral("ls -l /proc/self/fd > \"$1.tmp\"; mv \"$1.tmp\" \"$1\""),
             QStringLiteral("sh"), out},
            {}, k.wait, k.group ? &group : nullptr);
        ASSERT_EQ(r, k.wait ? ExternalProgramLauncher::Result::Finished : ExternalProgramLauncher::Result::Started);
        const QStringList fds = descriptorsIn(readWhenThere(out));
        ASSERT_GE(fds.size(), 3);
        for (const QString &fd : fds) {
            EXPECT_FALSE(fd.contains(f.databasePath())) << fd.toStdString();
            // Beside the standard three, only the folder ls itself reads.
            if (fd.section(QLatin1Char(' '), 0, 0).toInt() > 2)
                EXPECT_TRUE(fd.section(QStringLiteral(" -> "), 1).startsWith(QStringLiteral("/proc/"))) << fd.toStdString();
        }
    }
    EXPECT_TRUE(hooks.boxes.shown.isEmpty());
    FreeSysControl(false);
}
