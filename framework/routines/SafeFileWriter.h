#pragma once
// SafeFileWriter and writeFileSafely: the one way the system writes a file. The bytes go to a
// temporary file beside the user's file, which is renamed over it only when every byte is
// written and on disk; until then the user's file stays as it was.
//
// QSaveFile alone is not enough (Qt 6.4): it buffers writes, and when the last buffered part
// fails on a full disk it still renames the short temporary file over the original and
// commit() returns true. Here every write is checked byte for byte, the data is flushed to
// the disk before the rename, and any failure discards the temporary file and raises
// FileWriteError naming the user's file and the cause in Portuguese ("disco cheio").

#include "framework/routines/Errors.h"

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <memory>

class QSaveFile;

class FileWriteError : public SysError
{
public:
    FileWriteError(const QString &fileName, const QString &reason);
    QString fileName() const { return m_fileName; }
    // The cause alone, as "disco cheio"; message() is the whole sentence naming the file.
    QString reason() const { return m_reason; }

private:
    QString m_fileName;
    QString m_reason;
};

// The cause of a failed write in Portuguese for an errno value; a full disk and a file larger
// than the system allows both read "disco cheio". fallback serves when errnum says nothing.
QString writeFailureReason(int errnum, const QString &fallback = QString());

class SafeFileWriter
{
public:
    // Opens the temporary file; with permissions, the temporary file gets them before any byte
    // is written (a file holding a secret is never readable by others, not even briefly).
    explicit SafeFileWriter(const QString &fileName, QFileDevice::Permissions permissions = {});
    // Without commit() the temporary file is removed and the user's file left alone.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    void write(const QByteArray &bytes);
    // Writes what is pending, flushes it to the disk and renames the file into place.
    void commit();
    void cancel();
    QString fileName() const { return m_fileName; }

private:
    void writeOut(const char *data, qint64 size);
    [[noreturn]] void fail(int errnum);

    std::unique_ptr<QSaveFile> m_file;
    QString m_fileName;
    QByteArray m_pending;
};

// The whole file at once.
void writeFileSafely(const QString &fileName, const QByteArray &bytes,
                     QFileDevice::Permissions permissions = {});

// The checked writer as a device, for writers that take one (QPdfWriter) and do not tell when
// their device fails: the first failure is kept here, later writes are refused, and the file is
// never put in place after one.
class SafeFileDevice : public QIODevice
{
public:
    explicit SafeFileDevice(const QString &fileName);
    bool failed() const { return m_failed; }
    QString reason() const { return m_reason; }   // the cause of the first failure
    QString fileName() const { return m_writer.fileName(); }
    // Puts the file in place unless a write failed; a failure here is kept as well.
    void commit();

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    SafeFileWriter m_writer;
    bool m_failed = false;
    QString m_reason;
};
