#include "fiscal/assessment/OtherRevenuesScreen.h"

#include "fiscal/assessment/AssessmentPeriods.h"
#include "fiscal/assessment/MonthTree.h"
#include "fiscal/assessment/ScreenParts.h"
#include "fiscal/assessment/OtherRevenueRecord.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/register/FieldControls.h"
#include "framework/routines/MessageBoxes.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

using assessment::OtherRevenueRecord;

TDlgOutraReceita::TDlgOutraReceita(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int ano, QWidget *parent)
    : TsysFormDialogo(parent), m_fiscal(fiscal), m_empresa(empresa), m_filial(filial), m_ano(ano)
{
    setObjectName(QStringLiteral("DlgOutraReceita"));
    setWindowTitle(QStringLiteral("Receitas"));
    def_labComentario->setText(QStringLiteral("Outras Receitas Fiscais"));
    def_labDescComentario->setText(
        QStringLiteral("Selecione o período preenchendo ao lado as informações das outras receitas."));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));
    btnOk = AddOkButton(this);
    resize(1000, 720);

    tbOutraReceita = new MemoryDataSet(this);
    tbOutraReceita->setObjectName(QStringLiteral("tbOutraReceita"));
    OtherRevenueRecord::DefineTable(*tbOutraReceita);
    tbOutraReceita->open();
    tbOutraReceita->beforePostHandler = [this](MemoryDataSet &t) {
        if (m_loading)
            return;
        OtherRevenueRecord::Save(t, m_fiscal);
    };
    tbOutraReceita->afterPostHandler = [this](MemoryDataSet &) {
        if (!m_loading)
            RefreshList();
    };
    // The totals follow every change of a value or a percentage.
    connect(tbOutraReceita, &MemoryDataSet::fieldValueChanged, this, [this](DataField *f) {
        if (m_loading || !f || f->fieldName().startsWith(QLatin1String("TOTAL_")) || !tbOutraReceita->isEditing())
            return;
        OtherRevenueRecord::Recompute(*tbOutraReceita);
    });
    dsOutraReceita = new TDataSource(tbOutraReceita, this);

    TreeViewMeses = new MonthTree(true, ClientArea());

    auto *form = new QWidget(ClientArea());
    auto *fl = new QVBoxLayout(form);
    fl->setContentsMargins(0, 0, 0, 0);
    auto edit = [this](const QString &field, QWidget *parent, bool editable) {
        auto *e = new FieldEdit(dsOutraReceita, field, parent);
        e->setAlignment(Qt::AlignRight);
        e->setMinimumWidth(100);
        e->setReadOnly(!editable);
        Edits.insert(field, e);
        return e;
    };
    auto *revenues = new QGroupBox(form);
    auto *rg = new QGridLayout(revenues);
    const char *const captions[] = {"Venda de Mercadorias :", "Venda de Combustível :", "Prest. de Serviços ( 0 ) :",
                                    "Prest. de Serviços ( 1 ) :", "Venda de Matéria prima:", "Outras Receitas :"};
    int row = 0;
    for (const OtherRevenueRecord::Revenue &r : OtherRevenueRecord::Revenues()) {
        const QString value = QString::fromLatin1(r.value);
        rg->addWidget(new QLabel(QString::fromUtf8(captions[row]), revenues), row, 0);
        rg->addWidget(edit(value, revenues, value == QLatin1String("OR_VAL_OUTRAS_RECEITAS")), row, 1);
        rg->addWidget(new QLabel(QStringLiteral("X"), revenues), row, 2);
        rg->addWidget(edit(QString::fromLatin1(r.percentage), revenues, true), row, 3);
        rg->addWidget(new QLabel(QStringLiteral("% ="), revenues), row, 4);
        rg->addWidget(edit(QString::fromLatin1(r.total), revenues, false), row, 5);
        ++row;
    }
    rg->addWidget(new QLabel(QStringLiteral("Lucro Presumido :"), revenues), row, 3, 1, 2, Qt::AlignRight);
    rg->addWidget(edit(QStringLiteral("TOTAL_PRESUMIDO"), revenues, false), row, 5);
    ++row;
    rg->addWidget(new QLabel(QStringLiteral("IRRF a recuperar:"), revenues), row, 0);
    rg->addWidget(edit(QStringLiteral("OR_VAL_IRRF"), revenues, false), row, 1);

    auto *lower = new QHBoxLayout;
    auto *withheld = new QGroupBox(QStringLiteral("Impostos Retidos na Fonte"), form);
    auto *wg = new QGridLayout(withheld);
    const std::pair<const char *, const char *> taxes[] = {
        {"COFINS :", "OR_VAL_COFINS"}, {"Cont. Social :", "OR_VAL_CS"}, {"PIS :", "OR_VAL_PIS"}, {"ISS :", "OR_VAL_ISS"}};
    row = 0;
    for (const auto &[caption, field] : taxes) {
        wg->addWidget(new QLabel(QString::fromUtf8(caption), withheld), row, 0);
        wg->addWidget(edit(QString::fromLatin1(field), withheld, false), row++, 1);
    }
    auto *other = new QGroupBox(QStringLiteral("Receitas"), form);
    auto *og = new QGridLayout(other);
    const std::tuple<const char *, const char *, bool> others[] = {
        {"Receita Financeira", "OR_VAL_RECEITA_FINANCEIRA", true},
        {"Ganho de Capital", "OR_VALOR_IMOBILIZADO", true},
        {"Devolução de Vendas", "OR_VAL_DEVOLUCAO_VENDA", false},
        {"Devol. de Vendas s/ Tributação", "OR_VAL_DEVOLUCAO_VENDA_N_TRIB", false},
        {"Devolução de Compras", "OR_VAL_DEVOLUCAO_COMPRA", false},
        {"Devol. de Compras  s/ Tributação", "OR_VAL_DEVOLUCAO_COMPRA_N_TRIB", false}};
    row = 0;
    for (const auto &[caption, field, editable] : others) {
        og->addWidget(new QLabel(QString::fromUtf8(caption), other), row, 0);
        og->addWidget(edit(QString::fromLatin1(field), other, editable), row++, 1);
    }
    for (QGroupBox *g : {revenues, withheld, other})
        g->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    lower->addWidget(withheld, 0, Qt::AlignTop);
    lower->addWidget(other, 0, Qt::AlignTop);

    auto *listBox = new QGroupBox(QStringLiteral("Lucros acumulados"), form);
    auto *lb = new QVBoxLayout(listBox);
    ListViewAcumulado = new QTreeWidget(listBox);
    ListViewAcumulado->setObjectName(QStringLiteral("ListViewAcumulado"));
    ListViewAcumulado->setRootIsDecorated(false);
    ListViewAcumulado->setMinimumHeight(200);
    ListViewAcumulado->setHeaderLabels({QStringLiteral("Mês"), QStringLiteral("Receita Acumulada"),
                                        QStringLiteral("Lucro do Mês"), QStringLiteral("Lucro Acumulado"),
                                        QStringLiteral("IRRF")});
    ListViewAcumulado->setColumnWidth(0, 110);
    for (int c = 1; c < 5; ++c)
        ListViewAcumulado->setColumnWidth(c, 120);
    for (int m = 1; m <= 12; ++m) {
        auto *item = new QTreeWidgetItem(ListViewAcumulado, {assessment::MonthName(m, true)});
        for (int c = 1; c < 5; ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    lb->addWidget(ListViewAcumulado);

    fl->addWidget(revenues);
    fl->addLayout(lower);
    fl->addWidget(listBox, 1);

    PlaceTreeAndView(this, TreeViewMeses, form, 180);

    act_Update = ScreenAction(this, "act_Update", "Atualizar Valores", nullptr, QKeySequence(Qt::Key_F5));
    connect(act_Update, &QAction::triggered, this, &TDlgOutraReceita::UpdateMonth);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (SavePending())
            accept();
    });
    TreeViewMeses->Leaving = [this](QTreeWidgetItem *) { return SavePending(); };
    connect(TreeViewMeses, &MonthTree::NodeSelected, this, &TDlgOutraReceita::nodeSelected);

    setMonthEditable(false);
    RefreshList();
}

