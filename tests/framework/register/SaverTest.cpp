// The save and delete of a register record without any widget: one transaction per save,
// retries only for lock, deadlock and update conflicts, nothing shown as saved before the
// commit succeeded, another user's change never overwritten, a transaction left open by other
// work never joined.

#include "RegisterFixture.h"

#include "framework/db/DbError.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// The save's transaction, counted, with faults injected at the commit.
class CountingTransaction : public SaveTransaction
{
public:
    explicit CountingTransaction(db::Connection &c) : inner(c)
    {
        inner.Options.wait = false;   // a locked row fails at once: 101 conflicts take milliseconds
    }
    ConnectionSaveTransaction inner;
    int starts = 0, commits = 0, rollbacks = 0;
    QList<db::DbError> commitFaults;   // raised, in order, instead of committing

    bool inTransaction() const override { return inner.inTransaction(); }
    void start() override
    {
        ++starts;
        inner.start();
    }
    void commit() override
    {
        if (!commitFaults.isEmpty())
            throw commitFaults.takeFirst();
        inner.commit();
        ++commits;
    }
    void rollback() override
    {
        ++rollbacks;
        inner.rollback();
    }
};

class TestSaver : public RecordSaver
{
public:
    using RecordSaver::RecordSaver;
    int saved = 0;
    void RecordSaved() override { ++saved; }
};

// The record of a register screen over CADTESTE with its item detail, without the screen.
struct CadTesteRecord
{
    explicit CadTesteRecord(db::Connection &c) : query(&c), insertProc(&c, QStringLiteral("SP_INSERT_CADTESTE")), items(&c)
    {
        RegisterTest::declareFields(table);
        table.SetQuery(&query);
        table.AccessItem = &rights;
        RegisterTest::declareItemFields(items);
        items.MasterSource = &table;
        saver = std::make_unique<TestSaver>(table, c);
        auto t = std::make_unique<CountingTransaction>(c);
        tx = t.get();
        saver->SetTransaction(std::move(t));
        saver->InsertProc = &insertProc;
        saver->Details << &items;
        saver->Retry.sleep = [this](int ms) {
            ++waits;
            pauses << ms;
            if (betweenAttempts)
                betweenAttempts();
        };
        table.open();
        saver->CollectDetails(nullptr);
    }

    // Loads a stored record as the search page does.
    void load(int id)
    {
        saver->LocateRecord({QStringLiteral("ID_CADTESTE")}, {id});
        saver->CopyQueryToTable(true, true);
    }
    QString field(const char *name) const { return table.fieldByName(QString::fromLatin1(name)).asString(); }
    void set(const char *name, const QVariant &v) { table.fieldByName(QString::fromLatin1(name)).setValue(v); }
    QStringList messages()
    {
        QStringList l;
        for (int i = 0; i < table.Errors().Count(); ++i)
            l << table.Errors().Items(i).Message;
        return l;
    }
    int kindOf(int i) { return table.Errors().Items(i).Kind; }

    FixedAccessRights rights{31};
    TSysTable table;
    SqlQuery query;
    StoredProc insertProc;
    TDetailQuery items;
    std::unique_ptr<TestSaver> saver;
    CountingTransaction *tx = nullptr;
    int waits = 0;
    QList<int> pauses;
    std::function<void()> betweenAttempts;
};

class SaverTest : public RegisterTest
{
protected:
    // A second user's connection to the same database.
    void openOther()
    {
        other.open(fixture().params());
    }
    // The other user holds a lock on the row (an update not yet committed).
    void lockRow(int id)
    {
        other.startTransaction();
        db::Statement st(other, QStringLiteral("update cadteste set ct_nome = ct_nome where id_cadteste = ?"));
        st.bind(0, id);
        st.execute();
    }
    db::Connection &dm() { return sysDataModules->conn(); }
    db::Connection other;
};

