#include "fiscal/declarations/DmaScreen.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "framework/routines/Termination.h"

#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/declarations/DeclarationScreenParts.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/register/AmountEdit.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/WaitCursor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An amount as typed on screen: two decimals, or the decimals it has (the table keeps three).
AmountEdit *amountEdit(QWidget *parent, const QString &name, const QString &caption)
{
    auto *e = new AmountEdit(AmountEdit::AllDecimals, parent);
    e->setObjectName(name);
    e->SetCaption(caption);
    e->setMinimumWidth(120);
    // Left, the field shows the amount it holds: "100.000" as "100.000,00".
    QObject::connect(e, &QLineEdit::editingFinished, e, [e] { e->ShowAsRead(); });
    return e;
}

// A row's caption without its colon ("Saldo Anterior :" is "Saldo Anterior").
QString captionOf(const char *label)
{
    QString c = QString::fromUtf8(label).trimmed();
    while (c.endsWith(QLatin1Char(':')))
        c.chop(1);
    return c.trimmed();
}

const QList<QPair<const char *, const char *>> &exportRows()
{
    static const QList<QPair<const char *, const char *>> rows = {
        {"Saldo Anterior :", "DMA_SD_ANT_EXPORTACAO"},
        {"Exportações Direta :", "DMA_EXPORTA_DIRETA"},
        {"Exportações Indiretas :", "DMA_EXPORTA_INDIRETA"},
        {"Para Pagto do ICMS :", "DMA_PAG_ICMS_EXPORTA"},
        {"Transferência para Filial :", "DMA_EXPORTA_TRANS_FILIAL"},
        {"Importação do Exterior :", "DMA_EXPORTA_IMPORT_EXTERIOR"},
        {"Denûncia Expontãnea :", "DMA_EXPORTA_DENUNC_ESP"},
        {"Autuação Fiscal :", "DMA_EXPORTA_AUTUA_FISCAL"},
        {"Transferência para Terceiros :", "DMA_EXPORTA_TRANS_TERCEIRO"}};
    return rows;
}

const QList<QPair<const char *, const char *>> &otherRows()
{
    static const QList<QPair<const char *, const char *>> rows = {
        {"Saldo Anterior :", "DMA_SD_ANT_OUTROS"},
        {"Diferimento :", "DMA_DEFERIMENTO_OUTROS"},
        {"Isenção :", "DMA_ISENCAO_OUTROS"},
        {"Redução de Base de Cálc. :", "DMA_REDUZ_BASE_OUTROS"},
        {"Outros :", "DMA_OUTROS_OUTROS"},
        {"Para Pagto ICMS :", "DMA_PAG_ICMS_OUTROS"},
        {"Importação do Exterior :", "DMA_IMPORT_EXTERIOR_OUTROS"},
        {"Denûncia Espontânea :", "DMA_DENUN_ESPOT_OUTROS"},
        {"Autuação Fiscal :", "DMA_AUTUA_FISCAL_OUTROS"},
        {"Tranferido :", "DMA_TRANSFERIDO_OUTROS"}};
    return rows;
}

const QList<QPair<const char *, const char *>> &complementRows()
{
    static const QList<QPair<const char *, const char *>> rows = {
        {"Diferimento :", "DMA_DIFERIMENTO"}, {"Nº Empregado mês :", "DMA_EMPREGADOS"}, {"KWH mês :", "DMA_KWH_MES"}};
    return rows;
}

} // namespace

