// The assessment run without its screen: the periods of each kind by month, the statuses it keeps
// (and those it must not restore by itself), the order of months, a failing formula in the middle
// of a run, the decêndio's balance carried to the next, the year run, and a document saved between
// two runs.

#include "fiscal/assessment/AssessmentPeriods.h"
#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/script/Interpreter.h"
#include "tests/fiscal/assessment/AssessmentTestDb.h"

#include <gtest/gtest.h>

using assessment::AssessmentRun;
using Sel = assessment::AssessmentRun::Selection;

namespace {

// Value: exits' tax minus entries' tax; balance: the previous balance plus 1.
const char *kExitsLessEntriesFormula = "begin\n"
                                       "  Apuracao.Valor := Apuracao.Valor_Imposto(mvSaida) - Apuracao.Valor_Imposto(mvEntrada);\n"
                                       "  Apuracao.Valor_Sd_Credor := Apuracao.Valor_Sd_Anterior + 1;\n"
                                       "  Apuracao.Gravar;\n"
                                       "end.\n";

TaxLine icms(const char *cfop, const char *base, const char *imposto)
{
    return {kIcms, QString::fromLatin1(cfop), M(base), M(imposto), M("18")};
}

class Run : public ::testing::Test
{
protected:
    // A regime of the given taxes and kinds, each with the formula, and branch 1 in it.
    void regime(const QList<std::pair<int, char>> &taxes,
                const QString &formula = QString::fromLatin1(kExitsLessEntriesFormula))
    {
        regimeId = db.addRegime("TESTE");
        const int f = db.addFormula("TESTE", formula);
        int order = 1;
        for (const auto &[tax, kind] : taxes) {
            db.addRegimeTax(regimeId, tax, QString(QChar(kind)), order++);
            db.setFormula(regimeId, tax, f);
        }
        db.addBranch(1, 1, regimeId);
        run = std::make_unique<AssessmentRun>(*db.fiscal, db.snapshot());
    }

    AssessmentTestDb db;
    int regimeId = 0;
    std::unique_ptr<AssessmentRun> run;
};

} // namespace

TEST(AssessmentPeriods, KindByMonthGivesPeriodsAndCharacters)
{
    const struct
    {
        char kind;
        int month;
        const char *chars;
        const char *firstCaption;
    } rows[] = {
        {'D', 1, "123", "1º Decêndio"}, {'M', 2, "1", "Mensal"},       {'Q', 5, "12", "1º Quinzena"},
        {'T', 1, "", ""},               {'T', 2, "", ""},              {'T', 3, "1", "1º Trimestre"},
        {'T', 6, "2", "2º Trimestre"},  {'T', 9, "3", "3º Trimestre"}, {'T', 12, "4", "4º Trimestre"},
        {'X', 3, "", ""},
    };
    for (const auto &r : rows) {
        QString chars;
        const QList<assessment::Period> periods = assessment::PeriodsOf(QLatin1Char(r.kind), r.month);
        for (const auto &p : periods)
            chars += p.periodo;
        EXPECT_EQ(chars, QString::fromLatin1(r.chars)) << r.kind << r.month;
        if (!periods.isEmpty())
            EXPECT_EQ(periods.first().caption, QString::fromUtf8(r.firstCaption)) << r.kind << r.month;
        EXPECT_EQ(assessment::HasNodeInMonth(QLatin1Char(r.kind), r.month), r.kind != 'T' || r.month % 3 == 0);
    }
    EXPECT_EQ(assessment::PeriodCaption(QLatin1Char('D'), QLatin1Char('2'), 0, true), QStringLiteral("2º Decendio"));
    EXPECT_EQ(assessment::TaxCaption(QStringLiteral("ICMS"), QLatin1Char('Q'), QDate(2024, 1, 1)),
              QStringLiteral("ICMS - Quinzenal (01/01/2024)"));
    EXPECT_EQ(assessment::TaxCaption(QStringLiteral("ICMS"), QChar(), QDate(2024, 1, 1)), QStringLiteral("ICMS"));
    // The settings given with the database are in force "always" (01/01/2000): no date on the node.
    EXPECT_EQ(assessment::TaxCaption(QStringLiteral("ICMS"), QLatin1Char('M'), QDate(2000, 1, 1)),
              QStringLiteral("ICMS - Mensal"));
    EXPECT_EQ(assessment::TaxCaption(QStringLiteral("ICMS"), QLatin1Char('M'), QDate()), QStringLiteral("ICMS - Mensal"));
}

