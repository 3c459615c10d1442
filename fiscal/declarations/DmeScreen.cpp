/*
 * Runs the DME screen: a tree of month nodes, the edits of the declaration record memDME, and the
 * button that writes the file and prints. Before the tree leaves a node, StorePending stores what
 * was typed. loadNode then refills memDME for the new node with defaults, stored values and key.
 * showRecord and takeWidgets move values between memDME and the edits. Generating checks the two
 * password edits, stores pending edits, writes the file through DmeFile and only then prints. The
 * report handlers read LastDmeFigures and the accumulated tax when the report asks for them.
 */
#include "fiscal/declarations/DmeScreen.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/declarations/DeclarationScreenParts.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/AmountEdit.h"
#include "framework/report/Report.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/WaitCursor.h"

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

// The report's figure variables: row by row, the variables of columns 0, 1 and 2.
const int kFigureVariables[12][3] = {{3, 16, 29}, {6, 19, 32}, {12, 25, 38}, {7, 20, 33}, {8, 21, 34}, {4, 17, 30},
                                     {5, 18, 31}, {9, 22, 35}, {10, 23, 36}, {11, 24, 37}, {14, 27, 40}, {13, 26, 39}};

} // namespace

TRpt_DME::TRpt_DME(QWidget *parent)
    : TsysFormReport(parent), ppReport1(std::make_unique<report::Report>()),
      del_plEmpresa(QStringLiteral("del_plEmpresa"), DeclarationBranchFields())
{
    setObjectName(QStringLiteral("Rpt_DME"));
    setWindowTitle(QStringLiteral("DME"));
    def_labComentario->setText(QStringLiteral("Declaração do Movimento Econômico de Microempresa e Empresa de Pequeno Porte"));
    def_labDescComentario->setText(DeclarationMonthTree::ChoosePeriodHint());

    // The generate-disk button takes the same path as the print button, so the file is written
    // before any printing.
    UseGenerateDiskButton(*this, [this] { def_btnPrinterClick(); });
    // The report goes to the screen: the device cannot be changed.
    mnuDevice->setText(QStringLiteral("Gerar &para o 'Arquivo de DMA'"));
    mnuDevice->setEnabled(false);

    // m_header must exist before the arguments below are evaluated, because buildPrincipal reads
    // its widgets.
    m_header = new DeclarationHeaderEdits(memDME, QStringLiteral("DME_LAYOUT"), QStringLiteral("DME_BALANCO"), this);
    QVBoxLayout *right = AddDeclarationBody(*this, TreeViewMeses, TabSet, Notebook1,
                                            {QStringLiteral("Princip&al"), QStringLiteral("Es&toque")},
                                            {buildPrincipal(), buildStock()});

    auto *bottom = new QHBoxLayout;
    auto *fileBox = new QGroupBox(QStringLiteral("Localização do Arquivo"), clientArea);
    EditArquivo = new QLineEdit(fileBox);
    EditArquivo->setObjectName(QStringLiteral("EditArquivo"));
    // Starts at ADME.TXT in the home folder; GenerateFile trims whatever is typed here.
    EditArquivo->setText(DefaultDmeFileName());
    (new QHBoxLayout(fileBox))->addWidget(EditArquivo);
    bottom->addWidget(fileBox, 1);
    chkServico = new QCheckBox(QStringLiteral("Enviar com serviço"), clientArea);
    chkServico->setObjectName(QStringLiteral("chkServico"));
    // Checked by default; its state reaches DmeFile::Write as withService.
    chkServico->setChecked(true);
    bottom->addWidget(chkServico, 0, Qt::AlignBottom);
    // The DME declares the current branch only: the companies button stays hidden.
    btnSelEmp = new QPushButton(QStringLiteral("Empresa(s) &selecionada(s)..."), clientArea);
    btnSelEmp->setObjectName(QStringLiteral("btnSelEmp"));
    btnSelEmp->setVisible(false);
    right->addLayout(bottom);

    // The tree calls StorePending before it leaves a node, so amounts and the password typed for
    // one period are stored under that period's key.
    TreeViewMeses->Leaving = [this](QTreeWidgetItem *) { return StorePending(); };
    connect(TreeViewMeses, &MonthTree::NodeSelected, this, &TRpt_DME::TreeViewMesesChanging);

    bindReport();
    // Stays off until a period node is chosen; TreeViewMesesChanging turns it on or off.
    def_btnPrinter->setEnabled(false);
    // Nothing can be typed before a period node is chosen.
    SetEditable(false);
    resize(900, 520);
}

