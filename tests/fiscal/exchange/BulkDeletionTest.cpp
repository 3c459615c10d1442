// Bulk deletion: what survives by kind, table and branch; the refusals; every month of the range
// reopened per branch; one transaction.

#include "fiscal/exchange/BulkDeletion.h"
#include "fiscal/exchange/DeleteEntriesScreen.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Fixture: one test database per test, with a super user and a plain user added before each test
// body runs.
class BulkDeletionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // "chefe" gets the super flag and "ana" does not; the refusal test and the screen test
        // rely on the plain user lacking it.
        super = t.addUser(QStringLiteral("chefe"), true);
        plain = t.addUser(QStringLiteral("ana"), false);
    }
    // Builds a request for company 1 over all of March 2024, made by the super user, for the given
    // kinds and branches (branch 1 by default). No table is chosen here; each test sets the tables
    // it deletes from.
    DeletionRequest request(bool importados, bool normais, QList<int> filiais = {1})
    {
        DeletionRequest r;
        r.empresa = 1;
        r.userId = super;
        r.inicial = QDate(2024, 3, 1);
        r.final = QDate(2024, 3, 31);
        r.importados = importados;
        r.normais = normais;
        r.filiais = filiais;
        return r;
    }
    ExchangeTestDb t;
    // Ids returned by addUser; zero until SetUp runs.
    int super = 0, plain = 0;
};

} // namespace

TEST_F(BulkDeletionTest, KindsTablesAndBranchesChooseWhatGoes)
{
    // imp and norm pick imported and typed documents, the four flags pick tables, filiais picks
    // branches, and left is how many documents must survive across the four tables.
    struct Case { bool imp, norm; bool saida, entrada, servico, tomado; QList<int> filiais; int left; };
    // Per case: a fresh world of 4 tables x 2 branches x (imported, typed) in March, plus one
    // imported sale in April that never goes. 18 documents.
    const Case cases[] = {
        {true, false, true, true, true, true, {1}, 13},      // imported of branch 1
        {false, true, true, false, false, false, {1, 2}, 16}, // typed sales of both branches
        {true, true, false, true, false, true, {2}, 14},      // all purchases and services taken, branch 2
        {true, true, true, true, true, true, {1, 2}, 1},
    };
    // Each case builds its own database and super user, so one case's deletions cannot change the
    // next case's counts.
    for (const Case &c : cases) {
        ExchangeTestDb w;
        const int su = w.addUser(QStringLiteral("chefe"), true);
        for (auto table : {ExchangeTestDb::Saida, ExchangeTestDb::Entrada, ExchangeTestDb::Servico,
                           ExchangeTestDb::ServicoTomado})
            for (int filial : {1, 2})
                for (bool imported : {true, false})
                    w.addDocument(table, filial, QDate(2024, 3, 10), imported);
        // The 17th document: an imported service of branch 1 in March with one tax line, so
        // deleting services must take its line too. Worked: case one removes branch 1's four
        // imported March documents plus this one, so 18 − 5 = 13 remain; the last case removes all
        // 17 March documents, leaving only April's sale.
        const int line = w.addDocument(ExchangeTestDb::Servico, 1, QDate(2024, 3, 12), true);
        w.addServiceLine(1, line, ExchangeTestDb::ISS, M("100"));
        // Dated 1 April, after the range ends on 31 March, so it survives every case.
        w.addDocument(ExchangeTestDb::Saida, 1, QDate(2024, 4, 1), true);
        DeletionRequest r = request(c.imp, c.norm, c.filiais);
        // The request's default user comes from the fixture's database, not this one, so this
        // case's own super user replaces it.
        r.userId = su;
        r.saida = c.saida;
        r.entrada = c.entrada;
        r.servico = c.servico;
        r.servicoTomado = c.tomado;
        BulkDeletion(w.dm, *w.fiscal).Run(r);
        // The sum over the four document tables; April's sale is counted in lancamento_saida.
        const int left = w.count("select count(*) from lancamento_saida") + w.count("select count(*) from lancamento_entrada")
            + w.count("select count(*) from lancamento_servico") + w.count("select count(*) from lancamento_servico_ent");
        // The streamed values identify which case failed.
        EXPECT_EQ(left, c.left) << c.imp << c.norm << c.filiais.size();
        // The tax lines go with their document.
        EXPECT_EQ(w.count("select count(*) from item_lancamento_servico"),
                  w.count("select count(*) from lancamento_servico where id_lancamento = " + QString::number(line)));
    }
}

