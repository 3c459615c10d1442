#pragma once
// TRpt_DME, "DME": the screen of the yearly economic-movement declaration (DmeFile.h). The user
// picks a month's "Mensal" node, types the branch's figures on two tabs (flags, password,
// balance date and accountant; stock and cash book), and "&Gerar Disco" writes the file from
// 1 January to the end of that month and shows the report "dme.rtm" with the figures of the run.
// The typed figures are stored through sp_dme when the node changes, before a file is written
// and when the screen closes. The DME password is masked and checked against its confirmation.

#include "fiscal/declarations/DeclarationRecords.h"
#include "fiscal/declarations/DeclarationScreenParts.h"
#include "fiscal/declarations/DmeFile.h"
#include "framework/register/AmountEdit.h"
#include "framework/report/Pipeline.h"
#include "framework/report/ReportForm.h"

#include <QList>
#include <QMap>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTreeWidgetItem;

class TRpt_DME : public TsysFormReport
{
    Q_OBJECT
public:
    explicit TRpt_DME(QWidget *parent = nullptr);
    ~TRpt_DME() override;

    DeclarationMonthTree *TreeViewMeses;
    QTabBar *TabSet;
    QStackedWidget *Notebook1;
    QSpinBox *DME_LAYOUT;
    QCheckBox *DME_REFITICADORA, *DME_BAIXA, *DME_MUDANCA, *DME_TRANSPORTE, *DME_UNIDADE_AUXILIAR,
        *DME_UNIDADE_PRODUTIVA;
    QLineEdit *edtConfirmaSenha;   // "Senha DME", the stored password
    QLineEdit *edtSenha;           // "Confirma Senha", typed again, never stored
    QDateEdit *DME_BALANCO;
    QComboBox *ID_CONTADOR;
    AmountEdit *DME_ESTOQUE_INICIAL, *DME_ESTOQUE_FINAL, *DME_SALDO_INICIAL, *DME_SALDO_FINAL;
    QLineEdit *EditArquivo;
    QCheckBox *chkServico;
    QPushButton *btnSelEmp;

    std::unique_ptr<report::Report> ppReport1;
    report::MemoryPipeline del_plEmpresa;
    DeclarationRecord memDME{DmeFields()};

    const TDME *SelectedNode() const;

    void FormCreate();
    // Takes what is typed and stores it when it changed. False (the error shown) when a value is
    // not a number or the store fails; the edit stays.
    bool StorePending();
    void TreeViewMesesChanging(QTreeWidgetItem *node);
    void SetEditable(bool editable);
    // "&Gerar Disco": checks the password, stores what is pending, writes the file and shows the
    // report.
    void def_btnPrinterClick();
    QList<DeclarationBranch> LoadBranches();
    // True when the file was written.
    bool GenerateFile();
    void PrepareReport() override;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QWidget *buildPrincipal();
    QWidget *buildStock();
    void showRecord();
    bool takeWidgets();
    void loadNode(const TDME &node);
    // The current node's figures read and shown (blank edits when none is current).
    void showNode();
    void bindReport();

    DeclarationNodes<TDME> m_nodes;
    DeclarationHeaderEdits *m_header = nullptr;
    QList<Accountant> m_accountants;
    QList<QWidget *> m_painted, m_plain;
    QList<QPair<AmountEdit *, QString>> m_amounts;
    Money m_accumulatedTax;   // of the last branch written, for the report
    int m_year = 0;
    bool m_created = false;
};
