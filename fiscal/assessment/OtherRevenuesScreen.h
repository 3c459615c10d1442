#pragma once
// TDlgOutraReceita ("Receitas", "Outras Receitas Fiscais"): the other revenues of each month of the
// working year, from which the presumed-profit taxes are computed: the month's revenues with their
// presumption percentages, the presumed profit, the withheld taxes, and the accumulated profit of
// every month. Opening a month that is to be computed computes it; saving puts it back to "1".

#include "framework/mainwin/DialogForm.h"

#include <QHash>

class FieldEdit;
class MemoryDataSet;
class MonthTree;
class QAction;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataSource;
class TsysDataModules_Fiscal;

class TDlgOutraReceita : public TsysFormDialogo
{
    Q_OBJECT
public:
    TDlgOutraReceita(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int ano, QWidget *parent = nullptr);
    ~TDlgOutraReceita() override;

    static TDlgOutraReceita *CreateForCurrentBranch();

    MonthTree *TreeViewMeses;
    MemoryDataSet *tbOutraReceita;
    TDataSource *dsOutraReceita;
    QHash<QString, FieldEdit *> Edits;   // by field name
    QTreeWidget *ListViewAcumulado;      // "Lucros acumulados"
    QAction *act_Update;                 // F5
    QPushButton *btnOk;

    // The list and the icons, from the stored statuses and the accumulated profit.
    void RefreshList();
    // F5 on a month: computed again, the service percentages carried again.
    void UpdateMonth();
    bool SavePending();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void nodeSelected(QTreeWidgetItem *item);
    void openMonth(int month, bool compute);
    void setMonthEditable(bool on);

    TsysDataModules_Fiscal &m_fiscal;
    int m_empresa, m_filial, m_ano;
    bool m_loading = false;
};
