/*
 * Builds the SQL text and bound parameters for the register screens' selects, inserts, updates,
 * deletes, highest-code and generator look-ups, and runs them on a SqlQuery or a StoredProc. Each
 * Build function checks every table and column name with IsValidSqlName, because names go into the
 * text while values only go into SqlCommand::params. The CreateSQL wrappers clear the query, take
 * the company scope from sysControl through CompanyScope::current, assign the command, and then
 * open or execute it. Inserts reuse a per-thread cache of statement texts keyed by the dataset's
 * structure, the table and the set of non-null columns. The procedure helpers move values between
 * a dataset's fields and procedure parameters; results are read from parameters named "R" plus the
 * field name.
 */
#include "framework/dataset/SqlBuilders.h"
#include "framework/routines/WaitCursor.h"

#include "framework/config/Configuration.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/Cp1252.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using fieldtypes::sameName;

// Raised whenever a branch scope is asked for without a company scope. The branch condition is
// written as an "and" that must follow the company condition.
const QString MultiFilialError = QStringLiteral("CreateSQLSelect:parametro invalido para multifilial");

// Every builder passes its table and column names through here before they reach the text. A
// rejected name raises SqlBuildError, which shows at most the name's first 80 characters.
void requireName(const QString &name)
{
    if (!IsValidSqlName(name))
        throw SqlBuildError(QStringLiteral("Nome inválido em comando SQL: [%1]").arg(name.left(80)));
}

void requireNames(const QStringList &names)
{
    for (const QString &n : names)
        requireName(n);
}

void requireScope(const CompanyScope &scope)
{
    if (scope.multiFilial && !scope.multiEmpresa)
        throw SqlBuildError(MultiFilialError);
}

// Appends one named parameter. match records how the builder compares the value: None for set
// values and alternatives, Equal for key equality, Like for patterns.
void addParam(SqlCommand &c, const QString &name, const db::Value &v,
              QueryParam::Match match = QueryParam::Match::None)
{
    c.params.append({name, v, match});
}

// "Id_Empresa = :CTX_EMPRESA" and "and Id_Filial = :CTX_FILIAL", each value bound.
void addScopeLines(SqlCommand &c, const CompanyScope &scope)
{
    // The company line has no leading "and", so it must come first after "where". Every builder
    // therefore starts its own conditions with "and" whenever multiEmpresa is set.
    if (scope.multiEmpresa) {
        c.lines << QStringLiteral("Id_Empresa = :CTX_EMPRESA");
        addParam(c, QStringLiteral("CTX_EMPRESA"), db::Value(scope.empresa));
    }
    if (scope.multiFilial) {
        c.lines << QStringLiteral("and Id_Filial = :CTX_FILIAL");
        addParam(c, QStringLiteral("CTX_FILIAL"), db::Value(scope.filial));
    }
}

// A select-list line already naming the column ("re_razao_social", ",ID_X").
bool listed(const QStringList &lines, const QString &name)
{
    // BuildSelectFields writes names as lines of their own, while the columns appended later carry
    // a leading comma. Both forms count as naming the column, as sameName compares them.
    for (const QString &l : lines) {
        if (sameName(l, name))
            return true;
        if (l.startsWith(QLatin1Char(',')) && sameName(l.mid(1), name))
            return true;
    }
    return false;
}

