#include "backup/ZipArchiveWriter.h"

#include "backup/ArchiveVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <filesystem>
#include <sys/stat.h>
#include <zip.h>

namespace {

struct ZipCallbackState
{
    std::function<void(int)> *onProgress;
    std::function<bool()> *shouldCancel;
    int span;
    bool cancelled = false;
};

void zipProgress(zip_t *, double done, void *data)
{
    auto *st = static_cast<ZipCallbackState *>(data);
    if (*st->onProgress)
        (*st->onProgress)(static_cast<int>(done * st->span));
}

int zipCancel(zip_t *, void *data)
{
    auto *st = static_cast<ZipCallbackState *>(data);
    if (*st->shouldCancel && (*st->shouldCancel)())
        st->cancelled = true;
    return st->cancelled ? 1 : 0;
}

QString zipErrorText(zip_error_t *err)
{
    return QString::fromLocal8Bit(zip_error_strerror(err));
}

bool renameOver(const QString &from, const QString &to, QString *error)
{
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), ec);
    if (ec) {
        *error = QStringLiteral("Não foi possível gravar %1: %2").arg(to, QString::fromStdString(ec.message()));
        return false;
    }
    return true;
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
    progress(0);
    if (!options.spanning) {
        // libzip writes to a temporary name beside the archive and renames it when done.
        if (!buildZip(target, entries, 100, error))
            return false;
        // Volumes of an older spanned archive of this name would be joined to the new one on
        // restore; they are out of date now.
        for (const QString &old : ArchiveVolumes::existingVolumes(target))
            QFile::remove(old);
        progress(100);
        return true;
    }
    QTemporaryDir work(folder + QStringLiteral("/.vtsorvik-XXXXXX"));
    if (!work.isValid()) {
        *error = QStringLiteral("Não foi possível criar uma pasta temporária em %1: %2")
                     .arg(folder, work.errorString());
        return false;
    }
    const QString built = work.filePath(QStringLiteral("archive.zip"));
    if (!buildZip(built, entries, 50, error))
        return false;
    if (!writeVolumes(built, target, options.diskSize, error))
        return false;
    progress(100);
    return true;
}

bool ZipArchiveWriter::buildZip(const QString &path, const QList<ZipEntrySource> &entries,
                                int progressSpan, QString *error)
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        *error = QStringLiteral("Não foi possível criar %1: %2").arg(path, zipErrorText(&err));
        zip_error_fini(&err);
        return false;
    }
    for (const ZipEntrySource &e : entries) {
        zip_source_t *src = zip_source_file(za, QFile::encodeName(e.sourcePath).constData(), 0, -1);
        if (!src) {
            *error = QStringLiteral("Não foi possível ler %1: %2").arg(e.sourcePath, QString::fromLocal8Bit(zip_strerror(za)));
            zip_discard(za);
            return false;
        }
        if (zip_file_add(za, e.entryName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            *error = QStringLiteral("Não foi possível incluir %1: %2").arg(e.sourcePath, QString::fromLocal8Bit(zip_strerror(za)));
            zip_discard(za);
            return false;
        }
    }
    ZipCallbackState state{&onProgress, &shouldCancel, progressSpan};
    zip_register_progress_callback_with_state(za, 0.01, zipProgress, nullptr, &state);
    zip_register_cancel_callback_with_state(za, zipCancel, nullptr, &state);
    if (zip_close(za) < 0) {
        *error = state.cancelled ? cancelledText() : QString::fromLocal8Bit(zip_strerror(za));
        zip_discard(za);
        return false;
    }
    return true;
}

bool ZipArchiveWriter::writeVolumes(const QString &built, const QString &archive, qint64 diskSize,
                                    QString *error)
{
    QFile in(built);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Não foi possível ler %1: %2").arg(built, in.errorString());
        return false;
    }
    const qint64 total = in.size();
    const qint64 size = diskSize > 0 ? diskSize : total;
    const int count = total <= size ? 1 : static_cast<int>((total + size - 1) / size);
    const QString folder = QFileInfo(archive).absolutePath();

    // A previous spanned archive of this name is replaced from here on: its volumes go now, so
    // none of them is taken for a piece of the new set, and so does its last volume, which
    // alone is no archive. A previous single-file archive stays until the new one replaces it.
    const QStringList oldVolumes = ArchiveVolumes::existingVolumes(archive);
    if (!oldVolumes.isEmpty()) {
        for (const QString &old : oldVolumes)
            QFile::remove(old);
        QFile::remove(archive);
    }

    QStringList written;
    auto undo = [&written] {
        for (const QString &w : written)
            QFile::remove(w);
    };
    qint64 done = 0;
    for (int n = 1; n <= count; ++n) {
        const QString name = n < count ? ArchiveVolumes::volumeName(archive, n) : archive;
        if (n > 1 && onNextDisk && !onNextDisk(n)) {
            undo();
            *error = cancelledText();
            return false;
        }
        QTemporaryFile out(folder + QStringLiteral("/.vtsorvik-XXXXXX"));
        if (!out.open()) {
            undo();
            *error = QStringLiteral("Não foi possível gravar em %1: %2").arg(folder, out.errorString());
            return false;
        }
        const qint64 end = qMin(total, done + size);
        while (done < end) {
            const QByteArray chunk = in.read(qMin<qint64>(1 << 20, end - done));
            if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
                undo();
                *error = QStringLiteral("Não foi possível gravar %1: %2").arg(name, out.errorString());
                return false;
            }
            done += chunk.size();
            progress(50 + static_cast<int>(50 * done / qMax<qint64>(total, 1)));
            if (shouldCancel && shouldCancel()) {
                undo();
                *error = cancelledText();
                return false;
            }
        }
        if (!out.flush()) {
            undo();
            *error = QStringLiteral("Não foi possível gravar %1: %2").arg(name, out.errorString());
            return false;
        }
        // The mode any new file gets, as libzip gives the single-file archive.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(out.handle(), 0666 & ~mask);
        out.close();
        if (!renameOver(out.fileName(), name, error)) {
            undo();
            return false;
        }
        out.setAutoRemove(false);
        written.append(name);
    }
    return true;
}
