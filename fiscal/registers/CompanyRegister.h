#pragma once
// TDlgCadEmpresa ("Manutenção das Empresas"): the register of the companies (table EMPRESA)
// and, in the same save, of their branches (CompanyBranches.h), their properties
// (PROPRIEDADE_EMPRESA) and the balances the assessment starts from.
//
// Pages of the record: "Filial" (the branch grid, the history month shown as "março/2024"),
// "Detalhe Filial" (the current branch's fields in a caption/value inspector) and "Propriedade
// Empresa". Branch actions: "&Nova Filial" (Ctrl+Ins), "&Alterar Filial" (Ctrl+A), "&Excluir
// Filial" (Ctrl+Del) and "Excluir Registro do Estabelecimento" (Ctrl+Shift+Del: the company's
// own delete keeps Ctrl+E, and one key cannot serve two items).
//
// A save, one transaction of the register base:
//   before it: the branch being edited is posted (its checks), each changed branch of another
//     month asks whether the change starts a new history row; Cancel stops the save;
//   inside it: the company, its new-company defaults (database/CompanyDefaults.h), its
//     properties, then every branch by its state; a company left without head office is refused;
//   after the commit: the branches are read again, the current company's branch data and regime
//     taxes are refreshed in the fiscal data module, and several head offices are told.
// A failed save leaves every branch as it was typed, states included.

#include "fiscal/registers/CompanyBranches.h"
#include "framework/register/RegisterScreen.h"

class QAction;
class QLabel;
class QTableView;
class QTabWidget;
class QToolButton;
class FieldInspector;
class LookupCombo;

class TDlgCadEmpresa : public TDlgDefault
{
    Q_OBJECT
public:
    explicit TDlgCadEmpresa(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgCadEmpresa() override;

    CompanyBranches *Branches() const { return m_branches; }
    // The working-month date noted when the screen was created.
    QDate WorkingMonth() const { return m_branches->WorkingMonth; }

    // --- components
    QTabWidget *pgcEmpresa = nullptr;
    QWidget *tabFilial = nullptr;
    QWidget *tabDetalheFilial = nullptr;
    QWidget *tabPropriedade = nullptr;
    QTableView *gridFilial = nullptr;
    DataSetModel *gridFilialModel = nullptr;
    TDataSource *dsFilial = nullptr;
    FieldInspector *InspectorFilial = nullptr;
    QLabel *lblExercicio = nullptr;
    TDetailQuery *qryPropriedade = nullptr;
    TDataSource *dsPropriedade = nullptr;
    FieldInspector *InspectorPropriedade = nullptr;
    LookupCombo *cboClienteConsumidor = nullptr;
    SqlQuery *qryRegime = nullptr;
    SqlQuery *qryInfaz = nullptr;
    SqlQuery *qryMunicipio = nullptr;
    SqlQuery *qryContador = nullptr;
    SqlQuery *qryRepresentante = nullptr;
    QToolButton *imgImportarPagon = nullptr;
    QAction *act_NewFilial = nullptr;
    QAction *act_EditFilial = nullptr;
    QAction *act_DeleteFilial = nullptr;
    QAction *act_DeleteFilialHistorico = nullptr;

    // --- the branch actions (public for the tests)
    void NewFilial();
    void EditFilial();
    void DeleteFilial(bool historyRowOnly);
    // LoadBranches: the company shown, its branches as valid at the working month.
    void LoadBranches();

    void SaveRecord() override;
    void ReopenDetails() override;
    void ApplyDetailUpdates() override;
    void AfterWriteInsert() override;
    void CancelDetailUpdates() override;
    void UpdateActions() override;

protected:
    void FormCreate() override;
    void defTableBeforePost() override;

private:
    // The constructor's steps.
    void noteWorkingPlace();
    void defineTable();
    void buildLookups();
    void buildCompanyFields();
    void buildBranchActions();
    void wireBranchActions();
    void buildBranchGrid();
    void connectBranchTable();
    void buildBranchDetail();
    void addBranchRegistrationRows(FieldInspector &fi);
    void addBranchParameterRows(FieldInspector &fi);
    void addBranchBalanceRows(FieldInspector &fi);
    void buildProperties();
    void addPropertyRows(FieldInspector &pi);

    int companyId() const;
    void updateBranchActions();
    void showBranchMonth();
    void reopenPersons();
    bool branchEditAllowed() const;
    // Puts the company into edit, keeping the branch row the user is on (a company changed by
    // another user is read again first, its branches with it).
    bool editCompanyKeepingRow();

    CompanyBranches *m_branches;
    bool m_lookupsOpen = false;
};