TRpt_DME::~TRpt_DME() = default;

QWidget *TRpt_DME::buildPrincipal()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    m_header->AddLayoutAndBalance(grid, page);
    m_header->AddFlags(grid, page, QStringLiteral("Identificação da Empresa - Quadro 01"), 1,
                       {{QStringLiteral("DME_REFITICADORA"), QStringLiteral("É Retificadora?")},
                        {QStringLiteral("DME_BAIXA"), QStringLiteral("&Baixa")},
                        {QStringLiteral("DME_MUDANCA"), QStringLiteral("Mudança de Condição")},
                        {QStringLiteral("DME_TRANSPORTE"), QStringLiteral("Empresa Transportes ?")},
                        {QStringLiteral("DME_UNIDADE_AUXILIAR"), QStringLiteral("É uma unidade Auxiliar?")},
                        {QStringLiteral("DME_UNIDADE_PRODUTIVA"), QStringLiteral("É uma unidade Produtiva?")}});
    DME_LAYOUT = m_header->Layout;
    DME_BALANCO = m_header->Balance;
    // The members are filled by index from m_header->Flags, so this order must match the order of
    // the flags given to AddFlags above.
    QCheckBox **boxes[] = {&DME_REFITICADORA, &DME_BAIXA, &DME_MUDANCA, &DME_TRANSPORTE, &DME_UNIDADE_AUXILIAR,
                           &DME_UNIDADE_PRODUTIVA};
    for (int i = 0; i < 6; ++i)
        *boxes[i] = m_header->Flags[i];
    // Flags go to m_plain and the other edits to m_painted; SetEditable passes both lists to
    // SetDeclarationEditable.
    for (QCheckBox *flag : m_header->Flags)
        m_plain << flag;

    auto *gbSenha = new QGroupBox(QStringLiteral("Senha DME"), page);
    edtConfirmaSenha = new QLineEdit(gbSenha);
    edtConfirmaSenha->setObjectName(QStringLiteral("edtConfirmaSenha"));
    edtConfirmaSenha->setEchoMode(QLineEdit::Password);
    // Seven characters, the width of DME_SENHA in record 01.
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
    // Every edit of edtConfirmaSenha goes straight into DME_SENHA; edtSenha serves only the
    // comparison in def_btnPrinterClick.
    connect(edtConfirmaSenha, &QLineEdit::textEdited, this,
            [this](const QString &t) { memDME.SetValue(QStringLiteral("DME_SENHA"), t); });

    m_header->AddAccountant(grid, page, QStringLiteral("Contador - Quadro 06"), 3);
    ID_CONTADOR = m_header->Accountant;
    grid->setRowStretch(4, 1);

    m_painted << DME_LAYOUT << DME_BALANCO << ID_CONTADOR;
    return page;
}