TEST_F(Run, MonthsHoldTheRegimesTaxesInOrderWithTheirPeriods)
{
    regime({{kIcms, 'D'}, {kPis, 'Q'}, {kCofins, 'T'}, {kIss, 'M'}});
    const struct
    {
        int month;
        const char *taxes;   // kind and period characters of each tax node, in order
    } rows[] = {{2, "D123 Q12 M1"}, {3, "D123 Q12 T1 M1"}, {12, "D123 Q12 T4 M1"}};
    for (const auto &r : rows) {
        run->BuildMonth(r.month);
        QStringList got;
        for (const auto &t : run->Month(r.month).Taxes) {
            QString s(t->Kind);
            for (const auto &p : t->Periods)
                s += p->Periodo;
            got << s;
        }
        EXPECT_EQ(got.join(' '), QString::fromLatin1(r.taxes)) << r.month;
    }
    const auto &t = *run->Month(3).Taxes.front();
    EXPECT_EQ(t.Caption, QStringLiteral("ICMS - Decendial"));
    EXPECT_EQ(t.Periods[1]->Formula, QString::fromLatin1(kExitsLessEntriesFormula));
    EXPECT_FALSE(t.TotalsLoaded());
}

TEST_F(Run, ABranchWithoutARegimeIsToldSo)
{
    db.addBranch(1, 1, 0);
    db.setBranchRegime(1, 1, 0);   // a branch written without one gets the sample regime
    AssessmentRun r(*db.fiscal, db.snapshot());
    try {
        r.BuildMonth(1);
        FAIL() << "built without a regime";
    } catch (const std::exception &e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("não tem regime tributário")), -1) << e.what();
    }
}

TEST_F(Run, StatusesAreKeptAndNeverRestoredBehindAChange)
{
    regime({{kIcms, 'M'}, {kPis, 'Q'}});
    db.addDocument('S', QDate(2024, 1, 5), 1, {icms("5.102", "1000", "180")});
    EXPECT_EQ(run->RootStatus(), 0);

    run->RunSelection(Sel::ofMonth(1));
    // Every period stored: the run's refresh makes the month assessed.
    EXPECT_EQ(db.periodStatus(1, kIcms, '1'), QLatin1Char('2'));
    EXPECT_EQ(db.periodStatus(1, kPis, '2'), QLatin1Char('2'));
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('2'));
    EXPECT_EQ(run->Month(1).Status, QLatin1Char('2'));
    EXPECT_EQ(run->RootStatus(), 1);

    // A document saved (entries write "0"), an adjustment (the adjustments write "1") and F5: each
    // leaves the month to be assessed again; the refresh must not put "2" back.
    const std::function<void()> changes[] = {
        [&] { db.setMonthStatus(1, '0'); },
        [&] { db.setMonthStatus(1, '1'); },
        [&] { run->Update(1); },
    };
    for (const auto &change : changes) {
        run->RunSelection(Sel::ofMonth(1));
        ASSERT_EQ(db.monthStatus(1), QLatin1Char('2'));
        change();
        run->RefreshStatuses();
        EXPECT_NE(db.monthStatus(1), QLatin1Char('2'));
        EXPECT_NE(run->PeriodStatus(*run->Month(1).Taxes[0]->Periods[0]), QLatin1Char('2'));
        EXPECT_NE(db.periodStatus(1, kIcms, '1'), QLatin1Char('2'));
    }
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('1'));
    EXPECT_EQ(run->RootStatus(), 1);
}

TEST_F(Run, EarlierMonthsMustBeAssessedFirst)
{
    regime({{kIcms, 'M'}});
    for (const Sel &s : {Sel::ofMonth(3), Sel::ofTax(2, 0), Sel::ofPeriod(2, 0, 0)}) {
        try {
            run->BuildMonth(s.month);
            run->RunSelection(s);
            FAIL() << "ran month " << s.month;
        } catch (const std::exception &e) {
            // Which month waits, and how to assess it.
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.startsWith(QStringLiteral("Os meses anteriores devem ser apurados !\nO mês de Janeiro/%1 ainda não foi apurado")
                                            .arg(db.snapshot().ano)))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("<F9>")));
        }
    }
    EXPECT_EQ(db.scalar("select count(*) from apuracao_imposto").toInt(), 0);
    try {
        run->RunSelection(Sel());
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Selecione um mês na lista de meses !");
    }
}

