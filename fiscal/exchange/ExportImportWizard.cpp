#include "fiscal/exchange/ExportImportWizard.h"
#include "framework/routines/Termination.h"

#include "fiscal/common/ImportProblemDialog.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FileDialogFolder.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/DisplayFormats.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// ------------------------------------------------------------------------------ steps

namespace wizardsteps {

PagePath MakePath(std::initializer_list<int> pages)
{
    PagePath p;
    p.fill(kNoPage);
    int i = 0;
    for (int page : pages)
        if (i < kSteps)
            p[size_t(i++)] = page;
    return p;
}

int NextStep(const PagePath &path, int step)
{
    int s = step + 1;
    while (s < kSteps && path[size_t(s)] == kNoPage)
        ++s;
    return s >= kSteps ? step : s;
}

int PriorStep(const PagePath &path, int step)
{
    int s = step - 1;
    while (s >= 0 && path[size_t(s)] == kNoPage)
        --s;
    return s < 0 ? step : s;
}

} // namespace wizardsteps

// ------------------------------------------------------------------------------ base

TsysDlgExport_Import::TsysDlgExport_Import(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgExport_Import"));
    setWindowTitle(QStringLiteral("Assistente de Exportação e Importação"));
    def_labComentario->setText(QStringLiteral("Exportando e Importando dados"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo as opções e clique em Avançar."));

    auto *row = new QHBoxLayout(ClientArea());
    row->setContentsMargins(8, 4, 8, 4);
    auto *side = new QVBoxLayout;
    auto *picture = new QLabel(ClientArea());
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(64, 64));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *brand = new QLabel(QStringLiteral("Assistente Valtri®"), ClientArea());
    brand->setEnabled(false);
    side->addWidget(picture);
    side->addStretch(1);
    side->addWidget(brand);
    row->addLayout(side);
    Guia = new QStackedWidget(ClientArea());
    Guia->setObjectName(QStringLiteral("Guia"));
    row->addWidget(Guia, 1);

    btnVoltar = new QPushButton(QStringLiteral("< &Voltar"), this);
    btnVoltar->setObjectName(QStringLiteral("btnVoltar"));
    btnAvancar = new QPushButton(QStringLiteral("&Avançar >"), this);
    btnAvancar->setObjectName(QStringLiteral("btnAvancar"));
    btnVoltar->setEnabled(false);
    btnAvancar->setEnabled(false);
    ButtonBar()->addWidget(btnVoltar);
    ButtonBar()->addWidget(btnAvancar);
    connect(btnVoltar, &QPushButton::clicked, this, &TsysDlgExport_Import::btnVoltarClick);
    connect(btnAvancar, &QPushButton::clicked, this, &TsysDlgExport_Import::btnAvancarClick);
}

void TsysDlgExport_Import::AddPage(int number, QWidget *page)
{
    m_pages.insert(number, page);
    Guia->addWidget(page);
}

void TsysDlgExport_Import::ShowPage(int page)
{
    if (QWidget *w = m_pages.value(page)) {
        m_page = page;
        Guia->setCurrentWidget(w);
    }
}

void TsysDlgExport_Import::SetPagePath(int row, std::initializer_list<int> pages)
{
    m_paths.insert(row, wizardsteps::MakePath(pages));
}

void TsysDlgExport_Import::NextPage()
{
    step(wizardsteps::NextStep);
}

void TsysDlgExport_Import::PriorPage()
{
    step(wizardsteps::PriorStep);
}

void TsysDlgExport_Import::step(int (*rule)(const wizardsteps::PagePath &, int))
{
    if (!m_paths.contains(m_action))
        return;
    const auto &path = m_paths[m_action];
    const int s = rule(path, m_step);
    if (s != m_step) {
        m_step = s;
        ShowPage(path[size_t(s)]);
    }
    UpdateButtons();
}

void TsysDlgExport_Import::UpdateButtons()
{
    btnVoltar->setEnabled(m_step > 0);
    btnAvancar->setText(m_page == m_lastPage ? QStringLiteral("&Concluir") : QStringLiteral("&Avançar >"));
}

void TsysDlgExport_Import::btnVoltarClick()
{
    PriorPage();
    UpdateButtons();
}

void TsysDlgExport_Import::btnAvancarClick()
{
    try {
        ExecuteStep();
    } catch (const SilentAbort &) {
        return;   // a cancelled action: nothing to say
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    if (m_page == m_lastPage) {
        close();
        return;
    }
    NextPage();
}

// ------------------------------------------------------------------------------ fiscal wizard

namespace {

constexpr int RecordRole = Qt::UserRole + 1;
// The import's branch lists: the file's branch number (source) or the branch id (destination).
constexpr int BranchRole = Qt::UserRole + 2;

// A branch list of the import: a file branch is dragged from the source list onto a destination,
// or a mapped one back onto the source list; Delete on a mapped one takes it back. The trees
// move the items themselves (the drop is answered as a copy, so the view it came from removes
// nothing).
class MappingTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;
    std::function<bool(QTreeWidgetItem *dragged, QTreeWidgetItem *target)> dropped;
    std::function<void(QTreeWidgetItem *)> deletePressed;

protected:
    QTreeWidgetItem *draggedItem(QDropEvent *e) const
    {
        auto *from = qobject_cast<QTreeWidget *>(e->source());
        return from ? from->currentItem() : nullptr;
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (draggedItem(e))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *e) override
    {
        if (draggedItem(e)) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
    }
    void dropEvent(QDropEvent *e) override
    {
        QTreeWidgetItem *item = draggedItem(e);
        if (item && dropped && dropped(item, itemAt(e->position().toPoint()))) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Delete && currentItem() && deletePressed) {
            deletePressed(currentItem());
            return;
        }
        QTreeWidget::keyPressEvent(e);
    }
};

QWidget *page(QWidget *parent, const QString &caption, QVBoxLayout *&layout)
{
    auto *w = new QWidget(parent);
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(6, 4, 6, 4);
    auto *title = new QLabel(caption, w);
    title->setWordWrap(true);
    layout->addWidget(title);
    return w;
}

} // namespace

