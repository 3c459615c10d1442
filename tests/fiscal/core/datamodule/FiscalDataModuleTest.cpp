// The fiscal data module on a test database: the regime-tax tables, the caching rule of the
// look-ups, the month status with its reset of later months, balances and stored results,
// the branch accumulators and the existence checks.

#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/DbError.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh fixture: a seeded database with one regime and branches 1 and 2 of
// company 1 under it, and a module reading through the fixture's data module and control object.
// The test database is declared before the module, so the module is destroyed first and never
// outlives the connection it holds pointers into.
class FiscalModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.seedWorld();
        regime = db.addRegime("NORMAL");
        db.addBranch(1, 1, regime);
        db.addBranch(1, 2, regime);
        module = std::make_unique<TsysDataModules_Fiscal>(nullptr, &db.dm, &db.ctl);
    }

    // Reads the tax id column of every record by row index, in the table's own order, so the
    // expected lists below check both membership and ordering.
    QStringList taxIds(MemoryDataSet *t)
    {
        QStringList ids;
        const int index = t->fieldByName("ID_IMPOSTO").index();
        for (int r = 0; r < t->recordCount(); ++r)
            ids << t->valueAt(r, index).toString();
        return ids;
    }

    // Builds one status character per month of the given year for company 1. For example,
    // "221000000000" means January and February are '2', March is '1', and April through December
    // are '0'.
    QString statuses(int filial = 1, int year = 2024)
    {
        QString s;
        for (int m = 1; m <= 12; ++m)
            s += module->Get_SituacaoApuracao(1, filial, QDate(year, m, 1));
        return s;
    }

    // Statuses that have no stored row read as '0'. A fresh fixture therefore starts with twelve
    // zeros.
    FiscalTestDb db;
    int regime = 0;
    std::unique_ptr<TsysDataModules_Fiscal> module;
};

} // namespace

// Traced from the expected lists, visualization codes sort taxes as follows. "0" goes to all four
// sub-tables, "4" to entries and sales, "1" to entries only, "2" to sales only, "3" to services
// and "5" to services taken. "9" and the empty code stay only in the main table.
TEST_F(FiscalModule, RegimeTaxesAreDistributedByVisualizationEachTaxOnce)
{
    // One tax per visualization code, in regime order 1..8.
    const struct { int id; const char *visual; } taxes[] = {
        {30, "0"}, {31, "1"}, {32, "2"}, {33, "3"}, {34, "4"}, {35, "5"}, {36, "9"}, {37, ""}};
    // Regime order starts at 1. The later row of tax 34 uses order 0, so that row sorts ahead of
    // everything else.
    int order = 1;
    for (const auto &t : taxes) {
        db.addTax(t.id, QStringLiteral("IMPOSTO %1").arg(t.id), "99", t.visual, "0000");
        db.addRegimeTax(regime, t.id, "M", order++);
    }
    // The same tax again from a later date: shown once, with its first row.
    db.addRegimeTax(regime, 34, "D", 0, QDate(2024, 6, 1));

    // With keepOpen false, the regime query is closed once the five tables are filled, as checked
    // further down.
    module->LoadRegimeTaxes(regime, false);
    // Tax 34 heads the list because its order-0 row from June comes first. Its order-5 row is then
    // dropped as a repeat, so the main table holds 8 taxes, not 9.
    EXPECT_EQ(taxIds(module->tbImposto), QStringList({"34", "30", "31", "32", "33", "35", "36", "37"}));
    // Entries get tax 34 (code "4"), 30 (code "0") and 31 (code "1"), in the same relative order
    // as the main table.
    EXPECT_EQ(taxIds(module->tbImposto_Entrada), QStringList({"34", "30", "31"}));
    EXPECT_EQ(taxIds(module->tbImposto_Saida), QStringList({"34", "30", "32"}));
    EXPECT_EQ(taxIds(module->tbImposto_Servico), QStringList({"30", "33"}));
    EXPECT_EQ(taxIds(module->tbImposto_Servico_Tomado), QStringList({"30", "35"}));
    // The regime query is closed here because keepOpen was false.
    EXPECT_FALSE(module->qryImposto_Regime->isActive());

    // Every field comes from the tax register.
    module->tbImposto->first();
    // The regime rows carry only ids, so description, type and field labels all come from the tax
    // register.
    EXPECT_EQ(module->tbImposto->fieldByName("IM_DESCRICAO").asString(), "IMPOSTO 34");
    EXPECT_EQ(module->tbImposto->fieldByName("IM_TIPO").asString(), "99");
    EXPECT_EQ(module->tbImposto->fieldByName("ID_IMPOSTO").displayLabel(), "Cód Imposto");

    // Reloading gives the same tables; keepOpen leaves the regime query for the caller.
    module->LoadRegimeTaxes(regime, true);
    // A second load replaces the tables rather than appending, so the counts are unchanged.
    EXPECT_EQ(module->tbImposto->recordCount(), 8);
    EXPECT_EQ(module->tbImposto_Entrada->recordCount(), 3);
    EXPECT_TRUE(module->qryImposto_Regime->isActive());
    // The regime query itself still holds all 9 rows: the 8 taxes plus tax 34's second row. The
    // de-duplication happens only in the tables built from it.
    EXPECT_EQ(module->qryImposto_Regime->recordCount(), 9);

    // A branch without a regime: five empty tables.
    module->LoadRegimeTaxes(0, false);
    // Regime 0 matches nothing, and every table is emptied rather than left with the previous
    // regime's rows.
    for (MemoryDataSet *t : {module->tbImposto, module->tbImposto_Entrada, module->tbImposto_Saida,
                             module->tbImposto_Servico, module->tbImposto_Servico_Tomado})
        EXPECT_TRUE(t->isEmpty()) << t->objectName().toStdString();
}