// A new user's first F9 was on the working month, with the months before it never assessed.
TEST_F(Run, TheMonthsBeforeAreAssessedOnRequest)
{
    regime({{kIcms, 'M'}});
    EXPECT_EQ(run->FirstMonthNotAssessed(1), 0);
    EXPECT_EQ(run->FirstMonthNotAssessed(4), 1);
    run->RunSelection(Sel::ofMonth(1));
    ASSERT_EQ(db.monthStatus(1), QLatin1Char('2'));
    EXPECT_EQ(run->FirstMonthNotAssessed(4), 2);

    run->AssessMonthsBefore(4);
    for (int m = 1; m <= 3; ++m)
        EXPECT_EQ(db.monthStatus(m), QLatin1Char('2')) << m;
    EXPECT_EQ(db.monthStatus(4), QLatin1Char('0'));
    EXPECT_EQ(run->FirstMonthNotAssessed(4), 0);
    EXPECT_TRUE(run->EarlierMonthsMessage(4).isEmpty());
    run->RunSelection(Sel::ofMonth(4));
    EXPECT_EQ(db.monthStatus(4), QLatin1Char('2'));
    EXPECT_EQ(run->RootStatus(), 1);
    // Nothing before January: nothing is run.
    run->AssessMonthsBefore(1);
}

TEST_F(Run, AFailingPeriodStopsTheRunAndKeepsWhatEarlierPeriodsStored)
{
    regime({{kIcms, 'D'}, {kPis, 'M'}});
    // The third decêndio fails; the first two stored their results.
    const int failing = db.addFormula("FALHA", "begin\n"
                                               "  if Apuracao.Periodo = perTerceiro then\n"
                                               "    raise Exception.Create('falhou no terceiro');\n"
                                               "  Apuracao.Valor := 5;\n"
                                               "  Apuracao.Gravar;\n"
                                               "end.");
    db.setFormula(regimeId, kIcms, failing);
    run = std::make_unique<AssessmentRun>(*db.fiscal, db.snapshot());
    try {
        run->RunSelection(Sel::ofMonth(1));
        FAIL();
    } catch (const script::ScriptError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("falhou no terceiro"));
        EXPECT_EQ(e.line(), 3);
    }
    EXPECT_EQ(db.stored(1, kIcms, '1').first, M("5"));
    EXPECT_EQ(db.stored(1, kIcms, '2').first, M("5"));
    EXPECT_EQ(db.periodStatus(1, kIcms, '2'), QLatin1Char('2'));
    EXPECT_EQ(db.periodStatus(1, kIcms, '3'), QLatin1Char('0'));
    EXPECT_EQ(db.scalar("select count(*) from apuracao_imposto where id_imposto=:i", {{"i", kPis}}).toInt(), 0);
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('1'));
    EXPECT_FALSE(run->Running());

    // A syntax error: line and column, and the period to be assessed again.
    run->BuildMonth(1);
    try {
        run->RunSelection(Sel::ofPeriod(1, 0, 0), QStringLiteral("begin\n  Apuracao.Valor := ;\nend."));
        FAIL();
    } catch (const script::ScriptError &e) {
        EXPECT_EQ(e.kind(), script::ScriptError::Kind::Syntax);
        EXPECT_EQ(e.line(), 2);
        EXPECT_GT(e.column(), 1);
    }
    EXPECT_EQ(db.periodStatus(1, kIcms, '1'), QLatin1Char('0'));

    // A formula that never ends is stopped by the step limit.
    script::Interpreter::Limits limits;
    limits.maxSteps = 10000;
    run->Interpreter().setLimits(limits);
    try {
        run->RunSelection(Sel::ofPeriod(1, 0, 1), QStringLiteral("while True do begin end;"));
        FAIL();
    } catch (const script::ScriptError &e) {
        EXPECT_EQ(e.kind(), script::ScriptError::Kind::Limit);
    }
    EXPECT_EQ(db.periodStatus(1, kIcms, '2'), QLatin1Char('0'));
}

