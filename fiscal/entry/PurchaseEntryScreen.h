#pragma once
// TDlgEntrada ("Lançamento de Notas Fiscais de Entrada"): the register screen of purchase
// documents: the header of lancamento_entrada, its tax lines (tab "Impostos"), its PIS/COFINS
// product lines (tab "Detalhamento Pis/Cofins") and its fixed-asset ICMS instalments (tab
// "Parcelamento Imobilizado"), with the freight tabs of transport species. A thin screen: the
// rules are the entry engine's (DocumentEntry.h) and the tax-line rules' (TaxLineRules.h); the
// screen binds controls, keys and the three tax-line dialogs to them (TaxGridScreen.h, shared
// with the sales screen).

#include "fiscal/entry/BaseReductionDialog.h"
#include "fiscal/entry/DocumentEntry.h"
#include "fiscal/entry/TaxGridScreen.h"
#include "framework/register/RegisterScreen.h"

#include <functional>
#include <memory>

class EditGrid;
class FieldComboBox;
class FieldEdit;
class LookupCombo;
class QLabel;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace entry {
// The species that carry a freight document ("CT", "CTR", "CTE", "CTA"), compared trimmed.
bool IsFreightSpecies(const QString &species);
// The entry date the emission date implies: three days later for a person of another state.
QDate EntryDateFor(const QDate &emission, const QString &personUf, const QString &branchUf);
} // namespace entry

class TDlgEntrada : public TDlgDefault
{
    Q_OBJECT
public:
    explicit TDlgEntrada(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgEntrada() override;

    // --- components
    SqlQuery *qryRepresentante;
    SqlQuery *qryCodFiscal;
    SqlQuery *qryCentroCusto;
    SqlQuery *qryProduto;
    SqlQuery *qryRepCarga;
    SqlQuery *qryConfigContabil;
    TDetailQuery *qryItem;
    TDetailQuery *qryItemProduto;
    TDetailQuery *QryParcela_imobilizado;
    StoredProc *spInsertItem;
    StoredProc *spInsertParcela;
    entry::DocumentEntry *Entry;

    // --- header controls
    QLabel *labCaption;
    FieldEdit *editLancamento;
    FieldEdit *comboCodRep;
    QToolButton *btnCodRep;
    LookupCombo *comboNomRep;
    FieldEdit *editDescricao;
    FieldEdit *editUF;
    FieldComboBox *wwwDBeditEspecie;
    FieldEdit *editSerie;
    FieldEdit *editNumero;
    FieldEdit *editEmissao;
    FieldEdit *editEntrada;
    FieldComboBox *editCompra;
    FieldEdit *editValorContabil;
    FieldEdit *editFilialOrigem;
    FieldEdit *editTotIcms, *editTotSubst, *editTotIpi, *editTotOutro;
    QTabBar *tabNotaCarga;
    QStackedWidget *Notebook1;
    FieldEdit *editNumeroCarga;
    FieldEdit *editSerieCarga;
    FieldEdit *editDataCarga;
    FieldEdit *editValorCarga;
    FieldEdit *edtCodigoRep;
    LookupCombo *cboRemetente;
    // --- details
    QTabWidget *pgDetalhes;
    EditGrid *GridItem;
    EditGrid *GridItemProduto;
    EditGrid *GridParcela;
    QLabel *labImportados;

    // The engine's questions through this screen's own tax-line dialogs (and the automatic
    // calculation's remembered values).
    entry::TaxLinePrompts Prompts;
    // The tax grid's title buttons and keys; the Enter of the header (the keyboard flow).
    entry::TaxGridBinding *TaxGrid;
    entry::HeaderEnterFlow *EnterFlow;

    // The freight tabs are shown (species CT, CTR, CTE, CTA).
    bool FreightVisible() const;
    QString CaptionText() const { return m_caption; }
    // The entry-date rule on leaving the emission date.
    void EmissionLeft();
    // The accounting value typed (on leaving it, and before the save of its Enter): the
    // difference rule of the branch (PAR_DIFERENCA_CONTABIL "E") on the lines.
    void TypedContabilLeft();

    void SaveRecord() override;
    void WriteDelete() override;
    void CopyQueryToTable(bool append, bool detachFieldEvents) override;

protected:
    void FormCreate() override;
    void defTableAfterInsert() override;
    void defTableBeforePost() override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    // The parts the constructor builds, in this order.
    void createLookups();
    void createDetails(const entry::DocumentKind &kind);
    void buildHeader(QVBoxLayout &page);
    void buildFreight(QVBoxLayout &page);
    void buildDetailPages(QVBoxLayout &page);
    void wireEntryFlow();
    void dataChanged();
    QString m_caption;
};