TRpt_DMA::TRpt_DMA(QWidget *parent) : TsysFormReport(parent)
{
    setObjectName(QStringLiteral("Rpt_DMA"));
    setWindowTitle(QStringLiteral("DMA"));
    def_labComentario->setText(QStringLiteral("Declaração e Apuração do ICMS"));
    def_labDescComentario->setText(DeclarationMonthTree::ChoosePeriodHint());

    UseGenerateDiskButton(*this, [this] { def_btnPrinterClick(); });
    chkModoTexto->setVisible(false);
    popmnuDevice->addSeparator();
    mnuArquivoDMA = popmnuDevice->addAction(QStringLiteral("Arquivo de DMA"));
    mnuArquivoDMA->setObjectName(QStringLiteral("mnuArquivoDMA"));
    mnuArquivoDMA->setCheckable(true);
    deviceGroup->addAction(mnuArquivoDMA);
    connect(mnuArquivoDMA, &QAction::triggered, this, [this] { mnuArquivoDMAClick(); });
    mnuArquivoDMAClick();
    mnuDevice->setEnabled(false);

    m_header = new DeclarationHeaderEdits(memDMA, QStringLiteral("DM_LAYOUT"), QStringLiteral("DMA_BALANCO"), this);
    QVBoxLayout *right = AddDeclarationBody(
        *this, TreeViewMeses, TabSet, Notebook1,
        {QStringLiteral("Princip&al"), QStringLiteral("Es&toque"), QStringLiteral("E&xportação"), QStringLiteral("&Outros"),
         QStringLiteral("Co&mplemento")},
        {buildPrincipal(), buildStock(), buildAmounts(exportRows(), QStringLiteral("Exportação"), false),
         buildAmounts(otherRows(), QStringLiteral("Outros"), false),
         buildAmounts(complementRows(), QStringLiteral("Complemento"), true)});

    auto *bottom = new QHBoxLayout;
    gbArquivo = new QGroupBox(QStringLiteral("&Local do Arquivo da DMA"), clientArea);
    EditArquivo = new QLineEdit(gbArquivo);
    EditArquivo->setObjectName(QStringLiteral("EditArquivo"));
    EditArquivo->setText(DefaultDmaFileName());
    (new QHBoxLayout(gbArquivo))->addWidget(EditArquivo);
    bottom->addWidget(gbArquivo, 1);
    btnSelEmp = new QPushButton(QStringLiteral("Empresa(s) &selecionada(s)..."), clientArea);
    btnSelEmp->setObjectName(QStringLiteral("btnSelEmp"));
    bottom->addWidget(btnSelEmp, 0, Qt::AlignBottom);
    right->addLayout(bottom);

    connect(btnSelEmp, &QPushButton::clicked, this, &TRpt_DMA::btnSelEmpClick);
    TreeViewMeses->Leaving = [this](QTreeWidgetItem *) { return StorePending(); };
    connect(TreeViewMeses, &MonthTree::NodeSelected, this, &TRpt_DMA::TreeViewMesesChanging);

    // Nothing to write before a period node is chosen.
    btnSelEmp->setEnabled(false);
    def_btnPrinter->setEnabled(false);
    btnSelEmp->setToolTip(DeclarationMonthTree::ChoosePeriodTip());
    def_btnPrinter->setToolTip(DeclarationMonthTree::ChoosePeriodTip());
    SetEditable(false);
    resize(900, 560);
}

TRpt_DMA::~TRpt_DMA() = default;

QWidget *TRpt_DMA::buildPrincipal()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    m_header->AddLayoutAndBalance(grid, page);
    m_header->AddFlags(grid, page, QStringLiteral("Identificação da Empresa"), 1,
                       {{QStringLiteral("DMA_REFITICADORA"), QStringLiteral("Retificadora")},
                        {QStringLiteral("DMA_BAIXA"), QStringLiteral("&Baixa")},
                        {QStringLiteral("DMA_INSCR_UNICA"), QStringLiteral("Inscr. Única")},
                        {QStringLiteral("DMA_MUDANCA"), QStringLiteral("Mudança de Condição")}});
    m_header->AddAccountant(grid, page, QStringLiteral("Contador"), 2);
    DM_LAYOUT = m_header->Layout;
    DMA_BALANCO = m_header->Balance;
    ID_CONTADOR = m_header->Accountant;
    ID_CONTADOR->installEventFilter(this);
    DMA_REFITICADORA = m_header->Flags[0];
    DMA_BAIXA = m_header->Flags[1];
    DMA_INSCR_UNICA = m_header->Flags[2];
    DMA_MUDANCA = m_header->Flags[3];
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (QCheckBox *flag : m_header->Flags)
        m_plain << flag;
    m_painted << DM_LAYOUT << DMA_BALANCO << ID_CONTADOR;
    return page;
}

