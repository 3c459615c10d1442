#pragma once
// db::ConstraintRefusal: a row the database refused by one of its constraints (a primary or
// unique key, a foreign key, a check), read from the engine's error and the database's catalogue,
// and the sentence in Portuguese that tells it. The engine's own text is English and names the
// constraint ("INTEG_12", "FK_ITEM_PRODUTO"), not the field nor what the rule asks.
//
//   catch (const db::DbError &e) {
//       const db::ConstraintRefusal r = db::ReadConstraintRefusal(e, &conn);
//       if (r.kind != db::ConstraintRefusal::Kind::None)
//           show(db::ConstraintRefusalText(r, [&](const QString &table, const QString &column) { return captionOf(...); }));
//   }

#include <QString>
#include <QStringList>
#include <functional>

namespace db {

class Connection;
class DbError;

struct ConstraintRefusal
{
    enum class Kind {
        None,                // not a refusal of a constraint
        Unique,              // a primary or unique key (or a unique index) already holds the value
        ReferenceMissing,    // a foreign key's value names no row of the table it refers to
        ReferenceInUse,      // a row other rows refer to was deleted or had its key changed
        Check,               // a check constraint's condition is false
    };
    Kind kind = Kind::None;
    QString constraint;   // the constraint's (or unique index's) name
    QString table;        // the table that holds the constraint
    QStringList columns;  // its columns, in the key's order (a check: the columns it reads)
    QString referenced;   // a foreign key: the table it refers to
    QString condition;    // a check: its condition as declared, "VALOR >= 0"
    QString value;        // the value the engine names ("12", "'A', 3"), when it does
};

// What `e` says of a refused row: kind, constraint, table and value from the engine's text, the
// columns, the table referred to and the check's condition from the catalogue, read through `c`
// (in its open transaction, or in a short one of its own; with no connection, or when the
// catalogue cannot be read, they stay empty).
ConstraintRefusal ReadConstraintRefusal(const DbError &e, Connection *c);

// The refusal said in Portuguese, naming the fields by `label(table, column)` (an empty answer,
// or no function: the column's own name) and the rule they broke. Empty for Kind::None.
using ColumnLabel = std::function<QString(const QString &table, const QString &column)>;
QString ConstraintRefusalText(const ConstraintRefusal &r, const ColumnLabel &label = {});

} // namespace db
