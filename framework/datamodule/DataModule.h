#pragma once
// TsysDataModules, the framework data module: the connections to the database, the one transaction
// of the main connection, the change log, the user's and the company's properties and the
// help texts. One global instance, sysDataModules, created by start-up; the Gatrel library
// reaches the same instance through the main window's service message.

#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Value.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace db {
class Statement;
}

class QWidget;

// A named connection of the data module (ValtriServer, ValtriPelmora ...): a database name,
// the alias it is opened through, and the one transaction it carries.
class TsysDatabase
{
public:
    TsysDatabase(const QString &componentName, const QString &databaseName, const QString &aliasName);

    QString ComponentName;   // "ValtriServer"
    QString DatabaseName;    // "vtnDatabase"
    QString AliasName;       // alias of aliases.ini the connection is opened through
    db::TransactionOptions TransactionOptions;

    bool Connected() const { return m_conn.isOpen(); }
    // Opens through the alias (its database from aliases.ini), as the context's server user.
    void Open();
    void Open(const db::ConnectParams &params);
    void Close();

    bool InTransaction() const { return m_conn.isOpen() && m_conn.inTransaction(); }
    void StartTransaction();
    // A transaction for reads, each statement committed as it ends (committedAsItRuns).
    void StartReadTransaction();
    void Commit();
    void Rollback();

    db::Connection &connection() { return m_conn; }

private:
    db::Connection m_conn;
};

// One visible field of a record, as it goes into a change-log text.
struct LogField
{
    QString label;
    QString value;
    bool visible = true;
    bool isNull = false;
};

class TsysDataModules : public QObject
{
    Q_OBJECT
public:
    // Operation codes of the change log.
    enum LogOperation { opInsert = 0, opDelete = 1, opUpdate = 2 };

    explicit TsysDataModules(QObject *owner = nullptr);
    ~TsysDataModules() override;

    // The system's database: every query of the program runs on it.
    TsysDatabase *ValtriServer;
    // The second, native connection: opened at connection as a check only.
    TsysDatabase *ValtConection;
    // The sibling products' databases and this system under its product alias:
    // closed until the integration screens open them.
    TsysDatabase *ValtriKolvar;
    TsysDatabase *ValtriPelmora;
    TsysDatabase *ValtriPagon;
    TsysDatabase *ValtriZimber;

    // The main connection (ValtriServer's).
    db::Connection &conn() { return ValtriServer->connection(); }
    // The named connection with that database name ("vtnDatabase", "vtnZimber" ...), or null.
    TsysDatabase *DatabaseByName(const QString &databaseName) const;

    // Opens the native check connection and the main connection (see the .cpp for the steps).
    // A failure of the main connection is passed on; a failure of the check connection is shown
    // and asks the application to terminate.
    void ConnectDatabase();
    // True when the check connection failed and the program must end once started.
    bool TerminateRequested() const { return m_terminateRequested; }

    // Starts a transaction on ValtriServer when none is open: true when it started one.
    bool BeginWork();
    // Commit/roll back the ValtriServer transaction when one is open; otherwise nothing.
    void CommitWork();
    void RollbackWork();
    // Runs a piece of work inside the main transaction: starts one when none is open, commits
    // it when the work succeeds and rolls it back when the work fails (then passes the error
    // on). Inside a transaction an outer caller opened, it leaves the end to that caller.
    void RunWork(const std::function<void()> &work);
    // The same for reads through stored procedures: they commit what they opened, also when
    // they fail, and never roll back.
    void RunRead(const std::function<void()> &read);

    // Loads the user's properties (his group's when he has none) and, when tableName is not
    // blank, the current company's row of that table.
    void LoadProperties(const QString &tableName, bool branch);
    void GetUserProperty(int userId);
    void GetCompanyProperty(const QString &tableName, bool branch);

    // The named output of SP_LOCATE_USUARIO for that user (without the leading R), as text;
    // empty when the user is not found or the output is missing.
    QString GetUserField(int userId, const QString &column);

    // Writes one change-log record in the caller's transaction (it opens none itself), with
    // the machine time given (a save's own time), or else Now().
    void InsertLog(const QString &table, const QString &history, const QDateTime &when = QDateTime());
    // Builds the history text of a record and writes it.
    void InsertLogRecord(const QString &table, int operation, const QString &key,
                         const QList<LogField> &fields, const QDateTime &when = QDateTime());
    // The history text: "Alteração{key}: [Código:=7; Nome:=ACME]", never over LogHistoryMax
    // characters (the fields that do not fit are left out).
    static QString BuildLogHistory(int operation, const QString &key, const QList<LogField> &fields);
    static constexpr int LogHistoryMax = 255;

    // The help text of a help tag, "0" when there is none.
    QString GetHelpText(int tag);

    // The machine time written in log records; tests fix it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    QList<QPair<QString, QString>> currentRow(db::Statement &st) const;
    bool m_terminateRequested = false;
};

extern TsysDataModules *sysDataModules;

// Wrappers of the module's operations on the global instance.
void InsertLog(const QString &table, const QString &history);
void InsertLogRecord(const QString &table, int operation, const QString &key, const QList<LogField> &fields);
QString GetHelpText(int tag);

// The alias picker: the user chooses the database alias for this run. Returns the selected
// entry; empty when none was selected (the connection then fails).
QString SelectAlias(const QStringList &aliases, const QString &current);
// Replaceable for tests (no modal dialog in a test).
void SetSelectAliasHandler(std::function<QString(const QStringList &, const QString &)> handler);