QWidget *TRpt_DMA::buildStock()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    for (int k = 0; k < 2; ++k) {
        DeclarationRecord *record = k == 0 ? &memDMA_Estoque_Inicial : &memDMA_Estoque_Final;
        auto *box = new QGroupBox(QString::fromLatin1(k == 0 ? "Estoque Inicial" : "Estoque Final"), page);
        auto *g = new QGridLayout(box);
        g->setVerticalSpacing(2);
        const char *heads[] = {"Tributadas", "Isentas", "Outras"};
        for (int c = 0; c < 3; ++c)
            g->addWidget(new QLabel(QString::fromLatin1(heads[c]), box), 0, c + 1, Qt::AlignCenter);
        int row = 1;
        for (const DmaStockRow &r : DmaStockFields()) {
            g->addWidget(new QLabel(QString::fromUtf8(r.caption), box), row, 0);
            int col = 1;
            for (const char *f : {r.taxed, r.exempt, r.other}) {
                const QString field = QString::fromLatin1(f);
                AmountEdit *e = amountEdit(box, field + QLatin1Char(k == 0 ? '0' : '1'),
                                           QStringLiteral("%1 - %2 - %3")
                                               .arg(box->title(), captionOf(r.caption), QString::fromLatin1(heads[col - 1])));
                g->addWidget(e, row, col++);
                m_edits.append({e, record, field, false});
                m_painted.append(e);
            }
            ++row;
        }
        g->setColumnStretch(1, 1);
        g->setColumnStretch(2, 1);
        g->setColumnStretch(3, 1);
        layout->addWidget(box);
    }
    layout->addStretch();
    return page;
}

QWidget *TRpt_DMA::buildAmounts(const QList<QPair<const char *, const char *>> &rows, const QString &pageCaption,
                                bool complement)
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    form->setLabelAlignment(Qt::AlignRight);
    for (const auto &r : rows) {
        const QString field = QString::fromLatin1(r.second);
        QLineEdit *e = amountEdit(page, field, pageCaption + QStringLiteral(" - ") + captionOf(r.first));
        e->setMaximumWidth(180);
        const bool integer = complement && field != QLatin1String("DMA_DIFERIMENTO");
        form->addRow(QString::fromUtf8(r.first), e);
        m_edits.append({e, &memDMA, field, integer});
        m_painted.append(e);
    }
    return page;
}

QLineEdit *TRpt_DMA::Edit(const QString &field, QChar stockKind) const
{
    const DeclarationRecord *record = stockKind.isNull() ? &memDMA
                                      : stockKind == QLatin1Char('0') ? &memDMA_Estoque_Inicial
                                                                       : &memDMA_Estoque_Final;
    for (const Bound &b : m_edits)
        if (b.record == record && b.field == field)
            return b.edit;
    return nullptr;
}

const TDMA *TRpt_DMA::SelectedNode() const
{
    return m_nodes.Current();
}

void TRpt_DMA::showEvent(QShowEvent *e)
{
    TsysFormReport::showEvent(e);
    if (!m_created) {
        m_created = true;
        FormCreate();
    } else {
        ReloadAccountants();   // back on its tab: an accountant registered meanwhile is offered
    }
}

void TRpt_DMA::ReloadAccountants()
{
    m_accountants = m_header->ReloadAccountants();
}

bool TRpt_DMA::eventFilter(QObject *watched, QEvent *e)
{
    // The list is read again as it opens, whatever screen registered an accountant meanwhile.
    if (watched == ID_CONTADOR && m_created
        && (e->type() == QEvent::MouseButtonPress
            || (e->type() == QEvent::KeyPress
                && (static_cast<QKeyEvent *>(e)->key() == Qt::Key_F4
                    || static_cast<QKeyEvent *>(e)->modifiers().testFlag(Qt::AltModifier)))))
        ReloadAccountants();
    return TsysFormReport::eventFilter(watched, e);
}

void TRpt_DMA::FormCreate()
{
    m_created = true;
    if (!sysDataModules_Fiscal)
        CreateFiscalModule();
    TsysDataModules_Fiscal &fiscal = *sysDataModules_Fiscal;
    const int empresa = sysControl->Empresa, filial = sysControl->Estabelecimento;
    m_year = PeriodDate(true).year();
    m_accountants = LoadAccountantChoices(ID_CONTADOR);

    TDMA taxes;
    QString error;
    try {
        taxes.IdIcms = fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
        // A regime without ICMS has nothing to declare: the tree keeps no period nodes.
        if (taxes.IdIcms) {
            const struct { const QString &tipo; int TDMA::*id; const char *message; } others[] = {
                {fiscal::taxtype::Subst, &TDMA::IdSubst, "SUBST. não encontrado no Regime da Empresa !"},
                {fiscal::taxtype::DifAliquota, &TDMA::IdDifAliq, "DIF. ALIQ. não encontrado no Regime da Empresa !"},
                {fiscal::taxtype::Cofins, &TDMA::IdCofins, "COFINS não encontrado no Regime da Empresa !"}};
            for (const auto &o : others) {
                taxes.*(o.id) = fiscal.GetImpostoByTipo(o.tipo);
                if (!(taxes.*(o.id)))
                    throw SysError(QString::fromUtf8(o.message));
            }
            const DeclarationMonthPlan plan = TreeViewMeses->Build(fiscal, empresa, filial, sysControl->Ano,
                                                                   taxes.IdIcms, taxes.IdSubst);
            error = plan.error;
            m_nodes.Add(*TreeViewMeses, plan, taxes);
        }
    } catch (const SysError &e) {
        error = e.message();
    }
    try {
        RefreshStatusImages();
    } catch (const SysError &e) {
        if (error.isEmpty())
            error = e.message();
    }
    // The screen still opens, with the nodes added before the message.
    if (!error.isEmpty())
        ShowError(error);
}

