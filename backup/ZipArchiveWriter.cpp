#include "backup/ZipArchiveWriter.h"

#include "backup/BackupErrors.h"
#include "backup/ArchiveVolumes.h"
#include "backup/CheckedFile.h"
#include "backup/SetReplacement.h"
#include "backup/WorkFolder.h"
#include "backup/ZipFileBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The built archive copied whole under a temporary name beside the target, then renamed.
bool copyInPlace(const QString &built, const QString &target, mode_t mode, WorkFolder &work, QString *error)
{
    QFile in(built);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Não foi possível ler %1: %2").arg(built, SorvikFileError(in));
        return false;
    }
    CheckedFile out(target, &work);
    out.setMode(mode);
    if (!out.open(error))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty()) {
            *error = QStringLiteral("Não foi possível ler %1: %2").arg(built, SorvikFileError(in));
            return false;
        }
        if (!out.write(chunk, error))
            return false;
    }
    return out.commit(error);
}

// The built archive put in place under its own name, with its data on the disk first: by one
// rename when the work folder is on the target's disk, else by a copy.
bool putInPlace(const QString &built, const QString &target, mode_t mode, WorkFolder &work, QString *error)
{
    const int fd = ::open(QFile::encodeName(built).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (ok && ::rename(QFile::encodeName(built).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (ok && errno == EXDEV)
        return copyInPlace(built, target, mode, work, error);
    *error = CheckedFile::failureText(target, ok ? errno : err);
    return false;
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
    // What a run that did not live to end left is ended first: its swap of sets finished or
    // undone, its partial archive removed (an earlier version's beside the archive too).
    WorkFolder::endLeftovers();
    WorkFolder::removeOldWorkFolders(folder);
    progress(0);
    // Built in the run's own folder (no one else can read it there, and no archive can have
    // put a file there), then put in place: until then the previous backup stays whole.
    WorkFolder work;
    if (!work.open(error))
        return false;
    const QString built = work.filePath(QStringLiteral("copia.zip"));
    const mode_t mode = archiveMode(entries);
    // A write that fails there names the work file: it is that disk (the user's home, perhaps
    // not the archive's) that is full.
    if (!buildZip(built, entries, options.spanning ? 50 : 100, error))
        return false;
    if (options.spanning) {
        if (!writeVolumes(built, target, options.diskSize, mode, work, error))
            return false;
    } else {
        // The earlier set (an older spanned archive's volumes would be joined to the new one on
        // restore) goes only once the new archive is in place; until then it stays whole.
        SetReplacement swap(work);
        if (!swap.moveAside(earlierSet(target), error))
            return false;
        swap.placed(target);
        if (!putInPlace(built, target, mode, work, error))
            return false;   // the earlier set back
        swap.finish();
    }
    progress(100);
    return true;
}

bool ZipArchiveWriter::buildZip(const QString &path, const QList<ZipEntrySource> &entries, int progressSpan,
                                QString *error)
{
    ZipFileBuilder builder;
    int shown = -1;
    builder.onProgress = [&](qint64 done, qint64 total) {
        const int percent = static_cast<int>(progressSpan * done / qMax<qint64>(total, 1));
        if (percent != shown)
            progress(shown = percent);
    };
    builder.shouldCancel = [this] { return shouldCancel && shouldCancel(); };
    if (!builder.build(path, path, entries, error)) {
        if (builder.cancelled())
            *error = cancelledText();
        return false;
    }
    return true;
}

bool ZipArchiveWriter::writeVolumes(const QString &built, const QString &archive, qint64 diskSize, mode_t mode,
                                    WorkFolder &work, QString *error)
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
    QStringList names;
    qint64 done = 0;
    for (int n = 1; n <= count; ++n) {
        const QString name = n < count ? ArchiveVolumes::volumeName(archive, n) : archive;
        if (n > 1 && onNextDisk && !onNextDisk(n)) {
            *error = cancelledText();
            return false;
        }
        auto out = std::make_unique<CheckedFile>(name, &work);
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
        names << name;
    }

    // The new set is complete: only now does it replace the previous one, whole. The earlier
    // volumes (those of an older, longer set too, which a restore would join to the new ones)
    // move aside, the new ones take their names, the archive's own last; a rename failing on the
    // way puts the earlier set back, so no restore ever meets volumes of two backups.
    SetReplacement swap(work);
    if (!swap.moveAside(earlierSet(archive) + names, error))
        return false;
    for (const auto &v : volumes) {
        swap.placed(v->fileName());
        if (!v->commit(error))
            return false;   // the earlier set back
    }
    swap.finish();
    return true;
}
