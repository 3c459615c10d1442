#pragma once
// ZipArchiveRestorer puts every file of a backup archive into one folder. No folder is made:
// each file lands directly in the destination folder under its own name.
//
// Safety:
// - an archive holding an entry with an absolute path, a drive letter or a ".." step is
//   refused whole before anything is written, so nothing can land outside the folder;
// - an existing file is only replaced when the caller says so, and the caller is told when
//   that file is held open by another program (a database in use);
// - each file is written to a temporary name in the folder and renamed when complete and its
//   CRC checked, so a failure never leaves a half-written database under its name;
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

private:
    void progress(int percent);
};