// The shared body of the two select builders. likeMode: 0 none, 1 starts with, 2 contains;
// accentFree: the searched column is compared regardless of case and accents.
SqlCommand buildSelect(const QString &table, const CompanyScope &scope,
                       const QStringList &selectFields, const QStringList &keyFields,
                       const QVariantList &keyValues, const QStringList &orFields,
                       const QVariantList &orValues, const QStringList &orderBy, int likeMode,
                       bool accentFree = false)
{
    // All names are checked before any line is built, so an invalid name raises with no command
    // half-made.
    requireName(table);
    requireNames(selectFields);
    requireNames(keyFields);
    requireNames(orFields);
    requireNames(orderBy);
    requireScope(scope);
    // Each field needs exactly one value. With two key fields and one value the build raises
    // rather than binding values to the wrong positions.
    if (keyFields.size() != keyValues.size() || orFields.size() != orValues.size())
        throw SqlBuildError(QStringLiteral("CreateSQLSelect : parametros invalidos"));

    SqlCommand c;
    // Without any condition the statement ends in a plain space and has no "where". multiFilial
    // needs multiEmpresa, so the company flag alone decides whether scope lines follow.
    const bool hasWhere = scope.multiEmpresa || !keyFields.isEmpty() || !orFields.isEmpty();
    if (selectFields.isEmpty()) {
        c.lines << QStringLiteral("select * from ") + table + (hasWhere ? QStringLiteral(" where ") : QStringLiteral(" "));
    } else {
        // Key and order columns missing from the requested list are appended, so each result row
        // carries them. With selectFields ["NOME"] and keyFields ["CODIGO"] the lines are
        // "select", "nome", ",CODIGO", then the from line.
        BuildSelectFields(c.lines, selectFields, scope.multiEmpresa, scope.multiFilial);
        for (const QString &k : keyFields)
            if (!listed(c.lines, k))
                c.lines << QLatin1Char(',') + k;
        for (const QString &o : orderBy)
            if (!listed(c.lines, o))
                c.lines << QLatin1Char(',') + o;
        c.lines << QStringLiteral("from ") + table + (hasWhere ? QStringLiteral(" where") : QStringLiteral(" "));
    }

    // first says whether the next condition opens the where clause. The company line, when
    // present, already opens it, so every later condition starts with "and".
    bool first = !scope.multiEmpresa;
    addScopeLines(c, scope);

    int paramNo = 0;
    for (int i = 0; i < keyFields.size(); ++i) {
        const QString &f = keyFields[i];
        // Parameter names are the field plus a running number that the alternatives below
        // continue. keyFields ["CODIGO"] with orFields ["CODIGO","CNPJ"] bind CODIGO1, CODIGO2 and
        // CNPJ3, so a field named twice never repeats a parameter name.
        const QString p = f + QString::number(++paramNo);
        // Only the last key field is matched as a pattern; the earlier ones stay equalities that
        // narrow the search.
        if (likeMode != 0 && i == keyFields.size() - 1) {
            // The search text is a bound value; "%" is added to it, never to the statement.
            const QString text = keyValues[i].toString();
            // "starting with" compares its text literally, so a text that already holds like
            // wildcards takes the like form instead.
            const bool wildcard = text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
            const QString and_ = first ? QString() : QStringLiteral(" and ");
            if (accentFree && likeMode == 1 && !wildcard) {
                c.lines << and_ + AccentFreeColumn(f) + QStringLiteral(" starting with :") + p;
                addParam(c, p, db::Value(text), QueryParam::Match::Like);
            } else {
                // Example: the text "ana" gives "ana%" for starts-with and "%ana%" for contains.
                // Unlike the equality lines, the pattern line is written without parentheses.
                const QString pattern = likeMode == 2 ? QLatin1Char('%') + text + QLatin1Char('%')
                                                      : text + QLatin1Char('%');
                c.lines << and_ + (accentFree ? AccentFreeColumn(f) : f) + QStringLiteral(" like :") + p;
                addParam(c, p, db::Value(pattern), QueryParam::Match::Like);
            }
        } else {
            // With no scope and one key CODIGO valued 5, this writes " ( CODIGO =:CODIGO1 ) "
            // bound to 5. Under a company scope the same line starts with " and ( ".
            c.lines << (first ? QStringLiteral(" ( ") : QStringLiteral(" and ( ")) + f + QStringLiteral(" =:") + p
                           + QStringLiteral(" ) ");
            addParam(c, p, toDbValue(keyValues[i]), QueryParam::Match::Equal);
        }
        first = false;
    }

    // Alternatives: any one of them holds.
    if (!orFields.isEmpty()) {
        // All alternatives go into one parenthesised group joined by "or", for example " and (
        // CODIGO =:CODIGO2 or CNPJ =:CNPJ3 ) ". The group as a whole is and-ed with the conditions
        // before it.
        QString line = first ? QStringLiteral(" ( ") : QStringLiteral(" and ( ");
        for (int i = 0; i < orFields.size(); ++i) {
            const QString p = orFields[i] + QString::number(++paramNo);
            if (i > 0)
                line += QStringLiteral(" or ");
            line += QStringLiteral("%1 =:%2").arg(orFields[i], p);
            addParam(c, p, toDbValue(orValues[i]));
        }
        c.lines << line + QStringLiteral(" ) ");
        first = false;
    }

    // count says whether a column already stands in the order list. Under a company scope
    // Id_Empresa leads and Id_Filial may follow, so every requested column gets a comma: orderBy
    // ["NOME"] with both scopes gives "order by", "Id_Empresa ", ",Id_Filial", ",NOME".
    int count = 0;
    for (int i = 0; i < orderBy.size(); ++i) {
        if (i == 0) {
            c.lines << QStringLiteral("order by");
            if (scope.multiEmpresa) {
                c.lines << QStringLiteral("Id_Empresa ");
                ++count;
            }
            if (scope.multiFilial)
                c.lines << QStringLiteral(",Id_Filial");
        }
        if (count == 0) {
            c.lines << orderBy[i];
            count = 1;
        } else {
            c.lines << QLatin1Char(',') + orderBy[i];
        }
    }
    return c;
}


// With a non-empty caption list, a field that no pair names is hidden, and the others take the
// pair's second text as their label. An empty list leaves every field as the query opened it.
void applyCaptions(SqlQuery &q, const CaptionList &captions)
{
    if (captions.isEmpty())
        return;
    for (int i = 0; i < q.fieldCount(); ++i) {
        DataField &f = q.field(i);
        const QString caption = LookupPair(captions, f.fieldName());
        if (IsBlank(caption))
            f.setVisible(false);
        else
            f.setDisplayLabel(caption);
    }
}