TDlgOutraReceita::~TDlgOutraReceita() = default;

TDlgOutraReceita *TDlgOutraReceita::CreateForCurrentBranch()
{
    if (!sysDataModules_Fiscal)
        CreateFiscalModule();
    return new TDlgOutraReceita(*sysDataModules_Fiscal, sysControl->Empresa, sysControl->Estabelecimento,
                                PeriodDate(false).year());
}

void TDlgOutraReceita::setMonthEditable(bool on)
{
    for (const char *field : {"OR_PER_MERCADORIA", "OR_PER_COMBUSTIVEL", "OR_PER_SERVICO1", "OR_PER_SERVICO2",
                              "OR_PER_OUTRAS_RECEITAS", "OR_VAL_OUTRAS_RECEITAS", "OR_VAL_RECEITA_FINANCEIRA",
                              "OR_VALOR_IMOBILIZADO"})
        Edits.value(QString::fromLatin1(field))->setEnabled(on);
}

void TDlgOutraReceita::RefreshList()
{
    int root = 0, assessed = 0;
    for (int m = 1; m <= 12; ++m) {
        const QDate d(m_ano, m, 1);
        const int status = m_fiscal.Get_SituacaoApuracao(m_empresa, m_filial, d).digitValue();
        MonthTree::SetIcon(TreeViewMeses->MonthItem(m), status);
        QTreeWidgetItem *row = ListViewAcumulado->topLevelItem(m - 1);
        row->setIcon(0, MonthTree::StatusIcon(status));
        if (status == 1)
            root = 1;
        else if (status == 2)
            ++assessed;
        const TsysDataModules_Fiscal::LucroAcumulado l = m_fiscal.Get_LucroAcumulado(m_empresa, m_filial, d);
        row->setText(1, Amount(l.receita));
        row->setText(2, Amount(l.lucro));
        row->setText(3, Amount(l.acumulado));
        row->setText(4, Amount(l.irrf));
    }
    MonthTree::SetIcon(TreeViewMeses->Root(), assessed == 12 ? 2 : (assessed > 0 ? 1 : root));
}

