/*
 * Turns an error the engine raised for a refused row into a ConstraintRefusal and then into a
 * Portuguese sentence. ReadConstraintRefusal picks the kind from a GDS code together with a
 * pattern over the engine's English text, and takes the constraint, table and key value from that
 * text. Then, given an open connection, it fills the columns, the referenced table or the check's
 * condition from the system tables through readKeyColumns, readReferenced or readCheck.
 * ConstraintRefusalText turns the result into words, and fieldList names the columns by the
 * caller's labels.
 */
#include "framework/db/ConstraintRefusal.h"

#include "framework/db/DbError.h"
#include "framework/db/FbStatus.h"
#include "framework/db/Statement.h"

#include <QRegularExpression>

namespace db {

namespace {

// Returns the group from the first match, or an empty string when nothing matches, so a part the
// engine did not name simply stays empty.
QString capture(const QString &text, const QRegularExpression &re, int group = 1)
{
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(group) : QString();
}

// A name of the engine's text, quoted or not ("INTEG_12", CHK_VALOR).
#define VT_NAME R"re("?([A-Za-z0-9_$]+)"?)re"

// The columns of a constraint's (or unique index's) key, and its table, from the catalogue.
void readKeyColumns(Connection &c, ConstraintRefusal &r)
{
    // A row is found either through its constraint's name or, for a unique index with no
    // constraint row (the isc_no_dup case), through the index's own name. The coalesce then takes
    // the table from the index. Ordering by segment position keeps the columns in the key's order.
    Statement q(c, QStringLiteral(
        "select coalesce(rc.rdb$relation_name, i.rdb$relation_name), s.rdb$field_name"
        " from rdb$indices i join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
        " left join rdb$relation_constraints rc on rc.rdb$index_name = i.rdb$index_name"
        " where rc.rdb$constraint_name = ? or (rc.rdb$constraint_name is null and i.rdb$index_name = ?)"
        " order by s.rdb$field_position"));
    q.bind(0, r.constraint);
    q.bind(1, r.constraint);
    for (q.open(); q.next();) {
        // The table the engine's text named is kept; only the unique-index case arrives with none.
        if (r.table.isEmpty())
            r.table = q.value(0).toString();
        r.columns << q.value(1).toString();
    }
}

void readReferenced(Connection &c, ConstraintRefusal &r)
{
    // For a foreign key, reads the table that owns the primary or unique constraint it points at,
    // through rdb$const_name_uq. With no row, referenced stays empty and the sentence says "outra
    // tabela".
    Statement q(c, QStringLiteral(
        "select uq.rdb$relation_name from rdb$ref_constraints rf"
        " join rdb$relation_constraints uq on uq.rdb$constraint_name = rf.rdb$const_name_uq"
        " where rf.rdb$constraint_name = ?"));
    q.bind(0, r.constraint);
    q.open();
    if (q.next())
        r.referenced = q.value(0).toString();
    q.close();
}

// A check's condition is the source of its triggers ("CHECK (VALOR >= 0)"); the columns it reads
// are the fields of its table those triggers depend on.
void readCheck(Connection &c, ConstraintRefusal &r)
{
    // Takes the source of one of the check's triggers; with no row, condition stays empty and the
    // sentence falls back to the constraint's name.
    Statement q(c, QStringLiteral(
        "select first 1 t.rdb$trigger_source from rdb$check_constraints cc"
        " join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name"
        " where cc.rdb$constraint_name = ?"));
    q.bind(0, r.constraint);
    q.open();
    if (q.next())
        r.condition = q.value(0).toString().trimmed();
    q.close();
    // Greedy, so inner parentheses survive: "CHECK ((A > 0) AND (B > 0))" becomes "(A > 0) AND (B
    // > 0)". When the source does not have this shape, the trimmed source is kept as it stands.
    static const QRegularExpression check(QStringLiteral(R"re(^\s*CHECK\s*\((.*)\)\s*$)re"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch m = check.match(r.condition); m.hasMatch())
        r.condition = m.captured(1).simplified();
    // Reads only the fields of the table the engine named; distinct, since several triggers of one
    // check can depend on the same field.
    Statement f(c, QStringLiteral(
        "select distinct d.rdb$field_name from rdb$check_constraints cc"
        " join rdb$dependencies d on d.rdb$dependent_name = cc.rdb$trigger_name and d.rdb$dependent_type = 2"
        " where cc.rdb$constraint_name = ? and d.rdb$depended_on_name = ? and d.rdb$field_name is not null"));
    f.bind(0, r.constraint);
    f.bind(1, r.table);
    for (f.open(); f.next();)
        r.columns << f.value(0).toString();
}

// With a label that answers "Valor total" for VALOR and blank for CODIGO, the columns {CODIGO,
// VALOR} give "[CODIGO, Valor total]".
QString fieldList(const QString &table, const QStringList &columns, const ColumnLabel &label)
{
    QStringList names;
    for (const QString &column : columns) {
        const QString caption = label ? label(table, column).trimmed() : QString();
        names << (caption.isEmpty() ? column : caption);
    }
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

ConstraintRefusal ReadConstraintRefusal(const DbError &e, Connection *c)
{
    ConstraintRefusal r;
    const QString text = e.message();
    using Kind = ConstraintRefusal::Kind;
    static const QRegularExpression unique(QStringLiteral(R"re(PRIMARY or UNIQUE KEY constraint )re" VT_NAME
                                                          R"re( on table )re" VT_NAME));
    static const QRegularExpression index(QStringLiteral(R"re(duplicate value .*in unique index )re" VT_NAME));
    static const QRegularExpression foreign(QStringLiteral(R"re(FOREIGN KEY constraint )re" VT_NAME R"re( on table )re" VT_NAME));
    static const QRegularExpression check(QStringLiteral(R"re(CHECK constraint )re" VT_NAME
                                                         R"re( on (?:view or )?table )re" VT_NAME));
    static const QRegularExpression value(QStringLiteral(R"re(Problematic key value is \((.*)\))re"));
    // Each branch needs both the code and the text it expects; a code whose text does not match
    // falls through to the next branch and, at the end, to Kind::None.
    if (e.hasGdsCode(isc_unique_key_violation) && unique.match(text).hasMatch()) {
        r.kind = Kind::Unique;
        r.constraint = capture(text, unique, 1);
        r.table = capture(text, unique, 2);
    } else if (e.hasGdsCode(isc_no_dup) && index.match(text).hasMatch()) {
        r.kind = Kind::Unique;
        r.constraint = capture(text, index);
    } else if (e.hasGdsCode(isc_foreign_key) && foreign.match(text).hasMatch()) {
        // The extra code marks a row still referred to, deleted or re-keyed; without it, the
        // foreign key's value names no row.
        r.kind = e.hasGdsCode(isc_foreign_key_references_present) ? Kind::ReferenceInUse : Kind::ReferenceMissing;
        r.constraint = capture(text, foreign, 1);
        r.table = capture(text, foreign, 2);
    } else if (e.hasGdsCode(isc_check_constraint) && check.match(text).hasMatch()) {
        r.kind = Kind::Check;
        r.constraint = capture(text, check, 1);
        r.table = capture(text, check, 2);
    } else {
        return r;
    }
    // ("CODIGO" = 12, "NOME" = 'A') -> 12, 'A'
    QString values = capture(text, value);
    static const QRegularExpression names(QStringLiteral(R"re("[^"]*"\s*=\s*)re"));
    r.value = values.remove(names).trimmed();
    // Without an open connection, columns, referenced and condition stay empty, and the sentence
    // names the constraint instead.
    if (!c || !c->isOpen())
        return r;
    try {
        if (r.kind == Kind::Check) {
            readCheck(*c, r);
        } else {
            readKeyColumns(*c, r);
            if (r.kind == Kind::ReferenceMissing || r.kind == Kind::ReferenceInUse)
                readReferenced(*c, r);
        }
    } catch (const DbError &) {
        // The catalogue out of reach (a lost link): the sentence names what the engine named.
    }
    return r;
}

QString ConstraintRefusalText(const ConstraintRefusal &r, const ColumnLabel &label)
{
    using Kind = ConstraintRefusal::Kind;
    // With no columns read, the constraint's name takes the place of the field list, as
    // "[INTEG_12]". The value, when known, becomes " (12)" right after the noun.
    const QString fields = fieldList(r.table, r.columns.isEmpty() ? QStringList{r.constraint} : r.columns, label);
    const bool several = r.columns.size() > 1;
    const QString value = r.value.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.value);
    switch (r.kind) {
    case Kind::None:
        return {};
    case Kind::Unique:
        return several ? QStringLiteral("Os campos %1 têm valores%2 que já existem em outro registro: "
                                        "essa combinação não pode se repetir.").arg(fields, value)
                       : QStringLiteral("O campo %1 tem um valor%2 que já existe em outro registro: "
                                        "esse valor não pode se repetir.").arg(fields, value);
    case Kind::ReferenceMissing:
        return QStringLiteral("O campo %1 tem um valor%2 que não está cadastrado em %3: "
                              "só aceita valores cadastrados.")
            .arg(fields, value, r.referenced.isEmpty() ? QStringLiteral("outra tabela") : r.referenced);
    case Kind::ReferenceInUse:
        // Here the fields and table are those of the referring foreign key, and the value is the
        // key of the row being deleted or changed.
        return QStringLiteral("O registro%1 é usado no campo %2 de %3: não pode ser excluído "
                              "nem ter o seu código alterado enquanto for usado.")
            .arg(value, fields, r.table);
    case Kind::Check:
        return (several ? QStringLiteral("Os campos %1 têm valores que o banco de dados não aceita: a regra pede %2.")
                        : QStringLiteral("O campo %1 tem um valor que o banco de dados não aceita: a regra pede %2."))
            .arg(fields, r.condition.isEmpty() ? r.constraint : r.condition);
    }
    return {};
}

#undef VT_NAME

} // namespace db
