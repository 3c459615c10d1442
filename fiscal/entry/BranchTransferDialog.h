#pragma once
// TsysDlgTransferencia ("Transferência entre Filiais"): the destination branch and the person
// that stands for the origin in its books, and the sale's lines turned into entry lines with
// their totals. It only shows a BranchTransfer (BranchTransfer.h); the sales screen keeps it
// from the click until the save or the next new record, so a failed save can be retried.

#include "fiscal/entry/BranchTransfer.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/register/AmountEdit.h"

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
    AmountEdit *TOT_ICMS, *TOT_SUBST, *TOT_IPI, *TOT_OUTRO, *TOT_VALOR_CONTABIL;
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
    // The five totals of the entry's lines (a typed accounting value meets the destination's
    // rule first, TypedContabil).
    TransferTotals Totals() const;
    // The accounting value typed in "&Valor Kolvar": the destination branch's rule on the lines
    // (PAR_DIFERENCA_CONTABIL "E"); false (after the message naming both amounts) when the lines
    // still give another value.
    bool TypedContabil();
    // Insert in the grid: a new line, its tax to be chosen.
    void AppendLine();
    // "Finalizar": refuses a transfer without lines, with a line lacking its tax or CFOP, or
    // whose typed accounting value the lines do not give; else closes with OK.
    void btnFinalizarClick();

    int Run();
    using Runner = std::function<int(TsysDlgTransferencia &)>;
    static void SetRunner(Runner runner);
    // Hides instead of freeing: the sales screen frees it.
    void done(int result) override;

protected:
    // Enter in the choices and the typed value moves on; the grid's Insert, Tab and Enter.
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QString DestinationDifferenceParameter() const;
    void showLines();
    void lineEdited(int row, int column);
    RegimeTaxes m_entryTaxes;
    QDate m_exercicio;
    bool m_filling = false;
};
