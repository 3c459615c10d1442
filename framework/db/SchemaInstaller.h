#pragma once
// SchemaInstaller applies the numbered scripts (database/scripts/NNNN_name.sql) in order, recording
// each applied file name in VT_APPLIED_SCRIPT (created when missing) and skipping the ones
// already recorded. Used by the set-up tool and by the test fixture.

#include "framework/db/Connection.h"

#include <QString>
#include <QStringList>

namespace db {

class SchemaInstaller
{
public:
    explicit SchemaInstaller(Connection &c);

    // The script file names (not paths) of a folder, in the order they apply: names
    // "NNNN_*.sql" (four digits), sorted. Other files are ignored.
    static QStringList scriptFiles(const QString &dir);
    // Names recorded in VT_APPLIED_SCRIPT (empty when the table does not exist yet).
    QStringList appliedScripts();
    // scriptFiles(dir) not applied yet.
    QStringList pendingScripts(const QString &dir);
    // Applies the pending scripts in order and returns their names. A failing script raises
    // DbError (file and line); the scripts before it stay applied and recorded.
    QStringList apply(const QString &dir);

    static constexpr const char *TableName = "VT_APPLIED_SCRIPT";

private:
    void ensureTable();
    Connection &m_c;
};

} // namespace db
