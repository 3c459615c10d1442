#pragma once
// TsysDlgDMS, "DMS": the screen of the monthly municipal services declaration (DmsFile.h) of the
// current company and branch: the month of the working year, the folder of the file (its name
// comes from the branch's CGA and the period) and the service type. While the file is written the
// busy note shows, the screen refuses to close and "&Fechar" asks whether to cancel; a Yes stops
// the run between documents without a file.

#include "framework/mainwin/DialogForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TsysDlgDMS : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgDMS(QWidget *parent = nullptr);

    QGroupBox *GroupBoxMes;
    QComboBox *def_cboMes;
    QGroupBox *gbFile;
    QLineEdit *EditArquivo;
    QGroupBox *gbTipoServico;
    QComboBox *cboTipoServico;
    QPushButton *btnDMS;
    QProgressBar *Animate;
    QLabel *LabelMsg;

    bool Running() const { return m_running; }
    // The code of the chosen service type ("SG" ...).
    QString ServiceType() const;

    void btnDMSClick();
    void WriteDMS();
    void def_btnCancelarClick();
    // Asked between documents by the writer (events are let through first).
    bool KeepGoing();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void setRunning(bool running);
    bool m_running = false;
};