// A parameter counts as decimal-like when it is a float type, a numeric, or any column with a
// scale.
bool isFloatLikeParam(const db::ColumnInfo &c)
{
    using T = db::ColumnInfo::Type;
    return c.type == T::Float || c.type == T::Double || c.type == T::Numeric || c.scale > 0;
}

// Null counts as zero here, so SetProcParams sends a null decimal input as 0. Texts and the types
// not listed are never zero.
bool paramIsZero(const db::Value &v)
{
    switch (v.type()) {
    case db::Value::Type::Null: return true;
    case db::Value::Type::Int: return v.toInt() == 0;
    case db::Value::Type::Decimal: return v.toDecimal().value == 0;
    case db::Value::Type::Double: return v.toDouble() == 0.0;
    case db::Value::Type::Bool: return !v.toBool();
    default: return false;
    }
}

} // namespace

// --------------------------------------------------------------------------- SqlCommand

db::Value SqlCommand::param(const QString &name) const
{
    // Names are compared regardless of case and the first match wins. An unknown name gives a
    // default db::Value.
    for (const QueryParam &p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    return db::Value();
}

void SqlCommand::assignTo(SqlQuery &q) const
{
    // The query is closed first so that an open query can take the new statement. The lines and
    // their joined text are handed over together.
    q.close();
    q.setSql(lines, text());
    q.setParams(params);   // the builders never repeat a name
}

CompanyScope CompanyScope::current(bool multiEmpresa, bool multiFilial)
{
    CompanyScope s;
    s.multiEmpresa = multiEmpresa;
    s.multiFilial = multiFilial;
    // The current company and branch are read only when a scope is asked for, so an unscoped
    // statement needs no sysControl. The branch value comes from Estabelecimento.
    if (multiEmpresa || multiFilial) {
        if (!sysControl)
            throw SqlBuildError(QStringLiteral("Empresa e filial atuais não definidas"));
        s.empresa = sysControl->Empresa;
        s.filial = sysControl->Estabelecimento;
    }
    return s;
}

// --------------------------------------------------------------------------- names

bool IsValidSqlName(const QString &name)
{
    // Names are spliced into the statement text, so only plain identifiers pass: 1 to 63 ASCII
    // letters, digits or underscores, the first a letter. "ID_EMPRESA" passes; "1A", "_X", "a b"
    // and "A;B" fail.
    if (name.isEmpty() || name.size() > 63)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digitOrUnderscore = (c >= '0' && c <= '9') || c == '_';
        if (!(letter || (i > 0 && digitOrUnderscore)))
            return false;
    }
    return true;
}

// Gives the position of the first entry that names the same column, as sameName judges, or -1.
// BuildSelectFields runs it over statement lines, where "select" and "," never match a column.
int IndexOfName(const QString &name, const QStringList &names)
{
    for (int i = 0; i < names.size(); ++i)
        if (sameName(names[i], name))
            return i;
    return -1;
}

// --------------------------------------------------------------------------- builders

bool NumberIsZero(const QVariant &v)
{
    // A null value counts as zero. Types not handled above fall back to Qt's integer conversion:
    // the text "0" counts as zero, while "abc" fails to convert and does not.
    if (!v.isValid())
        return true;
    if (v.typeId() == QMetaType::Int)   // the integer fields' own type, read without Qt's conversion
        return *static_cast<const int *>(v.constData()) == 0;
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>().isZero();
    if (v.typeId() == QMetaType::Double)
        return v.toDouble() == 0.0;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok && n == 0;
}

void BuildSelectFields(QStringList &lines, const QStringList &fields, bool multiEmpresa,
                       bool multiFilial)
{
    requireNames(fields);
    // The list is rebuilt from scratch. Fields ["NOME","CODIGO"] with company and branch scope
    // give "select", "nome", ",", "codigo", ",Id_Empresa", ",Id_Filial". A requested id_empresa is
    // not added a second time.
    lines.clear();
    lines << QStringLiteral("select");
    for (int i = 0; i < fields.size(); ++i) {
        if (i != 0)
            lines << QStringLiteral(",");
        lines << fields[i].toLower();
    }
    if (multiEmpresa && IndexOfName(QStringLiteral("id_empresa"), lines) < 0)
        lines << QStringLiteral(",Id_Empresa");
    if (multiFilial && IndexOfName(QStringLiteral("id_filial"), lines) < 0)
        lines << QStringLiteral(",Id_Filial");
}

