#include "framework/db/SchemaInstaller.h"
#include "framework/db/FbStatus.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

namespace db {

SchemaInstaller::SchemaInstaller(Connection &c) : m_c(c) {}

QStringList SchemaInstaller::scriptFiles(const QString &dir)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}_.+\\.sql$"));
    QStringList out;
    const QStringList names = QDir(dir).entryList(QDir::Files);
    for (const QString &n : names) {
        if (pattern.match(n).hasMatch())
            out.append(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
bool tableExists(Connection &c)
{
    Statement q(c, QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"));
    q.bind(0, QString::fromLatin1(SchemaInstaller::TableName));
    q.open();
    const bool found = q.next();
    q.close();
    return found;
}
} // namespace

void SchemaInstaller::ensureTable()
{
    if (tableExists(m_c))
        return;
    m_c.executeImmediate(QStringLiteral(
        "CREATE TABLE VT_APPLIED_SCRIPT ("
        " SCRIPT_NAME VARCHAR(200) NOT NULL,"
        " APPLIED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,"
        " CONSTRAINT PK_VT_APPLIED_SCRIPT PRIMARY KEY (SCRIPT_NAME))"));
}

QStringList SchemaInstaller::appliedScripts()
{
    QStringList out;
    if (!tableExists(m_c))
        return out;
    Statement q(m_c, QStringLiteral("SELECT SCRIPT_NAME FROM VT_APPLIED_SCRIPT ORDER BY SCRIPT_NAME"));
    for (q.open(); q.next();)
        out.append(q.value(0).toString());
    return out;
}

QStringList SchemaInstaller::pendingScripts(const QString &dir)
{
    const QStringList applied = appliedScripts();
    QStringList out;
    for (const QString &n : scriptFiles(dir)) {
        if (!applied.contains(n))
            out.append(n);
    }
    return out;
}

QStringList SchemaInstaller::apply(const QString &dir)
{
    if (m_c.inTransaction())
        detail::usage(QStringLiteral("Os scripts do banco não podem ser aplicados com uma transação aberta."));
    if (!QDir(dir).exists())
        detail::usage(QStringLiteral("Pasta de scripts do banco não encontrada: %1").arg(dir));
    ensureTable();
    const QStringList pending = pendingScripts(dir);
    QStringList done;
    Statement record(m_c, QStringLiteral("INSERT INTO VT_APPLIED_SCRIPT (SCRIPT_NAME) VALUES (?)"));
    for (const QString &name : pending) {
        ScriptRunner(m_c).runFile(QDir(dir).filePath(name));
        record.bind(0, name);
        record.execute();
        done.append(name);
    }
    return done;
}

} // namespace db