TEST_F(Run, OnlyADecendioCarriesItsBalanceToTheNextPeriod)
{
    const QString formula = QStringLiteral("begin Apuracao.Valor_Sd_Credor := 10.1234 + Apuracao.Valor_Sd_Anterior; "
                                           "Apuracao.Gravar; end.");
    regime({{kIcms, 'D'}, {kPis, 'Q'}, {kIss, 'M'}, {kCofins, 'T'}}, formula);
    db.setMonthStatus(1, '2');
    db.setMonthStatus(2, '2');
    run->BuildMonth(3);
    const auto &taxes = run->Month(3).Taxes;
    run->RunSelection(Sel::ofPeriod(3, 0, 0));
    EXPECT_EQ(taxes[0]->Periods[1]->Valor_Sd_Anterior, M("10.1234"));   // four decimals, not the stored 10.12
    EXPECT_EQ(db.stored(3, kIcms, '1').second, M("10.12"));
    run->RunSelection(Sel::ofPeriod(3, 0, 1));
    EXPECT_EQ(taxes[0]->Periods[2]->Valor_Sd_Anterior, M("20.2468"));
    run->RunSelection(Sel::ofPeriod(3, 1, 0));
    EXPECT_EQ(taxes[1]->Periods[1]->Valor_Sd_Anterior, Money());
    // Monthly and quarterly taxes have one period: nothing to carry into.
    run->RunSelection(Sel::ofPeriod(3, 2, 0));
    run->RunSelection(Sel::ofPeriod(3, 3, 0));
    EXPECT_EQ(taxes[3]->Periods[0]->Periodo, QLatin1Char('1'));
}

TEST_F(Run, AYearRunComputesEveryMonthAgainAndMarksEachAssessedInOrder)
{
    regime({{kIcms, 'M'}});
    db.addDocument('S', QDate(2024, 1, 10), 1, {icms("5.102", "100", "18")});
    run->PrepareMonth(1, true);
    // A line added behind the month's back (no status written): only a forced computation sees it.
    db.addDocument('S', QDate(2024, 1, 11), 1, {icms("5.102", "50", "9")});
    db.addDocument('E', QDate(2024, 7, 3), 1, {icms("1.102", "20", "2.5")});

    QList<int> order;
    run->SelectionMoved = [&](const Sel &s) {
        if (s.kind == Sel::Month) {
            order << s.month;
            // Every earlier month is assessed when the next one starts.
            for (int m = 1; m < s.month; ++m)
                EXPECT_EQ(db.monthStatus(m), QLatin1Char('2')) << m;
        }
    };
    run->RunSelection(Sel::root());
    EXPECT_EQ(order, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(db.monthStatus(m), QLatin1Char('2')) << m;
    EXPECT_EQ(db.stored(1, kIcms).first, M("27"));
    EXPECT_EQ(db.stored(7, kIcms).first, M("-2.5"));
    // Balance: 1 more each month, carried from January on.
    EXPECT_EQ(db.stored(12, kIcms).second, M("12"));
    EXPECT_EQ(run->RootStatus(), 2);
}

TEST_F(Run, AYearRunStoppedByAFailingTaxLeavesNoStaleTotalsOfTheOthers)
{
    regime({{kPis, 'M'}, {kIcms, 'M'}});
    db.setFormula(regimeId, kPis, db.addFormula("FALHA", "begin raise Exception.Create('falhou'); end."));
    run = std::make_unique<AssessmentRun>(*db.fiscal, db.snapshot());
    db.addDocument('S', QDate(2024, 1, 10), 1, {icms("5.102", "100", "18")});
    run->BuildMonth(1);
    run->PrepareMonth(1, true);
    assessment::AssessmentTax &icmsTax = *run->Month(1).Taxes[1];
    ASSERT_EQ(icmsTax.Periods[0]->Imposto[1], M("18"));   // [1]: the exits
    // A line added behind the month's back; the year run computes January again and stops at PIS,
    // before the ICMS formula read its totals.
    db.addDocument('S', QDate(2024, 1, 11), 1, {icms("5.102", "10", "1.8")});
    EXPECT_THROW(run->RunSelection(Sel::root()), script::ScriptError);
    // What the screen shows of the ICMS: the month's new totals, never those read before.
    if (!icmsTax.TotalsLoaded())
        run->LoadTotals(icmsTax);
    EXPECT_EQ(icmsTax.Periods[0]->Imposto[1], M("19.8"));
}

TEST_F(Run, ADocumentSavedBetweenTwoRunsIsCounted)
{
    regime({{kIcms, 'M'}});
    db.addDocument('S', QDate(2024, 1, 10), 1, {icms("5.102", "100", "18")});
    run->RunSelection(Sel::ofMonth(1));
    EXPECT_EQ(db.stored(1, kIcms).first, M("18"));
    // What the sales screen does on save: the line, and the month back to "0".
    db.addDocument('S', QDate(2024, 1, 20), 1, {icms("5.102", "10", "1.8")});
    db.setMonthStatus(1, '0');
    run->RunSelection(Sel::ofPeriod(1, 0, 0));
    EXPECT_EQ(db.stored(1, kIcms).first, M("19.8"));
}

TEST_F(Run, F9DuringARunIsIgnored)
{
    regime({{kIcms, 'D'}});
    int nested = 0;
    run->LetEventsThrough = [&] {
        if (run->Running()) {
            ++nested;
            run->RunSelection(Sel::root());   // ignored: no second run, no error
        }
    };
    run->RunSelection(Sel::ofMonth(1));
    EXPECT_GT(nested, 0);
    EXPECT_EQ(db.monthStatus(2), QLatin1Char('0'));
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('2'));
}