// Exact-match select: the last key field is compared with "=" like the others.
SqlCommand BuildSQLSelect(const QString &table, const CompanyScope &scope,
                          const QStringList &selectFields, const QStringList &keyFields,
                          const QVariantList &keyValues, const QStringList &orFields,
                          const QVariantList &orValues, const QStringList &orderBy)
{
    return buildSelect(table, scope, selectFields, keyFields, keyValues, orFields, orValues,
                       orderBy, 0);
}

// contains picks "%text%" over "text%" for the last key field. accentFree compares that column
// through AccentFreeColumn.
SqlCommand BuildSQLSelectLike(const QString &table, const CompanyScope &scope,
                              const QStringList &selectFields, const QStringList &keyFields,
                              const QVariantList &keyValues, const QStringList &orFields,
                              const QVariantList &orValues, const QStringList &orderBy,
                              bool contains, bool accentFree)
{
    return buildSelect(table, scope, selectFields, keyFields, keyValues, orFields, orValues,
                       orderBy, contains ? 2 : 1, accentFree);
}

QString AccentFreeColumn(const QString &column)
{
    // Appends a collation clause to the column, so comparisons on it follow that collation.
    return column + QStringLiteral(" COLLATE WIN_PTBR");
}

SqlCommand BuildSQLSelectDesc(const QString &table, const CompanyScope &scope,
                              const QStringList &orderFields)
{
    requireName(table);
    requireNames(orderFields);
    requireScope(scope);
    if (orderFields.isEmpty())
        throw SqlBuildError(QStringLiteral("CreateSQLSelect : parametros invalidos"));
    SqlCommand c;
    BuildSelectFields(c.lines, orderFields, scope.multiEmpresa, scope.multiFilial);
    // Selects the table's rows under the company scope, ordered on orderFields. The closing "desc"
    // follows the last order column, so SQL applies it to that column.
    c.lines << (scope.multiEmpresa ? QStringLiteral("from %1 where") : QStringLiteral("from %1 ")).arg(table);
    addScopeLines(c, scope);
    int count = 0;
    for (int i = 0; i < orderFields.size(); ++i) {
        if (i == 0) {
            c.lines << QStringLiteral(" order by ");
            if (scope.multiEmpresa) {
                c.lines << QStringLiteral("Id_Empresa");
                count = 1;
            }
            if (scope.multiFilial)
                c.lines << QStringLiteral(",Id_Filial");
        }
        if (count == 0) {
            c.lines << orderFields[i];
            count = 1;
        } else {
            c.lines << QLatin1Char(',') + orderFields[i];
        }
    }
    c.lines << QStringLiteral("desc");
    return c;
}

namespace {

// The text of an insert depends only on the table and on which fields go in; a register
// saving record after record reuses it instead of writing it again for every record.
struct InsertShapeKey
{
    // The dataset's structure id ties the key to its field layout, so a shape built once holds
    // while that layout does.
    quint64 structure;
    QByteArray columns;   // one byte per field: 1 when it goes in
    QString table;
    bool operator==(const InsertShapeKey &o) const
    {
        return structure == o.structure && columns == o.columns && table == o.table;
    }
};
size_t qHash(const InsertShapeKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.structure, k.columns, k.table);
}
struct InsertShape
{
    QStringList lines;
    QString text;
};

// The insert of a dataset's current row: its shape (text) and, in the markers' order, the
// fields that go in and their values (pointing into row, which keeps them).
struct InsertRow
{
    QVector<QVariant> row;
    QVarLengthArray<const QVariant *, 64> values;
    QVarLengthArray<const DataField *, 64> cols;
    const InsertShape *shape = nullptr;
};