TEST_F(SaverTest, NewRecordTakesTheProcedureKeyStampsItsDetailsAndLogsOnce)
{
    CadTesteRecord r(dm());
    r.table.append();
    r.set("CT_NOME", "Parafuso");
    r.set("CT_CODIGO", "P1");
    r.set("CT_OBS", QString(280, QLatin1Char('x')));
    for (int item : {11, 12}) {
        r.items.append();
        r.items.fieldByName("ID_ITEM").setValue(item);
        r.items.fieldByName("IT_DESCRICAO").setValue(QStringLiteral("item %1").arg(item));
        r.items.post();
    }
    ASSERT_TRUE(r.items.updatesPending());

    r.saver->SaveRecord();

    // The procedure's RID_CADTESTE became the key; the record is posted, the save announced.
    EXPECT_EQ(r.field("ID_CADTESTE"), "1");
    EXPECT_EQ(r.table.state(), DataSetState::Browse);
    EXPECT_EQ(r.tx->commits, 1);
    EXPECT_EQ(r.saver->saved, 1);
    EXPECT_FALSE(r.items.updatesPending());
    // Every new detail row got the record's key, the last-change stamp and 0 for its empty amount.
    EXPECT_EQ(count("select count(*) from cadteste_item where id_cadteste = 1 and id_empresa = 1 "
                    "and dt_update is not null and it_valor = 0 and id_usuario = " + QString::number(ana)),
              2);
    // The record and its rows carry the save's one time.
    EXPECT_EQ(count("select count(*) from cadteste_item i join cadteste c on c.id_cadteste = i.id_cadteste "
                    "where i.dt_update = c.dt_update"),
              2);
    // One change-log line, at the save's time, in the data module's format and never over 255
    // characters.
    EXPECT_EQ(count("select count(*) from log_record where lg_tabela = 'CADTESTE'"), 1);
    EXPECT_EQ(count("select count(*) from log_record l join cadteste c on c.dt_update = l.lg_data_maq"), 1);
    const QString history = text("select lg_historico from log_record");
    EXPECT_TRUE(history.startsWith("Inclusão: [Código:=1; Nome:=Parafuso; Sigla:=P1; Observação:=xxx")) << history;
    EXPECT_EQ(history.size(), 255);
    EXPECT_TRUE(history.endsWith("]"));
    // The fields the save leaves out once the text is full are the ones the cut drops anyway.
    QList<LogField> every;
    for (int i = 0; i < r.table.fieldCount(); ++i) {
        const DataField &f = r.table.field(i);
        every << LogField{f.displayLabel(), f.isNull() || !f.isVisible() ? QString() : f.asString(), f.isVisible(), f.isNull()};
    }
    EXPECT_EQ(history, TsysDataModules::BuildLogHistory(TsysDataModules::opInsert, QString(), every));
}

TEST_F(SaverTest, OneLockConflictThenSuccessSavesWithOneCommitAndNoMessage)
{
    addRow(1, "Ana", "A1");
    openOther();
    CadTesteRecord r(dm());
    r.load(1);
    r.table.edit();
    r.set("CT_NOME", "Ana Maria");
    lockRow(1);
    // The other user finishes while the save waits.
    r.betweenAttempts = [this] { other.rollback(); };

    r.saver->SaveRecord();

    EXPECT_EQ(r.tx->starts, 2);
    EXPECT_EQ(r.tx->commits, 1);
    EXPECT_EQ(r.waits, 1);
    EXPECT_EQ(r.pauses, QList<int>{500});
    EXPECT_TRUE(r.messages().isEmpty());
    EXPECT_EQ(r.table.state(), DataSetState::Browse);
    EXPECT_EQ(text("select ct_nome from cadteste where id_cadteste = 1"), "Ana Maria");
    EXPECT_EQ(count("select count(*) from log_record"), 1);
}

TEST_F(SaverTest, AHundredAndOneLockConflictsListAPortugueseMessageAndWriteNothing)
{
    addRow(1, "Ana", "A1");
    openOther();
    CadTesteRecord r(dm());
    r.load(1);
    r.table.edit();
    r.set("CT_NOME", "Ana Maria");
    lockRow(1);

    EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);

    EXPECT_EQ(r.saver->LastAttempts(), 101);
    EXPECT_EQ(r.tx->starts, 101);
    EXPECT_EQ(r.tx->commits, 0);
    EXPECT_EQ(r.waits, 100);
    ASSERT_EQ(r.messages().size(), 1);
    // Not the engine's English "lock conflict on no wait transaction".
    EXPECT_EQ(r.messages()[0], "Error crítico no sistema : O registro está sendo alterado por outro usuário e não "
                               "pôde ser gravado. Tente gravar novamente em alguns instantes.");
    EXPECT_EQ(r.kindOf(0), rekDatabase);
    EXPECT_EQ(r.table.state(), DataSetState::Edit);
    EXPECT_EQ(r.saver->saved, 0);
    other.rollback();
    EXPECT_EQ(text("select ct_nome from cadteste where id_cadteste = 1"), "Ana");
    EXPECT_EQ(count("select count(*) from log_record"), 0);
    EXPECT_FALSE(dm().inTransaction());
}

