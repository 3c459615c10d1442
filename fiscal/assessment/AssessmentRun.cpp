#include "fiscal/assessment/AssessmentRun.h"

#include "fiscal/assessment/AssessmentPeriods.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/ConflictRetry.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/script/Interpreter.h"

#include <QSet>

#include <optional>

namespace assessment {

namespace {

const QChar kComputed = QLatin1Char('1');
const QChar kAssessed = QLatin1Char('2');
const QChar kToCompute = QLatin1Char('0');

} // namespace

AssessmentRun::AssessmentRun(TsysDataModules_Fiscal &fiscal, const AssessmentSnapshot &snapshot)
    : m_fiscal(fiscal), m_snapshot(snapshot), m_interpreter(std::make_unique<script::Interpreter>())
{
    for (int m = 1; m <= 12; ++m)
        m_months[size_t(m - 1)].Month = m;
    m_library = std::make_unique<FormulaLibrary>(fiscal, *this);
    m_library->Register(*m_interpreter);
    m_interpreter->setProgressHandler([this] { letEventsThrough(); });
}

AssessmentRun::~AssessmentRun() = default;

AssessmentMonth &AssessmentRun::Month(int month)
{
    if (month < 1 || month > 12)
        RaiseSysError(QStringLiteral("Selecione um mês na lista de meses !"));
    return m_months[size_t(month - 1)];
}

const AssessmentMonth &AssessmentRun::Month(int month) const
{
    return const_cast<AssessmentRun *>(this)->Month(month);
}

int AssessmentRun::RegimeOf(int month)
{
    return m_fiscal.Get_Filial(m_snapshot.empresa, m_snapshot.filial, first(month), QStringLiteral("ID_REGIME"), 0)
        .toInt();
}

void AssessmentRun::BuildMonth(int month)
{
    AssessmentMonth &mo = Month(month);
    if (mo.Built)
        return;
    const int regime = RegimeOf(month);
    if (regime == 0)
        RaiseSysError(QStringLiteral("A filial [%1] da empresa [%2] não tem regime tributário em %3/%4: informe o "
                                     "regime da filial no cadastro de empresas e filiais !")
                          .arg(m_snapshot.filial)
                          .arg(m_snapshot.empresa)
                          .arg(month, 2, 10, QLatin1Char('0'))
                          .arg(m_snapshot.ano));
    // The regime's taxes, their settings and formulas and their periods' statuses are read in
    // one transaction, the settings, the formulas and the statuses in one request each.
    db::TransactionScope reads(m_fiscal.connection(), m_fiscal.connection().autoTransactionOptions());
    SqlQuery &q = *m_fiscal.qryImposto_Regime;
    if (m_loadedRegime != regime || !q.isActive()) {
        m_fiscal.LoadRegimeTaxes(regime, true);
        m_loadedRegime = regime;
    }
    MemoryDataSet &taxes = *m_fiscal.tbImposto;
    const int taxIdField = taxes.fieldByName(QStringLiteral("ID_IMPOSTO")).index();
    const int titleField = taxes.fieldByName(QStringLiteral("IM_TITULO")).index();
    const int typeField = taxes.fieldByName(QStringLiteral("IM_TIPO")).index();
    const int regimeTaxField = q.fieldByName(QStringLiteral("ID_IMPOSTO")).index();
    const QDate last(m_snapshot.ano, month, QDate(m_snapshot.ano, month, 1).daysInMonth());

    const QHash<int, TsysDataModules_Fiscal::ImpostoRegime> settings = m_fiscal.Get_ImpostosRegime(regime, last);
    QSet<int> added;
    QList<TApuracao *> statusOf;   // the periods whose statuses are read together at the end
    QList<TsysDataModules_Fiscal::PeriodoImposto> periods;
    QList<int> formulaOf;          // each tax's formula, by the taxes' order, read together at the end
    for (int r = 0; r < q.recordCount(); ++r) {
        const int taxId = q.valueAt(r, regimeTaxField).toInt();
        if (added.contains(taxId))
            continue;
        int row = -1;
        for (int t = 0; t < taxes.recordCount() && row < 0; ++t)
            if (taxes.valueAt(t, taxIdField).toInt() == taxId)
                row = t;
        if (row < 0)
            continue;
        added.insert(taxId);
        const TsysDataModules_Fiscal::ImpostoRegime setting = settings.value(taxId);
        const QChar kind = setting.periodo;
        if (!HasNodeInMonth(kind, month))
            continue;
        auto tax = std::make_unique<AssessmentTax>();
        tax->Id_Imposto = taxId;
        tax->Titulo = taxes.valueAt(row, titleField).toString();
        tax->Tipo = taxes.valueAt(row, typeField).toString();
        tax->Kind = kind;
        tax->Vigora = setting.vigora;
        tax->Caption = TaxCaption(tax->Titulo, kind, tax->Vigora);
        tax->Month = month;
        const int tabela = setting.tabela;
        const int tabela2 = setting.tabela2;
        const int fator = setting.fator;
        formulaOf.append(setting.formula);
        for (const Period &p : PeriodsOf(kind, month)) {
            auto a = std::make_unique<TApuracao>();
            a->Id_Imposto = taxId;
            a->Nome_Imposto = tax->Titulo;
            a->Tipo_Imposto = tax->Tipo;
            a->Tipo_Periodo = kind;
            a->Periodo = p.periodo;
            a->Vigora = tax->Vigora;
            a->Id_Tabela = tabela;
            a->Id_Tabela2 = tabela2;
            a->Id_Tabela_Fator = fator;
            a->Tax = tax.get();
            statusOf.append(a.get());
            periods.append({taxId, first(month), p.periodo});
            tax->Periods.push_back(std::move(a));
        }
        mo.Taxes.push_back(std::move(tax));
    }
    const QHash<int, QString> formulas = m_fiscal.Get_Formulas(formulaOf);
    for (size_t t = 0; t < mo.Taxes.size(); ++t)
        for (const auto &a : mo.Taxes[t]->Periods)
            a->Formula = formulas.value(formulaOf.at(int(t)));
    const QList<QChar> statuses = m_fiscal.Get_Situacoes(m_snapshot.empresa, m_snapshot.filial, {}, periods);
    for (int i = 0; i < statusOf.size(); ++i)
        m_periodStatus.insert(statusOf.at(i), statuses.at(i));
    reads.commit();
    mo.Built = true;
}

void AssessmentRun::LoadTotals(AssessmentTax &tax)
{
    const int e = m_snapshot.empresa, f = m_snapshot.filial;
    const QDate d = first(tax.Month);
    // The reads of one tax share one transaction; each period's come with the month's status,
    // which a run then need not read again before the formula.
    db::TransactionScope reads(m_fiscal.connection(), m_fiscal.connection().autoTransactionOptions());
    for (const auto &p : tax.Periods) {
        TApuracao &a = *p;
        QChar status;
        const TsysDataModules_Fiscal::TotaisPeriodo t =
            m_fiscal.Get_TotaisPeriodo(e, f, a.Id_Imposto, d, a.Tipo_Periodo, a.Periodo, &status);
        if (!status.isNull()) {
            Month(tax.Month).Status = status;
            m_statusKnown[size_t(tax.Month - 1)] = m_running;
        }
        a.Valor = t.saldo.valor;
        a.Valor_Sd_Anterior = t.saldo.saldoAnterior;
        a.Valor_Sd_Credor = t.saldo.saldo;
        for (int mv = 0; mv < 3; ++mv) {
            const TsysDataModules_Fiscal::Totais &m = t.movimentos[size_t(mv)];
            a.Base[size_t(mv)] = m.base;
            a.Imposto[size_t(mv)] = m.imposto;
            a.Isentas[size_t(mv)] = m.isentas;
            a.Outras[size_t(mv)] = m.outras;
            a.Contabil[size_t(mv)] = m.contabil;
        }
        a.OutrosCreDeb = {t.outros.outroCredito, t.outros.outroDebito, Money()};
        a.Estornos = {t.outros.estornoDebito, t.outros.estornoCredito, Money()};
        a.SaldoAtualizado = true;
    }
    reads.commit();
}

TApuracao *AssessmentRun::PeriodAt(const Selection &s) const
{
    if (s.month < 1 || s.month > 12)
        return nullptr;
    const AssessmentMonth &mo = m_months[size_t(s.month - 1)];
    if (s.tax < 0 || s.tax >= int(mo.Taxes.size()))
        return nullptr;
    const AssessmentTax &t = *mo.Taxes[size_t(s.tax)];
    if (s.period < 0 || s.period >= int(t.Periods.size()))
        return nullptr;
    return t.Periods[size_t(s.period)].get();
}

QList<TApuracao *> AssessmentRun::MonthPeriods() const
{
    QList<TApuracao *> out;
    if (m_selectedMonth < 1 || m_selectedMonth > 12)
        return out;
    for (const auto &t : m_months[size_t(m_selectedMonth - 1)].Taxes)
        for (const auto &p : t->Periods)
            out.append(p.get());
    return out;
}

QChar AssessmentRun::PeriodStatus(const TApuracao &a) const
{
    return m_periodStatus.value(&a, kToCompute);
}

void AssessmentRun::PrepareMonth(int month, bool force, bool loadTotals)
{
    if (month < 1 || month > 12)
        RaiseSysError(QStringLiteral("Selecione um mês na lista de meses !"));
    const int e = m_snapshot.empresa, f = m_snapshot.filial;
    AssessmentMonth &mo = Month(month);
    bool &known = m_statusKnown[size_t(month - 1)];
    if (!force) {
        // The stored status, not a note of this screen: a document saved since then has put
        // the month back to "0". A run reads it once and keeps it current itself.
        if (!(m_running && known))
            mo.Status = m_fiscal.Get_SituacaoApuracao(e, f, first(month));
        known = m_running;
        if (mo.Status != kToCompute)
            return;
    }
    // The computation runs in a snapshot transaction of its own.
    commitTransaction();
    // The totals and the status "1" in one snapshot transaction: the status says computed for
    // exactly the documents the computation read, and a document another user books meanwhile
    // leaves its change noted, so the month reads "0" again afterwards. A conflict with another
    // user's work on the month runs both again.
    db::TransactionOptions snapshot = m_fiscal.WriteOptions();
    snapshot.isolation = db::TransactionOptions::Isolation::Snapshot;
    db::RunRetryingConflicts(m_fiscal.connection(), snapshot, [&] {
        m_fiscal.Calcula_Apuracao(e, f, first(month));
        m_fiscal.Set_SituacaoApuracao(e, f, first(month), kComputed);
    }, m_fiscal.Retry);
    mo.Status = kComputed;
    known = m_running;
    for (const auto &t : mo.Taxes) {
        if (loadTotals) {
            LoadTotals(*t);
            continue;
        }
        // Left to be read when needed: totals read before this computation are stale now.
        for (const auto &p : t->Periods)
            p->SaldoAtualizado = false;
    }
}

void AssessmentRun::RunFormula(const Selection &s, const QString &source)
{
    TApuracao *a = PeriodAt(s);
    if (!a)
        RaiseSysError(QStringLiteral("Selecione um período na lista de meses !"));
    m_current = a;
    m_selectedMonth = s.month;
    m_library->TakeConflict();
    try {
        PrepareMonth(s.month, false);
        m_interpreter->compile(source);
        m_interpreter->execute();
    } catch (...) {
        // The period is not assessed; what earlier periods stored stays.
        m_periodStatus.insert(a, kToCompute);
        // Another user's transaction in the way of the run's own: the run runs the period again
        // (runInTransaction).
        if (const std::exception_ptr conflict = m_library->TakeConflict(); conflict && ownsTransaction())
            std::rethrow_exception(conflict);
        try {
            m_fiscal.Set_SituacaoImposto(m_snapshot.empresa, m_snapshot.filial, a->Id_Imposto, first(s.month),
                                         a->Periodo, kToCompute);
        } catch (...) {
        }
        throw;
    }
    // A decêndio's credit balance is the next decêndio's previous balance.
    if (a->Tipo_Periodo == QLatin1Char('D') && (a->Periodo == QLatin1Char('1') || a->Periodo == QLatin1Char('2'))) {
        AssessmentTax &tax = *a->Tax;
        const size_t next = size_t(s.period + 1);
        if (next < tax.Periods.size())
            tax.Periods[next]->Valor_Sd_Anterior = a->Valor_Sd_Credor;
    }
}

void AssessmentRun::runPeriod(AssessmentTax &tax, int index, const QString &source)
{
    int taxIndex = -1;
    const AssessmentMonth &mo = Month(tax.Month);
    for (size_t t = 0; t < mo.Taxes.size(); ++t)
        if (mo.Taxes[t].get() == &tax)
            taxIndex = int(t);
    const Selection s = Selection::ofPeriod(tax.Month, taxIndex, index);
    m_selectedMonth = tax.Month;
    // The totals are read again before every period: the periods before it stored results
    // and adjustments that this one may read.
    LoadTotals(tax);
    if (SelectionMoved)
        SelectionMoved(s);
    const TApuracao &a = *tax.Periods[size_t(index)];
    if (FormulaShown)
        FormulaShown(a);
    RunFormula(s, source.isNull() ? a.Formula : source);
    letEventsThrough();
}

void AssessmentRun::runPeriods(int month, const std::function<void()> &after)
{
    std::vector<std::pair<AssessmentTax *, int>> periods;
    for (const auto &t : Month(month).Taxes)
        for (int p = 0; p < int(t->Periods.size()); ++p)
            periods.emplace_back(t.get(), p);
    runInTransaction(int(periods.size()), [&](int i) { runPeriod(*periods[size_t(i)].first, periods[size_t(i)].second, QString()); },
                     after);
}

void AssessmentRun::runInTransaction(int count, const std::function<void(int)> &step, const std::function<void()> &after)
{
    int from = 0;   // the first step whose writes are not committed
    bool together = true;
    for (;;) {
        try {
            for (int i = from; i < count; ++i) {
                if (together)
                    beginTransaction();
                step(i);
                if (!ownsTransaction())
                    from = i + 1;
            }
            if (together)
                beginTransaction();
            if (after)
                after();
            commitTransaction();
            return;
        } catch (const db::DbError &e) {
            if (together && e.isRetryable() && ownsTransaction()) {
                // Rolled back: the steps it held run again, without it.
                try {
                    m_fiscal.connection().rollback();
                } catch (const std::exception &) {
                    // A failed rollback forgets the transaction.
                }
                m_transaction = nullptr;
                together = false;
                continue;
            }
            keepWhatWasStored();
            throw;
        } catch (...) {
            keepWhatWasStored();
            throw;
        }
    }
}

bool AssessmentRun::ownsTransaction() const
{
    const db::Connection &c = m_fiscal.connection();
    return m_transaction && c.inTransaction() && c.transaction() == m_transaction;
}

void AssessmentRun::beginTransaction()
{
    db::Connection &c = m_fiscal.connection();
    if (c.inTransaction())
        return;   // the run's own, or a caller's that the run joins and leaves to the caller
    c.startTransaction(m_fiscal.WriteOptions());
    m_transaction = c.transaction();
}

void AssessmentRun::commitTransaction()
{
    if (ownsTransaction())
        m_fiscal.connection().commit();   // a failure leaves it open, for the caller to decide
    m_transaction = nullptr;
}

void AssessmentRun::keepWhatWasStored()
{
    if (!ownsTransaction()) {
        m_transaction = nullptr;
        return;
    }
    db::Connection &c = m_fiscal.connection();
    try {
        c.commit();
    } catch (const std::exception &) {
        try {
            c.rollback();
        } catch (const std::exception &) {
        }
    }
    m_transaction = nullptr;
}

void AssessmentRun::CommitRunWrites()
{
    commitTransaction();
}

void AssessmentRun::RunSelection(const Selection &sel, const QString &periodSource)
{
    // A second F9 while a run goes on (events are let through) is ignored.
    if (m_running)
        return;
    if (sel.kind == Selection::None)
        RaiseSysError(QStringLiteral("Selecione um mês na lista de meses !"));
    // The months before it must be assessed; the month's own status is read along and kept.
    // These statuses and the month's taxes are read in one transaction.
    QChar status;
    std::optional<db::TransactionScope> reads;
    if (sel.kind != Selection::Root) {
        if (sel.month < 1 || sel.month > 12)
            RaiseSysError(QStringLiteral("Selecione um mês na lista de meses !"));
        reads.emplace(m_fiscal.connection(), m_fiscal.connection().autoTransactionOptions());
        const QList<QChar> statuses = monthStatuses(sel.month);
        for (int m = 1; m < sel.month; ++m)
            if (statuses.at(m - 1) != kAssessed)
                RaiseSysError(EarlierMonthsMessage(sel.month));
        status = statuses.at(sel.month - 1);
    }
    bool refreshed = false;
    try {
        RunningGuard running(*this);
        if (!status.isNull()) {
            Month(sel.month).Status = status;
            m_statusKnown[size_t(sel.month - 1)] = true;
        }
        // The statuses are read again in the run's transaction, at its end.
        const auto refresh = [&] {
            RefreshStatuses();
            refreshed = true;
        };
        if (reads) {
            BuildMonth(sel.month);
            reads->commit();
            reads.reset();
        }
        switch (sel.kind) {
        case Selection::Period: {
            TApuracao *a = PeriodAt(sel);
            if (!a)
                RaiseSysError(QStringLiteral("Selecione um período na lista de meses !"));
            m_selectedMonth = sel.month;
            PrepareMonth(sel.month, false);
            if (!a->Tax->TotalsLoaded())
                LoadTotals(*a->Tax);
            runInTransaction(1, [&](int) { RunFormula(sel, periodSource.isNull() ? a->Formula : periodSource); },
                             refresh);
            break;
        }
        case Selection::Tax: {
            AssessmentTax &tax = *Month(sel.month).Taxes.at(size_t(sel.tax));
            m_selectedMonth = sel.month;
            PrepareMonth(sel.month, false, false);
            runInTransaction(int(tax.Periods.size()), [&](int p) { runPeriod(tax, p, QString()); }, refresh);
            break;
        }
        case Selection::Month:
            m_selectedMonth = sel.month;
            PrepareMonth(sel.month, false, false);
            runPeriods(sel.month, [&] {
                MarkInstalments(sel.month, QStringLiteral("S"));
                refresh();
            });
            break;
        case Selection::Root:
            for (int m = 1; m <= 12; ++m)
                assessWholeMonth(m);
            break;
        case Selection::None:
            break;
        }
    } catch (...) {
        reads.reset();   // what it read is left
        try {
            RefreshStatuses();
        } catch (...) {
        }
        throw;
    }
    if (!refreshed)
        RefreshStatuses();
}

void AssessmentRun::assessWholeMonth(int m)
{
    if (SelectionMoved)
        SelectionMoved(Selection::ofMonth(m));
    BuildMonth(m);
    m_selectedMonth = m;
    // Every month's totals are computed again, in calendar order; each period then reads its
    // tax's totals before its formula, so they are not read here as well.
    PrepareMonth(m, true, false);
    runPeriods(m, [&] {
        MarkInstalments(m, QStringLiteral("S"));
        m_fiscal.Set_SituacaoApuracao(m_snapshot.empresa, m_snapshot.filial, first(m), kAssessed);
    });
    Month(m).Status = kAssessed;
    letEventsThrough();
}

QList<QChar> AssessmentRun::monthStatuses(int upTo)
{
    QList<QDate> months;
    for (int m = 1; m <= upTo && m <= 12; ++m)
        months.append(first(m));
    return m_fiscal.Get_Situacoes(m_snapshot.empresa, m_snapshot.filial, months, {});
}

int AssessmentRun::FirstMonthNotAssessed(int month)
{
    // The statuses of the months before it, in one request.
    const QList<QChar> statuses = monthStatuses(month - 1);
    for (int i = 0; i < statuses.size(); ++i)
        if (statuses.at(i) != kAssessed)
            return i + 1;
    return 0;
}

QString AssessmentRun::EarlierMonthsMessage(int month)
{
    const int m = FirstMonthNotAssessed(month);
    if (m == 0)
        return {};
    const QString name = QStringLiteral("%1/%2").arg(MonthName(m, true)).arg(m_snapshot.ano);
    return QStringLiteral("Os meses anteriores devem ser apurados !\n"
                          "O mês de %1 ainda não foi apurado: selecione-o na lista de meses e pressione <F9> "
                          "(ou selecione \"Relação de Meses\" e pressione <F9> para apurar o ano inteiro).")
        .arg(name);
}

void AssessmentRun::AssessMonthsBefore(int month)
{
    if (m_running)
        return;
    const int from = FirstMonthNotAssessed(month);
    if (from == 0)
        return;
    try {
        RunningGuard running(*this);
        for (int m = from; m < month; ++m)
            assessWholeMonth(m);
    } catch (...) {
        try {
            RefreshStatuses();
        } catch (...) {
        }
        throw;
    }
    RefreshStatuses();
}

void AssessmentRun::Update(int month)
{
    if (month < 1 || month > 12)
        RaiseSysError(QStringLiteral("Selecione um mês na lista de meses !"));
    m_selectedMonth = month;
    PrepareMonth(month, true);
    MarkInstalments(month, QStringLiteral("N"));
    RefreshStatuses();
}

void AssessmentRun::RefreshStatuses()
{
    const int e = m_snapshot.empresa, f = m_snapshot.filial;
    int root = 0;
    int assessed = 0;
    // The statuses of the year and of its periods are read in one request; the months found
    // wholly assessed are then marked, each in its own write as before.
    QList<QDate> months;
    QList<TsysDataModules_Fiscal::PeriodoImposto> periods;
    for (const AssessmentMonth &mo : m_months) {
        months.append(first(mo.Month));
        for (const auto &t : mo.Taxes)
            for (const auto &p : t->Periods)
                periods.append({p->Id_Imposto, first(mo.Month), p->Periodo});
    }
    const QList<QChar> statuses = m_fiscal.Get_Situacoes(e, f, months, periods);
    QList<AssessmentMonth *> toMark;
    int next = int(months.size());
    for (AssessmentMonth &mo : m_months) {
        mo.Status = statuses.at(mo.Month - 1);
        if (mo.Status == kComputed)
            root = 1;
        else if (mo.Status == kAssessed)
            ++assessed;
        bool allAssessed = true;
        for (const auto &t : mo.Taxes)
            for (const auto &p : t->Periods) {
                const QChar s = statuses.at(next++);
                m_periodStatus.insert(p.get(), s);
                if (s != kAssessed)
                    allAssessed = false;
            }
        if (!mo.Taxes.empty() && allAssessed && mo.Status != kAssessed)
            toMark.append(&mo);
    }
    for (AssessmentMonth *mo : std::as_const(toMark)) {
        m_fiscal.Set_SituacaoApuracao(e, f, first(mo->Month), kAssessed);
        mo->Status = kAssessed;
        ++assessed;
    }
    m_rootStatus = assessed == 12 ? 2 : (assessed > 0 ? 1 : root);
}

void AssessmentRun::MarkInstalments(int month, const QString &situacao)
{
    db::Connection &c = m_fiscal.connection();
    db::RunRetryingConflicts(c, m_fiscal.WriteOptions(), [&] {
        db::Statement u(c, QStringLiteral("update parcela_imobilizado set pi_situacao = :situacao "
                                          "where pi_vencimento = :dt_vencimento and id_empresa = :id_empresa "
                                          "and id_filial = :id_filial"));
        u.bind(QStringLiteral("situacao"), situacao);
        u.bind(QStringLiteral("dt_vencimento"), first(month));
        u.bind(QStringLiteral("id_empresa"), m_snapshot.empresa);
        u.bind(QStringLiteral("id_filial"), m_snapshot.filial);
        u.execute();
    }, m_fiscal.Retry);
}

void AssessmentRun::letEventsThrough()
{
    if (!LetEventsThrough)
        return;
    // Nothing the user does meanwhile may join the run's transaction.
    commitTransaction();
    LetEventsThrough();
}

} // namespace assessment
