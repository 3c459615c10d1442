#include "fiscal/declarations/DmaScreen.h"

#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/declarations/DeclarationMonthTree.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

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
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An amount as typed on screen: two decimals, or the decimals it has (the table keeps three).
QString moneyText(const Money &m)
{
    if (m.raw() % 100 == 0)
        return m.toBrString(2, true);
    QString s = m.toBrString(4, true);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    return s;
}

QLineEdit *amountEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(120);
    return e;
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

QString errorText(const std::exception &e)
{
    if (const auto *s = dynamic_cast<const SysError *>(&e))
        return s->message();
    return QString::fromUtf8(e.what());
}

} // namespace

TRpt_DMA::TRpt_DMA(QWidget *parent) : TsysFormReport(parent)
{
    setObjectName(QStringLiteral("Rpt_DMA"));
    setWindowTitle(QStringLiteral("DMA"));
    def_labComentario->setText(QStringLiteral("Declaração e Apuração do ICMS"));
    def_labDescComentario->setText(QStringLiteral("Selecione o período, preencha as informações  e clique em  'Imprimir'"));

    // The host's print button writes the file: the screen has no template to print.
    def_btnPrinter->setText(QStringLiteral("&Gerar Disco"));
    def_btnPrinter->setToolTip(QStringLiteral("Gerar Disco"));
    disconnect(def_btnPrinter, &QAction::triggered, this, nullptr);
    connect(def_btnPrinter, &QAction::triggered, this, [this] { def_btnPrinterClick(); });
    def_btnEdit->setVisible(false);
    chkModoTexto->setVisible(false);
    popmnuDevice->addSeparator();
    mnuArquivoDMA = popmnuDevice->addAction(QStringLiteral("Arquivo de DMA"));
    mnuArquivoDMA->setObjectName(QStringLiteral("mnuArquivoDMA"));
    mnuArquivoDMA->setCheckable(true);
    deviceGroup->addAction(mnuArquivoDMA);
    connect(mnuArquivoDMA, &QAction::triggered, this, [this] { mnuArquivoDMAClick(); });
    mnuArquivoDMAClick();
    mnuDevice->setEnabled(false);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(6, 4, 6, 4);
    TreeViewMeses = new DeclarationMonthTree(clientArea);
    TreeViewMeses->setMinimumWidth(190);
    TreeViewMeses->setMaximumWidth(230);
    body->addWidget(TreeViewMeses);

    auto *right = new QVBoxLayout;
    TabSet = new QTabBar(clientArea);
    TabSet->setObjectName(QStringLiteral("TabSet"));
    for (const char *t : {"Princip&al", "Es&toque", "E&xportação", "&Outros", "Co&mplemento"})
        TabSet->addTab(QString::fromUtf8(t));
    TabSet->setExpanding(false);
    Notebook1 = new QStackedWidget(clientArea);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->addWidget(buildPrincipal());
    Notebook1->addWidget(buildStock());
    Notebook1->addWidget(buildAmounts(exportRows(), false));
    Notebook1->addWidget(buildAmounts(otherRows(), false));
    Notebook1->addWidget(buildAmounts(complementRows(), true));
    connect(TabSet, &QTabBar::currentChanged, Notebook1, &QStackedWidget::setCurrentIndex);
    right->addWidget(TabSet);
    right->addWidget(Notebook1, 1);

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
    body->addLayout(right, 1);
    clientLayout->addLayout(body, 1);

    connect(btnSelEmp, &QPushButton::clicked, this, &TRpt_DMA::btnSelEmpClick);
    TreeViewMeses->Leaving = [this](QTreeWidgetItem *) { return StorePending(); };
    connect(TreeViewMeses, &MonthTree::NodeSelected, this, &TRpt_DMA::TreeViewMesesChanging);

    // Nothing to write before a period node is chosen.
    btnSelEmp->setEnabled(false);
    def_btnPrinter->setEnabled(false);
    SetEditable(false);
    resize(900, 560);
}

TRpt_DMA::~TRpt_DMA()
{
    delete m_picker;
}

