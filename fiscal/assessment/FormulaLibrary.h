#pragma once
// FormulaLibrary, AssessmentContext, AssessmentQuery: the vocabulary of the tax formulas (constants,
// the classes TApuracao and TQuery, the functions that reach the fiscal data) registered into a
// formula interpreter, and what it needs of the assessment that runs the formulas.
//
// The library never sees a screen: it asks the AssessmentContext for the selected month, the value
// object of the period that runs, the month's taxes and periods in run order, and the company,
// branch and year of the run. Tests and the benchmark give it a context of their own.
//
// What the library refuses, beyond the data module's own messages:
//   - ExecSQL runs only one SELECT, in a read-only transaction;
//   - a company or branch other than the run's is used only when the user has access to it
//     (branch 0 = every branch of the company: access to each of them);
//   - `self` and the default instance are an object with no members: a formula reaches the
//     library and nothing of the screen.

#include "fiscal/assessment/AssessmentValue.h"
#include "framework/script/Host.h"

#include <QChar>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

class MemoryDataSet;
class SqlQuery;
class TsysDataModules_Fiscal;

namespace script {
class Interpreter;
}

namespace assessment {

// The company, branch and year a run works on, fixed when it starts (company change is refused
// while screens are open), and the user whose rights decide about other companies.
struct AssessmentSnapshot
{
    int empresa = 0;
    int filial = 0;
    int ano = 0;
    int usuario = 0;
    // Whether the user may read and write the branch's data; empty: access to the user's
    // branches as the users register grants them.
    std::function<bool(int empresa, int filial)> companyAccess;
};

class AssessmentContext
{
public:
    virtual ~AssessmentContext() = default;
    virtual const AssessmentSnapshot &Snapshot() const = 0;
    // The month selected on the screen (1..12; 0 none).
    virtual int SelectedMonth() const = 0;
    // The period whose formula runs (`Apuracao`); null outside a run.
    virtual TApuracao *CurrentValue() const = 0;
    // The selected month's periods, tax after tax in run order and each tax's periods in order.
    virtual QList<TApuracao *> MonthPeriods() const = 0;
    // Commits what a transaction the run keeps open for its writes holds, so that a transaction
    // of the caller's own may start; nothing when the run has none open.
    virtual void CommitRunWrites() {}
};

// The one result set the formulas' queries share (`TQuery`): rows fetched whole into memory, so no
// cursor stays open while a formula stores its result.
struct AssessmentQuery
{
    std::unique_ptr<SqlQuery> rows;
};

// One library function as registered: name, argument count, result kind and how many further
// results a call may receive.
struct FormulaFunctionSpec
{
    const char *name;
    int argCount;
    script::ResultKind resultKind;
    int extraResults;
};
const QList<FormulaFunctionSpec> &FormulaFunctions();

class FormulaLibrary
{
public:
    FormulaLibrary(TsysDataModules_Fiscal &fiscal, AssessmentContext &context);
    ~FormulaLibrary();
    FormulaLibrary(const FormulaLibrary &) = delete;
    FormulaLibrary &operator=(const FormulaLibrary &) = delete;

    // Registers constants, classes, `self` and the functions (once per interpreter).
    void Register(script::Interpreter &interpreter);

    // The tax look-up of the formulas: the first period of the selected month whose tax has the
    // type or the id, and (when periodo is not null) that period character. No match raises the
    // look-up message, naming the period when one was required and namePeriod is set.
    TApuracao &FindTaxPeriod(const QString &tipo, int codigo, QChar periodo, bool namePeriod = true) const;

    // Writes one adjustment slot of a tax and period of the selected month (kind 0..7, slot
    // 1..3); the other slots keep what was stored, blank values become 0. The period is then to
    // be assessed again ("0") and its tax's totals to be read again.
    void Gravar_CreDeb(const QString &tipo, int codigo, QChar periodo, int kind, int slot, Money value,
                       const QString &description);

    // The shared query of ExecSQL and the Abrir_ functions.
    AssessmentQuery &Query() { return m_query; }
    void ExecSQL(const QString &statement);

    // The month selected, as its first day.
    QDate SelectedMonthStart() const;
    // The last lock, deadlock or update conflict that a function or Gravar met since the last
    // call (null when none): the run tells it from the formula's other failures.
    std::exception_ptr TakeConflict() { return std::exchange(m_conflict, nullptr); }
    // Refuses (SysError naming them) a company and branch the user may not work on.
    void CheckAccess(int empresa, int filial) const;

private:
    using Handlers = QHash<QString, script::Handler>;
    // Register in steps: the constants, the two classes, then the functions family by family.
    void registerConstants(script::Interpreter &in);
    script::ClassInfo &registerPeriodClass(script::Interpreter &in);
    script::ClassInfo &registerQueryClass(script::Interpreter &in);
    void addPeriodFunctions(Handlers &h, script::ClassInfo &apu);
    void addBalanceFunctions(Handlers &h);
    void addTableFunctions(Handlers &h);
    void addBranchFunctions(Handlers &h);
    void addRevenueFunctions(Handlers &h);
    void addQueryFunctions(Handlers &h, script::ClassInfo &qry);
    static void addDateFunctions(Handlers &h);

    // The period whose formula runs; none raises "Nenhum período em apuração !".
    TApuracao &runningPeriod() const;
    // The period character the readers use: the running one, "1" for a quarterly tax.
    QChar readersPeriod() const;
    // CheckAccess where the formula names a company (1 or more); below 1 nothing is checked.
    void checkNamedCompany(int empresa, int filial) const;
    // The handler, noting a conflict it meets (TakeConflict).
    script::Handler notingConflicts(script::Handler handler);

    TsysDataModules_Fiscal &m_fiscal;
    AssessmentContext &m_ctx;
    AssessmentQuery m_query;
    std::unique_ptr<MemoryDataSet> m_tbEstorno;
    std::exception_ptr m_conflict;
    struct Self
    {
    } m_self;
};

// The date routines of the library.
int DaysPerMonth(int year, int month);
// Whole months from the earlier to the later date plus a quarter for every few days left over:
// 2 to 6 days 0.25, 7 to 14 0.5, 15 to 20 0.75, more than 20 a whole month.
double MonthsBetween(const QDate &a, const QDate &b);
// Days from start to end counting both; 0 when end is before start.
int DaysBetween(const QDate &start, const QDate &end);

} // namespace assessment
