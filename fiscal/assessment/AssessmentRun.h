#pragma once
// AssessmentRun, AssessmentMonth, AssessmentTax: the assessment of a branch's year without its
// screen. The year is twelve months; a month, once built, holds the taxes of the branch's regime
// in their dependency order, each with its periods and their value objects (TApuracao). The run
// computes a month's totals, loads them into the value objects, runs each period's formula in the
// interpreter with the formula library, and keeps the month and period statuses.
//
// The screen (TDlgApuracao) shows the model as a tree and follows the run through the hooks; tests
// and the benchmark drive the run directly.
//
// Statuses: "0" to compute (a document, an adjustment or other revenue changed the month), "1"
// totals computed, "2" assessed. A month's computation writes "1" (and every later month "0");
// a stored formula result makes its period "2"; a failing formula makes its period "0"; a month
// becomes "2" at the end of a year run, or when every period of a built month is "2".

#include "fiscal/assessment/AssessmentValue.h"
#include "fiscal/assessment/FormulaLibrary.h"

#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class TsysDataModules_Fiscal;

namespace Firebird {
class ITransaction;
}

namespace script {
class Interpreter;
}

namespace assessment {

struct AssessmentTax
{
    int Id_Imposto = 0;
    QString Titulo;
    QString Tipo;
    QChar Kind;          // 'D', 'Q', 'M', 'T'; null when the regime's setting gives none
    QDate Vigora;
    QString Caption;     // "ICMS - Mensal (01/01/2024)"
    int Month = 0;
    std::vector<std::unique_ptr<TApuracao>> Periods;
    // The tax's totals were read (its first period's flag).
    bool TotalsLoaded() const { return !Periods.empty() && Periods.front()->SaldoAtualizado; }
};

struct AssessmentMonth
{
    int Month = 0;
    bool Built = false;
    QChar Status = QLatin1Char('0');
    std::vector<std::unique_ptr<AssessmentTax>> Taxes;
};

class AssessmentRun : public AssessmentContext
{
public:
    // What a run works on: nothing, the whole year, a month, a tax or a period of a month.
    struct Selection
    {
        enum Kind { None, Root, Month, Tax, Period };
        Kind kind = None;
        int month = 0;
        int tax = -1;
        int period = -1;
        static Selection root() { return {Root, 0, -1, -1}; }
        static Selection ofMonth(int m) { return {Month, m, -1, -1}; }
        static Selection ofTax(int m, int t) { return {Tax, m, t, -1}; }
        static Selection ofPeriod(int m, int t, int p) { return {Period, m, t, p}; }
    };

    AssessmentRun(TsysDataModules_Fiscal &fiscal, const AssessmentSnapshot &snapshot);
    ~AssessmentRun() override;

    // ---- the model
    AssessmentMonth &Month(int month);
    const AssessmentMonth &Month(int month) const;
    // The branch's regime in the month (0 when the branch has none).
    int RegimeOf(int month);
    // Builds the month's taxes and periods when it has none yet. A branch without a regime is
    // refused with a message that says so.
    void BuildMonth(int month);
    // Reads the stored results, the month's totals and the adjustments of every period of the tax.
    void LoadTotals(AssessmentTax &tax);
    TApuracao *PeriodAt(const Selection &s) const;

    // ---- the run
    // Computes the month's totals (status "1") unless they stand computed: a stored status other
    // than "0" (re-read every time, since a document saved meanwhile writes "0"); forced it always
    // computes. Then loads the totals of every tax built for the month, unless the caller runs
    // every period next (each period reads its tax's totals again before its formula).
    void PrepareMonth(int month, bool force, bool loadTotals = true);
    // Runs a period's formula (the text given: the editor's, edits included). A failure stores
    // "0" for the period and passes the error on. A decêndio's credit balance becomes the next
    // decêndio's previous balance.
    void RunFormula(const Selection &period, const QString &source);
    // F9 on a node: a period (with the text given), all periods of a tax, all taxes of a month, or
    // the whole year month by month. Earlier months must be assessed first ("Os meses anteriores
    // devem ser apurados !"), except for the year. A call while a run is going on is ignored.
    void RunSelection(const Selection &selection, const QString &periodSource = QString());
    // The first month before `month` that is not assessed, 0 when all are.
    int FirstMonthNotAssessed(int month);
    // Assesses the months from the first one not assessed up to the one before `month`, each
    // as a year run does (totals computed again, every period run, instalments marked, status
    // "2"), so that `month` may be run next. A call while a run is going on is ignored.
    void AssessMonthsBefore(int month);
    // "Os meses anteriores devem ser apurados !" with the month to assess first and how.
    QString EarlierMonthsMessage(int month);
    // F5: the month computed again (status "1"), its fixed-asset instalments open again.
    void Update(int month);
    // Reads every month's status and the built periods' statuses; a built month whose periods are
    // all assessed becomes "2".
    void RefreshStatuses();
    // 0 none assessed, 1 some, 2 all twelve.
    int RootStatus() const { return m_rootStatus; }
    QChar PeriodStatus(const TApuracao &a) const;

