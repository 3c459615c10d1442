#pragma once
// TsysDlgDmed, "Dmed": the screen of the yearly health-payments declaration (DmedFile.h) of the
// current company and branch: the file, the movement (calendar) year and the layout (reference)
// year, 2010 to the working year, the accountant, the declarant's type with its ANS or CNES
// registration, original or rectifying (with the receipt number) and the special situation with
// its event date. An existing file is replaced only after the user agrees.

#include "framework/mainwin/DialogForm.h"

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TsysDlgDmed : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgDmed(QWidget *parent = nullptr);

    QLineEdit *EditArquivo;
    QComboBox *cboAnoReferencia;
    QComboBox *cboAnoCalendario;
    QComboBox *wwDBLookupCombo1;
    QComboBox *cboTipoDeclarante;
    QLineEdit *edtRegistroAns;
    QLineEdit *edtCnes;
    QGroupBox *rgIdentificador;
    QRadioButton *rbRetificadora, *rbOriginal;
    QLineEdit *nrecibo;
    QGroupBox *rgdeclarenteespecial;
    QRadioButton *rbEspecialSim, *rbEspecialNao;
    QDateEdit *dtEvento;
    QPushButton *btnDmed;

    void rgIdentificadorClick();
    void rgDeclaranteEspecialClick();
    void cboTipoDeclaranteChange();
    void btnDmedClick();
    void WriteDmed();

protected:
    void FormCreate() override;
};
