#pragma once
// BackupSettings: the program's settings, kept in backup.ini of the user's configuration folder
// ($XDG_CONFIG_HOME/Valtri/Sorvik), section "backup". A missing or damaged file gives the
// defaults; the file is written back, all keys, when the program ends. A backup.ini left in the
// folder the program was started from (where older versions kept it) is moved there once.

#include <QList>
#include <QString>
#include <QStringList>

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
    // One archive unless the user asks for volumes: nobody has a diskette drive any more.
    bool multipleDisks = false;
    int diskSize = DefaultDiskSize;
    bool includeSubfolders = false;

    // The database files that are set, in the order Kolvar, Pelmora, Pagon, Tessor.
    QList<DatabaseFile> databaseFiles() const;

    // Something to back up and somewhere to put it.
    bool isConfigured() const;

    static QString fileName() { return QStringLiteral("backup.ini"); }
    // $XDG_CONFIG_HOME/Valtri/Sorvik (~/.config/Valtri/Sorvik when unset).
    static QString configFolder();
    // backup.ini in configFolder().
    static QString settingsPath();
    // When there is no file at settingsPath yet and there is one at oldPath, moves it there
    // (made with its folder); true when moved. A file already at settingsPath wins, and the
    // old one is left alone. error says why a move failed (then the old file is read in place).
    static bool adoptOldFile(const QString &oldPath, const QString &settingsPath, QString *error);
    static BackupSettings load(const QString &path);
    // The command line of a product that starts the program with its database filled in
    // ("--pelmora <file>", as VtPelmora's backup item does): that database replaces the one
    // configured for the product. Anything else is left alone; true when a database was taken.
    bool takeArguments(const QStringList &arguments);
    // Keeps the file's other lines; written to a temporary name and renamed, so a failure
    // leaves the previous file as it was. The file is the user's alone (0600) and its folder,
    // made when missing, too (0700), whatever the umask.
    bool save(const QString &path, QString *error) const;
    // Makes the folder of path when missing, each folder made 0700; error says why it failed.
    static bool makeFolderFor(const QString &path, QString *error);

    bool operator==(const BackupSettings &) const = default;
};