// Collects the current row's data fields (tag not negative) whose value is not null; a null value
// leaves its column out of the statement. values point into out.row, so an InsertRow must stay
// where it was built while those values are bound.
void buildInsertRow(const QString &table, const MemoryDataSet &dataSet, InsertRow &out)
{
    requireName(table);
    const int n = dataSet.fieldCount();
    // The row's values are read once, in place: whether each goes in, and what is bound.
    out.row = dataSet.rowValues();
    QVarLengthArray<char, 64> columns(n, '\0');
    for (int i = 0; i < n; ++i) {
        const DataField &f = dataSet.field(i);
        if (f.kind() != FieldKind::Data || f.tag() < 0 || i >= out.row.size())
            continue;
        const QVariant &v = out.row.at(i);
        if (!v.isValid())
            continue;
        out.cols.append(&f);
        out.values.append(&v);
        columns[i] = 1;
    }
    // A row with no non-null data field has nothing to insert, and the build raises.
    if (out.cols.isEmpty())
        throw SqlBuildError(QStringLiteral("CreateSQLInsert : parametros invalidos"));

    // A register saving record after record asks for the same few shapes again (rows with and
    // without some empty columns): the last ones are compared before the table of shapes is
    // searched, the one found moving to the front.
    struct Recent
    {
        InsertShapeKey key;
        InsertShape shape;
    };
    // Both caches belong to the thread and live as long as it does. The table of shapes is emptied
    // once it holds 256 entries, so it cannot grow without bound.
    thread_local QHash<InsertShapeKey, InsertShape> shapes;
    thread_local std::array<Recent, 4> recent;
    const auto matches = [&](const InsertShapeKey &k) {
        return k.structure == dataSet.structureId() && k.columns.size() == n
            && std::memcmp(k.columns.constData(), columns.constData(), size_t(n)) == 0 && k.table == table;
    };
    // On a hit at recent[2], the rotate turns [a,b,c,d] into [c,a,b,d]. On a miss, the order
    // becomes [d,a,b,c] and recent[0] is overwritten, dropping d, the least recently used.
    size_t at = 0;
    while (at < recent.size() && !matches(recent[at].key))
        ++at;
    if (at < recent.size()) {
        std::rotate(recent.begin(), recent.begin() + at, recent.begin() + at + 1);
    } else {
        const InsertShapeKey key{dataSet.structureId(), QByteArray(columns.constData(), n), table};
        auto it = shapes.constFind(key);
        if (it == shapes.constEnd()) {
            InsertShape shape;
            // For fields CODIGO and NOME of CLIENTE the lines are "insert into CLIENTE ", "(",
            // "CODIGO", ",NOME", ") values (", ":CODIGO", ",:NOME", ")". Each marker is named
            // after its field.
            shape.lines << QStringLiteral("insert into %1 ").arg(table) << QStringLiteral("(");
            for (int i = 0; i < out.cols.size(); ++i) {
                // Field names are checked only when a shape is first built; later hits reuse the
                // text already checked.
                requireName(out.cols[i]->fieldName());
                shape.lines << (i == 0 ? QString() : QStringLiteral(",")) + out.cols[i]->fieldName();
            }
            shape.lines << QStringLiteral(") values (");
            for (int i = 0; i < out.cols.size(); ++i)
                shape.lines << (i == 0 ? QStringLiteral(":") : QStringLiteral(",:")) + out.cols[i]->fieldName();
            shape.lines << QStringLiteral(")");
            shape.text = shape.lines.join(QLatin1Char('\n'));
            if (shapes.size() >= 256)
                shapes.clear();
            it = shapes.insert(key, shape);
        }
        std::rotate(recent.begin(), recent.end() - 1, recent.end());
        recent[0] = {key, *it};
    }
    // The shape is pointed at inside recent, so it stays valid only until the next buildInsertRow
    // on this thread rotates or overwrites that entry. Both callers use it at once.
    out.shape = &recent[0].shape;
}

} // namespace

// Gives the same text that CreateSQLInsert runs, but with one named parameter per field in marker
// order, for callers that run the command themselves.
SqlCommand BuildSQLInsert(const QString &table, const MemoryDataSet &dataSet)
{
    InsertRow r;
    buildInsertRow(table, dataSet, r);
    SqlCommand c;
    c.lines = r.shape->lines;
    c.joined = r.shape->text;
    c.params.reserve(r.cols.size());
    for (int i = 0; i < r.cols.size(); ++i)
        c.params.append({r.cols[i]->fieldName(), toDbValue(*r.values[i]), QueryParam::Match::None});
    return c;
}

SqlCommand BuildSQLUpdate(const QString &table, const CompanyScope &scope,
                          const MemoryDataSet &dataSet, const QStringList &keyFields)
{
    requireName(table);
    requireScope(scope);
    requireNames(keyFields);
    // Without a key the statement would change every row of the company.
    if (keyFields.isEmpty())
        throw SqlBuildError(QStringLiteral("CreateSQLUpdate : parametros invalidos"));
    SqlCommand c;
    // Every data field with a non-negative tag is set, null ones included, so the update writes
    // the whole row, unlike the insert.
    c.lines << QStringLiteral("update %1 set ").arg(table);
    bool firstColumn = true;
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const DataField &f = dataSet.field(i);
        if (f.kind() != FieldKind::Data || f.tag() < 0)
            continue;
        const QString &n = f.fieldName();
        requireName(n);
        c.lines << (firstColumn ? QString() : QStringLiteral(",")) + n + QStringLiteral("=:") + n;
        firstColumn = false;
        db::Value v = toDbValue(f.value());
        const FieldType t = f.dataType();
        const bool numeric = t == FieldType::Integer || t == FieldType::LargeInt
            || t == FieldType::AutoInc || fieldtypes::isFloatLike(t);
        // Example: ID_CLIENTE holding 0 is sent as NULL, and QTDE holding 0 as 0. A null numeric
        // also counts as zero, so a null QTDE is written as 0. The test is whether the upper-cased
        // name contains ID_ anywhere.
        if (numeric && NumberIsZero(f.value())) {
            // An empty reference is written as NULL (a foreign key cannot hold 0), an empty
            // amount as 0.
            v = n.toUpper().contains(QLatin1String("ID_")) ? db::Value() : db::Value(0);
        }
        addParam(c, n, v);
    }
    // Raised when the dataset has no data field to set.
    if (firstColumn)
        throw SqlBuildError(QStringLiteral("CreateSQLUpdate : parametros invalidos"));
    c.lines << QStringLiteral("where");
    addScopeLines(c, scope);
    for (int i = 0; i < keyFields.size(); ++i) {
        const QString &k = keyFields[i];
        // Key parameters take a W prefix so they cannot clash with the set parameter of the same
        // column. Key CODIGO binds WCODIGO in the where clause and CODIGO in the set list.
        const QString p = QLatin1Char('W') + k;
        c.lines << ((i == 0 && !scope.multiEmpresa) ? k + QStringLiteral(" =:") + p
                                                     : QStringLiteral(" and ") + k + QStringLiteral(" =:") + p);
        // A key being changed is found by its old value, kept in the field "OLD_" + key.
        const DataField *old = dataSet.findField(QStringLiteral("OLD_") + k);
        // Without an OLD_ field the key's current value is used, so a key that is not being
        // changed finds its own row.
        addParam(c, p, toDbValue(old ? old->value() : dataSet.fieldByName(k).value()));
    }
    return c;
}

