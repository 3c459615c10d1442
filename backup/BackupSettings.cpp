#include "backup/BackupSettings.h"

#include "backup/CheckedFile.h"
#include "backup/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>

namespace {

const QString kSection = QStringLiteral("backup");

// The Windows ini functions read a number the way StrToIntDef does: anything that is not a
// whole 32-bit number gives the default.
int readInt(const IniDocument &ini, const QString &key, int fallback)
{
    const auto text = ini.value(kSection, key);
    if (!text)
        return fallback;
    bool ok = false;
    const qlonglong n = text->toLongLong(&ok, 10);
    if (!ok || n < INT_MIN || n > INT_MAX)
        return fallback;
    return static_cast<int>(n);
}

// A Boolean is a number, true when it is not zero.
bool readBool(const IniDocument &ini, const QString &key, bool fallback)
{
    return readInt(ini, key, fallback ? 1 : 0) != 0;
}

QString readText(const IniDocument &ini, const QString &key)
{
    return ini.value(kSection, key).value_or(QString());
}

QString boolText(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QList<DatabaseFile> BackupSettings::databaseFiles() const
{
    QList<DatabaseFile> files;
    const std::pair<const char *, const QString *> all[] = {
        {"Kolvar", &kolvarDatabase},
        {"Pelmora", &pelmoraDatabase},
        {"Pagon", &pagonDatabase},
        {"Tessor", &tessorDatabase},
    };
    for (const auto &[product, path] : all) {
        if (!path->trimmed().isEmpty())
            files.append({QString::fromLatin1(product), path->trimmed()});
    }
    return files;
}

bool BackupSettings::isConfigured() const
{
    return !databaseFiles().isEmpty() && !backupArchive.trimmed().isEmpty();
}

QString BackupSettings::configFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Valtri/Sorvik");
}

QString BackupSettings::settingsPath()
{
    return configFolder() + QLatin1Char('/') + fileName();
}

bool BackupSettings::adoptOldFile(const QString &oldPath, const QString &settingsPath, QString *error)
{
    const QFileInfo from(oldPath), to(settingsPath);
    if (to.exists() || !from.isFile() || from.absoluteFilePath() == to.absoluteFilePath())
        return false;
    if (!makeFolderFor(settingsPath, error))
        return false;
    // A rename, or a copy and a removal across file systems.
    if (QFile::rename(oldPath, settingsPath))
        return true;
    if (!QFile::copy(oldPath, settingsPath)) {
        *error = QStringLiteral("Não foi possível copiar %1 para %2.").arg(oldPath, settingsPath);
        return false;
    }
    QFile::remove(oldPath);
    return true;
}

BackupSettings BackupSettings::load(const QString &path)
{
    BackupSettings s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const IniDocument ini = IniDocument::fromBytes(f.readAll());
    s.kolvarDatabase = readText(ini, QStringLiteral("ArquivoKolvar"));
    s.pelmoraDatabase = readText(ini, QStringLiteral("ArquivoPelmora"));
    s.pagonDatabase = readText(ini, QStringLiteral("ArquivoPagon"));
    s.tessorDatabase = readText(ini, QStringLiteral("ArquivoTessor"));
    s.backupArchive = readText(ini, QStringLiteral("ArquivoBackup"));
    s.multipleDisks = readBool(ini, QStringLiteral("MultiplosDiscos"), false);
    s.diskSize = readInt(ini, QStringLiteral("Tamanho"), DefaultDiskSize);
    if (s.diskSize < MinimumDiskSize)
        s.diskSize = DefaultDiskSize;
    s.includeSubfolders = readBool(ini, QStringLiteral("RecursoSubDir"), false);
    return s;
}

bool BackupSettings::takeArguments(const QStringList &arguments)
{
    bool taken = false;
    const std::pair<const char *, QString *> products[] = {
        {"--kolvar", &kolvarDatabase}, {"--pelmora", &pelmoraDatabase},
        {"--pagon", &pagonDatabase},   {"--tessor", &tessorDatabase},
    };
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        for (const auto &[option, path] : products)
            if (arguments[i] == QLatin1String(option) && !arguments[i + 1].trimmed().isEmpty()) {
                *path = arguments[++i].trimmed();
                taken = true;
                break;
            }
    return taken;
}

bool BackupSettings::save(const QString &path, QString *error) const
{
    IniDocument ini;
    {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly))
            ini = IniDocument::fromBytes(old.readAll());
    }
    ini.setValue(kSection, QStringLiteral("ArquivoKolvar"), kolvarDatabase);
    ini.setValue(kSection, QStringLiteral("ArquivoPelmora"), pelmoraDatabase);
    ini.setValue(kSection, QStringLiteral("ArquivoPagon"), pagonDatabase);
    ini.setValue(kSection, QStringLiteral("ArquivoTessor"), tessorDatabase);
    ini.setValue(kSection, QStringLiteral("ArquivoBackup"), backupArchive);
    ini.setValue(kSection, QStringLiteral("MultiplosDiscos"), boolText(multipleDisks));
    ini.setValue(kSection, QStringLiteral("Tamanho"), QString::number(diskSize));
    // Spelt so since the first versions; the key is the same one for the ini functions.
    ini.setValue(kSection, QStringLiteral("RecursoSubdir"), boolText(includeSubfolders));

    QByteArray bytes;
    QString bad;
    if (!ini.toBytes(&bytes, &bad)) {
        // Writing a '?' in its place would turn the path into another one.
        *error = QStringLiteral("O caractere \"%1\" não pode ser gravado em %2.").arg(bad, path);
        return false;
    }
    if (!makeFolderFor(path, error))
        return false;
    // The program's own folder, made open by an earlier version under a lax umask, is closed too.
    if (QFileInfo(path).absolutePath() == QFileInfo(configFolder()).absoluteFilePath())
        QFile::setPermissions(configFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Paths of the user's databases: for the user alone, whatever the umask.
    CheckedFile out(path);
    out.setMode(0600);
    return out.open(error) && out.write(bytes, error) && out.commit(error);
}

bool BackupSettings::makeFolderFor(const QString &path, QString *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    // The folders made here (Valtri and Sorvik on a new machine) are the user's alone.
    QStringList made;
    for (QString f = folder; !f.isEmpty() && !QFileInfo::exists(f); f = QFileInfo(f).path()) {
        made.prepend(f);
        if (QFileInfo(f).path() == f)
            break;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Não foi possível criar a pasta %1.").arg(folder);
        return false;
    }
    for (const QString &f : std::as_const(made))
        QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}