TsysDlgExport_ImportFiscal::TsysDlgExport_ImportFiscal(QWidget *parent) : TsysDlgExport_Import(parent)
{
    setObjectName(QStringLiteral("sysDlgExport_ImportFiscal"));
    disconnect(def_btnCancelar, nullptr, this, nullptr);
    connect(def_btnCancelar, &QPushButton::clicked, this, &TsysDlgExport_ImportFiscal::cancelClicked);
    using Self = TsysDlgExport_ImportFiscal;
    const struct
    {
        int number;
        QWidget *(Self::*build)();
    } pages[] = {
        {0, &Self::buildActionPage},     {1, &Self::buildCompanyPage},    {2, &Self::buildPeriodPage},
        {3, &Self::buildGroupingPage},   {4, &Self::buildFilePage},       {5, &Self::buildRunPage},
        {6, &Self::buildPersonsPage},    {7, &Self::buildImportFilePage}, {9, &Self::buildStopPage},
    };
    for (const auto &p : pages)
        AddPage(p.number, (this->*p.build)());
    connectPages();
    resize(660, 460);
}

// 0 "Ação": the action to run, with its description.
QWidget *TsysDlgExport_ImportFiscal::buildActionPage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p0 = page(Guia, QStringLiteral("&Escolha uma ação a ser executada :"), l);
    ExportType = new QListWidget(p0);
    ExportType->setObjectName(QStringLiteral("ExportType"));
    for (const QString &caption : {QStringLiteral("Exportar para o Valtri® Kolvar"), QStringLiteral("Importar Pessoas "),
                                   QStringLiteral("Importar Lançamentos Fiscais")})
        new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogDetailedView), caption, ExportType);
    l->addWidget(ExportType, 1);
    // The captions carry mnemonics: each label names the control it leads to.
    qobject_cast<QLabel *>(l->itemAt(0)->widget())->setBuddy(ExportType);
    auto *desc = new QGroupBox(QStringLiteral("Descrição"), p0);
    auto *dl = new QVBoxLayout(desc);
    LabelDesc = new QLabel(desc);
    LabelDesc->setWordWrap(true);
    dl->addWidget(LabelDesc);
    l->addWidget(desc);
    return p0;
}

// 1 "Empresa": the companies the data comes from.
QWidget *TsysDlgExport_ImportFiscal::buildCompanyPage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p1 = page(Guia, QStringLiteral("&Escolha a(s) empresa(s) origem dos dados  :"), l);
    EmpList = new QTreeWidget(p1);
    EmpList->setObjectName(QStringLiteral("EmpList"));
    EmpList->setHeaderHidden(true);
    l->addWidget(EmpList, 1);
    qobject_cast<QLabel *>(l->itemAt(0)->widget())->setBuddy(EmpList);
    return p1;
}

// 2 "Período": the first and last day exported.
QWidget *TsysDlgExport_ImportFiscal::buildPeriodPage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p2 = page(Guia, QStringLiteral("Escolha o período da exportação :"), l);
    auto *form = new QFormLayout;
    dt_Inicial = new QDateEdit(p2);
    dt_Final = new QDateEdit(p2);
    for (QDateEdit *d : {dt_Inicial, dt_Final}) {
        d->setDisplayFormat(display::DateMask);
        d->setCalendarPopup(true);
        connect(d, &QDateEdit::dateChanged, this, [this] { UpdateButtons(); });
    }
    form->addRow(QStringLiteral("Período &Inicial :"), dt_Inicial);
    form->addRow(QStringLiteral("Período &Final :"), dt_Final);
    l->addLayout(form);
    l->addStretch(1);
    return p2;
}