SqlCommand BuildSQLDelete(const QString &table, const CompanyScope &scope,
                          const QStringList &keyFields, const QVariantList &keyValues)
{
    requireName(table);
    requireScope(scope);
    requireNames(keyFields);
    // Without a key the statement would delete every row of the company.
    if (keyFields.size() != keyValues.size() || keyFields.isEmpty())
        throw SqlBuildError(QStringLiteral("DeleteSQL : parametros invalidos"));
    SqlCommand c;
    // Key parameters are named exactly after their columns, since nothing else in a delete binds a
    // name. Under a company scope each key line starts with " and ".
    c.lines << QStringLiteral("delete from %1 where ").arg(table);
    addScopeLines(c, scope);
    for (int i = 0; i < keyFields.size(); ++i) {
        const QString &k = keyFields[i];
        c.lines << ((i == 0 && !scope.multiEmpresa) ? k + QStringLiteral(" =:") + k
                                                     : QStringLiteral(" and ") + k + QStringLiteral(" =:") + k);
        addParam(c, k, toDbValue(keyValues[i]));
    }
    return c;
}

SqlCommand BuildSQLMaxCode(const QString &table, const CompanyScope &scope, const QString &field,
                           bool textField, const QStringList &groupFields,
                           const QVariantList &groupValues)
{
    requireName(table);
    requireName(field);
    requireNames(groupFields);
    requireScope(scope);
    if (groupFields.size() != groupValues.size())
        throw SqlBuildError(QStringLiteral("CreateSQLSelect : parametros invalidos"));
    SqlCommand c;
    // For a text code, only values that trim to 1 to 18 digits are read. The largest,
    // 999999999999999999, still fits a bigint (at most 9223372036854775807), so the cast is never
    // given a non-numeric text or an overflowing one.
    c.lines << (textField ? QStringLiteral("select max(cast(trim(%1) as bigint)) as CODIGO")
                          : QStringLiteral("select max(%1) as CODIGO"))
                   .arg(field);
    c.lines << QStringLiteral("from %1").arg(table);
    QStringList conditions;
    if (scope.multiEmpresa) {
        conditions << QStringLiteral("Id_Empresa = :%1").arg(QLatin1String(CompanyParam));
        addParam(c, QLatin1String(CompanyParam), db::Value(scope.empresa));
    }
    if (scope.multiFilial) {
        conditions << QStringLiteral("Id_Filial = :%1").arg(QLatin1String(BranchParam));
        addParam(c, QLatin1String(BranchParam), db::Value(scope.filial));
    }
    for (int i = 0; i < groupFields.size(); ++i) {
        // Group parameters are the field plus its 1-based position, for example ID_GRUPO1. The
        // result column is always CODIGO, and it is null when no row matches.
        const QString p = groupFields[i] + QString::number(i + 1);
        conditions << QStringLiteral("%1 = :%2").arg(groupFields[i], p);
        addParam(c, p, toDbValue(groupValues[i]), QueryParam::Match::Equal);
    }
    if (textField)
        conditions << QStringLiteral("trim(%1) similar to '[0-9]{1,18}'").arg(field);
    for (int i = 0; i < conditions.size(); ++i)
        c.lines << (i == 0 ? QStringLiteral("where ") : QStringLiteral("and ")) + conditions[i];
    return c;
}

SqlCommand BuildSQLNextValue(const QString &generator)
{
    requireName(generator);
    SqlCommand c;
    // rdb$database holds a single row, so the select returns exactly one next number, in a column
    // named CODIGO.
    c.lines << QStringLiteral("select next value for %1 as CODIGO from rdb$database").arg(generator);
    return c;
}

// ------------------------------------------------------------------- run in a query

