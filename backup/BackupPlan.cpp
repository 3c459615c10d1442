#include "backup/BackupPlan.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace {

bool hasWildcard(const QString &name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// The files a database setting stands for: the file itself, or every file its pattern
// matches; with subfolders, the same name or pattern in every folder below.
QStringList matchingFiles(const QString &setting, bool subfolders)
{
    const QFileInfo fi(setting);
    const QString folder = fi.absolutePath();
    const QString name = fi.fileName();
    QStringList files;
    if (!subfolders && !hasWildcard(name)) {
        if (fi.isFile())
            files.append(fi.absoluteFilePath());
        return files;
    }
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden,
                    subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        files.append(QFileInfo(it.next()).absoluteFilePath());
    files.sort();
    return files;
}

bool collect(const BackupSettings &s, bool storePaths, QList<ZipEntrySource> *entries, QString *error)
{
    entries->clear();
    QSet<QString> seenFiles;
    QSet<QString> seenNames;
    for (const DatabaseFile &db : s.databaseFiles()) {
        const QStringList files = matchingFiles(db.path, storePaths && s.includeSubfolders);
        if (files.isEmpty()) {
            *error = QStringLiteral("Arquivo não encontrado: %1").arg(db.path);
            return false;
        }
        for (const QString &file : files) {
            // Two products set to the same file: it goes in once.
            if (seenFiles.contains(file))
                continue;
            seenFiles.insert(file);
            QString name = storePaths ? file : QFileInfo(file).fileName();
            while (name.startsWith(QLatin1Char('/')))
                name.remove(0, 1);
            while (!storePaths && seenNames.contains(name.toLower()))
                name = db.product + QLatin1Char('_') + name;
            seenNames.insert(name.toLower());
            entries->append({file, name});
        }
    }
    return true;
}

} // namespace

QString BackupPlan::WeekdaySuffix(const QDate &day)
{
    switch (day.dayOfWeek()) {
    case 7: return QStringLiteral("_dm");
    case 1: return QStringLiteral("_sg");
    case 2: return QStringLiteral("_tr");
    case 3: return QStringLiteral("_qr");
    case 4: return QStringLiteral("_qt");
    case 5: return QStringLiteral("_sx");
    case 6: return QStringLiteral("_sb");
    }
    return QString();
}

QString BackupPlan::weekdayCopyFolder(const BackupSettings &s)
{
    for (const QString *path : {&s.pagonDatabase, &s.kolvarDatabase, &s.pelmoraDatabase, &s.tessorDatabase}) {
        if (!path->trimmed().isEmpty())
            return QFileInfo(path->trimmed()).absolutePath() + QStringLiteral("/bckvtn");
    }
    return QString();
}

QString BackupPlan::weekdayCopyArchive(const BackupSettings &s, const QDate &day)
{
    const QString folder = weekdayCopyFolder(s);
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/bck") + WeekdaySuffix(day) + QStringLiteral(".zip");
}

QString BackupPlan::floppyDrive(const QString &path)
{
    const QString drive = path.left(2).toUpper();
    if (drive == QLatin1String("A:") || drive == QLatin1String("B:"))
        return drive;
    return QString();
}

bool BackupPlan::backupEntries(const BackupSettings &s, QList<ZipEntrySource> *entries, QString *error)
{
    return collect(s, true, entries, error);
}

bool BackupPlan::weekdayEntries(const BackupSettings &s, QList<ZipEntrySource> *entries, QString *error)
{
    return collect(s, false, entries, error);
}
