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
// apply() runs, in this order:
// 1. the objects to make again are the ones whose file is new or changed since it was last applied
//    (or whose object is missing), with every object that uses one of them; the ones of these that
//    exist are stripped of what they use (procedures get an empty body with the new parameters,
//    views and triggers are dropped), users first, so that neither a parameter change nor a
//    numbered script's change of a table finds them in the way;
// 2. the numbered scripts not applied yet;
// 3. objects recorded whose file is gone are dropped;
// 4. the objects to make again, each after the objects it uses, each recorded with its checksum.
// DDL commits statement by statement: a failed run is taken up again by the next one. Without an
// object folder only the numbered scripts are applied.

#include "framework/db/Connection.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace db {

class SchemaObjectSet;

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

    static constexpr const char *TableName = "VT_APPLIED_SCRIPT";
    static constexpr const char *ObjectTableName = "VT_APPLIED_OBJECT";

private:
    void ensureTables();
    QStringList changedObjects(const SchemaObjectSet &set);
    bool objectExists(const QString &kindWord, const QString &name);
    void execute(const QString &sql, const QString &source);

    Connection &m_c;
    Progress m_progress;
    QStringList m_appliedObjects;
    QStringList m_droppedObjects;
};

} // namespace db
