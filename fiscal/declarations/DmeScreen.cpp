#include "fiscal/declarations/DmeScreen.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/declarations/DeclarationMonthTree.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/report/Report.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QAction>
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
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString errorText(const std::exception &e)
{
    if (const auto *s = dynamic_cast<const SysError *>(&e))
        return s->message();
    return QString::fromUtf8(e.what());
}

// The report's figure variables: row by row, the variables of columns 0, 1 and 2.
const int kFigureVariables[12][3] = {{3, 16, 29}, {6, 19, 32}, {12, 25, 38}, {7, 20, 33}, {8, 21, 34}, {4, 17, 30},
                                     {5, 18, 31}, {9, 22, 35}, {10, 23, 36}, {11, 24, 37}, {14, 27, 40}, {13, 26, 39}};

const char *const kFlags[] = {"DME_REFITICADORA", "DME_BAIXA", "DME_MUDANCA", "DME_TRANSPORTE", "DME_UNIDADE_AUXILIAR",
                              "DME_UNIDADE_PRODUTIVA"};

} // namespace

TRpt_DME::TRpt_DME(QWidget *parent)
    : TsysFormReport(parent), ppReport1(std::make_unique<report::Report>()),
      del_plEmpresa(QStringLiteral("del_plEmpresa"), DeclarationBranchFields())
{
    setObjectName(QStringLiteral("Rpt_DME"));
    setWindowTitle(QStringLiteral("DME"));
    def_labComentario->setText(QStringLiteral("Declaração do Movimento Econômico de Microempresa e Empresa de Pequeno Porte"));
    def_labDescComentario->setText(QStringLiteral("Selecione o período, preencha as informações  e clique em  'Imprimir'"));

    def_btnPrinter->setText(QStringLiteral("&Gerar Disco"));
    def_btnPrinter->setToolTip(QStringLiteral("Gerar Disco"));
    disconnect(def_btnPrinter, &QAction::triggered, this, nullptr);
    connect(def_btnPrinter, &QAction::triggered, this, [this] { def_btnPrinterClick(); });
    def_btnEdit->setVisible(false);
    // The report goes to the screen: the device cannot be changed.
    mnuDevice->setText(QStringLiteral("Gerar &para o 'Arquivo de DMA'"));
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
    TabSet->addTab(QStringLiteral("Princip&al"));
    TabSet->addTab(QStringLiteral("Es&toque"));
    TabSet->setExpanding(false);
    Notebook1 = new QStackedWidget(clientArea);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->addWidget(buildPrincipal());
    Notebook1->addWidget(buildStock());
    connect(TabSet, &QTabBar::currentChanged, Notebook1, &QStackedWidget::setCurrentIndex);
    right->addWidget(TabSet);
    right->addWidget(Notebook1, 1);

    auto *bottom = new QHBoxLayout;
    auto *fileBox = new QGroupBox(QStringLiteral("Localização do Arquivo"), clientArea);
    EditArquivo = new QLineEdit(fileBox);
    EditArquivo->setObjectName(QStringLiteral("EditArquivo"));
    EditArquivo->setText(DefaultDmeFileName());
    (new QHBoxLayout(fileBox))->addWidget(EditArquivo);
    bottom->addWidget(fileBox, 1);
    chkServico = new QCheckBox(QStringLiteral("Enviar com serviço"), clientArea);
    chkServico->setObjectName(QStringLiteral("chkServico"));
    chkServico->setChecked(true);
    bottom->addWidget(chkServico, 0, Qt::AlignBottom);
    // The DME declares the current branch only: the companies button stays hidden.
    btnSelEmp = new QPushButton(QStringLiteral("Empresa(s) &selecionada(s)..."), clientArea);
    btnSelEmp->setObjectName(QStringLiteral("btnSelEmp"));
    btnSelEmp->setVisible(false);
    right->addLayout(bottom);
    body->addLayout(right, 1);
    clientLayout->addLayout(body, 1);

    TreeViewMeses->Leaving = [this](QTreeWidgetItem *) { return StorePending(); };
    connect(TreeViewMeses, &MonthTree::NodeSelected, this, &TRpt_DME::TreeViewMesesChanging);

    bindReport();
    def_btnPrinter->setEnabled(false);
    SetEditable(false);
    resize(900, 520);
}

