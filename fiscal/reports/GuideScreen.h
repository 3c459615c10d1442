#pragma once
// TRpt_Guia, "Guias e Formulários Oficiais": the payment guides of an assessed tax (DAE, DARF,
// DARF - SIMPLES, DAM, DARF instalments, the complementary SIMBAHIA guide) for every chosen branch,
// one row per guide in memGuia (plGuia), printed through the template the options name. The rows
// are built by guides::GuideBuilder; the side queries follow each guide as it prints (UpdateParams).
//
// The quotas, the persons filter and its totals belong to each screen (two open guide screens
// keep their own), and the persons' totals are worked out again on every build.

#include "fiscal/books/BookBase.h"
#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/common/MultiSelectionPicker.h"
#include "fiscal/reports/GuideBuilder.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class OptionalDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class SqlQuery;

namespace report { class Report; }

class TRpt_Guia : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_Guia(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_Guia() override;

    QRadioButton *rbMensal = nullptr;   // Tag 1
    QRadioButton *rbNota = nullptr;     // Tag 2
    QGroupBox *gbPeriodo = nullptr;
    QDateEdit *per_Inicial = nullptr;
    QDateEdit *per_Final = nullptr;
    QComboBox *cbo_Periodo = nullptr;
    QPushButton *btnEmp = nullptr;
    QPushButton *btnRep = nullptr;
    QComboBox *comboReceita = nullptr;
    QLineEdit *editReceitaDescricao = nullptr;
    QTabBar *TabSet1 = nullptr;
    QStackedWidget *Notebook1 = nullptr;
    QComboBox *wwDBLookupComboImposto = nullptr;
    OptionalDateEdit *Dt_Vencimento = nullptr;   // blank: no due date
    QComboBox *editParcela = nullptr;
    QLabel *lblMinimo = nullptr;
    QLineEdit *editMinimo = nullptr;
    QComboBox *cboTipo = nullptr;
    QLineEdit *FileNameGuia = nullptr;
    QPushButton *btnFileNameGuia = nullptr;
    QCheckBox *ckbContinuo = nullptr;
    QCheckBox *ckbZero = nullptr;
    QCheckBox *ckbValor = nullptr;
    QCheckBox *ckbSimbahia = nullptr;
    std::array<QLineEdit *, 5> editValor{};
    OptionalDateEdit *Data1 = nullptr;
    std::array<QLineEdit *, 4> obs{};
    QLineEdit *editCota = nullptr;   // hidden; nothing fills it

    report::Report *ppReport1 = nullptr;
    guides::GuideQueries Queries;
    std::unique_ptr<guides::GuidePipeline> plGuia;
    std::unique_ptr<guides::ForwardPipeline> plValor_Imposto;
    SqlQuery *QryRepresentante = nullptr;

    // The pickers: null until their buttons are first used.
    std::unique_ptr<TsysDlgSelManyEmp> CompanyPicker;
    std::unique_ptr<TsysDlgSelMany> PersonsPicker;
    // A selection set by a caller without the dialog (tests); the dialog's otherwise.
    const CompanyBranchSelection *Selection() const;
    void SetSelection(const CompanyBranchSelection *s) { m_selection = s; }

    // The screen's state: tax id (TaxId of the base) and its IM_TIPO; quotas (0 until editParcela
    // changes), persons filter and totals of the last build.
    QString TipoImposto;
    int GuideQuotas = 0;
    bool PersonsFilterOn = false;
    QHash<QPair<int, int>, Money> PersonsTotals;
    const QList<QVariantMap> &Guides() const { return m_rows; }

    // The options of the screen; a message for a bad one (no type, a number that is not one...).
    guides::GuideOptions Options(QString *error = nullptr) const;
    void BuildGuides();
    void SetGuideTemplate();
    void ValidaID_receita();
    void ApplyPersonsFilter();
    void UpdateParams(const QVariantMap &row);
    QDate VencimentoCalc() const;

    void PrepareReport() override;

    // Handlers.
    void def_cboMesChange();
    void wwDBLookupComboImpostoCloseUp();
    void wwDBLookupComboImpostoNotInList();
    void cboTipoChange();
    void CheckName();
    void editParcelaChange();
    void rbMensalClick();
    void per_InicialCloseUp();
    void btnEmpClick();
    void btnRepClick();
    // The persons picker over the persons of the chosen branches' companies, not shown.
    void PreparePersonsPicker();
    void SelReceita();
    void comboReceitaNotInList();
    void TabSet1Change(int index);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    // The constructor's steps.
    void buildPeriodChoice();
    void buildGroupingAndSelection();
    void buildRevenueBox();
    void buildNotebook();
    void buildPaymentPage();
    QGroupBox *buildOptionsBox(QWidget *parent);
    void buildOthersPage();
    void buildNotesPage();
    void buildReport();
    void loadInitialState();
    void wireHandlers();
    void wireRevenueCombo();
    void wireTemplateButton();

    void fillTaxes();
    void fillRevenues();
    QList<QVariantMap> m_rows;
    const CompanyBranchSelection *m_selection = nullptr;
};
