#pragma once
// BackupSettings: the program's settings, kept in backup.ini of the folder it starts in,
// section "backup". A missing or damaged file gives the defaults; the file is written back,
// all keys, when the program ends.

#include <QList>
#include <QString>

struct DatabaseFile
{
    QString product;   // "Kolvar", "Pelmora", "Pagon", "Tessor"
    QString path;
};

struct BackupSettings
{
    static constexpr int DefaultDiskSize = 1457600;
    // Smaller disks would cut an archive into thousands of pieces; a smaller number in the
    // file is taken as damage and gives the default.
    static constexpr int MinimumDiskSize = 65536;

    QString kolvarDatabase;
    QString pelmoraDatabase;
    QString pagonDatabase;
    QString tessorDatabase;
    QString backupArchive;
    bool multipleDisks = true;
    int diskSize = DefaultDiskSize;
    bool includeSubfolders = false;

    // The database files that are set, in the order Kolvar, Pelmora, Pagon, Tessor.
    QList<DatabaseFile> databaseFiles() const;

    static QString fileName() { return QStringLiteral("backup.ini"); }
    static BackupSettings load(const QString &path);
    // Keeps the file's other lines; written to a temporary name and renamed, so a failure
    // leaves the previous file as it was.
    bool save(const QString &path, QString *error) const;

    bool operator==(const BackupSettings &) const = default;
};
