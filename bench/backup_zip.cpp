// VtSorvik's backup of one database file and its restore. The file is a real database of the
// fiscal schema with a busy month seeded (10,000 documents, 30,000 tax lines), laid end to end
// until it holds --size MB: deflate looks back 32 kB only, so every copy compresses as the
// database itself does, and the file has a database's mix of empty, repeated and data pages.
//
// Paths, in one run, on the same file (warm in the page cache for all of them):
//  - backup: the system's archive writer (ZipArchiveWriter: blocks deflated on the threads this
//    process may use, the archive synced and put in place);
//  - the same writer on one thread against raw: plain zlib deflate of the file at the same level
//    in one stream on one thread, with its CRC-32, both writing their bytes to a file (equal
//    threads, equal work);
//  - the writer on all threads at zlib's default level (6), to show what the level gives;
//  - libzip: the archive as libzip writes it at its default level, the earlier writer (only up
//    to 1 GB: it runs at a few MB/s);
//  - restore: the system's restorer (ZipArchiveRestorer: CRC checked, file synced and renamed),
//    of the new archive and of the libzip one; raw restore: zlib inflate of the entry's bytes on
//    one thread, its CRC checked and the file synced (the restorer runs on one thread too).
//
// Usage: backup_zip [--size MB] [--file database] [work folder] [keep]   (default 100 MB in the
// temporary folder; --file takes another database file in place of the seeded one, laid out the
// same way; the folder holds the file, the archives and the restored copy, removed at the end
// unless "keep" is given, to look at the archive with other tools)
// Then backup_mb_per_s= and restore_mb_per_s= (the system's speeds as the program runs them),
// restore_vs_raw_inflate_time_ratio= and, last, backup_1_thread_vs_raw_deflate_time_ratio= (each
// the median of three rounds' own system ÷ raw times; lower is better).

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "backup/BackupPlan.h"
#include "backup/ZipArchiveRestorer.h"
#include "backup/ZipArchiveWriter.h"
#include "backup/ZipFileBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace {

constexpr int kDocuments = 10000;
constexpr int kPersons = 200;
constexpr qint64 kMb = 1024 * 1024;

QString seed(db::Connection &c)
{
    const int lines = SeedBusyMonthWithTaxes(c, kDocuments, kPersons);
    return QStringLiteral("%1 documents, %2 tax lines").arg(kDocuments).arg(lines);
}

// The seeded database repeated until the file has `bytes`.
bool layOut(const QString &database, const QString &file, qint64 bytes)
{
    QFile in(database);
    QFile out(file);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray image = in.readAll();
    for (qint64 left = bytes; left > 0;) {
        const qint64 n = qMin<qint64>(left, image.size());
        if (out.write(image.constData(), n) != n)
            return false;
        left -= n;
    }
    return out.flush();
}

double mbPerS(qint64 bytes, qint64 ms)
{
    return double(bytes) / kMb / (qMax<qint64>(ms, 1) / 1000.0);
}

// One deflate stream of the whole file at the level, on this thread, written to `to`; the
// compressed size (-1 when a file failed).
qint64 rawDeflate(const QString &file, int level, uLong *crc, const QString &to)
{
    QFile in(file), written(to);
    if (!in.open(QIODevice::ReadOnly) || !written.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(1 << 20);
    qint64 compressed = 0;
    *crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const QByteArray chunk = in.read(1 << 20);
        const bool last = chunk.isEmpty();
        *crc = crc32(*crc, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        z.avail_in = uInt(chunk.size());
        int r;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            const qint64 n = qint64(out.size() - z.avail_out);
            if (written.write(reinterpret_cast<const char *>(out.data()), n) != n)
                return -1;
            compressed += n;
        } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
        if (last)
            break;
    }
    deflateEnd(&z);
    return written.flush() ? compressed : -1;
}

// The archive as libzip writes it by default; false when it failed.
bool libzipArchive(const QString &file, const QString &archive)
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        return false;
    zip_source_t *src = zip_source_file(za, QFile::encodeName(file).constData(), 0, -1);
    if (!src || zip_file_add(za, "pelmora.fdb", src, 0) < 0) {
        zip_discard(za);
        return false;
    }
    return zip_close(za) == 0;
}