// The reload must either succeed fully or leave every table as it was. A failure part way through
// must not leave half-filled tables or an open transaction behind.
TEST_F(FiscalModule, FailedReloadKeepsTheTablesItHad)
{
    // The regime ends up with two taxes, whose ids read back below as 5 and 13.
    db.addRegimeTax(regime, fiscal::ImpostoIcms, "M", 1);
    db.addRegimeTax(regime, fiscal::ImpostoPis, "M", 2);
    module->LoadRegimeTaxes(regime, false);
    ASSERT_EQ(module->tbImposto->recordCount(), 2);

    // The database fails on the second tax of a new regime.
    const int other = db.addRegime("OUTRO");
    db.addRegimeTax(other, fiscal::ImpostoIss, "M", 1);
    db.addRegimeTax(other, fiscal::ImpostoCofins, "M", 2);
    // The tax lookup procedure is replaced with one that raises the test exception for the tax id
    // 2. The rest of its body returns only four of its fields.
    db.exec("CREATE OR ALTER EXCEPTION E_TESTE 'falha simulada'");
    db.exec(QStringLiteral(
        "ALTER PROCEDURE SP_LOCATE_IMPOSTO (PID_IMPOSTO INTEGER) RETURNS (RID_IMPOSTO INTEGER, "
        "RIM_DESCRICAO VARCHAR(60), RIM_TITULO VARCHAR(60), RIM_TIPO CHAR(2), RIM_VISUALIZAR_LANCAMENTO CHAR(1), "
        "RIM_APURAR_PELA_MATRIZ CHAR(1), RIM_BASE CHAR(1), RIM_IMPOSTO CHAR(1), RIM_ISENTAS CHAR(1), "
        "RIM_OUTRAS CHAR(1), RIM_BASE_CLASSE_FISCAL CHAR(1), RIM_IMPOSTO_CLASSE_FISCAL CHAR(1), "
        "RIM_ISENTAS_CLASSE_FISCAL CHAR(1), RIM_OUTRAS_CLASSE_FISCAL CHAR(1), RID_USUARIO INTEGER, "
        "RDT_UPDATE TIMESTAMP) AS BEGIN IF (PID_IMPOSTO = 2) THEN EXCEPTION E_TESTE; "
        "SELECT ID_IMPOSTO, IM_DESCRICAO, IM_TIPO, IM_VISUALIZAR_LANCAMENTO FROM IMPOSTO "
        "WHERE ID_IMPOSTO = :PID_IMPOSTO "
        "INTO :RID_IMPOSTO, :RIM_DESCRICAO, :RIM_TIPO, :RIM_VISUALIZAR_LANCAMENTO; SUSPEND; END"));
    // The connection's procedure cache is cleared and the module's prepared lookup is unprepared.
    // Without this, the call could still run the prepared version of the procedure and never fail.
    db.conn().clearProcedureCache();
    module->lookupImposto().proc().unprepare();
    try {
        // The exception must reach the caller; reaching the next line means the reload swallowed
        // the failure.
        module->LoadRegimeTaxes(other, false);
        ADD_FAILURE() << "the reload did not fail";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.message().contains("falha simulada")) << e.message().toStdString();
    }
    // The old regime's ids are still in both the main table and the entries table.
    EXPECT_EQ(taxIds(module->tbImposto), QStringList({"5", "13"}));
    EXPECT_EQ(taxIds(module->tbImposto_Entrada), QStringList({"5", "13"}));
    EXPECT_FALSE(db.dm.ValtriServer->InTransaction());   // what the reload started, it ended
}