TRpt_DME::~TRpt_DME() = default;

QWidget *TRpt_DME::buildPrincipal()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);

    auto *gbLayout = new QGroupBox(QStringLiteral("Ano La&yout do Arquivo "), page);
    DME_LAYOUT = new QSpinBox(gbLayout);
    DME_LAYOUT->setObjectName(QStringLiteral("DME_LAYOUT"));
    DME_LAYOUT->setRange(2000, 4000);
    (new QHBoxLayout(gbLayout))->addWidget(DME_LAYOUT);
    grid->addWidget(gbLayout, 0, 0);

    auto *gbBalanco = new QGroupBox(QStringLiteral("Data de Encerramento do Balanço"), page);
    DME_BALANCO = new QDateEdit(gbBalanco);
    DME_BALANCO->setObjectName(QStringLiteral("DME_BALANCO"));
    DME_BALANCO->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    DME_BALANCO->setCalendarPopup(true);
    (new QHBoxLayout(gbBalanco))->addWidget(DME_BALANCO);
    grid->addWidget(gbBalanco, 0, 1);

    auto *gbIdent = new QGroupBox(QStringLiteral("Identificação da Empresa - Quadro 01"), page);
    auto *il = new QGridLayout(gbIdent);
    QCheckBox **boxes[] = {&DME_REFITICADORA, &DME_BAIXA, &DME_MUDANCA, &DME_TRANSPORTE, &DME_UNIDADE_AUXILIAR,
                           &DME_UNIDADE_PRODUTIVA};
    const char *captions[] = {"É Retificadora?", "&Baixa", "Mudança de Condição", "Empresa Transportes ?",
                              "É uma unidade Auxiliar?", "É uma unidade Produtiva?"};
    for (int i = 0; i < 6; ++i) {
        *boxes[i] = new QCheckBox(QString::fromUtf8(captions[i]), gbIdent);
        QCheckBox *box = *boxes[i];
        box->setObjectName(QString::fromLatin1(kFlags[i]));
        il->addWidget(box, i / 2, i % 2);
        m_plain.append(box);
        const QString field = QString::fromLatin1(kFlags[i]);
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if (!m_showing)
                memDME.SetValue(field, QString::fromLatin1(on ? "S" : "N"));
        });
    }
    grid->addWidget(gbIdent, 1, 0, 1, 2);

    auto *gbSenha = new QGroupBox(QStringLiteral("Senha DME"), page);
    edtConfirmaSenha = new QLineEdit(gbSenha);
    edtConfirmaSenha->setObjectName(QStringLiteral("edtConfirmaSenha"));
    edtConfirmaSenha->setEchoMode(QLineEdit::Password);
    edtConfirmaSenha->setMaxLength(7);
    (new QHBoxLayout(gbSenha))->addWidget(edtConfirmaSenha);
    grid->addWidget(gbSenha, 2, 0);
    auto *gbConfirma = new QGroupBox(QStringLiteral("Confirma Senha"), page);
    edtSenha = new QLineEdit(gbConfirma);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setMaxLength(7);
    (new QHBoxLayout(gbConfirma))->addWidget(edtSenha);
    grid->addWidget(gbConfirma, 2, 1);
    connect(edtConfirmaSenha, &QLineEdit::textEdited, this,
            [this](const QString &t) { memDME.SetValue(QStringLiteral("DME_SENHA"), t); });

    auto *gbContador = new QGroupBox(QStringLiteral("Contador - Quadro 06"), page);
    ID_CONTADOR = new QComboBox(gbContador);
    ID_CONTADOR->setObjectName(QStringLiteral("ID_CONTADOR"));
    ID_CONTADOR->setMinimumContentsLength(40);
    (new QHBoxLayout(gbContador))->addWidget(ID_CONTADOR);
    grid->addWidget(gbContador, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);

    m_painted << DME_LAYOUT << DME_BALANCO << ID_CONTADOR;
    connect(DME_LAYOUT, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_showing)
            memDME.SetValue(QStringLiteral("DME_LAYOUT"), v);
    });
    connect(DME_BALANCO, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        if (!m_showing)
            memDME.SetValue(QStringLiteral("DME_BALANCO"), d);
    });
    connect(ID_CONTADOR, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_showing)
            memDME.SetValue(QStringLiteral("ID_CONTADOR"), ID_CONTADOR->currentData(Qt::UserRole));
    });
    return page;
}

