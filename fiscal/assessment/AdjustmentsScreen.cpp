#include "fiscal/assessment/AdjustmentsScreen.h"

#include "fiscal/assessment/AssessmentPeriods.h"
#include "fiscal/assessment/MonthTree.h"
#include "fiscal/assessment/ScreenParts.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Statement.h"
#include "framework/register/FieldControls.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

using assessment::AdjustmentRecord;
using assessment::DeductionRow;

namespace {

struct PageSpec
{
    const char *title;
    const char *left;
    int leftKind;
    const char *right;
    int rightKind;
};
// The four pages of adjustments: each two kinds, three slots each.
const PageSpec kPages[4] = {
    {"Outros Créditos/Estorno de Débito", "Descrição dos Outros Créditos", 0, "Descrição dos Estornos de Débito", 1},
    {"Outros Débitos/Estorno de Crédito", "Descrição dos Outros Débitos", 2, "Descrição dos Estornos de Crédito", 3},
    {"Outros Créditos Esp/Estorno de Débito Esp", "Descrição dos Outros Créditos Especiais ", 4,
     "Descrição dos Estornos de Débito Especiais ", 5},
    {"Outros Débitos Esp/Estorno de Crédito Esp", "Descrição dos Outros Débitos Especiais", 6,
     "Descrição dos Estornos de Crédito Especiais", 7},
};

} // namespace

TDlgEstorno::TDlgEstorno(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int ano, int mes, QWidget *parent)
    : TsysFormDialogo(parent), m_fiscal(fiscal), m_empresa(empresa), m_filial(filial), m_ano(ano), m_mes(mes)
{
    setObjectName(QStringLiteral("DlgEstorno"));
    setWindowTitle(QStringLiteral("Estornos"));
    def_labComentario->setText(QStringLiteral("Outros Créditos e Débitos / Estornos de Débito e Crédito"));
    def_labDescComentario->setText(
        QStringLiteral("Selecione o imposto e período preenchendo ao lado as informações de estornos."));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));
    btnOk = AddOkButton(this);
    resize(900, 520);

    tbEstorno = new MemoryDataSet(this);
    tbEstorno->setObjectName(QStringLiteral("tbEstorno"));
    AdjustmentRecord::DefineTable(*tbEstorno);
    tbEstorno->open();
    // Every post the user causes saves the record; loading a record posts with the hook off.
    tbEstorno->beforePostHandler = [this](MemoryDataSet &t) {
        if (m_loading)
            return;
        AdjustmentRecord::SaveAndReopenMonth(t, m_fiscal);
    };
    dsEstorno = new TDataSource(tbEstorno, this);
    // A value that is not an amount ("abc", twenty digits) is refused naming its field; the edit
    // goes back to the value held.
    connect(dsEstorno, &TDataSource::editFailed, this, [](const QString &m) { ShowError(m); });

    TreeViewMesesEstorno = new MonthTree(true, ClientArea());
    TreeViewMesesEstorno->setObjectName(QStringLiteral("TreeViewMesesEstorno"));
    TreeViewMesesEstorno->setHeaderLabel(QStringLiteral("Impostos"));
    TreeViewMesesEstorno->setHeaderHidden(false);

    auto *right = new QWidget(ClientArea());
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    PanelCaption = CaptionPanel(right, "PanelCaption", QStringLiteral("IMPOSTOS"));
    Pages = new QStackedWidget(right);
    for (const PageSpec &spec : kPages) {
        auto *page = new QWidget(Pages);
        page->setObjectName(QString::fromUtf8(spec.title));
        auto *outer = new QVBoxLayout(page);
        auto *pl = new QHBoxLayout;
        outer->addLayout(pl);
        outer->addStretch(1);
        for (const auto &[caption, kind] : {std::pair{spec.left, spec.leftKind}, std::pair{spec.right, spec.rightKind}}) {
            auto *g = new QGroupBox(QString::fromUtf8(caption), page);
            auto *gl = new QGridLayout(g);
            gl->setColumnStretch(0, 3);
            gl->setColumnStretch(1, 1);
            for (int slot = 1; slot <= AdjustmentRecord::Slots; ++slot) {
                const assessment::AdjustmentSlot *s = AdjustmentRecord::Slot(kind, slot);
                auto *desc = new FieldEdit(dsEstorno, s->descField, g);
                desc->setMaxLength(AdjustmentRecord::DescriptionLength);
                auto *value = new FieldEdit(dsEstorno, s->valueField, g);
                value->setAlignment(Qt::AlignRight);
                value->setMinimumWidth(100);
                desc->setProperty("tag", -1);
                value->setProperty("tag", -1);
                gl->addWidget(desc, slot - 1, 0);
                gl->addWidget(value, slot - 1, 1);
                Edits << desc << value;
            }
            pl->addWidget(g);
        }
        Pages->addWidget(page);
    }
    auto *deductions = new QWidget(Pages);
    deductions->setObjectName(QStringLiteral("Deduções"));
    auto *dl = new QVBoxLayout(deductions);
    GridDeducoes = new QTableWidget(0, 4, deductions);
    GridDeducoes->setObjectName(QStringLiteral("GridDeducoes"));
    GridDeducoes->setHorizontalHeaderLabels(
        {QStringLiteral("Imposto"), QStringLiteral("Período"), QStringLiteral("Vl. Base"), QStringLiteral("Vl. Imposto")});
    GridDeducoes->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    GridDeducoes->setColumnWidth(1, 110);
    GridDeducoes->setColumnWidth(2, 110);
    GridDeducoes->setColumnWidth(3, 110);
    GridDeducoes->verticalHeader()->hide();
    auto *db = new QHBoxLayout;
    btnIncluirDeducao = new QPushButton(QStringLiteral("&Incluir"), deductions);
    btnExcluirDeducao = new QPushButton(QStringLiteral("E&xcluir"), deductions);
    db->addWidget(btnIncluirDeducao);
    db->addWidget(btnExcluirDeducao);
    db->addStretch(1);
    dl->addWidget(GridDeducoes, 1);
    dl->addLayout(db);
    Pages->addWidget(deductions);
    TabSet = BottomTabs(right, "TabSet",
                        {"Outros &Créditos", "Outros &Débitos", "Outros C&rétitos Esp", "Outros Dé&bitos Esp",
                         "D&eduções"},
                        Pages);
    rl->addWidget(PanelCaption);
    rl->addWidget(Pages, 1);
    rl->addWidget(TabSet);

    PlaceTreeAndView(this, TreeViewMesesEstorno, right, 290);

    connect(btnIncluirDeducao, &QPushButton::clicked, this, &TDlgEstorno::AddDeduction);
    connect(btnExcluirDeducao, &QPushButton::clicked, this, &TDlgEstorno::RemoveDeduction);
    connect(GridDeducoes, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!m_fillingGrid)
            m_dirtyRows.insert(item->row());
    });
    connect(GridDeducoes, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (previous >= 0 && previous != row && m_dirtyRows.contains(previous))
            PostDeduction(previous);
    });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (SavePending())
            accept();
    });
    TreeViewMesesEstorno->Leaving = [this](QTreeWidgetItem *) { return SavePending(); };
    connect(TreeViewMesesEstorno, &MonthTree::NodeSelected, this, &TDlgEstorno::nodeSelected);

    setEditsEnabled(false);
    GridDeducoes->setEnabled(false);
    btnIncluirDeducao->setEnabled(false);
    btnExcluirDeducao->setEnabled(false);
    build();
    RefreshIcons();
}

