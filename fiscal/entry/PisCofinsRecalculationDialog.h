#pragma once
// TsysDlgRecalcularPisCofins ("Recalcular Pis/Cofins"): the range, taxes and direction of the
// PIS/COFINS recalculation of one product over the service documents; "Gerar" runs it in one
// transaction of the framework data module (PisCofinsRecalculation.h).

#include "fiscal/entry/PisCofinsRecalculation.h"
#include "fiscal/registers/ProductsRegister.h"
#include "framework/mainwin/DialogForm.h"

#include <functional>

class QCheckBox;
class QDateEdit;
class QPushButton;
class QRadioButton;

class TsysDlgRecalcularPisCofins : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgRecalcularPisCofins(const ProductPisCofins &product, QWidget *parent = nullptr);

    QDateEdit *editDataInicial;
    QDateEdit *editDataFinal;
    QRadioButton *rbPis, *rbCofins, *rbImpostosAmbos;
    QRadioButton *rbEntrada, *rbSaida, *rbTipoAmbos;
    QCheckBox *ckbExcluir;
    QPushButton *btnGerar;

    // Runs the recalculation: a range that ends before it starts is refused; any error rolls
    // the whole run back. True when it committed.
    bool btnGerarClick();

    // Shows the dialog modally; tests replace the loop so that nothing waits for a person.
    int Run();
    using Runner = std::function<int(TsysDlgRecalcularPisCofins &)>;
    static void SetRunner(Runner runner);
    const ProductPisCofins &Product() const { return m_product; }

private:
    ProductPisCofins m_product;
};
