#pragma once
// TRpt_ListImpostoFed, the quarter's federal taxes of the current branch month by month
// (SP_LIST_IMPOSTOS_FEDERAIS), one template per regime; for "Lucro Real" the PIS and COFINS
// credits on purchases and other credits (QuarterCreditsOf, over ListingRules::QuarterCredits).

#include "fiscal/reports/ListingForms.h"
#include "fiscal/reports/ListingRules.h"

class QComboBox;
class TsysDataModules_Fiscal;
namespace db { class Connection; }

namespace listings {

// The "Lucro Real" block of a quarter: the month's purchases (accounting value of the ICMS
// tax's entries of the purchase classes, every region) and the other credits of PIS and COFINS
// (every adjustment row of the month, a null slot counting 0). Raises "ICMS NORMAL não
// encontrado !" when the regime has no tax of type "02".
ListingRules::QuarterCredits QuarterCreditsOf(TsysDataModules_Fiscal &fiscal, db::Connection &conn, int company,
                                              int branch, int year, int quarter);

} // namespace listings

class TRpt_ListImpostoFed : public TListingYearForm
{
    Q_OBJECT
public:
    explicit TRpt_ListImpostoFed(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_ListImpostoFed() override;

    QComboBox *cboTrimestre = nullptr;
    TRadioGroup *GroupImposto = nullptr;
    std::unique_ptr<books::BookQuery> ppBDEPipeline1;   // qryImposto
    report::Report *ppReport1 = nullptr;

    // Zeroed and computed afresh by each "Lucro Real" preparation, so no run shows another's.
    ListingRules::QuarterCredits Credits;

    ListingRules::FederalRegime Regime() const;
    int Quarter() const;

    void CalculaCompras();
    void PrepareReport() override;

private:
    void addHandlers();
};
