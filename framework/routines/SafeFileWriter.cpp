#include "framework/routines/SafeFileWriter.h"
#include "framework/routines/SystemErrors.h"

#include <QSaveFile>
#include <cerrno>
#include <unistd.h>

namespace {

// Small lines (a fixed-width record) are gathered up to this size before they reach the disk.
constexpr qint64 kChunk = 64 * 1024;

} // namespace

FileWriteError::FileWriteError(const QString &fileName, const QString &reason)
    : SysError(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.").arg(fileName, reason)),
      m_fileName(fileName),
      m_reason(reason)
{
}

QString writeFailureReason(int errnum, const QString &fallback)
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
        return fallback.isEmpty() ? QStringLiteral("erro de gravação (código %1)").arg(errnum) : fallback;
    }
}

SafeFileWriter::SafeFileWriter(const QString &fileName, QFileDevice::Permissions permissions)
    : m_file(std::make_unique<QSaveFile>(fileName)), m_fileName(fileName)
{
    // Never write straight into the user's file, even where a temporary file cannot be made.
    m_file->setDirectWriteFallback(false);
    errno = 0;
    // Unbuffered: Qt's own buffer is what hides the failure of the last part of a file.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(errno);
    if (permissions && !m_file->setPermissions(permissions))
        fail(errno);
}

SafeFileWriter::~SafeFileWriter()
{
    cancel();
}

void SafeFileWriter::fail(int errnum)
{
    const QString reason = writeFailureReason(errnum, m_file ? FileErrorText(*m_file) : QString());
    cancel();
    throw FileWriteError(m_fileName, reason);
}

void SafeFileWriter::writeOut(const char *data, qint64 size)
{
    while (size > 0) {
        errno = 0;
        const qint64 n = m_file->write(data, size);
        if (n <= 0)
            fail(errno);
        data += n;
        size -= n;
    }
}

void SafeFileWriter::write(const QByteArray &bytes)
{
    if (!m_file)
        throw FileWriteError(m_fileName, QStringLiteral("arquivo já encerrado"));
    m_pending += bytes;
    if (m_pending.size() >= kChunk) {
        writeOut(m_pending.constData(), m_pending.size());
        m_pending.clear();
    }
}

void SafeFileWriter::commit()
{
    if (!m_file)
        throw FileWriteError(m_fileName, QStringLiteral("arquivo já encerrado"));
    writeOut(m_pending.constData(), m_pending.size());
    m_pending.clear();
    // Some file systems (network shares, quotas) only refuse the data when it goes to disk.
    errno = 0;
    if (::fsync(m_file->handle()) != 0)
        fail(errno);
    errno = 0;
    if (!m_file->commit()) {
        const int err = errno;
        const QString why = FileErrorText(*m_file);
        m_file.reset();
        throw FileWriteError(m_fileName, writeFailureReason(err, why));
    }
    m_file.reset();
}

void SafeFileWriter::cancel()
{
    m_pending.clear();
    if (m_file) {
        // After cancelWriting, commit only removes the temporary file.
        m_file->cancelWriting();
        m_file->commit();
        m_file.reset();
    }
}

void writeFileSafely(const QString &fileName, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    SafeFileWriter out(fileName, permissions);
    out.write(bytes);
    out.commit();
}

SafeFileDevice::SafeFileDevice(const QString &fileName) : m_writer(fileName)
{
    open(QIODevice::WriteOnly);
}

void SafeFileDevice::commit()
{
    if (m_failed)
        return;
    try {
        m_writer.commit();
    } catch (const FileWriteError &e) {
        m_failed = true;
        m_reason = e.reason();
    }
}

qint64 SafeFileDevice::writeData(const char *data, qint64 len)
{
    if (m_failed)
        return -1;
    try {
        m_writer.write(QByteArray(data, len));
    } catch (const FileWriteError &e) {
        m_failed = true;
        m_reason = e.reason();
        return -1;
    }
    return len;
}
