#pragma once
// ServiceDocumentKind, TDlgServicoBase: the one screen of service documents, issued and taken.
// Each kind is a descriptor (its tables, procedures, persons, captions, product columns and
// the rules of ServiceRules.h); TDlgServico (ServicesIssuedScreen.h) and TDlgServicoEnt
// (ServicesTakenScreen.h) only pick theirs. The rules live in ServiceRules.h; this screen binds
// them to the header, the tax lines, the service items, the withholding parcels and the
// apportionment rows, and runs the save through the register base.
//
// Questions are asked before the save's transaction (the printer's reduction count), the month
// status is reset inside it (and inside a delete's), and "Erro ao salvar impostos! " is shown after the rollback. The
// accounting value typed is measured against the lines as they stand (ServiceDifference), and a
// header that still disagrees with its lines stops the save naming both amounts. The grids are the
// entry screens' EditGrid (title of "Vl. Imposto", Enter and Tab to the next empty column), and the
// header's Enter is the purchase and sales screens' HeaderEnterFlow.

#include "fiscal/entry/GrandTotalDialog.h"
#include "fiscal/entry/ServiceRules.h"
#include "fiscal/entry/EntryScreenParts.h"
#include "framework/register/RegisterScreen.h"

#include <QHash>
#include <QPair>

class EditGrid;
class LookupCombo;
class QGroupBox;
class QKeyEvent;
class QTabWidget;
class QLabel;
class QToolButton;

namespace entry {
class HeaderEnterFlow;
}

struct ServiceDocumentKind
{
    ServiceKindRules rules;
    QString objectName;          // "DlgServico"
    QString caption;             // "Notas Fiscais de Serviços Prestados"
    QString headerTable, lineTable, itemTable, parcelTable, apportionmentTable;
    QString headerInsertProc, lineInsertProc;
    QString headerKeyGenerator;  // the header's key when its insert procedure takes none
    QString personTypes;         // "'0', '2'"
    QString personCodeLabel, personNameLabel;
    QString dateCaption;         // caption of LA_SAIDA
    QString itemDescriptionCaption;
    QString productSuffix;       // "S" or "E": the product's PIS/COFINS columns
    bool productUnitValue = true;
    bool printerAndReason = true;
    bool retentionDate = false;
    bool fixedIssParameter = true;   // PAR_ALIQ_FIXA_ISS read
    bool allTaxesOffered = true;     // every tax of IMPOSTO on a line (else the kind's service taxes)
    int taxTable = 0;                // 3 services rendered, 4 services taken (fiscal::TaxTable)

    static const ServiceDocumentKind &Issued();
    static const ServiceDocumentKind &Taken();
};

class TDlgServicoBase : public TDlgDefault
{
    Q_OBJECT
public:
    TDlgServicoBase(const ServiceDocumentKind &kind, const AccessRights *accessItem, QWidget *parent = nullptr);
    ~TDlgServicoBase() override;

    const ServiceDocumentKind &Kind() const { return m_kind; }

    // --- components
    TDetailQuery *qryItem;
    TDetailQuery *qryServicos;
    TDetailQuery *qryParcela = nullptr;
    TDetailQuery *qryRateio;
    StoredProc *spInsertItem;
    SqlQuery *qryRepresentante, *qryImposto, *qryECF, *qryCentroCusto, *qryConfServico, *qryProduto;
    QTabWidget *tabHeader;       // "&Geral", "&SPED Pis/Cofins"
    QTabWidget *tabDetails;      // "Impostos", "Detalhamento Pis/Cofins", "Parcelamento Retenção"
    // The grids of "Detalhamento Pis/Cofins" and "Parcelamento Retenção" are made when their
    // page is first shown (or a message names them): null until then.
    EditGrid *GridItem, *GridServico = nullptr, *GridParcela = nullptr;
    LookupCombo *comboCodRep, *comboNomRep, *comboECF = nullptr, *comboCusto, *comboConfServico;
    QToolButton *btnCodRep;      // the "Representante" look-up
    entry::HeaderEnterFlow *EnterFlow = nullptr;
    QComboBox *comboSituacao, *comboMotivo = nullptr, *comboTipoNota;
    QLabel *labRegime, *labUF;
    FieldEdit *editEspecie, *editSerie, *editNumero_Inicial, *editNumero_Final, *editSaida, *editValorContabil;
    QToolButton *btnLancaSolta, *btnLancaPresa;

    // --- working state
    Money IssRate = Money::fromInt(5);
    Money IssBase;
    int IssTax = 0;
    Money NotedContabil;
    int LastNumber = 0;
    bool TaxRecalcPending = false;
    QString DifferenceParameter = QStringLiteral("N");
    QString GrandTotalParameter = QStringLiteral("N");
    QString FixedIssParameter = QStringLiteral("N");
    WithholdingRates Rates;
    GrandTotalHolder GrandTotal;
    bool ReductionNoted = false;   // the "Z=" note was taken for the document being inserted

    bool AutoNumber() const { return m_autoNumber; }
    void SetAutoNumber(bool on);

