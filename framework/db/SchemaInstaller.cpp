#include "framework/db/SchemaInstaller.h"
#include "framework/db/FbStatus.h"
#include "framework/db/SchemaObjects.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"

#include <QDir>
#include <QHash>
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

QString SchemaInstaller::objectsDirFor(const QString &scriptsDir)
{
    QString dir = QDir::cleanPath(scriptsDir);
    const int slash = int(dir.lastIndexOf(QLatin1Char('/')));
    return (slash < 0 ? QString() : dir.left(slash + 1)) + QStringLiteral("procedures");
}

namespace {
bool tableExists(Connection &c, const char *name)
{
    Statement q(c, QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"));
    q.bind(0, QString::fromLatin1(name));
    q.open();
    const bool found = q.next();
    q.close();
    return found;
}
} // namespace

void SchemaInstaller::ensureTables()
{
    if (!tableExists(m_c, TableName))
        m_c.executeImmediate(QStringLiteral(
            "CREATE TABLE VT_APPLIED_SCRIPT ("
            " SCRIPT_NAME VARCHAR(200) NOT NULL,"
            " APPLIED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,"
            " CONSTRAINT PK_VT_APPLIED_SCRIPT PRIMARY KEY (SCRIPT_NAME))"));
    if (!tableExists(m_c, ObjectTableName))
        m_c.executeImmediate(QStringLiteral(
            "CREATE TABLE VT_APPLIED_OBJECT ("
            " OBJECT_NAME VARCHAR(63) NOT NULL,"
            " OBJECT_KIND VARCHAR(10) NOT NULL,"
            " FILE_PATH VARCHAR(200) NOT NULL,"
            " CHECKSUM VARCHAR(64) NOT NULL,"
            " APPLIED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,"
            " CONSTRAINT PK_VT_APPLIED_OBJECT PRIMARY KEY (OBJECT_NAME))"));
}

QStringList SchemaInstaller::appliedScripts()
{
    QStringList out;
    if (!tableExists(m_c, TableName))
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

bool SchemaInstaller::objectExists(const QString &kindWord, const QString &name)
{
    const QString sql = kindWord == u"PROCEDURE"
        ? QStringLiteral("SELECT 1 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?")
        : kindWord == u"VIEW"
        ? QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ? AND RDB$VIEW_BLR IS NOT NULL")
        : QStringLiteral("SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?");
    Statement q(m_c, sql);
    q.bind(0, name);
    q.open();
    const bool found = q.next();
    q.close();
    return found;
}

QStringList SchemaInstaller::changedObjects(const SchemaObjectSet &set)
{
    QHash<QString, QString> recorded;
    if (tableExists(m_c, ObjectTableName)) {
        Statement q(m_c, QStringLiteral("SELECT OBJECT_NAME, CHECKSUM FROM VT_APPLIED_OBJECT"));
        for (q.open(); q.next();)
            recorded.insert(q.value(0).toString().trimmed(), q.value(1).toString().trimmed());
    }
    QStringList out;
    for (const SchemaObject &o : set.objects()) {
        if (recorded.value(o.name) != o.checksum || !objectExists(o.kindWord(), o.name))
            out.append(o.name);
    }
    return out;
}

QStringList SchemaInstaller::changedObjects(const QString &objectsDir)
{
    return changedObjects(SchemaObjectSet::read(objectsDir));
}

void SchemaInstaller::execute(const QString &sql, const QString &source)
{
    try {
        m_c.executeImmediate(sql);
    } catch (const DbError &e) {
        throw DbError(e.kind(), QStringLiteral("%1: %2").arg(source, e.message()), sql, e.sqlCode(), e.gdsCodes());
    }
}

QStringList SchemaInstaller::apply(const QString &scriptsDir)
{
    return apply(scriptsDir, objectsDirFor(scriptsDir));
}

QStringList SchemaInstaller::apply(const QString &scriptsDir, const QString &objectsDir)
{
    m_appliedObjects.clear();
    m_droppedObjects.clear();
    if (m_c.inTransaction())
        detail::usage(QStringLiteral("Os scripts do banco não podem ser aplicados com uma transação aberta."));
    if (!QDir(scriptsDir).exists())
        detail::usage(QStringLiteral("Pasta de scripts do banco não encontrada: %1").arg(scriptsDir));
    // Without its folder nothing is known of the objects: they are left as they are (an empty
    // set would drop every one recorded).
    const bool withObjects = QDir(objectsDir).exists();
    const SchemaObjectSet objects = SchemaObjectSet::read(objectsDir);
    ensureTables();

    // 1. What is made again, and what of it is in the way now.
    const QStringList changed = withObjects ? changedObjects(objects) : QStringList();
    const QSet<QString> again = objects.withUsers(QSet<QString>(changed.begin(), changed.end()));
    const QStringList order = objects.ordered(again);
    Statement forget(m_c, QStringLiteral("DELETE FROM VT_APPLIED_OBJECT WHERE OBJECT_NAME = ?"));
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        const SchemaObject &o = *objects.find(*it);
        forget.bind(0, o.name);
        forget.execute();
        if (!objectExists(o.kindWord(), o.name)) {
            if (o.kind == SchemaObject::Kind::Procedure && objects.inCycle(o.name))
                execute(o.stubSql(), o.path);
            continue;
        }
        if (o.kind == SchemaObject::Kind::Procedure) {
            const QString stub = o.stubSql();
            if (stub.isEmpty())
                detail::usage(QStringLiteral("%1: os parâmetros do procedimento não foram entendidos.").arg(o.path));
            execute(stub, o.path);
        } else {
            execute(o.dropSql(), o.path);
        }
    }
    m_c.clearProcedureCache();

    // 2. The numbered scripts.
    const QStringList pending = pendingScripts(scriptsDir);
    const int total = int(pending.size() + order.size());
    int step = 0;
    QStringList done;
    Statement record(m_c, QStringLiteral("INSERT INTO VT_APPLIED_SCRIPT (SCRIPT_NAME) VALUES (?)"));
    for (const QString &name : pending) {
        if (m_progress)
            m_progress(QStringLiteral("SCRIPT"), name, step++, total);
        ScriptRunner(m_c).runFile(QDir(scriptsDir).filePath(name));
        record.bind(0, name);
        record.execute();
        done.append(name);
    }

    // 3. Objects whose file is gone, users before what they use (by trying again what one
    // still in place kept from going).
    QList<QPair<QString, QString>> gone;
    if (withObjects) {
        Statement q(m_c, QStringLiteral("SELECT OBJECT_NAME, OBJECT_KIND FROM VT_APPLIED_OBJECT ORDER BY OBJECT_NAME"));
        for (q.open(); q.next();) {
            const QString name = q.value(0).toString().trimmed();
            if (!objects.find(name))
                gone.append({name, q.value(1).toString().trimmed()});
        }
    }
    while (!gone.isEmpty()) {
        QList<QPair<QString, QString>> left;
        DbError last(DbError::Kind::Usage, {});
        for (const auto &[name, kind] : gone) {
            if (objectExists(kind, name)) {
                try {
                    m_c.executeImmediate(QStringLiteral("DROP %1 %2").arg(kind, name));
                } catch (const DbError &e) {
                    left.append({name, kind});
                    last = e;
                    continue;
                }
                m_droppedObjects.append(name);
            }
            forget.bind(0, name);
            forget.execute();
        }
        if (left.size() == gone.size())
            throw DbError(last.kind(), QStringLiteral("%1 não pôde ser removido: %2")
                                           .arg(left.first().first, last.message()), {}, last.sqlCode(), last.gdsCodes());
        gone = left;
    }

    // 4. The objects, each after what it uses.
    Statement note(m_c, QStringLiteral(
        "UPDATE OR INSERT INTO VT_APPLIED_OBJECT (OBJECT_NAME, OBJECT_KIND, FILE_PATH, CHECKSUM, APPLIED_AT) "
        "VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP) MATCHING (OBJECT_NAME)"));
    for (const QString &name : order) {
        const SchemaObject &o = *objects.find(name);
        if (m_progress)
            m_progress(o.kindWord(), o.name, step++, total);
        execute(o.sql, o.path);
        note.bind(0, o.name);
        note.bind(1, o.kindWord());
        note.bind(2, o.path);
        note.bind(3, o.checksum);
        note.execute();
        m_appliedObjects.append(o.name);
    }
    m_c.clearProcedureCache();
    if (m_progress)
        m_progress(QString(), QString(), total, total);
    return done;
}

} // namespace db