TEST_F(SaverTest, AFailedCommitIsNeverASavedRecord)
{
    struct Case
    {
        const char *name;
        db::DbError::Kind fault;
        bool saved;
        int starts;
    };
    const Case cases[] = {
        {"engine failure at commit: reported at once", db::DbError::Kind::General, false, 1},
        {"update conflict at commit: tried again", db::DbError::Kind::UpdateConflict, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        conn().executeImmediate("delete from cadteste");
        conn().executeImmediate("delete from cadteste_item");
        CadTesteRecord r(dm());
        r.table.append();
        r.set("CT_NOME", "Arruela");
        r.items.append();
        r.items.fieldByName("ID_ITEM").setValue(1);
        r.items.post();
        r.tx->commitFaults << db::DbError(c.fault, QStringLiteral("falha no commit"));

        if (c.saved) {
            r.saver->SaveRecord();
        } else {
            EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);
        }

        EXPECT_EQ(r.tx->starts, c.starts);
        EXPECT_EQ(r.saver->saved, c.saved ? 1 : 0);
        EXPECT_EQ(count("select count(*) from cadteste"), c.saved ? 1 : 0);
        EXPECT_EQ(count("select count(*) from cadteste_item"), c.saved ? 1 : 0);
        EXPECT_FALSE(dm().inTransaction());
        if (!c.saved) {
            // Still a new record, its detail row still pending: the user can save again.
            EXPECT_EQ(r.table.state(), DataSetState::Insert);
            EXPECT_TRUE(r.items.updatesPending());
            ASSERT_EQ(r.messages().size(), 1);
            EXPECT_TRUE(r.messages()[0].contains("falha no commit"));
            EXPECT_TRUE(r.field("ID_CADTESTE").isEmpty());   // the generated key given back
            r.saver->SaveRecord();
            EXPECT_EQ(count("select count(*) from cadteste"), 1);
            EXPECT_EQ(count("select count(*) from cadteste_item"), 1);
        } else {
            EXPECT_TRUE(r.messages().isEmpty());
            EXPECT_EQ(r.table.state(), DataSetState::Browse);
        }
    }
}

TEST_F(SaverTest, ACharacterOutsideCodePage1252IsRefusedNamingTheField)
{
    CadTesteRecord r(dm());
    r.table.append();
    r.set("CT_NOME", QStringLiteral("Arruela 日本"));
    r.set("CT_CODIGO", "A1");
    // The detail rows' texts are looked at too, row by row: a character the code page lacks, a
    // text longer than its column.
    const QStringList descriptions = {QStringLiteral("certo"), QStringLiteral("peça ☃"), QString(41, QLatin1Char('d'))};
    for (int i = 0; i < descriptions.size(); ++i) {
        r.items.append();
        r.items.fieldByName("ID_ITEM").setValue(21 + i);
        r.items.fieldByName("IT_DESCRICAO").setValue(descriptions[i]);
        r.items.post();
    }

    EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);

    // Refused before the server (whose English message named no field) is reached.
    EXPECT_EQ(r.tx->starts, 1);
    const QString item = r.items.fieldByName("IT_DESCRICAO").displayLabel();
    EXPECT_EQ(r.messages(), (QStringList{QStringLiteral("O caractere \"日\" do campo [%1] não é aceito pelo banco de dados !")
                                             .arg(r.table.fieldByName("CT_NOME").displayLabel()),
                                         QStringLiteral("O caractere \"☃\" do campo [%1] não é aceito pelo banco de dados !").arg(item),
                                         QStringLiteral("O campo [%1] aceita no máximo 40 caracteres !").arg(item)}));
    EXPECT_EQ(r.table.state(), DataSetState::Insert);
    EXPECT_EQ(count("select count(*) from cadteste"), 0);
    EXPECT_FALSE(dm().inTransaction());

    r.set("CT_NOME", QStringLiteral("Arruela ção €"));   // code page 1252 holds these
    for (int row : {1, 2}) {
        r.items.setCurrentRow(row);
        r.items.edit();
        r.items.fieldByName("IT_DESCRICAO").setValue(QStringLiteral("peça €"));
        r.items.post();
    }
    r.saver->SaveRecord();
    EXPECT_EQ(text("select ct_nome from cadteste"), "Arruela ção €");
    EXPECT_EQ(count("select count(*) from cadteste_item where it_descricao = 'peça €'"), 2);
}

TEST_F(SaverTest, AConstraintViolationIsReportedAtOnce)
{
    addRow(100, "Ana", "A1");
    CadTesteRecord r(dm());
    r.table.append();
    r.set("CT_NOME", "Outra Ana");
    r.set("CT_CODIGO", "A1");   // the unique sigla of the company, not checked by a command

    EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);

    EXPECT_EQ(r.tx->starts, 1);
    EXPECT_EQ(r.waits, 0);
    ASSERT_EQ(r.messages().size(), 1);
    EXPECT_TRUE(r.messages()[0].startsWith("Error crítico no sistema :"));
    // The key's fields by their captions and its rule, not the engine's "UK_CADTESTE_CODIGO".
    EXPECT_TRUE(r.messages()[0].endsWith("Os campos [ID_EMPRESA, Sigla] têm valores (1, 'A1') que já existem em "
                                         "outro registro: essa combinação não pode se repetir."))
        << r.messages()[0];
    EXPECT_EQ(r.table.state(), DataSetState::Insert);
    EXPECT_EQ(count("select count(*) from cadteste"), 1);
}

