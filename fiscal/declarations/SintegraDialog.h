#pragma once
// TsysDlgSintegra, "Sintegra": the screen of the SINTEGRA file (SintegraWriter.h) of the current
// company and branch: UF filter, period (the working month by default), "&Retificadora",
// "&Ocultar série da nota" and the file, kept between runs in the settings under
// "\software\valtri\pelmora\sintegra" (default ~/SINTEGRA.TXT). The run of the file is
// FileRunDialog's.

#include "fiscal/declarations/FileRunDialog.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TsysDlgSintegra : public FileRunDialog
{
    Q_OBJECT
public:
    explicit TsysDlgSintegra(QWidget *parent = nullptr);
    ~TsysDlgSintegra() override;

    QGroupBox *gbUF;
    QComboBox *editUF;
    QGroupBox *gbPeriodo;
    QDateEdit *dt_Inicial;
    QDateEdit *dt_Final;
    QCheckBox *ckbRetificadora;
    QCheckBox *chkOcultarSerie;
    QGroupBox *gbFile;
    QLineEdit *EditArquivo;
    QGroupBox *GroupBox1;
    QPushButton *btnSintegra;

    // The chosen UF ("" for none).
    QString ChosenUF() const;

    void btnSintegraClick();
    void GenerateFile();

protected:
    void FormCreate() override;
};