QWidget *TRpt_DME::buildStock()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // Adds each row as an AmountEdit with an empty label and records an (edit, field) pair in
    // m_amounts, which showRecord and takeWidgets walk in this order. Labels are set afterwards on
    // rows 0 and 1 of the returned form.
    auto amounts = [&](const QString &caption, const QList<QPair<const char *, AmountEdit **>> &rows) {
        auto *box = new QGroupBox(caption, page);
        auto *form = new QFormLayout(box);
        form->setLabelAlignment(Qt::AlignRight);
        for (const auto &r : rows) {
            auto *e = new AmountEdit(2, box);
            const QString field = QString::fromLatin1(r.first == nullptr ? "" : r.first);
            *r.second = e;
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
    DME_ESTOQUE_INICIAL->SetCaption(QStringLiteral("Valor Estoque Inicial"));
    DME_ESTOQUE_FINAL->SetCaption(QStringLiteral("Valor Estoque Final"));
    QFormLayout *cash = amounts(QStringLiteral("Quadro 12 Livro Caixa"),
                                {{"DME_SALDO_INICIAL", &DME_SALDO_INICIAL}, {"DME_SALDO_FINAL", &DME_SALDO_FINAL}});
    cash->setWidget(0, QFormLayout::LabelRole, new QLabel(QStringLiteral("Valor Saldo Inicial :")));
    cash->setWidget(1, QFormLayout::LabelRole, new QLabel(QStringLiteral("Valor Saldo Final :")));
    DME_SALDO_INICIAL->SetCaption(QStringLiteral("Valor Saldo Inicial"));
    DME_SALDO_FINAL->SetCaption(QStringLiteral("Valor Saldo Final"));
    // Each amount edit is named after its record field.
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
    // Formats with the pattern "#,##0.00": thousands grouped and two decimals.
    auto amount = [](Money m) { return display::formatNumber(QStringLiteral("#,##0.00"), m); };
    // The variables that show the figures: the value for the engine to fit in its cell, or the
    // text when a template binds the handler to the text event.
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 3; ++column) {
            // For example, row 0, column 1 binds ppVariable16GetText to LastDmeFigures().at(0, 1);
            // only figure rows 0 to 11 get variables.
            const QString name = QStringLiteral("ppVariable%1GetText").arg(kFigureVariables[row][column]);
            ppReport1->addHandler(name, [row, column, amount](report::ReportEvent &ev) {
                // Read when the event fires, not when it is bound, so the report shows the figures
                // of the last file written.
                const Money m = LastDmeFigures().at(row, column);
                if (ev.kind == report::ReportEvent::Kind::Calc)
                    ev.value = QVariant::fromValue(m);
                else
                    ev.text = amount(m);
            });
        }
    // The balance date is taken from the edit on screen at print time.
    ppReport1->addHandler(QStringLiteral("ppVariable1Calc"),
                          [this](report::ReportEvent &ev) { ev.value = DME_BALANCO->date(); });
    ppReport1->addHandler(QStringLiteral("ppVariable2GetText"), [this, amount](report::ReportEvent &ev) {
        if (ev.kind == report::ReportEvent::Kind::Calc)
            ev.value = QVariant::fromValue(m_accumulatedTax);
        else
            ev.text = amount(m_accumulatedTax);
    });
    // These two print events set their component's text to the accumulated tax, but only when the
    // event carries a component.
    for (const char *name : {"ppVariable15Print", "ppVariable28Print"})
        ppReport1->addHandler(QString::fromLatin1(name), [this, amount](report::ReportEvent &ev) {
            if (ev.component)
                ev.component->text = amount(m_accumulatedTax);
        });
    SetReport(ppReport1.get());
}

const TDME *TRpt_DME::SelectedNode() const
{
    return m_nodes.Current();
}

void TRpt_DME::showEvent(QShowEvent *e)
{
    TsysFormReport::showEvent(e);
    // Qt sends a show event each time the window appears; the flag limits FormCreate to the first.
    if (!m_created) {
        m_created = true;
        FormCreate();
    }
}

void TRpt_DME::FormCreate()
{
    m_created = true;
    // The fiscal data module is created on demand when it does not exist yet.
    if (!sysDataModules_Fiscal)
        CreateFiscalModule();
    TsysDataModules_Fiscal &fiscal = *sysDataModules_Fiscal;
    // m_year is the year of the working period's date; it keys the loaded record and is the year
    // passed to DmeFile::Write.
    m_year = PeriodDate(true).year();
    m_accountants = LoadAccountantChoices(ID_CONTADOR);
    QString error;
    try {
        TDME taxes;
        taxes.IdIcms = fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
        taxes.IdSimbahia = fiscal.GetImpostoByTipo(fiscal::taxtype::Simbahia);
        // A regime without ICMS has nothing to declare: no period nodes, no message.
        if (taxes.IdIcms) {
            const DeclarationMonthPlan plan = TreeViewMeses->Build(fiscal, sysControl->Empresa,
                                                                   sysControl->Estabelecimento, sysControl->Ano,
                                                                   taxes.IdIcms, 0);
            // The plan's own error is kept; an exception supplies the message only when the plan
            // gave none.
            error = plan.error;
            m_nodes.Add(*TreeViewMeses, plan, taxes);
        }
        // Also runs with IdIcms 0, so the status images are refreshed in every case.
        TreeViewMeses->RefreshStatusImages(fiscal, sysControl->Empresa, sysControl->Estabelecimento, sysControl->Ano,
                                           taxes.IdIcms);
    } catch (const SysError &e) {
        if (error.isEmpty())
            error = e.message();
    }
    // At most one message, shown after the tree is built as far as it got.
    if (!error.isEmpty())
        ShowError(error);
}

void TRpt_DME::SetEditable(bool editable)
{
    SetDeclarationEditable(m_painted, m_plain, editable);
}

