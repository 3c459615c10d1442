#pragma once
// TSysTable: the record behind every register and entry screen. An in-memory dataset that
//   - enforces the rights of the menu item that opened the screen (insert, edit, delete);
//   - fills the company and branch of a new row and keeps the audit columns;
//   - works out, once per open, the key fields every generated statement and look-up uses;
//   - runs the validation commands and keeps their messages (ValidationCommands.h, Errors.h);
//   - keeps the per-table settings file "<table>.def" (search columns and order, values
//     carried into the next new record).
// It never writes to the database itself; it only runs look-ups through its Query.

#include "framework/dataset/AccessRights.h"
#include "framework/dataset/ValidationCommands.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/routines/Errors.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace db {
class Connection;
class DbError;
}

// Why a text value cannot be stored in its field: longer than the field, or holding a
// character the database's code page (1252) has not; an empty text when it fits. Fields of
// other types, and texts of fields without a size, always fit.
QString TextValueFault(const DataField &field, const QVariant &value);

// Why a text value cannot be stored in its field: longer than the field, or holding a
// character the database's code page (1252) has not; an empty text when it fits. Fields of
// other types, and texts of fields without a size, always fit.
QString TextValueFault(const DataField &field, const QVariant &value);

// Command states mirrored from the dataset state.
enum { csBrowse = 1, csInsert = 2, csEdit = 3 };

class TSysTable : public MemoryDataSet
{
    Q_OBJECT
public:
    using TEventValidate = std::function<void(TValidCommand &command, bool &accept, TValidEvent event)>;
    using TEventGenerate = std::function<void(TValidCommand &sender, int &nextCode)>;

    explicit TSysTable(QObject *parent = nullptr);
    ~TSysTable() override;

    // --- settings of the screen's form
    QString TableName;
    SqlQuery *Query() const { return m_query; }
    void SetQuery(SqlQuery *q) { m_query = q; }   // forgotten when that query is destroyed
    bool MultiEmpresa = false;
    bool MultiFilial = false;
    TValidCommands &Commands() { return m_commands; }
    const TValidCommands &Commands() const { return m_commands; }
    void SetCommands(const TValidCommands &commands) { m_commands.Assign(commands); }
    bool LoadFromFile = false;
    TEventValidate OnValidate;
    TEventGenerate OnGenerate;

    // --- run-time state
    bool Modified() const { return m_modified; }
    void SetModified(bool m) { m_modified = m; }
    bool Loading = false;
    const AccessRights *AccessItem = nullptr;
    // Key fields, rebuilt after each open; unassigned (empty) until a command qualifies.
    QStringList KeyFields;
    bool KeyFieldsAssigned() const { return m_keyFieldsAssigned; }
    // The generator whose next number a new record's key gets from its insert procedure when the
    // procedure is given none (a null or zero key): over a server the saver takes the number
    // ahead and lets the insert wait for the save's next request (RecordSaver::WriteInsert).
    QString KeyGenerator;
    QString AuditUserField = QStringLiteral("ID_USUARIO");
    QString AuditTimeField = QStringLiteral("DT_UPDATE");
    bool SkipValidation = false;
    int CommandState() const { return m_commandState; }
    bool DuplicatesChanged = false;
    TErrorList &Errors() { return m_errors.Errors; }
    TErrorList &IgnoredErrors() { return m_errors.IgnoredErrors; }
    QStringList DisplayFields;   // lower-case names
    QStringList OrderFields;
    QDateTime SavedUpdateTime() const { return m_savedTime.toDateTime(); }
    int SavedUserId() const { return m_savedUser.toInt(); }

    // --- rights
    int AccessOptions() const { return AccessItem ? AccessItem->AccessOptions() : 0; }

    // --- operations
    virtual void SetCompanyBranch();
    virtual void BuildKeyFields();
    virtual void CaptureDuplicates();
    virtual void ApplyDuplicates();
    virtual void LoadDisplays();
    virtual void SaveDisplays();
    virtual void LoadDuplicates();
    virtual void SaveDuplicates();
    // The "Duplicações" choices: one row per visible data field whose value can be carried
    // into the next new record (a field without a validation command gets one). The register
    // screen shows them in its dialog and hands the answers back to ApplyDuplicateChoices.
    struct DuplicateChoice
    {
        QString caption;
        QString value;   // the standard value as text; blank: the last record's value
        bool carried = false;
        TValidCommand *command = nullptr;
    };
    std::vector<DuplicateChoice> DuplicateChoices();
    // Takes the person's answers. A standard value that cannot be read as its field's type
    // raises SysError before any command changes.
    void ApplyDuplicateChoices(const std::vector<DuplicateChoice> &answers);
    virtual void ValidateRecord();
    virtual void CheckReferences();

