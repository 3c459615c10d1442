#pragma once
// TRpt_Conferencia, the one screen of the conference reports, configured by its kind; its screens
// of one kind (books::KindScreen) TRpt_ConfEntrada (purchases), TRpt_ConfSaida (sales),
// TRpt_ConfServico (services rendered) and TRpt_ConfServicoTomado (services taken). The screen
// keeps the user's choices (period, type, pickers, groupings, order, template file) and offers the
// kind's pipelines and handlers to its report; the statements and totals are ConferenceData's.

#include "fiscal/books/BookBase.h"
#include "fiscal/common/MultiSelectionPicker.h"
#include "fiscal/reports/ConferenceData.h"

#include <memory>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QToolButton;
class SqlQuery;

class QBoxLayout;
class QHBoxLayout;

namespace report {
struct ReportEvent;
}

namespace conference {
// The "Período" box of the report screens, first in their option row: two date pickers
// ("dd/MM/yyyy") from the first to the last day of the working month, "à" between them.
void AddPeriodBox(QHBoxLayout *optionsRow, QDateEdit *&start, QDateEdit *&end);
// The template box of the report screens ("Modelo de Conferência", "Modelo de Listagem"), put at
// index of the screen's column (-1: last): the template file's name and "..." beside it, which
// picks another file (dialogCaption over the file dialog).
void AddTemplateBox(QWidget *screen, QBoxLayout *column, int index, const QString &caption, QLineEdit *&name,
                    QToolButton *&pick, const QString &dialogCaption);
}

class TRpt_Conferencia : public TRpt_Registro
{
    Q_OBJECT
public:
    TRpt_Conferencia(conference::KindId kind, books::BookEnv env, QWidget *parent);
    ~TRpt_Conferencia() override;

    const conference::ConferenceKind &Kind;

    QDateEdit *per_Inicial = nullptr;
    QDateEdit *per_Final = nullptr;
    QPushButton *btnImposto = nullptr;
    QPushButton *btnRepresentante = nullptr;
    QPushButton *btnCodFiscal = nullptr;
    QPushButton *BtnUF = nullptr;
    QPushButton *Btmunicipio = nullptr;
    QPushButton *BtCentroCusto = nullptr;
    QCheckBox *CheckAgrupa = nullptr;
    QCheckBox *CkEstado = nullptr;
    QCheckBox *CkMunicipio = nullptr;
    TRadioGroup *rgAgrupamento = nullptr;
    TRadioGroup *rgOrdem = nullptr;
    QLineEdit *RptName = nullptr;
    QToolButton *btnRptName = nullptr;
    report::Report *ppReport1 = nullptr;

    SqlQuery *qryRepresentante = nullptr;
    SqlQuery *qryCodFiscal = nullptr;
    SqlQuery *QryUF = nullptr;
    SqlQuery *qryMunicipio = nullptr;
    SqlQuery *QryCentroCusto = nullptr;
    // The per-day totals copied from the kind's procedure, with their running sums.
    MemoryDataSet *TableTotal = nullptr;

    std::unique_ptr<TsysDlgSelMany> FSelImposto, FSelRepresentante, FSelCodFiscal, FSelUF, FSelMunicipio,
        FSelCentroCusto;

    // Summed by the group footers of the grouped templates: base + exempt + other.
    Money RunningAccountingTotal;

    // The choices of the screen as the statements take them.
    conference::ConferenceOptions Options() const;
    // The template of the next run (reports folder + file).
    QString TemplateFile() const;

    void PrepareReport() override;
    void PrintTextSynthetic() override;
    void PrintTextAnalytic() override;

    void btnImpostoClick();
    void btnRepresentanteClick();
    void btnCodFiscalClick();
    void BtnUFClick();
    void PickMunicipalities();
    void BtCentroCustoClick();
    void CheckAgrupaClick();
    void rgTpRelatorioClick();
    void CkEstadoClick();
    void CkMunicipioClick();
    // The group footers: the totals of the state or municipality of the group that ended.
    void GroupTotals(report::ReportEvent &ev, bool byState);

    // The statements of the last preparation.
    const conference::ConferenceData &Data() const { return *m_data; }

private:
    void buildControls();
    void addPipelines();
    void addHandlers();
    void pick(std::unique_ptr<TsysDlgSelMany> &picker, MemoryDataSet *source, const QString &key, const QString &display);
    void printText(bool analytic);
    // plTotais' rows: the listing's own sums once it has passed its last row, else (a template
    // reading them above the listing) the period's totals from their statement, once a run.
    void fillTotals();

    std::unique_ptr<conference::ConferenceData> m_data;
    conference::QueryRows m_totalRows;
    bool m_totalsFinal = false, m_totalsFilled = false;
    // The listing, read from its cursor as the report prints it.
    std::unique_ptr<conference::ListingPipeline> m_master;
    std::unique_ptr<report::Pipeline> m_item, m_perDay, m_totals;
};

using TRpt_ConfEntrada = books::KindScreen<TRpt_Conferencia, conference::KindId::Purchases>;
using TRpt_ConfSaida = books::KindScreen<TRpt_Conferencia, conference::KindId::Sales>;
using TRpt_ConfServico = books::KindScreen<TRpt_Conferencia, conference::KindId::Services>;
using TRpt_ConfServicoTomado = books::KindScreen<TRpt_Conferencia, conference::KindId::ServicesTaken>;
