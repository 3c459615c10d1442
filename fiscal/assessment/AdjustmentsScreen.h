#pragma once
// TDlgEstorno ("Estornos"): the adjustments of the working year by tax and period: three other
// credits, debit reversals, other debits and credit reversals, the same as special entries, and the
// deductions of the month. Leaving a period saves its record (sp_outro_deb_cre) and puts the month
// back to be assessed ("1"); "&Fechar" drops an edit not yet saved.

#include "fiscal/assessment/AdjustmentRecord.h"
#include "framework/mainwin/DialogForm.h"

#include <QHash>
#include <memory>

class FieldEdit;
class MemoryDataSet;
class MonthTree;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QTreeWidgetItem;
class TDataSource;
class TsysDataModules_Fiscal;

// What a period node of the adjustments tree stands for.
struct TEstorno
{
    int Id_Imposto = 0;
    QChar Periodo;
    QDate Vigora;
    int Mes = 0;
};

class TDlgEstorno : public TsysFormDialogo
{
    Q_OBJECT
public:
    TDlgEstorno(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int ano, int mes, QWidget *parent = nullptr);
    ~TDlgEstorno() override;

    static TDlgEstorno *CreateForCurrentBranch();

    MonthTree *TreeViewMesesEstorno;
    QLabel *PanelCaption;              // "IMPOSTOS", the node's caption, or "tax - period"
    QStackedWidget *Pages;
    QTabBar *TabSet;
    MemoryDataSet *tbEstorno;
    TDataSource *dsEstorno;
    QList<FieldEdit *> Edits;          // the 48 edits of the first four pages
    QTableWidget *GridDeducoes;
    QPushButton *btnIncluirDeducao;
    QPushButton *btnExcluirDeducao;
    QPushButton *btnOk;

    // The period node's adjustment, or null.
    const TEstorno *EstornoOf(const QTreeWidgetItem *item) const;
    // The month of a tax or period node (0 for the root and the months).
    static int SelectedMonthOf(const QTreeWidgetItem *item);
    // Saves a pending edit of the record and of the deductions; false (the user was told why)
    // when it failed.
    bool SavePending();
    void RefreshIcons();

    // Deductions of the selected month, as the grid shows them.
    void AddDeduction();
    void RemoveDeduction();
    bool PostDeduction(int row);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void build();
    void nodeSelected(QTreeWidgetItem *item);
    void loadDeductions(int month);
    void setEditsEnabled(bool on);

    TsysDataModules_Fiscal &m_fiscal;
    int m_empresa, m_filial, m_ano, m_mes;
    QHash<const QTreeWidgetItem *, TEstorno> m_estornos;
    QList<assessment::AdjustmentTax> m_taxes;
    bool m_loading = false;
    int m_deductionsMonth = 0;
    QList<assessment::DeductionRow> m_deductions;   // as stored, by grid row (new rows beyond)
    QSet<int> m_dirtyRows;
    bool m_fillingGrid = false;
};
