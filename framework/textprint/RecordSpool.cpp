#include "framework/textprint/RecordSpool.h"

#include <QTemporaryFile>

RecordSpool::RecordSpool() = default;
RecordSpool::~RecordSpool() = default;

bool RecordSpool::append(const QByteArray &record)
{
    if (!m_file) {
        m_file = std::make_unique<QTemporaryFile>();
        if (!m_file->open()) {
            m_error = m_file->errorString();
            m_file.reset();
            return false;
        }
    }
    // A record read back in between moved the file's position.
    if (!m_file->seek(m_end) || m_file->write(record) != record.size()) {
        m_error = m_file->errorString();
        return false;
    }
    m_offsets.push_back(m_end);
    m_end += record.size();
    m_unflushed = true;
    return true;
}

bool RecordSpool::read(int index, QByteArray &record) const
{
    if (index < 0 || index >= count() || !m_file) {
        m_error = QStringLiteral("registro %1 fora do arquivo").arg(index + 1);
        return false;
    }
    // What the file still buffers goes to it before it is read (a full disk tells here).
    if (m_unflushed) {
        if (!m_file->flush()) {
            m_error = m_file->errorString();
            return false;
        }
        m_unflushed = false;
    }
    const qint64 at = m_offsets[size_t(index)];
    const qint64 length = (size_t(index) + 1 < m_offsets.size() ? m_offsets[size_t(index) + 1] : m_end) - at;
    if (!m_file->seek(at)) {
        m_error = m_file->errorString();
        return false;
    }
    record = m_file->read(length);
    if (record.size() != length) {
        m_error = m_file->errorString();
        return false;
    }
    return true;
}

void RecordSpool::clear()
{
    m_file.reset();
    m_offsets.clear();
    m_offsets.shrink_to_fit();
    m_end = 0;
    m_unflushed = false;
}