// The first entry's compressed bytes inflated on this thread into `to` (its CRC-32 checked against
// the source's, the file synced, as the restorer does); the size it gives, -1 when it failed.
qint64 rawInflate(const QString &archive, const QString &to, uLong sourceCrc)
{
    QFile in(archive), written(to);
    if (!in.open(QIODevice::ReadOnly) || !written.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    const QByteArray header = in.read(30);
    uLong crc = crc32(0L, Z_NULL, 0);
    const int nameLength = uchar(header[26]) | uchar(header[27]) << 8;
    const int extraLength = uchar(header[28]) | uchar(header[29]) << 8;
    in.seek(30 + nameLength + extraLength);
    z_stream z{};
    inflateInit2(&z, -15);
    std::vector<unsigned char> out(1 << 20);
    qint64 size = 0;
    int r = Z_OK;
    while (r != Z_STREAM_END) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty())
            break;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        z.avail_in = uInt(chunk.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            r = inflate(&z, Z_NO_FLUSH);
            const qint64 n = qint64(out.size() - z.avail_out);
            crc = crc32(crc, out.data(), uInt(n));
            if (written.write(reinterpret_cast<const char *>(out.data()), n) != n)
                return -1;
            size += n;
        } while (r == Z_OK && z.avail_out == 0);
        if (r != Z_OK && r != Z_STREAM_END)
            return -1;
    }
    inflateEnd(&z);
    if (crc != sourceCrc || !written.flush() || ::fsync(written.handle()) != 0)
        return -1;
    return size;
}

