#pragma once
// TsysFormGT, AskGrandTotal, EditGrandTotal: the grand-total dialog of a fiscal printer's
// daily document. The entry screens keep one instance each (GrandTotalHolder), created on
// first use; closing it only hides it, so "Acumular automaticamente" and the last values stay
// while the screen is open.

#include "fiscal/entry/GrandTotal.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/register/AmountEdit.h"

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TsysFormGT : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysFormGT(QWidget *parent = nullptr);

    AmountEdit *editAcumulado;
    AmountEdit *editGT;
    QLineEdit *editReducaoZ;
    AmountEdit *editCancelamentos;
    AmountEdit *editDescontos;
    AmountEdit *editISS;
    QLineEdit *editIntervencoes;
    QLabel *labECF;
    QLabel *labCodECF;
    QCheckBox *ckbAuto;
    QPushButton *BitBtn1;

    // The edits as values (a text that is not a number reads 0; a blank counter reads -1).
    GrandTotalValues Values() const;
    void SetValues(const GrandTotalValues &values);
    void SetPrinter(int ecfId, const QString &description);
    // Read-only: only the counters and the service value can be typed.
    void SetReadOnly(bool readOnly);

    // Shows the dialog modally; tests replace the loop so that nothing waits for a person.
    int Run();
    using Runner = std::function<int(TsysFormGT &)>;
    static void SetRunner(Runner runner);

    // Hides instead of freeing: the screen that holds the dialog frees it.
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QLabel *> m_editableLabels;
};

using GrandTotalHolder = std::unique_ptr<TsysFormGT>;

// Proposes the printer's next grand total from its balance of the current company and branch
// and asks; QDialog::Accepted at once when "Acumular automaticamente" is checked.
int AskGrandTotal(GrandTotalHolder &holder, int ecfId, const QString &ecfDescription, bool readOnly,
                  Money documentAmount);
// Shows the values read from a text (the grand total given gross, shown net) and asks.
int EditGrandTotal(GrandTotalHolder &holder, int interventions, int reductionZ, bool readOnly, Money iss,
                   Money cancellations, Money discounts, Money grandTotal);