QWidget *TRpt_DME::buildStock()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto amounts = [&](const QString &caption, const QList<QPair<const char *, QLineEdit **>> &rows) {
        auto *box = new QGroupBox(caption, page);
        auto *form = new QFormLayout(box);
        form->setLabelAlignment(Qt::AlignRight);
        for (const auto &r : rows) {
            auto *e = new QLineEdit(box);
            const QString field = QString::fromLatin1(r.first == nullptr ? "" : r.first);
            *r.second = e;
            e->setAlignment(Qt::AlignRight);
            e->setMaximumWidth(180);
            m_amounts.append({e, field});
            form->addRow(QString(), e);
        }
        layout->addWidget(box);
        return form;
    };
    QFormLayout *stock = amounts(QStringLiteral("Quadro 10 - Estoque"),
                                 {{"DME_ESTOQUE_INICIAL", &DME_ESTOQUE_INICIAL}, {"DME_ESTOQUE_FINAL", &DME_ESTOQUE_FINAL}});
    stock->setWidget(0, QFormLayout::LabelRole, new QLabel(QStringLiteral("Valor Estoque Inicial :")));
    stock->setWidget(1, QFormLayout::LabelRole, new QLabel(QStringLiteral("Valor Estoque Final :")));
    QFormLayout *cash = amounts(QStringLiteral("Quadro 12 Livro Caixa"),
                                {{"DME_SALDO_INICIAL", &DME_SALDO_INICIAL}, {"DME_SALDO_FINAL", &DME_SALDO_FINAL}});
    cash->setWidget(0, QFormLayout::LabelRole, new QLabel(QStringLiteral("Valor Saldo Inicial :")));
    cash->setWidget(1, QFormLayout::LabelRole, new QLabel(QStringLiteral("Valor Saldo Final :")));
    for (const auto &a : m_amounts)
        a.first->setObjectName(a.second);
    // The opening cash balance stays open to typing whatever the node.
    m_painted << DME_ESTOQUE_INICIAL << DME_ESTOQUE_FINAL << DME_SALDO_FINAL;
    layout->addStretch(1);
    return page;
}

void TRpt_DME::bindReport()
{
    ppReport1->setTemplateFileName(QStringLiteral("dme.rtm"));
    ppReport1->addPipeline(&del_plEmpresa);
    auto amount = [](Money m) { return display::formatNumber(QStringLiteral("#,##0.00"), m); };
    // The variables that show the figures: the value for the engine to fit in its cell, or the
    // text when a template binds the handler to the text event.
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 3; ++column) {
            const QString name = QStringLiteral("ppVariable%1GetText").arg(kFigureVariables[row][column]);
            ppReport1->addHandler(name, [row, column, amount](report::ReportEvent &ev) {
                const Money m = LastDmeFigures().at(row, column);
                if (ev.kind == report::ReportEvent::Kind::Calc)
                    ev.value = QVariant::fromValue(m);
                else
                    ev.text = amount(m);
            });
        }
    ppReport1->addHandler(QStringLiteral("ppVariable1Calc"),
                          [this](report::ReportEvent &ev) { ev.value = DME_BALANCO->date(); });
    ppReport1->addHandler(QStringLiteral("ppVariable2GetText"), [this, amount](report::ReportEvent &ev) {
        if (ev.kind == report::ReportEvent::Kind::Calc)
            ev.value = QVariant::fromValue(m_accumulatedTax);
        else
            ev.text = amount(m_accumulatedTax);
    });
    for (const char *name : {"ppVariable15Print", "ppVariable28Print"})
        ppReport1->addHandler(QString::fromLatin1(name), [this, amount](report::ReportEvent &ev) {
            if (ev.component)
                ev.component->text = amount(m_accumulatedTax);
        });
    SetReport(ppReport1.get());
}

