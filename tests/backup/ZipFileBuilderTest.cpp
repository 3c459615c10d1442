// The archive writer's own zip: any reader must take it (libzip, Info-ZIP's unzip, Python's
// zipfile), byte for byte, whether its blocks were deflated on one thread or on several, and in
// the ZIP64 layout a database past 4 GB gets.

#include "backup/ZipArchiveRestorer.h"
#include "backup/ZipFileBuilder.h"

#include "SorvikTestKit.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr int kBlock = int(ZipFileBuilder::kBlockSize);

// Pages of 8 kB as a database file has them: empty ones, records repeating with small changes,
// and some that do not compress at all.
QByteArray databaseLikeBytes(int size)
{
    QByteArray out;
    out.reserve(size);
    for (int page = 0; out.size() < size; ++page) {
        QByteArray p;
        switch (page % 4) {
        case 0:
            p = QByteArray(8192, '\0');
            break;
        case 1:
        case 2:
            while (p.size() < 8192)
                p += QStringLiteral("NOTA %1 CLIENTE %2 VALOR %3;").arg(page * 37 + p.size()).arg(page % 11).arg(p.size() * 7).toLatin1();
            p.truncate(8192);
            break;
        default:
            p = randomBytes(quint32(page), 8192);
        }
        out += p;
    }
    out.truncate(size);
    return out;
}

struct Case
{
    const char *name;
    QByteArray bytes;
};

// Cut where the blocks meet: nothing, under a block, exactly one block (the stream then ends in
// an empty last block), and several blocks with a tail; the second and third sit below the
// lowered limit of the mixed layout, the third with a ZIP64 local header all the same.
const QList<Case> &edgeCases()
{
    static const QList<Case> cases{{"vazio.gdb", QByteArray()},
                                   {"pequeno.gdb", QByteArray("pequeno")},
                                   {"índice.gdb", databaseLikeBytes(20000)},
                                   {"um bloco.gdb", databaseLikeBytes(kBlock)},
                                   {"pelmora/ações.gdb", databaseLikeBytes(2 * kBlock + 12345)}};
    return cases;
}

struct Reader
{
    QString program;
    QStringList arguments;   // the archive's path is appended
};

// unzip -t tests every entry's CRC; the Python script checks them too and lists name and size.
const char *kPythonCheck =
    "import sys, zipfile\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "bad = z.testzip()\n"
    "if bad: sys.exit('bad entry ' + bad)\n"
    "for i in z.infolist(): print('%s %d %o' % (i.filename, i.file_size, (i.external_attr >> 16) & 0o777))\n";

class ZipFileBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const Case &c : edgeCases()) {
            const QString path = dir.filePath(QStringLiteral("origem/") + QString::number(entries.size()));
            writeBytes(path, c.bytes);
            ::chmod(QFile::encodeName(path).constData(), 0640);
            entries.append({path, QString::fromUtf8(c.name)});
        }
    }

    QByteArray build(const QString &name, int threads, quint64 zip64Limit)
    {
        ZipFileBuilder builder;
        builder.threads = threads;
        builder.zip64Limit = zip64Limit;
        QString error;
        const QString path = dir.filePath(name);
        EXPECT_TRUE(builder.build(path, path, entries, &error)) << error.toStdString();
        return readBytes(path);
    }

    QTemporaryDir dir;
    QList<ZipEntrySource> entries;
};

} // namespace

TEST_F(ZipFileBuilderTest, EveryReaderTakesTheArchiveOnOneOrManyThreadsAndAsZip64)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    QStringList expectedListing;
    for (const Case &c : edgeCases())
        expectedListing << QStringLiteral("%1 %2 640").arg(QString::fromUtf8(c.name)).arg(c.bytes.size());

    struct Layout
    {
        const char *name;
        quint64 zip64Limit;
    };
    // Near the limit a file's local header is written in ZIP64 before its size is known, while
    // the central directory needs it only for what passed the limit (the later offsets).
    const Layout layouts[] = {{"classic", 0xFFFFFFFFull}, {"zip64", 0}, {"zip64 local headers, mixed directory", 70000}};
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        // Blocks are deflated alone, primed with what precedes them: the threads change nothing.
        const QByteArray one = build(QStringLiteral("um.zip"), 1, layout.zip64Limit);
        const QByteArray many = build(QStringLiteral("varios.zip"), 4, layout.zip64Limit);
        EXPECT_EQ(one, many);
        const QString archive = dir.filePath(QStringLiteral("varios.zip"));

        const QMap<QString, QByteArray> read = zipContents(archive);
        ASSERT_EQ(read.size(), edgeCases().size());
        for (const Case &c : edgeCases())
            EXPECT_EQ(read.value(QString::fromUtf8(c.name)), c.bytes) << c.name;

        // The restore reads with the local headers checked against the directory.
        ZipArchiveRestorer restorer;
        QString error;
        const QString folder = dir.filePath(QStringLiteral("restaurado-") + QString::fromLatin1(layout.name));
        ASSERT_TRUE(restorer.restore(archive, folder, &error)) << error.toStdString();
        for (const Case &c : edgeCases())
            EXPECT_EQ(readBytes(folder + QLatin1Char('/') + ZipArchiveRestorer::flatName(QString::fromUtf8(c.name))),
                      c.bytes) << c.name;

        if (!unzip.isEmpty()) {
            QProcess p;
            p.start(unzip, {QStringLiteral("-t"), archive});
            ASSERT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        }
        if (!python.isEmpty()) {
            QProcess p;
            p.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPythonCheck), archive});
            ASSERT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                      expectedListing);
        }
    }
    if (unzip.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "unzip or python3 is not installed: only libzip read the archives";
}

TEST_F(ZipFileBuilderTest, DatabasePagesAreCompressedAcrossBlockEdges)
{
    // Stored or badly cut blocks would leave the archive near the data's size.
    const QByteArray archive = build(QStringLiteral("copia.zip"), 3, 0xFFFFFFFFull);
    qint64 total = 0;
    for (const Case &c : edgeCases())
        total += c.bytes.size();
    EXPECT_LT(archive.size(), total / 2);
}

TEST_F(ZipFileBuilderTest, UnreadableSourceAndCancelStopTheBuild)
{
    ZipFileBuilder builder;
    QString error;
    QList<ZipEntrySource> missing = entries;
    missing.append({dir.filePath(QStringLiteral("origem/sumiu.gdb")), QStringLiteral("sumiu.gdb")});
    EXPECT_FALSE(builder.build(dir.filePath(QStringLiteral("a.zip")), QStringLiteral("a.zip"), missing, &error));
    EXPECT_FALSE(builder.cancelled());
    EXPECT_EQ(error, QStringLiteral("Não foi possível ler %1: arquivo ou pasta não encontrado")
                         .arg(dir.filePath(QStringLiteral("origem/sumiu.gdb"))));

    // Cancelled in the middle of the file of several blocks.
    qint64 seen = 0;
    builder.onProgress = [&](qint64 done, qint64) { seen = done; };
    builder.shouldCancel = [&] { return seen > kBlock + 100; };
    EXPECT_FALSE(builder.build(dir.filePath(QStringLiteral("b.zip")), QStringLiteral("b.zip"), entries, &error));
    EXPECT_TRUE(builder.cancelled());
}
