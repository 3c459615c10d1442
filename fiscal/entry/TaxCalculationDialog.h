#pragma once
// TsysDlgCalculoAutomatico ("Cálculos"): the automatic calculation of a substitution line: base,
// value-added margin, internal rate and own ICMS give the substitution tax (SubstitutionTax of
// TaxLineRules.h, on every change). The engine opens it only for a line that lacks one of those
// figures; it comes filled with the line's own values and says which figure it asks for.
// "&Acumular automaticamente" answers OK without showing it. The rate, margin and own ICMS
// confirmed last are remembered by the screen that owns the dialog (RememberedCalc) and fill
// what a later line lacks; a new screen starts from zeros.
//
// The tax-line dialogs are shown through RunTaxLineDialog, which tests replace so that nothing
// waits for a click.

#include "framework/register/AmountEdit.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/routines/Money.h"

#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class MemoryDataSet;

// Shows a tax-line dialog modally and gives its result (QDialog::Accepted or Rejected).
int RunTaxLineDialog(QDialog &dialog);
// Replaces the way the dialogs are shown (empty: exec()).
void SetTaxLineDialogRunner(std::function<int(QDialog &)> runner);

// The values the automatic calculation remembers for its screen.
struct RememberedCalc
{
    Money rate, margin, ownIcms;
};

class TsysDlgCalculoAutomatico : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgCalculoAutomatico(RememberedCalc *remembered, QWidget *parent = nullptr);

    QLineEdit *editImposto;
    QLineEdit *editCodFiscal;
    AmountEdit *editBase;
    AmountEdit *editTVA;
    AmountEdit *editAliq;
    AmountEdit *editValor_ICMS;
    AmountEdit *editValor_Imposto;
    QCheckBox *ckbAuto;
    QPushButton *btnFinalizar;

    // The line's values, the remembered ones where the line has none, then the calculation.
    void Fill(const QString &taxDescription, const QString &cfop, Money base, Money margin, Money tax);
    // The same with the line's own rate and own ICMS (the remembered ones only where the line has
    // none), and the figures the line lacks: the dialog says what it asks for.
    void Fill(const QString &taxDescription, const QString &cfop, Money base, Money margin, Money rate,
              Money ownIcms, Money tax, const QStringList &missing);
    void Fill(const MemoryDataSet &line);
    void CalcImposto();
    // Hides instead of freeing: the screen keeps its instance.
    void done(int result) override;

private:
    RememberedCalc *m_remembered;
};

// Creates the dialog in the holder when it is empty.
void EnsureCalcDialog(std::unique_ptr<TsysDlgCalculoAutomatico> &holder, RememberedCalc *remembered);
// OK at once when "&Acumular automaticamente" is checked, else the dialog's modal result.
int RunCalcDialog(TsysDlgCalculoAutomatico &dialog);