void TRpt_DME::showRecord()
{
    // loadNode sets ID_EMPRESA, so a null value means no period is loaded and the amount edits are
    // emptied.
    const bool loaded = !memDME.IsNull(QStringLiteral("ID_EMPRESA"));
    for (const auto &a : m_amounts) {
        if (loaded)
            a.first->SetValue(memDME.AsMoney(a.second));
        else
            a.first->clear();
    }
    m_header->Show(PeriodDate(true));
    // Only edtConfirmaSenha is filled from the record; edtSenha keeps what was typed in it.
    edtConfirmaSenha->setText(memDME.AsString(QStringLiteral("DME_SENHA")));
}

bool TRpt_DME::takeWidgets()
{
    for (const auto &a : m_amounts) {
        Money m;
        // An amount that cannot be taken stops the transfer at that edit, and StorePending returns
        // false.
        if (!a.first->Take(m))
            return false;
        // Written only on a real change, so Modified stays false when nothing was edited.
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
    // Nothing changed since the load or the last store, so there is no database work.
    if (!memDME.Modified())
        return true;
    try {
        sysDataModules->RunWork([&] { StoreDeclaration(*sysDataModules, QStringLiteral("SP_DME"), memDME); });
    } catch (const std::exception &e) {
        // Kept modified so the next StorePending, on leaving a node or closing, tries the store
        // again.
        memDME.SetModified(true);
        ShowError(errorText(e));
        return false;
    }
    return true;
}

void TRpt_DME::loadNode(const TDME &node)
{
    const int empresa = sysControl->Empresa, filial = sysControl->Estabelecimento;
    // first, the month's first day in m_year, goes into the key; last, the month's last day,
    // becomes the default balance date.
    const QDate first = PeriodDate(m_year, node.Mes, false);
    const QDate last = PeriodDate(sysControl->Ano, node.Mes, true);
    // Cleared first, so no value of the previous node survives a field the stored record lacks.
    memDME.Clear();
    WaitCursor wait;
    sysDataModules->RunRead([&] {
        ApplyDmeDefaults(memDME, last);
        LoadDeclaration(*sysDataModules, QStringLiteral("SP_DME"), DmeKey(empresa, filial, first, node.Periodo), memDME);
        // The key is written after loading, so a month with nothing stored still carries company,
        // branch, month and period, which showRecord and StorePending test through ID_EMPRESA.
        for (const auto &k : DmeKey(empresa, filial, first, node.Periodo))
            memDME.SetValue(k.first, k.second);
        // Defaults and key alone count as no change, so merely viewing a month stores nothing.
        memDME.SetModified(false);
    });
}

void TRpt_DME::TreeViewMesesChanging(QTreeWidgetItem *node)
{
    // Choose reports whether the node is a period node; the button follows that result even for a
    // null node.
    const bool period = m_nodes.Choose(node);
    def_btnPrinter->setEnabled(period);
    if (!node)
        return;
    // A non-period node ends with an empty record, so showRecord clears the amount edits.
    memDME.Clear();
    SetEditable(period);
    showNode();
}

void TRpt_DME::showNode()
{
    if (const TDME *node = SelectedNode()) {
        // A load failure is shown, and the record is still displayed as far as it was loaded.
        try {
            loadNode(*node);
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
    // Both password edits must hold the same text; otherwise nothing is stored or written.
    if (edtSenha->text() != edtConfirmaSenha->text()) {
        ShowError(QStringLiteral("Informe a senha Corretamente"));
        return;
    }
    // Typed values are stored before the file reads them back.
    if (!StorePending())
        return;
    // The report prints only after the file was written without error.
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
        // The report's company pipeline gets one row per branch, with values in the order of
        // DeclarationBranchFields.
        del_plEmpresa.clear();
        for (const DeclarationBranch &b : branches) {
            QVariantList row;
            for (const QString &f : DeclarationBranchFields())
                row.append(b.value(f));
            del_plEmpresa.appendRow(row);
        }
        DmeFile file(*sysDataModules, *sysDataModules_Fiscal);
        // Zeroed before writing, so a failed run shows no earlier tax.
        m_accumulatedTax = Money();
        file.Write(*node, m_year, chkServico->isChecked(), branches, m_accountants, EditArquivo->text().trimmed());
        m_accumulatedTax = file.AccumulatedTax();
        // The wait cursor is restored on both paths before any message box appears.
        QApplication::restoreOverrideCursor();
        ShowInfo(QStringLiteral("DME gerada com SUCESSO !"));
        written = true;
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        ShowError(errorText(e));
    }
    // The screen's figures are those of the current branch, read again.
    showNode();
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
    // The period nodes are released only after the store succeeded.
    m_nodes.clear();
    TsysFormReport::closeEvent(e);
}
