/*
 * Runs and shows the tax assessment of one company, branch and year. A month tree sits on the
 * left; the right side shows either a month's periods or one tax's periods with their totals pages
 * and the period formula. An AssessmentRun owned by the screen does all the computing. The screen
 * hands it three callbacks in the constructor, which let it stop between periods, move the tree
 * selection and put each formula into the editor as it goes. Tax and period nodes are created
 * lazily, once per month, by buildMonthNodes. While the run is going, tree clicks, new runs,
 * updates, done() and close are all ignored.
 */
#include "fiscal/assessment/AssessmentScreen.h"
#include "framework/routines/Errors.h"
#include "framework/routines/Termination.h"

#include "fiscal/assessment/AssessmentPeriods.h"
#include "fiscal/assessment/MonthTree.h"
#include "fiscal/assessment/ScreenParts.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/editor/FormulaEditor.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/FileDialogFolder.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/WaitCursor.h"
#include "framework/script/ScriptError.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

using assessment::AssessmentRun;

namespace {

// Builds the five-column flat list used both for a month's periods and for a tax's periods. addRow
// fills the columns in the same order and right-aligns the same three amount columns (2 to 4).
QTreeWidget *periodList(QWidget *parent, const char *name)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Imposto"), QStringLiteral("Período"), QStringLiteral("Valor"),
                           QStringLiteral("Saldo Anterior"), QStringLiteral("Saldo Credor")});
    // The period column is wider than on a 96-dpi Windows screen: "3º Decêndio" must fit.
    const int widths[] = {150, 96, 90, 100, 100};
    for (int c = 0; c < 5; ++c)
        list->setColumnWidth(c, widths[c]);
    // With the last section fixed, only column 0 ("Imposto") absorbs extra width; the numeric
    // columns keep their set widths.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 2; c < 5; ++c)
        list->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    return list;
}

// The captions of the totals pages: entries, exits, services.
const char *const kTotalCaptions[3][7] = {
    {"Total Valor Contábil :", "Total da Base :", "Total dos Impostos :", "Total Isentas :", "Total Outras :",
     "Outros Créditos :", "Estorno de Débitos :"},
    {"Total Valor Contábil :", "Total da Base :", "Total dos Impostos :", "Total Isentas :", "Total Outras :",
     "Outros Débitos :", "Estorno de Créditos :"},
    {"Total Valor Contábil :", "Total da Base :", "Total dos Impostos :", "Total Isentas :", "Total Outras :", nullptr,
     nullptr},
};

} // namespace