void TRpt_DMA::RefreshStatusImages()
{
    const int icms = m_nodes.isEmpty() ? sysDataModules_Fiscal->GetImpostoByTipo(fiscal::taxtype::Icms)
                                       : m_nodes.first().IdIcms;
    TreeViewMeses->RefreshStatusImages(*sysDataModules_Fiscal, sysControl->Empresa, sysControl->Estabelecimento,
                                       sysControl->Ano, icms);
}

void TRpt_DMA::SetEditable(bool editable)
{
    SetDeclarationEditable(m_painted, m_plain, editable);
}

void TRpt_DMA::clearRecords()
{
    memDMA.Clear();
    memDMA_Estoque_Inicial.Clear();
    memDMA_Estoque_Final.Clear();
}

void TRpt_DMA::showRecords()
{
    for (const Bound &b : m_edits) {
        if (b.record->IsNull(b.field) && memDMA.IsNull(QStringLiteral("ID_EMPRESA"))) {
            b.edit->clear();
            continue;
        }
        if (b.integer)
            b.edit->setText(QString::number(b.record->AsInteger(b.field)));
        else
            static_cast<AmountEdit *>(b.edit)->SetValue(b.record->AsMoney(b.field));
    }
    m_header->Show(PeriodDate(true));
}

bool TRpt_DMA::takeWidgets()
{
    for (const Bound &b : m_edits) {
        const QString text = b.edit->text().trimmed();
        if (b.integer) {
            qint64 v = 0;
            if (!text.isEmpty() && (!display::parseInteger(text, v) || v < 0 || v > INT_MAX)) {
                ShowError(display::invalidValueMessage(static_cast<AmountEdit *>(b.edit)->Caption(), text));
                b.edit->setFocus();
                return false;
            }
            if (b.record->AsInteger(b.field) != v)
                b.record->SetValue(b.field, int(v));
            continue;
        }
        Money m;
        if (!static_cast<AmountEdit *>(b.edit)->Take(m))
            return false;
        static_cast<AmountEdit *>(b.edit)->ShowAsRead();
        if (b.record->AsMoney(b.field) != m)
            b.record->SetValue(b.field, QVariant::fromValue(m));
    }
    return true;
}

bool TRpt_DMA::StorePending()
{
    if (memDMA.IsNull(QStringLiteral("ID_EMPRESA")))
        return true;   // no period node chosen: nothing typed belongs anywhere
    if (!takeWidgets())
        return false;
    const bool stock = memDMA_Estoque_Inicial.Modified() || memDMA_Estoque_Final.Modified();
    if (!memDMA.Modified() && !stock)
        return true;
    try {
        sysDataModules->RunWork([&] {
            // A stock edit puts the declaration in edit as well: the declaration is stored first,
            // then each stock table with the declaration's keys.
            StoreDeclaration(*sysDataModules, QStringLiteral("SP_DMA"), memDMA);
            for (DeclarationRecord *s : {&memDMA_Estoque_Inicial, &memDMA_Estoque_Final}) {
                if (!s->Modified())
                    continue;
                for (const char *k : {"ID_EMPRESA", "ID_FILIAL", "DMA_EXERCICIO", "DMA_PERIODO"})
                    s->SetValue(QString::fromLatin1(k), memDMA.Value(QString::fromLatin1(k)));
                StoreDeclaration(*sysDataModules, QStringLiteral("SP_DMA_ESTOQUE"), *s);
            }
        });
    } catch (const std::exception &e) {
        // The edits stay on screen and pending.
        memDMA.SetModified(true);
        ShowError(errorText(e));
        return false;
    }
    return true;
}

void TRpt_DMA::LoadDMA(int empresa, int filial, QChar periodo, const QDate &date)
{
    memDMA.Clear();
    ApplyDmaDefaults(memDMA, date.addMonths(1).addDays(-1));
    LoadDeclaration(*sysDataModules, QStringLiteral("SP_DMA"), DmaKey(empresa, filial, date, periodo), memDMA);
    for (const auto &k : DmaKey(empresa, filial, date, periodo))
        memDMA.SetValue(k.first, k.second);
    memDMA.SetModified(false);
}