// The cache key is the regime, the tax and the date. The output name is not part of the key, and
// the force flag bypasses the cache.
TEST_F(FiscalModule, LookupRunsAgainOnlyWhenItsKeyChangesOrWhenForced)
{
    db.addRegimeTax(regime, fiscal::ImpostoIcms, "D", 1);
    // Held by reference so that its execution counter and held state can be read after each call.
    CachedProcLookup &l = module->lookupImpostoRegime();
    const QDate march(2024, 3, 31);
    // The first call runs the procedure, so the counter becomes 1.
    EXPECT_EQ(module->Get_ImpostoRegime(regime, fiscal::ImpostoIcms, march, "IR_PERIODO", "X").toString(), "D");
    EXPECT_EQ(l.executions(), 1);

    // The stored row changes; the same key reads the kept answer.
    db.exec("update imposto_regime set ir_periodo='Q'");
    // The row was changed in the database, but the same key returns the kept 'D'. Reading another
    // output of that same kept row also costs no execution.
    EXPECT_EQ(module->Get_ImpostoRegime(regime, fiscal::ImpostoIcms, march, "IR_PERIODO", "X").toString(), "D");
    EXPECT_EQ(module->Get_ImpostoRegime(regime, fiscal::ImpostoIcms, march, "IR_DEPENDE", 0).toInt(), 1);
    EXPECT_EQ(l.executions(), 1);
    // Forced, or with another key, it asks the database again.
    EXPECT_EQ(module->Get_ImpostoRegime(regime, fiscal::ImpostoIcms, march, "IR_PERIODO", "X", true).toString(), "Q");
    // Forcing re-runs the procedure and sees the 'Q' written above.
    EXPECT_EQ(l.executions(), 2);
    // Another date is another key, so the procedure runs a third time.
    EXPECT_EQ(module->Get_ImpostoRegime(regime, fiscal::ImpostoIcms, QDate(2024, 4, 30), "IR_PERIODO", "X").toString(),
              "Q");
    EXPECT_EQ(l.executions(), 3);
    // Missing or null outputs give the default.
    EXPECT_EQ(module->Get_ImpostoRegime(regime, fiscal::ImpostoIcms, march, "ID_VENCIMENTO", 7).toInt(), 7);
    // Tax 999 has no regime row, so the given default comes back instead of an error.
    EXPECT_EQ(module->Get_ImpostoRegime(regime, 999, march, "IR_PERIODO", "X").toString(), "X");

    // RefreshBranchData(1) forgets this look-up only.
    module->Get_ParametroFilial(1, 1, "PAR_ALIQ_FIXA_ISS", "N");
    // The parameter lookup's count is recorded here to prove that RefreshBranchData(1) neither
    // re-runs nor forgets it.
    const int parameterRuns = module->lookupParametroFilial().executions();
    // With argument 1, only the regime lookup is dropped. With 0 (below), the parameter lookup is
    // dropped as well.
    module->RefreshBranchData(1);
    EXPECT_FALSE(l.holds());
    EXPECT_TRUE(module->lookupParametroFilial().holds());
    module->Get_ParametroFilial(1, 1, "PAR_ALIQ_FIXA_ISS", "N");
    EXPECT_EQ(module->lookupParametroFilial().executions(), parameterRuns);
    module->RefreshBranchData(0);
    EXPECT_FALSE(module->lookupParametroFilial().holds());
}

// The branch lookup keys on the month of the date. Two days of March share one answer, while June
// reads the branch's row that is valid from June on.
TEST_F(FiscalModule, BranchLookupFollowsTheMonthOfTheDate)
{
    // From June the branch belongs to another regime.
    const int later = db.addRegime("DESDE JUNHO");
    // Adds a second history row for branch 1 of company 1, under the later regime from 1 June.
    db.addBranch(1, 1, later, 1, QDate(2024, 6, 1));
    EXPECT_EQ(module->Get_Filial(1, 1, QDate(2024, 3, 1), "ID_REGIME", 0).toInt(), regime);
    EXPECT_EQ(module->Get_Filial(1, 1, QDate(2024, 3, 25), "ID_UF", "").toString(), "BA");
    // 1 March and 25 March fall in the same month, so the second call reuses the kept row.
    EXPECT_EQ(module->lookupFilial().executions(), 1);   // same month: kept
    // Another month reads the row valid then (the date is part of the key).
    EXPECT_EQ(module->Get_Filial(1, 1, QDate(2024, 6, 1), "ID_REGIME", 0).toInt(), later);
    // Empty outputs give the default.
    EXPECT_EQ(module->Get_Filial(1, 1, QDate(2024, 6, 1), "FL_CGC", "sem").toString(), "sem");

    // The module's tables follow the branch's regime at the working month.
    db.addRegimeTax(later, fiscal::ImpostoIss, "M", 1);
    // Working month July falls after the June change, so refreshing reloads the tables from the
    // later regime, whose only tax is ISS.
    db.ctl.Mes = 7;
    module->RefreshBranchData(0);
    EXPECT_EQ(taxIds(module->tbImposto), QStringList({"12"}));
    // The type is looked up in the freshly loaded tables. Type "02" is not among them, so the
    // result is 0.
    EXPECT_EQ(module->GetImpostoByTipo("06"), fiscal::ImpostoIss);
    EXPECT_EQ(module->GetImpostoByTipo("02"), 0);
}