// The periods of a run share a transaction of the run's own. Another user's row in the way
// rolls it back; the run then goes on write by write, waiting as each write does alone, and
// stores every period. A screen that takes events between periods finds none open.
TEST_F(Run, AnotherUsersRowInTheWayMakesTheRunWaitAndStoreEveryPeriod)
{
    regime({{kIcms, 'D'}, {kPis, 'M'}});
    db.addDocument('S', QDate(2024, 1, 5), 1, {icms("5.102", "1000", "180")});
    run->RunSelection(Sel::ofMonth(1));
    ASSERT_EQ(db.monthStatus(1), QLatin1Char('2'));
    db.setFormula(regimeId, kIcms, db.addFormula("SETE", "begin Apuracao.Valor := 7; Apuracao.Gravar; end."));
    run = std::make_unique<AssessmentRun>(*db.fiscal, db.snapshot());

    // Another user holds the third decêndio's result.
    db::Connection other;
    other.open(db.fixture.params());
    other.startTransaction();
    other.executeImmediate(QStringLiteral("update apuracao_imposto set ap_valor = ap_valor where id_imposto = %1 "
                                          "and ap_periodo = '3'").arg(kIcms));
    db.dm.ValtriServer->TransactionOptions.lockTimeout = 1;
    int waits = 0;
    db.fiscal->Retry.sleep = [&](int) {
        ++waits;
        if (other.inTransaction())
            other.rollback();
    };
    int events = 0;
    run->LetEventsThrough = [&] {
        ++events;
        EXPECT_FALSE(db.conn().inTransaction());
    };

    run->RunSelection(Sel::ofMonth(1));
    EXPECT_EQ(waits, 1);
    EXPECT_GT(events, 0);
    EXPECT_FALSE(db.conn().inTransaction());
    for (QChar p : {QLatin1Char('1'), QLatin1Char('2'), QLatin1Char('3')}) {
        EXPECT_EQ(db.stored(1, kIcms, p).first, M("7")) << p.toLatin1();
        EXPECT_EQ(db.periodStatus(1, kIcms, p), QLatin1Char('2')) << p.toLatin1();
    }
    EXPECT_EQ(db.stored(1, kPis).second, M("1"));
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('2'));
}

// A formula's own query runs in a read-only transaction of its own, after what the periods
// before it stored in the run's transaction was committed: it reads those results.
TEST_F(Run, AFormulasQueryReadsWhatTheEarlierPeriodsStored)
{
    regime({{kIcms, 'M'}, {kPis, 'M'}});
    db.addDocument('S', QDate(2024, 1, 5), 1, {icms("5.102", "1000", "180")});
    db.setFormula(regimeId, kPis, db.addFormula("LE O ICMS", QStringLiteral(
        "begin\n"
        "  Apuracao.Valor := ExecSQL('select ap_valor from apuracao_imposto where id_imposto = %1 "
        "and ap_exercicio = ''2024-01-01''').GetValue('AP_VALOR') + 1;\n"
        "  Apuracao.Gravar;\n"
        "end.").arg(kIcms)));
    run = std::make_unique<AssessmentRun>(*db.fiscal, db.snapshot());
    run->RunSelection(Sel::ofMonth(1));
    EXPECT_EQ(db.stored(1, kIcms).first, M("180"));
    EXPECT_EQ(db.stored(1, kPis).first, M("181"));
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('2'));
    EXPECT_FALSE(db.conn().inTransaction());
}
