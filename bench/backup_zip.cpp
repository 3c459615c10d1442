// VtSorvik's backup of one database file and its restore. The file is a real database of the
// fiscal schema with a busy month seeded (10,000 documents, 30,000 tax lines), laid end to end
// until it holds --size MB: deflate looks back 32 kB only, so every copy compresses as the
// database itself does, and the file has a database's mix of empty, repeated and data pages.
//
// Paths, in one run, on the same file (warm in the page cache for all of them):
//  - backup: the system's archive writer (ZipArchiveWriter: blocks deflated on the threads this
//    process may use, the archive synced and put in place);
//  - raw: plain zlib deflate of the file at the same level in one stream on one thread, with its
//    CRC-32, writing nothing;
//  - the same writer on one thread, and on all at zlib's default level (6), to show what the
//    threads and the level each give;
//  - libzip: the archive as libzip writes it at its default level, the earlier writer (only up
//    to 1 GB: it runs at a few MB/s);
//  - restore: the system's restorer (ZipArchiveRestorer: CRC checked, file synced and renamed),
//    of the new archive and of the libzip one; raw restore: zlib inflate of the entry's bytes.
//
// Usage: backup_zip [--size MB] [--file database] [work folder] [keep]   (default 100 MB in the
// temporary folder; --file takes another database file in place of the seeded one, laid out the
// same way; the folder holds the file, the archives and the restored copy, removed at the end
// unless "keep" is given, to look at the archive with other tools)
// Last line: backup_mb_per_s=<the system's backup speed in MB/s>.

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

// One deflate stream of the whole file at the level, on this thread; the compressed size.
qint64 rawDeflate(const QString &file, int level, uLong *crc)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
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
            compressed += qint64(out.size() - z.avail_out);
        } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
        if (last)
            break;
    }
    deflateEnd(&z);
    return compressed;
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

// The first entry's compressed bytes inflated on this thread; the size it gives.
qint64 rawInflate(const QString &archive)
{
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = in.read(30);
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
            size += qint64(out.size() - z.avail_out);
        } while (r == Z_OK && z.avail_out == 0);
        if (r != Z_OK && r != Z_STREAM_END)
            return -1;
    }
    inflateEnd(&z);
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

    // Raw: one stream, one thread, same level.
    uLong rawCrc = 0;
    QElapsedTimer t;
    t.start();
    const qint64 rawSize = rawDeflate(file, ZipFileBuilder::kDefaultLevel, &rawCrc);
    const qint64 rawMs = t.elapsed();
    std::printf("raw_deflate: %lld ms, %.1f MB/s, %lld bytes (%.1f%%)\n", rawMs, mbPerS(bytes, rawMs), rawSize,
                100.0 * rawSize / bytes);

    // The system's writer.
    const QString archive = work.filePath(QStringLiteral("copia.zip"));
    PeakMemory backupMemory;
    ZipArchiveWriter writer;
    QString error;
    t.restart();
    if (!writer.write(archive, {{file, QStringLiteral("pelmora.fdb")}}, {}, &error)) {
        std::printf("backup failed: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 backupMs = t.elapsed();
    const qint64 archiveSize = QFileInfo(archive).size();
    std::printf("backup: %lld ms, %.1f MB/s, %lld bytes (%.1f%%)\n", backupMs, mbPerS(bytes, backupMs), archiveSize,
                100.0 * archiveSize / bytes);
    backupMemory.print("backup");

    // What the choices give: the same writer on one thread, and at the default level.
    struct Variant
    {
        const char *name;
        int threads;
        int level;
    };
    for (const Variant &v : {Variant{"builder_1_thread_level_1", 1, ZipFileBuilder::kDefaultLevel},
                             Variant{"builder_all_threads_level_6", 0, 6}}) {
        ZipFileBuilder builder;
        builder.threads = v.threads;
        builder.level = v.level;
        const QString path = work.filePath(QStringLiteral("variant.zip"));
        t.restart();
        if (!builder.build(path, path, {{file, QStringLiteral("pelmora.fdb")}}, &error)) {
            std::printf("%s failed: %s\n", v.name, qPrintable(error));
            return 1;
        }
        const qint64 ms = t.elapsed();
        const qint64 size = QFileInfo(path).size();
        std::printf("%s: %lld ms, %.1f MB/s, %lld bytes (%.1f%%)\n", v.name, ms, mbPerS(bytes, ms), size,
                    100.0 * size / bytes);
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

    // Restores.
    t.restart();
    const qint64 inflated = rawInflate(archive);
    const qint64 rawRestoreMs = t.elapsed();
    if (inflated != bytes) {
        std::printf("raw inflate gave %lld bytes\n", inflated);
        return 1;
    }
    std::printf("raw_inflate: %lld ms, %.1f MB/s\n", rawRestoreMs, mbPerS(bytes, rawRestoreMs));
    const QString folder = work.filePath(QStringLiteral("restaurado"));
    PeakMemory restoreMemory;
    const qint64 restoreMs = timedRestore(archive, folder);
    if (restoreMs < 0)
        return 1;
    std::printf("restore: %lld ms, %.1f MB/s\n", restoreMs, mbPerS(bytes, restoreMs));
    restoreMemory.print("restore");
    const QString restored = folder + QStringLiteral("/pelmora.fdb");
    if (QFileInfo(restored).size() != bytes) {
        std::printf("restored file has %lld bytes\n", QFileInfo(restored).size());
        return 1;
    }
    if (withLibzip) {
        const qint64 ms = timedRestore(oldArchive, folder);
        if (ms < 0)
            return 1;
        std::printf("restore_of_libzip_archive: %lld ms, %.1f MB/s\n", ms, mbPerS(bytes, ms));
    }
    QDir(folder).removeRecursively();

    std::printf("restore_mb_per_s=%.1f\n", mbPerS(bytes, restoreMs));
    std::printf("backup_vs_raw_deflate_ratio=%.3f\n", double(backupMs) / qMax<qint64>(rawMs, 1));
    std::printf("backup_mb_per_s=%.1f\n", mbPerS(bytes, backupMs));
    return 0;
}
