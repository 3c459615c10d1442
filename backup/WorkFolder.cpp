#include "backup/WorkFolder.h"

#include "backup/BackupErrors.h"
#include "backup/BackupSettings.h"
#include "backup/SetReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// A folder of this user's that no one else may enter: the only place whose files the program
// takes for its own.
bool isPrivateFolder(const QString &folder)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

// The state folder made when missing (each folder made 0700) and closed to others when an
// earlier umask left it open; refused when it is not the user's own folder.
bool makeStateFolder(QString *error)
{
    const QString folder = WorkFolder::stateFolder();
    if (!BackupSettings::makeFolderFor(folder + QStringLiteral("/x"), error))
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *error = QStringLiteral("A pasta de trabalho do programa %1 não é uma pasta deste usuário.").arg(folder);
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        *error = QStringLiteral("Não foi possível fechar a pasta de trabalho do programa %1: %2")
                     .arg(folder, SorvikSystemError(errno));
        return false;
    }
    return true;
}

// Held while a run's folder is made and while leftovers are ended: a folder just made, not yet
// locked by its run, is never taken for a cut run's.
class StateLock
{
public:
    StateLock()
    {
        m_fd = ::open(QFile::encodeName(WorkFolder::stateFolder() + QStringLiteral("/trava")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~StateLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return ::fsync(fd) == 0;
}

// A temporary file a cut run recorded: removed when it still is one of the program's (its
// name, a regular file of this user's).
void removeTemporary(const QByteArray &path)
{
    const QString name = QFileInfo(QFile::decodeName(path)).fileName();
    struct stat st {};
    if (name.startsWith(WorkFolder::hiddenPrefix()) && ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)
        && st.st_uid == ::getuid())
        ::unlink(path.constData());
}

// Everything in a cut run's folder but its record (kept while its swap cannot be ended).
void emptyBut(const QString &folder, const QString &kept)
{
    const QDir dir(folder);
    for (const QFileInfo &f : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (f.fileName() == kept)
            continue;
        if (f.isDir() && !f.isSymLink())
            QDir(f.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(f.absoluteFilePath());
    }
}

} // namespace

QString WorkFolder::stateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Valtri/Sorvik");
}

QByteArray WorkFolder::recordHeader()
{
    return "VTSORVIK-TRABALHO 1\nU " + QByteArray::number(::getuid()) + '\n';
}

QString WorkFolder::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

bool WorkFolder::open(QString *error)
{
    if (!makeStateFolder(error))
        return false;
    const StateLock lock;
    QByteArray folder = QFile::encodeName(stateFolder() + QStringLiteral("/trabalho-XXXXXX"));
    if (!lock.locked() || !::mkdtemp(folder.data())) {
        *error = QStringLiteral("Não foi possível criar uma pasta de trabalho em %1: %2")
                     .arg(stateFolder(), SorvikSystemError(errno));
        return false;
    }
    m_path = QFile::decodeName(folder);
    const int fd = ::open(QFile::encodeName(filePath(recordName())).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || !writeAll(fd, recordHeader())) {
        *error = QStringLiteral("Não foi possível criar uma pasta de trabalho em %1: %2")
                     .arg(stateFolder(), SorvikSystemError(errno));
        if (fd >= 0)
            ::close(fd);
        QDir(m_path).removeRecursively();
        m_path.clear();
        return false;
    }
    m_recordFd = fd;
    return true;
}

WorkFolder::~WorkFolder()
{
    if (m_path.isEmpty())
        return;
    // Removed while still locked: no other run ever reads a record being removed.
    QDir(m_path).removeRecursively();
    ::close(m_recordFd);
}

bool WorkFolder::note(const QByteArray &line)
{
    return m_recordFd >= 0 && writeAll(m_recordFd, line + '\n');
}

void WorkFolder::noteTemporary(const QString &path)
{
    note("T " + QFile::encodeName(QFileInfo(path).absoluteFilePath()).toHex());
}

void WorkFolder::endLeftovers()
{
    const QString state = stateFolder();
    if (!isPrivateFolder(state))
        return;   // missing, or not a folder of the program's: nothing in it is taken for its own
    const StateLock lock;
    if (!lock.locked())
        return;
    const QStringList folders = QDir(state).entryList({QStringLiteral("trabalho-*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        const QString folder = state + QLatin1Char('/') + name;
        if (!isPrivateFolder(folder))
            continue;
        const int fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + recordName()).constData(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // Made while the state was locked, so only a run cut before its record was written.
            if (errno == ENOENT)
                QDir(folder).removeRecursively();
            continue;
        }
        struct stat st {};
        // A run still alive holds its record; a record that is not the program's is left alone.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
            ::close(fd);
            continue;
        }
        QFile file;
        QByteArray text;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            text = file.readAll();
        file.close();
        if (!text.startsWith(recordHeader())) {
            ::close(fd);
            continue;
        }
        const QList<QByteArray> lines = text.mid(recordHeader().size()).split('\n');
        const bool swapEnded = SetReplacement::endSwap(lines);
        for (const QByteArray &line : lines)
            if (line.startsWith("T "))
                removeTemporary(QByteArray::fromHex(line.mid(2)));
        // A swap that cannot be ended now (its disk is not there) keeps its record for a later
        // run; the partial archive goes all the same.
        if (swapEnded)
            QDir(folder).removeRecursively();
        else
            emptyBut(folder, recordName());
        ::close(fd);
    }
}

void WorkFolder::removeOldWorkFolders(const QString &folder)
{
    static const QRegularExpression oldName(QStringLiteral("^\\.vtsorvik-[A-Za-z0-9]{6}$"));
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!oldName.match(name).hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
            || (st.st_mode & 07777) != 0700)
            continue;
        const QStringList inside = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const QString built = path + QStringLiteral("/archive.zip");
        if (inside.size() > 1 || (inside.size() == 1 && inside.first() != QLatin1String("archive.zip")))
            continue;
        if (!inside.isEmpty()
            && (::lstat(QFile::encodeName(built).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()))
            continue;
        if (!inside.isEmpty())
            ::unlink(QFile::encodeName(built).constData());
        ::rmdir(QFile::encodeName(path).constData());
    }
}