QWidget *TRpt_DMA::buildPrincipal()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    auto *gbLayout = new QGroupBox(QStringLiteral("Ano La&yout do Arquivo "), page);
    DM_LAYOUT = new QSpinBox(gbLayout);
    DM_LAYOUT->setObjectName(QStringLiteral("DM_LAYOUT"));
    DM_LAYOUT->setRange(2000, 4000);
    DM_LAYOUT->setSingleStep(1);
    (new QHBoxLayout(gbLayout))->addWidget(DM_LAYOUT);
    grid->addWidget(gbLayout, 0, 0);

    auto *gbBalanco = new QGroupBox(QStringLiteral("Data de Encerramento do Balanço"), page);
    DMA_BALANCO = new QDateEdit(gbBalanco);
    DMA_BALANCO->setObjectName(QStringLiteral("DMA_BALANCO"));
    DMA_BALANCO->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    DMA_BALANCO->setCalendarPopup(true);
    (new QHBoxLayout(gbBalanco))->addWidget(DMA_BALANCO);
    grid->addWidget(gbBalanco, 0, 1);

    auto *gbIdent = new QGroupBox(QStringLiteral("Identificação da Empresa"), page);
    auto *il = new QGridLayout(gbIdent);
    DMA_REFITICADORA = new QCheckBox(QStringLiteral("Retificadora"), gbIdent);
    DMA_BAIXA = new QCheckBox(QStringLiteral("&Baixa"), gbIdent);
    DMA_INSCR_UNICA = new QCheckBox(QStringLiteral("Inscr. Única"), gbIdent);
    DMA_MUDANCA = new QCheckBox(QStringLiteral("Mudança de Condição"), gbIdent);
    const QList<QCheckBox *> flags = {DMA_REFITICADORA, DMA_BAIXA, DMA_INSCR_UNICA, DMA_MUDANCA};
    const char *names[] = {"DMA_REFITICADORA", "DMA_BAIXA", "DMA_INSCR_UNICA", "DMA_MUDANCA"};
    for (int i = 0; i < 4; ++i) {
        flags[i]->setObjectName(QString::fromLatin1(names[i]));
        il->addWidget(flags[i], i / 2, i % 2);
        m_plain.append(flags[i]);
        connect(flags[i], &QCheckBox::toggled, this, [this, i, names](bool on) {
            if (!m_showing)
                memDMA.SetValue(QString::fromLatin1(names[i]), QString::fromLatin1(on ? "S" : "N"));
        });
    }
    grid->addWidget(gbIdent, 1, 0, 1, 2);

    auto *gbContador = new QGroupBox(QStringLiteral("Contador"), page);
    ID_CONTADOR = new QComboBox(gbContador);
    ID_CONTADOR->setObjectName(QStringLiteral("ID_CONTADOR"));
    ID_CONTADOR->setMinimumContentsLength(40);
    (new QHBoxLayout(gbContador))->addWidget(ID_CONTADOR);
    grid->addWidget(gbContador, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    m_painted << DM_LAYOUT << DMA_BALANCO << ID_CONTADOR;
    connect(DM_LAYOUT, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_showing)
            memDMA.SetValue(QStringLiteral("DM_LAYOUT"), v);
    });
    connect(DMA_BALANCO, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        if (!m_showing)
            memDMA.SetValue(QStringLiteral("DMA_BALANCO"), d);
    });
    connect(ID_CONTADOR, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_showing)
            memDMA.SetValue(QStringLiteral("ID_CONTADOR"), ID_CONTADOR->currentData(Qt::UserRole));
    });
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
                QLineEdit *e = amountEdit(box, field + QLatin1Char(k == 0 ? '0' : '1'));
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

QWidget *TRpt_DMA::buildAmounts(const QList<QPair<const char *, const char *>> &rows, bool complement)
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    form->setLabelAlignment(Qt::AlignRight);
    for (const auto &r : rows) {
        const QString field = QString::fromLatin1(r.second);
        QLineEdit *e = amountEdit(page, field);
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
    const auto it = m_nodes.constFind(m_current);
    return it == m_nodes.constEnd() ? nullptr : &*it;
}

void TRpt_DMA::showEvent(QShowEvent *e)
{
    TsysFormReport::showEvent(e);
    if (!m_created) {
        m_created = true;
        FormCreate();
    }
}

