// tools/check-packages.sh: every file the build found comes from a package that
// tools/setup-deps.sh installs or pulls in. The real build's list passes; planted lists show
// what fails and how it is named.

#include "tests/support/SourceTree.h"
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Script = SourcePath("/tools/check-packages.sh");

struct ScriptRun
{
    int exitCode = -1;
    QString output;
};

ScriptRun runScript(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{Script} + args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QString firstLine(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

class PackageCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty())
            GTEST_SKIP() << "no dpkg on this machine";
        sodiumPc = firstLine(QStringLiteral("pkg-config"), {QStringLiteral("--path"), QStringLiteral("libsodium")});
        const QString libdir =
            firstLine(QStringLiteral("pkg-config"), {QStringLiteral("--variable=libdir"), QStringLiteral("libsodium")});
        // The development link belongs to libsodium-dev, the library it points at to libsodium23.
        sodiumLibrary = QFileInfo(libdir + QStringLiteral("/libsodium.so")).canonicalFilePath();
        ASSERT_FALSE(sodiumPc.isEmpty());
        ASSERT_FALSE(sodiumLibrary.isEmpty());
    }

    // Runs the check on a planted list of files, with `packages` taken as the listed ones.
    ScriptRun check(const QStringList &found, const QString &packages)
    {
        const QString list = dir.filePath(QStringLiteral("found-files.txt"));
        QFile f(list);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((found.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        f.close();
        return runScript({QStringLiteral("--files"), list, QStringLiteral("--packages"), packages});
    }

    QTemporaryDir dir;
    QString sodiumPc;
    QString sodiumLibrary;
};

} // namespace

TEST_F(PackageCheck, EveryFileTheBuildFoundComesFromAListedPackage)
{
    const ScriptRun r = runScript({BuildPath()});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST_F(PackageCheck, APlantedFileOfAnUnlistedPackageFailsNamingFileAndPackage)
{
    const ScriptRun r = check({sodiumPc}, QStringLiteral("cmake ninja-build"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.contains(sodiumPc + QStringLiteral(": package libsodium-dev is neither in tools/setup-deps.sh "
                                                             "nor pulled in by a package listed there")))
        << r.output.toStdString();
}

TEST_F(PackageCheck, ListedOrPulledInPackagesPass)
{
    // Listed itself; pulled in by a listed package (libsodium-dev depends on libsodium23); a
    // link that no package owns, whose target one does (the compiler's alternative).
    const ScriptRun r = check({sodiumPc, sodiumLibrary, QStringLiteral("/usr/bin/c++")}, QStringLiteral("libsodium-dev g++"));
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("3 files found by the build"))) << r.output.toStdString();
}

TEST_F(PackageCheck, AFileOfNoPackageFails)
{
    const QString stray = dir.filePath(QStringLiteral("libstray.so"));
    QFile f(stray);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const ScriptRun r = check({sodiumPc, stray}, QStringLiteral("libsodium-dev"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.contains(stray + QStringLiteral(": no Debian package owns this file"))) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(sodiumPc)) << r.output.toStdString();
}
