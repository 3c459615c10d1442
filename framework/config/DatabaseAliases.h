#pragma once
// The database aliases: the file "aliases.ini" in the user's configuration folder, beside
// "<system name>.ini". One section per alias (the system's own, "Pelmora", and the sibling
// products' "kolvar", "pelmora", "Pagon", "zimber"), each with
//   DRIVER=INTRBASE
//   SERVER NAME=<database file path, or host:path on a database server>
// Alias names are compared without regard to case: the files of existing installations spell
// the same alias both ways ("Pelmora", "pelmora").
// Errors raise ConfigError (framework/config/Configuration.h) with a message for the user.

#include <QString>
#include <QStringList>

namespace DatabaseAliases {

inline constexpr const char *kDriverInterbase = "INTRBASE";

// The aliases file of the system named by sysControl (the system "Pelmora" when there is none).
QString FileName();

} // namespace DatabaseAliases

// The "SERVER NAME" of an alias; empty when the alias, the value or the file is missing.
QString GetAliasServerName(const QString &alias);

// The names of the aliases whose driver is `driver` (compared without regard to case), in the
// file's order: what the alias picker offers when MultiAlias is set.
QStringList GetAliasNames(const QString &driver = QLatin1String(DatabaseAliases::kDriverInterbase));

// Records an alias (creating the file and folder when missing, the file readable by its owner
// only). The first start uses it for the embedded database it creates.
void WriteAlias(const QString &alias, const QString &serverName,
                const QString &driver = QLatin1String(DatabaseAliases::kDriverInterbase));

// The host and the path of an alias's "SERVER NAME": "srv:/data/x.fdb" gives srv and
// /data/x.fdb, "srv/3051:/data/x.fdb" gives srv/3051 and /data/x.fdb, a local path such as
// /data/x.fdb gives localhost and the whole path. False, with both cleared, when the alias has
// no "SERVER NAME".
bool GetAliasHostAndPath(const QString &alias, QString &host, QString &path);
