#pragma once
// ProcedureInfo, ProcedureCall: procedures' parameters read from RDB$PROCEDURE_PARAMETERS (kept per
// connection by Connection::procedureInfo) and a call by name.
//
// The naming rule of the schema: inputs are P + column, outputs R + column.
//
//   db::ProcedureCall sp(conn, "SP_LOCATE_USUARIO");       // prepared once
//   sp.set("PLOGIN", login);
//   sp.execute();                                            // executable procedure
//   if (!sp.output("RCODIGO").isNull()) ...
//
//   db::ProcedureCall list(conn, "sp_list_emp_acesso");
//   list.set("PUSUARIO", 1);
//   for (list.open(); list.next(); ) list.output("REMPRESA");   // selectable procedure
//
//   auto out = db::callProcedure(conn, "SP_X", {{"PCODIGO", 1}, {"PNOME", "Ana"}});
//   out.value("RTOTAL").toMoney();

#include "framework/db/Statement.h"

#include <QHash>
#include <QList>
#include <QString>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace db {

struct ProcedureParam
{
    QString name;       // upper case as stored
    int position = 0;   // 0-based among the inputs or among the outputs
    ColumnInfo type;    // type, scale, length, nullable
};

class ProcedureInfo
{
public:
    QString name;               // as stored in the system tables
    bool selectable = false;    // has SUSPEND (RDB$PROCEDURE_TYPE 1)
    QList<ProcedureParam> inputs;
    QList<ProcedureParam> outputs;

    int inputIndex(const QString &name) const;    // case-insensitive; -1 when missing
    int outputIndex(const QString &name) const;
};

// Outputs of a call, by name (case-insensitive).
class ProcedureResult
{
public:
    bool contains(const QString &name) const;
    Value value(const QString &name) const;   // unknown name: DbError (Kind::Usage)
    QStringList names() const;
    void insert(const QString &name, const Value &v);

private:
    QList<QString> m_names;
    QHash<QString, Value> m_values;   // upper-case keys
};

class ProcedureCall
{
public:
    // Prepares "EXECUTE PROCEDURE name(?, ...)" (executable) or "SELECT * FROM name(?, ...)"
    // (selectable) from the procedure's description; the name is the one of the system tables,
    // quoted, so no outside text reaches the SQL.
    ProcedureCall(Connection &c, const QString &procedure);
    ~ProcedureCall();

    const ProcedureInfo &info() const { return *m_info; }
    // Inputs not set are NULL. Unknown name: DbError (Kind::Usage).
    void set(const QString &input, const Value &v);
    void set(int inputIndex, const Value &v);
    void clear();
    // Executable procedure (or the first row of a selectable one): outputs then by output().
    void execute();
    // An executable procedure whose outputs nobody reads: Statement::executeLater (a selectable
    // one runs at once, as execute()).
    void executeLater();
    // Selectable procedure: open(), then next() row by row.
    void open();
    bool next();
    void close();
    Value output(const QString &name) const;   // unknown name: DbError (Kind::Usage)
    Value output(int outputIndex) const;
    ProcedureResult outputs() const;
    Statement &statement() { return *m_stmt; }

private:
    std::shared_ptr<const ProcedureInfo> m_info;
    std::unique_ptr<Statement> m_stmt;
    std::vector<Value> m_firstRow;   // execute() of a selectable procedure keeps its first row here
    bool m_haveFirstRow = false;
};

// One call with a map of inputs: executes (executable) or reads the first row (selectable).
// The statement is prepared once per connection (Connection::keptProcedureCall).
ProcedureResult callProcedure(Connection &c, const QString &procedure,
                              std::initializer_list<std::pair<QString, Value>> inputs);
ProcedureResult callProcedure(Connection &c, const QString &procedure,
                              const QHash<QString, Value> &inputs);

} // namespace db
