// Rules of the fiscal data module that need no database, and the working-period routines.

#include "fiscal/core/datamodule/FiscalRules.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/config/Configuration.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"

#include <gtest/gtest.h>

using namespace fiscal;

TEST(RegimeTaxDistribution, FirstCharacterOfVisualizationPicksTheTables)
{
    const struct { const char *code; unsigned tables; } cases[] = {
        {"0", TableAll | TableEntrada | TableSaida | TableServico | TableServicoTomado},
        {"1", TableAll | TableEntrada},
        {"2", TableAll | TableSaida},
        {"3", TableAll | TableServico},
        {"4", TableAll | TableEntrada | TableSaida},
        {"5", TableAll | TableServicoTomado},
        {"9", TableAll},
        {"7", TableAll},
        {"", TableAll},
        {"41", TableAll | TableEntrada | TableSaida},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TablesForVisualization(QString::fromLatin1(c.code)), c.tables) << c.code;
}

TEST(AccumulatorRegions, SetsAndSuffixes)
{
    EXPECT_EQ(Regions({rgEstado, rgForaEstado, rgExterior}), RegionsStateOtherAbroad);
    EXPECT_EQ(Regions({rgEstado, rgExterior}), 5u);
    EXPECT_EQ(RegionSuffix(rgEstado), "_ESTADO");
    EXPECT_EQ(RegionSuffix(rgForaEstado), "_FORA_ESTADO");
    EXPECT_EQ(RegionSuffix(rgExterior), "_EXTERIOR");
    EXPECT_EQ(RegionSuffix(rgSulSudeste), "_SUL_SUDESTE");
    EXPECT_EQ(RegionSuffix(rgNorteCentroOeste), "_NORTE_CENTRO_OESTE");
    EXPECT_EQ(RegionSuffix(rgEstadoExterior), "_ESTADO_EXTERIOR");
}

TEST(FiscalClassCodes, TakenTwoCharactersAtATime)
{
    EXPECT_EQ(FiscalClassCodes("0001"), QStringList({"00", "01"}));
    EXPECT_EQ(FiscalClassCodes("000307"), QStringList({"00", "03", "07"}));
    EXPECT_EQ(FiscalClassCodes("001"), QStringList({"00"}));   // a trailing single character is ignored
    EXPECT_EQ(FiscalClassCodes(""), QStringList({""}));        // one pass, every class
}

TEST(MonthComputation, ParametersOfTheMonth)
{
    const MonthComputation may5 = MonthComputationFor(QDate(2024, 5, 17), 5);
    EXPECT_EQ(may5.servico1, "N");
    EXPECT_EQ(MonthComputationFor(QDate(2024, 5, 1), 6).servico1, "S");
    EXPECT_EQ(MonthComputationFor(QDate(2024, 5, 1), 0).servico1, "S");
    EXPECT_EQ(may5.tipoTrimestre, "2");
    EXPECT_EQ(may5.inicial, QDate(2024, 5, 1));
    EXPECT_EQ(may5.final, QDate(2024, 5, 31));
    EXPECT_EQ(may5.decendio1, QDate(2024, 5, 10));
    EXPECT_EQ(may5.decendio2, QDate(2024, 5, 20));
    EXPECT_EQ(may5.quinzena, QDate(2024, 5, 15));
    EXPECT_EQ(MonthComputationFor(QDate(2024, 2, 1), 0).final, QDate(2024, 2, 29));
    const struct { int month; const char *quarter; } quarters[] = {{1, "1"}, {3, "1"}, {4, "2"}, {9, "3"}, {10, "4"}, {12, "4"}};
    for (const auto &q : quarters)
        EXPECT_EQ(MonthComputationFor(QDate(2024, q.month, 1), 0).tipoTrimestre, q.quarter) << q.month;
}

TEST(BalanceQuery, PreviousExerciseAndOpeningBalance)
{
    const struct { QDate ex; char kind; QDate previous; const char *opening; } cases[] = {
        {QDate(2024, 1, 1), 'M', QDate(2023, 12, 1), "S"},
        {QDate(2024, 1, 1), 'D', QDate(2023, 12, 1), "S"},
        {QDate(2024, 3, 1), 'T', QDate(2023, 12, 1), "S"},
        {QDate(2024, 3, 1), 'M', QDate(2024, 2, 1), "N"},
        {QDate(2024, 6, 1), 'T', QDate(2024, 3, 1), "N"},
        {QDate(2024, 7, 1), 'Q', QDate(2024, 6, 1), "N"},
    };
    for (const auto &c : cases) {
        const BalanceQuery b = BalanceQueryFor(c.ex, QLatin1Char(c.kind));
        EXPECT_EQ(b.exercicioAnterior, c.previous) << c.ex.toString(Qt::ISODate).toStdString() << c.kind;
        EXPECT_EQ(b.saldoInicialComoAnterior, c.opening) << c.ex.toString(Qt::ISODate).toStdString() << c.kind;
    }
}

