#pragma once
// TsysDlgImport_Export_Sintegra, "Assistente de Exportação": books a SINTEGRA file's invoices
// (SintegraImport.h) as documents of the current company and branch. The main window's
// "Importação do Sintegra" shows a new one modally (fiscalMainScreens().ShowImportSintegra);
// the program's start-up also makes one, kept in sysDlgImport_Export_Sintegra.
//
// "Gravar" runs the import with a new problem list (sysDlgErroImportacao) and a progress with
// "Cancelar": the list is shown when it holds lines; after errors nothing is booked and the user
// is told so ("nenhum documento foi importado"); otherwise the run ends with "Integração
// Concluída !!!" and how many documents were booked.

#include "framework/mainwin/DialogForm.h"

#include <functional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QToolButton;
class QPushButton;

class TsysDlgImport_Export_Sintegra : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgImport_Export_Sintegra(QWidget *parent = nullptr);
    ~TsysDlgImport_Export_Sintegra() override;

    QLineEdit *fleImportExport;
    QToolButton *SpeedButton1;
    QPushButton *SpeedButton2;
    QComboBox *Cbpagamento;
    QDateEdit *DataInicial;
    QDateEdit *DataFinal;

    void SpeedButton1Click();
    void SpeedButton2Click();

    // The open-file question; tests replace it. Empty means cancelled.
    static std::function<QString(QWidget *parent)> ChooseFile;
    // Shows the problem list of the run; tests replace it (the program shows it modally).
    static std::function<void(QWidget *list)> ShowProblems;
};

extern TsysDlgImport_Export_Sintegra *sysDlgImport_Export_Sintegra;

// A new wizard shown modally, freed when closed.
void ShowImportSintegra();
