#pragma once
// TsysDlgExport_Import, the base of the step-by-step wizards: a notebook of numbered pages walked
// along a path per action, with "< &Voltar" and "&Avançar >". TsysDlgExport_ImportFiscal, the
// export and import wizard: the fiscal export for the accounting product (FiscalExport.h) and the
// copy of persons from other companies into the current one. The stepping rules are plain
// functions (wizardsteps::) that the tests call directly.

#include "fiscal/exchange/FiscalExport.h"
#include "framework/mainwin/DialogForm.h"

#include <QHash>
#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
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
};

// A checked leaf of the company tree: a branch (export) or a person (copy).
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
    enum Action { Exportar = 0, ImportarPessoas = 1 };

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

    // Tests answer the cancel question and see the success box without a modal loop.
    std::function<bool()> ConfirmCancel;

protected:
    void FormCreate() override;
    void closeEvent(QCloseEvent *e) override;

private:
    void pageChanged();
    void setRunning(bool on);
    void cancelClicked();
    std::vector<TRecordEmp> m_records;
    bool m_running = false;
    bool m_fillingTree = false;
};

// The main window's "Exportação e Importação de dados": the wizard shown modally, then freed.
void ShowExportImportFiscal();
