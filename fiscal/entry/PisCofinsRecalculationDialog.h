#pragma once
// TsysDlgRecalcularPisCofins ("Recalcular Pis/Cofins"): the range, taxes and direction of the
// PIS/COFINS recalculation of one product over the service documents; "Gerar" runs it in one
// transaction of the framework data module (PisCofinsRecalculation.h).

#include "fiscal/entry/PisCofinsRecalculation.h"
#include "framework/mainwin/DialogForm.h"

class QCheckBox;
class QDateEdit;
class QPushButton;
class QRadioButton;

// What the run takes from the product shown in the products register.
struct PisCofinsProduct
{
    int produto = 0;
    Money pisEntrada, cofinsEntrada, pisSaida, cofinsSaida;
    QString cstPisEntrada, cstCofinsEntrada, cstPisSaida, cstCofinsSaida;
};

class TsysDlgRecalcularPisCofins : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgRecalcularPisCofins(const PisCofinsProduct &product, QWidget *parent = nullptr);

    QDateEdit *editDataInicial;
    QDateEdit *editDataFinal;
    QRadioButton *rbPis, *rbCofins, *rbImpostosAmbos;
    QRadioButton *rbEntrada, *rbSaida, *rbTipoAmbos;
    QCheckBox *ckbExcluir;
    QPushButton *btnGerar;

    // Runs the recalculation: a range that ends before it starts is refused; any error rolls
    // the whole run back. True when it committed.
    bool btnGerarClick();

private:
    PisCofinsProduct m_product;
};
