#pragma once
// BackupPlan: what a backup puts where: the products' database files, the names they get in the
// archive, and the rotating copy per day of the week kept beside the databases.

#include "backup/BackupSettings.h"

#include <QDate>
#include <QList>
#include <QString>

struct ZipEntrySource
{
    QString sourcePath;   // absolute path of the file on disk
    QString entryName;    // name stored in the archive, '/' between folders
};

class BackupPlan
{
public:
    // "_dm" Sunday, "_sg" Monday, "_tr", "_qr", "_qt", "_sx", "_sb" Saturday.
    static QString WeekdaySuffix(const QDate &day);

    // The folder "bckvtn" beside the Pagon database, else beside Kolvar, Pelmora or Tessor;
    // empty when no database is set.
    static QString weekdayCopyFolder(const BackupSettings &s);
    // <copy folder>/bck<suffix>.zip, replaced by the same weekday one week later.
    static QString weekdayCopyArchive(const BackupSettings &s, const QDate &day);

    // "A:" or "B:" when the path is on one of the diskette drives (the first two characters,
    // in capitals), else empty.
    static QString floppyDrive(const QString &path);

    // The files of the set databases for the backup archive, with their paths stored (without
    // the leading '/'); with includeSubfolders the same file name (or pattern) is also looked
    // for in the subfolders. A set database that matches no file is an error: the backup
    // would otherwise report success without it.
    static bool backupEntries(const BackupSettings &s, QList<ZipEntrySource> *entries, QString *error);
    // The same files for the weekday copy: names only, no subfolders. Two databases of the
    // same file name (each product in its own folder) would overwrite each other in the
    // archive, so a name met again is stored with the product's name in front.
    static bool weekdayEntries(const BackupSettings &s, QList<ZipEntrySource> *entries, QString *error);
};
