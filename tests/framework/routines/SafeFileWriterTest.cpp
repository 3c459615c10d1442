// A full disk must never cut or empty a file that is then reported as written. The disk is
// made "full" with a file-size limit: Qt 6.4's QSaveFile alone renamed a 122,880-byte
// temporary file over a 126,000-byte file here and called it committed.

#include "framework/routines/FixedWidth.h"
#include "framework/routines/SafeFileWriter.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString line126(int n)
{
    return QStringLiteral("%1").arg(n, 126, 10, QLatin1Char('0'));
}

struct FullDiskWrite
{
    const char *name;
    qint64 limit;   // bytes a file may reach
    std::function<void(const QString &path)> write;
};

} // namespace

TEST(SafeFileWriter, AFullDiskKeepsTheOriginalAndSaysDiscoCheioNamingTheFile)
{
    const FullDiskWrite cases[] = {
        // 1,000 lines of 128 bytes; the disk fills in the middle of a chunk.
        {"fixed-width file", 122880, [](const QString &path) {
             fixedwidth::FileWriter out(path);
             for (int i = 0; i < 1000; ++i)
                 out.writeLine(line126(i), QStringLiteral("10"));
             out.commit();
         }},
        // Small enough to wait in the writer's buffer: it fails only at commit.
        {"small file, failing at commit", 4096, [](const QString &path) {
             writeFileSafely(path, QByteArray(5000, 'x'));
         }},
        // One large write, cut short where it crosses the limit.
        {"whole file at once", 122880, [](const QString &path) {
             writeFileSafely(path, QByteArray(126000, 'y'));
         }},
        // The limit reached exactly by the last byte of the file still fits.
        {"exact fit", 5000, [](const QString &path) { writeFileSafely(path, QByteArray(5000, 'z')); }},
    };
    for (const FullDiskWrite &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("SINTEGRA.TXT"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("arquivo anterior\r\n");
        }
        QString message;
        {
            FileSizeLimit full(c.limit);
            try {
                c.write(path);
            } catch (const FileWriteError &e) {
                message = e.message();
            }
        }
        if (QByteArray(c.name) == "exact fit") {
            EXPECT_EQ(message, QString());
            EXPECT_EQ(fileBytes(path), QByteArray(5000, 'z'));
        } else {
            EXPECT_EQ(message, QStringLiteral("Não foi possível gravar o arquivo \"%1\": disco cheio.").arg(path));
            EXPECT_EQ(fileBytes(path), "arquivo anterior\r\n");
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"SINTEGRA.TXT"}));
    }
}

TEST(SafeFileWriter, PermissionsReachTheFileAndCausesReadInPortuguese)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pelmora.ini"));
    writeFileSafely(path, "[Pelmora]\r\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fileBytes(path), "[Pelmora]\r\n");

    try {
        writeFileSafely(dir.filePath(QStringLiteral("nao/existe/x.txt")), "x");
        FAIL() << "written into a missing folder";
    } catch (const FileWriteError &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("pasta não encontrada"));
        EXPECT_EQ(e.fileName(), dir.filePath(QStringLiteral("nao/existe/x.txt")));
    }
    for (int err : {ENOSPC, EFBIG, EDQUOT})
        EXPECT_EQ(writeFailureReason(err), QStringLiteral("disco cheio")) << err;
}
