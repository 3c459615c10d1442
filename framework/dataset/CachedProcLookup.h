#pragma once
// CachedProcLookup: a procedure that answers single-row look-ups and keeps its last answer: it runs
// again only when forced or when its inputs differ from those of its last run; otherwise
// the outputs of the last run are read again.

#include "framework/dataset/StoredProc.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

class CachedProcLookup
{
public:
    using Inputs = QList<QPair<QString, db::Value>>;

    explicit CachedProcLookup(const QString &procedure);

    void setConnection(db::Connection *c) { m_proc.setConnection(c); }
    StoredProc &proc() { return m_proc; }

    // Runs the procedure with these inputs (P + column names) unless they equal the last
    // run's and force is false. Returns true when the procedure ran.
    bool run(const Inputs &inputs, bool force);
    // True when run(inputs, force) would read the last answer again without asking the
    // database (callers then need no transaction for it).
    bool answers(const Inputs &inputs, bool force) const;
    // The output "R" + fieldName of the last run, or def when the procedure has no such
    // output or it is null (or, with emptyIsDefault, an empty text).
    QVariant output(const QString &fieldName, const QVariant &def, bool emptyIsDefault = false);
    // The next run goes to the database whatever its inputs.
    void forget() { m_valid = false; }
    bool holds() const { return m_valid; }
    // How many times the procedure ran (for the tests of the caching rule).
    int executions() const { return m_executions; }

private:
    StoredProc m_proc;
    QVector<db::Value> m_lastKey;
    bool m_valid = false;
    int m_executions = 0;
};
