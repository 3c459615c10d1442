#pragma once
// IncludeLayers, IncludeViolation, checkIncludes: the check of the source tree's one-way
// dependencies. The table (include-layers.txt beside this file) gives each folder a level and
// the folders it may use; checkIncludes reads every #include of the tree's .h and .cpp files
// and names each one that crosses the table.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class IncludeLayers
{
public:
    // Reads the table; a line it cannot read is told in *error and the table is empty.
    static IncludeLayers parse(const QString &text, QString *error);
    static IncludeLayers fromFile(const QString &path, QString *error);

    // The top folders the table covers (framework, fiscal ...): the ones checked.
    QStringList topFolders() const;
    // The unit a path of the tree lies in (the longest unit that is the path or holds it), or
    // an empty text.
    QString unitOf(const QString &path) const;
    // Whether a file of unit `from` may include a file of unit `to`.
    bool allows(const QString &from, const QString &to) const;
    int level(const QString &unit) const { return m_units.value(unit).level; }
    // The units of the table, and what a unit's row names after its level.
    QStringList units() const { return m_units.keys(); }
    QStringList uses(const QString &unit) const { return m_units.value(unit).uses; }
    // The rows that name a unit of their own top folder at the same or a higher level (an
    // arrow that could close a loop), one text each.
    QStringList backwardNames() const;

private:
    struct Unit
    {
        int level = 0;
        bool only = false;   // only what the row names: no lower level by the level alone
        QStringList uses;
    };
    QHash<QString, Unit> m_units;
};

struct IncludeViolation
{
    QString file;      // relative to the source root
    int line = 0;
    QString include;   // as written
    QString why;       // the forbidden arrow, or what is missing from the table
    QString text() const;
};

// Every #include of the .h and .cpp files under the table's top folders of `sourceRoot` that
// the table does not allow, and every such file that lies in no unit.
std::vector<IncludeViolation> checkIncludes(const QString &sourceRoot, const IncludeLayers &layers);

// Each Qt Widgets header (a name that is a file of `widgetsDir`, written bare or as
// QtWidgets/<name>) that a .h or .cpp file of the units includes, directly or through the
// tree's own headers, as "<file>[ -> <header> ...]:<line>: <include as written>".
QStringList widgetIncludes(const QString &sourceRoot, const QStringList &units, const QString &widgetsDir);