// 3 "Agrupamento": how each movement is grouped, and what goes into the file.
QWidget *TsysDlgExport_ImportFiscal::buildGroupingPage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p3 = page(Guia, QStringLiteral("Escolha o tipo de agrupamento dos lançamentos fiscais :"), l);
    auto *groups = new QFormLayout;
    const struct
    {
        QComboBox *&combo;
        const char *caption;
    } combos[] = {{comboCompra, "&Compras :"}, {comboVenda, "Ven&das :"}, {comboServico, "Serv&iços :"}};
    for (const auto &c : combos)
        c.combo = new QComboBox(p3);
    for (const auto &c : combos) {
        c.combo->addItems({QStringLiteral("Não agrupar"), QStringLiteral("Agrupar por Dia")});
        c.combo->setEnabled(false);
    }
    for (const auto &c : combos)
        groups->addRow(QString::fromUtf8(c.caption), c.combo);
    l->addLayout(groups);
    const struct
    {
        QCheckBox *&box;
        const char *caption;
    } boxes[] = {{chkCompraVenda, "Exportar Compras e Vendas"},
                 {chkServico, "Exportar Serviços"},
                 {chkServicoTomado, "Exportar Serviços Tomados"},
                 {chkApuracao, "Exportar Apuração"}};
    for (const auto &b : boxes)
        b.box = new QCheckBox(QString::fromUtf8(b.caption), p3);
    for (const auto &b : boxes) {
        b.box->setChecked(true);
        l->addWidget(b.box);
    }
    l->addStretch(1);
    return p3;
}

// 4 "Arquivo": where the export is written.
QWidget *TsysDlgExport_ImportFiscal::buildFilePage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p4 = page(Guia, QStringLiteral("Escolha o local e o nome do arquivo para exportação :"), l);
    auto *fileRow = new QHBoxLayout;
    auto *fileLabel = new QLabel(QStringLiteral("A&rquivo"), p4);
    fileRow->addWidget(fileLabel);
    editArquivo = new QLineEdit(p4);
    fileLabel->setBuddy(editArquivo);
    editArquivo->setObjectName(QStringLiteral("editArquivo"));
    btnArquivo = new QPushButton(QStringLiteral("..."), p4);
    btnArquivo->setMaximumWidth(32);
    fileRow->addWidget(editArquivo, 1);
    fileRow->addWidget(btnArquivo);
    l->addLayout(fileRow);
    l->addStretch(1);
    connect(editArquivo, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(btnArquivo, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(
            this, QStringLiteral("Arquivo para Exportação"), FileDialogStart(editArquivo->text()),
            QStringLiteral("Todos os arquivos (*.*);;Arquivos de Exportação(*.exp)"));
        RememberFileDialogChoice(f);
        if (!f.isEmpty())
            editArquivo->setText(f.endsWith(QLatin1String(".exp"), Qt::CaseInsensitive) || f.contains(u'.')
                                     ? f
                                     : f + QStringLiteral(".exp"));
    });
    return p4;
}

// 5 "Exportar": ready to run, and the progress while it runs.
QWidget *TsysDlgExport_ImportFiscal::buildRunPage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p5 = page(Guia,
                       QStringLiteral("O sistema está pronto para executar o processamento clique em Avançar para executar."), l);
    labAguarde = new QLabel(QStringLiteral("Por favor aguarde...isso pode levar alguns minutos."), p5);
    labAguarde->hide();
    l->addWidget(labAguarde);
    labLinhas = new QLabel(QStringLiteral("Linhas."), p5);
    labLinhas->setObjectName(QStringLiteral("labLinhas"));
    labLinhas->hide();
    l->addWidget(labLinhas);
    l->addStretch(1);
    return p5;
}

// 6 "Representante": how the persons are imported.
QWidget *TsysDlgExport_ImportFiscal::buildPersonsPage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p6 = page(Guia, QStringLiteral("Especifique o tipo de Importação dos Representantes"), l);
    rgRepresentante = new QGroupBox(p6);
    auto *rl = new QVBoxLayout(rgRepresentante);
    rbSobrepor = new QRadioButton(QStringLiteral("Sobrepor &TODOS representantes"), rgRepresentante);
    rbSincronizar = new QRadioButton(QStringLiteral("Sincronizar &Representantes"), rgRepresentante);
    rbSincronizar->setChecked(true);
    rl->addWidget(rbSobrepor);
    rl->addWidget(rbSincronizar);
    l->addWidget(rgRepresentante);
    l->addStretch(1);
    return p6;
}

