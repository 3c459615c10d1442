#pragma once
// FixedAssetCreditListing, TRpt_ParcelaImobilizado: "Listagem de Créditos de ICMS ", the ICMS
// credit instalments of fixed-asset purchases due in a range of months of the working year, each
// with its place in the asset's plan (number and value of the instalment taken on that date,
// number of instalments, the asset's total and what remains), and a summary row per month of
// credits and reversals. The figures are computed once when the report is prepared; the band
// handlers only copy them, so preview and print agree.

#include "fiscal/books/BookBase.h"
#include "fiscal/reports/ConferenceData.h"

#include <array>

namespace conference {

struct FixedAssetRange
{
    int company = 0, branch = 0;
    QDate start, end;   // first day of the start month, last day of the final month
};

// The instalments of the range with their document and person, ordered by document.
BoundQuery FixedAssetInstalmentsStatement(const FixedAssetRange &r);

struct FixedAssetFigures
{
    int numero = 0;        // the instalment taken on the row's due date ("S"), 0 when none
    Money valor;           // its value, 0 when none
    int parcelas = 0;      // the asset's instalments
    Money total;           // the asset's total (PI_VALOR_TOTAL_PARCELA of its first instalment)
    Money restante() const { return total - valor.mul(Money::fromInt(numero)); }
};

struct FixedAssetMonth
{
    QString mes;           // "janeiro", "Fevereiro" ... "Dezembro"
    QDate vencimento;      // the due date of the month's last instalment in the listing's order
    Money valor, estorno;
    // What the assessment credited in the month: its instalments times the share of taxed
    // exits (fiscal::FixedAssetMonthCredit); 0 while none of them was taken.
    Money creditado;
};

struct FixedAssetListing
{
    QueryRows rows;
    std::vector<FixedAssetFigures> figures;   // one per row
    std::array<FixedAssetMonth, 12> months;
};

// The month names of the summary, as the listing writes them.
QString FixedAssetMonthName(int month);

// Reads the range and computes every figure and the month summary: a month's row counts the
// totals and the instalments taken of the rows due on the date it kept.
FixedAssetListing LoadFixedAssetListing(db::Connection &conn, const FixedAssetRange &r);

} // namespace conference

class TRpt_ParcelaImobilizado : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_ParcelaImobilizado(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_ParcelaImobilizado() override;

    report::Report *RptParcela_imobilizado = nullptr;
    MemoryDataSet *Memory_parcelaImobilizado = nullptr;

    conference::FixedAssetRange Range() const;
    const conference::FixedAssetListing &Listing() const { return m_listing; }

    // SilentAbort after "Não foi encontrado Registro nesse Periodo" when the range is empty.
    void PrepareReport() override;

private:
    conference::FixedAssetListing m_listing;
    std::unique_ptr<report::Pipeline> m_instalments, m_summary;
};
