#pragma once
// The company and branch multi-picker: the branches, across companies, for which a declaration,
// a guide or a listing runs.
//
// CompanyBranchSelection holds the choice without widgets: the tree's items in tree order
// ("Empresa(s)", "Selecionar Todas", then each company the user may access followed by its
// branches), each branch with its Checked flag. Only the current branch starts checked.
// TsysDlgSelManyEmp shows it as a tri-state check tree; a calling screen keeps one picker
// (CreateSelManyEmp), hidden between uses so that the checks survive, and walks the chosen
// branches with NextSelectedBranch.

#include "framework/mainwin/DialogForm.h"

#include <memory>

#include <QList>
#include <QString>

class CompanyListSource;
class QTreeWidget;
class QTreeWidgetItem;

// One item of the tree. Only branch items carry a record (isBranch).
struct PickerItem
{
    enum Kind { Root, All, Company, Branch };
    Kind kind = Root;
    QString caption;        // as shown: "ACME[00007]", "2 - MATRIZ[00007]"
    bool isBranch = false;
    bool Checked = false;   // the branch is chosen
    int IdEmpresa = 0;
    int IdFilial = 0;
    QString NomeEmpresa;    // the parent company's caption, as shown
    QString NomeFilial;     // "2 - MATRIZ", without the bracket suffix
};

class CompanyBranchSelection
{
public:
    // "[00007]": the company id zero-filled to 5 digits; a longer id is written whole.
    static QString CompanySuffix(int companyId);
    static QString CompanyCaption(int companyId, const QString &name);
    static QString BranchName(int branchId, const QString &name);   // "2 - MATRIZ"

    // Builds the items once (a second call does nothing): the companies and branches the user
    // may access, in the source's order, with only (currentCompany, currentBranch) checked.
    void Load(CompanyListSource &source, int userId, int currentCompany, int currentBranch);
    bool Loaded() const { return !m_items.isEmpty(); }

    const QList<PickerItem> &Items() const { return m_items; }
    void SetChecked(int index, bool checked);
    // At least one branch is chosen.
    bool AnySelected() const;
    // The branch items under a company or "Selecionar Todas" item (the item itself when a branch).
    QList<int> BranchesUnder(int index) const;

private:
    QList<PickerItem> m_items;
};

// The walk that runs once per chosen branch. The caller sets position, idEmpresa and idFilial to
// 0 before a run. With a selection: raises "Nenhuma Empresa Selecionada !" when nothing is chosen,
// else yields the chosen branches in tree order and then false on every further call. Without
// one (the user never opened the picker): yields the current branch once, then false.
bool NextSelectedBranch(const CompanyBranchSelection *selection, int &position, int &idEmpresa, int &idFilial,
                        int currentCompany, int currentBranch);

inline constexpr char NoCompanySelected[] = "Nenhuma Empresa Selecionada !";

class TsysDlgSelManyEmp : public TsysFormDialogo
{
    Q_OBJECT
public:
    // Builds the tree from source for the logged-in user (sysControl's user, company and branch
    // unless given).
    explicit TsysDlgSelManyEmp(CompanyListSource &source, QWidget *parent = nullptr);
    TsysDlgSelManyEmp(CompanyListSource &source, int userId, int currentCompany, int currentBranch,
                      QWidget *parent = nullptr);

    QTreeWidget *EmpList;
    QPushButton *btnOk;

    const CompanyBranchSelection &Selection() const { return m_selection; }
    bool AnySelected() const { return m_selection.AnySelected(); }

    // OK and close only hide the picker: the calling screen frees it.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void Build(CompanyListSource &source, int userId, int currentCompany, int currentBranch);
    void FillTree();
    void EmpListChecked(QTreeWidgetItem *item, int column);

    CompanyBranchSelection m_selection;
    bool m_filling = false;
};

// Creates the picker into picker when it is null (over the main database's access procedures),
// owned by that pointer alone (KeepDialog); otherwise does nothing.
void CreateSelManyEmp(std::unique_ptr<TsysDlgSelManyEmp> &picker);

// The walk over a picker (null: the current branch once).
bool NextSelectedBranch(const TsysDlgSelManyEmp *picker, int &position, int &idEmpresa, int &idFilial);