    // Set by the writer of a new record that inserts it by the generated insert into TableName
    // (CreateSQLInsert), nothing else: a duplicate look-up that a unique key of the table on
    // the same columns makes the database do at the insert is then left to it by ValidateRecord
    // (not one that may be ignored, numbers a code again or also looks for a reference). The
    // look-ups left run when the record gets a message anyway (RunDeferredLookups) or when the
    // insert was refused (ListDuplicatesRefused), so the messages are the same as before.
    bool InsertGuardsUniqueKeys = false;
    // Set by the writer of a new record that inserts it through a procedure on the table's own
    // connection, nothing else: a duplicate look-up in the record's own table is then left by
    // ValidateRecord to a guard that SendDuplicateGuards sends just ahead of the insert (over a
    // server, in the insert's request). The look-ups left run, with their messages, when the
    // record gets a message anyway or when the guard refused the record (ListDuplicatesRefused).
    // A duplicate the person already chose to ignore is neither looked up nor guarded.
    bool InsertGuardedByRequest = false;
    // The guards of the look-ups ValidateRecord left to them, each waiting for the connection's
    // next request (run at once on an embedded database). On a database without the guard's
    // procedure the look-ups run instead; true when one of them listed a message.
    bool SendDuplicateGuards();
    // Runs the look-ups the validation left to the insert and lists their messages in the places
    // the validation would have given them; nothing when none was left.
    void RunDeferredLookups();
    bool HasDeferredLookups() const { return !m_deferred.empty(); }
    // After the record's insert failed: when a unique key or a duplicate guard refused it and
    // the validation left look-ups to the insert, runs them; true when they listed a message
    // (the record is then refused as by the validation, the database's error says nothing more).
    bool ListDuplicatesRefused(const db::DbError &e);

    QVariantList GetKeyValues() const;
    // The last-change time (now, or the given time) and the user into the record's stamp fields.
    void StampAudit();
    void StampAudit(const QDateTime &now);
    void SaveAudit();
    void RestoreAudit();
    void SetCommandState(int state);

    void AddError(const QString &message, QWidget *control, bool ignorable, int kind);
    // One message for every text of the dataset's rows that the database could not store
    // (TextValueFault): the record's own fields are checked by ValidateRecord, its details by
    // the save through this.
    void AddTextFaults(const MemoryDataSet &rows, QWidget *control);
    int PendingErrorCount() const { return m_errors.PendingErrorCount(); }
    void IgnoreErrors() { m_errors.IgnoreErrors(); }
    void ClearErrors() { m_errors.ClearErrors(); }

    bool ValueFitsField(const DataField &field, const QVariant &value) const;
    QVariant EmptyValue(const DataField &field) const;
    // Raises SysError when an integer or number cannot be read.
    QVariant ParseValue(const DataField &field, const QString &text) const;

    // The settings file: the user's configuration folder, TableName + ".def".
    QString SettingsFileName() const;

    // Whether a generator of that name exists (asked once per name).
    bool GeneratorExists(SqlQuery &q, const QString &name);

protected:
    void doAfterCancel() override;
    void doAfterDelete() override;
    void doAfterEdit() override;
    void doAfterInsert() override;
    void doAfterOpen() override;
    void doBeforeDelete() override;
    void doBeforeEdit() override;
    void doBeforeInsert() override;
    void doBeforePost() override;
    void dataEvent(DataEvent event, DataField *field) override;

private:
    void SyncCommandState();
    QString DuplicateMessage(const TValidCommand &command) const;
    bool IsSameRecord(const SqlQuery &found) const;
    // The look-up of one validation command: whether a row has the record's values.
    bool RunLookup(int command, const TValidCommand &c, const QStringList &selectFields,
                   const QStringList &conditionFields, const QVariantList &conditionValues);
    // The look-up of a command whose field has a value, with the messages it gives.
    void LookUp(int command, TValidCommand &c, DataField &field);
    // The columns a command's look-up compares (the command's field, or its group's members
    // that have a value) and, when asked, their values.
    void lookupConditions(const TValidCommand &c, const DataField &field, QStringList &fields,
                          QVariantList *values) const;
    // Whether the insert refuses what the command's look-up would (InsertGuardsUniqueKeys).
    bool LeftToInsert(const TValidCommand &c, const DataField &field);
    // Whether a guard sent with the insert does the command's look-up (InsertGuardedByRequest).
    bool GuardedByRequest(const TValidCommand &c, const DataField &field) const;
    const std::vector<QStringList> &uniqueKeys();
    bool carried(const TValidCommand &c) const { return c.Carried() && c.has(voDuplicate); }
    MemoryDataSet *findOwnedDataSet(const QString &name) const;
    void showSaveFailure() const;

    QPointer<SqlQuery> m_query;
    TValidCommands m_commands;
    ErrorLists m_errors;
    bool m_modified = false;
    bool m_keyFieldsAssigned = false;
    int m_commandState = 0;
    QVariant m_savedTime;
    QVariant m_savedUser;
    QHash<QString, bool> m_generators;
    // The validation's look-ups run on a query of their own, their statements built once.
    struct Lookups;
    std::unique_ptr<Lookups> m_lookups;
    // The look-ups left to the insert: the command and how many messages stood before it.
    struct Deferred
    {
        int command;
        int position;
        bool guarded = false;   // checked by a guard sent with the insert
    };
    std::vector<Deferred> m_deferred;
    struct UniqueKeys;
    std::unique_ptr<UniqueKeys> m_uniqueKeys;
    // The audit and company fields, found once for the table's fields and audit names: every
    // record inserted or saved asks for them.
    struct OwnFields
    {
        quint64 structure = ~quint64(0);
        QString timeName, userName;
        DataField *time = nullptr, *user = nullptr, *empresa = nullptr, *filial = nullptr;
    };
    mutable OwnFields m_own;
    const OwnFields &ownFields() const;
};