// Setting a month to '1' or '0' resets the rest of that year to '0', while '2' touches only its
// own month. The expected strings trace this for March and December.
TEST_F(FiscalModule, MonthStatusResetsTheLaterMonthsOfTheYear)
{
    const struct { int month; char status; const char *expected; } cases[] = {
        {3, '1', "221000000000"},   // March "1": April to December "0"
        {3, '2', "222222222222"},   // "2": only March
        {12, '0', "222222222220"},  // December: only December
        {3, '0', "220000000000"},
    };
    // Each case starts from all twelve months at '2', plus two control rows: January of the next
    // year and December of branch 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.month);
        for (int m = 1; m <= 12; ++m)
            module->Set_SituacaoApuracao(1, 1, QDate(2024, m, 1), '2');
        module->Set_SituacaoApuracao(1, 1, QDate(2025, 1, 1), '2');
        module->Set_SituacaoApuracao(1, 2, QDate(2024, 12, 1), '2');
        // Day 17 is used on purpose; any day addresses the whole month.
        module->Set_SituacaoApuracao(1, 1, QDate(2024, c.month, 17), QLatin1Char(c.status));
        EXPECT_EQ(statuses(), QString::fromLatin1(c.expected));
        // Another year and another branch are left alone.
        EXPECT_EQ(module->Get_SituacaoApuracao(1, 1, QDate(2025, 1, 1)), QLatin1Char('2'));
        EXPECT_EQ(module->Get_SituacaoApuracao(1, 2, QDate(2024, 12, 1)), QLatin1Char('2'));
    }
    // No row: "0". A refused status changes nothing.
    EXPECT_EQ(module->Get_SituacaoApuracao(2, 1, QDate(2024, 1, 1)), QLatin1Char('0'));
    // The refused status raises a database error. January keeps the '2' left by the last case, and
    // no transaction stays open.
    EXPECT_THROW(module->Set_SituacaoApuracao(1, 1, QDate(2024, 1, 1), 'X'), db::DbError);
    EXPECT_EQ(statuses().left(1), "2");
    EXPECT_FALSE(db.dm.ValtriServer->InTransaction());

    // Parameters are period '2' and status '1'. Period '1' of the same tax and month has no row,
    // so it reads '0'.
    module->Set_SituacaoImposto(1, 1, fiscal::ImpostoIcms, QDate(2024, 3, 5), '2', '1');
    EXPECT_EQ(module->Get_SituacaoImposto(1, 1, fiscal::ImpostoIcms, QDate(2024, 3, 1), '2'), QLatin1Char('1'));
    EXPECT_EQ(module->Get_SituacaoImposto(1, 1, fiscal::ImpostoIcms, QDate(2024, 3, 1), '1'), QLatin1Char('0'));

    // Read together, in the order asked: the months (a pending change of March reads "0" from
    // March on), then the periods.
    module->Set_SituacaoApuracao(1, 1, QDate(2024, 2, 1), '1');
    module->Set_SituacaoImposto(1, 1, fiscal::ImpostoPis, QDate(2024, 1, 1), '1', '2');
    // The batch read takes the months first, then the tax periods, each in the order given. It
    // must match the one-by-one calls exactly.
    const QList<QChar> together = module->Get_Situacoes(
        1, 1, {QDate(2024, 3, 9), QDate(2024, 1, 1), QDate(2024, 2, 1), QDate(2025, 1, 1)},
        {{fiscal::ImpostoIcms, QDate(2024, 3, 1), QLatin1Char('2')}, {fiscal::ImpostoPis, QDate(2024, 1, 1), QLatin1Char('1')},
         {fiscal::ImpostoIcms, QDate(2024, 3, 1), QLatin1Char('1')}});
    QList<QChar> oneByOne;
    for (const QDate &m : {QDate(2024, 3, 9), QDate(2024, 1, 1), QDate(2024, 2, 1), QDate(2025, 1, 1)})
        oneByOne << module->Get_SituacaoApuracao(1, 1, m);
    oneByOne << module->Get_SituacaoImposto(1, 1, fiscal::ImpostoIcms, QDate(2024, 3, 1), '2')
             << module->Get_SituacaoImposto(1, 1, fiscal::ImpostoPis, QDate(2024, 1, 1), '1')
             << module->Get_SituacaoImposto(1, 1, fiscal::ImpostoIcms, QDate(2024, 3, 1), '1');
    EXPECT_EQ(together, oneByOne);
    // The months read March '0', January '2', February '1' and next January '2'. Then ICMS period
    // 2 reads '0' (reset), PIS January period 1 reads '2', and ICMS period 1 reads '0'.
    EXPECT_EQ(QString(together.data(), together.size()), "0212020");   // February "1" put March's periods back to "0"
}

// Changing a month's status must not conflict between concurrent writers. A computation running in
// a snapshot must also keep any change committed during it, rather than overwrite it.
TEST_F(FiscalModule, UsersChangingOneMonthNeverWaitOnEachOtherAndTheComputationAppliesWhatItSaw)
{
    // A user reported imports refused with "deadlock; update conflicts with concurrent update"
    // while a colleague imported into the same month: both wrote the month's status row.
    for (int m = 1; m <= 12; ++m)
        module->Set_SituacaoApuracao(1, 1, QDate(2024, m, 1), '2');
    // Calls the status procedure directly on the given connection with status "0" and operation
    // "U" for March, the way a document import would.
    auto changeMonth = [](db::Connection &c) {
        db::callProcedure(c, QStringLiteral("SP_SITUACAO_APURACAO"),
                          {{QStringLiteral("PID_EMPRESA"), 1}, {QStringLiteral("PID_FILIAL"), 1},
                           {QStringLiteral("PEXERCICIO"), QDate(2024, 3, 10)}, {QStringLiteral("PST_APURADO"), "0"},
                           {QStringLiteral("POPERACAO"), QStringLiteral("U")}});
    };
    // Without waiting, a lock conflict raises at once instead of blocking, so a call that succeeds
    // proves there was no conflict.
    db::TransactionOptions noWait;
    noWait.wait = false;
    db::Connection other, third;
    other.open(db.fixture.params());
    third.open(db.fixture.params());

    // Two users' documents of March at once: neither waits for the other, even without waiting.
    other.startTransaction(noWait);
    changeMonth(other);
    third.startTransaction(noWait);
    EXPECT_NO_THROW(changeMonth(third));
    // Nobody else sees a change before it commits.
    EXPECT_EQ(statuses(), "222222222222");
    other.commit();
    third.commit();
    EXPECT_EQ(statuses(), "220000000000");
    // Both committed changes left one row each in the pending table, and reads already apply them:
    // March onward reads '0'.
    EXPECT_EQ(db.scalar("select count(*) from situacao_apuracao_pendente").toInt(), 2);

    // The month computed in a snapshot: a change committed after it began stays noted, so the
    // month reads "0" again afterwards instead of "computed" without that document.
    db::TransactionOptions snapshot;
    snapshot.isolation = db::TransactionOptions::Isolation::Snapshot;
    // The snapshot begins before the other user's change, so the write of '1' below cannot see
    // that change.
    db.conn().startTransaction(snapshot);
    module->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), '1');
    other.startTransaction(noWait);
    changeMonth(other);
    other.commit();
    db.conn().commit();
    EXPECT_EQ(statuses(), "220000000000");
    // The status still reads '0' from March. The change committed during the snapshot survives as
    // the one remaining pending row.
    EXPECT_EQ(db.scalar("select count(*) from situacao_apuracao_pendente").toInt(), 1);
    // The next write sees it and applies it.
    module->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), '1');
    EXPECT_EQ(statuses(), "221000000000");
    EXPECT_EQ(db.scalar("select count(*) from situacao_apuracao_pendente").toInt(), 0);
}

