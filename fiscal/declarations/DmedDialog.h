#pragma once
// TsysDlgDmed, "Dmed": the screen of the yearly health-payments declaration (DmedFile.h) of the
// current company and branch: the file, the movement and layout years (2010 to the working year),
// the accountant, the declarant's type, original or rectifying (with the receipt number) and the
// special situation. An existing file is replaced only after the user agrees.

#include "framework/mainwin/DialogForm.h"

class QButtonGroup;
class QComboBox;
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
    QGroupBox *rgIdentificador;
    QRadioButton *rbRetificadora, *rbOriginal;
    QLineEdit *nrecibo;
    QGroupBox *rgdeclarenteespecial;
    QRadioButton *rbEspecialSim, *rbEspecialNao;
    QPushButton *btnDmed;

    void rgIdentificadorClick();
    void btnDmedClick();
    void WriteDmed();

protected:
    void FormCreate() override;
};
