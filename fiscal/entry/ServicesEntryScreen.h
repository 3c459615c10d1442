#pragma once
// TDlgServicoBase: the one screen of service documents, issued and taken. Each kind is a
// descriptor (ServiceDocumentKind, DocumentKind.h); TDlgServico (ServicesIssuedScreen.h) and
// TDlgServicoEnt (ServicesTakenScreen.h) only pick theirs. The rules are the services engine's
// (ServiceEntry.h, over ServiceRules.h): this screen builds the controls, the grids and the
// look-ups, asks the questions (the printer's reduction count, the tax discount, "Erro ao
// salvar impostos! " after the rollback) and runs the save through the register base. The grids
// are the entry screens' EditGrid (title of "Vl. Imposto", Enter and Tab to the next empty
// column), and the header's Enter is the purchase and sales screens' HeaderEnterFlow.

#include "fiscal/entry/GrandTotalDialog.h"
#include "fiscal/entry/ServiceEntry.h"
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

    // The rules of the document (given the data modules and this screen's look-ups).
    entry::ServiceEntry *Entry = nullptr;
    entry::EntryData Data;
    GrandTotalHolder GrandTotal;

    bool AutoNumber() const { return Entry->AutoNumber; }
    void SetAutoNumber(bool on);

    // The title click of "Vl. Imposto" (document being edited): the percentage asked, then
    // the engine's ApplyTaxDiscount; a text that is not a number is ignored.
    void DiscountTax();
    // The button beside the person's code: the look-up of the kind's persons.
    void PersonLookup();
    // The situation's reasons ("C" cancelled, "E" lost) and the controls that follow it.
    void SituationChanged();
    // Asks the reduction count (read-only grand-total dialog) and notes "Z=" in the first ISS
    // line; false when the user did not confirm.
    bool GrandTotalStep();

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
    void buildHeaderControls();
    class HeaderGrid;
    QWidget *buildDocumentRow(HeaderGrid &grid);
    void buildPersonRow(HeaderGrid &grid);
    void buildClassificationRows(HeaderGrid &grid);
    QGroupBox *buildTotalsBox();
    void assignCommandControls(QWidget *comboTipo);
    void buildDetails();
    void buildEnterFlow();
    // The controls of "SPED Pis/Cofins", made the first time the page is shown.
    void buildSpedPage();
    void personChanged();
    // The description and state of every person of the list, read at once.
    void readPersonLabels();
    bool gridKey(EditGrid *grid, TDetailQuery *detail, QKeyEvent *e);
    void lineActions(EditGrid *grid, TDetailQuery *detail);
    // The grid a details page holds, made the first time it is asked for.
    EditGrid *gridOfPage(QWidget *page);
    // A control by its object name (a grid not made yet is made).
    QWidget *controlNamed(const QString &name);
    class Prompts;
    std::unique_ptr<Prompts> m_prompts;
    QWidget *m_servicePage = nullptr, *m_parcelPage = nullptr, *m_spedPage = nullptr;
    bool m_gridsLinked = false;   // FormCreate gave the grids their rows
    QList<QPair<DataSetModel *, MemoryDataSet *>> m_gridRows;   // each grid's model and its rows
    QList<QWidget *> m_reasonControls;          // the reason, its publication date and occurrence
    std::optional<QString> m_reasonsShown;     // the reason list the combo holds ("C", "E" or none)
    QHash<int, QPair<QString, QString>> m_personLabels;   // registered person -> description, state
    bool m_personLabelsRead = false;   // the list's persons were read into m_personLabels
    NumberingButtons m_numbering;
    QString m_lineError;
    const ServiceDocumentKind &m_kind;
};
