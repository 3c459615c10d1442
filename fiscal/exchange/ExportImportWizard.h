#pragma once
// TsysDlgExport_Import, the base of the step-by-step wizards: a notebook of numbered pages walked
// along a path per action, with "< &Voltar" and "&Avançar >". TsysDlgExport_ImportFiscal, the
// export and import wizard: the fiscal export for the accounting product (FiscalExport.h) and the
// copy of persons from other companies into the current one. The stepping rules are plain
// functions (wizardsteps::) that the tests call directly.

#include "fiscal/exchange/FiscalExport.h"
#include "fiscal/exchange/FiscalImport.h"
#include "framework/mainwin/DialogForm.h"

#include <QHash>
#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QToolButton;
class QTreeWidgetItem;

namespace wizardsteps {
constexpr int kSteps = 11;
constexpr int kNoPage = -1;
using PagePath = std::array<int, kSteps>;
// The given pages, then no-page up to eleven entries.
PagePath MakePath(std::initializer_list<int> pages);
// The next (or prior) step with a page; the same step when there is none.
int NextStep(const PagePath &path, int step);
int PriorStep(const PagePath &path, int step);
} // namespace wizardsteps

class TsysDlgExport_Import : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgExport_Import(QWidget *parent = nullptr);

    QStackedWidget *Guia;
    QPushButton *btnVoltar;
    QPushButton *btnAvancar;

    void SetPagePath(int row, std::initializer_list<int> pages);
    void NextPage();
    void PriorPage();
    virtual void UpdateButtons();
    virtual void ExecuteStep() {}
    int CurrentPage() const { return m_page; }
    void ShowPage(int page);

    void btnVoltarClick();
    void btnAvancarClick();

protected:
    void AddPage(int number, QWidget *page);
    int m_action = -1;
    int m_step = 0;
    int m_lastPage = 0;
    int m_page = 0;
    QHash<int, wizardsteps::PagePath> m_paths;
    QHash<int, QWidget *> m_pages;

private:
    // Moves along the action's page path by the rule given (next or prior step).
    void step(int (*rule)(const wizardsteps::PagePath &, int));
};

// A checked leaf of the company tree: a branch (export) or a person (copy). The branch lists of
// the import carry their numbers on the items themselves (source: the file's branch number;
// destination: the branch id), and a mapped source item is the one child of its destination.
struct TRecordEmp
{
    bool Checked = false;
    int Empresa = 0, Representante = 0, Filial = 0;
    QString EmpresaCaption, Caption;
};

class TsysDlgExport_ImportFiscal : public TsysDlgExport_Import
{
    Q_OBJECT
public:
    enum Action { Exportar = 0, ImportarPessoas = 1, ImportarLancamentos = 2 };

    explicit TsysDlgExport_ImportFiscal(QWidget *parent = nullptr);

    QListWidget *ExportType;
    QLabel *LabelDesc;
    QTreeWidget *EmpList;
    QDateEdit *dt_Inicial, *dt_Final;
    QComboBox *comboCompra, *comboVenda, *comboServico;
    QCheckBox *chkCompraVenda, *chkServico, *chkServicoTomado, *chkApuracao;
    QLineEdit *editArquivo;
    QPushButton *btnArquivo;
    QLabel *labAguarde;
    QGroupBox *rgRepresentante;
    QRadioButton *rbSobrepor, *rbSincronizar;
    // page 7 "SelecaoArquivo"
    QLineEdit *fleImportExport;
    QToolButton *SpeedButton1;
    QTreeWidget *EmpListTreeview;   // "Filial Origem:"
    QTreeWidget *EmpListSelect;     // "Filial Destino:"
    QDateEdit *dtDataInicial, *dtDataFinal;
    QLineEdit *edtSistemaExportador;
    QLabel *labLinhas;

    void ExportTypeSelectItem(int row);
    // Companies with their branches (persons false) or their persons; inside a transaction of
    // its own only when none is open.
    void FillCompanyTree(bool persons, bool withoutCurrentCompany);
    void ClearTrees();
    int CheckedCount() const;
    QList<TRecordEmp> CheckedLeaves() const;
    void UpdateButtons() override;
    void ExecuteStep() override;
    void RunSelectedAction();
    void RunExport();
    void CopyPersons();
    ExportOptions Options() const;
    bool Running() const { return m_running; }

    // The import: the file chosen (its header and branches read), the accessible branches of the
    // current company, the mapping of a file branch onto a destination without one (false when
    // the target is not such a destination), taking a mapped branch back, the destination of a
    // file branch (0: unmapped), and the run.
    void SpeedButton1Click();
    void ReadImportHeader(const QString &path);
    void FillDestinationBranches();
    bool MapBranch(QTreeWidgetItem *source, QTreeWidgetItem *destination);
    void UnmapBranch(QTreeWidgetItem *mapped);
    int GetDestinationBranch(int sourceBranch) const;
    QHash<int, int> BranchMapping() const;
    void ImportEntries();

    // Tests answer the cancel question and see the success box without a modal loop.
    std::function<bool()> ConfirmCancel;
    // The open-file question of page 7 (empty: cancelled) and the problem list shown at the end
    // of an import with problems; tests replace them.
    static std::function<QString(QWidget *parent)> ChooseImportFile;
    static std::function<void(QWidget *problemList)> ShowProblems;

protected:
    void FormCreate() override;
    void closeEvent(QCloseEvent *e) override;

private:
    // The pages, each built by its own step, and the signals between them.
    QWidget *buildActionPage();
    QWidget *buildCompanyPage();
    QWidget *buildPeriodPage();
    QWidget *buildGroupingPage();
    QWidget *buildFilePage();
    QWidget *buildRunPage();
    QWidget *buildPersonsPage();
    QWidget *buildImportFilePage();
    QHBoxLayout *buildImportFileRow(QWidget *page);
    QGridLayout *buildBranchMappingTrees(QWidget *page);
    QGridLayout *buildImportFacts(QWidget *page);
    QWidget *buildStopPage();
    void connectPages();

    void pageChanged();
    void setRunning(bool on);
    void cancelClicked();
    void clearImportFile();
    std::vector<TRecordEmp> m_records;
    ImportHeader m_importHeader;
    bool m_running = false;
    bool m_fillingTree = false;
};

// The main window's "Exportação e Importação de dados": the wizard shown modally, then freed.
void ShowExportImportFiscal();