TEST_F(SaverTest, AColumnTheDatabaseRefusesIsNamedByItsCaption)
{
    // A column the database requires and no command checks: the user reads the field's caption,
    // not the engine's "validation error for column CADTESTE.CT_CODIGO".
    conn().executeImmediate("alter table cadteste alter ct_codigo set not null");
    CadTesteRecord r(dm());
    r.table.append();
    r.set("CT_NOME", "Ana");

    EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);

    ASSERT_EQ(r.messages().size(), 1);
    EXPECT_EQ(r.messages()[0], QStringLiteral("Error crítico no sistema : O campo [Sigla] está em branco ou tem um valor "
                                              "que o banco de dados não aceita."));
    EXPECT_EQ(r.table.state(), DataSetState::Insert);
}

TEST_F(SaverTest, AnotherUsersChangeInBetweenIsNeverOverwritten)
{
    struct Case
    {
        const char *name;
        int secondsLater;
    };
    // The other save lands in a later minute, and in the same minute as the one shown.
    for (const Case &c : {Case{"later minute", 3600}, Case{"same minute", 2}}) {
        SCOPED_TRACE(c.name);
        conn().executeImmediate("delete from cadteste");
        addRow(1, "Ana", "A1");
        openOther();
        CadTesteRecord r(dm());
        r.load(1);
        r.table.edit();
        r.set("CT_NOME", "Ana Maria");
        {
            db::Statement st(other, QStringLiteral(
                "update cadteste set ct_nome = 'Ana Paula', id_usuario = ?, dt_update = ? where id_cadteste = 1"));
            st.bind(0, bia);
            st.bind(1, QDateTime(QDate(2024, 3, 1), QTime(10, 0)).addSecs(c.secondsLater));
            st.execute();
        }
        other.close();

        EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);

        ASSERT_EQ(r.messages().size(), 1);
        EXPECT_EQ(r.messages()[0], "Os dados deste registro acabaram de ser modificados pelo usuário [Bia Lima]");
        EXPECT_EQ(r.kindOf(0), rekChangedByOther);
        EXPECT_EQ(r.tx->starts, 1);
        EXPECT_EQ(r.table.state(), DataSetState::Edit);
        EXPECT_EQ(text("select ct_nome from cadteste where id_cadteste = 1"), "Ana Paula");
        EXPECT_EQ(count("select count(*) from log_record"), 0);
    }
}

TEST_F(SaverTest, ASaveNeverJoinsATransactionOtherWorkLeftOpen)
{
    addRow(1, "Ana", "A1");
    CadTesteRecord r(dm());
    r.load(1);
    r.table.edit();
    r.set("CT_NOME", "Ana Maria");
    ASSERT_TRUE(sysDataModules->BeginWork());   // a long run letting events through

    try {
        r.saver->SaveRecord();
        ADD_FAILURE() << "saved inside another operation's transaction";
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), TransactionBusyMessage());
    }
    EXPECT_TRUE(sysDataModules->ValtriServer->InTransaction());   // left to its owner
    sysDataModules->RollbackWork();
    EXPECT_EQ(r.tx->starts, 0);
    EXPECT_EQ(r.saver->saved, 0);
    EXPECT_EQ(r.table.state(), DataSetState::Edit);
    EXPECT_EQ(text("select ct_nome from cadteste where id_cadteste = 1"), "Ana");

    // A delete is refused the same way.
    r.table.cancel();
    ASSERT_TRUE(sysDataModules->BeginWork());
    EXPECT_THROW(r.saver->DeleteRecord(), EsysDatabaseError);
    sysDataModules->RollbackWork();
    EXPECT_EQ(count("select count(*) from cadteste"), 1);
    EXPECT_EQ(r.table.recordCount(), 1);
    r.table.edit();
    r.set("CT_NOME", "Ana Maria");

    // The same when the other work opens its transaction while the save waits to try again.
    openOther();
    lockRow(1);
    r.betweenAttempts = [this] {
        other.rollback();
        sysDataModules->BeginWork();
    };
    EXPECT_THROW(r.saver->SaveRecord(), EsysDatabaseError);
    EXPECT_EQ(r.tx->starts, 1);
    EXPECT_TRUE(r.messages().isEmpty());
    sysDataModules->RollbackWork();
    EXPECT_EQ(text("select ct_nome from cadteste where id_cadteste = 1"), "Ana");
}

