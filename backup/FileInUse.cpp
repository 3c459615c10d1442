#include "backup/FileInUse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A POSIX lock another process holds on the file (flock locks are tried separately).
bool hasForeignRecordLock(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

QString programOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    const QString exe = QFileInfo(proc + QStringLiteral("exe")).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    // Another user's process: its executable is hidden, its short name is not.
    QFile comm(proc + QStringLiteral("comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return QString();
}

// The locks table of the system names the process holding each lock, by device and inode:
// "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953378 0 EOF".
qint64 lockHolderPid(const struct stat &st)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(quint64(st.st_ino));
    const pid_t self = ::getpid();
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Waiting requests are written "1: -> FLOCK ..." and hold nothing.
        if (f.size() < 6 || f.value(1) == "->" || f[5] != id)
            continue;
        bool ok = false;
        const qint64 pid = f[4].toLongLong(&ok);
        if (ok && pid > 0 && pid != self)
            return pid;
    }
    return 0;
}

// Failing the locks table (a lock taken in another namespace), a process that has the file open.
qint64 openerPid(const struct stat &st)
{
    const pid_t self = ::getpid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : pids) {
        bool ok = false;
        const qint64 pid = p.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString &fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            struct stat other;
            if (::stat(encoded(fdDir + QLatin1Char('/') + fd).constData(), &other) == 0
                && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
                return pid;
        }
    }
    return 0;
}

} // namespace

FileHolder FileInUse::holderOf(const QString &path)
{
    FileHolder holder;
    struct stat st;
    if (::stat(encoded(path).constData(), &st) != 0)
        return holder;
    holder.pid = lockHolderPid(st);
    if (!holder.pid)
        holder.pid = openerPid(st);
    if (holder.pid)
        holder.program = programOf(holder.pid);
    return holder;
}

QString FileInUse::heldBy(const FileHolder &holder)
{
    if (!holder.pid)
        return QStringLiteral("por outro programa");
    if (holder.program.isEmpty())
        return QStringLiteral("pelo processo %1").arg(holder.pid);
    return QStringLiteral("pelo programa %1 (processo %2)").arg(holder.program).arg(holder.pid);
}

bool FileInUse::isFileInUse(const QString &path, FileHolder *holder)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool inUse = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        inUse = errno == EWOULDBLOCK;
    else
        ::flock(fd, LOCK_UN);
    if (!inUse)
        inUse = hasForeignRecordLock(fd);
    ::close(fd);
    if (inUse && holder)
        *holder = holderOf(path);
    return inUse;
}

DatabaseFileLock::~DatabaseFileLock()
{
    release();
}

void DatabaseFileLock::release()
{
    // Closing the descriptor drops its lock.
    for (int fd : std::as_const(m_fds))
        ::close(fd);
    m_fds.clear();
}

bool DatabaseFileLock::lock(const QStringList &files, QString *error)
{
    for (const QString &file : files) {
        const int fd = ::open(encoded(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            release();
            *error = QStringLiteral("Não foi possível ler o arquivo %1.").arg(file);
            return false;
        }
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const int err = errno;
        if (!locked || hasForeignRecordLock(fd)) {
            ::close(fd);
            release();
            if (!locked && err != EWOULDBLOCK) {
                *error = QStringLiteral("Não foi possível bloquear o arquivo %1 para a cópia.").arg(file);
                return false;
            }
            *error = QStringLiteral("O arquivo %1 está em uso %2. Uma cópia feita agora sairia danificada: "
                                    "feche o programa e faça o backup novamente.")
                         .arg(file, FileInUse::heldBy(FileInUse::holderOf(file)));
            return false;
        }
        m_fds.append(fd);
    }
    return true;
}