const TDME *TRpt_DME::SelectedNode() const
{
    const auto it = m_nodes.constFind(m_current);
    return it == m_nodes.constEnd() ? nullptr : &*it;
}

void TRpt_DME::showEvent(QShowEvent *e)
{
    TsysFormReport::showEvent(e);
    if (!m_created) {
        m_created = true;
        FormCreate();
    }
}

void TRpt_DME::FormCreate()
{
    m_created = true;
    if (!sysDataModules_Fiscal)
        CreateFiscalModule();
    TsysDataModules_Fiscal &fiscal = *sysDataModules_Fiscal;
    m_year = PeriodDate(true).year();
    try {
        m_accountants = LoadAccountants(*sysDataModules);
        FillAccountantCombo(ID_CONTADOR, m_accountants);
    } catch (const SysError &e) {
        ShowError(e.message());
    }
    QString error;
    try {
        TDME taxes;
        taxes.IdIcms = fiscal.GetImpostoByTipo(QStringLiteral("02"));
        taxes.IdSimbahia = fiscal.GetImpostoByTipo(QStringLiteral("10"));
        // A regime without ICMS has nothing to declare: no period nodes, no message.
        if (taxes.IdIcms) {
            const DeclarationMonthPlan plan = TreeViewMeses->Build(fiscal, sysControl->Empresa,
                                                                   sysControl->Estabelecimento, sysControl->Ano,
                                                                   taxes.IdIcms, 0);
            error = plan.error;
            for (int month : plan.months) {
                TDME node = taxes;
                node.Mes = qint16(month);
                m_nodes.insert(TreeViewMeses->MonthlyNode(month), node);
            }
        }
        TreeViewMeses->RefreshStatusImages(fiscal, sysControl->Empresa, sysControl->Estabelecimento, sysControl->Ano,
                                           taxes.IdIcms);
    } catch (const SysError &e) {
        if (error.isEmpty())
            error = e.message();
    }
    if (!error.isEmpty())
        ShowError(error);
}

void TRpt_DME::SetEditable(bool editable)
{
    SetDeclarationEditable(m_painted, m_plain, editable);
}

void TRpt_DME::showRecord()
{
    m_showing = true;
    const bool loaded = !memDME.IsNull(QStringLiteral("ID_EMPRESA"));
    for (const auto &a : m_amounts) {
        const Money m = memDME.AsMoney(a.second);
        a.first->setText(loaded ? m.toBrString(2, true) : QString());
    }
    DME_LAYOUT->setValue(memDME.IsNull(QStringLiteral("DME_LAYOUT")) ? 2000 : memDME.AsInteger(QStringLiteral("DME_LAYOUT")));
    const QDate balanco = memDME.AsDate(QStringLiteral("DME_BALANCO"));
    DME_BALANCO->setDate(balanco.isValid() ? balanco : PeriodDate(true));
    for (const char *f : kFlags)
        findChild<QCheckBox *>(QString::fromLatin1(f))->setChecked(memDME.AsString(QString::fromLatin1(f)) == QLatin1String("S"));
    edtConfirmaSenha->setText(memDME.AsString(QStringLiteral("DME_SENHA")));
    const QVariant contador = memDME.Value(QStringLiteral("ID_CONTADOR"));
    ID_CONTADOR->setCurrentIndex(contador.isNull() ? -1 : ID_CONTADOR->findData(contador.toInt(), Qt::UserRole));
    m_showing = false;
}