void TRpt_DMA::FormCreate()
{
    m_created = true;
    if (!sysDataModules_Fiscal)
        CreateFiscalModule();
    TsysDataModules_Fiscal &fiscal = *sysDataModules_Fiscal;
    const int empresa = sysControl->Empresa, filial = sysControl->Estabelecimento;
    m_year = PeriodDate(true).year();
    try {
        m_accountants = LoadAccountants(*sysDataModules);
        FillAccountantCombo(ID_CONTADOR, m_accountants);
    } catch (const SysError &e) {
        ShowError(e.message());
    }

    TDMA taxes;
    QString error;
    try {
        taxes.IdIcms = fiscal.GetImpostoByTipo(QStringLiteral("02"));
        // A regime without ICMS has nothing to declare: the tree keeps no period nodes.
        if (taxes.IdIcms) {
            const struct { const char *tipo; int TDMA::*id; const char *message; } others[] = {
                {"00", &TDMA::IdSubst, "SUBST. não encontrado no Regime da Empresa !"},
                {"01", &TDMA::IdDifAliq, "DIF. ALIQ. não encontrado no Regime da Empresa !"},
                {"04", &TDMA::IdCofins, "COFINS não encontrado no Regime da Empresa !"}};
            for (const auto &o : others) {
                taxes.*(o.id) = fiscal.GetImpostoByTipo(QString::fromLatin1(o.tipo));
                if (!(taxes.*(o.id)))
                    throw SysError(QString::fromUtf8(o.message));
            }
            const DeclarationMonthPlan plan = TreeViewMeses->Build(fiscal, empresa, filial, sysControl->Ano,
                                                                   taxes.IdIcms, taxes.IdSubst);
            error = plan.error;
            for (int month : plan.months) {
                TDMA node = taxes;
                node.Mes = qint16(month);
                m_nodes.insert(TreeViewMeses->MonthlyNode(month), node);
            }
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
    const int icms = m_nodes.isEmpty() ? sysDataModules_Fiscal->GetImpostoByTipo(QStringLiteral("02"))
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
    m_showing = true;
    for (const Bound &b : m_edits) {
        if (b.record->IsNull(b.field) && memDMA.IsNull(QStringLiteral("ID_EMPRESA"))) {
            b.edit->clear();
            continue;
        }
        b.edit->setText(b.integer ? QString::number(b.record->AsInteger(b.field)) : moneyText(b.record->AsMoney(b.field)));
    }
    DM_LAYOUT->setValue(memDMA.IsNull(QStringLiteral("DM_LAYOUT")) ? 2000 : memDMA.AsInteger(QStringLiteral("DM_LAYOUT")));
    const QDate balanco = memDMA.AsDate(QStringLiteral("DMA_BALANCO"));
    DMA_BALANCO->setDate(balanco.isValid() ? balanco : PeriodDate(true));
    const QList<QPair<QCheckBox *, const char *>> flags = {{DMA_REFITICADORA, "DMA_REFITICADORA"},
                                                            {DMA_BAIXA, "DMA_BAIXA"},
                                                            {DMA_INSCR_UNICA, "DMA_INSCR_UNICA"},
                                                            {DMA_MUDANCA, "DMA_MUDANCA"}};
    for (const auto &f : flags)
        f.first->setChecked(memDMA.AsString(QString::fromLatin1(f.second)) == QLatin1String("S"));
    const QVariant contador = memDMA.Value(QStringLiteral("ID_CONTADOR"));
    ID_CONTADOR->setCurrentIndex(contador.isNull() ? -1 : ID_CONTADOR->findData(contador.toInt(), Qt::UserRole));
    m_showing = false;
}

bool TRpt_DMA::takeWidgets()
{
    for (const Bound &b : m_edits) {
        const QString text = b.edit->text().trimmed();
        if (b.integer) {
            bool ok = true;
            const int v = text.isEmpty() ? 0 : text.toInt(&ok);
            if (!ok || v < 0) {
                ShowError(QStringLiteral("Valor inválido: %1").arg(text));
                b.edit->setFocus();
                return false;
            }
            if (b.record->AsInteger(b.field) != v)
                b.record->SetValue(b.field, v);
            continue;
        }
        Money m;
        const bool ok = text.isEmpty()
                        || Money::tryParse(QString(text).remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.')), m);
        if (!ok) {
            ShowError(QStringLiteral("Valor inválido: %1").arg(text));
            b.edit->setFocus();
            return false;
        }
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
    return ::CheckContador(m_accountants, id, QStringLiteral("DMA sem contador !"));
}

void TRpt_DMA::loadNode(const TDMA &node)
{
    const int empresa = sysControl->Empresa, filial = sysControl->Estabelecimento;
    const QDate first = PeriodDate(m_year, node.Mes, false);
    clearRecords();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        sysDataModules->RunRead([&] {
            LoadDMA(empresa, filial, node.Periodo, first);
            LoadEstoque(empresa, filial, QLatin1Char('0'), node.Periodo, first);
            LoadEstoque(empresa, filial, QLatin1Char('1'), node.Periodo, first);
        });
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TRpt_DMA::TreeViewMesesChanging(QTreeWidgetItem *node)
{
    const bool period = DeclarationMonthTree::IsPeriodNode(node) && m_nodes.contains(node);
    btnSelEmp->setEnabled(period);
    def_btnPrinter->setEnabled(period);
    m_current = period ? node : nullptr;
    if (!node)
        return;
    clearRecords();
    SetEditable(period);
    if (period) {
        try {
            loadNode(m_nodes.value(node));
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
    }
    showRecords();
}

void TRpt_DMA::btnSelEmpClick()
{
    CreateSelManyEmp(m_picker, this);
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
        file.KeepGoing = [this] {
            QApplication::processEvents();
            return m_running;
        };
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
    if (m_current) {
        try {
            loadNode(*node);
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
        showRecords();
    }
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