TEST_F(SaverTest, APlainDetailIsNeitherCachedNorWritten)
{
    FixedAccessRights all(31);
    TSysTable table;
    declareFields(table);
    SqlQuery query(&dm());
    table.SetQuery(&query);
    table.AccessItem = &all;
    TDetailQuery items(&dm()), plain(&dm());
    for (TDetailQuery *d : {&items, &plain}) {
        declareItemFields(*d);
        d->MasterSource = &table;
    }
    plain.setTag(999);
    RecordSaver saver(table, dm());
    saver.Details << &items << &plain;
    table.open();
    saver.CollectDetails(nullptr);
    EXPECT_TRUE(items.cachedUpdates());
    EXPECT_FALSE(plain.cachedUpdates());

    table.append();
    table.fieldByName("ID_CADTESTE").setValue(9);   // no insert procedure: the key is typed
    table.fieldByName("CT_NOME").setValue("Mola");
    int id = 0;
    for (TDetailQuery *d : {&items, &plain}) {
        d->append();
        d->fieldByName("ID_ITEM").setValue(++id);
        d->post();
    }
    saver.SaveRecord();
    EXPECT_EQ(count("select count(*) from cadteste_item"), 1);
    EXPECT_EQ(count("select count(*) from cadteste_item where id_item = 1"), 1);
}

TEST_F(SaverTest, ARefusedValidationWritesNothingAndKeepsTheRecordInEdit)
{
    CadTesteRecord r(dm());
    r.table.append();
    r.set("CT_CODIGO", "X");   // no name

    EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);

    EXPECT_EQ(r.messages(), QStringList{"É obrigatório o preenchimento do campo [Nome]"});
    EXPECT_EQ(r.tx->starts, 1);
    EXPECT_EQ(r.tx->rollbacks, 1);
    EXPECT_EQ(r.waits, 0);
    EXPECT_EQ(r.table.state(), DataSetState::Insert);
    EXPECT_TRUE(r.table.fieldByName("DT_UPDATE").isNull());   // the stamp given back
    EXPECT_EQ(count("select count(*) from cadteste"), 0);
}

TEST_F(SaverTest, AnEditIsWrittenByTheGeneratedUpdateWithItsStampAndLogged)
{
    addRow(1, "Ana", "A1");
    CadTesteRecord r(dm());
    r.load(1);
    r.table.edit();
    r.set("CT_NOME", "Ana Maria");
    r.saver->SaveRecord();
    EXPECT_FALSE(r.saver->ContinueInsert);
    EXPECT_EQ(text("select ct_nome from cadteste where id_cadteste = 1"), "Ana Maria");
    EXPECT_EQ(count("select count(*) from cadteste where id_usuario = " + QString::number(ana)
                    + " and dt_update > '2024-03-02'"), 1);
    EXPECT_TRUE(text("select lg_historico from log_record").startsWith("Alteração: [Código:=1; Nome:=Ana Maria"));

    // A second edit of the same record right away: its stamp is the one just written.
    r.table.edit();
    r.set("CT_NOME", "Ana Maria Souza");
    r.saver->SaveRecord();
    EXPECT_EQ(text("select ct_nome from cadteste where id_cadteste = 1"), "Ana Maria Souza");
}

TEST_F(SaverTest, ADeleteLooksAtTheStoredRecordAgain)
{
    struct Case
    {
        const char *name;
        bool staleFlagLeft;       // what an earlier edit left in Stale
        bool changedMeanwhile;    // another user saved after the record was shown
        bool deleted;
    };
    const Case cases[] = {
        {"unchanged, flag clear", false, false, true},
        {"unchanged, stale flag left by an earlier edit", true, false, true},
        {"changed after an edit found it fresh", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        conn().executeImmediate("delete from cadteste");
        conn().executeImmediate("delete from log_record");
        addRow(1, "Ana", "A1");
        CadTesteRecord r(dm());
        r.load(1);
        r.saver->Stale = c.staleFlagLeft;
        if (c.changedMeanwhile) {
            db::Statement st(conn(), QStringLiteral("update cadteste set dt_update = ?, id_usuario = ? where id_cadteste = 1"));
            st.bind(0, QDateTime(QDate(2024, 3, 1), QTime(10, 0, 30)));
            st.bind(1, bia);
            st.execute();
        }

        if (c.deleted) {
            r.saver->DeleteRecord();
        } else {
            EXPECT_THROW(r.saver->DeleteRecord(), SilentAbort);
        }

        EXPECT_EQ(count("select count(*) from cadteste"), c.deleted ? 0 : 1);
        EXPECT_EQ(r.table.recordCount(), c.deleted ? 0 : 1);
        EXPECT_EQ(count("select count(*) from log_record where lg_historico starting with 'Exclusão: ['"),
                  c.deleted ? 1 : 0);
        if (!c.deleted) {
            ASSERT_EQ(r.messages().size(), 1);
            EXPECT_EQ(r.messages()[0], "Os dados deste registro acabaram de ser modificados pelo usuário [Bia Lima]");
        }
        EXPECT_FALSE(dm().inTransaction());
    }
}

TEST_F(SaverTest, ADeleteNeedsTheDeleteRightAndARecordThatStillExists)
{
    addRow(1, "Ana", "A1");
    CadTesteRecord r(dm());
    r.load(1);
    r.rights.Options = 31 & ~accessright::Delete;
    try {
        r.saver->DeleteRecord();
        ADD_FAILURE();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), "Acesso negado !");
    }
    EXPECT_EQ(r.tx->starts, 0);

    r.rights.Options = 31;
    conn().executeImmediate("delete from cadteste");
    try {
        r.saver->DeleteRecord();
        ADD_FAILURE();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), "Registro não encontrado !");
    }
    EXPECT_EQ(r.messages(), QStringList{"Registro não encontrado !"});
    EXPECT_EQ(r.table.recordCount(), 1);
    EXPECT_FALSE(dm().inTransaction());
}