TDlgEstorno::~TDlgEstorno() = default;

TDlgEstorno *TDlgEstorno::CreateForCurrentBranch()
{
    if (!sysDataModules_Fiscal)
        CreateFiscalModule();
    const QDate working = PeriodDate(false);
    return new TDlgEstorno(*sysDataModules_Fiscal, sysControl->Empresa, sysControl->Estabelecimento, working.year(),
                           working.month());
}

void TDlgEstorno::build()
{
    const QDate working(m_ano, m_mes, 1);
    // The regime read afresh: another screen may have changed the branch.
    const int regime = m_fiscal.Get_Filial(m_empresa, m_filial, working, QStringLiteral("ID_REGIME"), 0, true).toInt();
    m_taxes = assessment::AdjustmentTaxes(m_fiscal, regime);
    for (int t = 0; t < m_taxes.size(); ++t) {
        const assessment::AdjustmentTax &tax = m_taxes[t];
        for (int m = 1; m <= 12; ++m) {
            const QDate last(m_ano, m, QDate(m_ano, m, 1).daysInMonth());
            const QString periodo =
                m_fiscal.Get_ImpostoRegime(regime, tax.Id_Imposto, last, QStringLiteral("IR_PERIODO"), QStringLiteral("X"))
                    .toString();
            const QChar kind = periodo.isEmpty() ? QLatin1Char('X') : periodo.at(0);
            const QDate vigora =
                m_fiscal.Get_ImpostoRegime(regime, tax.Id_Imposto, last, QStringLiteral("IR_VIGORA"), QVariant()).toDate();
            if (!assessment::HasNodeInMonth(kind, m))
                continue;
            QTreeWidgetItem *taxNode =
                TreeViewMesesEstorno->AddTax(m, t, assessment::TaxCaption(tax.Titulo, kind, vigora));
            const QList<assessment::Period> periods = assessment::PeriodsOf(kind, m);
            for (int p = 0; p < periods.size(); ++p) {
                QTreeWidgetItem *node = TreeViewMesesEstorno->AddPeriod(taxNode, p, periods[p].caption, 3);
                m_estornos.insert(node, {tax.Id_Imposto, periods[p].periodo, vigora, m});
            }
        }
    }
}

