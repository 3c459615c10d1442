#pragma once
// TDlgSaida ("Lançamento de Notas Fiscais de Saída"): the register screen of sales documents:
// the header of lancamento_saida, its tax lines and its PIS/COFINS product lines, on the one
// entry engine (DocumentEntry.h) through the sale kind (DocumentKind::Sale, DefineSaleHeader in DocumentKind.h).
// On top of the engine it keeps the fiscal printer's grand total (GrandTotal.h, the ECF text
// of EcfReductionText.h), numbers documents automatically and sends goods to another branch
// (BranchTransferDialog.h), whose purchase is written in the same save.
//
// What must be asked is asked before the save's transaction (the printer, the grand total);
// the printer's balance and the transfer's entry are written inside it.

#include "fiscal/entry/BranchTransferDialog.h"
#include "fiscal/entry/DocumentEntry.h"
#include "fiscal/entry/GrandTotalDialog.h"
#include "fiscal/entry/EntryScreenParts.h"
#include "fiscal/entry/TaxGridScreen.h"
#include "framework/register/RegisterScreen.h"

#include <QPair>
#include <memory>

class EditGrid;
class FieldComboBox;
class LookupCombo;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace entry {
// The exit and entry CFOP digits of a person: abroad 7 and 3, another state 6 and 2, the
// branch's own state 5 and 1.
QPair<QChar, QChar> SaleCfopDigits(const QString &personUf, const QString &branchUf);
// The species of a printer coupon, that must name its printer ("ECF", "PDV", "PV", "CF").
bool SaleWantsPrinter(const QString &species);
} // namespace entry

class TDlgSaida : public TDlgDefault
{
    Q_OBJECT
public:
    explicit TDlgSaida(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgSaida() override;

    // --- components
    SqlQuery *qryRepresentante, *qryCodFiscal, *qryCentroCusto, *qryProduto, *qryECF, *qryImposto;
    TDetailQuery *qryItem;
    TDetailQuery *qryItemProduto;
    StoredProc *spInsertItem;
    entry::DocumentEntry *Entry;

    LookupCombo *comboCodRep, *comboNomRep, *comboECF;
    FieldComboBox *editEspecie;
    FieldEdit *editSerie, *editNumero_Inicial, *editNumero_Final, *editSaida, *editValorContabil;
    FieldComboBox *editCompra;
    QToolButton *btnLancaSolta, *btnLancaPresa;
    QPushButton *btnTransferencia;
    QLabel *labTransferencia;
    QGroupBox *grpCarga;
    FieldEdit *editNumeroCarga, *editSerieCarga, *editDataCarga, *editValorCarga;
    QTabWidget *pgDetalhes;
    EditGrid *GridItem, *GridItemProduto;
    QLabel *labImportados;

    // The engine's questions through this screen's own tax-line dialogs (the purchase screen's).
    entry::TaxLinePrompts Prompts;
    // The tax grid's title buttons and keys; the Enter of the header (the keyboard flow).
    entry::TaxGridBinding *TaxGrid;
    entry::HeaderEnterFlow *EnterFlow;

    // --- working state
    QChar EntryCfopDigit;
    QString GrandTotalParameter = QStringLiteral("N");
    GrandTotalHolder GrandTotal;
    PendingGrandTotal Pending;
    int NextInvoiceNumber = 0;
    std::unique_ptr<TsysDlgTransferencia> Transfer;

    bool AutoNumber() const { return m_autoNumber; }
    void SetAutoNumber(bool on);
    // The person's CFOP digits, and whether the transfer may start.
    void SetCfopDigits();
    // The typed accounting value: the engine's difference, then the grand-total capture.
    void SetTypedContabil(Money typed);
    // Captures the grand total into the first ICMS line (the typed value or the save);
    // false when the dialog was not confirmed.
    bool CaptureGrandTotal(Money amount);
    // The last save check: the capture when none was made for this new sale.
    bool AskGrandTotalOnSave();
    // A printer coupon ("ECF", "PDV", "PV", "CF") without its printer.
    bool PrinterMissing() const;
    // The title button of the observation: edits the ECF text of the current line.
    void EditEcfText();
    // The observation title's picture: the grand total still to come while a new sale is typed.
    void UpdateObservationPicture();
    // "&Transferência": prepares and shows the transfer; OK saves the sale.
    void btnTransferenciaClick();

    void SaveRecord() override;
    void AfterWriteInsert() override;
    void WriteDelete() override;

protected:
    void FormCreate() override;
    void defTableAfterInsert() override;
    void defTableBeforeEdit() override;
    void defTableBeforePost() override;
    void closeEvent(QCloseEvent *e) override;

private:
    // The parts the constructor builds, in this order.
    void createLookups();
    void createDetails(const entry::DocumentKind &kind);
    void buildHeader(QVBoxLayout &page);
    void buildFreight(QVBoxLayout &page);
    void buildDetailPages(QVBoxLayout &page);
    void buildTotals(QVBoxLayout &page);
    void bindFieldEvents();
    void wireEntryFlow();
    void speciesChanged();
    void typedContabilLeft();
    QList<TransferLine> saleLines() const;
    int firstIcmsRow() const;
    QString m_lineError;
    bool m_autoNumber = false;
    NumberingButtons m_numbering;
};
