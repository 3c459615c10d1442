#pragma once
// CheckedFile: how VtSorvik writes a file (its settings, the volumes of a spanned archive, a
// restored database). The bytes go to a hidden temporary file in the same folder; every write
// is checked byte for byte and the data is flushed to the disk before the file is put under
// its own name, so a full disk never leaves a cut file under the user's name, and the earlier
// file stays as it was. Errors name the user's file and say the cause in Portuguese
// ("disco cheio").
//
// Given the run's WorkFolder, the temporary file's name goes to its record as soon as the file
// exists, so that a run cut by a kill leaves it only until the next run.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <sys/types.h>

class WorkFolder;

class CheckedFile
{
public:
    explicit CheckedFile(const QString &fileName, WorkFolder *work = nullptr);
    // Removes the temporary file unless it was put in place or kept.
    ~CheckedFile();
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    bool open(QString *error);
    bool write(const char *data, qint64 size, QString *error);
    bool write(const QByteArray &bytes, QString *error) { return write(bytes.constData(), bytes.size(), error); }
    // Mode and modification time the file gets in place. Without a mode, a replaced file keeps
    // its own and a new one gets the usual mode of new files.
    void setMode(mode_t mode) { m_mode = mode; m_hasMode = true; }
    void setModificationTime(const QDateTime &time) { m_mtime = time; }
    // Flushes the data to the disk and closes the temporary file; it stays under its
    // temporary name until commit().
    bool finish(QString *error);
    // finish() when not done yet, then the rename over the user's file.
    bool commit(QString *error);

    QString fileName() const { return m_fileName; }

    // The same cause texts as the rest of the system: "disco cheio" for a full disk or a file
    // past the size limit.
    static QString failureReason(int errnum);
    static QString failureText(const QString &fileName, int errnum);

private:
    bool fail(int errnum, QString *error);
    void discard();

    QString m_fileName;
    WorkFolder *m_work = nullptr;
    QByteArray m_temporary;   // encoded path of the temporary file
    int m_fd = -1;
    bool m_finished = false;
    bool m_committed = false;
    bool m_hasMode = false;
    mode_t m_mode = 0;
    QDateTime m_mtime;
};

// The whole file at once; false and the error text when it could not be written.
bool writeFileChecked(const QString &fileName, const QByteArray &bytes, QString *error);
