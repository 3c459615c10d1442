#pragma once
// SchemaInstaller brings a database to the schema of the source tree. Used by the set-up tool and
// by the test fixture.
//
// The schema has two parts (database/):
// - numbered scripts (scripts/NNNN_name.sql): tables, indexes, constraints and data changes,
//   applied once each in name order; each applied name is recorded in VT_APPLIED_SCRIPT;
// - object files (procedures/<area>/<NAME>.sql, see SchemaObjects.h): the one live body of each
//   procedure, view and trigger, applied again whenever the file changes: VT_APPLIED_OBJECT keeps
//   the checksum of the file each object was last made from.
//
// Every numbered script's checksum is recorded with its name: an applied script is never edited,
// and apply() refuses, before it changes anything, a folder whose applied script differs from the
// one recorded (a name recorded by an earlier version without a checksum takes the file's).
//
// apply() runs, in this order:
// 1. the objects to make again are the ones whose file is new or changed since it was last applied
//    (or whose object is missing), with every object that uses one of them; the ones of these that
//    exist are stripped of what they use (procedures get an empty body with the new parameters,
//    views and triggers are dropped), users first, so that neither a parameter change nor a
//    numbered script's change of a table finds them in the way; the objects earlier versions
//    made before their objects were recorded, named in retired-objects.txt beside the scripts'
//    folder and no longer in the tree, are dropped;
// 2. the numbered scripts not applied yet, statement by statement: each statement is recorded in
//    VT_APPLIED_STATEMENT in the transaction that commits it, and the script's record in
//    VT_APPLIED_SCRIPT commits with its last statement, so that a run cut anywhere is taken up
//    at the statement after the last one committed;
// 3. objects recorded whose file is gone are dropped;
// 4. the objects to make again, each after the objects it uses, each recorded with its checksum.
// Without an object folder only the numbered scripts are applied.
//
// pendingChanges() tells, without changing anything, what apply() would do: the program refuses
// to start on a database that is not up to date.

#include "framework/db/Connection.h"

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>

namespace db {

class SchemaObjectSet;
class Statement;

class SchemaInstaller
{
public:
    explicit SchemaInstaller(Connection &c);

    // The script file names (not paths) of a folder, in the order they apply: names
    // "NNNN_*.sql" (four digits), sorted. Other files are ignored.
    static QStringList scriptFiles(const QString &dir);
    // The object folder that goes with a script folder: "procedures" beside it.
    static QString objectsDirFor(const QString &scriptsDir);
    // Names recorded in VT_APPLIED_SCRIPT (empty when the table does not exist yet).
    QStringList appliedScripts();
    // scriptFiles(dir) not applied yet.
    QStringList pendingScripts(const QString &dir);
    // The objects of the folder whose file is new or changed since they were last applied (or
    // whose object is missing), by name.
    QStringList changedObjects(const QString &objectsDir);

    // Applies the pending scripts of scriptsDir and the objects of objectsDirFor(scriptsDir)
    // as above; returns the scripts applied. A failing statement raises DbError (file and line).
    QStringList apply(const QString &scriptsDir);
    QStringList apply(const QString &scriptsDir, const QString &objectsDir);
    // Told before each script and each object is applied: its kind ("SCRIPT", or the object's
    // "PROCEDURE", "VIEW", "TRIGGER") and name, how many steps are done and how many apply()
    // takes; at the end once more with an empty kind and done == total. The first start shows
    // it while the database is made.
    using Progress = std::function<void(const QString &kind, const QString &name, int done, int total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // The objects the last apply() made (again), in the order applied.
    const QStringList &appliedObjects() const { return m_appliedObjects; }
    // The objects the last apply() dropped because their file is gone.
    const QStringList &droppedObjects() const { return m_droppedObjects; }

    // What apply(scriptsDir) would change, one short Portuguese line each ("script 0690_x.sql",
    // "procedimento SP_X"...); empty when the database is up to date. A changed applied script
    // raises DbError as apply() does.
    QStringList pendingChanges(const QString &scriptsDir);
    QStringList pendingChanges(const QString &scriptsDir, const QString &objectsDir);

    // The hex SHA-256 of a file's bytes (empty when it cannot be read).
    static QString fileChecksum(const QString &path);
    // The retired objects' list that goes with a script folder ("retired-objects.txt" beside it):
    // pairs of kind ("PROCEDURE", "VIEW", "TRIGGER") and name.
    static QList<QPair<QString, QString>> retiredObjects(const QString &scriptsDir);

    // Told at the points where a run can be cut, so that tests can stop it there as a kill would
    // (by throwing something that is not a DbError, or ending the process): "bookkeeping" before
    // the bookkeeping tables are made or mended, "table" before each of them is created (name:
    // the table); "noted" inside a statement's transaction, after it ran and was recorded, before
    // it commits (name: the script, index: the statement); "statement" after a statement of a
    // script committed; "script" inside the last transaction of a script, before its record
    // commits; "object" after an object was made again and recorded.
    using CutHook = std::function<void(const QString &point, const QString &name, int index)>;
    void setCutHook(CutHook hook) { m_cut = std::move(hook); }

    // The layout of the bookkeeping tables; kept by the test fixture's template name.
    static constexpr int BookkeepingLayout = 2;
    static constexpr const char *TableName = "VT_APPLIED_SCRIPT";
    static constexpr const char *StatementTableName = "VT_APPLIED_STATEMENT";
    static constexpr const char *ObjectTableName = "VT_APPLIED_OBJECT";

private:
    struct ScriptState;
    using NamedObject = QPair<QString, QString>;   // kind, name
    ScriptState scriptState(const QString &scriptsDir);
    void ensureTables();
    // The steps of apply(), in their order.
    void recordMissingChecksums(const ScriptState &st);
    QList<NamedObject> retiredInTheWay(const QString &scriptsDir, const SchemaObjectSet &objects, bool withObjects);
    QList<NamedObject> dropObjects(QList<NamedObject> list, bool mustFinish, Statement *forget);
    void setAsideChangedObjects(const SchemaObjectSet &objects, const QStringList &order, Statement &forget);
    QStringList runScripts(const QString &scriptsDir, const ScriptState &st, const QStringList &pending, int total);
    QList<NamedObject> goneObjects(const SchemaObjectSet &objects);
    void makeObjects(const SchemaObjectSet &objects, const QStringList &order, int step, int total);
    void cut(const char *point, const QString &name = {}, int index = -1)
    {
        if (m_cut)
            m_cut(QString::fromLatin1(point), name, index);
    }
    QStringList changedObjects(const SchemaObjectSet &set);
    bool objectExists(const QString &kindWord, const QString &name);
    void execute(const QString &sql, const QString &source);

    Connection &m_c;
    Progress m_progress;
    CutHook m_cut;
    QStringList m_appliedObjects;
    QStringList m_droppedObjects;
};

} // namespace db
