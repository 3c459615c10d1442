#pragma once
// TsysDlgDMS, "DMS": the screen of the monthly municipal services declaration (DmsFile.h) of the
// current company and branch: the month of the working year, the folder of the file (its name
// comes from the branch's CGA and the period) and the service type. The run of the file is
// FileRunDialog's: a cancel stops it between documents without a file.

#include "fiscal/declarations/FileRunDialog.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class TsysDlgDMS : public FileRunDialog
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

    // The code of the chosen service type ("SG" ...).
    QString ServiceType() const;

    void btnDMSClick();
    void WriteDMS();
};
