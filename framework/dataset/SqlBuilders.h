#pragma once
// SqlCommand, CompanyScope: the framework's statement builders and stored-procedure glue.
//
// Every builder returns the statement text (one item per line, as the screens have always
// built them) together with its bound values; the Create... routines put both into a query
// and run it. Nothing a user types is ever written into the text:
//   - values, the current company and branch included, are bound parameters;
//   - table and column names must be plain SQL names (letters, digits, "_"), and the callers
//     take them from the fields of their datasets, never from typed text;
//   - searches keep their meaning with "LIKE ?" and the "%" added to the bound value (a "%"
//     or "_" the user types still works as a wildcard).
// An update or a delete without key columns is refused: it would touch every row of the
// company.
//
// Procedures follow the schema's naming rule: inputs "P" + column, outputs "R" + column.

#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"
#include "framework/routines/Errors.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

// A programming fault in a builder's arguments ("CreateSQLSelect : parametros invalidos").
class SqlBuildError : public SysError
{
public:
    using SysError::SysError;
};

// A statement and its bound values.
struct SqlCommand
{
    QStringList lines;
    QList<QueryParam> params;
    QString joined;   // the lines' text when a builder kept it ready

    QString text() const { return joined.isEmpty() ? lines.join(QLatin1Char('\n')) : joined; }
    db::Value param(const QString &name) const;
    // Puts the text and the values into a query (closing it first).
    void assignTo(SqlQuery &q) const;
};

// Which rows a statement may see: the current company (and branch) when the flags are set.
struct CompanyScope
{
    bool multiEmpresa = false;
    bool multiFilial = false;
    int empresa = 0;
    int filial = 0;

    // The flags with the company and branch of the context object.
    static CompanyScope current(bool multiEmpresa, bool multiFilial);
};

// (field name, caption) rows; an empty list means none.
using CaptionList = QList<QPair<QString, QString>>;

// Names of the company and branch parameters in generated statements.
inline const char *const CompanyParam = "CTX_EMPRESA";
inline const char *const BranchParam = "CTX_FILIAL";

// A plain SQL name: a letter, then letters, digits or "_", at most 63 characters.
bool IsValidSqlName(const QString &name);
// A number that is zero (money, whole or floating), or no value at all; text that is not a
// number is not zero.
bool NumberIsZero(const QVariant &v);
// Index of the first element equal to the name without regard to case; -1 when absent.
int IndexOfName(const QString &name, const QStringList &names);

// --------------------------------------------------------------------------- builders

// "select", the fields in lower case (",", between them), ",Id_Empresa" and ",Id_Filial" when
// the flags ask for them and they are not listed yet.
void BuildSelectFields(QStringList &lines, const QStringList &fields, bool multiEmpresa,
                       bool multiFilial);

// The rows of a table, restricted to the scope, by key values (each key "=", all of them
// joined by "and") and alternatives (any of them, "or"), ordered by the order list.
SqlCommand BuildSQLSelect(const QString &table, const CompanyScope &scope,
                          const QStringList &selectFields, const QStringList &keyFields,
                          const QVariantList &keyValues, const QStringList &orFields = {},
                          const QVariantList &orValues = {}, const QStringList &orderBy = {});
// As BuildSQLSelect, but the last key is a text search: "LIKE" with the value followed by
// "%" (starts with) or surrounded by "%" (contains).
// accentFree: the searched column holds text and is compared regardless of case and accents
// (AccentFreeColumn); a start without a wildcard is then a STARTING WITH, which an index of the
// column in that collation serves.
SqlCommand BuildSQLSelectLike(const QString &table, const CompanyScope &scope,
                              const QStringList &selectFields, const QStringList &keyFields,
                              const QVariantList &keyValues, const QStringList &orFields,
                              const QVariantList &orValues, const QStringList &orderBy,
                              bool contains, bool accentFree = false);
// A text column compared regardless of case and accents: "COL COLLATE WIN_PTBR" (the database's
// character set is WIN1252, and its Brazilian collation folds both: "sao" finds "SÃO PAULO").
QString AccentFreeColumn(const QString &column);
// The order columns of the scope's rows, the last one descending.
SqlCommand BuildSQLSelectDesc(const QString &table, const CompanyScope &scope,
                              const QStringList &orderFields);
