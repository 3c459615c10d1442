#pragma once
// MonthComputation, BalanceQuery, BranchAccumulatorSum: data-module rules with no database:
// the regions of the accumulator totals, the fiscal-class codes of a total, the parameters
// the month computation and the tax balance are called with, and how the branch
// accumulators of several branches add up. The data module and its tests both use them.

#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QString>
#include <QStringList>
#include <initializer_list>

namespace fiscal {

// The five memory tables of the regime's taxes.
enum TaxTable : unsigned {
    TableAll = 1u << 0,           // tbImposto
    TableEntrada = 1u << 1,       // tbImposto_Entrada
    TableSaida = 1u << 2,         // tbImposto_Saida
    TableServico = 1u << 3,       // tbImposto_Servico
    TableServicoTomado = 1u << 4, // tbImposto_Servico_Tomado
};

// The tables a tax is shown in, by the first character of IM_VISUALIZAR_LANCAMENTO
// ("0" every table, "1" purchases, "2" sales, "3" services, "4" purchases and sales,
// "5" services taken; anything else, or nothing, only tbImposto).
unsigned TablesForVisualization(const QString &imVisualizarLancamento);

// Movements of the assessment totals.
enum Movement { mvEntrada = 0, mvSaida = 1, mvServico = 2 };

// Regions of the accumulator totals; a set of them is a bit mask (bit = member), so the set
// of the first three is the value 7.
enum Region {
    rgEstado = 0,           // "_ESTADO": the branch's state
    rgForaEstado = 1,       // "_FORA_ESTADO": the other states
    rgExterior = 2,         // "_EXTERIOR": abroad
    rgSulSudeste = 3,       // "_SUL_SUDESTE"
    rgNorteCentroOeste = 4, // "_NORTE_CENTRO_OESTE"
    rgEstadoExterior = 5,   // "_ESTADO_EXTERIOR": the state and abroad together
};
using RegionSet = unsigned;
RegionSet Regions(std::initializer_list<Region> members);
inline constexpr RegionSet RegionsStateOtherAbroad = 7;
// The column suffix of a region ("_ESTADO" ...).
QString RegionSuffix(Region r);

// The two-character fiscal-class codes of a text of codes one after the other; a trailing
// single character is ignored; an empty text gives one empty code (every class).
QStringList FiscalClassCodes(const QString &classes);

// What SP_CALCULA_APURACAO is called with for a month.
struct MonthComputation
{
    QDate inicial, final, decendio1, decendio2, quinzena;
    QString servico1;       // "S": services revenue to the first presumed-profit band
    QString tipoTrimestre;  // "1".."4", the quarter of the month
};
// mesMudaLucroPresumido: the branch parameter PAR_MES_MUDA_LUCRO_PRESUMIDO (0 never).
MonthComputation MonthComputationFor(const QDate &exercicio, int mesMudaLucroPresumido);

// What SP_SALDO_IMPOSTO is called with: the previous exercise (three months back for a
// quarterly tax, one otherwise) and whether the opening balance stands for the previous one
// (January, or March for a quarterly tax).
struct BalanceQuery
{
    QDate exercicio, exercicioAnterior;
    QString saldoInicialComoAnterior;   // "S" or "N"
};
BalanceQuery BalanceQueryFor(const QDate &exercicio, QChar tipoPeriodo);

// The first day of the month of a date.
QDate MonthStart(const QDate &d);

// Branch accumulators of several branches. The value adds up; so does the first value of
// the kinds where it is a count (the Z counter of "00"). Where it is a rate (kinds "03"
// and "05") a sum of rates means nothing, so the rate of all branches together is the
// value-weighted rate: sum(rate x value) / sum(value); when the values add up to 0 there is
// nothing to weigh by, and it is the plain average of the rates.
class BranchAccumulatorSum
{
public:
    explicit BranchAccumulatorSum(const QString &kind);
    void add(Money rate, Money value);
    Money rate() const;
    Money value() const { return m_value; }
    static bool kindIsRate(const QString &kind);

private:
    bool m_isRate;
    Money m_rateSum;       // plain sum (counts)
    Money m_weightedSum;   // sum of rate x value (rates)
    Money m_value;
    int m_count = 0;
};

} // namespace fiscal
