#pragma once
// FileInUse and DatabaseFileLock: whether a program holds a database file open, which program
// that is, and the lock that keeps the files still while a backup copies them.
//
// A database engine (the embedded engine inside a program, or a server) takes an exclusive
// lock on a database file for as long as it has the database open, and writes pages to it at
// any moment. A copy taken meanwhile mixes pages of different moments and is damaged, so the
// backup refuses a file in use, naming the file and the program that holds it. While the
// backup copies, it holds the same lock itself: a program that tries to open the database in
// that time is refused by its engine instead of writing under the copy.

#include <QList>
#include <QString>
#include <QStringList>

struct FileHolder
{
    qint64 pid = 0;     // 0 when the holder could not be found
    QString program;    // the program's file name, as "VtPelmora"
};

class FileInUse
{
public:
    // True when another program holds a lock on the file, as a database server or an
    // embedded engine does on a database it has open. holder, when given, names it.
    static bool isFileInUse(const QString &path, FileHolder *holder = nullptr);
    // The program holding a lock on the file (or, failing that, having it open), found
    // through /proc; pid 0 when none is found.
    static FileHolder holderOf(const QString &path);
    // "pelo programa VtPelmora (processo 1234)", or "por outro programa" when it is unknown.
    static QString heldBy(const FileHolder &holder);
};

class DatabaseFileLock
{
public:
    DatabaseFileLock() = default;
    ~DatabaseFileLock();
    DatabaseFileLock(const DatabaseFileLock &) = delete;
    DatabaseFileLock &operator=(const DatabaseFileLock &) = delete;

    // Locks every file; when one is in use, releases what it took and says which file and
    // which program holds it.
    bool lock(const QStringList &files, QString *error);
    void release();

private:
    QList<int> m_fds;
};
