#pragma once
// TRpt_ConfPagServicos, "Conferência de Pagamento de Serviços": the service documents whose
// instalments were paid in a date range, one row per paid instalment with the document's tax
// lines, optionally for chosen persons. ServicePaymentsStatement and ServicePaymentLinesStatement
// are its statements, every value bound.

#include "fiscal/books/BookBase.h"
#include "fiscal/common/MultiSelectionPicker.h"
#include "fiscal/reports/ConferenceData.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QToolButton;
class SqlQuery;

namespace conference {

struct ServicePaymentOptions
{
    int company = 0, branch = 0;
    QDate start, end;
    QStringList persons;   // none: every person
};

// One row per instalment paid in the range (PR_PAGAMENTO, PR_VALOR) with its document, person
// and state; ordered by payment date, species, series and number.
BoundQuery ServicePaymentsStatement(const ServicePaymentOptions &o);
// The tax lines of one document (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO given by the master row).
BoundQuery ServicePaymentLinesStatement();

} // namespace conference

class TRpt_ConfPagServicos : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_ConfPagServicos(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_ConfPagServicos() override;

    QDateEdit *per_Inicial = nullptr;
    QDateEdit *per_Final = nullptr;
    QPushButton *btnRepresentante = nullptr;
    QLineEdit *RptName = nullptr;
    QToolButton *btnRptName = nullptr;
    SqlQuery *qryRepresentante = nullptr;
    report::Report *ppReport1 = nullptr;
    std::unique_ptr<TsysDlgSelMany> FSelRepresentante;

    conference::ServicePaymentOptions Options() const;
    const conference::QueryRows &Rows() const { return m_rows; }

    void PrepareReport() override;
    // Fills the person picker (persons of types "0" and "2" of the company) and shows it.
    void btnRepresentanteClick();
    // Tests pick the persons without a modal loop.
    std::function<void(TsysDlgSelMany &)> ShowPicker;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    conference::QueryRows m_rows;
    std::unique_ptr<report::Pipeline> m_master, m_item;
};