TEST_F(SaverTest, RetryPauseLetsEventsThrough)
{
    RetryPolicy p;
    p.pauseMs = 30;
    bool timerRan = false;
    QTimer::singleShot(5, [&] { timerRan = true; });
    QElapsedTimer t;
    t.start();
    p.pause();
    EXPECT_TRUE(timerRan);
    EXPECT_GE(t.elapsed(), 25);
}

} // namespace

// ------------------------------------------------------------------ detail rows sent together

// Saves a new record with the given item rows, its detail rows sent together or one by one; the
// item handler notes the error a row's write met, as the entry screens' line handlers do.
struct GroupedSave
{
    GroupedSave(db::Connection &c, bool together, const QString &code, const QList<int> &items) : r(c)
    {
        r.saver->DetailWritesTogether = together;
        r.items.OnUpdateRecord = [this](TDetailQuery &d, UpdateKind k) {
            try {
                d.ApplyRecord(k);
            } catch (const std::exception &e) {
                seen = QString::fromUtf8(e.what());
                throw;
            }
        };
        r.table.append();
        r.set("CT_NOME", "Peças");
        r.set("CT_CODIGO", code);
        for (int item : items) {
            r.items.append();
            r.items.fieldByName("ID_ITEM").setValue(item);
            r.items.fieldByName("IT_DESCRICAO").setValue(QStringLiteral("peça nº %1 – O'Brien").arg(item % 10));
            if (item % 10 % 3)
                r.items.fieldByName("IT_VALOR").setValue(QVariant::fromValue(Money::fromRaw(int64_t(item % 10) * 123457)));
            r.items.post();
        }
    }
    CadTesteRecord r;
    QString seen;
};

TEST_F(SaverTest, DetailRowsSentTogetherAreTheRowsWrittenOneByOne)
{
    for (bool together : {false, true}) {
        GroupedSave s(dm(), together, together ? QStringLiteral("B") : QStringLiteral("A"),
                      together ? QList<int>{11, 12, 13, 14, 15} : QList<int>{1, 2, 3, 4, 5});
        s.r.saver->SaveRecord();
        EXPECT_EQ(s.r.table.state(), DataSetState::Browse);
        EXPECT_FALSE(s.r.items.updatesPending());
    }
    const QString rows = QStringLiteral(
        "select list(r, '|') from (select mod(i.id_item, 10) || ':' || i.it_descricao || ':' || i.it_valor || ':'"
        " || i.id_usuario || ':' || iif(i.dt_update = c.dt_update, 'same', 'other') r"
        " from cadteste_item i join cadteste c on c.id_cadteste = i.id_cadteste where c.ct_codigo = '%1'"
        " order by i.id_item)");
    const QString oneByOne = text(rows.arg("A"));
    EXPECT_EQ(count("select count(*) from cadteste_item"), 10);
    EXPECT_FALSE(oneByOne.isEmpty());
    EXPECT_EQ(text(rows.arg("B")).toStdString(), oneByOne.toStdString());
}

TEST_F(SaverTest, ADetailRowThatFailsTogetherFailsAsItDoesAlone)
{
    QStringList messages, seen;
    for (bool together : {false, true}) {
        // The third row repeats the second's key.
        GroupedSave s(dm(), together, QStringLiteral("A"), {1, 2, 2, 3});
        EXPECT_THROW(s.r.saver->SaveRecord(), SilentAbort);
        EXPECT_EQ(s.r.table.state(), DataSetState::Insert);
        ASSERT_EQ(s.r.messages().size(), 1);
        messages << s.r.messages()[0];
        seen << s.seen;
    }
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_FALSE(seen[0].isEmpty());
    EXPECT_EQ(seen[1], seen[0]);   // inside the row handler in both ways
    EXPECT_EQ(count("select count(*) from cadteste"), 0);
    EXPECT_EQ(count("select count(*) from cadteste_item"), 0);
}

