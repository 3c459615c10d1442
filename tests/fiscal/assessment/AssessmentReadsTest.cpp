// A month's assessment reads what the month holds, whatever lies behind it: the records Firebird
// counts for F9 on March 2024 (AssessmentRun, the month computed again and every formula of the
// sample regime run and stored) on MonthReadsDb's busy months, before and after three earlier
// years of the branch's documents join the database, every earlier month assessed.

#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "tests/fiscal/core/datamodule/MonthReads.h"

#include <gtest/gtest.h>
#include <iostream>

// The tests live in the namespace of their database, whose names they use throughout.
namespace monthreads {
using assessment::AssessmentRun;

namespace {

class AssessmentReads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int sample = m.db.scalar("SELECT ID_REGIME FROM REGIME_TRIBUTARIO WHERE RE_DESCRICAO = "
                                       "'Regime Normal (modelo)'").toInt32();
        ASSERT_GT(sample, 0);
        m.db.setBranchRegime(1, 1, sample);
        // The branch's register from before the earlier years.
        m.db.exec("UPDATE FILIAL SET FL_EXERCICIO = '2020-01-01' WHERE ID_EMPRESA = 1 AND ID_FILIAL = 1");
        fiscal = std::make_unique<TsysDataModules_Fiscal>(nullptr, &m.db.dm, &m.db.ctl);
    }

    assessment::AssessmentSnapshot snapshot(int year) const
    {
        assessment::AssessmentSnapshot s;
        s.empresa = 1;
        s.filial = 1;
        s.ano = year;
        s.companyAccess = [](int, int) { return true; };
        return s;
    }

    // Every month of the years before `year`, and the months of `year` before March, assessed.
    void assessBefore(int firstYear)
    {
        for (int year = firstYear; year < kMonth.year(); ++year) {
            AssessmentRun run(*fiscal, snapshot(year));
            run.RunSelection(AssessmentRun::Selection::root());
        }
        AssessmentRun run(*fiscal, snapshot(kMonth.year()));
        run.AssessMonthsBefore(kMonth.month());
    }

    // F9 on March after a document of it changed, as the screen runs it.
    Reads readsOfMarch()
    {
        fiscal->Set_SituacaoApuracao(1, 1, kMonth, QLatin1Char('0'));
        return m.readsOfWork([&] {
            AssessmentRun run(*fiscal, snapshot(kMonth.year()));
            run.RefreshStatuses();
            run.RunSelection(AssessmentRun::Selection::ofMonth(kMonth.month()));
        });
    }

    MonthReadsDb m;
    std::unique_ptr<TsysDataModules_Fiscal> fiscal;
};

} // namespace

TEST_F(AssessmentReads, AMonthReadsTheSameWithYearsOfHistoryBehindIt)
{
    assessBefore(kMonth.year());
    readsOfMarch();   // the program's look-ups filled
    const Reads alone = readsOfMarch();
    const qint64 held = m.recordsHeld(QStringLiteral("ESVT"));
    std::cout << "March with one year: read " << alone.all << " (held " << held << "); " << alone.busiest().toStdString()
              << "\n";
    EXPECT_TRUE(m.overreadOf(QStringLiteral("the assessment of March"), alone, held, 12).isEmpty());

    m.addEarlierYears(3);
    assessBefore(kMonth.year() - 3);
    readsOfMarch();
    const Reads behind = readsOfMarch();
    std::cout << "March with three years before it: read " << behind.all << "; " << behind.busiest().toStdString()
              << "\n";
    const QString growth = MonthReadsDb::growthOf(QStringLiteral("The assessment of March"), alone, behind);
    EXPECT_TRUE(growth.isEmpty()) << growth.toStdString();
}

} // namespace monthreads
