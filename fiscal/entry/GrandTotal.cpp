#include "fiscal/entry/GrandTotal.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"

EcfReduction GrandTotalValues::reduction() const
{
    EcfReduction r;
    r.discounts = discounts;
    r.cancellations = cancellations;
    r.iss = iss;
    r.grandTotal = grandTotal > Money() ? grossGrandTotal() : Money();
    r.reductionZ = reductionZ;
    return r;
}

GrandTotalValues GrandTotalValues::fromReduction(const EcfReduction &r, int interventions)
{
    GrandTotalValues v;
    v.discounts = r.discounts;
    v.cancellations = r.cancellations;
    v.iss = r.iss;
    v.grandTotal = r.grandTotal > Money() ? r.netGrandTotal() : Money();
    v.reductionZ = r.reductionZ;
    v.interventions = interventions;
    return v;
}

GrandTotalValues ProposeGrandTotal(Money storedGrandTotal, int storedReductionZ, int storedInterventions,
                                   Money documentAmount, bool readOnly)
{
    GrandTotalValues v;
    if (!readOnly) {
        v.accumulated = storedGrandTotal;
        v.grandTotal = storedGrandTotal + documentAmount;
    }
    v.reductionZ = storedReductionZ + 1;
    v.interventions = storedInterventions;
    return v;
}

bool SaleAsksGrandTotal(const QString &parameter, bool inserting, const QString &species)
{
    return parameter == QLatin1String("S") && inserting && !species.toUpper().contains(QLatin1String("NF"));
}

bool ServiceAsksGrandTotal(const QString &parameter, bool inserting, const QString &species)
{
    return parameter == QLatin1String("S") && inserting && species.toUpper().contains(QLatin1String("ECF"));
}

void PendingGrandTotal::reset()
{
    *this = PendingGrandTotal();
}

void PendingGrandTotal::capture(const GrandTotalValues &values, int ecfId)
{
    m_pending = true;
    m_grandTotal = values.grossGrandTotal();
    m_reductionZ = values.reductionZ;
    m_interventions = values.interventions;
    m_ecfId = ecfId > 0 ? ecfId : 0;
}

bool PendingGrandTotal::write(TsysDataModules_Fiscal &fiscal, int empresa, int filial) const
{
    if (!m_pending || m_ecfId <= 0)
        return false;
    // The interventions go back as the dialog showed them (the stored count unless the user
    // changed it): writing 0 would wipe the printer's count at every reduction.
    fiscal.Set_EcfSaldo(empresa, filial, m_ecfId, m_reductionZ < 0 ? 0 : m_reductionZ, m_interventions,
                        m_grandTotal);
    return true;
}