const TEstorno *TDlgEstorno::EstornoOf(const QTreeWidgetItem *item) const
{
    const auto it = m_estornos.constFind(item);
    return it == m_estornos.constEnd() ? nullptr : &it.value();
}

int TDlgEstorno::SelectedMonthOf(const QTreeWidgetItem *item)
{
    const MonthTree::NodeKind k = MonthTree::KindOf(item);
    return item && (k == MonthTree::TaxNode || k == MonthTree::PeriodNode) ? MonthTree::MonthOf(item) : 0;
}

void TDlgEstorno::RefreshIcons()
{
    int root = 0, assessed = 0;
    for (int m = 1; m <= 12; ++m) {
        const int status = m_fiscal.Get_SituacaoApuracao(m_empresa, m_filial, QDate(m_ano, m, 1)).digitValue();
        MonthTree::SetIcon(TreeViewMesesEstorno->MonthItem(m), status);
        if (status == 1)
            root = 1;
        else if (status == 2)
            ++assessed;
    }
    MonthTree::SetIcon(TreeViewMesesEstorno->Root(), assessed == 12 ? 2 : assessed > 0 ? 1 : root);
}

void TDlgEstorno::setEditsEnabled(bool on)
{
    for (FieldEdit *e : Edits)
        e->setEnabled(on);
}

