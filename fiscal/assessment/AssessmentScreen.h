#pragma once
// TDlgApuracao ("Apuração de Impostos"): the screen of the tax assessment of the current branch's
// working year. The months as a tree (taxes and periods below each month), the month's periods or a
// tax's totals on the right, and the formula of the selected period in the formula editor, where it
// can be edited, searched, loaded from and saved to ".apu" files before F9 runs it. The run itself
// is AssessmentRun's; the screen shows it and follows it.

#include "fiscal/assessment/AssessmentRun.h"
#include "framework/editor/FindDialog.h"
#include "framework/mainwin/DialogForm.h"

#include <functional>
#include <memory>

class FormulaEditor;
class MonthTree;
class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class TsysDataModules_Fiscal;

class TDlgApuracao : public TsysFormDialogo
{
    Q_OBJECT
public:
    TDlgApuracao(TsysDataModules_Fiscal &fiscal, const assessment::AssessmentSnapshot &snapshot,
                 QWidget *parent = nullptr);
    ~TDlgApuracao() override;

    // The screen of the menu's command: the program's fiscal data module, company, branch, year
    // and user.
    static TDlgApuracao *CreateForCurrentBranch();

    MonthTree *TreeViewMeses;
    QLabel *labRegime;
    QStackedWidget *NotebookApuracao;   // "Apuração" (a month), "Imposto" (a tax or period)
    QTreeWidget *ListViewApuracao;
    QTreeWidget *ListViewImposto;
    QLabel *PanelTotais;
    QTabBar *TabSetImposto;             // "&Entradas", "&Saídas", "Serv&iços", "&Fórmula"
    QStackedWidget *NotebookTotais;
    FormulaEditor *editSourceCode;
    QAction *act_Run;
    QAction *act_Update;
    QAction *act_Open;
    QAction *act_Save;
    QAction *act_Find;
    QAction *act_FindReplace;
    QAction *act_FindAgain;
    QMenu *PopupMenu;

    assessment::AssessmentRun &Run() { return *m_run; }
    FormulaSearch &Search() { return *m_search; }

    // F9: runs the selected period (the editor's text), tax, month or the whole year; tells how it
    // went. Ignored while a run goes on.
    void RunSelection();
    // F5: the selected month computed again.
    void UpdateValues();
    // "&Abrir" and "&Salvar": the formula editor from and to an ".apu" file (code page 1252).
    void OpenFormula();
    void SaveFormula();
    // The right-hand side for the selected node (the formula into the editor when withFormula).
    void RefreshView(bool withFormula);
    // The icons of the months, the built periods and the root, from the stored statuses.
    void RefreshStatuses();

    // The file the user picks (empty: cancelled); tests answer it themselves.
    std::function<QString(bool save, const QString &suggested)> AskFileName;
    QString FileName() const { return m_fileName; }
    // The text a totals page shows in a row (page 0 entries, 1 exits, 2 services).
    QString TotalText(int page, int row) const;

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

public:
    void done(int result) override;

private:
    using Selection = assessment::AssessmentRun::Selection;
    Selection selectionOf(const QTreeWidgetItem *item) const;
    QTreeWidgetItem *nodeOf(const Selection &s) const;
    void buildMonthNodes(int month);
    void nodeSelected(QTreeWidgetItem *item);
    void showTotals(const QList<const TApuracao *> &periods);
    void addRow(QTreeWidget *list, const TApuracao &a);
    void showRegime(int month);
    void refreshIcons();

    TsysDataModules_Fiscal &m_fiscal;
    std::unique_ptr<assessment::AssessmentRun> m_run;
    std::unique_ptr<FormulaSearch> m_search;
    QLabel *m_totals[3][7] = {};
    QString m_fileName = QStringLiteral("Apura_ICMS.apu");
    Selection m_lastRun;
};
