/*
 * Brings a database's schema up to date from a folder of numbered SQL scripts and a sibling folder
 * of procedure, view and trigger files, keeping three bookkeeping tables: applied scripts,
 * statements of an unfinished script, and made objects with their checksums. apply first reads the
 * scripts' state and refuses an edited applied script. It then creates the bookkeeping, sets
 * changed objects and their users aside, runs each pending script statement by statement, drops
 * recorded objects whose file is gone and makes the changed objects again in dependency order.
 * pendingChanges reads the same state and lists in Portuguese what apply would do, changing
 * nothing. Checksums are SHA-256 hex of the file bytes.
 */
#include "framework/db/SchemaInstaller.h"
#include "framework/db/FbStatus.h"
#include "framework/db/SchemaObjects.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"
#include "framework/routines/SystemErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace db {

SchemaInstaller::SchemaInstaller(Connection &c) : m_c(c) {}

QStringList SchemaInstaller::scriptFiles(const QString &dir)
{
    // Four digits, an underscore and a name ending in .sql; the fixed width lets the plain string
    // sort give numeric order, e.g. 0009_a.sql before 0010_b.sql.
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
// A file or folder beside the scripts' folder.
QString besideScripts(const QString &scriptsDir, const QString &name)
{
    // cleanPath drops a trailing slash, so "db/scripts/" and "db/scripts" both give
    // "db/procedures"; a bare folder name with no slash gives the name alone.
    QString dir = QDir::cleanPath(scriptsDir);
    const int slash = int(dir.lastIndexOf(QLatin1Char('/')));
    return (slash < 0 ? QString() : dir.left(slash + 1)) + name;
}
} // namespace

QString SchemaInstaller::objectsDirFor(const QString &scriptsDir)
{
    return besideScripts(scriptsDir, QStringLiteral("procedures"));
}

