#pragma once
// The payment guides without a screen: the guide rows (memGuia) of the chosen tax for every branch
// the company and branch walk yields, with the side queries each guide reads and the template
// prints (GuideQueries), the revenue code and due date of a tax (FindRevenue).
//
// Rules held here: every value reaches SQL bound (the accumulator kind
// too); a guide's value is its own period's, not the first row of the exercise; quotas are split
// to the cent and add up to the total; the persons filter's total is the guide branch's own, takes
// the value's place (fine and interest still added) and is worked out again on every build; a due
// day the month lacks falls on that month's last day.

#include "fiscal/books/BookQuery.h"
#include "fiscal/reports/GuideRules.h"
#include "framework/report/Pipeline.h"

#include <QDate>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <memory>

namespace db { class Connection; }
class CompanyBranchSelection;
class TsysDataModules_Fiscal;

namespace guides {

// The fields of a guide row, in the pipeline's order.
const QStringList &GuideFields();
// The accumulator fields by kind "00" .. "06".
const QStringList &AccumulatorFields();

struct GuideOptions
{
    bool typeChosen = false;
    GuideRules::GuideType type = GuideRules::GuideType::Dae;
    int taxId = 0;
    QString taxType;          // IM_TIPO of the tax ("08" IRPJ, "10" SIMBAHIA ...)
    bool byPeriod = false;    // "Período": a date range instead of the assessed month
    int year = 0, startMonth = 1, finalMonth = 1;
    QDate perInicial, perFinal;
    QString periodo;          // "1".."4"; empty when the screen offers no period
    QChar periodKind = QLatin1Char('X');   // the screen's period type (D, Q, M, T; X none)
    QString receita, receitaDescricao;
    Money minimo;
    int quotas = 0;           // 0 until chosen: one quota
    QDate vencimento;
    bool forceZero = false;   // "Forçar impressão ZERADA"
    bool simbahiaComplement = false;
    std::array<Money, 5> valores{};
    QDate data1;
    QStringList observacoes;  // four texts
    QString cota, parcela;    // the texts of editCota and editParcela
    QStringList persons;      // the checked persons (empty: no persons filter)

    QDate startDate() const { return QDate(year, startMonth, 1); }
    QDate endDate() const;
};

// The side queries of the guides, over one connection, named as the templates read them
// (plValor_ImpostoDarf, ppImpostoD, plPeriodoValor, plApuracao_Servico, plReceita, plImposto);
// each takes its parameters from a guide row by name (Reopen).
struct GuideQueries
{
    explicit GuideQueries(db::Connection &conn);
    ~GuideQueries();

    db::Connection &conn;
    std::unique_ptr<books::BookQuery> qryValor_Imposto, qryValor_ImpostoDarf, QryimpostoD, QryPeriodoValor_Imposto,
        qryApuracao_Servico, qryFat_BrutoEntradaSIMBAHIA, qryFat_BrutoSaidaSIMBAHIA, qryAliqSIMBAHIA,
        qryDeduc_EmpregoSIMBAHIA, qryAcumulador, qrySimbahia, qryReceita, tbImposto;

    // The queries UpdateParams re-syncs to the guide being printed.
    QList<books::BookQuery *> PerGuide() const;
    // ReopenWithGuide: closes the query and sets every parameter named like a field of the row.
    static void Reopen(books::BookQuery &q, const QVariantMap &row);
    // The four SIMBAHIA accumulators by kind "01" .. "04".
    books::BookQuery *Simbahia(int kind) const;
    // The revenue description of a code; empty when the register lacks it (found false).
    QString RevenueDescription(const QString &code, bool *found = nullptr);
};

// The total of the taken-service tax of the checked persons for one branch, tax and date range.
Money PersonsTotal(db::Connection &conn, const QStringList &persons, int empresa, int filial, int taxId,
                   const QDate &start, const QDate &end);

struct GuideRun
{
    QList<QVariantMap> rows;   // memGuia
    bool personsFilterOn = false;
    QHash<QPair<int, int>, Money> personsTotals;   // per guide branch
};

class GuideBuilder
{
public:
    GuideBuilder(TsysDataModules_Fiscal &fiscal, GuideQueries &queries);

    // Builds the rows for every branch of the walk (selection null: the current branch once).
    // Raises "Nenhuma Empresa Selecionada !" for a selection with nothing checked.
    GuideRun Build(const GuideOptions &o, const CompanyBranchSelection *selection, int currentCompany,
                   int currentBranch);

private:
    bool appendGuide(GuideRun &run, const GuideOptions &o, int empresa, int filial, int regime,
                     const QDate &from, const QDate &to, int quota);
    void simbahiaStep(QVariantMap &row, const GuideOptions &o);

    TsysDataModules_Fiscal &m_fiscal;
    GuideQueries &m_q;
};

// ValidaID_receita: the revenue code and due date of the tax for the first walked branch whose
// regime names a code.
struct RevenueFound
{
    QString code, description;
    QDate dueDate;   // null: no due day
    bool found = false;   // the code is in the revenue register
};
RevenueFound FindRevenue(TsysDataModules_Fiscal &fiscal, GuideQueries &queries, int taxId, int year, int startMonth,
                         const QDate &endDate, const CompanyBranchSelection *selection, int currentCompany,
                         int currentBranch);

// The guide pipeline: memGuia's rows; moving to a row tells the screen (OnRecordPositionChange),
// which re-syncs the side queries to that guide.
class GuidePipeline : public report::MemoryPipeline
{
public:
    explicit GuidePipeline(QString name);
    bool next() override;
    std::function<void(const QVariantMap &row)> OnRecordPositionChange;
    QVariantMap CurrentRow() const { return m_current; }
    void SetRows(const QList<QVariantMap> &rows);

private:
    QVariantMap m_current;
};

// A pipeline that reads another one, switchable per run (the value pipeline reads the company's
// SIMBAHIA total on a complementary guide, the branch's assessed value otherwise).
class ForwardPipeline : public report::Pipeline
{
public:
    // Offers the fields of both pipelines; a field the target lacks reads null.
    ForwardPipeline(QString name, report::Pipeline *target, report::Pipeline *other);
    void SetTarget(report::Pipeline *target) { m_target = target; }
    report::Pipeline *Target() const { return m_target; }
    QStringList fieldNames() const override { return m_fields; }
    void open(const QVariantMap &link) override { m_target->open(link); }
    bool next() override { return m_target->next(); }
    QVariant value(int field) const override;

private:
    report::Pipeline *m_target;
    QStringList m_fields;
};

} // namespace guides
