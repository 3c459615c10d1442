#include "backup/ZipArchiveRestorer.h"

#include "backup/BackupErrors.h"
#include "backup/ArchiveVolumes.h"
#include "backup/CheckedFile.h"
#include "backup/FileInUse.h"
#include "backup/BackupSettings.h"
#include "backup/WorkFolder.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>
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

bool isControlByte(char c)
{
    return uchar(c) < 0x20 || uchar(c) == 0x7F;
}

// Control bytes (C0, DEL) in the name as stored, or control characters (C1 too) as read.
bool hasControl(const QByteArray &raw, const QString &name)
{
    return std::any_of(raw.begin(), raw.end(), isControlByte)
           || std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A name as a message can show it: each control byte or character as \xNN. A name with control
// bytes is read by the library as code page 437, where they are pictures: shown from its bytes.
QString shownName(const QByteArray &raw, const QString &name)
{
    const auto escaped = [](uint c) {
        return QStringLiteral("\\x") + QString::number(c, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    };
    QString out;
    if (std::any_of(raw.begin(), raw.end(), isControlByte)) {
        QByteArray run;
        for (const char c : raw) {
            if (!isControlByte(c)) {
                run += c;
                continue;
            }
            out += QString::fromUtf8(run) + escaped(uchar(c));
            run.clear();
        }
        return out + QString::fromUtf8(run);
    }
    for (const QChar c : name)
        out += c.category() == QChar::Other_Control ? escaped(c.unicode()) : QString(c);
    return out;
}

// Within the folder base or its subfolders, both as they really are (links followed).
bool isWithin(const QString &folder, const QString &base)
{
    const QString f = QFileInfo(folder).canonicalFilePath(), b = QFileInfo(base).canonicalFilePath();
    return !f.isEmpty() && !b.isEmpty() && (f == b || f.startsWith(b + QLatin1Char('/')));
}

qint64 freeSpace(const QString &folder)
{
    if (ZipArchiveRestorer::freeSpaceHook())
        return ZipArchiveRestorer::freeSpaceHook()(folder);
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &vfs) != 0)
        return -1;
    return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
}

QString sizeText(quint64 bytes)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .formattedDataSize(static_cast<qint64>(qMin<quint64>(bytes, std::numeric_limits<qint64>::max())), 1,
                           QLocale::DataSizeTraditionalFormat);
}

// The bytes about to be written to the folder's disk fit in what it has free. A disk that does
// not tell is let be: a write that finds it full still says so.
bool checkRoom(const QString &folder, quint64 need, QString *error)
{
    const qint64 free = freeSpace(folder);
    if (free < 0 || need <= static_cast<quint64>(free))
        return true;
    *error = QStringLiteral("Não há espaço suficiente em %1 para restaurar o backup: são necessários %2 e há %3 livres.")
                 .arg(folder, sizeText(need), sizeText(static_cast<quint64>(free)));
    return false;
}

quint64 saturatingSum(quint64 a, quint64 b)
{
    return b > std::numeric_limits<quint64>::max() - a ? std::numeric_limits<quint64>::max() : a + b;
}

// A spanned archive is read as its volumes put back together, in the run's work folder.
bool joinVolumes(const QStringList &parts, const QString &joinedPath, QString *error)
{
    QFile joined(joinedPath);
    if (!joined.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Não foi possível criar um arquivo temporário: %1").arg(SorvikFileError(joined));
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
            if (chunk.isEmpty() || joined.write(chunk) != chunk.size()) {
                *error = QStringLiteral("Não foi possível ler %1: %2").arg(part, SorvikFileError(joined));
                return false;
            }
        }
    }
    return joined.flush();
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

bool ZipArchiveRestorer::isReservedName(const QString &fileName)
{
    return fileName.startsWith(WorkFolder::hiddenPrefix(), Qt::CaseInsensitive)
           || fileName.compare(BackupSettings::fileName(), Qt::CaseInsensitive) == 0;
}