// Status writes run inside a transaction the caller opened. They must neither commit nor end it.
TEST_F(FiscalModule, StatusWritesJoinTheCallersTransaction)
{
    module->Set_SituacaoApuracao(1, 1, QDate(2024, 5, 1), '2');
    db.dm.BeginWork();
    // Setting March to '1' also resets April to December to '0', May included.
    module->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), '1');
    EXPECT_TRUE(db.dm.ValtriServer->InTransaction());   // not ended by the operation
    db.dm.RollbackWork();
    // Characters 3 to 5 are March, April and May. March and April are back to '0' (no row), and
    // May keeps its '2'.
    EXPECT_EQ(statuses().mid(2, 3), "002");             // March and May as they were
}

// ICMS is stored by period and PIS monthly. Values and balances are rounded to cents, half away
// from zero.
TEST_F(FiscalModule, StoredResultsRoundToCentsAndCarryTheirBalance)
{
    db.addRegimeTax(regime, fiscal::ImpostoIcms, "D", 1);
    db.addRegimeTax(regime, fiscal::ImpostoPis, "M", 2);
    const QDate march(2024, 3, 1);
    // 10.1251 rounds to 10.13, and -3.3349 rounds to -3.33.
    module->Gravar_Apuracao(1, 1, fiscal::ImpostoIcms, march, '1', M("10.1251"), M("-3.3349"));
    // A balance of 7.005 rounds to 7.01.
    module->Gravar_Apuracao(1, 1, fiscal::ImpostoIcms, march, '2', M("20"), M("7.005"));
    module->Gravar_Apuracao(1, 1, fiscal::ImpostoIcms, QDate(2024, 2, 1), '3', M("1"), M("55.55"));

    // The previous balance of the first period comes from the last period of February, which holds
    // 55.55.
    const auto first = module->Get_SaldoImposto(1, 1, fiscal::ImpostoIcms, march, 'D', '1');
    EXPECT_EQ(first.valor, M("10.13"));
    EXPECT_EQ(first.saldo, M("-3.33"));
    EXPECT_EQ(first.saldoAnterior, M("55.55"));   // February's last decêndio
    // The previous balance of the second period is the first period's own balance, -3.33.
    const auto second = module->Get_SaldoImposto(1, 1, fiscal::ImpostoIcms, march, 'D', '2');
    EXPECT_EQ(second.saldo, M("7.01"));
    EXPECT_EQ(second.saldoAnterior, M("-3.33"));  // the first decêndio of the month
    const auto together = module->Get_TotaisPeriodo(1, 1, fiscal::ImpostoIcms, march, 'D', '2');
    EXPECT_EQ((QList<Money>{together.saldo.valor, together.saldo.saldoAnterior, together.saldo.saldo}),
              (QList<Money>{M("20"), M("-3.33"), M("7.01")}));
    // Storing marks the period assessed.
    EXPECT_EQ(module->Get_SituacaoImposto(1, 1, fiscal::ImpostoIcms, march, '1'), QLatin1Char('2'));

    // January: a typed opening balance of the year stands for the previous one.
    module->Gravar_Apuracao(1, 1, fiscal::ImpostoPis, QDate(2023, 12, 1), '1', M("0"), M("40"));
    EXPECT_EQ(module->Get_SaldoImposto(1, 1, fiscal::ImpostoPis, QDate(2024, 1, 1), 'M', '1').saldoAnterior, M("40"));
    db.call("SP_SALDO_INICIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_IMPOSTO", fiscal::ImpostoPis},
                                 {"PSD_EXERCICIO", QDate(2023, 12, 1)}, {"PSD_SALDO", M("12.34")}, {"PTIPO", "U"}});
    EXPECT_EQ(module->Get_SaldoImposto(1, 1, fiscal::ImpostoPis, QDate(2024, 1, 1), 'M', '1').saldoAnterior,
              M("12.34"));

    // The year's accumulated value, for one branch and for all of them.
    module->Gravar_Apuracao(1, 2, fiscal::ImpostoIcms, march, '1', M("5"), M("0"));
    EXPECT_EQ(module->Get_Imposto_Acumulado(1, 1, fiscal::ImpostoIcms, march), M("11.13"));   // Feb 3 + Mar 1
    EXPECT_EQ(module->Get_Imposto_Acumulado(1, 0, fiscal::ImpostoIcms, march), M("16.13"));
    EXPECT_EQ(module->Get_SaldoImpostoAcumulado(1, 1, fiscal::ImpostoIcms, march, '2'), M("20"));
}