// 7 "SelecaoArquivo": the file imported, its branches mapped onto ours, and what its header says.
QWidget *TsysDlgExport_ImportFiscal::buildImportFilePage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p7 = page(Guia, QStringLiteral("Importar dados de:"), l);
    l->addLayout(buildImportFileRow(p7));
    l->addLayout(buildBranchMappingTrees(p7), 1);
    l->addLayout(buildImportFacts(p7));
    return p7;
}

QHBoxLayout *TsysDlgExport_ImportFiscal::buildImportFileRow(QWidget *p7)
{
    auto *fileRow7 = new QHBoxLayout;
    fleImportExport = new QLineEdit(p7);
    fleImportExport->setObjectName(QStringLiteral("fleImportExport"));
    fleImportExport->setReadOnly(true);
    SpeedButton1 = new QToolButton(p7);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setToolTip(QStringLiteral("Escolher o arquivo de importação"));
    fileRow7->addWidget(fleImportExport, 1);
    fileRow7->addWidget(SpeedButton1);
    connect(SpeedButton1, &QToolButton::clicked, this, &TsysDlgExport_ImportFiscal::SpeedButton1Click);
    return fileRow7;
}

// The file's branches (source) beside ours (destination): a file branch dropped on a destination
// maps it; a mapped one dropped on the source list (or taken away with Delete) goes back.
QGridLayout *TsysDlgExport_ImportFiscal::buildBranchMappingTrees(QWidget *p7)
{
    auto *trees = new QGridLayout;
    auto *srcLabel = new QLabel(QStringLiteral("Filial Origem:"), p7);
    auto *dstLabel = new QLabel(QStringLiteral("Filial Destino:"), p7);
    auto *source = new MappingTree(p7);
    auto *target = new MappingTree(p7);
    EmpListTreeview = source;
    EmpListSelect = target;
    EmpListTreeview->setObjectName(QStringLiteral("EmpListTreeview"));
    EmpListSelect->setObjectName(QStringLiteral("EmpListSelect"));
    for (QTreeWidget *t : {EmpListTreeview, EmpListSelect}) {
        t->setHeaderHidden(true);
        t->setDragEnabled(true);
        t->setAcceptDrops(true);
        t->setDropIndicatorShown(true);
        t->setDragDropMode(QAbstractItemView::DragDrop);
        t->setDefaultDropAction(Qt::CopyAction);
    }
    srcLabel->setBuddy(EmpListTreeview);
    dstLabel->setBuddy(EmpListSelect);
    trees->addWidget(srcLabel, 0, 0);
    trees->addWidget(dstLabel, 0, 1);
    trees->addWidget(EmpListTreeview, 1, 0);
    trees->addWidget(EmpListSelect, 1, 1);
    target->dropped = [this](QTreeWidgetItem *item, QTreeWidgetItem *onto) {
        return item->treeWidget() == EmpListTreeview && MapBranch(item, onto);
    };
    source->dropped = [this](QTreeWidgetItem *item, QTreeWidgetItem *) {
        if (item->treeWidget() != EmpListSelect || !item->parent())
            return false;
        UnmapBranch(item);
        return true;
    };
    target->deletePressed = [this](QTreeWidgetItem *item) {
        if (item->parent())
            UnmapBranch(item);
    };
    return trees;
}

// The period and the system the file's header names, read-only.
QGridLayout *TsysDlgExport_ImportFiscal::buildImportFacts(QWidget *p7)
{
    auto *facts = new QGridLayout;
    dtDataInicial = new QDateEdit(p7);
    dtDataFinal = new QDateEdit(p7);
    for (QDateEdit *d : {dtDataInicial, dtDataFinal}) {
        d->setDisplayFormat(display::DateMask);
        d->setReadOnly(true);
        d->setButtonSymbols(QAbstractSpinBox::NoButtons);
        d->setSpecialValueText(QStringLiteral(" "));
        d->setMinimumDate(QDate(1900, 1, 1));
        d->setDate(d->minimumDate());
    }
    edtSistemaExportador = new QLineEdit(p7);
    edtSistemaExportador->setReadOnly(true);
    const struct
    {
        const char *caption;
        QWidget *field;
    } columns[] = {{"Data Inicial", dtDataInicial}, {"Data Final", dtDataFinal},
                   {"Sistema Exportador", edtSistemaExportador}};
    int column = 0;
    for (const auto &c : columns)
        facts->addWidget(new QLabel(QString::fromUtf8(c.caption), p7), 0, column++);
    column = 0;
    for (const auto &c : columns)
        facts->addWidget(c.field, 1, column++);
    facts->setColumnStretch(2, 1);
    return facts;
}