TEST_F(BulkDeletionTest, RefusalsAndTypedDocumentsNeedASuperUser)
{
    // A valid base request: imported sales of branch 1 in March. Each case below breaks exactly
    // one of its rules.
    DeletionRequest r = request(true, false);
    r.saida = true;
    struct Case { std::function<void(DeletionRequest &)> change; const char *message; };
    const Case cases[] = {
        {[](DeletionRequest &x) { x.final = QDate(2024, 2, 1); }, "Data inicial maior que data final !!!"},
        {[](DeletionRequest &x) { x.importados = false; }, "Você precisa selecionar um tipo !!!"},
        {[](DeletionRequest &x) { x.saida = false; }, "Você precisa selecionar um Lançamento !!!"},
        {[](DeletionRequest &x) { x.filiais.clear(); }, "É preciso selecionar pelo menos uma filial !!"},
    };
    t.addDocument(ExchangeTestDb::Saida, 1, QDate(2024, 3, 5), true);
    // Each case changes a copy, so every case starts again from the valid base.
    for (const Case &c : cases) {
        DeletionRequest x = r;
        c.change(x);
        // Validate returns the refusal text without touching the database; Run given the same
        // request must throw instead of deleting.
        EXPECT_EQ(BulkDeletion::Validate(x), QString::fromUtf8(c.message));
        EXPECT_THROW(BulkDeletion(t.dm, *t.fiscal).Run(x), SysError);
    }
    // The March sale survives all four refused runs.
    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 1);

    // A request for typed documents from a user without the super flag is refused with a throw,
    // even though it is otherwise valid.
    DeletionRequest typed = request(false, true);
    typed.saida = true;
    typed.userId = plain;
    t.addDocument(ExchangeTestDb::Saida, 1, QDate(2024, 3, 6), false);
    EXPECT_THROW(BulkDeletion(t.dm, *t.fiscal).Run(typed), SysError);
    // Both the imported sale and the typed sale remain.
    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 2);
}

TEST_F(BulkDeletionTest, EveryMonthOfTheRangeReopenedPerBranchAndAnErrorUndoesAll)
{
    // Sets status '2' on December and January for both branches; the run below must set each of
    // them to '0'.
    for (int filial : {1, 2}) {
        t.setMonthStatus(filial, QDate(2023, 12, 1), QLatin1Char('2'));
        t.setMonthStatus(filial, QDate(2024, 1, 1), QLatin1Char('2'));
    }
    DeletionRequest r = request(true, false, {1, 2});
    // Worked: stepping one month from 15 December lands on 15 January, past the final day of 10
    // January, so January is the month a stepped date would miss.
    r.inicial = QDate(2023, 12, 15);
    r.final = QDate(2024, 1, 10);
    r.saida = true;
    // No document falls in this range, yet the months must still be reopened.
    BulkDeletion(t.dm, *t.fiscal).Run(r);
    for (int filial : {1, 2}) {
        EXPECT_EQ(t.monthStatus(filial, QDate(2023, 12, 1)), QLatin1Char('0'));
        EXPECT_EQ(t.monthStatus(filial, QDate(2024, 1, 1)), QLatin1Char('0'));   // the stepped date skipped it
    }

    // A database error in the last table: statuses and earlier tables come back.
    for (int filial : {1, 2})
        t.setMonthStatus(filial, QDate(2024, 3, 1), QLatin1Char('2'));
    // This sale is deleted first, before the run reaches the failing table.
    t.addDocument(ExchangeTestDb::Saida, 1, QDate(2024, 3, 5), true);
    // The trigger makes any delete on lancamento_servico_ent raise a database exception. It fires
    // only before deletes, so the insert on the next line still succeeds.
    t.exec("CREATE EXCEPTION E_TEST 'bloqueado'");
    t.exec("CREATE TRIGGER TR_TEST FOR LANCAMENTO_SERVICO_ENT BEFORE DELETE AS BEGIN EXCEPTION E_TEST; END");
    t.addDocument(ExchangeTestDb::ServicoTomado, 1, QDate(2024, 3, 5), true);
    DeletionRequest failing = request(true, false, {1});
    failing.saida = failing.servicoTomado = true;
    // Any exception type is accepted, because the failure comes from the database and not from
    // validation.
    EXPECT_ANY_THROW(BulkDeletion(t.dm, *t.fiscal).Run(failing));
    // No transaction is left open after the failure.
    EXPECT_FALSE(t.conn().inTransaction());
    // The sale deleted earlier in the same run is back, so every table's deletion was rolled back
    // together.
    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 1);
    // Branch 1's March status is still '2', so the reopening was undone along with the deletions.
    EXPECT_EQ(t.monthStatus(1, QDate(2024, 3, 1)), QLatin1Char('2'));
}

