#pragma once
// TsysDlgSintegra, "Sintegra": the screen of the SINTEGRA file (SintegraWriter.h) of the current
// company and branch: UF filter, period (the working month by default), "&Retificadora",
// "&Ocultar série da nota" and the file, kept between runs in the settings under
// "\software\valtri\pelmora\sintegra" (default ~/SINTEGRA.TXT). While the file is written the
// busy note shows, the screen refuses to close and "&Fechar" asks whether to cancel.

#include "framework/mainwin/DialogForm.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TsysDlgSintegra : public TsysFormDialogo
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
    QProgressBar *Animate;
    QLabel *LabelMsg;

    // The chosen UF ("" for none).
    QString ChosenUF() const;
    bool Running() const { return m_running; }

    void btnSintegraClick();
    void GenerateFile();
    void def_btnCancelarClick();

protected:
    void FormCreate() override;
    void closeEvent(QCloseEvent *e) override;

private:
    void setRunning(bool running);
    bool m_running = false;
};