// A new record written by the generated insert leaves the duplicate look-ups a unique key of the
// table covers to the insert; the messages stay those of the look-ups, in their order, whether
// the record is refused for its duplicates alone or with other faults.
TEST_F(SaverTest, DuplicatesLeftToTheUniqueKeysAreToldAsTheLookUpsTellThem)
{
    addRow(1, "Ana", "A1");
    addRow(2, "Bia", "B1", 2);   // another company's sigla
    const QString dupKey = FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Código")});
    const QString dupSigla = FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Sigla")});
    const QString noName = QStringLiteral("É obrigatório o preenchimento do campo [Nome]");
    struct Case
    {
        int id;
        const char *nome, *sigla;
        QStringList messages;   // none: saved
    };
    const Case cases[] = {
        {1, "Outra", "Z1", {dupKey}},
        {1, "", "Z1", {dupKey, noName}},
        {3, "Outra", "A1", {dupSigla}},
        {3, "", "A1", {noName, dupSigla}},
        {1, "Outra", "A1", {dupKey, dupSigla}},
        {4, "Nova", "B1", {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(k.id).arg(k.nome, k.sigla).toStdString());
        CadTesteRecord r(dm());
        r.saver->InsertProc = nullptr;   // the generated insert
        TValidCommand &sigla = r.table.Commands().Add();
        sigla.FieldName = QStringLiteral("CT_CODIGO");
        sigla.DataSet = &r.table;
        sigla.ValidTable = QStringLiteral("CADTESTE");
        sigla.SetValidOptions({voCheckDuplic, voMultiEmpresa});
        r.table.append();
        r.set("ID_CADTESTE", k.id);
        r.set("CT_NOME", *k.nome ? QVariant(QString::fromUtf8(k.nome)) : QVariant());
        r.set("CT_CODIGO", QString::fromLatin1(k.sigla));

        // The look-ups run before the insert, as any other writer has them.
        r.table.ValidateRecord();
        const QStringList looked = r.messages();
        std::vector<std::pair<int, bool>> lookedKinds;
        for (int i = 0; i < r.table.Errors().Count(); ++i)
            lookedKinds.emplace_back(r.table.Errors().Items(i).Kind, r.table.Errors().Items(i).Ignorable);
        r.table.ClearErrors();
        EXPECT_EQ(looked, k.messages);

        if (k.messages.isEmpty()) {
            r.saver->SaveRecord();
            EXPECT_EQ(r.table.state(), DataSetState::Browse);
            EXPECT_EQ(count("select count(*) from cadteste where id_empresa = 1 and ct_codigo = 'B1'"), 1);
            continue;
        }
        EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);
        EXPECT_EQ(r.messages(), k.messages);
        std::vector<std::pair<int, bool>> kinds;
        for (int i = 0; i < r.table.Errors().Count(); ++i)
            kinds.emplace_back(r.table.Errors().Items(i).Kind, r.table.Errors().Items(i).Ignorable);
        EXPECT_EQ(kinds, lookedKinds);
        EXPECT_EQ(r.table.state(), DataSetState::Insert);
        EXPECT_EQ(r.waits, 0);
        EXPECT_EQ(count("select count(*) from cadteste"), 2);
        EXPECT_EQ(count("select count(*) from log_record"), 0);
    }
}

// A new record inserted through its procedure has its duplicate check sent with the insert, as a
// guard that refuses the record; on a database without the guard's procedure the check looks
// the duplicate up first, as any other writer does. Either way the message is the look-up's,
// nothing is written, and the duplicate the person chose to ignore is saved.
TEST_F(SaverTest, ADuplicateOfARecordInsertedThroughItsProcedureIsToldTheSameWithOrWithoutTheGuard)
{
    addRow(100, "Ana", "A1");   // away from the keys the procedure numbers
    const QString dupName = FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Nome")});
    ASSERT_EQ(count("select count(*) from rdb$procedures where rdb$procedure_name = 'SP_RECUSA_DUPLICADO'"), 1);
    qint64 stored = 1;
    for (const bool guard : {true, false}) {
        SCOPED_TRACE(guard ? "guard" : "look-up");
        if (!guard)
            conn().executeImmediate(QStringLiteral("drop procedure sp_recusa_duplicado"));
        CadTesteRecord r(dm());
        TValidCommand &nome = r.table.Commands().Add();
        nome.FieldName = QStringLiteral("CT_NOME");
        nome.DataSet = &r.table;
        nome.ValidTable = QStringLiteral("CADTESTE");
        nome.SetValidOptions({voCheckDuplic, voCanIgnore, voMultiEmpresa});
        r.table.append();
        r.set("CT_NOME", QStringLiteral("Ana"));
        r.set("CT_CODIGO", guard ? QStringLiteral("G1") : QStringLiteral("L1"));
        EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);
        ASSERT_EQ(r.messages(), QStringList{dupName});
        EXPECT_EQ(r.kindOf(0), rekDuplicate);
        EXPECT_TRUE(r.table.Errors().Items(0).Ignorable);
        EXPECT_EQ(r.table.state(), DataSetState::Insert);
        EXPECT_EQ(count("select count(*) from cadteste"), stored);
        EXPECT_EQ(count("select count(*) from log_record"), stored - 1);

        // Another name goes through at once; ignored, the duplicate is saved too.
        r.set("CT_NOME", guard ? QStringLiteral("Outra G") : QStringLiteral("Outra L"));
        r.saver->SaveRecord();
        EXPECT_EQ(r.table.state(), DataSetState::Browse);
        r.table.append();
        r.set("CT_NOME", QStringLiteral("Ana"));
        r.set("CT_CODIGO", guard ? QStringLiteral("G2") : QStringLiteral("L2"));
        EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);
        r.table.IgnoreErrors();
        r.saver->SaveRecord();
        EXPECT_EQ(r.table.state(), DataSetState::Browse) << r.messages().join(" | ").toStdString();
        stored += 2;
        EXPECT_EQ(count("select count(*) from cadteste"), stored);
    }
    EXPECT_EQ(count("select count(*) from cadteste where ct_nome = 'Ana'"), 3);
}

