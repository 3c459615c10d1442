#include "backup/ZipArchiveRestorer.h"

#include "backup/BackupErrors.h"
#include "backup/ArchiveVolumes.h"
#include "backup/CheckedFile.h"
#include "backup/FileInUse.h"
#include "backup/SetReplacement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

struct ZipCloser
{
    void operator()(zip_t *za) const { zip_discard(za); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t *zf) const { zip_fclose(zf); }
};

QString normalised(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n;
}

// A spanned archive is read as its volumes put back together, in a hidden temporary file of
// the destination folder.
bool joinVolumes(const QStringList &parts, QTemporaryFile *joined, QString *error)
{
    if (!joined->open()) {
        *error = QStringLiteral("Não foi possível criar um arquivo temporário: %1").arg(SorvikFileError(*joined));
        return false;
    }
    for (const QString &part : parts) {
        QFile in(part);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Não foi possível ler %1: %2").arg(part, SorvikFileError(in));
            return false;
        }
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() || joined->write(chunk) != chunk.size()) {
                *error = QStringLiteral("Não foi possível ler %1: %2").arg(part, SorvikFileError(*joined));
                return false;
            }
        }
    }
    return joined->flush();
}

} // namespace

bool ZipArchiveRestorer::isSafeEntryName(const QString &name)
{
    const QString n = normalised(name);
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.contains(QChar(0)))
        return false;
    if (n.size() >= 2 && n[1] == QLatin1Char(':'))
        return false;
    const QStringList parts = n.split(QLatin1Char('/'));
    for (const QString &p : parts) {
        if (p == QLatin1String(".."))
            return false;
    }
    return true;
}

QString ZipArchiveRestorer::flatName(const QString &name)
{
    const QString n = normalised(name);
    if (n.endsWith(QLatin1Char('/')))
        return QString();
    const QString base = n.section(QLatin1Char('/'), -1);
    return base == QLatin1String(".") ? QString() : base;
}

void ZipArchiveRestorer::progress(int percent)
{
    if (onProgress)
        onProgress(percent);
}

bool ZipArchiveRestorer::restore(const QString &archiveChosen, const QString &folderChosen, QString *error)
{
    const QString archive = QFileInfo(ArchiveVolumes::archiveOfVolume(archiveChosen)).absoluteFilePath();
    // A backup that did not live to end its swap left the set whole only once this is done.
    SetReplacement::recover(QFileInfo(archive).absolutePath());
    if (!QFileInfo(archive).isFile()) {
        *error = QStringLiteral("Arquivo de backup não encontrado: %1").arg(archiveChosen);
        return false;
    }
    const QString folder = QFileInfo(folderChosen).absoluteFilePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Não foi possível criar a pasta %1").arg(folder);
        return false;
    }
    progress(0);
    restored.clear();
    declined.clear();

    QString readPath = archive;
    QTemporaryFile joined(folder + QStringLiteral("/.vtsorvik-XXXXXX"));
    QStringList volumes = ArchiveVolumes::existingVolumes(archive);
    if (!volumes.isEmpty()) {
        volumes.append(archive);
        if (!joinVolumes(volumes, &joined, error))
            return false;
        readPath = joined.fileName();
    }

    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(QFile::encodeName(readPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!za) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        *error = QStringLiteral("Arquivo de backup inválido: %1 (%2)").arg(archiveChosen, SorvikZipError(&err));
        zip_error_fini(&err);
        return false;
    }

    struct Entry
    {
        zip_uint64_t index;
        QString name;
        QString flat;
        qint64 size;
        QDateTime mtime;
    };
    QList<Entry> entries;
    qint64 totalBytes = 0;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), i, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            *error = QStringLiteral("Arquivo de backup inválido: %1 (%2)").arg(archiveChosen, SorvikZipError(za.get()));
            return false;
        }
        const QString name = QString::fromUtf8(st.name);
        // One bad name and the whole archive is refused: it was not made by this program.
        if (!isSafeEntryName(name)) {
            *error = QStringLiteral("O arquivo de backup contém um nome de arquivo não permitido: %1").arg(name);
            return false;
        }
        const QString flat = flatName(name);
        if (flat.isEmpty())
            continue;   // a folder: stored folders are not recreated
        const qint64 size = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(st.size) : 0;
        const QDateTime mtime = (st.valid & ZIP_STAT_MTIME) ? QDateTime::fromSecsSinceEpoch(st.mtime) : QDateTime();
        entries.append({static_cast<zip_uint64_t>(i), name, flat, size, mtime});
        totalBytes += size;
    }

    QStringList badCrc;
    qint64 doneBytes = 0;
    for (const Entry &e : entries) {
        const QString target = folder + QLatin1Char('/') + e.flat;
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            const bool inUse = FileInUse::isFileInUse(target);
            if (!onOverwrite || !onOverwrite(e.name, target, inUse)) {
                declined.append(e.name);
                doneBytes += e.size;
                progress(static_cast<int>(100 * doneBytes / qMax<qint64>(totalBytes, 1)));
                continue;
            }
        }
        std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za.get(), e.index, 0));
        if (!zf) {
            *error = QStringLiteral("Não foi possível ler %1: %2").arg(e.name, SorvikZipError(za.get()));
            return false;
        }
        // A replaced database keeps its mode, a new one gets the mode it was backed up with,
        // and neither more than owner and group: the file holds all of a company's books.
        mode_t mode = 0600;
        struct stat old;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (existing.exists() && ::stat(QFile::encodeName(target).constData(), &old) == 0)
            mode = old.st_mode & 07777;
        else if (zip_file_get_external_attributes(za.get(), e.index, 0, &system, &attributes) == 0
                 && system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0)
            mode = (attributes >> 16) & 07777;
        CheckedFile out(target);
        out.setMode(mode & 0660);
        if (e.mtime.isValid())
            out.setModificationTime(e.mtime);
        if (!out.open(error))
            return false;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        bool crcFailed = false;
        for (;;) {
            const zip_int64_t n = zip_fread(zf.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                if (zip_error_code_zip(zip_file_get_error(zf.get())) == ZIP_ER_CRC) {
                    crcFailed = true;
                    break;
                }
                *error = QStringLiteral("Não foi possível ler %1: %2").arg(e.name, SorvikZipFileError(zf.get()));
                return false;
            }
            if (!out.write(buffer.constData(), n, error))
                return false;
            doneBytes += n;
            progress(static_cast<int>(100 * qMin(doneBytes, totalBytes) / qMax<qint64>(totalBytes, 1)));
        }
        if (crcFailed) {
            // The damaged file is not put in place; the others still are.
            if (onBadCrc)
                onBadCrc(e.name);
            badCrc.append(e.name);
            continue;
        }
        if (!out.commit(error))
            return false;
        restored.append(e.name);
    }
    progress(100);
    if (!badCrc.isEmpty()) {
        *error = QStringLiteral("Erro de CRC em: %1").arg(badCrc.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}