// Branch 0 sums all branches of the company. The rate is then weighted by value, and the value is
// rounded to cents.
TEST_F(FiscalModule, BranchAccumulatorsOfOneOrAllBranches)
{
    const QDate march(2024, 3, 1);
    module->Set_SaldoFilial(1, 1, "05", march, M("4.1234"), M("1000.005"));
    module->Set_SaldoFilial(1, 2, "05", march, M("6"), M("3000"));
    const auto one = module->Get_SaldoFilial(1, 1, "05", march);
    EXPECT_EQ(one.aliquota, M("4.1234"));   // the rate keeps its four decimals
    EXPECT_EQ(one.valor, M("1000.01"));     // the value is rounded to cents
    const auto all = module->Get_SaldoFilial(1, 0, "05", march);
    EXPECT_EQ(all.valor, M("4000.01"));
    // The combined rate is (4.1234 × 1000.01 + 6 × 3000) / 4000.01, weighted by each branch's
    // value.
    EXPECT_EQ(all.aliquota, (M("4.1234").mul(M("1000.01")) + M("6").mul(M("3000"))).div(M("4000.01")));
    // A branch's history rows do not count twice.
    db.addBranch(1, 2, regime, 1, QDate(2024, 2, 1));
    EXPECT_EQ(module->Get_SaldoFilial(1, 0, "05", march).valor, M("4000.01"));
    // A code with no row gives a zero amount, not an error.
    EXPECT_EQ(module->Get_SaldoFilial(1, 1, "00", march).valor, Money());

    // Company 0 raises an error that names the operation, and it leaves no transaction open.
    try {
        module->Get_SaldoFilial(0, 0, "05", march);
        ADD_FAILURE();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("Get_SaldoFilial: Código da empresa deve ser maior que ZERO !"));
    }
    EXPECT_FALSE(db.dm.ValtriServer->InTransaction());
}

// The message carries the name of the operation that reports it. For example, Get_SaldoApurado
// reports as Get_SaldoFilial, and both Total_Acf forms report as Total_Acf.
TEST_F(FiscalModule, CompanyBelowOneIsRefusedWithTheOperationsMessage)
{
    const QDate d(2024, 3, 1);
    const struct { const char *message; std::function<void()> call; } cases[] = {
        {"Get_SaldoFilial", [&] { module->Get_SaldoApurado(0, 1, 5, d, '1', fiscal::mvEntrada, false); }},
        {"Total_Acf", [&] { module->Total_Acf(-1, 0, 5, fiscal::mvSaida, "", d, 7, false, '1'); }},
        {"Total_Acf", [&] { module->Total_AcfPeriodo(0, 0, 5, fiscal::mvSaida, "", d, 7, true, '1', d); }},
        {"Get_Imposto_Acumulado", [&] { module->Get_Imposto_Acumulado(0, 0, 5, d); }},
    };
    for (const auto &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const EsysDatabaseError &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)
                                       + QString::fromUtf8(": Código da empresa deve ser maior que ZERO !"));
        }
    }
    // A movement argument of 3, with a valid company, is refused with the same exception type.
    EXPECT_THROW(module->Get_SaldoApurado(1, 1, 5, d, '1', 3, false), EsysDatabaseError);
}