bool TRpt_DME::takeWidgets()
{
    for (const auto &a : m_amounts) {
        const QString text = a.first->text().trimmed();
        Money m;
        if (!text.isEmpty() && !Money::tryParse(QString(text).remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.')), m)) {
            ShowError(QStringLiteral("Valor inválido: %1").arg(text));
            a.first->setFocus();
            return false;
        }
        if (memDME.AsMoney(a.second) != m)
            memDME.SetValue(a.second, QVariant::fromValue(m));
    }
    if (memDME.AsString(QStringLiteral("DME_SENHA")) != edtConfirmaSenha->text())
        memDME.SetValue(QStringLiteral("DME_SENHA"), edtConfirmaSenha->text());
    return true;
}

bool TRpt_DME::StorePending()
{
    if (memDME.IsNull(QStringLiteral("ID_EMPRESA")))
        return true;   // no period node chosen: nothing typed belongs anywhere
    if (!takeWidgets())
        return false;
    if (!memDME.Modified())
        return true;
    try {
        sysDataModules->RunWork([&] { StoreDeclaration(*sysDataModules, QStringLiteral("SP_DME"), memDME); });
    } catch (const std::exception &e) {
        memDME.SetModified(true);
        ShowError(errorText(e));
        return false;
    }
    return true;
}

void TRpt_DME::loadNode(const TDME &node)
{
    const int empresa = sysControl->Empresa, filial = sysControl->Estabelecimento;
    const QDate first = PeriodDate(m_year, node.Mes, false);
    const QDate last = PeriodDate(sysControl->Ano, node.Mes, true);
    memDME.Clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        sysDataModules->RunRead([&] {
            ApplyDmeDefaults(memDME, last);
            LoadDeclaration(*sysDataModules, QStringLiteral("SP_DME"), DmeKey(empresa, filial, first, node.Periodo), memDME);
            for (const auto &k : DmeKey(empresa, filial, first, node.Periodo))
                memDME.SetValue(k.first, k.second);
            memDME.SetModified(false);
        });
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TRpt_DME::TreeViewMesesChanging(QTreeWidgetItem *node)
{
    const bool period = DeclarationMonthTree::IsPeriodNode(node) && m_nodes.contains(node);
    def_btnPrinter->setEnabled(period);
    m_current = period ? node : nullptr;
    if (!node)
        return;
    memDME.Clear();
    SetEditable(period);
    if (period) {
        try {
            loadNode(m_nodes.value(node));
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
    }
    showRecord();
}

QList<DeclarationBranch> TRpt_DME::LoadBranches()
{
    // No picker: the DME declares the current branch.
    return LoadDeclarationBranches(*sysDataModules_Fiscal, nullptr, sysControl->Empresa, sysControl->Estabelecimento,
                                   PeriodDate(false));
}

void TRpt_DME::def_btnPrinterClick()
{
    if (!SelectedNode())
        return;
    if (edtSenha->text() != edtConfirmaSenha->text()) {
        ShowError(QStringLiteral("Informe a senha Corretamente"));
        return;
    }
    // Typed values are stored before the file reads them back.
    if (!StorePending())
        return;
    if (!GenerateFile())
        return;
    TsysFormReport::def_btnPrinterClick();
}

bool TRpt_DME::GenerateFile()
{
    const TDME *node = SelectedNode();
    if (!node)
        return false;
    bool written = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const QList<DeclarationBranch> branches = LoadBranches();
        del_plEmpresa.clear();
        for (const DeclarationBranch &b : branches) {
            QVariantList row;
            for (const QString &f : DeclarationBranchFields())
                row.append(b.value(f));
            del_plEmpresa.appendRow(row);
        }
        DmeFile file(*sysDataModules, *sysDataModules_Fiscal);
        m_accumulatedTax = Money();
        file.Write(*node, m_year, chkServico->isChecked(), branches, m_accountants, EditArquivo->text().trimmed());
        m_accumulatedTax = file.AccumulatedTax();
        QApplication::restoreOverrideCursor();
        ShowInfo(QStringLiteral("DME gerada com SUCESSO !"));
        written = true;
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        ShowError(errorText(e));
    }
    // The screen's figures are those of the current branch, read again.
    if (m_current) {
        try {
            loadNode(*node);
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
        showRecord();
    }
    return written;
}

void TRpt_DME::PrepareReport()
{
    TsysFormReport::PrepareReport();
}

void TRpt_DME::closeEvent(QCloseEvent *e)
{
    // Closing stores what is still pending; a failed store keeps the screen open with the edit.
    if (!StorePending()) {
        e->ignore();
        return;
    }
    m_nodes.clear();
    TsysFormReport::closeEvent(e);
}