TEST_F(BulkDeletionTest, ScreenPicksBranchesAndDeletes)
{
    // Records, in order, the message boxes the screen shows instead of displaying them.
    TestHooks hooks;
    // The screen runs as the plain user, who is given browse access to branches 1 and 2 of company
    // 1.
    t.ctl.UserId = plain;
    t.call("SP_EMP_ACESSO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_USUARIO", plain}, {"PAC_BROWSE", "S"}});
    t.call("SP_EMP_ACESSO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 2}, {"PID_USUARIO", plain}, {"PAC_BROWSE", "S"}});
    t.addDocument(ExchangeTestDb::Entrada, 1, QDate(2024, 3, 5), true);
    t.addDocument(ExchangeTestDb::Entrada, 2, QDate(2024, 3, 5), true);

    // Created without a parent and closed at the end of the test.
    auto *screen = new TsysDeleteLancamentos;
    screen->show();
    EXPECT_EQ(hooks.boxes.texts(), QStringList());
    // The screen opens on all of March 2024, and typed documents stay disabled for a user without
    // the super flag.
    EXPECT_EQ(screen->dtDataInicial->date(), QDate(2024, 3, 1));
    EXPECT_EQ(screen->dtDataFinal->date(), QDate(2024, 3, 31));
    EXPECT_FALSE(screen->chkLancamentoNormal->isEnabled());
    screen->chkEntrada->setChecked(true);
    EXPECT_TRUE(SaveScreenshot(screen, QStringLiteral("bulk_deletion.png")));

    // Before the picker is opened, no branch counts even though the current one would be checked.
    screen->btnExcluirClick();
    // The refusal arrives as a message box, not an exception; the last box shown is the one
    // checked.
    ASSERT_FALSE(hooks.boxes.shown.isEmpty());
    EXPECT_EQ(hooks.boxes.shown.last().text, QStringLiteral("É preciso selecionar pelo menos uma filial !!"));

    // Replaces showing the branch picker with saving its screenshot, so the picker never waits for
    // a user.
    screen->ShowPicker = [](TsysDlgSelMany &p) { EXPECT_TRUE(SaveScreenshot(&p, QStringLiteral("bulk_deletion_branches.png"))); };
    screen->BtnSelFilialClick();
    ASSERT_TRUE(screen->Filiais);
    // Only key "1" comes back selected, although the user may browse branch 2 as well.
    EXPECT_EQ(screen->Filiais->SelectedKeys(), QStringList{"1"});
    screen->btnExcluirClick();
    EXPECT_EQ(hooks.boxes.shown.last().text, QStringLiteral("Registros excluídos com sucesso."));
    // Branch 1's imported purchase is gone and branch 2's remains.
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 1);
    screen->close();
}