TEST(BranchAccumulatorSum, RatesAreWeightedByValueCountsAndValuesAdd)
{
    BranchAccumulatorSum simples("05");
    simples.add(M("4"), M("1000"));
    simples.add(M("6"), M("3000"));
    simples.add(M("5.5"), M("0"));
    EXPECT_EQ(simples.value(), M("4000"));
    EXPECT_EQ(simples.rate(), M("5.5"));   // (4x1000 + 6x3000) / 4000

    BranchAccumulatorSum grandTotal("00");   // the first value is the Z counter: counts add up
    grandTotal.add(M("12"), M("100.10"));
    grandTotal.add(M("3"), M("50.05"));
    EXPECT_EQ(grandTotal.rate(), M("15"));
    EXPECT_EQ(grandTotal.value(), M("150.15"));

    BranchAccumulatorSum noValues("03");     // nothing to weigh by: the plain average
    noValues.add(M("2"), M("0"));
    noValues.add(M("3"), M("0"));
    EXPECT_EQ(noValues.rate(), M("2.5"));
    EXPECT_EQ(BranchAccumulatorSum("03").rate(), M("0"));
}

TEST(PeriodDate, FirstAndLastDayOfTheWorkingMonth)
{
    TsysControl ctl;
    ctl.Ano = 2024;
    ctl.Mes = 2;
    TsysControl *saved = sysControl;
    sysControl = &ctl;
    EXPECT_EQ(PeriodDate(true), QDate(2024, 2, 29));
    EXPECT_EQ(PeriodDate(false), QDate(2024, 2, 1));
    ctl.Ano = 2023;
    EXPECT_EQ(PeriodDate(true), QDate(2023, 2, 28));
    sysControl = saved;
    EXPECT_EQ(PeriodDate(2024, 12, true), QDate(2024, 12, 31));
}

namespace {

void addAmountFields(MemoryDataSet &d, bool totals)
{
    d.addField("NOME", FieldType::String, 20);
    for (const char *n : {"Val_Base", "Val_Outras", "Val_Imposto", "Val_Isentas", "Val_Contabil"}) {
        d.addField(n, FieldType::Currency);
        if (totals)
            d.addField(QStringLiteral("Tot_") + n, FieldType::Currency);
    }
}

void addSourceRow(MemoryDataSet &s, const char *name, const char *base, const char *imposto)
{
    s.append();
    s.fieldByName("NOME").setValue(name);
    s.fieldByName("Val_Base").setValue(QVariant::fromValue(M(base)));
    s.fieldByName("Val_Imposto").setValue(QVariant::fromValue(M(imposto)));
    s.post();
}

} // namespace

TEST(FillRunningTotals, RunningSumsFromTheCurrentRow)
{
    MemoryDataSet source, target;
    addAmountFields(source, false);
    addAmountFields(target, true);
    source.open();
    addSourceRow(source, "A", "10.00", "1.0001");
    addSourceRow(source, "B", "0.00", "0");
    addSourceRow(source, "C", "2.50", "0.0002");

    source.first();
    FillRunningTotals(source, target);
    ASSERT_EQ(target.recordCount(), 3);
    const char *expectedBase[] = {"10", "10", "12.5"};
    const char *expectedTax[] = {"1.0001", "1.0001", "1.0003"};
    const int totBase = target.fieldByName("Tot_Val_Base").index();
    const int totTax = target.fieldByName("Tot_Val_Imposto").index();
    const int totOther = target.fieldByName("Tot_Val_Outras").index();
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(target.valueAt(r, totBase).value<Money>(), M(expectedBase[r])) << r;
        EXPECT_EQ(target.valueAt(r, totTax).value<Money>(), M(expectedTax[r])) << r;
        EXPECT_EQ(target.valueAt(r, totOther).value<Money>(), Money()) << r;   // null counts as zero
    }

    // From the third row on, into a target that held rows before.
    source.setCurrentRow(2);
    FillRunningTotals(source, target);
    ASSERT_EQ(target.recordCount(), 1);
    EXPECT_EQ(target.valueAt(0, target.fieldByName("NOME").index()).toString(), "C");
    EXPECT_EQ(target.valueAt(0, totBase).value<Money>(), M("2.5"));

    MemoryDataSet empty;
    addAmountFields(empty, false);
    empty.open();
    FillRunningTotals(empty, target);
    EXPECT_TRUE(target.isEmpty());
}

TEST(FillRunningTotals, MissingTargetFieldIsRefused)
{
    MemoryDataSet source, target;
    addAmountFields(source, false);
    source.addField("EXTRA", FieldType::Integer);
    addAmountFields(target, true);
    source.open();
    addSourceRow(source, "A", "1", "1");
    source.first();
    EXPECT_THROW(FillRunningTotals(source, target), DataSetError);
}