TEST_F(FiscalModule, ExistenceChecksKeepTheLocatedRow)
{
    const QDate march(2024, 3, 1);
    // Nothing stored yet for that period and month.
    EXPECT_FALSE(module->Existe_OutroDebCre(1, 1, fiscal::ImpostoIcms, '1', march));
    db.call("SP_OUTRO_DEB_CRE", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_IMPOSTO", fiscal::ImpostoIcms},
                                 {"PDC_PERIODO", "1"}, {"PDC_EXERCICIO", QDate(2024, 3, 9)},
                                 {"PDC_DESC_DEBITO3", "DIF. ALIQUOTA"}, {"PDC_VAL_DEBITO3", M("9.99")},
                                 {"PDC_VAL_CREDITO1", M("1.5")}, {"PDC_VAL_CREDITO3", M("0.25")},
                                 {"PDC_ESP_VAL_CREDITO2", M("100")}});
    // The row was stored on 9 March; the check for 1 March finds it by month.
    EXPECT_TRUE(module->Existe_OutroDebCre(1, 1, fiscal::ImpostoIcms, '1', march));
    // After a positive check, the locate procedure's outputs still hold the found row for the
    // caller to read.
    EXPECT_EQ(module->spLocateOutroDebCre().findParam("RDC_DESC_DEBITO3")->value.toString(), "DIF. ALIQUOTA");
    EXPECT_EQ(module->Get_AbatDifAliq(1, 1, march, '1'), M("9.99"));
    EXPECT_EQ(module->Get_AbatDifAliq(1, 1, march, '2'), Money());
    const auto totals = module->Get_TotalOutroDebCre(1, 1, fiscal::ImpostoIcms, march, '1');
    // Other credit is 1.5 + 0.25 = 1.75. The special credit of 100 is left out.
    EXPECT_EQ(totals.outroCredito, M("1.75"));   // special entries are not part of it
    EXPECT_EQ(totals.outroDebito, M("9.99"));
    EXPECT_EQ(totals.estornoCredito, Money());
    const auto period = module->Get_TotaisPeriodo(1, 1, fiscal::ImpostoIcms, march, 'M', '1');
    EXPECT_EQ((QList<Money>{period.outros.outroCredito, period.outros.outroDebito, period.outros.estornoDebito,
                            period.outros.estornoCredito}),
              (QList<Money>{M("1.75"), M("9.99"), Money(), Money()}));

    EXPECT_FALSE(module->Existe_OutraReceita(1, 1, march, false));
    db.call("SP_OUTRA_RECEITA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"POR_EXERCICIO", QDate(2024, 2, 1)},
                                 {"POR_VAL_MERCADORIA", M("1000")}, {"POR_PER_MERCADORIA", M("8")},
                                 {"POR_VAL_COMBUSTIVEL", M("500")}, {"POR_PER_COMBUSTIVEL", M("1.6")},
                                 {"POR_VAL_MATERIA_PRIMA", M("200")}, {"POR_PER_MATERIA_PRIMA", M("8")}});
    db.call("SP_OUTRA_RECEITA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"POR_EXERCICIO", march},
                                 {"POR_VAL_MERCADORIA", M("10")}, {"POR_PER_MERCADORIA", M("32")}});
    EXPECT_TRUE(module->Existe_OutraReceita(1, 1, march, true));
    // With the flag set, the located value accumulates through March (1000 + 10 = 1010), while the
    // rate is March's own, 32.
    EXPECT_EQ(module->spLocateOutraReceita().findParam("ROR_VAL_MERCADORIA")->value.toMoney(), M("1010"));
    EXPECT_EQ(module->spLocateOutraReceita().findParam("ROR_PER_MERCADORIA")->value.toMoney(), M("32"));
    // Accumulated from a start of the caller's: March alone.
    EXPECT_TRUE(module->Existe_OutraReceitaAno(1, 1, march, march, true));
    EXPECT_EQ(module->spLocateOutraReceita().findParam("ROR_VAL_MERCADORIA")->value.toMoney(), M("10"));
    // The presumed profit leaves the raw material out: 80 + 8 in February, 3.20 in March.
    const auto lucro = module->Get_LucroAcumulado(1, 1, march);
    EXPECT_EQ(lucro.lucro, M("3.2"));
    EXPECT_EQ(lucro.acumulado, M("91.2"));
    EXPECT_EQ(lucro.receita, M("1710"));

    EXPECT_FALSE(module->Existe_NumeracaoFiscal("00"));
    const int livro = int(db.call("SP_INSERT_LIVRO_FISCAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                              {"PLV_DESCRICAO", "LIVRO DE ENTRADAS"}, {"PLV_TIPO", "00"}})
                              .value("RID_LIVRO")
                              .toInt());
    db.call("SP_INSERT_NUMERO_FISCAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_LIVRO", livro},
                                        {"PLV_ANO", 2024}, {"PLV_PAGINA", 2}, {"PLV_NUMERO", 1}, {"PLV_INICIAL", 2}});
    // A numbering row now exists for the book of type "00", and the located row names that book's
    // id. Type "01" has none.
    EXPECT_TRUE(module->Existe_NumeracaoFiscal("00"));
    EXPECT_EQ(module->spLocateNumeracaoFiscal().findParam("RID_LIVRO")->value.toInt(), livro);
    EXPECT_FALSE(module->Existe_NumeracaoFiscal("01"));
}

