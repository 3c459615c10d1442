#pragma once
// sintegra::SpillFile: the lines of one SINTEGRA record type held for their place in the file
// while the records before them are written (SintegraWriter.h): in memory up to a megabyte,
// then in a temporary file, each line as its length and its characters, and replayed in the
// order they were added.
//
// A refusal met on the way is kept as the spill's fault and thrown when its turn comes, so that
// a run stops at the first refusal in the file's order; the spill keeps nothing after it.

#include "framework/routines/SafeFileWriter.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <cstring>
#include <exception>
#include <memory>

namespace sintegra {

class SpillFile
{
public:
    explicit SpillFile(QString record) : m_record(std::move(record)) {}

    // The record type its lines are, to name a line the file refuses.
    const QString &record() const { return m_record; }
    std::exception_ptr fault;

    // Raises FileWriteError when the temporary file cannot take the lines.
    void add(const QString &line);

    // Each line, in the order it was added (take(const QString &)).
    template <class Take>
    void replay(const Take &take);

private:
    static constexpr qsizetype kBufferBytes = 1 << 20;

    void flush();
    // The whole lines of bytes from at, each given to take; at is left on the first line not
    // whole yet.
    template <class Take>
    void takeLines(const QByteArray &bytes, qsizetype &at, QString &line, const Take &take);

    QString m_record;
    QByteArray m_buffer;
    std::unique_ptr<QTemporaryFile> m_file;
};

template <class Take>
void SpillFile::takeLines(const QByteArray &bytes, qsizetype &at, QString &line, const Take &take)
{
    while (bytes.size() - at >= qsizetype(sizeof(qint32))) {
        qint32 n = 0;
        std::memcpy(&n, bytes.constData() + at, sizeof n);
        if (bytes.size() - at - qsizetype(sizeof n) < qsizetype(n) * 2)
            break;
        line.resize(n);
        std::memcpy(line.data(), bytes.constData() + at + sizeof n, std::size_t(n) * 2);
        at += qsizetype(sizeof n) + qsizetype(n) * 2;
        take(line);
    }
}

template <class Take>
void SpillFile::replay(const Take &take)
{
    QString line;
    if (!m_file) {
        qsizetype at = 0;
        takeLines(m_buffer, at, line, take);
        return;
    }
    flush();
    if (!m_file->seek(0))
        throw FileWriteError(m_file->fileName(), m_file->errorString());
    QByteArray pending;
    for (;;) {
        const QByteArray chunk = m_file->read(kBufferBytes);
        if (chunk.isEmpty()) {
            if (m_file->error() != QFileDevice::NoError)
                throw FileWriteError(m_file->fileName(), m_file->errorString());
            break;
        }
        pending += chunk;
        qsizetype at = 0;
        takeLines(pending, at, line, take);
        pending.remove(0, at);
    }
}

} // namespace sintegra