std::function<qint64(const QString &)> &ZipArchiveRestorer::freeSpaceHook()
{
    static std::function<qint64(const QString &)> hook;
    return hook;
}

// One restore: the archive opened and every entry checked before a byte is written, each entry
// then written whole under a temporary name, and all put in place together at the end. A step
// that fails says why in *error and the restore stops there; whatever was written so far goes
// with the run (the files under temporary names, then the archive, then the work folder).
class ZipArchiveRestorer::Run
{
public:
    Run(ZipArchiveRestorer &restorer, const QString &archiveAsChosen, const QString &destination, QString *errorOut)
        : r(restorer), archiveChosen(archiveAsChosen), folder(destination), error(errorOut)
    {
    }

    bool openArchive(const QString &archive);
    bool readEntries();
    bool entriesFit() const;
    bool writeEntries();
    bool putInPlace();

private:
    struct Entry
    {
        zip_uint64_t index = 0;
        QString name;
        QString flat;
        quint64 size = 0;   // as the archive declares it
        QDateTime mtime;
    };
    enum class Read { Whole, BadCrc, Failed };

    bool readableFile(const QString &archive, QString *readPath);
    bool readEntry(zip_int64_t i, Entry *e) const;
    bool noFileTwice(const QHash<QString, QStringList> &namesOf, const QStringList &repeated) const;
    bool writeEntry(const Entry &e, const QString &target, const QFileInfo &existing);
    mode_t restoredMode(const Entry &e, const QString &target, const QFileInfo &existing) const;
    Read copyEntry(const Entry &e, zip_file_t *zf, CheckedFile &out);
    void decline(const Entry &e);
    int percentOf(quint64 done) const;

    ZipArchiveRestorer &r;
    const QString archiveChosen;
    const QString folder;
    QString *const error;
    WorkFolder work;
    std::unique_ptr<zip_t, ZipCloser> za;
    QList<Entry> entries;
    quint64 totalBytes = 0;
    // Every file written whole under its temporary name before any takes its own.
    std::vector<std::pair<std::unique_ptr<CheckedFile>, QString>> written;
    QStringList badCrc;
    quint64 doneBytes = 0;
};

bool ZipArchiveRestorer::restore(const QString &archiveChosen, const QString &folderChosen, QString *error)
{
    const QString archive = QFileInfo(ArchiveVolumes::archiveOfVolume(archiveChosen)).absoluteFilePath();
    // A backup that did not live to end its swap left the set whole only once this is done.
    WorkFolder::endLeftovers();
    if (!QFileInfo(archive).isFile()) {
        *error = QStringLiteral("Arquivo de backup não encontrado: %1").arg(archiveChosen);
        return false;
    }
    const QString folder = QFileInfo(folderChosen).absoluteFilePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Não foi possível criar a pasta %1").arg(folder);
        return false;
    }
    // The program's own folders hold files it takes for its own: nothing is restored there.
    if (isWithin(folder, WorkFolder::stateFolder()) || isWithin(folder, BackupSettings::configFolder())) {
        *error = QStringLiteral("A pasta %1 é de uso do próprio programa: escolha outra pasta para restaurar o backup.")
                     .arg(folder);
        return false;
    }
    progress(0);
    restored.clear();
    declined.clear();

    Run run(*this, archiveChosen, folder, error);
    return run.openArchive(archive) && run.readEntries() && run.entriesFit() && run.writeEntries() && run.putInPlace();
}

