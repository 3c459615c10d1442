#pragma once
// TsysDlgTransferencia ("Transferência entre Filiais"): the destination branch and the person
// that stands for the origin in its books, and the sale's lines turned into entry lines with
// their totals. It only shows a BranchTransfer (BranchTransfer.h); the sales screen keeps it
// from the click until the save or the next new record, so a failed save can be retried.

#include "fiscal/entry/BranchTransfer.h"
#include "framework/mainwin/DialogForm.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TsysDlgTransferencia : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgTransferencia(QWidget *parent = nullptr);

    QComboBox *comboCodEmp, *comboNomEmp;
    QComboBox *comboCodRep, *comboNomRep;
    QTableWidget *GridItem;
    QLineEdit *TOT_ICMS, *TOT_SUBST, *TOT_IPI, *TOT_OUTRO, *TOT_VALOR_CONTABIL;
    QLineEdit *editCusto;
    QPushButton *btnFinalizar;

    BranchTransfer Transfer;

    // Fills the dialog; false (after the message) when the user may work on no other branch.
    bool Prepare(const QList<TransferLine> &saleLines, int personId, const QDate &exercicio, QChar entryDigit);
    void UpdateFinishButton();
    void ChooseBranch(int branchId);
    // The destination person: the digit and rate of every line follow his state.
    void ChoosePerson(int personId);
    void RecalcTotais();
    // The five totals as shown (the accounting value may have been typed).
    TransferTotals Totals() const;
    // "Finalizar": refuses a transfer without lines, else closes with OK.
    void btnFinalizarClick();

    int Run();
    using Runner = std::function<int(TsysDlgTransferencia &)>;
    static void SetRunner(Runner runner);
    // Hides instead of freeing: the sales screen frees it.
    void done(int result) override;

private:
    void showLines();
    void lineEdited(int row, int column);
    RegimeTaxes m_entryTaxes;
    QDate m_exercicio;
    bool m_filling = false;
};