// Insert of the dataset's current row: data fields with a value and a Tag of 0 or more.
SqlCommand BuildSQLInsert(const QString &table, const MemoryDataSet &dataSet);
// Update of the dataset's current row (data fields with a Tag of 0 or more) where the keys
// hold their old values ("OLD_" + key when the dataset has such a field). A zero or empty
// integer or amount is written as NULL in a column whose name contains "ID_" and as 0 in
// any other.
SqlCommand BuildSQLUpdate(const QString &table, const CompanyScope &scope,
                          const MemoryDataSet &dataSet, const QStringList &keyFields);
SqlCommand BuildSQLDelete(const QString &table, const CompanyScope &scope,
                          const QStringList &keyFields, const QVariantList &keyValues);
// The highest stored code of a field as a number, in the column CODIGO: a text code counts
// only when it is all digits, and then by its value ("10" comes after "9"). Restricted to
// the scope and to the rows holding the given group values.
SqlCommand BuildSQLMaxCode(const QString &table, const CompanyScope &scope, const QString &field,
                           bool textField, const QStringList &groupFields,
                           const QVariantList &groupValues);
// The next value of a generator, in the column CODIGO.
SqlCommand BuildSQLNextValue(const QString &generator);

// ------------------------------------------------------------------- run in a query

// Each fills the query (closed and emptied first), opens or executes it. The select routines
// return whether a row was found (the first row is current). Captions: a field whose caption
// is blank is hidden, the others take the caption as display label.
bool CreateSQLSelect(SqlQuery &query, const QString &table, bool multiEmpresa, bool multiFilial,
                     const QStringList &selectFields, const QStringList &keyFields,
                     const QVariantList &keyValues, const QStringList &orFields = {},
                     const QVariantList &orValues = {}, const QStringList &orderBy = {},
                     const CaptionList &captions = {});
bool CreateSQLSelectLike(SqlQuery &query, const QString &table, bool multiEmpresa,
                         bool multiFilial, const QStringList &selectFields,
                         const QStringList &keyFields, const QVariantList &keyValues,
                         const QStringList &orFields, const QVariantList &orValues,
                         const QStringList &orderBy, const CaptionList &captions, bool contains,
                         bool accentFree = false);
bool CreateSQLSelectDesc(SqlQuery &query, const QString &table, bool multiEmpresa,
                         bool multiFilial, const QStringList &orderFields);
bool CreateSQLInsert(SqlQuery &query, const QString &table, const MemoryDataSet &dataSet);
bool CreateSQLUpdate(SqlQuery &query, const QString &table, bool multiEmpresa, bool multiFilial,
                     const MemoryDataSet &dataSet, const QStringList &keyFields);
void DeleteSQL(SqlQuery &query, const QString &table, bool multiEmpresa, bool multiFilial,
               const QStringList &keyFields, const QVariantList &keyValues);
// The caption of a field name in a caption list: the first row whose name or caption equals
// it without regard to case; empty when none.
QString LookupPair(const CaptionList &captions, const QString &fieldName);

// ------------------------------------------------------------------ stored procedures

void ExecStoredProc(StoredProc &proc);
// Every input "P" + F gets the value of the dataset's field F (its new value while cached
// changes are being written); an input with no such field is NULL for this call. A float,
// currency or decimal input that is zero or NULL is sent as 0.
void SetProcParams(StoredProc &proc, const MemoryDataSet &dataSet, bool useNewValues);
void ExecProcWithFields(StoredProc &proc, const MemoryDataSet &dataSet, bool useNewValues);
// The output "R" + name, or the default when the procedure has no such output or it is NULL.
QVariant GetProcResult(StoredProc &proc, const QString &name, const QVariant &defaultValue);
// Copies every output "R" + F that is not NULL into the field F; with appendAndPost a row
// is appended first and posted afterwards (else the dataset must be editing).
void CopyProcResults(MemoryDataSet &dataSet, StoredProc &proc, bool appendAndPost);

// ------------------------------------------------------------------------- others

bool IsFieldEmpty(const DataField &field);
// The name of the context object's database server kind ("Interbase"...).
QString GetServerTypeName();
