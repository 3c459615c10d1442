#pragma once
// TsysFormDetalhamento ("Detalhemento"): the choice of the fiscal detail of a CFOP whose register
// asks for one, from "detalhe_cod_fiscal". OK takes the detail the combo shows (0 when it shows
// none), never an earlier choice of the same instance.

#include "framework/mainwin/DialogForm.h"

#include <memory>

class LookupCombo;
class QLineEdit;
class QPushButton;
class SqlQuery;

class TsysFormDetalhamento : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysFormDetalhamento(QWidget *parent = nullptr);

    QLineEdit *editImposto;
    QLineEdit *editCodFiscal;
    SqlQuery *qryDetalhe_Fiscal;
    LookupCombo *wwDBLookupCombo1;
    QPushButton *btnOk;
    // The detail confirmed last (0 none).
    int SelectedDetail = 0;

    void done(int result) override;
};

// Shows the dialog of the holder (created when empty) for the tax and CFOP with the line's
// detail selected; returns the modal result, SelectedDetail holding the detail confirmed.
int AskFiscalDetail(std::unique_ptr<TsysFormDetalhamento> &holder, const QString &taxDescription,
                    const QString &cfop, int currentDetail);