bool ZipArchiveRestorer::Run::openArchive(const QString &archive)
{
    if (!work.open(error))
        return false;
    QString readPath;
    if (!readableFile(archive, &readPath))
        return false;
    int code = 0;
    za.reset(zip_open(QFile::encodeName(readPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!za) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        *error = QStringLiteral("Arquivo de backup inválido: %1 (%2)").arg(archiveChosen, SorvikZipError(&err));
        zip_error_fini(&err);
        return false;
    }
    return true;
}

// The archive itself, or for a spanned one its volumes joined in the work folder.
bool ZipArchiveRestorer::Run::readableFile(const QString &archive, QString *readPath)
{
    *readPath = archive;
    QStringList volumes = ArchiveVolumes::existingVolumes(archive);
    if (volumes.isEmpty())
        return true;
    volumes.append(archive);
    quint64 joinedSize = 0;
    for (const QString &v : volumes)
        joinedSize += static_cast<quint64>(QFileInfo(v).size());
    *readPath = work.filePath(QStringLiteral("volumes.zip"));
    return checkRoom(work.path(), joinedSize, error) && joinVolumes(volumes, *readPath, error);
}

bool ZipArchiveRestorer::Run::readEntries()
{
    QHash<QString, QStringList> namesOf;   // file name in the folder -> the entries that give it
    QStringList repeated;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry e;
        if (!readEntry(i, &e))
            return false;
        if (e.flat.isEmpty())
            continue;   // a folder: stored folders are not recreated
        QStringList &same = namesOf[e.flat];
        same.append(e.name);
        if (same.size() == 2)
            repeated.append(e.flat);
        entries.append(e);
        totalBytes = saturatingSum(totalBytes, e.size);
    }
    return noFileTwice(namesOf, repeated);
}

// Entry i as the archive declares it, its name checked; a folder comes back with no flat name.
bool ZipArchiveRestorer::Run::readEntry(zip_int64_t i, Entry *e) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), i, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
        *error = QStringLiteral("Arquivo de backup inválido: %1 (%2)").arg(archiveChosen, SorvikZipError(za.get()));
        return false;
    }
    const QString name = QString::fromUtf8(st.name);
    const char *rawName = zip_get_name(za.get(), i, ZIP_FL_ENC_RAW);
    const QByteArray raw(rawName ? rawName : "");
    // One bad name and the whole archive is refused: it was not made by this program.
    if (hasControl(raw, name)) {
        *error = QStringLiteral("O arquivo de backup contém um nome de arquivo com caracteres de controle: %1")
                     .arg(shownName(raw, name));
        return false;
    }
    if (!isSafeEntryName(name)) {
        *error = QStringLiteral("O arquivo de backup contém um nome de arquivo não permitido: %1").arg(name);
        return false;
    }
    e->flat = flatName(name);
    if (e->flat.isEmpty())
        return true;
    if (isReservedName(e->flat)) {
        *error = QStringLiteral("O arquivo de backup contém um arquivo com nome de uso do próprio programa: %1").arg(name);
        return false;
    }
    e->index = static_cast<zip_uint64_t>(i);
    e->name = name;
    e->size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e->mtime = (st.valid & ZIP_STAT_MTIME) ? QDateTime::fromSecsSinceEpoch(st.mtime) : QDateTime();
    return true;
}

bool ZipArchiveRestorer::Run::noFileTwice(const QHash<QString, QStringList> &namesOf, const QStringList &repeated) const
{
    if (repeated.isEmpty())
        return true;
    QStringList groups;
    for (const QString &flat : repeated)
        groups << namesOf.value(flat).join(QStringLiteral(", "));
    *error = QStringLiteral("O arquivo de backup contém mais de uma entrada para o mesmo arquivo: %1")
                 .arg(groups.join(QStringLiteral("; ")));
    return false;
}

// What the archive says it holds must fit before a byte is written (the files already in
// the folder stay until the new ones are whole, so they free nothing).
bool ZipArchiveRestorer::Run::entriesFit() const
{
    return checkRoom(folder, totalBytes, error);
}

bool ZipArchiveRestorer::Run::writeEntries()
{
    for (const Entry &e : std::as_const(entries)) {
        const QString target = folder + QLatin1Char('/') + e.flat;
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            const bool inUse = FileInUse::isFileInUse(target);
            if (!r.onOverwrite || !r.onOverwrite(e.name, target, inUse)) {
                decline(e);
                continue;
            }
        }
        if (!writeEntry(e, target, existing))
            return false;
    }
    return true;
}

