#pragma once
// SqlQuery, a query whose rows are read into memory: the look-up, re-read and search queries of the
// screens, and the statements the builders generate (framework/dataset/SqlBuilders.h).
//
// The statement is kept as lines (the builders add one item per line) and its values as named
// parameters; nothing typed by a user is ever part of the text. The query keeps the statements
// it prepared (the last few texts), so a look-up or an insert run once per record is prepared
// once, also when the record's empty fields change the insert's column list.
//
// Before binding, a text value given for a parameter that is not a text (a number, a date) is
// read strictly, in the Brazilian forms the screens use ("1,5", "dd/MM/yyyy"); a text that is
// not such a value is refused with a message naming the parameter's column, instead of
// reaching the database. A searched text longer than its column finds nothing (it could not
// be stored there), instead of failing.
//
// Reading as a grid needs (the search page over a register of any size): with a batch set
// (setFetchBatch), open() reads that many rows and keeps the cursor open for the rest;
// fetchMore() reads the next batch as the grid scrolls, canFetchMore() tells whether the cursor
// is still open, fetchAll() reads to the end. Such a cursor reads in a read-only read-committed
// transaction of its own, which the engine counts as ended from its start (it holds back neither
// the clean-up of old record versions nor anyone's writes), so it may stay open while a person
// looks at the rows; closing the query ends it. With a transaction open on the connection every
// row is read at open, as without a batch: a cursor of that transaction would end with it.

#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Statement.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <memory>

// Conversions between the dataset's values and the database layer's.
db::Value toDbValue(const QVariant &v);
QVariant fromDbValue(const db::Value &v, FieldType type);
QVariant fromDbValue(const db::Value &v);   // by the value's own type (decimals as Money)
FieldType fieldTypeOf(const db::ColumnInfo &c);

struct QueryParam
{
    // How a search condition compares its column with the value. A searched text longer than
    // its column cannot be bound; for these conditions it simply finds nothing.
    enum class Match { None, Equal, Like };
    QString name;    // without the ':'
    db::Value value;
    Match match = Match::None;
    // The column the value is compared with, named when the value is refused; empty for the
    // generated parameters, whose names are their columns' ("ID_CONTA1").
    QString column;
};

class SqlQuery : public MemoryDataSet
{
    Q_OBJECT
public:
    explicit SqlQuery(db::Connection *connection = nullptr, QObject *parent = nullptr);
    ~SqlQuery() override;

    db::Connection *connection() const { return m_conn; }
    void setConnection(db::Connection *c);

    // The statement, one item per line.
    QStringList &sql()
    {
        m_textValid = false;
        return m_sql;
    }
    const QStringList &sql() const { return m_sql; }
    void setSql(const QString &text);
    // Lines and their text joined by line breaks, as a builder made them.
    void setSql(const QStringList &lines, const QString &text);
    const QString &sqlText() const;

    // Named parameters (case-insensitive), kept in the order first set.
    void setParam(const QString &name, const db::Value &value,
                  QueryParam::Match match = QueryParam::Match::None);
    db::Value param(const QString &name) const;
    bool hasParam(const QString &name) const;
    const QList<QueryParam> &params() const { return m_params; }
    // Sets the value of the parameter at index (in the order first set), in place: a look-up run
    // record after record changes only its values.
    void setParamValue(int index, const db::Value &value) { m_params[index].value = value; }
    // Replaces every parameter (names must differ).
    void setParams(const QList<QueryParam> &params) { m_params = params; }
    void clearParams() { m_params.clear(); }
    // Closes, empties the statement and forgets the parameters.
    void clearSql();

    // Opens with the first row only, the cursor closed after it: enough to know whether a row
    // matches, and which (the validation's look-ups).
    void openFirstRow();
    // Opens with the statement's columns and no rows, without running it: for rows known to
    // be none (the details of a record not written yet).
    void openEmpty();
    // MemoryDataSet::reopen, opening with no rows.
    void reopenEmpty(const std::function<void()> &whileClosed = {});

    // Rows read at open and at each fetchMore; 0 (the default) reads every row at open.
    void setFetchBatch(int rows) { m_fetchBatch = qMax(0, rows); }
    int fetchBatch() const { return m_fetchBatch; }
    bool canFetchMore() const override;
    int fetchMore() override;
    // Reads every row left.
    void fetchAll();

    // Runs a statement that returns no rows (insert, update, delete, execute procedure).
    void execSQL();
    // The same with its parameters as they are now, when the connection sends its next request
    // (db::Statement::executeLater): over a server, in that request.
    void execSQLLater();
    // The same with one value for each marker, in the markers' order, for a statement whose
    // markers each name another column (the generated insert): the values are converted and
    // checked as named parameters are (toDbValue, then the parameter's type), without being
    // kept as parameters of the query; the common pairs (a whole number for an integer or
    // decimal column, a text for a text column, Money for a decimal, a date for a date) go
    // straight into the statement, with the same result.
    void execSQL(const QVariant *const *values, int count);
    // Rows changed by the last execSQL (asked of the database only when wanted).
    qint64 rowsAffected() const;
    // While set, execSQL hands its statement, bound, to the batch (db/StatementBatch.h), which
    // runs it later with others: its rows changed are then not known.
    void setWriteBatch(db::StatementBatch *batch) { m_writeBatch = batch; }
    db::StatementBatch *writeBatch() const { return m_writeBatch; }

    // The statement prepared for the current text (prepared on first use).
    db::Statement &statement();

protected:
    void openData() override;
    void doBeforeClose() override;

private:
    db::StatementBatch *m_writeBatch = nullptr;
    // False when a search condition can match no row (the statement is then not run).
    bool bindParams(db::Statement &st);
    void defineFields(const db::Statement &st);

    db::Connection *m_conn = nullptr;
    QStringList m_sql;
    mutable QString m_text;
    mutable bool m_textValid = false;
    QList<QueryParam> m_params;
    db::Statement *m_stmt = nullptr;
    QString m_stmtText;   // the text m_stmt was found for
    // The one before: a generated insert alternates between the shapes of rows with and without
    // some empty columns.
    db::Statement *m_prevStmt = nullptr;
    QString m_prevStmtText;
    QHash<QString, std::shared_ptr<db::Statement>> m_prepared;
    db::Statement *m_executed = nullptr;   // the statement of the last execSQL, if it ran
    bool m_firstRowOnly = false;
    bool m_noRows = false;
    int m_fetchBatch = 0;
    // The statement whose cursor holds the rows not read yet (kept alive here whatever the
    // prepared statements do meanwhile).
    std::shared_ptr<db::Statement> m_cursor;
    // Reads up to max rows of the statement's open cursor (every row left when max is 0).
    std::vector<QVector<QVariant>> readRows(db::Statement &st, int max);
    void closeCursor();
};