bool TDlgEstorno::SavePending()
{
    CommitFocusedFieldEdit(this);
    try {
        if (tbEstorno->isEditing()) {
            tbEstorno->checkBrowseMode();
            RefreshIcons();
        }
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    for (int row : QList<int>(m_dirtyRows.begin(), m_dirtyRows.end()))
        if (!PostDeduction(row))
            return false;
    return true;
}

void TDlgEstorno::nodeSelected(QTreeWidgetItem *item)
{
    tbEstorno->emptyTable();
    const TEstorno *e = EstornoOf(item);
    setEditsEnabled(e != nullptr);
    const int month = SelectedMonthOf(item);
    loadDeductions(month);
    if (!e) {
        PanelCaption->setText(item ? item->text(0) : QStringLiteral("IMPOSTOS"));
        return;
    }
    PanelCaption->setText(QStringLiteral("%1 - %2").arg(item->parent()->text(0), item->text(0)));
    m_loading = true;
    try {
        AdjustmentRecord::Load(*tbEstorno, m_fiscal, m_empresa, m_filial, e->Id_Imposto, e->Periodo,
                               QDate(m_ano, e->Mes, 1), false);
    } catch (const std::exception &ex) {
        m_loading = false;
        ShowError(QString::fromUtf8(ex.what()));
        return;
    }
    m_loading = false;
}

// ------------------------------------------------------------------------ deductions

void TDlgEstorno::loadDeductions(int month)
{
    m_fillingGrid = true;
    GridDeducoes->setRowCount(0);
    m_deductions.clear();
    m_dirtyRows.clear();
    m_deductionsMonth = month;
    const bool open = month != 0;
    GridDeducoes->setEnabled(open);
    btnIncluirDeducao->setEnabled(open);
    btnExcluirDeducao->setEnabled(open);
    if (open) {
        try {
            m_deductions = assessment::Deductions::Load(m_fiscal.connection(), m_empresa, m_filial, QDate(m_ano, month, 1));
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
        for (int r = 0; r < m_deductions.size(); ++r) {
            AddDeduction();
            const DeductionRow &d = m_deductions[r];
            auto *tax = static_cast<QComboBox *>(GridDeducoes->cellWidget(r, 0));
            tax->setCurrentIndex(tax->findData(d.Id_Imposto));
            auto *period = static_cast<QComboBox *>(GridDeducoes->cellWidget(r, 1));
            period->setCurrentIndex(d.Periodo.digitValue() - 1);
            GridDeducoes->item(r, 2)->setText(Amount(d.Base));
            GridDeducoes->item(r, 3)->setText(Amount(d.Valor));
        }
        m_dirtyRows.clear();
    }
    m_fillingGrid = false;
}

void TDlgEstorno::AddDeduction()
{
    if (m_deductionsMonth == 0)
        return;
    const bool filling = m_fillingGrid;
    m_fillingGrid = true;
    const int row = GridDeducoes->rowCount();
    GridDeducoes->insertRow(row);
    auto *tax = new QComboBox(GridDeducoes);
    // Every tax of the register, by id, shown by its description; a new row has none chosen
    // until the user picks one.
    db::Statement q(m_fiscal.connection(), QStringLiteral("select id_imposto, im_descricao from imposto order by id_imposto"));
    for (q.open(); q.next();)
        tax->addItem(q.value(1).toString(), int(q.value(0).toInt()));
    tax->setCurrentIndex(-1);
    auto *period = new QComboBox(GridDeducoes);
    for (int p = 1; p <= 4; ++p)
        period->addItem(QStringLiteral("%1º Período").arg(p), QString::number(p));
    GridDeducoes->setCellWidget(row, 0, tax);
    GridDeducoes->setCellWidget(row, 1, period);
    for (int c = 2; c < 4; ++c) {
        auto *item = new QTableWidgetItem(Amount(Money()));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        GridDeducoes->setItem(row, c, item);
    }
    // The row a combo stands in now (rows move up when one above is removed).
    auto dirty = [this, tax] {
        if (m_fillingGrid)
            return;
        for (int r = 0; r < GridDeducoes->rowCount(); ++r)
            if (GridDeducoes->cellWidget(r, 0) == tax)
                m_dirtyRows.insert(r);
    };
    connect(tax, &QComboBox::currentIndexChanged, this, dirty);
    connect(period, &QComboBox::currentIndexChanged, this, dirty);
    m_fillingGrid = filling;
    if (!filling) {
        m_dirtyRows.insert(row);
        GridDeducoes->setCurrentCell(row, 0);
    }
}

bool TDlgEstorno::PostDeduction(int row)
{
    if (row < 0 || row >= GridDeducoes->rowCount() || m_deductionsMonth == 0)
        return true;
    DeductionRow d;
    auto *tax = static_cast<QComboBox *>(GridDeducoes->cellWidget(row, 0));
    d.Id_Imposto = tax->currentIndex() < 0 ? 0 : tax->currentData().toInt();
    d.Periodo = static_cast<QComboBox *>(GridDeducoes->cellWidget(row, 1))->currentData().toString().at(0);
    Money *amounts[] = {&d.Base, &d.Valor};
    for (int c = 2; c < 4; ++c) {
        QString message;
        if (!display::readTypedAmount(GridDeducoes->item(row, c)->text(), GridDeducoes->horizontalHeaderItem(c)->text(),
                                      *amounts[c - 2], &message)) {
            ShowError(message);
            GridDeducoes->setCurrentCell(row, c);
            return false;
        }
        // A deduction is an amount of the books: held in cents.
        *amounts[c - 2] = amounts[c - 2]->inCents();
    }
    if (d.Id_Imposto == 0) {
        // A row just included and left untouched is no deduction yet; one with an amount needs
        // its tax (none is assumed: a deduction stored under another tax would deduct nothing).
        if (row >= m_deductions.size() && d.Base.isZero() && d.Valor.isZero()) {
            m_dirtyRows.remove(row);
            return true;
        }
        ShowError(QStringLiteral("Informe o imposto da dedução."));
        GridDeducoes->setCurrentCell(row, 0);
        return false;
    }
    try {
        const DeductionRow *old = row < m_deductions.size() ? &m_deductions[row] : nullptr;
        assessment::Deductions::Post(m_fiscal, m_empresa, m_filial, QDate(m_ano, m_deductionsMonth, 1), old, d);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    if (row < m_deductions.size())
        m_deductions[row] = d;
    else
        m_deductions.append(d);
    m_dirtyRows.remove(row);
    m_fillingGrid = true;
    GridDeducoes->item(row, 2)->setText(Amount(d.Base));
    GridDeducoes->item(row, 3)->setText(Amount(d.Valor));
    m_fillingGrid = false;
    RefreshIcons();
    return true;
}

void TDlgEstorno::RemoveDeduction()
{
    const int row = GridDeducoes->currentRow();
    if (row < 0 || !Confirm(QStringLiteral("Excluir o registro ?")))
        return;
    if (row < m_deductions.size()) {
        try {
            assessment::Deductions::Remove(m_fiscal, m_empresa, m_filial, QDate(m_ano, m_deductionsMonth, 1),
                                           m_deductions[row]);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
            return;
        }
        m_deductions.removeAt(row);
    }
    // The rows after it move up; what they had pending moves with them.
    QSet<int> dirty;
    for (int r : m_dirtyRows)
        if (r != row)
            dirty.insert(r > row ? r - 1 : r);
    m_dirtyRows = dirty;
    GridDeducoes->removeRow(row);
    RefreshIcons();
}

void TDlgEstorno::closeEvent(QCloseEvent *e)
{
    // "&Fechar" drops what was not saved.
    if (tbEstorno->isEditing())
        tbEstorno->cancel();
    TsysFormDialogo::closeEvent(e);
}