QString LookupPair(const CaptionList &captions, const QString &fieldName)
{
    // A pair matches by either of its texts, compared regardless of case, and its second text is
    // returned. When nothing matches the result is an empty string, which applyCaptions takes as
    // "hide".
    for (const auto &row : captions)
        if (row.first.compare(fieldName, Qt::CaseInsensitive) == 0
            || row.second.compare(fieldName, Qt::CaseInsensitive) == 0)
            return row.second;
    return QString();
}

bool CreateSQLSelect(SqlQuery &query, const QString &table, bool multiEmpresa, bool multiFilial,
                     const QStringList &selectFields, const QStringList &keyFields,
                     const QVariantList &keyValues, const QStringList &orFields,
                     const QVariantList &orValues, const QStringList &orderBy,
                     const CaptionList &captions)
{
    // The wait cursor lasts for the whole call. The old statement is cleared before any check, so
    // a refused call leaves the query without it. Returns whether the select found a row.
    WaitCursor wait;
    query.clearSql();
    // Repeats requireScope's check before CompanyScope::current reads sysControl.
    if (multiFilial && !multiEmpresa)
        throw SqlBuildError(MultiFilialError);
    const SqlCommand c = BuildSQLSelect(table, CompanyScope::current(multiEmpresa, multiFilial),
                                        selectFields, keyFields, keyValues, orFields, orValues, orderBy);
    c.assignTo(query);
    query.open();
    // Captions are applied to the fields the open produced.
    applyCaptions(query, captions);
    return !query.isEmpty();
}

bool CreateSQLSelectLike(SqlQuery &query, const QString &table, bool multiEmpresa,
                         bool multiFilial, const QStringList &selectFields,
                         const QStringList &keyFields, const QVariantList &keyValues,
                         const QStringList &orFields, const QVariantList &orValues,
                         const QStringList &orderBy, const CaptionList &captions, bool contains,
                         bool accentFree)
{
    WaitCursor wait;
    query.clearSql();
    if (multiFilial && !multiEmpresa)
        throw SqlBuildError(MultiFilialError);
    const SqlCommand c = BuildSQLSelectLike(table, CompanyScope::current(multiEmpresa, multiFilial),
                                            selectFields, keyFields, keyValues, orFields,
                                            orValues, orderBy, contains, accentFree);
    c.assignTo(query);
    query.open();
    applyCaptions(query, captions);
    return !query.isEmpty();
}

bool CreateSQLSelectDesc(SqlQuery &query, const QString &table, bool multiEmpresa,
                         bool multiFilial, const QStringList &orderFields)
{
    WaitCursor wait;
    query.clearSql();
    if (multiFilial && !multiEmpresa)
        throw SqlBuildError(MultiFilialError);
    const SqlCommand c = BuildSQLSelectDesc(table, CompanyScope::current(multiEmpresa, multiFilial),
                                            orderFields);
    c.assignTo(query);
    query.open();
    return !query.isEmpty();
}

bool CreateSQLInsert(SqlQuery &query, const QString &table, const MemoryDataSet &dataSet)
{
    // Reuses the cached insert text and hands execSQL the value pointers in marker order, building
    // no parameter list. r keeps the row those pointers refer to until execSQL returns.
    WaitCursor wait;
    query.clearSql();
    // Bound straight from the row's values: saved record after record, the insert builds no
    // named parameters.
    InsertRow r;
    buildInsertRow(table, dataSet, r);
    query.setSql(r.shape->lines, r.shape->text);
    query.execSQL(r.values.constData(), int(r.values.size()));
    return true;
}

bool CreateSQLUpdate(SqlQuery &query, const QString &table, bool multiEmpresa, bool multiFilial,
                     const MemoryDataSet &dataSet, const QStringList &keyFields)
{
    WaitCursor wait;
    query.clearSql();
    if (multiFilial && !multiEmpresa)
        throw SqlBuildError(MultiFilialError);
    // Executes at once. The set list and the key values both come from the dataset's current row.
    BuildSQLUpdate(table, CompanyScope::current(multiEmpresa, multiFilial), dataSet, keyFields)
        .assignTo(query);
    query.execSQL();
    return true;
}

void DeleteSQL(SqlQuery &query, const QString &table, bool multiEmpresa, bool multiFilial,
               const QStringList &keyFields, const QVariantList &keyValues)
{
    WaitCursor wait;
    query.clearSql();
    if (multiFilial && !multiEmpresa)
        throw SqlBuildError(MultiFilialError);
    BuildSQLDelete(table, CompanyScope::current(multiEmpresa, multiFilial), keyFields, keyValues)
        .assignTo(query);
    query.execSQL();
}

// ------------------------------------------------------------------ stored procedures

void ExecStoredProc(StoredProc &proc)
{
    // Keeps the wait cursor up while the procedure runs.
    WaitCursor wait;
    proc.execProc();
}