bool TDlgOutraReceita::SavePending()
{
    CommitFocusedFieldEdit(this);
    try {
        if (tbOutraReceita->isEditing())
            tbOutraReceita->checkBrowseMode();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TDlgOutraReceita::openMonth(int month, bool compute)
{
    m_loading = true;
    try {
        OtherRevenueRecord::Open(*tbOutraReceita, m_fiscal, m_empresa, m_filial, QDate(m_ano, month, 1), compute);
    } catch (const std::exception &e) {
        m_loading = false;
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    m_loading = false;
    RefreshList();
}

void TDlgOutraReceita::nodeSelected(QTreeWidgetItem *item)
{
    tbOutraReceita->emptyTable();
    const int month = MonthTree::MonthOf(item);
    setMonthEditable(month != 0);
    if (month == 0)
        return;
    // A month to be computed ("0") is computed on opening; one computed or assessed only reads.
    openMonth(month, MonthTree::IconOf(item) == 0);
}

void TDlgOutraReceita::UpdateMonth()
{
    QTreeWidgetItem *item = TreeViewMeses->currentItem();
    const int month = MonthTree::MonthOf(item);
    if (month == 0 || !SavePending())
        return;
    MonthTree::SetIcon(item, 0);
    tbOutraReceita->emptyTable();
    openMonth(month, true);
}

bool TDlgOutraReceita::event(QEvent *e)
{
    // Docked, the screen's keys must not clash with the main window's menu.
    if (HandleOwnShortcut(this, e))
        return true;
    return TsysFormDialogo::event(e);
}

void TDlgOutraReceita::closeEvent(QCloseEvent *e)
{
    if (tbOutraReceita->isEditing())
        tbOutraReceita->cancel();
    TsysFormDialogo::closeEvent(e);
}
