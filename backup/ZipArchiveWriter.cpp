#include "backup/ZipArchiveWriter.h"

#include "backup/BackupErrors.h"
#include "backup/ArchiveVolumes.h"
#include "backup/CheckedFile.h"
#include "backup/SetReplacement.h"
#include "backup/ZipFileBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>
#include <sys/stat.h>

namespace {

// The archive holds the databases' data, so it may be read by no one the databases may not be
// read by: the mode of the strictest database file, and never more than owner and group.
mode_t archiveMode(const QList<ZipEntrySource> &entries)
{
    mode_t mode = 0660;
    for (const ZipEntrySource &e : entries) {
        struct stat st;
        if (::stat(QFile::encodeName(e.sourcePath).constData(), &st) == 0)
            mode &= st.st_mode;
    }
    return mode & 0660;
}

// The built archive put in place under its own name, with its data on the disk first.
bool putInPlace(const QString &built, const QString &target, mode_t mode, QString *error)
{
    const int fd = ::open(QFile::encodeName(built).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok || ::rename(QFile::encodeName(built).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = CheckedFile::failureText(target, ok ? errno : err);
        return false;
    }
    return true;
}

// The files of an archive's set that stand there now: its earlier volumes and the archive.
QStringList earlierSet(const QString &archive)
{
    return ArchiveVolumes::existingVolumes(archive) << archive;
}

} // namespace

void ZipArchiveWriter::progress(int percent)
{
    if (onProgress)
        onProgress(percent);
}

bool ZipArchiveWriter::write(const QString &archive, const QList<ZipEntrySource> &entries,
                             const Options &options, QString *error)
{
    const QString target = QFileInfo(archive).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("Pasta não encontrada: %1").arg(folder);
        return false;
    }
    // A swap of an earlier run that did not live to end it is finished or undone first.
    SetReplacement::recover(folder);
    progress(0);
    // Built in a private folder beside the archive (no one else can read it there), then put in
    // place in one step: until then the previous backup stays whole.
    errno = 0;
    QTemporaryDir work(folder + QStringLiteral("/.vtsorvik-XXXXXX"));
    if (!work.isValid()) {
        *error = QStringLiteral("Não foi possível criar uma pasta temporária em %1: %2")
                     .arg(folder, SorvikSystemError(errno));
        return false;
    }
    const QString built = work.filePath(QStringLiteral("archive.zip"));
    const mode_t mode = archiveMode(entries);
    if (!buildZip(built, target, entries, options.spanning ? 50 : 100, error))
        return false;
    if (options.spanning) {
        if (!writeVolumes(built, target, options.diskSize, mode, error))
            return false;
    } else {
        // The earlier set (an older spanned archive's volumes would be joined to the new one on
        // restore) goes only once the new archive is in place; until then it stays whole.
        SetReplacement swap;
        if (!swap.moveAside(earlierSet(target), error))
            return false;
        swap.placed(target);
        if (!putInPlace(built, target, mode, error))
            return false;   // the earlier set back
        swap.finish();
    }
    progress(100);
    return true;
}

bool ZipArchiveWriter::buildZip(const QString &path, const QString &archive, const QList<ZipEntrySource> &entries,
                                int progressSpan, QString *error)
{
    ZipFileBuilder builder;
    int shown = -1;
    builder.onProgress = [&](qint64 done, qint64 total) {
        const int percent = static_cast<int>(progressSpan * done / qMax<qint64>(total, 1));
        if (percent != shown)
            progress(shown = percent);
    };
    builder.shouldCancel = [this] { return shouldCancel && shouldCancel(); };
    if (!builder.build(path, archive, entries, error)) {
        if (builder.cancelled())
            *error = cancelledText();
        return false;
    }
    return true;
}

bool ZipArchiveWriter::writeVolumes(const QString &built, const QString &archive, qint64 diskSize, mode_t mode,
                                    QString *error)
{
    QFile in(built);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Não foi possível ler %1: %2").arg(built, SorvikFileError(in));
        return false;
    }
    const qint64 total = in.size();
    const qint64 size = diskSize > 0 ? diskSize : total;
    const int count = total <= size ? 1 : static_cast<int>((total + size - 1) / size);

    // Every volume is first written whole under a temporary name; a failure or a cancel on
    // the way removes them (CheckedFile) and leaves the previous backup as it was.
    std::vector<std::unique_ptr<CheckedFile>> volumes;
    qint64 done = 0;
    for (int n = 1; n <= count; ++n) {
        const QString name = n < count ? ArchiveVolumes::volumeName(archive, n) : archive;
        if (n > 1 && onNextDisk && !onNextDisk(n)) {
            *error = cancelledText();
            return false;
        }
        auto out = std::make_unique<CheckedFile>(name);
        out->setMode(mode);
        if (!out->open(error))
            return false;
        const qint64 end = qMin(total, done + size);
        while (done < end) {
            const QByteArray chunk = in.read(qMin<qint64>(1 << 20, end - done));
            if (chunk.isEmpty()) {
                *error = QStringLiteral("Não foi possível ler %1: %2").arg(built, SorvikFileError(in));
                return false;
            }
            if (!out->write(chunk, error))
                return false;
            done += chunk.size();
            progress(50 + static_cast<int>(50 * done / qMax<qint64>(total, 1)));
            if (shouldCancel && shouldCancel()) {
                *error = cancelledText();
                return false;
            }
        }
        if (!out->finish(error))
            return false;
        volumes.push_back(std::move(out));
    }

    // The new set is complete: only now does it replace the previous one, whole. The earlier
    // volumes (those of an older, longer set too, which a restore would join to the new ones)
    // move aside, the new ones take their names, the archive's own last; a rename failing on the
    // way puts the earlier set back, so no restore ever meets volumes of two backups.
    SetReplacement swap;
    if (!swap.moveAside(earlierSet(archive), error))
        return false;
    for (const auto &v : volumes) {
        swap.placed(v->fileName());
        if (!v->commit(error))
            return false;   // the earlier set back
    }
    swap.finish();
    return true;
}
