#pragma once
// TsysDlgSelecaoEmpresa: after each log-in and from "Selecionar Empresa", the user picks
// the company, one of its branches and the working month and year. SelectCompany writes the
// choice into the context object and returns its description for the main window, or an empty
// text when the user cancelled (the context object is then unchanged).

#include "framework/mainwin/DialogForm.h"

#include <functional>

class QComboBox;
class QPushButton;
class CompanySelection;
class CompanyListSource;

class TsysDlgSelecaoEmpresa : public TsysFormDialogo
{
    Q_OBJECT
public:
    // The dialog shows and edits the selection; it does not own it.
    TsysDlgSelecaoEmpresa(CompanySelection &selection, QWidget *owner);

    QComboBox *editEmp;          // company by code
    QComboBox *cboNomeEmpresa;   // company by name
    QComboBox *editFilial;       // branch by code
    QComboBox *cboNomeFilial;    // branch by name
    QComboBox *cboMes;
    QComboBox *cboAno;
    QPushButton *btnOk;

    // The user's choice in a combo (the close-up step): Tag 0 company combos, 1 branch combos.
    void ChooseCompanyRow(int row);
    void ChooseBranchRow(int row);

    // Runs the dialog modally (tests replace the loop so that nothing waits for a person).
    int Run();
    using Runner = std::function<int(TsysDlgSelecaoEmpresa &)>;
    static void SetRunner(Runner runner);

private:
    void showCompanies();
    void showBranches();
    void showChoice();
    CompanySelection &m_sel;
    bool m_filling = false;
};

// The pick on the framework data module for TsysControl.UserId.
QString SelectCompany(QWidget *owner);
// The same on any source (tests).
QString SelectCompany(QWidget *owner, CompanyListSource &source);