TEST_F(FiscalModule, TablesPrintersFormulasAndParameters)
{
    const int tabela = int(db.call("SP_INSERT_TABELA", {{"PTB_DESCRICAO", "SIMPLES"}}).value("RID_TABELA").toInt());
    // Brackets are matched by validity date and by range. The last bracket's final of 0 still
    // matches 5,000,000.
    const struct { const char *from, *to, *rate; QDate since; } brackets[] = {
        {"0", "180000", "4", QDate(2023, 1, 1)},
        {"0", "180000", "4.5", QDate(2024, 1, 1)},
        {"180000.0001", "360000", "7.3", QDate(2024, 1, 1)},
        {"360000.0001", "0", "9.5", QDate(2024, 1, 1)},
    };
    for (const auto &b : brackets)
        db.call("SP_INSERT_FAIXA_TABELA", {{"PID_TABELA", tabela}, {"PFX_EXERCICIO", b.since},
                                           {"PFX_INICIAL", M(b.from)}, {"PFX_FINAL", M(b.to)},
                                           {"PFX_PERCENTUAL", M(b.rate)}, {"PFX_ICMS", M("1.25")}});
    // In 2024, the 2024 row (4.5) applies rather than 2023's 4, with 180000 inclusive in the first
    // bracket.
    EXPECT_EQ(module->Get_FaixaTabela(tabela, QDate(2024, 5, 1), M("180000")).percentual, M("4.5"));
    EXPECT_EQ(module->Get_FaixaTabela(tabela, QDate(2024, 5, 1), M("200000")).percentual, M("7.3"));
    EXPECT_EQ(module->Get_FaixaTabela(tabela, QDate(2024, 5, 1), M("5000000")).percentual, M("9.5"));
    EXPECT_EQ(module->Get_FaixaTabela(tabela, QDate(2023, 5, 1), M("100")).percentual, M("4"));
    EXPECT_EQ(module->Get_FaixaTabela(tabela, QDate(2024, 5, 1), M("100")).icms, M("1.25"));
    // No bracket is valid in 2022, so found is false.
    EXPECT_FALSE(module->Get_FaixaTabela(tabela, QDate(2022, 5, 1), M("100")).found);

    const int fator = int(db.call("SP_INSERT_TABELA_FATOR", {{"PTF_DESCRICAO", "FATOR R"}})
                              .value("RID_TABELA_FATOR")
                              .toInt());
    db.call("SP_INSERT_TABELA_FATOR_FAIXA", {{"PID_TABELA_FATOR", fator}, {"PFX_INICIAL", M("0")},
                                             {"PFX_FINAL", M("0.28")}, {"PID_TABELA", tabela},
                                             {"PFX_EXERCICIO", QDate(2024, 1, 1)}});
    // 0.1 lies within 0 to 0.28 and maps to the table; 0.5 matches no range and gives 0.
    EXPECT_EQ(module->Get_TabelaFatorFaixa(fator, QDate(2024, 5, 1), M("0.1")), tabela);
    EXPECT_EQ(module->Get_TabelaFatorFaixa(fator, QDate(2024, 5, 1), M("0.5")), 0);

    db.call("SP_INSERT_ECF", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_ECF", 3}, {"PECF_DESCRICAO", "CAIXA"},
                              {"PECF_NUMERO", "001"}, {"PECF_SERIE_FABRICACAO", "BE0123"}});
    EXPECT_EQ(module->Get_ECF(1, 1, 3, "ECF_SERIE_FABRICACAO", "").toString(), "BE0123");
    // The grand total keeps four decimals, unlike the cent-rounded results above.
    module->Set_EcfSaldo(1, 1, 3, 41, 2, M("98765.4321"));
    const auto saldo = module->Get_EcfSaldo(1, 1, 3);
    EXPECT_EQ(saldo.reducaoZ, 41);
    EXPECT_EQ(saldo.intervencao, 2);
    EXPECT_EQ(saldo.grandeTotal, M("98765.4321"));

    // Ids far above the sample formulas the schema installs.
    db.call("SP_INSERT_FORMULA", {{"PID_FORMULA", 904}, {"PFO_DESCRICAO", "ICMS"},
                                  {"PFO_FORMULA", "Apuracao.Valor := 1; Apuracao.Gravar;"}});
    EXPECT_EQ(module->Get_Formula(904), "Apuracao.Valor := 1; Apuracao.Gravar;");
    // A missing formula reads as empty text.
    EXPECT_EQ(module->Get_Formula(905), "");
    // Many at once, a text longer than a row carries among them; an id without a formula has none.
    QString longer = QStringLiteral("{ comentário }\n");
    while (longer.size() < 9000)
        longer += QStringLiteral("Apuracao.Valor := Apuracao.Valor + 1;\n");
    db.call("SP_INSERT_FORMULA", {{"PID_FORMULA", 906}, {"PFO_DESCRICAO", "LONGA"}, {"PFO_FORMULA", longer}});
    // Id 906 asked twice yields one entry. The missing 905 has no key at all, so the size is 2,
    // and the 9000-character text comes back whole.
    const QHash<int, QString> formulas = module->Get_Formulas({906, 905, 904, 906});
    EXPECT_EQ(formulas.size(), 2);
    EXPECT_EQ(formulas.value(904), "Apuracao.Valor := 1; Apuracao.Gravar;");
    EXPECT_EQ(formulas.value(906), longer);
    EXPECT_FALSE(formulas.contains(905));

    for (int f : {1, 2})
        db.call("SP_INSERT_PARAMETRO_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", f},
                                               {"PPAR_NUMERO_EMPREGADO", f * 10}});
    // Branch 0 sums all branches (10 + 20 = 30); branch 2 alone gives 20.
    EXPECT_EQ(module->Get_TotalEmpregado(1, 0), 30);
    EXPECT_EQ(module->Get_TotalEmpregado(1, 2), 20);
    db.exec("update parametro_filial set par_numero_empregado = 1");
    // The update is not seen because the answer kept for company 1 is reused. Only forcing reads
    // the new 1 + 1 = 2.
    EXPECT_EQ(module->Get_TotalEmpregado(1, 0), 30);         // the same company: kept
    EXPECT_EQ(module->Get_TotalEmpregado(1, 0, true), 2);    // forced
}

TEST_F(FiscalModule, AccountingValueCountsIpiAndSubstitutionOnlyForContributors)
{
    // Registers an IPI tax, whose returned id is used in the cases.
    const int ipi = db.addTax(0, "IPI", "03", "4", "0300");
    const struct { int tax; int person; bool counts; } cases[] = {
        {fiscal::ImpostoIcms, 2, true}, {ipi, 1, true}, {ipi, 2, false}, {ipi, 99, false}};
    // ICMS counts for person type 2. IPI counts only for type 1, and not for types 2 or 99.
    for (const auto &c : cases)
        EXPECT_EQ(module->Soma_ValorContabil(c.tax, 1, c.person), c.counts) << c.tax << " " << c.person;
}

TEST_F(FiscalModule, MonthQueriesOfTheFormulaLibrary)
{
    // The rows are inserted directly with positional values, so the column order follows the
    // table's definition.
    db.exec("insert into apuracao_imposto_mes values (1, 1, '2024-03-01', 'S', 'N', 'N', 'S', 100, 5)");
    db.exec("insert into apuracao_imposto_mes values (1, 2, '2024-03-01', 'N', 'N', 'N', 'S', 50, 0)");
    db.exec("insert into apuracao_servico_retencao values (1, 1, '2024-03-01', 'S', 70, 3.5)");
    SqlQuery q;
    // 20 March addresses the whole month, so both branches' March rows come back.
    module->Abrir_ApuracaoImpostoMes(q, 1, QDate(2024, 3, 20));
    EXPECT_EQ(q.recordCount(), 2);
    module->Abrir_ApuracaoServicoRetencao(q, 1, QDate(2024, 3, 1));
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("AP_VALOR").asMoney(), M("70"));
}