// The existing file the caller chose to keep: its bytes count as done all the same.
void ZipArchiveRestorer::Run::decline(const Entry &e)
{
    r.declined.append(e.name);
    doneBytes = saturatingSum(doneBytes, e.size);
    r.progress(percentOf(doneBytes));
}

// One entry to its temporary file; a file whose CRC fails is left out and the run goes on.
bool ZipArchiveRestorer::Run::writeEntry(const Entry &e, const QString &target, const QFileInfo &existing)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za.get(), e.index, 0));
    if (!zf) {
        *error = QStringLiteral("Não foi possível ler %1: %2").arg(e.name, SorvikZipError(za.get()));
        return false;
    }
    const mode_t mode = restoredMode(e, target, existing);
    auto out = std::make_unique<CheckedFile>(target, &work);
    out->setMode(mode & 0660);
    if (e.mtime.isValid())
        out->setModificationTime(e.mtime);
    if (!out->open(error))
        return false;
    switch (copyEntry(e, zf.get(), *out)) {
    case Read::Failed:
        return false;
    case Read::BadCrc:
        // The damaged file is not put in place; the others still are.
        if (r.onBadCrc)
            r.onBadCrc(e.name);
        badCrc.append(e.name);
        return true;
    case Read::Whole:
        break;
    }
    if (!out->finish(error))
        return false;
    written.emplace_back(std::move(out), e.name);
    return true;
}

// A replaced database keeps its mode, a new one gets the mode it was backed up with (the caller
// then keeps no more than owner and group: the file holds all of a company's books).
mode_t ZipArchiveRestorer::Run::restoredMode(const Entry &e, const QString &target, const QFileInfo &existing) const
{
    mode_t mode = 0600;
    struct stat old;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (existing.exists() && ::stat(QFile::encodeName(target).constData(), &old) == 0)
        mode = old.st_mode & 07777;
    else if (zip_file_get_external_attributes(za.get(), e.index, 0, &system, &attributes) == 0
             && system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0)
        mode = (attributes >> 16) & 07777;
    return mode;
}

ZipArchiveRestorer::Run::Read ZipArchiveRestorer::Run::copyEntry(const Entry &e, zip_file_t *zf, CheckedFile &out)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    quint64 entryBytes = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
        if (n == 0)
            return Read::Whole;
        if (n < 0) {
            if (zip_error_code_zip(zip_file_get_error(zf)) == ZIP_ER_CRC)
                return Read::BadCrc;
            *error = QStringLiteral("Não foi possível ler %1: %2").arg(e.name, SorvikZipFileError(zf));
            return Read::Failed;
        }
        // The room was weighed by the declared sizes: an entry that inflates past its own
        // would fill the disk all the same.
        entryBytes += static_cast<quint64>(n);
        if (entryBytes > e.size) {
            *error = QStringLiteral("O arquivo %1 do backup descompacta em mais bytes do que declara (%2): "
                                    "o backup foi recusado e nada foi restaurado.")
                         .arg(e.name, sizeText(e.size));
            return Read::Failed;
        }
        if (!out.write(buffer.constData(), n, error))
            return Read::Failed;
        doneBytes += static_cast<quint64>(n);
        r.progress(percentOf(doneBytes));
    }
}

int ZipArchiveRestorer::Run::percentOf(quint64 done) const
{
    return static_cast<int>(100.0 * static_cast<double>(qMin(done, totalBytes)) / static_cast<double>(qMax<quint64>(totalBytes, 1)));
}

// Every file is whole: each takes its own name. The damaged ones are told last.
bool ZipArchiveRestorer::Run::putInPlace()
{
    for (auto &[out, name] : written) {
        if (!out->commit(error))
            return false;
        r.restored.append(name);
    }
    r.progress(100);
    if (!badCrc.isEmpty()) {
        *error = QStringLiteral("Erro de CRC em: %1").arg(badCrc.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}
