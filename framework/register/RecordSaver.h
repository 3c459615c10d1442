#pragma once
// RecordSaver: the save and the delete of a register screen's record, apart from the screen so that
// tests drive them without widgets. The register screen (RegisterScreen.h) owns one and calls
// it from its actions; derived screens change single steps by overriding the screen's virtual
// operations, which the screen forwards here.
//
// One save is one transaction that the save owns:
//   re-read (edit) -> stamp -> validate -> before-post event -> write and log -> details
//   -> commit -> local post of the record and of the details' cached changes -> refresh.
// The record is posted locally, and the details forget their pending changes, only after the
// commit succeeded: a failed commit leaves the record in edit with every change still there,
// so that nothing is shown as saved that the database does not hold.
//
// Lock conflicts, deadlocks and update conflicts are tried again (101 attempts, 500 ms apart, for
// at most a minute);
// any other database failure (a constraint violation among them) is reported at once, in the
// record's message list ("Error crítico no sistema :" + the database's text).
//
// An update carries the record's last-change stamp as it was read: when another user saved
// the record meanwhile, nothing is written and the message of a record changed by another user
// is listed. A delete re-reads the record for the same test.
//
// A save or delete never joins a transaction that another operation left open (a long run
// letting events through, for instance): it is refused with a message.

#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"
#include "framework/db/ConflictRetry.h"
#include "framework/db/Connection.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/RegisterTable.h"

#include <QDateTime>
#include <vector>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// How often, and how far apart, a save is tried again after a lock, deadlock or update conflict:
// the policy every transaction of the system retries by (framework/db/ConflictRetry.h).
using RetryPolicy = db::RetryPolicy;
using db::WaitLettingEventsThrough;

// The transaction a save or a delete owns.
class SaveTransaction
{
public:
    virtual ~SaveTransaction() = default;
    virtual bool inTransaction() const = 0;
    virtual void start() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

// The transaction on a connection, with its own options. The saver's own starts from the
// program's options without waiting for locked rows: a conflict fails at once and the retry
// loop does the waiting.
class ConnectionSaveTransaction : public SaveTransaction
{
public:
    explicit ConnectionSaveTransaction(db::Connection &connection,
                                       const db::TransactionOptions &options = {});
    db::TransactionOptions Options;

    bool inTransaction() const override;
    void start() override;
    void commit() override;
    void rollback() override;

private:
    db::Connection &m_conn;
};

// A detail query of a register screen: its rows belong to the record of MasterSource and are
// edited in cached-update mode, then written with the record in the same save. The update
// object writes a row by generated statements on UpdateTable, changed and deleted rows located
// by the old values of UpdateKeyFields; OnUpdateRecord, when set, writes instead of it.
// Tag 999 keeps the query a plain query (never written); Tag 9990 skips the last-change stamp.
class TDetailQuery : public SqlQuery
{
    Q_OBJECT
public:
    explicit TDetailQuery(db::Connection *connection = nullptr, QObject *parent = nullptr);
    ~TDetailQuery() override;

    QPointer<MemoryDataSet> MasterSource;
    QString UpdateTable;
    QStringList UpdateKeyFields;
    std::function<void(TDetailQuery &detail, UpdateKind kind)> OnUpdateRecord;

    // The update object: writes the row being applied (inside applyUpdates).
    void ApplyRecord(UpdateKind kind);
    // The row being applied inserted by the detail's insert procedure (its outputs unread).
    void InsertThrough(StoredProc &proc);

    // While the rows of a new record are written (RecordSaver::ApplyDetailUpdates): the batch
    // their inserts wait in, and whether the row being written is the last one, whose write
    // sends them all (inside the detail's own handler, which so sees a failure as its own).
    db::StatementBatch *WriteBatch = nullptr;
    bool LastWrite = false;

private:
    void SendWritesAfterLast();
    std::unique_ptr<SqlQuery> m_update;
};

class RecordSaver
{
public:
    // The connection is the one the table's Query runs on (the data module's main one).
    RecordSaver(TSysTable &table, db::Connection &connection);
    virtual ~RecordSaver();
    RecordSaver(const RecordSaver &) = delete;
    RecordSaver &operator=(const RecordSaver &) = delete;

    TSysTable &Table() const { return m_table; }
    db::Connection &Connection() const { return m_conn; }

    // --- settings
    // The table's insert procedure ("sp_insert_<table>": inputs P + column, outputs R + key).
    // Without parameters the generated insert is used; without an update procedure the
    // generated update.
    QPointer<StoredProc> InsertProc;
    QPointer<StoredProc> UpdateProc;
    QList<QPointer<TDetailQuery>> Details;
    // A new record's detail rows sent in one request per detail (db::StatementBatch) instead of
    // one per row; unset: only over a server, where each request is a round trip.
    std::optional<bool> DetailWritesTogether;
    RetryPolicy Retry;
    // Fields never written into the change log, whatever their visibility (passwords).
    QStringList SecretFields;
    SaveTransaction &Transaction() { return *m_transaction; }
    void SetTransaction(std::unique_ptr<SaveTransaction> transaction);

