#pragma once
// monthoutputs: what the whole-month tests (a month to the cent, a month of two branches) share:
// their fixture (WholeMonthTest), the declaring branch they set up, a document line valued as the
// entry engine states it, and the outputs read back: the rows of the printed text pages, a
// month's guide options, the lines of the SINTEGRA file and record 15 of the DMA.

#include "fiscal/books/BookBase.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/reports/GuideBuilder.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/textprint/TextPages.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/support/TestHooks.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace monthoutputs {

// An amount as printed ("1.234,56"); a blank cell is zero.
Money Br(const QString &text);

// The runs of the printed pages, line by line (runs of a line joined in column order).
QStringList PrintedRows(const std::vector<textprint::TextPage> &pages);

// The fixture of a whole-month suite: one database for the suite (the suite's SetUpTestSuite makes
// it and assesses the month), the program's globals pointing at it while a test runs, and the
// text pages a test prints.
template <class Suite>
class WholeMonthTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        sysControl = &db->ctl;
        sysDataModules = &db->dm;
        sysDataModules_Fiscal = db->fiscal.get();
        hooks.setTextPreview([this](const textprint::TRDprint &job) { printed = job.pages(); });
    }
    books::BookEnv env() { return {&db->dm, db->fiscal.get(), &db->ctl}; }
    QStringList printedRows() const { return PrintedRows(printed); }

    static inline BooksTestDb *db = nullptr;
    TestHooks hooks;
    std::vector<textprint::TextPage> printed;
};

// A database of the sample regime (branch 1 of company 1) for a month of 2024, the templates read
// from the source tree; the suite adds the books and branches it prints.
BooksTestDb *OpenSampleMonth(int month);

// Branch 1 of company 1 as the declarations need it (CNPJ, state registration, address, opening
// in 2020), the persons of company 1 with a CNPJ and a state registration, and accountant 7.
void SetUpDeclaringBranch(BooksTestDb &db);

// A purchase or sale line as the user types it on the entry screen.
struct EngineLine
{
    int tax;
    const char *cfop;
    const char *rate;   // nullptr: the rate the engine proposes for the person
    const char *base, *isentas = "0", *outras = "0";
    const char *margin = nullptr;   // ST: the margin (MVA) of the automatic calculation
    const char *ownIcms = nullptr;  // ST: the operation's own ICMS
    const char *typedTax = nullptr; // a tax typed as the document states it
};
// A purchase ('E') or sale ('S') of a branch of company 1 typed through the entry engine
// (DocumentRecord, the screens' engine): each line posted as a user posts it, the engine's
// questions answered as the document states them (an ST line's margin and own ICMS, no
// instalments redone); the header's accounting value is the engine's. Returns its id.
int PostThroughEngine(BooksTestDb &db, int filial, char kind, int number, const QDate &date, int person,
                      std::initializer_list<EngineLine> lines);

// Whether the person of company 1 is an ICMS contributor.
bool IsContributor(BooksTestDb &db, int person);

// A line's tax type (IM_TIPO) and accounting value by its tax's flags, and whether that value
// counts in the person's document total.
struct LineValue
{
    QString type;
    Money contabil;
    bool counts = false;
};
LineValue ValueAsStated(BooksTestDb &db, int tax, Money base, Money taxAmount, Money isentas, Money outras,
                        bool contributor);

// The options of a monthly guide of the tax for the month, its first period.
guides::GuideOptions MonthGuide(GuideRules::GuideType type, int tax, const QString &taxType, int year, int month,
                                const QDate &due);

// The lines of the SINTEGRA file of a branch of company 1 for the dates (empty, with a failure
// noted, when the file is not written).
QStringList SintegraLines(BooksTestDb &db, int filial, const QDate &start, const QDate &end);

// The lines of the DMA of branch 1 for the month (accountant 7).
QStringList DmaLines(BooksTestDb &db, int year, int month);
// Each record 15 of that DMA: debits, credits, balance.
struct DmaBalance
{
    Money debits, credits, balance;
};
QList<DmaBalance> DmaBalances(BooksTestDb &db, int year, int month);

} // namespace monthoutputs