    bool Running() const { return m_running; }
    script::Interpreter &Interpreter() { return *m_interpreter; }
    FormulaLibrary &Library() { return *m_library; }

    // ---- hooks for a screen
    std::function<void()> LetEventsThrough;                  // between periods and while formulas run
    std::function<void(const Selection &)> SelectionMoved;    // the run works on another node now
    std::function<void(const TApuracao &)> FormulaShown;      // the period's formula goes to the editor

    // ---- AssessmentContext
    const AssessmentSnapshot &Snapshot() const override { return m_snapshot; }
    int SelectedMonth() const override { return m_selectedMonth; }
    void SetSelectedMonth(int month) { m_selectedMonth = month; }
    TApuracao *CurrentValue() const override { return m_current; }
    QList<TApuracao *> MonthPeriods() const override;
    void CommitRunWrites() override;

    // The instalments of fixed assets falling due in the month marked open ("N") or assessed ("S").
    void MarkInstalments(int month, const QString &situacao);

private:
    QDate first(int month) const { return QDate(m_snapshot.ano, month, 1); }
    void runPeriod(AssessmentTax &tax, int index, const QString &source);
    void assessWholeMonth(int month);
    void letEventsThrough();
    // The statuses of the months 1 to `upTo`, in one request.
    QList<QChar> monthStatuses(int upTo);
    // The periods of a run share one transaction of the run's own (over a server each of their
    // reads and writes is then one round trip, with no transaction of its own around it): steps
    // 0 to count-1 and then `after` run in it, and it is committed at the end. It is committed
    // earlier whenever the screen takes events (nothing the user does meanwhile joins it) and
    // before the month is computed (in a snapshot of its own). When a step fails, what the steps
    // before it stored is committed and the failure passes on. After a conflict with another
    // user's transaction it is rolled back, and the steps from the first one it held run again
    // as they would alone, each write in its own transaction that waits and tries again.
    void runInTransaction(int count, const std::function<void(int)> &step, const std::function<void()> &after);
    void runPeriods(int month, const std::function<void()> &after);
    bool ownsTransaction() const;
    void beginTransaction();
    void commitTransaction();
    // Commits what the run's transaction holds (rolls it back when that fails).
    void keepWhatWasStored();

    TsysDataModules_Fiscal &m_fiscal;
    AssessmentSnapshot m_snapshot;
    std::array<AssessmentMonth, 12> m_months;
    std::unique_ptr<script::Interpreter> m_interpreter;
    std::unique_ptr<FormulaLibrary> m_library;
    TApuracao *m_current = nullptr;
    int m_selectedMonth = 0;
    int m_rootStatus = 0;
    int m_loadedRegime = -1;
    bool m_running = false;
    // The run's own transaction while it is open.
    Firebird::ITransaction *m_transaction = nullptr;
    // During a run, the months whose status the run read or wrote itself: it keeps them current
    // and reads them no more.
    std::array<bool, 12> m_statusKnown{};
    // Marks a run going on for its scope; at its end, however it ends, no run and no month.
    struct RunningGuard
    {
        explicit RunningGuard(AssessmentRun &run) : r(run)
        {
            r.m_running = true;
            r.m_statusKnown.fill(false);
        }
        ~RunningGuard()
        {
            r.m_running = false;
            r.m_current = nullptr;
            r.m_statusKnown.fill(false);
        }
        RunningGuard(const RunningGuard &) = delete;
        RunningGuard &operator=(const RunningGuard &) = delete;
        AssessmentRun &r;
    };
    QHash<const TApuracao *, QChar> m_periodStatus;
};

} // namespace assessment
