#include "framework/config/DatabaseAliases.h"

#include "framework/config/IniFile.h"
#include "framework/config/Configuration.h"

namespace {

const QString kServerNameKey = QStringLiteral("SERVER NAME");
const QString kDriverKey = QStringLiteral("DRIVER");

IniFile loadAliases()
{
    try {
        return IniFile::load(DatabaseAliases::FileName());
    } catch (const IniFileError &e) {
        throw ConfigError(e.message());
    }
}

// A database name is a local file unless it starts with a host name and a colon. A drive
// letter (C:\...) or a path (/..., ./...) before the first colon is a local file whose name
// holds a colon, never a host.
void splitServerName(const QString &serverName, QString &host, QString &path)
{
    const qsizetype colon = serverName.indexOf(QLatin1Char(':'));
    const QString before = colon < 0 ? QString() : serverName.left(colon);
    const bool local = colon < 0 || before.size() <= 1 || before.startsWith(QLatin1Char('/'))
        || before.startsWith(QLatin1Char('.')) || before.contains(QLatin1Char('\\'));
    if (local) {
        host = QStringLiteral("localhost");
        path = serverName;
    } else {
        host = before;
        path = serverName.mid(colon + 1);
    }
}

} // namespace

QString DatabaseAliases::FileName()
{
    const QString system = sysControl && !sysControl->SystemName.isEmpty() ? sysControl->SystemName
                                                                            : QStringLiteral("Pelmora");
    return TsysControl::UserFolderOf(system) + QStringLiteral("aliases.ini");
}

QString GetAliasServerName(const QString &alias)
{
    return loadAliases().readString(alias, kServerNameKey);
}

QStringList GetAliasNames(const QString &driver)
{
    const IniFile ini = loadAliases();
    QStringList names;
    for (const QString &alias : ini.sections())
        if (ini.readString(alias, kDriverKey).compare(driver, Qt::CaseInsensitive) == 0
            && !names.contains(alias, Qt::CaseInsensitive))
            names << alias;
    return names;
}

void WriteAlias(const QString &alias, const QString &serverName, const QString &driver)
{
    const QString fileName = DatabaseAliases::FileName();
    try {
        QString error;
        if (!IniFile::makeFolderFor(fileName, &error))
            throw IniFileError(QStringLiteral("Não foi possível gravar o arquivo de configuração \"%1\": %2")
                                   .arg(fileName, error));
        IniFile ini = IniFile::load(fileName);
        ini.writeString(alias, kDriverKey, driver);
        ini.writeString(alias, kServerNameKey, serverName);
        ini.save(fileName);
    } catch (const IniFileError &e) {
        throw ConfigError(e.message());
    }
}

bool GetAliasHostAndPath(const QString &alias, QString &host, QString &path)
{
    host.clear();
    path.clear();
    const QString serverName = GetAliasServerName(alias);
    if (serverName.isEmpty())
        return false;
    splitServerName(serverName, host, path);
    return true;
}
