#include "framework/register/RecordSaver.h"
#include "framework/routines/WaitCursor.h"

#include "framework/db/ConstraintRefusal.h"
#include "framework/db/DbError.h"
#include "framework/db/StatementBatch.h"
#include "framework/config/Configuration.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/SysError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

struct FlagGuard
{
    bool &flag;
    explicit FlagGuard(bool &f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// The engine's refusals that name a column, said with the caption the screen gives the field
// (the record's or a detail's); a refusal by a constraint (a key, a reference, a check) names its
// fields and its rule in Portuguese; any other refusal as the error gives it.
QString EngineErrorText(const db::DbError &e, db::Connection &conn, const TSysTable &table,
                        const QList<QPointer<TDetailQuery>> &details)
{
    const db::ConstraintRefusal refusal = db::ReadConstraintRefusal(e, &conn);
    if (refusal.kind != db::ConstraintRefusal::Kind::None) {
        // The field of the data set that writes the constraint's table, or of any that has it.
        const auto label = [&](const QString &tableName, const QString &column) -> QString {
            const DataField *f = nullptr;
            const DataField *any = nullptr;
            auto look = [&](const MemoryDataSet &d, const QString &writes) {
                const DataField *found = d.findField(column);
                if (!found)
                    return;
                if (!f && writes.compare(tableName, Qt::CaseInsensitive) == 0)
                    f = found;
                if (!any)
                    any = found;
            };
            look(table, table.TableName);
            for (const QPointer<TDetailQuery> &d : details)
                if (d)
                    look(*d, d->UpdateTable);
            if (!f)
                f = any;
            return f ? f->displayLabel() : QString();
        };
        return db::ConstraintRefusalText(refusal, label);
    }
    const QString text = e.message();
    static const QRegularExpression column(QStringLiteral(R"re(validation error for column "?([A-Z0-9_$]+)"?\."?([A-Z0-9_$]+)"?)re"));
    const QRegularExpressionMatch m = column.match(text);
    if (m.hasMatch()) {
        QString caption = m.captured(2);
        const DataField *f = table.findField(caption);
        for (const QPointer<TDetailQuery> &d : details)
            if (!f && d)
                f = d->findField(caption);
        if (f && !f->displayLabel().trimmed().isEmpty())
            caption = f->displayLabel().trimmed();
        return QStringLiteral("O campo [%1] está em branco ou tem um valor que o banco de dados não aceita.").arg(caption);
    }
    if (e.kind() == db::DbError::Kind::General
        && (text.contains(QLatin1String("string right truncation")) || text.contains(QLatin1String("numeric overflow"))))
        return QStringLiteral("Um valor é maior do que o campo do banco de dados comporta.");
    return e.userMessage();
}

} // namespace

QString TransactionBusyMessage()
{
    return QStringLiteral("Outra operação está em andamento no banco de dados. "
                          "Aguarde o seu término e tente novamente.");
}

// ------------------------------------------------------------------------- transaction

ConnectionSaveTransaction::ConnectionSaveTransaction(db::Connection &connection,
                                                     const db::TransactionOptions &options)
    : Options(options), m_conn(connection)
{
}

bool ConnectionSaveTransaction::inTransaction() const { return m_conn.isOpen() && m_conn.inTransaction(); }
void ConnectionSaveTransaction::start() { m_conn.startTransaction(Options); }
void ConnectionSaveTransaction::commit() { m_conn.commit(); }
void ConnectionSaveTransaction::rollback() { m_conn.rollback(); }

// ------------------------------------------------------------------------- detail query

TDetailQuery::TDetailQuery(db::Connection *connection, QObject *parent) : SqlQuery(connection, parent) {}

TDetailQuery::~TDetailQuery() = default;

void TDetailQuery::ApplyRecord(UpdateKind kind)
{
    if (!m_update || m_update->connection() != connection())
        m_update = std::make_unique<SqlQuery>(connection());
    const CompanyScope none;
    SqlCommand c;
    switch (kind) {
    case UpdateKind::Insert: {
        // Bound straight from the row being written, the text made once per shape of row.
        struct Batched
        {
            SqlQuery &q;
            ~Batched() { q.setWriteBatch(nullptr); }
        } batched{*m_update};
        m_update->setWriteBatch(WriteBatch);
        CreateSQLInsert(*m_update, UpdateTable, *this);
        SendWritesAfterLast();
        return;
    }
    case UpdateKind::Modify: {
        c = BuildSQLUpdate(UpdateTable, none, *this, UpdateKeyFields);
        // Located by the key as it was read ("upWhereKeyOnly"), not as it is now.
        for (QueryParam &p : c.params)
            for (const QString &k : UpdateKeyFields)
                if (p.name.compare(QLatin1Char('W') + k, Qt::CaseInsensitive) == 0)
                    p.value = toDbValue(fieldByName(k).oldValue());
        break;
    }
    case UpdateKind::Delete: {
        QVariantList keys;
        for (const QString &k : UpdateKeyFields)
            keys << fieldByName(k).oldValue();
        c = BuildSQLDelete(UpdateTable, none, UpdateKeyFields, keys);
        break;
    }
    }
    c.assignTo(*m_update);
    m_update->execSQL();
}

void TDetailQuery::InsertThrough(StoredProc &proc)
{
    if (!WriteBatch) {
        ExecProcWithFields(proc, *this, true);
        return;
    }
    SetProcParams(proc, *this, true);
    proc.execProcIn(*WriteBatch);
    SendWritesAfterLast();
}

void TDetailQuery::SendWritesAfterLast()
{
    if (WriteBatch && LastWrite)
        WriteBatch->send();
}

// ------------------------------------------------------------------------- saver

RecordSaver::RecordSaver(TSysTable &table, db::Connection &connection)
    : m_table(table), m_conn(connection),
      m_transaction(std::make_unique<ConnectionSaveTransaction>(connection))
{
    // The program's transaction options, but a locked row fails at once instead of waiting
    // for the lock timeout: the retry loop's count and pause are the save's whole wait
    // (101 attempts of up to a lock timeout each would keep the user waiting for many minutes).
    auto *t = static_cast<ConnectionSaveTransaction *>(m_transaction.get());
    if (sysDataModules && &sysDataModules->conn() == &connection)
        t->Options = sysDataModules->ValtriServer->TransactionOptions;
    t->Options.wait = false;
}

RecordSaver::~RecordSaver() = default;

void RecordSaver::SetTransaction(std::unique_ptr<SaveTransaction> transaction)
{
    if (transaction)
        m_transaction = std::move(transaction);
}

DataField *RecordSaver::TimeField() const { return m_table.findField(m_table.AuditTimeField); }

void RecordSaver::RefuseWhenTransactionOpen() const
{
    if (m_transaction->inTransaction())
        throw EsysDatabaseError(TransactionBusyMessage());
}

void RecordSaver::RollbackQuietly()
{
    try {
        if (m_transaction->inTransaction())
            m_transaction->rollback();
    } catch (const std::exception &) {
        // A failed rollback forgets the transaction; the error that brought us here counts.
    }
}

void RecordSaver::SaveRecord()
{
    if (m_busy)
        throw SilentAbort();   // a click that came through while the previous save waits
    if (!m_table.isEditing())
        return;
    RefuseWhenTransactionOpen();

    FlagGuard busy(m_busy);
    WaitCursor wait;
    const bool inserting = m_table.state() == DataSetState::Insert;
    // Values an attempt changes that a failed attempt must give back.
    QVariantList keysBefore;
    for (const QString &k : m_table.KeyFields)
        if (const DataField *f = m_table.findField(k))
            keysBefore << f->value();
    m_table.SaveAudit();
    const DataField *time = TimeField();
    m_readStamp = time ? time->value() : QVariant();
    m_hasReadStamp = time != nullptr;

    auto restore = [&] {
        m_table.RestoreAudit();
        if (inserting) {
            int i = 0;
            for (const QString &k : m_table.KeyFields)
                if (DataField *f = m_table.findField(k); f && i < keysBefore.size())
                    f->setValue(keysBefore[i++]);
        }
    };
    auto finish = [this] {
        ShowErrors();
        DropSearchResults();
    };

    AttemptEnd end = AttemptEnd::EngineError;
    LastEngineError.clear();
    m_attempts = 0;
    QElapsedTimer clock;
    clock.start();
    try {
        for (;;) {
            // Between attempts other work may have opened the transaction: never join it.
            RefuseWhenTransactionOpen();
            ++m_attempts;
            LastEngineError.clear();
            try {
                m_transaction->start();
                PostRecord();
                m_transaction->commit();
                end = AttemptEnd::Saved;
                break;
            } catch (const db::DbError &e) {
                RollbackQuietly();
                restore();
                // A unique key or a duplicate guard refused the new record, at its insert or when
                // its waiting writes reached the server: told as the validation's look-up tells it.
                if (m_table.ListDuplicatesRefused(e))
                    throw SilentAbort();
                LastEngineError = EngineErrorText(e, m_conn, m_table, Details);
                const bool outOfTime = Retry.maxWaitMs > 0 && clock.elapsed() + Retry.pauseMs > Retry.maxWaitMs;
                if (!e.isRetryable() || m_attempts >= Retry.attempts || outOfTime)
                    break;
                Retry.pause();
            } catch (...) {
                RollbackQuietly();
                restore();
                throw;
            }
        }
    } catch (...) {
        finish();
        throw;
    }

    if (end == AttemptEnd::Saved) {
        FinishLocalPost();
        finish();
        RecordSaved();
        return;
    }
    m_table.AddError(QString::fromUtf8(sysmsg::CriticalError) + QLatin1Char(' ') + LastEngineError, nullptr,
                     false, rekDatabase);
    finish();
    throw SilentAbort();
}

void RecordSaver::PostRecord()
{
    if (!m_table.isEditing())
        return;
    SaveTime = QDateTime::currentDateTime();
    // The record and its detail rows are stamped with the attempt's one time.
    struct AttemptTime
    {
        QDateTime &time;
        AttemptTime(QDateTime &t, const QDateTime &now) : time(t) { time = now; }
        ~AttemptTime() { time = QDateTime(); }
    } attemptTime(m_attemptTime, SaveTime);
    const bool editing = m_table.state() == DataSetState::Edit;
    if (editing)
        CheckRecordChanged();
    CheckDetailsBrowse();
    m_table.StampAudit(SaveTime);
    {
        // A new record written by the generated insert: the table's unique keys refuse a
        // duplicate there, and the validation leaves such look-ups to them. One written by its
        // insert procedure: a guard sent with the insert refuses a duplicate of its own table.
        struct Guard
        {
            TSysTable &t;
            ~Guard() { t.InsertGuardsUniqueKeys = t.InsertGuardedByRequest = false; }
        } guard{m_table};
        const bool throughProc = InsertProc && InsertProc->hasParams();
        m_table.InsertGuardsUniqueKeys = !editing && !throughProc;
        m_table.InsertGuardedByRequest = !editing && throughProc && m_table.Query()
                                         && InsertProc->connection() == m_table.Query()->connection();
        m_table.ValidateRecord();
    }
    // The details' texts too: a value their columns cannot take is the user's to mend, not a
    // failure of the save.
    for (const QPointer<TDetailQuery> &d : std::as_const(Details))
        if (d && d->isActive() && d->tag() != 999)
            m_table.AddTextFaults(*d, nullptr);
    if (m_table.beforePostHandler)
        m_table.beforePostHandler(m_table);
    // Not inserted after all: the look-ups left to the insert tell their messages with the others.
    if (m_table.PendingErrorCount() > 0)
        m_table.RunDeferredLookups();
    if (m_table.PendingErrorCount() > 0)
        throw SilentAbort();
    if (editing) {
        WriteUpdate();
    } else {
        WriteInsert();
        AfterWriteInsert();
    }
    ApplyDetailUpdates();
}

void RecordSaver::FinishLocalPost()
{
    // The database holds the record now: post it locally without running the validation or
    // the before-post event a second time.
    auto handler = std::move(m_table.beforePostHandler);
    m_table.beforePostHandler = nullptr;
    m_table.SkipValidation = true;
    try {
        // The record's controls are shown once, when the post is over (the state and the row
        // each asked for all of them).
        const ControlsHold hold(m_table);
        if (m_table.isEditing())
            m_table.post();
    } catch (...) {
        m_table.SkipValidation = false;
        m_table.beforePostHandler = std::move(handler);
        throw;
    }
    m_table.SkipValidation = false;
    m_table.beforePostHandler = std::move(handler);
    CommitDetailUpdates();
}

bool RecordSaver::WriteInsertLater()
{
    if (m_table.KeyGenerator.isEmpty() || !m_table.Query() || !m_conn.isRemote() || !m_conn.inTransaction()
        || InsertProc->connection() != &m_conn || m_table.Query()->connection() != &m_conn)
        return false;
    // The one key field the procedure hands back, still without a value of its own.
    DataField *key = nullptr;
    for (const QString &k : std::as_const(m_table.KeyFields)) {
        if (!InsertProc->findParam(QLatin1Char('R') + k))
            continue;
        if (key)
            return false;
        key = m_table.findField(k);
        if (!key || !IsFieldEmpty(*key))   // a null or zero number
            return false;
    }
    if (!key)
        return false;
    key->setValue(qlonglong(m_conn.nextKeyOf(m_table.KeyGenerator)));
    if (m_table.SendDuplicateGuards())
        throw SilentAbort();
    SetProcParams(*InsertProc, m_table, false);
    InsertProc->execProcLater();
    return true;
}

void RecordSaver::WriteInsert()
{
    if (InsertProc && InsertProc->hasParams()) {
        if (WriteInsertLater()) {
            WriteLog(TsysDataModules::opInsert);
            return;
        }
        // The duplicate checks left by the validation go with the insert's request.
        if (m_table.SendDuplicateGuards())
            throw SilentAbort();
        ExecProcWithFields(*InsertProc, m_table, false);
        // An output "R" + key replaces the key (a code the procedure generated).
        for (const QString &k : m_table.KeyFields) {
            DataField &f = m_table.fieldByName(k);
            f.setValue(GetProcResult(*InsertProc, k, f.value()));
        }
    } else {
        SqlQuery *q = m_table.Query();
        if (!q) {
            if (!m_fallbackQuery)
                m_fallbackQuery = std::make_unique<SqlQuery>(&m_conn);
            q = m_fallbackQuery.get();
        }
        CreateSQLInsert(*q, m_table.TableName, m_table);
    }
    WriteLog(TsysDataModules::opInsert);
}

void RecordSaver::WriteUpdate()
{
    if (UpdateProc && UpdateProc->hasParams()) {
        // A procedure cannot carry the stamp as a condition: the record re-read in this
        // transaction must still have the stamp this user's values came from.
        if (m_hasReadStamp) {
            LocateRecord(m_table.KeyFields, m_table.GetKeyValues());
            if (StoredStamp() != m_readStamp) {
                AddChangedByOtherError(StoredUserId());
                throw SilentAbort();
            }
        }
        ExecProcWithFields(*UpdateProc, m_table, false);
    } else {
        SqlQuery *q = m_table.Query();
        if (!q) {
            if (!m_fallbackQuery)
                m_fallbackQuery = std::make_unique<SqlQuery>(&m_conn);
            q = m_fallbackQuery.get();
        }
        SqlCommand c = BuildSQLUpdate(m_table.TableName,
                                      CompanyScope::current(m_table.MultiEmpresa, m_table.MultiFilial),
                                      m_table, m_table.KeyFields);
        if (m_hasReadStamp) {
            // The stamp as read: another user's save in between changed it, and then no row
            // matches. Timestamps come back truncated to the millisecond, hence the range.
            const QString col = m_table.AuditTimeField;
            const QDateTime read = m_readStamp.toDateTime();
            if (!m_readStamp.isValid() || !read.isValid()) {
                c.lines << QStringLiteral(" and %1 is null").arg(col);
            } else {
                c.lines << QStringLiteral(" and %1 >= :READ_STAMP_FROM and %1 < :READ_STAMP_TO").arg(col);
                c.params.append({QStringLiteral("READ_STAMP_FROM"), db::Value(read)});
                c.params.append({QStringLiteral("READ_STAMP_TO"), db::Value(read.addMSecs(1))});
            }
            c.joined.clear();
        }
        c.assignTo(*q);
        q->execSQL();
        if (q->rowsAffected() == 0) {
            // Gone ("Registro não encontrado !") or changed by someone else.
            LocateRecord(m_table.KeyFields, m_table.GetKeyValues());
            AddChangedByOtherError(StoredUserId());
            throw SilentAbort();
        }
    }
    WriteLog(TsysDataModules::opUpdate);
}

void RecordSaver::WriteDelete()
{
    SqlQuery *q = m_table.Query();
    if (!q) {
        if (!m_fallbackQuery)
            m_fallbackQuery = std::make_unique<SqlQuery>(&m_conn);
        q = m_fallbackQuery.get();
    }
    DeleteSQL(*q, m_table.TableName, m_table.MultiEmpresa, m_table.MultiFilial, m_table.KeyFields,
              m_table.GetKeyValues());
    WriteLog(TsysDataModules::opDelete);
}

QList<LogField> RecordSaver::LogFieldsOf(const MemoryDataSet &dataSet) const
{
    QList<LogField> fields;
    // The history shows the fields up to its length: the ones after that are not written, nor
    // are the empty and hidden ones (the history leaves them out).
    qsizetype length = 0;
    for (int i = 0; i < dataSet.fieldCount() && length <= TsysDataModules::LogHistoryMax; ++i) {
        const DataField &f = dataSet.field(i);
        if (f.isNull() || !f.isVisible() || IndexOfName(f.fieldName(), SecretFields) >= 0)
            continue;
        LogField lf{f.displayLabel(), f.asString()};
        length += lf.label.size() + lf.value.size() + 4;   // "; " and ":="
        fields << std::move(lf);
    }
    return fields;
}

void RecordSaver::WriteLog(int operation)
{
    // The log line belongs to the save's transaction: it must go through the same connection.
    if (!sysDataModules || &sysDataModules->conn() != &m_conn)
        throw EsysDatabaseError(QStringLiteral("O registro de alterações exige a conexão principal"));
    // Within a save the line carries the attempt's time, the one its record is stamped with.
    sysDataModules->InsertLogRecord(m_table.TableName, operation, QString(), LogFieldsOf(m_table), m_attemptTime);
}

void RecordSaver::AddChangedByOtherError(int userId)
{
    QString name;
    if (sysDataModules && userId > 0)
        name = sysDataModules->GetUserField(userId, QStringLiteral("Us_Nome"));
    m_table.AddError(FormatMessage(QString::fromUtf8(sysmsg::RecordChangedByUser), {name}), nullptr,
                     false, rekChangedByOther);
}

QVariant RecordSaver::StoredStamp() const
{
    const SqlQuery *q = m_table.Query();
    const DataField *f = q && q->isActive() ? q->findField(m_table.AuditTimeField) : nullptr;
    if (!f || f->isNull())
        return QVariant();
    const DataField *mine = TimeField();
    try {
        return mine ? fieldtypes::coerce(mine->dataType(), f->value(), mine->displayLabel()) : f->value();
    } catch (const DataSetError &) {
        return f->value();
    }
}

int RecordSaver::StoredUserId() const
{
    const SqlQuery *q = m_table.Query();
    const DataField *f = q && q->isActive() ? q->findField(m_table.AuditUserField) : nullptr;
    return f && !f->isNull() ? f->asInteger() : 0;
}

// ------------------------------------------------------------------------- details

void RecordSaver::CollectDetails(QObject *form)
{
    if (m_detailsCollected)
        return;
    m_detailsCollected = true;
    if (form) {
        for (TDetailQuery *d : form->findChildren<TDetailQuery *>()) {
            if (d->MasterSource != &m_table || Details.contains(d))
                continue;
            Details << d;
        }
    }
    for (const QPointer<TDetailQuery> &d : std::as_const(Details)) {
        if (!d)
            continue;
        d->close();
        if (d->tag() == 999)
            continue;
        if (!d->afterDeleteHandler)
            d->afterDeleteHandler = [this](MemoryDataSet &) { m_table.SetModified(true); };
        d->setCachedUpdates(true);
    }
    // With no record yet, the rows of a detail that belongs to it are none: they open empty
    // without asking (one query per detail when a screen is made).
    for (const QPointer<TDetailQuery> &d : std::as_const(Details)) {
        if (!d || !d->connection())
            continue;
        if (d->MasterSource == &m_table && m_table.isEmpty())
            d->openEmpty();
        else
            d->open();
    }
}

void RecordSaver::EmptyDetails()
{
    for (const QPointer<TDetailQuery> &d : std::as_const(Details)) {
        if (!d)
            continue;
        if (d->isActive())
            d->emptyTable();
        else
            d->openEmpty();
    }
}

void RecordSaver::StartNewRecord()
{
    if (m_table.isEditing())
        m_table.cancel();
    CancelDetailUpdates();
    m_table.append();
}

void RecordSaver::LoadRecord(const QStringList &keyFields, const QVariantList &keyValues)
{
    LocateRecord(keyFields, keyValues);
    CopyQueryToTable(true, true);
}

void RecordSaver::CheckDetailsBrowse()
{
    for (const QPointer<TDetailQuery> &d : std::as_const(Details))
        if (d && d->isActive())
            d->checkBrowseMode();
}

void RecordSaver::CancelDetailUpdates()
{
    for (const QPointer<TDetailQuery> &d : std::as_const(Details))
        if (d && d->isActive() && d->cachedUpdates())
            d->cancelUpdates();
}

void RecordSaver::CommitDetailUpdates()
{
    for (const QPointer<TDetailQuery> &d : std::as_const(Details))
        if (d && d->isActive() && d->tag() != 999 && d->cachedUpdates())
            d->commitUpdates();
}

void RecordSaver::StampDetailAudit(MemoryDataSet &dataSet)
{
    // Every row of each detail is stamped in turn: a detail's two fields are found once while it
    // keeps its fields (and the stamp's field names stay the same).
    auto kept = std::find_if(m_stampFields.begin(), m_stampFields.end(),
                             [&](const StampFields &s) { return s.dataSet == &dataSet; });
    if (kept == m_stampFields.end()) {
        m_stampFields.push_back({});
        kept = m_stampFields.end() - 1;
    }
    StampFields &k = *kept;
    if (k.dataSet != &dataSet || k.structure != dataSet.structureId() || k.timeName != m_table.AuditTimeField
        || k.userName != m_table.AuditUserField) {
        k.dataSet = &dataSet;
        k.structure = dataSet.structureId();
        k.timeName = m_table.AuditTimeField;
        k.userName = m_table.AuditUserField;
        k.time = dataSet.findField(k.timeName);
        k.user = dataSet.findField(k.userName);
    }
    if (k.time)
        k.time->setValue(m_attemptTime.isValid() ? m_attemptTime : QDateTime::currentDateTime());
    if (k.user)
        k.user->setValue(sysControl ? int(sysControl->UserId) : 0);
}

void RecordSaver::ApplyDetailUpdates()
{
    const bool inserting = m_table.state() == DataSetState::Insert;
    // Only over a server: embedded, a request is a call, and one block costs the engine more
    // than the calls it saves.
    auto together = [this](const TDetailQuery *d) {
        return d->connection() && DetailWritesTogether.value_or(d->connection()->isRemote());
    };
    for (const QPointer<TDetailQuery> &dp : std::as_const(Details)) {
        TDetailQuery *d = dp.data();
        if (!d || d->tag() == 999 || !d->isActive())
            continue;
        d->first();
        if (inserting) {
            // The rows of a new record take the values that link them to it (the parameters
            // of the detail's statement, filled from the record when it was opened), the key
            // the record got a moment ago among them.
            // The fields are found once per detail, not per row and cell.
            QList<QPair<DataField *, const DataField *>> links;   // (the detail's, the record's)
            if (d->MasterSource == &m_table)
                for (const QString &n : d->statement().paramNames())
                    if (const DataField *master = m_table.findField(n))
                        if (DataField *own = d->findField(n))
                            links.append({own, master});
            QList<DataField *> amounts;
            for (int i = 0; i < d->fieldCount(); ++i) {
                DataField &f = d->field(i);
                if (f.kind() == FieldKind::Data && fieldtypes::isFloatLike(f.dataType()))
                    amounts << &f;
            }
            UpdatingDetails = true;
            SetDetailControlsEnabled(*d, false);
            try {
                // The detail's grid and controls are told once, after the last row.
                const ControlsHold hold(*d);
                for (int row = 0; row < d->recordCount(); ++row) {
                    d->setCurrentRow(row);
                    d->edit();
                    for (const auto &[own, master] : std::as_const(links)) {
                        // A link the row already holds (the company, the branch) is left as it
                        // is when no event of the field would see it set again.
                        const QVariant &mine = d->fieldValueRef(own->index());
                        const QVariant &theirs = m_table.fieldValueRef(master->index());
                        if (!own->onChange && !own->onValidate && mine.metaType() == theirs.metaType()
                            && mine.isValid() && mine == theirs)
                            continue;
                        own->setValue(theirs);
                    }
                    if (d->tag() != 9990)
                        StampDetailAudit(*d);
                    // An amount left empty is written as zero (one already zero is left as it is).
                    for (DataField *f : std::as_const(amounts))
                        if (const QVariant &v = d->fieldValueRef(f->index()); !v.isValid() || v.isNull())
                            f->setValue(0);
                    d->post();
                }
            } catch (...) {
                SetDetailControlsEnabled(*d, true);
                UpdatingDetails = false;
                throw;
            }
            SetDetailControlsEnabled(*d, true);
            UpdatingDetails = false;
        }
        if (!inserting || !together(d)) {
            d->applyUpdates([d](UpdateKind kind) {
                if (d->OnUpdateRecord)
                    d->OnUpdateRecord(*d, kind);
                else
                    d->ApplyRecord(kind);
            });
            continue;
        }
        // A new record's rows are all inserts: they wait in one batch, sent by the last row's
        // write (one request for the detail instead of one per row; what else waits in the
        // save's transaction, its change-log line, goes in the first detail's). Each detail sends
        // its own, so that its handler sees a failure of its rows as its own.
        if (!m_detailWrites || &m_detailWrites->connection() != d->connection())
            m_detailWrites = std::make_unique<db::StatementBatch>(*d->connection());
        struct Writes
        {
            TDetailQuery &d;
            db::StatementBatch *batch;
            ~Writes()
            {
                d.WriteBatch = nullptr;
                d.LastWrite = false;
                if (batch)
                    batch->clear();   // a failed write: what waits goes with the transaction
            }
        } writes{*d, m_detailWrites.get()};
        d->WriteBatch = m_detailWrites.get();
        const int inserts = d->insertedCount();
        int written = 0;
        d->applyUpdates([d, &written, inserts](UpdateKind kind) {
            if (kind == UpdateKind::Insert)
                d->LastWrite = ++written == inserts;
            if (d->OnUpdateRecord)
                d->OnUpdateRecord(*d, kind);
            else
                d->ApplyRecord(kind);
        });
        // A handler that wrote its last row some other way leaves the rest waiting.
        if (m_detailWrites)
            m_detailWrites->send();
    }
}

void RecordSaver::ReopenDetails()
{
    // A record being inserted is not in the database yet: no stored row belongs to it, and its
    // details open empty without asking (a new record would cost one query per detail).
    const bool unwritten = m_table.state() == DataSetState::Insert;
    for (const QPointer<TDetailQuery> &dp : std::as_const(Details)) {
        TDetailQuery *d = dp.data();
        if (!d || !d->connection())
            continue;
        auto linkParams = [this, d] {
            if (d->MasterSource != &m_table)
                return;
            const QStringList names = d->statement().paramNames();
            for (const QString &n : names) {
                const DataField *f = m_table.isEmpty() ? nullptr : m_table.findField(n);
                if (f)
                    d->setParam(n, toDbValue(f->value()));
                else if (m_table.findField(n))
                    d->setParam(n, db::Value());
            }
        };
        // Closed and opened as one step: the detail's grid and controls show it once.
        if (unwritten && d->MasterSource == &m_table)
            d->reopenEmpty(linkParams);
        else
            d->reopen(linkParams);
    }
}

// ------------------------------------------------------------------------- re-reading

void RecordSaver::LocateRecord(const QStringList &keyFields, const QVariantList &keyValues)
{
    SqlQuery *q = m_table.Query();
    if (!q)
        throw EsysDatabaseError(QStringLiteral("Query do registro não definida"));
    // Without a key the statement would read every row: the record could not be told apart.
    if (keyFields.isEmpty())
        RaiseSysError(QString::fromUtf8(sysmsg::RecordNotFound));
    q->clearSql();
    if (!CreateSQLSelect(*q, m_table.TableName, m_table.MultiEmpresa, m_table.MultiFilial, {},
                         keyFields, keyValues))
        RaiseSysError(QString::fromUtf8(sysmsg::RecordNotFound));
}

void RecordSaver::CheckRecordChanged()
{
    if (m_table.isEmpty()) {
        Stale = true;
        return;
    }
    LocateRecord(m_table.KeyFields, m_table.GetKeyValues());
    const DataField *mine = TimeField();
    const QVariant stored = StoredStamp();
    const SqlQuery *q = m_table.Query();
    Stale = mine && q->findField(m_table.AuditTimeField)
            && !SameMinute(stored.toDateTime(), mine->asDateTime());
}

void RecordSaver::CopyQueryToTable(bool append, bool detachFieldEvents)
{
    SqlQuery *q = m_table.Query();
    if (!q || !q->isActive())
        return;
    struct FieldEvents
    {
        std::function<void(DataField &)> change;
        std::function<void(DataField &, const QVariant &)> validate;
    };
    auto beforePost = std::move(m_table.beforePostHandler);
    auto afterPost = std::move(m_table.afterPostHandler);
    auto beforeInsert = std::move(m_table.beforeInsertHandler);
    auto afterInsert = std::move(m_table.afterInsertHandler);
    m_table.beforePostHandler = nullptr;
    m_table.afterPostHandler = nullptr;
    m_table.beforeInsertHandler = nullptr;
    m_table.afterInsertHandler = nullptr;
    QVector<FieldEvents> fieldEvents;
    if (detachFieldEvents) {
        fieldEvents.resize(m_table.fieldCount());
        for (int i = 0; i < m_table.fieldCount(); ++i) {
            DataField &f = m_table.field(i);
            fieldEvents[i] = {std::move(f.onChange), std::move(f.onValidate)};
            f.onChange = nullptr;
            f.onValidate = nullptr;
        }
    }
    m_table.Loading = true;
    auto restore = [&] {
        m_table.beforePostHandler = std::move(beforePost);
        m_table.afterPostHandler = std::move(afterPost);
        m_table.beforeInsertHandler = std::move(beforeInsert);
        m_table.afterInsertHandler = std::move(afterInsert);
        if (detachFieldEvents)
            for (int i = 0; i < m_table.fieldCount(); ++i) {
                m_table.field(i).onChange = std::move(fieldEvents[i].change);
                m_table.field(i).onValidate = std::move(fieldEvents[i].validate);
            }
        m_table.Loading = false;
    };
    try {
        if (append) {
            m_table.emptyTable();
            m_table.append();
        }
        if (m_table.isEditing()) {
            for (int i = 0; i < m_table.fieldCount(); ++i) {
                DataField &f = m_table.field(i);
                if (const DataField *src = q->findField(f.fieldName()))
                    f.setValue(src->value());
            }
        }
        if (append)
            m_table.post();
    } catch (...) {
        restore();
        RecordLoaded();
        throw;
    }
    restore();
    RecordLoaded();
    ReopenDetails();
}

// ------------------------------------------------------------------------- delete

void RecordSaver::DeleteRecord()
{
    if (m_busy)
        throw SilentAbort();
    if (m_table.isEmpty() || !m_table.isActive())
        return;
    if (!(m_table.AccessOptions() & accessright::Delete))
        RaiseSysError(QString::fromUtf8(sysmsg::AccessDenied));
    RefuseWhenTransactionOpen();

    FlagGuard busy(m_busy);
    WaitCursor wait;
    auto finish = [this] {
        ShowErrors();
        DropSearchResults();
        LastDeleteError.clear();
    };
    try {
        m_transaction->start();
        // A fresh look at the stored record, whatever an earlier edit found.
        LocateRecord(m_table.KeyFields, m_table.GetKeyValues());
        const DataField *mine = TimeField();
        Stale = mine && m_table.Query()->findField(m_table.AuditTimeField) && StoredStamp() != mine->value();
        if (Stale) {
            AddChangedByOtherError(StoredUserId());
            throw SilentAbort();
        }
        // The references as they stand now: a refusal of an earlier attempt is not kept (the
        // row that named the record may be gone since).
        m_table.Errors().Clear();
        m_table.CheckReferences();
        if (m_table.PendingErrorCount() > 0)
            throw SilentAbort();
        WriteDelete();
        m_transaction->commit();
    } catch (const SilentAbort &) {
        RollbackQuietly();
        finish();
        throw;
    } catch (const std::exception &e) {
        RollbackQuietly();
        if (const auto *dbe = dynamic_cast<const db::DbError *>(&e))
            LastDeleteError = EngineErrorText(*dbe, m_conn, m_table, Details);
        else
            LastDeleteError = errorText(e);
        if (!IsBlank(LastDeleteError))
            m_table.AddError(LastDeleteError, nullptr, false, rekDatabase);
        finish();
        throw;
    }
    // Committed: only now does the record leave the screen.
    try {
        m_table.remove();
    } catch (...) {
        finish();
        throw;
    }
    m_table.SetModified(true);
    finish();
}
