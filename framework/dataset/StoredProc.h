#pragma once
// StoredProc, a stored procedure with its parameters held by name as screens use them: inputs are
// "P" + column, outputs "R" + column (read from the database's description once per
// connection). Inputs keep the values given until the next call or clearInputs; outputs hold
// the last call's results.

#include "framework/db/ProcedureInfo.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <memory>

class MemoryDataSet;

class StoredProc : public QObject
{
    Q_OBJECT
public:
    enum class Direction { Input, Output };
    struct Param
    {
        QString name;          // upper case, as stored
        Direction direction = Direction::Input;
        db::ColumnInfo type;
        db::Value value;
        // The name without its first letter ("PID_EMPRESA" -> "ID_EMPRESA"): the field of a
        // dataset the parameter takes its value from; made once, when the procedure is prepared.
        QString fieldName;
    };

    explicit StoredProc(db::Connection *connection = nullptr, const QString &name = QString(),
                        QObject *parent = nullptr);
    ~StoredProc() override;

    db::Connection *connection() const { return m_conn; }
    void setConnection(db::Connection *c);
    QString storedProcName() const { return m_name; }
    void setStoredProcName(const QString &name);

    // Reads the procedure's parameters (nothing without a name). Done on first use.
    void prepare();
    void unprepare();
    bool isPrepared() const { return bool(m_call); }
    // True when the procedure is named and has at least one parameter.
    bool hasParams();

    int paramCount();
    Param &param(int i);
    // Case-insensitive; nullptr when the procedure has no such parameter.
    Param *findParam(const QString &name);
    // Sets an input; unknown name raises db::DbError (Kind::Usage).
    void setParam(const QString &name, const db::Value &v);
    // Every input back to NULL.
    void clearInputs();

    // For each parameter, the index of the dataset's field it takes its value from (its name
    // without the first letter), -1 for an output or an input without such a field. Found once
    // while the dataset keeps its fields: a record after record writes no look-up by name.
    const QVector<int> &fieldIndexesIn(const MemoryDataSet &dataSet);

    // Runs the procedure with the inputs; the outputs then hold its results (a selectable
    // procedure gives its first row).
    void execProc();
    // The same through a batch (db/StatementBatch.h) for a caller that reads no output: an
    // executable procedure waits there with its inputs and the outputs are left NULL.
    void execProcIn(db::StatementBatch &batch);
    // The same left for the connection's next request (db::Statement::executeLater): over a
    // server, in a transaction, the call waits with its inputs; otherwise it runs at once. The
    // outputs are left NULL either way.
    void execProcLater();

private:
    // The call takes the inputs; the outputs are NULL until it has run.
    void bindCall();
    db::Connection *m_conn = nullptr;
    QString m_name;
    std::unique_ptr<db::ProcedureCall> m_call;
    QVector<Param> m_params;
    // fieldIndexesIn's answer and the dataset structure it was made for.
    QVector<int> m_fieldIndexes;
    quint64 m_fieldIndexesFor = 0;
};
