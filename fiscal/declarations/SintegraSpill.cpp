#include "fiscal/declarations/SintegraSpill.h"

#include <QDir>

namespace sintegra {

void SpillFile::add(const QString &line)
{
    const qint32 n = qint32(line.size());
    m_buffer.append(reinterpret_cast<const char *>(&n), sizeof n);
    m_buffer.append(reinterpret_cast<const char *>(line.constData()), qsizetype(n) * 2);
    if (m_buffer.size() >= kBufferBytes)
        flush();
}

void SpillFile::flush()
{
    if (!m_file) {
        m_file = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("sintegra-XXXXXX.tmp")));
        if (!m_file->open())
            throw FileWriteError(m_file->fileTemplate(), m_file->errorString());
    }
    if (m_file->write(m_buffer) != m_buffer.size())
        throw FileWriteError(m_file->fileName(), m_file->errorString());
    m_buffer.clear();
}

} // namespace sintegra