// 9 "Stop": the end.
QWidget *TsysDlgExport_ImportFiscal::buildStopPage()
{
    QVBoxLayout *l = nullptr;
    QWidget *p9 = page(Guia, QStringLiteral("O sistema concluiu o processamento."), l);
    l->addStretch(1);
    return p9;
}

// The action chosen, the page shown and the companies ticked.
void TsysDlgExport_ImportFiscal::connectPages()
{
    connect(ExportType, &QListWidget::currentRowChanged, this, &TsysDlgExport_ImportFiscal::ExportTypeSelectItem);
    connect(Guia, &QStackedWidget::currentChanged, this, [this] { pageChanged(); });
    connect(EmpList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        if (m_fillingTree)
            return;
        const QVariant v = item->data(0, RecordRole);
        if (v.isValid())
            m_records[size_t(v.toInt())].Checked = item->checkState(0) == Qt::Checked;
        UpdateButtons();
    });
}

void TsysDlgExport_ImportFiscal::FormCreate()
{
    TsysDlgExport_Import::FormCreate();
    ShowPage(0);
    m_lastPage = 9;
    dt_Inicial->setDate(PeriodDate(false));
    dt_Final->setDate(PeriodDate(true));
    editArquivo->setText(DefaultExportPath());
}

void TsysDlgExport_ImportFiscal::ExportTypeSelectItem(int row)
{
    btnAvancar->setEnabled(row >= 0);
    if (row < 0)
        return;
    static const char *const kDescriptions[] = {
        "Permite que os dados do Pelmora® sejam exportados para o Kolvar®.",
        "Importa Pessoas do próprio Pelmora® de uma Empresa para outra.",
        "Importa lançamentos fiscais do Zimber® e de outros sistemas."};
    LabelDesc->setText(QString::fromUtf8(kDescriptions[row]));
    m_action = row;
    if (row == Exportar)
        SetPagePath(row, {0, 1, 2, 3, 4, 5, 9});
    else if (row == ImportarPessoas)
        SetPagePath(row, {0, 1, 6, 5, 9});
    else
        SetPagePath(row, {0, 7, 5, 9});
    ClearTrees();
}

void TsysDlgExport_ImportFiscal::ClearTrees()
{
    m_fillingTree = true;
    EmpList->clear();
    m_records.clear();
    m_fillingTree = false;
    clearImportFile();
}

void TsysDlgExport_ImportFiscal::FillCompanyTree(bool persons, bool withoutCurrentCompany)
{
    if (EmpList->topLevelItemCount() && !persons)
        return;
    db::Connection &c = sysDataModules->conn();
    // A read of its own: it ends only the transaction it started.
    db::TransactionScope tx(c);
    m_fillingTree = true;
    EmpList->clear();
    m_records.clear();
    struct Done
    {
        TsysDlgExport_ImportFiscal *w;
        ~Done()
        {
            w->EmpList->expandAll();
            w->m_fillingTree = false;
        }
    } done{this};
    auto *root = new QTreeWidgetItem(EmpList, {QStringLiteral("Empresa(s)")});
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    root->setCheckState(0, Qt::Unchecked);
    auto *all = new QTreeWidgetItem(root, {QStringLiteral("Selecionar Todas")});
    all->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    all->setCheckState(0, Qt::Unchecked);

    db::Statement companies(c, QStringLiteral("SELECT ID_EMPRESA, EM_NOMERAZAO FROM SP_LIST_EMP_ACESSO(:USUARIO)"));
    companies.bind(QStringLiteral("USUARIO"), int(sysControl->UserId));
    db::Statement branches(c, QStringLiteral("SELECT ID_FILIAL, FL_NOME FROM SP_LIST_FILIAL_ACESSO(:USUARIO, :EMPRESA)"));
    db::Statement people(c, QStringLiteral("SELECT ID_REPRESENTANTE, RE_RAZAO_SOCIAL FROM REPRESENTANTE "
                                           "WHERE ID_EMPRESA = :EMPRESA ORDER BY RE_RAZAO_SOCIAL"));
    QList<std::pair<int, QString>> list;
    for (companies.open(); companies.next();)
        list.append({int(companies.value(0).toInt()), companies.value(1).toString()});
    for (const auto &[empresa, nome] : list) {
        if (withoutCurrentCompany && empresa == sysControl->Empresa)
            continue;
        auto *company = new QTreeWidgetItem(all, {nome});
        company->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        company->setCheckState(0, Qt::Unchecked);
        db::Statement &q = persons ? people : branches;
        if (!persons)
            q.bind(QStringLiteral("USUARIO"), int(sysControl->UserId));
        q.bind(QStringLiteral("EMPRESA"), empresa);
        for (q.open(); q.next();) {
            TRecordEmp rec;
            rec.Empresa = empresa;
            rec.EmpresaCaption = nome;
            const int id = int(q.value(0).toInt());
            (persons ? rec.Representante : rec.Filial) = id;
            rec.Caption = QStringLiteral("%1 - %2").arg(id).arg(q.value(1).toString());
            auto *leaf = new QTreeWidgetItem(company, {rec.Caption});
            leaf->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            leaf->setCheckState(0, Qt::Unchecked);
            leaf->setData(0, RecordRole, int(m_records.size()));
            m_records.push_back(rec);
        }
    }
    tx.commit();
}

