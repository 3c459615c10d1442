#pragma once
// db::Statement, a prepared SQL statement: prepared once, executed many times.
//
//   db::Statement ins(conn, "INSERT INTO T (ID, VALOR) VALUES (:ID, :VALOR) RETURNING ID");
//   ins.bind("id", 10);  ins.bind("valor", Money::parse("1.5"));
//   ins.execute();  int64_t id = ins.value("ID").toInt();
//
//   db::Statement q(conn, "SELECT ID, NOME FROM T WHERE NOME LIKE ?");
//   q.bind(0, QString("A%"));
//   for (q.open(); q.next(); ) use(q.value(0).toInt(), q.value("nome").toString());
//
// Parameters: positional '?' and named ':NAME' may be mixed. Positions count every marker
// from 0, left to right. ':NAME' is rewritten to '?' outside string literals, quoted
// identifiers and comments; a name may repeat (binding it sets every position) and names are
// case-insensitive. Statements whose text starts with CREATE, ALTER, RECREATE or EXECUTE BLOCK
// are passed as written (their bodies use ':var' for local variables).
//
// Transactions: execute()/open() run in the connection's open transaction; with none open,
// in a short read-committed transaction of the statement's own, committed after execute()
// (rolled back when it fails), and for a cursor when the cursor ends (next() returned false,
// close(), another execute/open, or the statement is destroyed). A statement stays valid
// across transactions: it binds to the transaction open at each execution.
//
// Values: bound values are converted to the parameter's type as described in Value.h;
// a value that does not fit (text too long, number out of range) raises DbError
// (Kind::Conversion) naming the parameter. CHAR values are read with trailing blanks removed.

#include "framework/db/Connection.h"
#include "framework/db/Value.h"

#include <QStringList>
#include <memory>

namespace db {

struct ColumnInfo
{
    enum class Type { Smallint, Integer, Bigint, Numeric, Float, Double, Char, Varchar, Date, Time,
                      Timestamp, TextBlob, Blob, Boolean, Null, Other };
    QString name;       // alias when given, else the field name (upper case unless quoted)
    QString field;      // the underlying field name ("" for expressions)
    QString relation;   // the table or procedure ("" for expressions)
    Type type = Type::Other;
    int scale = 0;      // decimals of NUMERIC/DECIMAL (0 for the rest)
    int length = 0;     // characters for Char/Varchar, bytes otherwise
    bool nullable = true;
    bool binaryText = false;   // CHAR/VARCHAR CHARACTER SET OCTETS (read as bytes)
};

class Statement
{
public:
    enum class Kind { Select, Insert, Update, Delete, ExecProcedure, Ddl, Other };

    // Prepares at once (a syntax error or an unknown table raises DbError with the SQL).
    Statement(Connection &c, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    QString sql() const;            // as given
    QString preparedSql() const;    // after ':NAME' became '?'
    Kind kind() const;

    // --- parameters
    int paramCount() const;
    const QStringList &paramNames() const;   // distinct names, upper case, in order of first use
    bool hasParam(const QString &name) const;
    const ColumnInfo &paramInfo(int index) const;
    const std::vector<ColumnInfo> &paramInfos() const;   // all of them, in the markers' order
    void bind(int index, const Value &v);            // unknown index: DbError (Kind::Usage)
    void bind(const QString &name, const Value &v);  // unknown name: DbError (Kind::Usage)
    // Typed setters that skip the Value (hot loops).
    void setNull(int index);
    void setInt(int index, int64_t v);
    void setMoney(int index, Money v);
    void setString(int index, const QString &v);
    void setDate(int index, const QDate &v);
    // Sets every parameter to NULL.
    void clearBindings();

    // --- execution
    // Runs a statement that returns at most one row: DML, DML ... RETURNING, EXECUTE PROCEDURE.
    // Its outputs (RETURNING values, procedure outputs) are then read with value(). On a SELECT
    // it is the same as open().
    //
    // Over a server, an EXECUTE PROCEDURE run while writes of a StatementBatch wait inside the
    // connection's transaction takes them along: one EXECUTE BLOCK runs them and then the call,
    // whose outputs it hands back (one request instead of two). When that block fails, the
    // writes run one by one and then the call alone, each raising its own error.
    void execute();
    // A write whose outputs nobody reads, in the connection's transaction over a server: it
    // waits, bound as it is now, and goes to the server with the next request of the
    // connection (a statement, a batch, the commit), which sends it first; a rollback drops it.
    // Embedded, outside a transaction, or for a statement that cannot wait, it runs at once.
    void executeLater();
    // Opens the cursor of a SELECT (or of a selectable procedure).
    void open();
    // Moves to the next row; false at the end (and the cursor is closed).
    bool next();
    // Closes the cursor early (commits the statement's own short transaction if it had one).
    void close();
    bool isActive() const;   // a cursor is open

    // Rows changed by the last execute() (INSERT/UPDATE/DELETE).
    int64_t rowsAffected() const;

    // --- results (the current row, or the outputs of execute())
    int columnCount() const;
    QString columnName(int index) const;
    const ColumnInfo &column(int index) const;
    int columnIndex(const QString &name) const;   // case-insensitive; -1 when missing
    Value value(int index) const;
    Value value(const QString &name) const;        // unknown name: DbError (Kind::Usage)
    bool isNull(int index) const;

private:
    friend class Connection;
    friend class StatementBatch;
    void releaseHandles();                 // the connection is closing
    void linkLost();                       // its link was lost: prepared again at the next run
    void connectionDestroyed();            // the connection object is gone
    void transactionEnding(void *tra);     // the connection's transaction is ending
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace db
