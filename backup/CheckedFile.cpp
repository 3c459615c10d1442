#include "backup/CheckedFile.h"

#include "backup/WorkFolder.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CheckedFile::CheckedFile(const QString &fileName, WorkFolder *work) : m_fileName(fileName), m_work(work)
{
}

CheckedFile::~CheckedFile()
{
    discard();
}

QString CheckedFile::failureReason(int errnum)
{
    switch (errnum) {
    case ENOSPC:
    case EFBIG:    // past the largest file the system or the user's limit allows
    case EDQUOT:
        return QStringLiteral("disco cheio");
    case EACCES:
    case EPERM:
        return QStringLiteral("acesso negado");
    case EROFS:
        return QStringLiteral("disco somente para leitura");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("pasta não encontrada");
    case EIO:
        return QStringLiteral("erro de leitura ou gravação no disco");
    default:
        return QStringLiteral("erro de gravação (código %1)").arg(errnum);
    }
}

QString CheckedFile::failureText(const QString &fileName, int errnum)
{
    return QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.").arg(fileName, failureReason(errnum));
}

bool CheckedFile::fail(int errnum, QString *error)
{
    discard();
    *error = failureText(m_fileName, errnum);
    return false;
}

void CheckedFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty() && !m_committed)
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

bool CheckedFile::open(QString *error)
{
    const QFileInfo fi(m_fileName);
    m_temporary = QFile::encodeName(fi.absolutePath() + QLatin1Char('/') + WorkFolder::hiddenPrefix()
                                    + QStringLiteral("XXXXXX"));
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        m_temporary.clear();
        return fail(err, error);
    }
    if (m_work)
        m_work->noteTemporary(QFile::decodeName(m_temporary));
    return true;
}

bool CheckedFile::write(const char *data, qint64 size, QString *error)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC, error);
        data += n;
        size -= n;
    }
    return true;
}

bool CheckedFile::finish(QString *error)
{
    if (m_finished)
        return true;
    mode_t mode = m_mode;
    if (!m_hasMode) {
        // A replaced file keeps its mode; a new one gets the usual mode of new files.
        struct stat old;
        if (::stat(QFile::encodeName(m_fileName).constData(), &old) == 0) {
            mode = old.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
    }
    if (::fchmod(m_fd, mode) != 0)
        return fail(errno, error);
    if (m_mtime.isValid()) {
        const qint64 ms = m_mtime.toMSecsSinceEpoch();
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000}};
        ::futimens(m_fd, times);
    }
    // Some file systems (network shares, quotas) only refuse the data when it goes to disk.
    if (::fsync(m_fd) != 0)
        return fail(errno, error);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno, error);
    m_finished = true;
    return true;
}

bool CheckedFile::commit(QString *error)
{
    if (!finish(error))
        return false;
    if (::rename(m_temporary.constData(), QFile::encodeName(m_fileName).constData()) != 0)
        return fail(errno, error);
    m_committed = true;
    return true;
}

bool writeFileChecked(const QString &fileName, const QByteArray &bytes, QString *error)
{
    CheckedFile out(fileName);
    return out.open(error) && out.write(bytes, error) && out.commit(error);
}