int TsysDlgExport_ImportFiscal::CheckedCount() const
{
    int n = 0;
    for (const TRecordEmp &r : m_records)
        n += r.Checked ? 1 : 0;
    return n;
}

QList<TRecordEmp> TsysDlgExport_ImportFiscal::CheckedLeaves() const
{
    QList<TRecordEmp> out;
    for (const TRecordEmp &r : m_records)
        if (r.Checked)
            out << r;
    return out;
}

void TsysDlgExport_ImportFiscal::pageChanged()
{
    if (m_page == 1)
        FillCompanyTree(m_action == ImportarPessoas, m_action == ImportarPessoas);
    if (m_page == 6) {
        const bool many = CheckedCount() >= 2;
        if (many)
            rbSincronizar->setChecked(true);
        rgRepresentante->setEnabled(!many);
    }
    UpdateButtons();
}

void TsysDlgExport_ImportFiscal::UpdateButtons()
{
    TsysDlgExport_Import::UpdateButtons();
    if (m_running) {
        btnVoltar->setEnabled(false);
        return;
    }
    switch (m_page) {
    case 0:
        btnAvancar->setEnabled(ExportType->currentRow() >= 0);
        break;
    case 1:
        btnAvancar->setEnabled(CheckedCount() > 0);
        break;
    case 2: {
        const QDate a = dt_Inicial->date(), b = dt_Final->date();
        btnAvancar->setEnabled(a.isValid() && b.isValid() && a <= b && a.year() == b.year());
        break;
    }
    case 3:
        btnAvancar->setEnabled(!comboCompra->currentText().isEmpty() && !comboVenda->currentText().isEmpty()
                               && !comboServico->currentText().isEmpty());
        break;
    case 4:
        btnAvancar->setEnabled(!editArquivo->text().trimmed().isEmpty());
        break;
    case 7:
        btnAvancar->setEnabled(!BranchMapping().isEmpty());
        break;
    default:
        btnAvancar->setEnabled(true);
        break;
    }
}

void TsysDlgExport_ImportFiscal::ExecuteStep()
{
    if (m_page == 5)
        RunSelectedAction();
}

void TsysDlgExport_ImportFiscal::RunSelectedAction()
{
    if (m_action == Exportar)
        RunExport();
    else if (m_action == ImportarPessoas)
        CopyPersons();
    else if (m_action == ImportarLancamentos)
        ImportEntries();
}

ExportOptions TsysDlgExport_ImportFiscal::Options() const
{
    ExportOptions o;
    for (const TRecordEmp &r : m_records)
        if (r.Checked)
            o.branches.append({r.Empresa, r.Filial, r.EmpresaCaption, r.Caption});
    o.inicial = dt_Inicial->date();
    o.final = dt_Final->date();
    o.compraVenda = chkCompraVenda->isChecked();
    o.servico = chkServico->isChecked();
    o.servicoTomado = chkServicoTomado->isChecked();
    o.apuracao = chkApuracao->isChecked();
    o.path = editArquivo->text().trimmed();
    o.today = QDate::currentDate();
    if (sysControl && !sysControl->SystemName.isEmpty())
        o.systemName = sysControl->SystemName;
    return o;
}

void TsysDlgExport_ImportFiscal::setRunning(bool on)
{
    m_running = on;
    labAguarde->setVisible(on);
    btnVoltar->setEnabled(!on);
    QCoreApplication::processEvents();
}

void TsysDlgExport_ImportFiscal::RunExport()
{
    FiscalExport exporter(*sysDataModules, *sysDataModules_Fiscal);
    exporter.Cancelled = [this] { return !termination::KeepRunning() || !m_running; };
    setRunning(true);
    try {
        exporter.RunExport(Options());
    } catch (const ExportCancelled &) {
        setRunning(false);
        throw SilentAbort();
    } catch (...) {
        setRunning(false);
        throw;
    }
    setRunning(false);
    ShowInfo(QStringLiteral("Exportação efetuada com SUCESSO !"));
    close();
}