    // --- run-time state
    bool Stale = false;            // the stored record differs from the one shown
    QDateTime SaveTime;            // the last save attempt
    bool ContinueInsert = false;   // the last save was an insertion
    bool UpdatingDetails = false;  // detail rows are being stamped before they are applied
    QString LastEngineError;
    QString LastDeleteError;
    int LastAttempts() const { return m_attempts; }   // attempts of the last save
    bool Busy() const { return m_busy; }

    // --- the steps (a screen overrides them through its own virtual operations)
    // The retry loop around one save transaction. Raises SilentAbort when the save ended with
    // messages in the record's list, EsysDatabaseError when it was refused, or the error that
    // stopped it. Nothing happens when the record is neither being edited nor inserted.
    virtual void SaveRecord();
    // The body of one attempt, inside the save's transaction; writes, never posts locally.
    virtual void PostRecord();
    virtual void WriteInsert();
    virtual void AfterWriteInsert() {}
    virtual void WriteUpdate();
    // Deletes the record by its key and logs it (inside the delete's transaction).
    virtual void WriteDelete();
    virtual void ApplyDetailUpdates();
    virtual void CheckDetailsBrowse();
    virtual void CancelDetailUpdates();
    // A new record has no stored rows: its details start empty without reading them.
    void EmptyDetails();
    // A new record on the table: what was being typed is dropped, with its details' changes.
    void StartNewRecord();
    // The stored record of a key, read into the table with its details.
    void LoadRecord(const QStringList &keyFields, const QVariantList &keyValues);
    virtual void StampDetailAudit(MemoryDataSet &dataSet);
    // Re-reads the stored record; Stale when its last change is not in the same minute as
    // the one shown. Raises "Registro não encontrado !" when it is gone.
    virtual void CheckRecordChanged();
    virtual void LocateRecord(const QStringList &keyFields, const QVariantList &keyValues);
    // Copies the re-read record (the table's Query) into the table without rights, validation
    // or events; with append the table is emptied and holds that one record.
    virtual void CopyQueryToTable(bool append, bool detachFieldEvents);
    virtual void ReopenDetails();
    // The delete of the record in its own transaction (see the .cpp for the steps).
    virtual void DeleteRecord();

    // Every TDetailQuery child of the form whose master is the table becomes a detail: cached
    // updates (unless Tag 999) and opened. Once; nothing when the list was already collected.
    void CollectDetails(QObject *form);
    bool DetailsCollected() const { return m_detailsCollected; }

    // --- notifications for the screen (nothing here)
    virtual void ShowErrors() {}
    virtual void DropSearchResults() {}
    virtual void RecordSaved() {}
    virtual void RecordLoaded() {}
    virtual void SetDetailControlsEnabled(MemoryDataSet &, bool) {}

    // The change-log fields of a record: visible, not secret, in field order, as many as the
    // history can hold.
    QList<LogField> LogFieldsOf(const MemoryDataSet &dataSet) const;
    void WriteLog(int operation);
    // "Os dados deste registro acabaram de ser modificados pelo usuário [%s]" into the list.
    void AddChangedByOtherError(int userId);

protected:
    // The stored record's last change and its user, from the last LocateRecord.
    QVariant StoredStamp() const;
    int StoredUserId() const;

private:
    enum class AttemptEnd { Saved, EngineError };
    void RefuseWhenTransactionOpen() const;
    void RollbackQuietly();
    // Over a server, a new record whose key a generator gives (TSysTable::KeyGenerator) takes its
    // number now and leaves its insert, with its duplicate guards, for the save's next request;
    // false, having done nothing, when the record is not such a one.
    bool WriteInsertLater();
    void FinishLocalPost();
    void CommitDetailUpdates();
    DataField *TimeField() const;

    TSysTable &m_table;
    db::Connection &m_conn;
    std::unique_ptr<SaveTransaction> m_transaction;
    // The new rows' inserts of a save, sent together (kept for the blocks it prepared).
    std::unique_ptr<db::StatementBatch> m_detailWrites;
    std::unique_ptr<SqlQuery> m_fallbackQuery;
    QVariant m_readStamp;     // the record's last change as read, for the update's condition
    bool m_hasReadStamp = false;
    int m_attempts = 0;
    bool m_busy = false;
    bool m_detailsCollected = false;
    // The stamp fields of each detail stamped (StampDetailAudit).
    struct StampFields
    {
        const MemoryDataSet *dataSet = nullptr;
        quint64 structure = 0;
        QString timeName, userName;
        DataField *time = nullptr;
        DataField *user = nullptr;
    };
    std::vector<StampFields> m_stampFields;
    QDateTime m_attemptTime;   // the stamps' time while an attempt writes (PostRecord)
};

// The text of a refused save or delete while another operation holds the transaction.
QString TransactionBusyMessage();
