#pragma once
// SchemaObject, SchemaObjectSet: the procedures, views and triggers of a schema, one file each
// (database/procedures/<area>/<NAME>.sql), as db::SchemaInstaller applies them.
//
// A file holds one "CREATE OR ALTER PROCEDURE|VIEW|TRIGGER <NAME> ..." statement, without a
// terminator, after an optional comment; <NAME> is the file's base name. The set reads every
// file below a folder, finds which objects each one uses (by the names of the others in its
// text, comments and string literals left out) and orders them so that an object comes after
// the ones it uses.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace db {

struct SchemaObject
{
    enum class Kind { Procedure, View, Trigger };
    Kind kind = Kind::Procedure;
    QString name;        // upper case, as in the statement
    QString path;        // the file, relative to the folder read
    QString sql;         // the statement as it is applied
    QString checksum;    // of the file's bytes (hex SHA-256)
    QSet<QString> uses;  // names of the other objects of the set that the statement names
    bool usesItself = false;   // a procedure that calls itself

    // "PROCEDURE", "VIEW" or "TRIGGER".
    QString kindWord() const;
    // A procedure's statement with the same parameters and an empty body, which names no other
    // object (for the objects being replaced: see SchemaInstaller). Empty for views and triggers.
    QString stubSql() const;
    // The statement that removes the object ("DROP VIEW X", ...).
    QString dropSql() const;
};

class SchemaObjectSet
{
public:
    // Reads every *.sql below the folder (a missing folder is an empty set). A file that is not
    // one object statement, or whose name differs from the object's, raises DbError (Usage).
    static SchemaObjectSet read(const QString &dir);

    const QList<SchemaObject> &objects() const { return m_objects; }
    bool isEmpty() const { return m_objects.isEmpty(); }
    const SchemaObject *find(const QString &name) const;

    // The objects named, with every object that uses one of them (directly or not).
    QSet<QString> withUsers(const QSet<QString> &names) const;
    // The names given, each after the objects it uses (ties and cycles by file path).
    QStringList ordered(const QSet<QString> &names) const;
    // Whether the object uses itself through others or directly (it must exist before its body
    // can be applied).
    bool inCycle(const QString &name) const;

    // The upper-case identifiers of an SQL text outside comments and string literals.
    static QSet<QString> identifiers(const QString &sql);
    // Parses the head of a statement: "CREATE OR ALTER <kind> <name>"; false when it is not one.
    static bool parseHead(const QString &sql, SchemaObject::Kind &kind, QString &name);

private:
    QList<SchemaObject> m_objects;
    QHash<QString, int> m_index;
};

} // namespace db
