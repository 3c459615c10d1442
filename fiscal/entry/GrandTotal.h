#pragma once
// GrandTotalValues, ProposeGrandTotal, SaleAsksGrandTotal, ServiceAsksGrandTotal,
// PendingGrandTotal: the rules of a fiscal printer's grand total, without windows. The dialog
// (GrandTotalDialog.h) shows and edits GrandTotalValues; the entry screens keep a
// PendingGrandTotal between the capture and the save.

#include "fiscal/entry/EcfReductionText.h"
#include "framework/routines/Money.h"

#include <QString>

class TsysDataModules_Fiscal;

// What the grand-total dialog shows and returns. grandTotal is the printer's own figure,
// net of discounts, cancellations and service value; reductionZ is -1 when left blank.
struct GrandTotalValues
{
    Money accumulated;
    Money grandTotal;
    Money cancellations;
    Money discounts;
    Money iss;
    int reductionZ = 0;
    int interventions = 0;

    // The elements the text keeps: the gross grand total (written only when the printer's
    // figure is above 0) and the counter.
    EcfReduction reduction() const;
    // The gross figure stored as the printer's balance.
    Money grossGrandTotal() const { return grandTotal + discounts + cancellations + iss; }
    // The values a stored text stands for (the accumulated figure is not in the text).
    static GrandTotalValues fromReduction(const EcfReduction &r, int interventions);
};

// The proposal from the printer's stored balance: reduction number + 1 and its interventions;
// unless read-only, the stored total as accumulated and stored total + the document's amount
// as the new grand total (read-only leaves both at 0).
GrandTotalValues ProposeGrandTotal(Money storedGrandTotal, int storedReductionZ, int storedInterventions,
                                   Money documentAmount, bool readOnly);

// A sale asks for the grand total when the branch's "PAR_GERAR_GRANDE_TOTAL" is "S", the
// document is being inserted and its species has no "NF" in it (printer coupons, not invoices).
bool SaleAsksGrandTotal(const QString &parameter, bool inserting, const QString &species);
// A service document asks (read-only, for the Z counter) when the parameter is "S", the
// document is being inserted and its species holds "ECF".
bool ServiceAsksGrandTotal(const QString &parameter, bool inserting, const QString &species);

// A capture waiting for the save: the printer's new balance, written inside the save's
// transaction. Only the document's own printer is written: a capture for a document without a
// printer writes nothing, and a later capture never inherits an earlier document's printer.
class PendingGrandTotal
{
public:
    void reset();
    void capture(const GrandTotalValues &values, int ecfId);
    bool pending() const { return m_pending; }
    Money grandTotal() const { return m_grandTotal; }
    int reductionZ() const { return m_reductionZ; }
    int interventions() const { return m_interventions; }
    int ecfId() const { return m_ecfId; }
    // Writes the balance when a capture is pending for a printer; true when it wrote.
    bool write(TsysDataModules_Fiscal &fiscal, int empresa, int filial) const;

private:
    bool m_pending = false;
    Money m_grandTotal;
    int m_reductionZ = -1;
    int m_interventions = 0;
    int m_ecfId = 0;
};
