#pragma once
// ZipArchiveRestorer puts every file of a backup archive into one folder. No folder is made:
// each file lands directly in the destination folder under its own name.
//
// Safety: an archive is refused whole, before a byte is written, when it holds
// - an entry with an absolute path, a drive letter or a ".." step (it would land outside the
//   folder), or with control bytes in its name (a line break, an escape: a name no one can
//   read in a list or type);
// - an entry under a name the program uses for itself (its settings file backup.ini, any name
//   starting ".vtsorvik-": its temporary files and files moved aside), which would then be
//   taken for the program's own;
// - two entries for one file of the folder (stored in two folders): one would overwrite the
//   other;
// - more bytes, by the sizes it declares, than the folder's disk has free (an archive of a
//   thousand to one would fill the disk);
// and while it is read, an entry that inflates to more than its declared size stops the restore
// and nothing of it is put in place. The folder may not be the program's own state or settings
// folder.
//
// - an existing file is only replaced when the caller says so, and the caller is told when
//   that file is held open by another program (a database in use);
// - each file is written to a temporary name in the folder, and all are renamed once every one is
//   complete and its CRC checked, so a failure never leaves a half-written database under its
//   name; a file whose CRC fails is left out and the others are still put in place;
// - a restored file gets no more than owner and group rights (0660): a replaced file keeps its
//   own mode, a new one the mode it was backed up with.

#include <QString>
#include <QStringList>
#include <functional>

class ZipArchiveRestorer
{
public:
    std::function<void(int percent)> onProgress;   // 0-100
    // true replaces the existing file; entryName as stored in the archive.
    std::function<bool(const QString &entryName, const QString &target, bool inUse)> onOverwrite;
    std::function<void(const QString &entryName)> onBadCrc;

    // archive: the archive's file, or one of its volumes (ArchiveVolumes).
    bool restore(const QString &archive, const QString &folder, QString *error);
    // After restore: the entries put in place, and those whose existing file the caller chose
    // to keep.
    QStringList restored, declined;

    // An entry name that stays inside the destination: not absolute, no drive, no "..".
    static bool isSafeEntryName(const QString &name);
    // The file name the entry gets in the destination folder; empty for a folder entry.
    static QString flatName(const QString &name);
    // A file name the program uses for itself (see above), whatever its case.
    static bool isReservedName(const QString &fileName);

    // For tests: the bytes free on the disk of a folder, in place of the system's count.
    static std::function<qint64(const QString &folder)> &freeSpaceHook();

private:
    class Run;   // one restore, step by step (ZipArchiveRestorer.cpp)
    void progress(int percent);
};
