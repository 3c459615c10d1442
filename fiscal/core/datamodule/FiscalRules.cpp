#include "fiscal/core/datamodule/FiscalRules.h"

namespace fiscal {

unsigned TablesForVisualization(const QString &imVisualizarLancamento)
{
    const QChar c = imVisualizarLancamento.isEmpty() ? QLatin1Char('9') : imVisualizarLancamento.at(0);
    switch (c.unicode()) {
    case '0': return TableAll | TableEntrada | TableSaida | TableServico | TableServicoTomado;
    case '1': return TableAll | TableEntrada;
    case '2': return TableAll | TableSaida;
    case '3': return TableAll | TableServico;
    case '4': return TableAll | TableEntrada | TableSaida;
    case '5': return TableAll | TableServicoTomado;
    default: return TableAll;
    }
}

RegionSet Regions(std::initializer_list<Region> members)
{
    RegionSet s = 0;
    for (Region r : members)
        s |= 1u << unsigned(r);
    return s;
}

QString RegionSuffix(Region r)
{
    switch (r) {
    case rgEstado: return QStringLiteral("_ESTADO");
    case rgForaEstado: return QStringLiteral("_FORA_ESTADO");
    case rgExterior: return QStringLiteral("_EXTERIOR");
    case rgSulSudeste: return QStringLiteral("_SUL_SUDESTE");
    case rgNorteCentroOeste: return QStringLiteral("_NORTE_CENTRO_OESTE");
    case rgEstadoExterior: return QStringLiteral("_ESTADO_EXTERIOR");
    }
    return {};
}

QStringList FiscalClassCodes(const QString &classes)
{
    if (classes.isEmpty())
        return {QString()};
    QStringList codes;
    for (int i = 0; i + 1 < classes.size(); i += 2)
        codes << classes.mid(i, 2);
    return codes;
}

QDate MonthStart(const QDate &d)
{
    return QDate(d.year(), d.month(), 1);
}

MonthComputation MonthComputationFor(const QDate &exercicio, int mesMudaLucroPresumido)
{
    MonthComputation m;
    const int month = exercicio.month();
    m.inicial = MonthStart(exercicio);
    m.final = QDate(exercicio.year(), month, exercicio.daysInMonth());
    m.decendio1 = QDate(exercicio.year(), month, 10);
    m.decendio2 = QDate(exercicio.year(), month, 20);
    m.quinzena = QDate(exercicio.year(), month, 15);
    m.servico1 = (mesMudaLucroPresumido == 0 || month < mesMudaLucroPresumido) ? QStringLiteral("S")
                                                                             : QStringLiteral("N");
    m.tipoTrimestre = QString::number((month + 2) / 3);
    return m;
}

BalanceQuery BalanceQueryFor(const QDate &exercicio, QChar tipoPeriodo)
{
    BalanceQuery b;
    const bool quarterly = tipoPeriodo == QLatin1Char('T');
    b.exercicio = exercicio;
    b.exercicioAnterior = exercicio.addMonths(quarterly ? -3 : -1);
    const int month = exercicio.month();
    b.saldoInicialComoAnterior = (month == 1 || (month == 3 && quarterly)) ? QStringLiteral("S")
                                                                           : QStringLiteral("N");
    return b;
}

BranchAccumulatorSum::BranchAccumulatorSum(const QString &kind) : m_isRate(kindIsRate(kind)) {}

bool BranchAccumulatorSum::kindIsRate(const QString &kind)
{
    return kind == QLatin1String("03") || kind == QLatin1String("05");
}

void BranchAccumulatorSum::add(Money rate, Money value)
{
    m_rateSum += rate;
    ++m_count;
    m_weightedSum += rate.mul(value);
    m_value += value;
}

Money BranchAccumulatorSum::rate() const
{
    if (!m_isRate)
        return m_rateSum;
    if (m_count == 0)
        return Money();
    if (m_value.isZero())
        return m_rateSum.div(m_count);
    return m_weightedSum.div(m_value);
}

} // namespace fiscal
