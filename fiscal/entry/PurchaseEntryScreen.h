#pragma once
// TDlgEntrada ("Lançamento de Notas Fiscais de Entrada"): the register screen of purchase
// documents: the header of lancamento_entrada, its tax lines (tab "Impostos"), its PIS/COFINS
// product lines (tab "Detalhamento Pis/Cofins") and its fixed-asset ICMS instalments (tab
// "Parcelamento Imobilizado"), with the freight tabs of transport species. A thin screen: the
// rules are the entry engine's (DocumentEntry.h) and the tax-line rules' (TaxLineRules.h); the
// screen binds controls, keys and the three tax-line dialogs to them.

#include "fiscal/entry/BaseReductionDialog.h"
#include "fiscal/entry/DocumentEntry.h"
#include "fiscal/entry/FiscalDetailDialog.h"
#include "fiscal/entry/TaxCalculationDialog.h"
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

namespace entry {
// The first of the fields, in their order, that is still empty; empty when all are filled
// (where Enter in the person's code or name goes next).
QString NextEmptyField(const QStringList &order, const std::function<bool(const QString &)> &isEmpty);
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

    // The automatic calculation's remembered values and the dialogs, this screen's own.
    RememberedCalc Remembered;
    std::unique_ptr<TsysDlgCalculoAutomatico> CalcDialog;
    std::unique_ptr<TsysFormDetalhamento> DetailDialog;

    // The Enter of a header control (the keyboard flow).
    void HandleEnter(QWidget *control);
    // The freight tabs are shown (species CT, CTR, CTE, CTA).
    bool FreightVisible() const;
    QString CaptionText() const { return m_caption; }
    // Title clicks of the tax grid: fixed rate, base reduction, tax discount.
    void ToggleFixedRate();
    void ReduceBase();
    void DiscountTax();
    // The entry-date rule on leaving the emission date.
    void EmissionLeft();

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
    class Prompts;
    void dataChanged();
    void updateTitlePictures();
    bool gridItemKey(QKeyEvent *e);
    std::unique_ptr<Prompts> m_prompts;
    QString m_caption;
};