// Which look-ups the validation leaves to the insert: only a refusal the table's unique key on
// the same columns makes, that may not be ignored, numbers no code again and looks for no
// reference, of a new record of the table itself.
TEST_F(SaverTest, OnlyALookUpAUniqueKeyMakesIsLeftToTheInsert)
{
    struct Case
    {
        const char *field;
        TValidOptions options;
        const char *validTable;
        bool left;
    };
    const Case cases[] = {
        {"ID_CADTESTE", {voKey, voMultiEmpresa}, "CADTESTE", true},           // the primary key
        {"CT_CODIGO", {voCheckDuplic, voMultiEmpresa}, "cadteste", true},     // the unique constraint
        {"CT_CODIGO", {voCheckDuplic}, "CADTESTE", false},                    // all companies: no such key
        {"CT_CODIGO", {voCheckDuplic, voMultiEmpresa, voCanIgnore}, "CADTESTE", false},
        {"CT_CODIGO", {voCheckDuplic, voMultiEmpresa, voAutoIncrement}, "CADTESTE", false},
        {"CT_CODIGO", {voCheckDuplic, voForeign, voMultiEmpresa}, "CADTESTE", false},
        {"CT_NOME", {voCheckDuplic, voMultiEmpresa}, "CADTESTE", false},      // no unique key
        {"ID_CADTESTE", {voKey, voMultiEmpresa}, "CADTESTE_ITEM", false},     // another table
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.field) + " " + k.validTable);
        TSysTable t;
        RegisterTest::declareFields(t);
        t.Commands().Clear();
        SqlQuery q(&dm());
        t.SetQuery(&q);
        FixedAccessRights rights(31);
        t.AccessItem = &rights;
        TValidCommand &c = t.Commands().Add();
        c.FieldName = QString::fromLatin1(k.field);
        c.DataSet = &t;
        c.ValidTable = QString::fromLatin1(k.validTable);
        c.SetValidOptions(k.options);
        t.open();
        t.append();
        t.fieldByName("ID_CADTESTE").setValue(7);
        t.fieldByName("CT_NOME").setValue("Nome");
        t.fieldByName("CT_CODIGO").setValue("C7");
        t.InsertGuardsUniqueKeys = true;
        t.ValidateRecord();
        EXPECT_EQ(t.HasDeferredLookups(), k.left);
        // Without the writer's word nothing is left.
        t.InsertGuardsUniqueKeys = false;
        t.ValidateRecord();
        EXPECT_FALSE(t.HasDeferredLookups());
        // Another company's record: its own scope is not the look-up's.
        t.InsertGuardsUniqueKeys = true;
        t.fieldByName("ID_EMPRESA").setValue(2);
        t.ValidateRecord();
        EXPECT_FALSE(t.HasDeferredLookups());
    }
}

// A message the save adds after the validation (the screen's before-post rule) still finds the
// duplicate the insert would have refused listed before it.
TEST_F(SaverTest, ALaterMessageRunsTheLookUpsLeftToTheInsert)
{
    addRow(1, "Ana", "A1");
    CadTesteRecord r(dm());
    r.saver->InsertProc = nullptr;
    r.table.beforePostHandler = [](MemoryDataSet &t) {
        static_cast<TSysTable &>(t).AddError(QStringLiteral("Regra da tela"), nullptr, false, rekDatabase);
    };
    r.table.append();
    r.set("ID_CADTESTE", 1);
    r.set("CT_NOME", "Outra");

    EXPECT_THROW(r.saver->SaveRecord(), SilentAbort);

    EXPECT_EQ(r.messages(), QStringList({FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Código")}),
                                         QStringLiteral("Regra da tela")}));
    EXPECT_EQ(count("select count(*) from cadteste"), 1);
}