    // --- rules bound to the datasets
    RegimeTaxes ServiceTaxes() const { return m_serviceTaxes; }
    void RecalcTotals();
    void RecalcPisCofinsTotals();
    // The line's tax from its base and rate; amountsChanged: one of them was just typed (a rate of
    // 0 then clears the tax).
    void ComputeTaxValue(bool amountsChanged = false);
    // The line's tax changed: rate by type and the line's accounting value.
    void TaxChanged();
    // The current line's accounting value (an IPI or substitution line's by the person).
    void LineAccountingValue();
    // A cancelled document (situation "C") carries no value, in its header nor in its lines.
    bool Cancelled() const;
    void ClearCancelledValue();
    // The typed accounting value: the difference into the ISS line (branch parameter with
    // "I"), and the reduction count for printer documents.
    void SetTypedContabil(Money typed);
    // The discount of the current line: its tax computed again, then less the percentage of it
    // (to the cent).
    void ApplyTaxDiscount(Money percent);
    // The title click of "Vl. Imposto" (document being edited): the percentage asked, then
    // ApplyTaxDiscount; a text that is not a number is ignored.
    void DiscountTax();
    // What the lines give (the totals pass's accounting value).
    Money LinesContabil() const;
    // Enter in the header: the first ISS line offered when the document has none (the ISS tax
    // and rate noted), and the lines without a tax dropped before the save of the accounting
    // value's Enter.
    void OfferFirstLine();
    void DropLinesWithoutTax();
    // The button beside the person's code: the look-up of the kind's persons.
    void PersonLookup();
    // The situation's reasons ("C" cancelled, "E" lost) and the controls that follow it.
    void SituationChanged();
    // Asks the reduction count (read-only grand-total dialog) and notes "Z=" in the first ISS
    // line; false when the user did not confirm.
    bool GrandTotalStep();
    // The lines of the document as values.
    QList<ServiceLine> Lines() const;
    // The totals of the lines as they stand (RecalcServiceTotals over Lines()).
    ServiceTotals LinesTotals() const;
    QList<ServiceItem> Items() const;
    // The parcels as values (the default parcel the last total asked for written first).
    QList<ServiceParcel> Parcels();

    void SaveRecord() override;
    // The month goes back to "to compute" in the delete's own transaction: the document and its
    // month's status go together or stay together.
    void WriteDelete() override;
    void ApplyDetailUpdates() override;

protected:
    void FormCreate() override;
    void defTableAfterInsert() override;
    void defTableBeforeEdit() override;
    void defTableBeforePost() override;

private:
    void readOnOpening();   // what the screen reads when it is made
    void defineHeader();
    void buildHeaderControls();
    class HeaderGrid;
    QWidget *buildDocumentRow(HeaderGrid &grid);
    void buildPersonRow(HeaderGrid &grid);
    void buildClassificationRows(HeaderGrid &grid);
    QGroupBox *buildTotalsBox();
    void addHeaderCommands(QWidget *comboTipo);
    void buildDetails();
    void buildEnterFlow();
    // The controls of "SPED Pis/Cofins", made the first time the page is shown.
    void buildSpedPage();
    void personChanged();
    // The lines whose accounting value follows the person take the person's now (the header's
    // totals with them): on a change of person, or at the save when the line being typed kept
    // the change's walk from running.
    void linesFollowPerson();
    QString personContribuinte() const;   // the document's person's RE_CONTRIBUINTE
    // The description and state of every person of the list, read at once.
    void readPersonLabels();
    void issLineFromItems(const QList<ServiceItem> &items);
    void defaultParcel(const ServiceTotals &totals);
    void followParcel();
    void resetMonth();
    bool gridKey(EditGrid *grid, TDetailQuery *detail, QKeyEvent *e);
    void lineActions(EditGrid *grid, TDetailQuery *detail);
    bool m_totalsDue = false;
    // The grid a details page holds, made the first time it is asked for.
    EditGrid *gridOfPage(QWidget *page);
    // A control by its object name (a grid not made yet is made).
    QWidget *controlNamed(const QString &name);
    QWidget *m_servicePage = nullptr, *m_parcelPage = nullptr, *m_spedPage = nullptr;
    bool m_gridsLinked = false;   // FormCreate gave the grids their rows
    QList<QPair<DataSetModel *, MemoryDataSet *>> m_gridRows;   // each grid's model and its rows
    QList<QWidget *> m_reasonControls;          // the reason, its publication date and occurrence
    std::optional<QString> m_reasonsShown;     // the reason list the combo holds ("C", "E" or none)
    std::optional<ServiceParcel> m_parcelDue;   // the default parcel the last total asked for
    bool m_parcelPosted = false;                 // followParcel waits in the event queue
    bool m_walking = false;
    bool m_writingRows = false;   // the save writes the document's rows (each keeps its values)
    bool m_personFollowDue = false;   // a change of person the lines have not followed yet
    QHash<int, QPair<QString, QString>> m_personLabels;   // registered person -> description, state
    bool m_personLabelsRead = false;   // the list's persons were read into m_personLabels
    bool m_autoNumber = false;
    NumberingButtons m_numbering;
    QString m_lineError;
    RegimeTaxes m_serviceTaxes;
    const ServiceDocumentKind &m_kind;
};