// The restorer into an empty folder; the milliseconds it took, or -1.
qint64 timedRestore(const QString &archive, const QString &folder)
{
    QDir(folder).removeRecursively();
    ZipArchiveRestorer restorer;
    QString error;
    QElapsedTimer t;
    t.start();
    if (!restorer.restore(archive, folder, &error)) {
        std::printf("restore failed: %s\n", qPrintable(error));
        return -1;
    }
    return t.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args = ParseBenchArgs(argc, argv, 100);
    const qint64 bytes = qint64(args.size) * kMb;
    QString base = QDir::tempPath(), source;
    bool keep = false;
    for (int i = 0; i < args.positional.size(); ++i) {
        if (args.positional[i] == QLatin1String("--file") && i + 1 < args.positional.size())
            source = args.positional[++i];
        else if (args.positional[i] == QLatin1String("keep"))
            keep = true;
        else
            base = args.positional[i];
    }
    QDir().mkpath(base);
    QTemporaryDir work(base + QStringLiteral("/backup_zip-XXXXXX"));
    if (!work.isValid()) {
        std::printf("cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    if (keep) {
        work.setAutoRemove(false);
        std::printf("files kept in %s\n", qPrintable(work.path()));
    }
    UseOwnFirebirdLock();
    QString database = source;
    if (database.isEmpty()) {
        QTemporaryDir dbDir;
        const db::ConnectParams params = CreateSchemaDatabase(dbDir, QStringLiteral("pelmora.fdb"), seed);
        database = work.filePath(QStringLiteral("seeded.fdb"));
        QFile::copy(params.database, database);
    }
    const QString file = work.filePath(QStringLiteral("pelmora.fdb"));
    if (!layOut(database, file, bytes)) {
        std::printf("cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("file: %lld MB, %s (%lld kB) repeated; %d threads\n", bytes / kMb,
                source.isEmpty() ? "the seeded database" : qPrintable(source), QFileInfo(database).size() / 1024,
                ZipFileBuilder::defaultThreads());

    // The system's writer as the program runs it: blocks deflated on every thread it may use, the
    // archive synced and put in place.
    const QString archive = work.filePath(QStringLiteral("copia.zip"));
    PeakMemory backupMemory;
    ZipArchiveWriter writer;
    QString error;
    QElapsedTimer t;
    t.start();
    if (!writer.write(archive, {{file, QStringLiteral("pelmora.fdb")}}, {}, &error)) {
        std::printf("backup failed: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 backupMs = t.elapsed();
    const qint64 archiveSize = QFileInfo(archive).size();
    std::printf("backup: %lld ms, %.1f MB/s, %lld bytes (%.1f%%)\n", backupMs, mbPerS(bytes, backupMs), archiveSize,
                100.0 * archiveSize / bytes);
    backupMemory.print("backup");

    // The same work on one thread each: the writer's blocks on one thread against one plain zlib
    // stream at the same level, both writing their compressed bytes to a file (CompareInRounds).
    uLong rawCrc = 0;
    qint64 rawSize = 0, oneThreadSize = 0;
    const QString rawPath = work.filePath(QStringLiteral("raw.deflate")), oneThread = work.filePath(QStringLiteral("um.zip"));
    const RoundsComparison backupRounds = CompareInRounds(
        3,
        [&] {
            ZipFileBuilder builder;
            builder.threads = 1;
            builder.level = ZipFileBuilder::kDefaultLevel;
            RunCost c = Measured([&] {
                if (!builder.build(oneThread, oneThread, {{file, QStringLiteral("pelmora.fdb")}}, &error))
                    std::printf("the writer on one thread failed: %s\n", qPrintable(error));
            });
            oneThreadSize = QFileInfo(oneThread).size();
            c.changed = oneThreadSize <= 0;
            return c;
        },
        [&] {
            RunCost c = Measured([&] { rawSize = rawDeflate(file, ZipFileBuilder::kDefaultLevel, &rawCrc, rawPath); });
            c.changed = rawSize < 0;
            return c;
        });
    if (backupRounds.failed)
        return 1;
    std::printf("raw_deflate, one thread: %.0f ms, %.1f MB/s, %lld bytes (%.1f%%)\n", backupRounds.rawMs(),
                mbPerS(bytes, qint64(backupRounds.rawMs())), rawSize, 100.0 * rawSize / bytes);
    std::printf("builder_1_thread_level_%d: %.0f ms, %.1f MB/s, %lld bytes (%.1f%%)\n", ZipFileBuilder::kDefaultLevel,
                backupRounds.systemMs(), mbPerS(bytes, qint64(backupRounds.systemMs())), oneThreadSize,
                100.0 * oneThreadSize / bytes);
    QFile::remove(rawPath);
    QFile::remove(oneThread);

    // What the level gives: the writer on all threads at zlib's default level (6).
    {
        ZipFileBuilder builder;
        builder.level = 6;
        const QString path = work.filePath(QStringLiteral("variant.zip"));
        t.restart();
        if (!builder.build(path, path, {{file, QStringLiteral("pelmora.fdb")}}, &error)) {
            std::printf("builder_all_threads_level_6 failed: %s\n", qPrintable(error));
            return 1;
        }
        const qint64 ms = t.elapsed();
        const qint64 size = QFileInfo(path).size();
        std::printf("builder_all_threads_level_6: %lld ms, %.1f MB/s, %lld bytes (%.1f%%)\n", ms, mbPerS(bytes, ms),
                    size, 100.0 * size / bytes);
        QFile::remove(path);
    }

    // The earlier writer, for the archive's size and the restore of such an archive.
    const QString oldArchive = work.filePath(QStringLiteral("libzip.zip"));
    const bool withLibzip = args.size <= 1024;
    if (withLibzip) {
        t.restart();
        if (!libzipArchive(file, oldArchive)) {
            std::printf("libzip failed\n");
            return 1;
        }
        const qint64 ms = t.elapsed();
        const qint64 size = QFileInfo(oldArchive).size();
        std::printf("libzip_default: %lld ms, %.1f MB/s, %lld bytes (%.1f%%)\n", ms, mbPerS(bytes, ms), size,
                    100.0 * size / bytes);
    } else {
        std::printf("libzip_default: not run past 1024 MB\n");
    }

    // Restores, both on one thread: the restorer (CRC checked, the file synced and put in place)
    // against plain zlib inflate of the entry's bytes into a file, its CRC checked and the file
    // synced (CompareInRounds).
    const QString folder = work.filePath(QStringLiteral("restaurado"));
    const QString rawRestored = work.filePath(QStringLiteral("raw.fdb"));
    PeakMemory restoreMemory;
    const RoundsComparison restoreRounds = CompareInRounds(
        3,
        [&] {
            RunCost c;
            c.ms = double(timedRestore(archive, folder));
            c.changed = c.ms < 0 || QFileInfo(folder + QStringLiteral("/pelmora.fdb")).size() != bytes;
            return c;
        },
        [&] {
            qint64 inflated = 0;
            RunCost c = Measured([&] { inflated = rawInflate(archive, rawRestored, rawCrc); });
            c.changed = inflated != bytes;
            return c;
        });
    if (restoreRounds.failed)
        return 1;
    QFile::remove(rawRestored);
    const double restoreMs = restoreRounds.systemMs();
    std::printf("raw_inflate: %.0f ms, %.1f MB/s\n", restoreRounds.rawMs(), mbPerS(bytes, qint64(restoreRounds.rawMs())));
    std::printf("restore: %.0f ms, %.1f MB/s\n", restoreMs, mbPerS(bytes, qint64(restoreMs)));
    restoreMemory.print("restore");
    if (withLibzip) {
        const qint64 ms = timedRestore(oldArchive, folder);
        if (ms < 0)
            return 1;
        std::printf("restore_of_libzip_archive: %lld ms, %.1f MB/s\n", ms, mbPerS(bytes, ms));
    }
    QDir(folder).removeRecursively();

    std::printf("backup_mb_per_s=%.1f\n", mbPerS(bytes, backupMs));
    std::printf("restore_mb_per_s=%.1f\n", mbPerS(bytes, qint64(restoreMs)));
    std::printf("restore_vs_raw_inflate_time_ratio=%.2f\n", restoreRounds.timeRatio());
    std::printf("backup_1_thread_vs_raw_deflate_time_ratio=%.2f\n", backupRounds.timeRatio());
    return 0;
}