// m_run is built in the initializer from the same fiscal module and snapshot, so the callbacks and
// RefreshStatuses at the end of the body can use it. RefreshStatuses must come after TreeViewMeses
// exists, because refreshIcons walks its items.
TDlgApuracao::TDlgApuracao(TsysDataModules_Fiscal &fiscal, const assessment::AssessmentSnapshot &snapshot,
                           QWidget *parent)
    : TsysFormDialogo(parent), m_fiscal(fiscal), m_run(std::make_unique<AssessmentRun>(fiscal, snapshot))
{
    setObjectName(QStringLiteral("DlgApuracao"));
    setWindowTitle(QStringLiteral("Apuração de Impostos"));
    def_labComentario->setText(QStringLiteral("Apuração de Impostos"));
    def_labDescComentario->setText(QStringLiteral("Selecione o período e pressione <F9> para apurar os impostos. "
                                                  "Pressione <F5> para zerar os valores."));
    def_btnCancelar->setText(QStringLiteral("Fechar"));
    resize(860, 560);

    // ---- left: regime and months
    auto *left = new QWidget(ClientArea());
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    labRegime = new QLabel(QStringLiteral("Regime: "), left);
    labRegime->setObjectName(QStringLiteral("labRegime"));
    labRegime->setWordWrap(true);
    TreeViewMeses = new MonthTree(false, left);
    ll->addWidget(labRegime);
    ll->addWidget(TreeViewMeses, 1);

    // ---- right: the month's list, or a tax's list over its totals and the formula
    NotebookApuracao = new QStackedWidget(ClientArea());
    NotebookApuracao->setObjectName(QStringLiteral("NotebookApuracao"));
    ListViewApuracao = periodList(NotebookApuracao, "ListViewApuracao");
    NotebookApuracao->addWidget(ListViewApuracao);

    auto *taxPage = new QWidget(NotebookApuracao);
    auto *tl = new QVBoxLayout(taxPage);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(2);
    ListViewImposto = periodList(taxPage, "ListViewImposto");
    // Caps the tax list's height so the totals pages and the formula editor below it get the
    // remaining space.
    ListViewImposto->setMaximumHeight(110);
    PanelTotais = CaptionPanel(taxPage, "PanelTotais");
    NotebookTotais = new QStackedWidget(taxPage);
    NotebookTotais->setObjectName(QStringLiteral("NotebookTotais"));
    // Pages 0 to 2 are entries, exits and services, the same index showTotals uses into each
    // Amounts array. Rows stop at the first null caption, so the services page has five rows and
    // m_totals[2][5] and m_totals[2][6] stay null; showTotals and TotalText both check for that.
    for (int page = 0; page < 3; ++page) {
        auto *w = new QWidget(NotebookTotais);
        auto *form = new QFormLayout(w);
        form->setLabelAlignment(Qt::AlignRight);
        for (int row = 0; row < 7 && kTotalCaptions[page][row]; ++row) {
            m_totals[page][row] = new QLabel(Amount(Money()), w);
            m_totals[page][row]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_totals[page][row]->setFixedWidth(160);
            m_totals[page][row]->setFrameShape(QFrame::StyledPanel);
            form->addRow(QString::fromUtf8(kTotalCaptions[page][row]), m_totals[page][row]);
        }
        NotebookTotais->addWidget(w);
    }
    // The formula page is added fourth, so it is index 3 of NotebookTotais. RunSelection selects
    // tab 3 to reveal a failed formula, so the tab captions must stay in this page order.
    auto *formulaPage = new QWidget(NotebookTotais);
    auto *fl = new QVBoxLayout(formulaPage);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    auto *toolBar = new QToolBar(formulaPage);
    toolBar->setObjectName(QStringLiteral("ToolBarFormula"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    editSourceCode = new FormulaEditor(formulaPage);
    fl->addWidget(toolBar);
    fl->addWidget(editSourceCode, 1);
    NotebookTotais->addWidget(formulaPage);
    TabSetImposto = BottomTabs(taxPage, "TabSetImposto", {"&Entradas", "&Saídas", "Serv&iços", "&Fórmula"},
                               NotebookTotais);
    tl->addWidget(ListViewImposto);
    tl->addWidget(PanelTotais);
    tl->addWidget(NotebookTotais, 1);
    tl->addWidget(TabSetImposto);
    NotebookApuracao->addWidget(taxPage);

    PlaceTreeAndView(this, left, NotebookApuracao, 290);

    // ---- actions
    m_search = std::make_unique<FormulaSearch>(editSourceCode);
    auto action = [this](const char *name, const char *caption, const char *hint, const QKeySequence &key) {
        return ScreenAction(this, name, caption, hint, key);
    };
    act_Run = action("act_Run", "Apurar Imposto(s)", "Executar", QKeySequence(Qt::Key_F9));
    act_Update = action("act_Update", "Atualizar Valores", nullptr, QKeySequence(Qt::Key_F5));
    act_Open = action("act_Open", "&Abrir", "Abrir Fómula", QKeySequence(Qt::CTRL | Qt::Key_O));
    act_Save = action("act_Save", "&Salvar", "Salvar a fórmula", QKeySequence(Qt::CTRL | Qt::Key_S));
    act_Find = action("act_Find", "&Pesquisar", nullptr, QKeySequence(Qt::CTRL | Qt::Key_F));
    act_FindReplace = action("act_FindReplace", "Pesquisar e sobrepor", nullptr, QKeySequence(Qt::CTRL | Qt::Key_R));
    act_FindAgain = action("act_FindAgain", "Pesquisar novamente", nullptr, QKeySequence(Qt::Key_F3));
    connect(act_Run, &QAction::triggered, this, &TDlgApuracao::RunSelection);
    connect(act_Update, &QAction::triggered, this, &TDlgApuracao::UpdateValues);
    connect(act_Open, &QAction::triggered, this, &TDlgApuracao::OpenFormula);
    connect(act_Save, &QAction::triggered, this, &TDlgApuracao::SaveFormula);
    connect(act_Find, &QAction::triggered, this, [this] { m_search->Find(false); });
    connect(act_FindReplace, &QAction::triggered, this, [this] { m_search->Find(true); });
    connect(act_FindAgain, &QAction::triggered, this, [this] { m_search->FindAgain(); });
    // Only these four actions go on the formula toolbar; the three search actions are reached
    // through the popup menu and their shortcuts.
    for (QAction *a : {act_Run, act_Update, act_Open, act_Save})
        toolBar->addAction(a);
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addActions({act_Open, act_Save});
    PopupMenu->addSeparator();
    PopupMenu->addActions({act_Find, act_FindReplace, act_FindAgain});
    PopupMenu->addSeparator();
    PopupMenu->addActions({act_Run, act_Update});

    // Default file picker, used by OpenFormula and SaveFormula with m_fileName as the suggestion.
    // The chosen path, empty when cancelled, is passed to RememberFileDialogChoice before being
    // returned.
    AskFileName = [this](bool save, const QString &suggested) {
        const QString filters = QStringLiteral("Arquivos Fontes de Apuração (*.apu);;Todos os Arquivos (*.*)");
        const QString chosen =
            save ? QFileDialog::getSaveFileName(this, QStringLiteral("Salvar Fórmula"), FileDialogStart(suggested), filters)
                 : QFileDialog::getOpenFileName(this, QStringLiteral("Abrir Fórmula"), FileDialogStart(suggested), filters);
        RememberFileDialogChoice(chosen);
        return chosen;
    };

    // ---- following the run
    // Between periods (each one committed): an end of the program asked from outside stops the
    // run there (termination.h).
    m_run->LetEventsThrough = [] {
        if (!termination::KeepRunning())
            throw SilentAbort();
    };
    // Called by the run as it moves from node to node. m_lastRun is updated each time, so after a
    // failure RunSelection knows the last node reached. A period's month nodes are built first, so
    // that nodeOf can find the period's item.
    m_run->SelectionMoved = [this](const Selection &s) {
        m_lastRun = s;
        if (s.kind == Selection::Period)
            buildMonthNodes(s.month);
        if (QTreeWidgetItem *node = nodeOf(s)) {
            if (node->parent())
                node->parent()->setExpanded(true);
            TreeViewMeses->SelectQuietly(node);
        }
    };
    // Each period's formula is placed in the editor as the run reaches it, so a script error's
    // line refers to the text shown.
    m_run->FormulaShown = [this](const TApuracao &a) { editSourceCode->setText(a.Formula); };

    connect(TreeViewMeses, &MonthTree::NodeSelected, this, &TDlgApuracao::nodeSelected);

    RefreshStatuses();
}

TDlgApuracao::~TDlgApuracao() = default;

// Creates the fiscal data module first if it does not exist yet. Company, branch and user fall
// back to 0 when sysControl is null. The caller owns the returned dialog.
TDlgApuracao *TDlgApuracao::CreateForCurrentBranch()
{
    if (!sysDataModules_Fiscal)
        CreateFiscalModule();
    assessment::AssessmentSnapshot s;
    s.empresa = sysControl ? int(sysControl->Empresa) : 0;
    s.filial = sysControl ? int(sysControl->Estabelecimento) : 0;
    // The year of the working month's last day, fixed for the life of the screen.
    s.ano = PeriodDate(true).year();
    s.usuario = sysControl ? int(sysControl->UserId) : 0;
    return new TDlgApuracao(*sysDataModules_Fiscal, s);
}

// --------------------------------------------------------------------------- tree

TDlgApuracao::Selection TDlgApuracao::selectionOf(const QTreeWidgetItem *item) const
{
    // A null item yields a default-constructed Selection.
    if (!item)
        return {};
    switch (MonthTree::KindOf(item)) {
    case MonthTree::RootNode: return Selection::root();
    case MonthTree::MonthNode: return Selection::ofMonth(MonthTree::MonthOf(item));
    case MonthTree::TaxNode: return Selection::ofTax(MonthTree::MonthOf(item), MonthTree::TaxOf(item));
    case MonthTree::PeriodNode:
        return Selection::ofPeriod(MonthTree::MonthOf(item), MonthTree::TaxOf(item), MonthTree::PeriodOf(item));
    }
    return {};
}

// Walks root, then month, then tax, then period by child position. This works because
// buildMonthNodes adds children in the same order as the run's Taxes and Periods vectors. An index
// outside the children gives nullptr: for example, tax 3 on a month with two tax nodes returns
// null rather than reading past the end.
QTreeWidgetItem *TDlgApuracao::nodeOf(const Selection &s) const
{
    if (s.kind == Selection::Root)
        return TreeViewMeses->Root();
    QTreeWidgetItem *month = TreeViewMeses->MonthItem(s.month);
    if (!month || s.kind == Selection::Month)
        return month;
    QTreeWidgetItem *tax = s.tax >= 0 && s.tax < month->childCount() ? month->child(s.tax) : nullptr;
    if (!tax || s.kind == Selection::Tax)
        return tax;
    return s.period >= 0 && s.period < tax->childCount() ? tax->child(s.period) : nullptr;
}

// Fills a month's tax and period nodes only once; a month that already has children is left as it
// is. A month whose run has no taxes gets no children, so BuildMonth is asked for it again on each
// call.
void TDlgApuracao::buildMonthNodes(int month)
{
    QTreeWidgetItem *node = TreeViewMeses->MonthItem(month);
    if (!node || node->childCount() > 0)
        return;
    m_run->BuildMonth(month);
    const auto &taxes = m_run->Month(month).Taxes;
    for (int t = 0; t < int(taxes.size()); ++t) {
        QTreeWidgetItem *taxNode = TreeViewMeses->AddTax(month, t, taxes[size_t(t)]->Caption);
        const auto &periods = taxes[size_t(t)]->Periods;
        for (int p = 0; p < int(periods.size()); ++p) {
            const TApuracao &a = *periods[size_t(p)];
            // The run's status character is turned into its digit to pick the node's icon.
            TreeViewMeses->AddPeriod(taxNode, p, assessment::PeriodCaption(a.Tipo_Periodo, a.Periodo, month),
                                     m_run->PeriodStatus(a).digitValue());
        }
    }
}

// Any exception from building the view is shown as an error instead of leaving the Qt slot.
void TDlgApuracao::nodeSelected(QTreeWidgetItem *)
{
    // A run moves the selection along as it goes: the view follows once it ends.
    if (m_run->Running())
        return;
    try {
        RefreshView(true);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

// --------------------------------------------------------------------------- view

void TDlgApuracao::showRegime(int month)
{
    // Looks up the regime's description in REGIME_TRIBUTARIO by ID_REGIME. When no row is found,
    // the label reads just "Regime: ".
    const int regime = m_run->RegimeOf(month);
    SqlQuery q(&m_fiscal.connection());
    QString description;
    if (CreateSQLSelect(q, QStringLiteral("REGIME_TRIBUTARIO"), false, false, {QStringLiteral("RE_DESCRICAO")},
                        {QStringLiteral("ID_REGIME")}, {regime}))
        description = q.fieldByName(QStringLiteral("RE_DESCRICAO")).asString();
    labRegime->setText(QStringLiteral("Regime: ") + description);
}

void TDlgApuracao::addRow(QTreeWidget *list, const TApuracao &a)
{
    // A period with no tax gets month 0 for its caption.
    const int month = a.Tax ? a.Tax->Month : 0;
    auto *row = new QTreeWidgetItem(list, {a.Nome_Imposto, assessment::PeriodCaption(a.Tipo_Periodo, a.Periodo, month),
                                           Amount(a.Valor), Amount(a.Valor_Sd_Anterior), Amount(a.Valor_Sd_Credor)});
    row->setIcon(0, MonthTree::StatusIcon(3));
    for (int c = 2; c < 5; ++c)
        row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

// Adds up the seven Amounts arrays of every given period, each indexed by page. For example, two
// periods whose Base[1] is 100 and 50 show 150 in row 1 of the exits page. Sums for rows with no
// label are computed but not shown.
void TDlgApuracao::showTotals(const QList<const TApuracao *> &periods)
{
    Money sums[3][7];
    for (const TApuracao *a : periods) {
        const TApuracao::Amounts *arrays[7] = {&a->Contabil, &a->Base,        &a->Imposto, &a->Isentas,
                                               &a->Outras,   &a->OutrosCreDeb, &a->Estornos};
        for (int page = 0; page < 3; ++page)
            for (int row = 0; row < 7; ++row)
                sums[page][row] += (*arrays[row])[size_t(page)];
    }
    for (int page = 0; page < 3; ++page)
        for (int row = 0; row < 7; ++row)
            if (m_totals[page][row])
                m_totals[page][row]->setText(Amount(sums[page][row]));
}

// Returns an empty string for an index out of range or a row without a label, such as (2, 5) on
// the services page.
QString TDlgApuracao::TotalText(int page, int row) const
{
    return page >= 0 && page < 3 && row >= 0 && row < 7 && m_totals[page][row] ? m_totals[page][row]->text()
                                                                                : QString();
}

// Does nothing when no node is current or the root is. Otherwise it tells the run which month is
// selected and expands every ancestor of the node. A month shows its regime and all its periods on
// page 0; a tax or period shows its periods and totals on page 1. Totals are loaded lazily, tax by
// tax.
void TDlgApuracao::RefreshView(bool withFormula)
{
    QTreeWidgetItem *item = TreeViewMeses->currentItem();
    if (!item || MonthTree::KindOf(item) == MonthTree::RootNode)
        return;
    const Selection s = selectionOf(item);
    m_run->SetSelectedMonth(s.month);
    for (QTreeWidgetItem *up = item->parent(); up; up = up->parent())
        up->setExpanded(true);
    if (s.kind == Selection::Month) {
        showRegime(s.month);
        buildMonthNodes(s.month);
        ListViewApuracao->clear();
        for (const auto &t : m_run->Month(s.month).Taxes) {
            if (!t->TotalsLoaded())
                m_run->LoadTotals(*t);
            for (const auto &p : t->Periods)
                addRow(ListViewApuracao, *p);
        }
        NotebookApuracao->setCurrentIndex(0);
    } else {
        // at() throws std::out_of_range for a tax index the run does not have. Both callers,
        // nodeSelected and RunSelection, catch std::exception.
        assessment::AssessmentTax &tax = *m_run->Month(s.month).Taxes.at(size_t(s.tax));
        if (!tax.TotalsLoaded())
            m_run->LoadTotals(tax);
        ListViewImposto->clear();
        QList<const TApuracao *> shown;
        if (s.kind == Selection::Tax) {
            for (const auto &p : tax.Periods)
                shown << p.get();
        } else {
            shown << tax.Periods.at(size_t(s.period)).get();
        }
        for (const TApuracao *a : shown)
            addRow(ListViewImposto, *a);
        showTotals(shown);
        // For a whole tax, the editor gets the first period's formula.
        if (withFormula && !shown.isEmpty())
            editSourceCode->setText(shown.first()->Formula);
        NotebookApuracao->setCurrentIndex(1);
    }
    PanelTotais->setText(s.kind == Selection::Period
                             ? QStringLiteral("TOTAIS DAS MOVIMENTAÇÕES (%1)").arg(item->text(0))
                             : QStringLiteral("TOTAIS ACUMULADO DAS MOVIMENTAÇÕES NO MÊS"));
}

// Expects twelve month items. PeriodAt returns null for a period the run does not have, and that
// node keeps its current icon.
void TDlgApuracao::refreshIcons()
{
    MonthTree::SetIcon(TreeViewMeses->Root(), m_run->RootStatus());
    for (int m = 1; m <= 12; ++m) {
        QTreeWidgetItem *month = TreeViewMeses->MonthItem(m);
        MonthTree::SetIcon(month, m_run->Month(m).Status.digitValue());
        for (int t = 0; t < month->childCount(); ++t) {
            QTreeWidgetItem *tax = month->child(t);
            for (int p = 0; p < tax->childCount(); ++p)
                if (const TApuracao *a = m_run->PeriodAt(Selection::ofPeriod(m, t, p)))
                    MonthTree::SetIcon(tax->child(p), m_run->PeriodStatus(*a).digitValue());
        }
    }
}

// The run reloads the stored statuses first, so the icons drawn next reflect them.
void TDlgApuracao::RefreshStatuses()
{
    m_run->RefreshStatuses();
    refreshIcons();
}

// ----------------------------------------------------------------------------- run

void TDlgApuracao::RunSelection()
{
    // A run cannot start a second one, for example through F9 pressed again from the event loop.
    if (m_run->Running())
        return;
    QTreeWidgetItem *start = TreeViewMeses->currentItem();
    const Selection sel = selectionOf(start);
    // Starts as the selection; SelectionMoved overwrites it during the run, so after a failure it
    // names the last node reached.
    m_lastRun = sel;
    // A month, tax or period waits for the months before it: offered to assess them first.
    bool earlierFirst = false;
    // Only a month, tax or period checks the earlier months. A result of 0 means none are pending.
    // With month 5 selected and 3 returned, the text names months 3 to 4; with 4 returned, it
    // names month 4 alone.
    if (sel.kind != Selection::None && sel.kind != Selection::Root) {
        int from = 0;
        try {
            from = m_run->FirstMonthNotAssessed(sel.month);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
            return;
        }
        if (from != 0) {
            const int year = m_run->Snapshot().ano;
            const QString months = from == sel.month - 1
                ? QStringLiteral("%1/%2").arg(assessment::MonthName(from, true)).arg(year)
                : QStringLiteral("os meses de %1 a %2 de %3")
                      .arg(assessment::MonthName(from, true), assessment::MonthName(sel.month - 1, true)).arg(year);
            if (!Confirm(QStringLiteral("Os meses anteriores devem ser apurados !\n"
                                        "%1/%2 ainda não foi apurado.\n\n"
                                        "Deseja apurar agora %3, antes de %4?")
                             .arg(assessment::MonthName(from, true)).arg(year).arg(months, assessment::MonthName(sel.month, true)))) {
                // Declining runs nothing and explains which months are still pending.
                ShowWarning(m_run->EarlierMonthsMessage(sel.month));
                return;
            }
            earlierFirst = true;
        }
    }
    QString failure;
    int line = 0, column = 0;
    {
        WaitCursor wait;
        try {
            if (earlierFirst)
                m_run->AssessMonthsBefore(sel.month);
            // Only a period run passes the editor's text to the run; every other kind passes an
            // empty string.
            m_run->RunSelection(sel, sel.kind == Selection::Period ? editSourceCode->text() : QString());
        } catch (const script::ScriptError &e) {
            failure = e.describe();
            line = e.line();
            column = e.column();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // The run may have built months beyond the selection; their tree nodes are added here. Months
    // that already have nodes are skipped by buildMonthNodes.
    for (int m = 1; m <= 12; ++m)
        if (m_run->Month(m).Built)
            buildMonthNodes(m);
    refreshIcons();
    try {
        // Goes back to the starting node unless there is a script error with a line, on a period
        // node that still exists.
        if (failure.isEmpty() || line == 0 || !nodeOf(m_lastRun) || m_lastRun.kind != Selection::Period) {
            TreeViewMeses->SelectQuietly(start);
            // A period run does not reload the formula, so the text the user ran stays in the
            // editor.
            RefreshView(sel.kind != Selection::Period);
        } else {
            // The formula that failed, with its line marked.
            TreeViewMeses->SelectQuietly(nodeOf(m_lastRun));
            RefreshView(sel.kind != Selection::Period);
            // The column is raised to at least 1 before the line is marked.
            editSourceCode->markLine(line, qMax(1, column));
            TabSetImposto->setCurrentIndex(3);
        }
    } catch (const std::exception &e) {
        // An error from the view is reported only when the run itself succeeded; a run failure is
        // shown in its place.
        if (failure.isEmpty())
            failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty())
        ShowInfo(QStringLiteral("Imposto(s) apurado(s) com sucesso !"));
    else
        ShowError(failure);
}

void TDlgApuracao::UpdateValues()
{
    if (m_run->Running())
        return;
    try {
        // The month comes from the current tree node.
        const int month = MonthTree::MonthOf(TreeViewMeses->currentItem());
        {
            WaitCursor wait;
            m_run->Update(month);
        }
        refreshIcons();
        RefreshView(true);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

// --------------------------------------------------------------------------- files

void TDlgApuracao::OpenFormula()
{
    // The last file used is offered as the suggestion. m_fileName changes only after the file has
    // been read.
    const QString path = AskFileName(false, m_fileName);
    if (path.isEmpty())
        return;
    try {
        const QStringList lines = fixedwidth::readLines(path);
        editSourceCode->setText(lines.join(QLatin1Char('\n')));
        m_fileName = path;
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Não foi possível ler o arquivo [%1]: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

void TDlgApuracao::SaveFormula()
{
    const QString path = AskFileName(true, m_fileName);
    if (path.isEmpty())
        return;
    // CRLF becomes LF before splitting, so no line keeps a trailing '\r'.
    QString text = editSourceCode->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    int bad = -1;
    // The check runs before the writer is opened, so an unencodable character leaves the file
    // untouched. bad holds that character's position for the message.
    if (!cp1252::canEncode(text, &bad)) {
        ShowError(QStringLiteral("A fórmula tem o caracter '%1', que o arquivo (código de página 1252) não "
                                 "comporta: nada foi gravado.")
                      .arg(text.mid(bad, 1)));
        return;
    }
    try {
        fixedwidth::FileWriter out(path);
        QStringList lines = text.split(QLatin1Char('\n'));
        // A text ending in a newline would split into a final empty line: "x\n" gives ["x", ""],
        // and that last entry is dropped.
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
        for (const QString &l : lines)
            out.writeLine(l);
        // m_fileName and the editor's modified flag change only after commit succeeds.
        out.commit();
        m_fileName = path;
        editSourceCode->setModified(false);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Não foi possível gravar o arquivo [%1]: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

// ----------------------------------------------------------------------- lifecycle

void TDlgApuracao::contextMenuEvent(QContextMenuEvent *e)
{
    // The same menu opens wherever the dialog receives a context-menu event.
    PopupMenu->popup(e->globalPos());
}

// Refuses to finish while a run is going, which keeps the run and its widgets alive.
void TDlgApuracao::done(int result)
{
    // A run goes on: the screen stays.
    if (m_run->Running())
        return;
    TsysFormDialogo::done(result);
}

// A true result from HandleOwnShortcut means the event was consumed, so the base class never sees
// it.
bool TDlgApuracao::event(QEvent *e)
{
    // Docked, the screen's keys must not clash with the main window's menu.
    if (HandleOwnShortcut(this, e))
        return true;
    return TsysFormDialogo::event(e);
}

// A close request during a run is ignored, just as done() refuses to finish.
void TDlgApuracao::closeEvent(QCloseEvent *e)
{
    if (m_run->Running()) {
        e->ignore();
        return;
    }
    TsysFormDialogo::closeEvent(e);
}