void TsysDlgExport_ImportFiscal::CopyPersons()
{
    db::Connection &c = sysDataModules->conn();
    db::TransactionScope tx(c);
    setRunning(true);
    try {
        db::ProcedureCall copy(c, QStringLiteral("SP_IMPORT_REPRESENTANTE"));
        for (const TRecordEmp &r : CheckedLeaves()) {
            copy.clear();
            copy.set(QStringLiteral("PID_ORIGEM"), r.Empresa);
            copy.set(QStringLiteral("PID_DESTINO"), int(sysControl->Empresa));
            copy.set(QStringLiteral("PSOBREPOR"), rbSobrepor->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
            copy.set(QStringLiteral("PID_REPRESENTANTE"), r.Representante);
            copy.set(QStringLiteral("PTIPO"), QStringLiteral("R"));
            copy.execute();
            // A cancel stops the copy, and nothing of it stays.
            if (!termination::KeepRunning() || !m_running)
                throw SilentAbort();
        }
        tx.commit();
    } catch (...) {
        setRunning(false);
        throw;
    }
    setRunning(false);
    ShowInfo(QStringLiteral("Importação efetuada com SUCESSO !"));
    close();
}

// ------------------------------------------------------------------ the import

std::function<QString(QWidget *)> TsysDlgExport_ImportFiscal::ChooseImportFile = [](QWidget *parent) {
    QFileDialog dlg(parent, QStringLiteral("Arquivo para Importação"), FileDialogStart(),
                    QStringLiteral("Arquivo de exportação (*.exp);;Todos os arquivos (*.*)"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("exp"));
    const QString chosen =
        dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
    RememberFileDialogChoice(chosen);
    return chosen;
};

std::function<void(QWidget *)> TsysDlgExport_ImportFiscal::ShowProblems = [](QWidget *list) {
    if (auto *d = qobject_cast<QDialog *>(list))
        d->exec();
};

void TsysDlgExport_ImportFiscal::clearImportFile()
{
    EmpListTreeview->clear();
    EmpListSelect->clear();
    fleImportExport->clear();
    fleImportExport->setToolTip(QString());
    edtSistemaExportador->clear();
    dtDataInicial->setDate(dtDataInicial->minimumDate());
    dtDataFinal->setDate(dtDataFinal->minimumDate());
    m_importHeader = {};
}

void TsysDlgExport_ImportFiscal::SpeedButton1Click()
{
    const QString path = ChooseImportFile ? ChooseImportFile(this) : QString();
    if (path.isEmpty())
        return;
    ReadImportHeader(path);
    UpdateButtons();
}

void TsysDlgExport_ImportFiscal::ReadImportHeader(const QString &path)
{
    clearImportFile();
    fleImportExport->setToolTip(path);
    try {
        m_importHeader = ::ReadImportHeader(path, m_action == ImportarLancamentos);
    } catch (const std::exception &e) {
        ShowInfo(QStringLiteral("Erro !") + errorText(e));
        m_importHeader = {};
        FillDestinationBranches();
        return;
    }
    dtDataInicial->setDate(m_importHeader.inicio);
    dtDataFinal->setDate(m_importHeader.fim);
    edtSistemaExportador->setText(m_importHeader.exportador);
    fleImportExport->setText(m_importHeader.empresaNome);
    for (const ImportHeader::Source &b : m_importHeader.filiais) {
        auto *item = new QTreeWidgetItem(EmpListTreeview, {b.caption});
        item->setData(0, BranchRole, b.filial);
    }
    FillDestinationBranches();
}

void TsysDlgExport_ImportFiscal::FillDestinationBranches()
{
    EmpListSelect->clear();
    db::Connection &c = sysDataModules->conn();
    // A read of its own: it ends only the transaction it started.
    db::TransactionScope tx(c);
    db::Statement q(c, QStringLiteral("SELECT ID_FILIAL, FL_NOME FROM SP_LIST_FILIAL_ACESSO(:USUARIO, :EMPRESA)"));
    q.bind(QStringLiteral("USUARIO"), int(sysControl->UserId));
    q.bind(QStringLiteral("EMPRESA"), int(sysControl->Empresa));
    for (q.open(); q.next();) {
        const int id = int(q.value(0).toInt());
        auto *item = new QTreeWidgetItem(
            EmpListSelect, {QStringLiteral("%1-%2").arg(id, 5, 10, QLatin1Char('0')).arg(q.value(1).toString())});
        item->setData(0, BranchRole, id);
        // A destination takes a dropped branch; a mapped branch is no place to drop onto.
        item->setFlags(item->flags() | Qt::ItemIsDropEnabled);
    }
    tx.commit();
    UpdateButtons();
}

bool TsysDlgExport_ImportFiscal::MapBranch(QTreeWidgetItem *source, QTreeWidgetItem *destination)
{
    if (!source || !destination || source->treeWidget() != EmpListTreeview || destination->treeWidget() != EmpListSelect
        || destination->parent() || destination->childCount() > 0)
        return false;
    EmpListTreeview->takeTopLevelItem(EmpListTreeview->indexOfTopLevelItem(source));
    destination->addChild(source);
    destination->setExpanded(true);
    UpdateButtons();
    return true;
}

void TsysDlgExport_ImportFiscal::UnmapBranch(QTreeWidgetItem *mapped)
{
    QTreeWidgetItem *destination = mapped ? mapped->parent() : nullptr;
    if (!destination || mapped->treeWidget() != EmpListSelect)
        return;
    destination->removeChild(mapped);
    EmpListTreeview->addTopLevelItem(mapped);
    UpdateButtons();
}

QHash<int, int> TsysDlgExport_ImportFiscal::BranchMapping() const
{
    QHash<int, int> map;
    for (int i = 0; i < EmpListSelect->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *d = EmpListSelect->topLevelItem(i);
        if (d->childCount() > 0)
            map.insert(d->child(0)->data(0, BranchRole).toInt(), d->data(0, BranchRole).toInt());
    }
    return map;
}

int TsysDlgExport_ImportFiscal::GetDestinationBranch(int sourceBranch) const
{
    return BranchMapping().value(sourceBranch, 0);
}

void TsysDlgExport_ImportFiscal::ImportEntries()
{
    TsysDlgErroImportacao *problems = NewImportProblemDialog(this);
    FiscalImport run(*sysDataModules_Fiscal, problems->List());
    run.empresa = sysControl->Empresa;
    run.usuario = sysControl->UserId;
    run.clientePadrao = TsysControl::PropertyValue(sysControl->CompanyProperties, QStringLiteral("id_representante")).toInt();
    run.regimePadrao = TsysControl::PropertyValue(sysControl->CompanyProperties, QStringLiteral("id_regime")).toInt();
    run.header = m_importHeader;
    run.destination = BranchMapping();
    run.cancelled = [this] { return !termination::KeepRunning() || !m_running; };
    run.progress = [this](int line) { labLinhas->setText(QStringLiteral("Linhas: %1").arg(line, 6, 10, QLatin1Char('0'))); };
    run.keepValid = [problems] {
        problems->Refresh();
        if (ShowProblems)
            ShowProblems(problems);
        return Confirm(QStringLiteral("Ocorreu erros na importação! Deseja gravar os registros válidos?"));
    };
    labLinhas->setText(QString());
    labLinhas->show();
    setRunning(true);
    FiscalImport::Outcome outcome;
    try {
        outcome = run.ImportEntries(fleImportExport->toolTip());
    } catch (...) {
        setRunning(false);
        labLinhas->hide();
        FreeImportProblemDialog();
        throw;   // "Erro: linha nnnnn:: ..." shown by the step
    }
    setRunning(false);
    labLinhas->hide();
    FreeImportProblemDialog();
    if (outcome == FiscalImport::Outcome::RolledBack) {
        ShowError(QStringLiteral("Operação cancelada pelo usuário !!!"));
        throw SilentAbort();
    }
    // The success names what was not imported: lines refused (kept out at the user's Yes) and
    // lines of a record type this import does not read.
    QString message = QStringLiteral("Importação efetuada com SUCESSO !");
    if (run.LinesRefused > 0)
        message += QStringLiteral("\n%1 linha(s) com erros não foram gravadas.").arg(run.LinesRefused);
    if (run.UnknownRecords > 0)
        message += QStringLiteral("\n%1 linha(s) de tipo de registro desconhecido não foram lidas.").arg(run.UnknownRecords);
    ShowInfo(message);
}

void TsysDlgExport_ImportFiscal::cancelClicked()
{
    if (!m_running) {
        reject();
        return;
    }
    const bool yes = ConfirmCancel ? ConfirmCancel() : Confirm(QStringLiteral("Deseja cancelar a operação ?"));
    if (yes)
        m_running = false;
}

void TsysDlgExport_ImportFiscal::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        e->ignore();
        return;
    }
    ClearTrees();
    TsysDlgExport_Import::closeEvent(e);
}

void ShowExportImportFiscal()
{
    TCreateFormFactory factory;
    factory.FormClass = [](TMenuSecurity *) -> QWidget * { return new TsysDlgExport_ImportFiscal; };
    factory.CreateCenteredForm(true);
}