void TRpt_DMA::LoadEstoque(int empresa, int filial, QChar kind, QChar periodo, const QDate &date)
{
    DeclarationRecord &s = kind == QLatin1Char('0') ? memDMA_Estoque_Inicial : memDMA_Estoque_Final;
    s.Clear();
    LoadDeclaration(*sysDataModules, QStringLiteral("SP_DMA_ESTOQUE"), DmaStockKey(empresa, filial, date, periodo, kind),
                    s);
    for (const auto &k : DmaStockKey(empresa, filial, date, periodo, kind))
        s.SetValue(k.first, k.second);
    s.SetModified(false);
}

const Accountant &TRpt_DMA::CheckContador(const QVariant &id) const
{
    return ::CheckContador(m_accountants, id, QString::fromUtf8(DmaWithoutAccountant));
}

void TRpt_DMA::loadNode(const TDMA &node)
{
    const int empresa = sysControl->Empresa, filial = sysControl->Estabelecimento;
    const QDate first = PeriodDate(m_year, node.Mes, false);
    clearRecords();
    WaitCursor wait;
    sysDataModules->RunRead([&] {
        LoadDMA(empresa, filial, node.Periodo, first);
        LoadEstoque(empresa, filial, QLatin1Char('0'), node.Periodo, first);
        LoadEstoque(empresa, filial, QLatin1Char('1'), node.Periodo, first);
    });
}

void TRpt_DMA::TreeViewMesesChanging(QTreeWidgetItem *node)
{
    const bool period = m_nodes.Choose(node);
    btnSelEmp->setEnabled(period);
    def_btnPrinter->setEnabled(period);
    if (!node)
        return;
    clearRecords();
    SetEditable(period);
    showNode();
}

void TRpt_DMA::showNode()
{
    if (const TDMA *node = SelectedNode()) {
        try {
            loadNode(*node);
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
    }
    showRecords();
}

void TRpt_DMA::btnSelEmpClick()
{
    CreateSelManyEmp(m_picker);
    if (m_picker)
        m_picker->exec();
}

void TRpt_DMA::mnuArquivoDMAClick()
{
    mnuArquivoDMA->setChecked(true);
    mnuDevice->setText(QStringLiteral("imprimir &para o 'Arquivo de DMA'"));
}

QList<DeclarationBranch> TRpt_DMA::LoadBranches()
{
    return LoadDeclarationBranches(*sysDataModules_Fiscal, m_picker ? &m_picker->Selection() : nullptr,
                                   sysControl->Empresa, sysControl->Estabelecimento, PeriodDate(false));
}

void TRpt_DMA::def_btnPrinterClick()
{
    const TDMA *node = SelectedNode();
    if (!node)
        return;
    // Typed values are stored before the file reads them back.
    if (!StorePending())
        return;
    GenerateFile();
}

void TRpt_DMA::GenerateFile()
{
    const TDMA *node = SelectedNode();
    if (!node)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_running = true;
    def_btnPrinter->setEnabled(false);
    try {
        const QList<DeclarationBranch> branches = LoadBranches();
        DmaFile file(*sysDataModules, *sysDataModules_Fiscal);
        // Between branches the window answers ("Fechar" may cancel the run).
        file.KeepGoing = [this] { return termination::KeepRunning() && m_running; };
        file.Write(*node, m_year, branches, m_accountants, EditArquivo->text().trimmed());
        m_running = false;
        QApplication::restoreOverrideCursor();
        ShowInfo(QStringLiteral("DMA gerada com SUCESSO!"));
    } catch (const std::exception &e) {
        m_running = false;
        QApplication::restoreOverrideCursor();
        ShowError(errorText(e));
    }
    def_btnPrinter->setEnabled(true);
    // The screen's figures are those of the current branch, read again.
    showNode();
}

void TRpt_DMA::def_btnCancelarClick()
{
    if (!m_running) {
        TsysFormReport::def_btnCancelarClick();
        return;
    }
    if (Confirm(QStringLiteral("Deseja cancelar a operação ?")))
        m_running = false;
}

void TRpt_DMA::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        e->ignore();
        return;
    }
    // Closing stores what is still pending, the declaration first; a failed store keeps the
    // screen open with the edit.
    if (!StorePending()) {
        e->ignore();
        return;
    }
    m_nodes.clear();
    TsysFormReport::closeEvent(e);
}
