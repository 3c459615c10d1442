#pragma once
// TRpt_DMA, "DMA": the screen of the DMA (DmaFile.h). The user picks a month's "Mensal" node in
// the months tree, types the branch's figures on five tabs (declaration, stock, exports, other
// operations, complement), and "&Gerar Disco" writes the file for the branches of the picker.
// The typed figures are stored through sp_dma and sp_dma_estoque when the node changes, before a
// file is written and when the screen closes (the declaration first, then the stock).

#include "fiscal/declarations/DeclarationRecords.h"
#include "fiscal/declarations/DeclarationScreenParts.h"
#include "fiscal/declarations/DmaFile.h"
#include "framework/report/ReportForm.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTreeWidgetItem;
class TsysDlgSelManyEmp;

class TRpt_DMA : public TsysFormReport
{
    Q_OBJECT
public:
    explicit TRpt_DMA(QWidget *parent = nullptr);
    ~TRpt_DMA() override;

    DeclarationMonthTree *TreeViewMeses;
    QTabBar *TabSet;
    QStackedWidget *Notebook1;
    QSpinBox *DM_LAYOUT;
    QCheckBox *DMA_REFITICADORA, *DMA_BAIXA, *DMA_INSCR_UNICA, *DMA_MUDANCA;
    QDateEdit *DMA_BALANCO;
    QComboBox *ID_CONTADOR;
    QGroupBox *gbArquivo;
    QLineEdit *EditArquivo;
    QPushButton *btnSelEmp;
    QAction *mnuArquivoDMA;

    // The edit of a money or whole-number field of the declaration or of a stock table.
    QLineEdit *Edit(const QString &field, QChar stockKind = QChar()) const;

    DeclarationRecord memDMA{DmaFields()};
    DeclarationRecord memDMA_Estoque_Inicial{DmaStockTableFields()};
    DeclarationRecord memDMA_Estoque_Final{DmaStockTableFields()};
    // The node a period's figures are shown for (null before the first choice).
    const TDMA *SelectedNode() const;
    TsysDlgSelManyEmp *Picker() const { return m_picker.get(); }

    // The creation step (run on the first show): tree, tax ids, status images.
    void FormCreate();
    // Takes what is typed and stores what changed: the declaration first, then the stock. False
    // (the error shown) when a value is not a number or the store fails; the edit stays.
    bool StorePending();
    void TreeViewMesesChanging(QTreeWidgetItem *node);
    // The stored declaration of the branch and month into memDMA, over the defaults of a month
    // with nothing stored; the stored stock of the kind ("0" initial, "1" final) into its table.
    void LoadDMA(int empresa, int filial, QChar periodo, const QDate &date);
    void LoadEstoque(int empresa, int filial, QChar kind, QChar periodo, const QDate &date);
    // The accountant of the id; raises "DMA sem contador !" when there is none.
    const Accountant &CheckContador(const QVariant &id) const;
    // The accountants read again into the list, the chosen one kept.
    void ReloadAccountants();
    void RefreshStatusImages();
    void SetEditable(bool editable);
    void btnSelEmpClick();
    void mnuArquivoDMAClick();
    // "&Gerar Disco": stores what is pending, walks the picker's branches and writes the file.
    void def_btnPrinterClick();
    QList<DeclarationBranch> LoadBranches();
    void GenerateFile();
    // While a file is written: "Fechar" asks whether to cancel, and the screen refuses to close.
    bool Running() const { return m_running; }
    void def_btnCancelarClick() override;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QWidget *buildPrincipal();
    QWidget *buildStock();
    QWidget *buildAmounts(const QList<QPair<const char *, const char *>> &rows, const QString &pageCaption,
                          bool complement);
    void showRecords();
    bool takeWidgets();
    void loadNode(const TDMA &node);
    // The current node's figures read and shown (blank edits when none is current).
    void showNode();
    void clearRecords();

    struct Bound
    {
        QLineEdit *edit;
        DeclarationRecord *record;
        QString field;
        bool integer;
    };
    QList<Bound> m_edits;
    QList<QWidget *> m_painted;   // Tag −1: enabled and coloured
    QList<QWidget *> m_plain;     // Tag −2: only enabled
    DeclarationNodes<TDMA> m_nodes;
    DeclarationHeaderEdits *m_header = nullptr;
    std::unique_ptr<TsysDlgSelManyEmp> m_picker;
    QList<Accountant> m_accountants;
    int m_year = 0;
    bool m_created = false;
    bool m_running = false;
};