void SetProcParams(StoredProc &proc, const MemoryDataSet &dataSet, bool useNewValues)
{
    // The new value is the value held (the row being written while cached changes are applied):
    // both read in place.
    Q_UNUSED(useNewValues);
    // Each input's field is found once while the dataset keeps its fields, not by name per record.
    const QVector<int> &fields = proc.fieldIndexesIn(dataSet);
    // fields[i] is the dataset index that feeds the procedure's i-th parameter, negative when no
    // field does. Only inputs are set; the other parameters keep what they hold.
    const int n = proc.paramCount();
    for (int i = 0; i < n; ++i) {
        StoredProc::Param &p = proc.param(i);
        if (p.direction != StoredProc::Direction::Input)
            continue;
        const int at = fields[i];
        // An input without a field is NULL for this call: it must not keep the value the
        // previous record gave it.
        p.value = at >= 0 ? toDbValue(dataSet.fieldValueRef(at)) : db::Value();
        // A typed text the database cannot hold is refused here, naming the field as the screen
        // shows it, not by the engine's "Cannot transliterate character".
        if (at >= 0 && p.value.type() == db::Value::Type::String)
            cp1252::requireEncodable(p.value.toString(), dataSet.field(at).displayLabel());
        // Float-like inputs that are null or zero are sent as the integer 0, so an empty amount
        // reaches the procedure as 0 rather than NULL.
        if (isFloatLikeParam(p.type) && paramIsZero(p.value))
            p.value = db::Value(0);
    }
}

void ExecProcWithFields(StoredProc &proc, const MemoryDataSet &dataSet, bool useNewValues)
{
    SetProcParams(proc, dataSet, useNewValues);
    ExecStoredProc(proc);
}

QVariant GetProcResult(StoredProc &proc, const QString &name, const QVariant &defaultValue)
{
    // Results are output parameters named "R" plus the name, so "CODIGO" reads RCODIGO. A missing
    // or null one gives defaultValue; otherwise the value is converted to the parameter's field
    // type.
    const StoredProc::Param *p = proc.findParam(QLatin1Char('R') + name);
    if (!p || p->value.isNull())
        return defaultValue;
    return fromDbValue(p->value, fieldTypeOf(p->type));
}

void CopyProcResults(MemoryDataSet &dataSet, StoredProc &proc, bool appendAndPost)
{
    // With appendAndPost the results land in a new row that is posted at once; otherwise they go
    // into the current row. A field with no non-null R parameter keeps its value.
    if (appendAndPost)
        dataSet.append();
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        DataField &f = dataSet.field(i);
        const StoredProc::Param *p = proc.findParam(QLatin1Char('R') + f.fieldName());
        if (p && !p->value.isNull())
            f.setValue(fromDbValue(p->value, f.dataType()));
    }
    if (appendAndPost)
        dataSet.post();
}

// ------------------------------------------------------------------------- others

bool IsFieldEmpty(const DataField &field)
{
    // The value is read in place from the field's dataset, so the field must belong to one. A null
    // value is empty for every type.
    const QVariant &v = field.dataSet()->fieldValueRef(field.index());
    if (!v.isValid())
        return true;
    switch (field.dataType()) {
    // Fixed-width and wide texts count as texts (a fault mended: counting them as always empty
    // made an obligatory CHAR field impossible to fill).
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::Date:
    case FieldType::Blob:
    case FieldType::Memo:
    case FieldType::FormattedMemo:
        // The field's text as asString gives it; a text value is looked at without a copy, and
        // a date is blank only when it is not a valid one.
        if (v.typeId() == QMetaType::QDate)
            return !static_cast<const QDate *>(v.constData())->isValid();
        return IsBlank(v.typeId() == QMetaType::QString ? *static_cast<const QString *>(v.constData())
                                                        : DataField::textOf(v));
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::LargeInt:   // like the other integers, not "always empty"
    case FieldType::AutoInc:
    case FieldType::Boolean:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
        // Numbers and booleans are empty at zero or at false.
        return NumberIsZero(v) || (v.typeId() == QMetaType::Bool && !v.toBool());
    case FieldType::Time:
        return v.toTime() == QTime(0, 0);   // the platform's time zero is midnight
    case FieldType::DateTime:
        return v.toDateTime() == QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::TypedBinary:
        return v.toByteArray().isEmpty();
    // A graphic field is never empty, while any type not listed always is.
    case FieldType::Graphic:
        return false;
    default:
        return true;
    }
}

QString GetServerTypeName()
{
    // The number is sysControl's SGDB. Without sysControl it is 0, which gives Interbase.
    switch (sysControl ? sysControl->SGDB : 0) {
    case 0: return QStringLiteral("Interbase");
    case 1: return QStringLiteral("SQL Anywhere");
    case 2: return QStringLiteral("SQL Server");
    case 3: return QStringLiteral("Oracle");
    case 4: return QStringLiteral("DB2");
    default: return QStringLiteral("SGDB unknow");
    }
}