QString SchemaInstaller::fileChecksum(const QString &path)
{
    QFile f(path);
    // An unreadable file gets an empty checksum rather than an error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

QList<QPair<QString, QString>> SchemaInstaller::retiredObjects(const QString &scriptsDir)
{
    QList<QPair<QString, QString>> out;
    QFile f(besideScripts(scriptsDir, QStringLiteral("retired-objects.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression line(QStringLiteral("^(PROCEDURE|VIEW|TRIGGER)\\s+([A-Z0-9_$]+)$"));
    for (const QByteArray &raw : f.readAll().split('\n')) {
        // Each line is trimmed and upper-cased before matching, so lower-case entries count too;
        // blank lines and any line not of the form KIND NAME are skipped.
        const QString text = QString::fromUtf8(raw).trimmed().toUpper();
        const auto m = line.match(text);
        if (m.hasMatch())
            out.append({m.captured(1), m.captured(2)});
    }
    return out;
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

bool columnExists(Connection &c, const char *table, const char *column)
{
    Statement q(c, QStringLiteral(
        "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?"));
    q.bind(0, QString::fromLatin1(table));
    q.bind(1, QString::fromLatin1(column));
    q.open();
    const bool found = q.next();
    q.close();
    return found;
}

QString kindText(const QString &kindWord)
{
    // Any word other than PROCEDURE or VIEW reads as a trigger, as objectExists treats it.
    if (kindWord == u"PROCEDURE")
        return QStringLiteral("procedimento");
    if (kindWord == u"VIEW")
        return QStringLiteral("visão");
    return QStringLiteral("gatilho");
}
} // namespace

// What the folder's scripts are and what the database recorded of them.
struct SchemaInstaller::ScriptState
{
    QStringList files;                  // in the order they apply
    QHash<QString, QString> sums;       // file name -> checksum of the file
    QHash<QString, QString> recorded;   // applied name -> recorded checksum (empty: none recorded)
    QString partial;                    // a script whose statements are recorded one by one
    int partialDone = 0;                // how many of its statements committed
    bool bookkeepingComplete = false;
};

SchemaInstaller::ScriptState SchemaInstaller::scriptState(const QString &scriptsDir)
{
    ScriptState st;
    st.files = scriptFiles(scriptsDir);
    for (const QString &name : st.files)
        st.sums.insert(name, fileChecksum(QDir(scriptsDir).filePath(name)));
    // Each table is looked for separately, so a database left with only some of them still reads;
    // bookkeepingComplete needs all three and the CHECKSUM column.
    const bool scripts = tableExists(m_c, TableName);
    const bool sums = scripts && columnExists(m_c, TableName, "CHECKSUM");
    const bool statements = tableExists(m_c, StatementTableName);
    st.bookkeepingComplete = sums && statements && tableExists(m_c, ObjectTableName);
    if (scripts) {
        // Without the CHECKSUM column the query yields NULL there, so each name gets an empty
        // checksum, which the check below skips and recordMissingChecksums fills later.
        Statement q(m_c, sums ? QStringLiteral("SELECT SCRIPT_NAME, CHECKSUM FROM VT_APPLIED_SCRIPT")
                              : QStringLiteral("SELECT SCRIPT_NAME, CAST(NULL AS VARCHAR(64)) FROM VT_APPLIED_SCRIPT"));
        for (q.open(); q.next();)
            st.recorded.insert(q.value(0).toString().trimmed(),
                               q.value(1).isNull() ? QString() : q.value(1).toString().trimmed());
    }
    // An applied script is never edited: refused before anything changes.
    for (const QString &name : st.files) {
        const auto it = st.recorded.constFind(name);
        // An empty recorded checksum cannot be compared and passes; a name recorded but no longer
        // among the files is not checked.
        if (it != st.recorded.constEnd() && !it->isEmpty() && *it != st.sums.value(name))
            detail::usage(QStringLiteral(
                "O script %1, já aplicado a este banco de dados, foi alterado depois disso. Um script "
                "aplicado nunca é alterado (uma mudança vai num script novo); nada foi alterado no "
                "banco de dados.").arg(name));
    }
    if (statements) {
        // One row per script with statement records; MAX and MIN of CHECKSUM differ when its
        // statements were recorded under different versions of the file.
        Statement q(m_c, QStringLiteral(
            "SELECT SCRIPT_NAME, MAX(STATEMENT_NO), MAX(CHECKSUM), MIN(CHECKSUM) FROM VT_APPLIED_STATEMENT "
            "GROUP BY SCRIPT_NAME"));
        for (q.open(); q.next();) {
            const QString name = q.value(0).toString().trimmed();
            if (st.recorded.contains(name))
                continue;   // its record committed with its last statement
            const QString sum = q.value(2).toString().trimmed();
            // Resuming is allowed only when the file still exists and every recorded statement
            // carries the file's present checksum; otherwise the statements already committed no
            // longer match the text.
            if (!st.files.contains(name) || sum != q.value(3).toString().trimmed() || sum != st.sums.value(name))
                detail::usage(QStringLiteral(
                    "O script %1 foi aplicado em parte a este banco de dados e depois alterado (ou "
                    "retirado); a atualização não pode continuar: restaure a cópia do banco de dados "
                    "feita antes dela.").arg(name));
            st.partial = name;
            // Statement numbers start at 0, so a maximum of 4 means five committed and the run
            // resumes at index 5.
            st.partialDone = q.value(1).toInt() + 1;
        }
    }
    return st;
}

void SchemaInstaller::ensureTables()
{
    // The comma expression calls cut with the table's name just before the table is created and
    // leaves the condition true; the else adds CHECKSUM to a VT_APPLIED_SCRIPT that lacks it.
    if (!tableExists(m_c, TableName) && (cut("table", QString::fromLatin1(TableName)), true))
        m_c.executeImmediate(QStringLiteral(
            "CREATE TABLE VT_APPLIED_SCRIPT ("
            " SCRIPT_NAME VARCHAR(200) NOT NULL,"
            " APPLIED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,"
            " CHECKSUM VARCHAR(64),"
            " CONSTRAINT PK_VT_APPLIED_SCRIPT PRIMARY KEY (SCRIPT_NAME))"));
    else if (!columnExists(m_c, TableName, "CHECKSUM"))
        m_c.executeImmediate(QStringLiteral("ALTER TABLE VT_APPLIED_SCRIPT ADD CHECKSUM VARCHAR(64)"));
    if (!tableExists(m_c, StatementTableName) && (cut("table", QString::fromLatin1(StatementTableName)), true))
        m_c.executeImmediate(QStringLiteral(
            "CREATE TABLE VT_APPLIED_STATEMENT ("
            " SCRIPT_NAME VARCHAR(200) NOT NULL,"
            " STATEMENT_NO INTEGER NOT NULL,"
            " CHECKSUM VARCHAR(64) NOT NULL,"
            " CONSTRAINT PK_VT_APPLIED_STATEMENT PRIMARY KEY (SCRIPT_NAME, STATEMENT_NO))"));
    if (!tableExists(m_c, ObjectTableName) && (cut("table", QString::fromLatin1(ObjectTableName)), true))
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
    // A view is a relation with view BLR, which keeps a table of the same name from counting; any
    // other kind word is looked up as a trigger.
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
        // An object with no record gets an empty string from value(), unequal to its checksum, so
        // it counts as changed, as does one recorded but missing from the database.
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
        // Rethrown with the source before the engine's message and the statement as its SQL,
        // keeping kind, SQL code and GDS codes so callers still tell conflicts apart.
        throw DbError(e.kind(), QStringLiteral("%1: %2").arg(source, e.message()), sql, e.sqlCode(), e.gdsCodes());
    }
}

QStringList SchemaInstaller::apply(const QString &scriptsDir)
{
    return apply(scriptsDir, objectsDirFor(scriptsDir));
}

QStringList SchemaInstaller::pendingChanges(const QString &scriptsDir)
{
    return pendingChanges(scriptsDir, objectsDirFor(scriptsDir));
}

QStringList SchemaInstaller::pendingChanges(const QString &scriptsDir, const QString &objectsDir)
{
    // Without its scripts nothing could be told pending: said, not taken for "up to date".
    if (!QDir(scriptsDir).exists())
        detail::usage(QStringLiteral("Pasta de scripts do banco não encontrada: %1").arg(scriptsDir));
    // This may raise for an edited applied script or a changed partial one, the same refusal apply
    // would give.
    const ScriptState st = scriptState(scriptsDir);
    QStringList out;
    if (!st.bookkeepingComplete)
        out.append(QStringLiteral("tabelas de controle das atualizações"));
    for (const QString &name : st.files) {
        // The partly applied script is flagged as interrupted, since apply resumes it rather than
        // starting over.
        if (!st.recorded.contains(name))
            out.append(name == st.partial ? QStringLiteral("script %1 (interrompido)").arg(name)
                                          : QStringLiteral("script %1").arg(name));
    }
    if (!QDir(objectsDir).exists())
        return out;
    const SchemaObjectSet objects = SchemaObjectSet::read(objectsDir);
    for (const QString &name : changedObjects(objects))
        out.append(QStringLiteral("%1 %2").arg(kindText(objects.find(name)->kindWord()), name));
    // Recorded objects absent from the tree are the ones apply drops in its third step.
    if (tableExists(m_c, ObjectTableName)) {
        Statement q(m_c, QStringLiteral("SELECT OBJECT_NAME, OBJECT_KIND FROM VT_APPLIED_OBJECT ORDER BY OBJECT_NAME"));
        for (q.open(); q.next();) {
            const QString name = q.value(0).toString().trimmed();
            if (!objects.find(name))
                out.append(QStringLiteral("%1 %2 a remover").arg(kindText(q.value(1).toString().trimmed()), name));
        }
    }
    // Retired names are reported only when the tree does not hold them and the database still has
    // them, as retiredInTheWay picks them.
    for (const auto &[kind, name] : retiredObjects(scriptsDir)) {
        if (!objects.find(name) && objectExists(kind, name))
            out.append(QStringLiteral("%1 %2 a remover").arg(kindText(kind), name));
    }
    return out;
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
    // A changed applied script is refused here, before anything changes.
    const ScriptState st = scriptState(scriptsDir);

    // cut is called once before the bookkeeping tables are touched, after the state above was
    // read; ensureTables then creates or completes them and recordMissingChecksums fills checksums
    // left empty.
    cut("bookkeeping");
    ensureTables();
    recordMissingChecksums(st);

    // 1. What is made again, and what of it is in the way now; what earlier versions made
    // before objects were recorded and the tree no longer holds.
    const QList<NamedObject> retired = dropObjects(retiredInTheWay(scriptsDir, objects, withObjects), false, nullptr);
    const QStringList changed = withObjects ? changedObjects(objects) : QStringList();
    // Changed objects and everything that uses them are made again; order puts each after what it
    // uses, and setting aside walks it backwards.
    const QSet<QString> again = objects.withUsers(QSet<QString>(changed.begin(), changed.end()));
    const QStringList order = objects.ordered(again);
    // Prepared once and shared: setAsideChangedObjects deletes the record of each object made
    // again, and step 3 the record of each gone object.
    Statement forget(m_c, QStringLiteral("DELETE FROM VT_APPLIED_OBJECT WHERE OBJECT_NAME = ?"));
    setAsideChangedObjects(objects, order, forget);
    // The connection's cached procedure descriptions may describe procedures just stubbed or
    // dropped, so the cache is emptied after each batch of changes.
    m_c.clearProcedureCache();
    // Retired objects that a user kept in place in the first pass can go now that their users are
    // set aside; this time a leftover raises.
    dropObjects(retired, true, nullptr);
    m_c.clearProcedureCache();

    // 2. The numbered scripts, each taken up after its last statement committed.
    QStringList pending;
    for (const QString &name : st.files) {
        if (!st.recorded.contains(name))
            pending.append(name);
    }
    // Progress runs over the pending scripts then the objects: with 3 scripts and 2 objects the
    // steps are 0 to 4 of 5, then a final 5 of 5.
    const int total = int(pending.size() + order.size());
    const QStringList done = runScripts(scriptsDir, st, pending, total);

    // 3. Objects whose file is gone.
    if (withObjects)
        dropObjects(goneObjects(objects), true, &forget);

    // 4. The objects, each after what it uses.
    makeObjects(objects, order, int(pending.size()), total);
    m_c.clearProcedureCache();
    if (m_progress)
        m_progress(QString(), QString(), total, total);
    return done;
}

// Names recorded by a version that kept no checksums take the files' own.
void SchemaInstaller::recordMissingChecksums(const ScriptState &st)
{
    TransactionScope tr(m_c);
    Statement sum(m_c, QStringLiteral(
        "UPDATE VT_APPLIED_SCRIPT SET CHECKSUM = ? WHERE SCRIPT_NAME = ? AND CHECKSUM IS NULL"));
    for (const QString &name : st.files) {
        // Only names recorded with an empty checksum; the SQL's IS NULL keeps a checksum already
        // set from being overwritten.
        if (st.recorded.contains(name) && st.recorded.value(name).isEmpty()) {
            sum.bind(0, st.sums.value(name));
            sum.bind(1, name);
            sum.execute();
        }
    }
    tr.commit();
}

// Drops objects, users before what they use (by trying again what one still in place kept
// from going); gives back the ones that could not go when nothing more went.
QList<SchemaInstaller::NamedObject> SchemaInstaller::dropObjects(QList<NamedObject> list, bool mustFinish,
                                                                 Statement *forget)
{
    // Each pass tries every remaining object; one still used by another fails and waits for the
    // next pass. With view V using procedure P, list [P, V]: pass one drops V, pass two drops P.
    while (!list.isEmpty()) {
        QList<NamedObject> left;
        // Placeholder only: it is replaced before it is read, because a pass without progress
        // means every object in it failed.
        DbError last(DbError::Kind::Usage, {});
        for (const auto &[kind, name] : list) {
            // An object already gone is not dropped but still counts as done and, when forget is
            // given, has its record removed.
            if (objectExists(kind, name)) {
                try {
                    m_c.executeImmediate(QStringLiteral("DROP %1 %2").arg(kind, name));
                } catch (const DbError &e) {
                    // A failed drop skips the forget below, so the record stays until the object
                    // really goes.
                    left.append({kind, name});
                    last = e;
                    continue;
                }
                m_droppedObjects.append(name);
            }
            if (forget) {
                forget->bind(0, name);
                forget->execute();
            }
        }
        // No drop succeeded in a whole pass, so another pass would fail the same way.
        if (left.size() == list.size()) {
            if (!mustFinish)
                return left;
            // The error names the first leftover with the last failure's message and codes.
            throw DbError(last.kind(), QStringLiteral("%1 não pôde ser removido: %2")
                                           .arg(left.first().second, last.message()), {}, last.sqlCode(), last.gdsCodes());
        }
        list = left;
    }
    return {};
}

// What earlier versions made before objects were recorded, that the tree no longer holds and
// the database still has.
QList<SchemaInstaller::NamedObject> SchemaInstaller::retiredInTheWay(const QString &scriptsDir,
                                                                     const SchemaObjectSet &objects, bool withObjects)
{
    QList<NamedObject> retired;
    // Without the objects folder nothing is known of the tree, so no retired object is dropped.
    if (withObjects) {
        for (const auto &[kind, name] : retiredObjects(scriptsDir)) {
            if (!objects.find(name) && objectExists(kind, name))
                retired.append({kind, name});
        }
    }
    return retired;
}

// Takes the objects made again out of the way, users first: a procedure becomes a stub (what
// uses it stays valid), anything else is dropped; a procedure of a cycle that is missing gets
// its stub, so that the others of the cycle can be made.
void SchemaInstaller::setAsideChangedObjects(const SchemaObjectSet &objects, const QStringList &order,
                                             Statement &forget)
{
    // Reverse of the making order, so users are set aside before what they use.
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        const SchemaObject &o = *objects.find(*it);
        // The record goes first: if what follows fails, the object has no record and the next run
        // sees it as changed again.
        forget.bind(0, o.name);
        forget.execute();
        if (!objectExists(o.kindWord(), o.name)) {
            // A missing procedure in a dependency cycle still needs a stub so the other members of
            // the cycle can be created against it.
            if (o.kind == SchemaObject::Kind::Procedure && objects.inCycle(o.name))
                execute(o.stubSql(), o.path);
            continue;
        }
        if (o.kind == SchemaObject::Kind::Procedure) {
            const QString stub = o.stubSql();
            // An empty stub means the parameter list could not be parsed; stopping here leaves the
            // procedure as it was.
            if (stub.isEmpty())
                detail::usage(QStringLiteral("%1: os parâmetros do procedimento não foram entendidos.").arg(o.path));
            execute(stub, o.path);
        } else {
            execute(o.dropSql(), o.path);
        }
    }
}

// Runs the pending numbered scripts in order, each statement recorded as it commits and the
// script when it ends; gives back the scripts run.
QStringList SchemaInstaller::runScripts(const QString &scriptsDir, const ScriptState &st, const QStringList &pending,
                                        int total)
{
    int step = 0;
    QStringList done;
    Statement record(m_c, QStringLiteral("INSERT INTO VT_APPLIED_SCRIPT (SCRIPT_NAME, CHECKSUM) VALUES (?, ?)"));
    Statement statementDone(m_c, QStringLiteral(
        "INSERT INTO VT_APPLIED_STATEMENT (SCRIPT_NAME, STATEMENT_NO, CHECKSUM) VALUES (?, ?, ?)"));
    Statement statementsForget(m_c, QStringLiteral("DELETE FROM VT_APPLIED_STATEMENT WHERE SCRIPT_NAME = ?"));
    for (const QString &name : pending) {
        if (m_progress)
            m_progress(QStringLiteral("SCRIPT"), name, step++, total);
        const QString sum = st.sums.value(name);
        ScriptJournal journal;
        // Only the interrupted script starts past its committed statements; every other pending
        // script starts at statement 0.
        journal.done = name == st.partial ? st.partialDone : 0;
        // The journal's lambdas capture loop locals by reference; they are only called inside
        // runText during this iteration, while those locals live.
        journal.note = [&](int index) {
            statementDone.bind(0, name);
            statementDone.bind(1, index);
            statementDone.bind(2, sum);
            statementDone.execute();
            cut("noted", name, index);
        };
        // Writes the script's record and removes its per-statement records, so a recorded script
        // never counts as partial again.
        journal.finish = [&] {
            cut("script", name);
            record.bind(0, name);
            record.bind(1, sum);
            record.execute();
            statementsForget.bind(0, name);
            statementsForget.execute();
        };
        journal.committed = [&](int index) { cut("statement", name, index); };
        // Named by the file's name alone: the built-in scripts' folder is a resource path, which
        // means nothing to the person who reads the message.
        QFile file(QDir(scriptsDir).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            detail::usage(QStringLiteral("Não foi possível ler o script %1: %2").arg(name, FileErrorText(file)));
        // The file is read whole and decoded as UTF-8; the name alone labels its errors.
        ScriptRunner(m_c).runText(QString::fromUtf8(file.readAll()), name, &journal);
        done.append(name);
    }
    return done;
}

// The objects recorded as applied whose file the tree no longer holds.
QList<SchemaInstaller::NamedObject> SchemaInstaller::goneObjects(const SchemaObjectSet &objects)
{
    QList<NamedObject> gone;
    Statement q(m_c, QStringLiteral("SELECT OBJECT_NAME, OBJECT_KIND FROM VT_APPLIED_OBJECT ORDER BY OBJECT_NAME"));
    for (q.open(); q.next();) {
        const QString name = q.value(0).toString().trimmed();
        if (!objects.find(name))
            gone.append({q.value(1).toString().trimmed(), name});
    }
    return gone;
}

// Makes the objects in the order given (each after what it uses), each recorded with its file
// and checksum; the progress counts on from the scripts' steps.
void SchemaInstaller::makeObjects(const SchemaObjectSet &objects, const QStringList &order, int step, int total)
{
    // UPDATE OR INSERT matching the name replaces the record of an object made before.
    Statement note(m_c, QStringLiteral(
        "UPDATE OR INSERT INTO VT_APPLIED_OBJECT (OBJECT_NAME, OBJECT_KIND, FILE_PATH, CHECKSUM, APPLIED_AT) "
        "VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP) MATCHING (OBJECT_NAME)"));
    int made = 0;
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
        cut("object", o.name, made++);
    }
}

} // namespace db
