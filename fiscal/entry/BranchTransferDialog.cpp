#include "fiscal/entry/BranchTransferDialog.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

TsysDlgTransferencia::Runner &runner()
{
    static TsysDlgTransferencia::Runner r;
    return r;
}

enum Column { ColImposto, ColCfop, ColBase, ColAliq, ColImpostoValor, ColIsentas, ColOutras, ColKolvar, ColCusto,
              ColObs, ColContabil, ColumnCount };

QString amount(Money m)
{
    return display::formatNumber(QStringLiteral(",0.00"), m);
}

Money amountOf(const QString &text)
{
    Money m;
    return display::parseAmount(text, m) ? m : Money();
}

// The code and name combos of one choice move together.
void pairCombos(QComboBox *code, QComboBox *name, const std::function<void(int)> &chosen)
{
    QObject::connect(code, &QComboBox::activated, code, [=](int i) { chosen(code->itemData(i).toInt()); });
    QObject::connect(name, &QComboBox::activated, name, [=](int i) { chosen(name->itemData(i).toInt()); });
}

void select(QComboBox *code, QComboBox *name, int id)
{
    code->setCurrentIndex(code->findData(id));
    name->setCurrentIndex(name->findData(id));
}

} // namespace

TsysDlgTransferencia::TsysDlgTransferencia(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgTransferencia"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Transferência"));
    def_labComentario->setText(QStringLiteral("Transferência entre Filiais"));
    def_labDescComentario->setText(
        QStringLiteral("Informe abaixo os dados corretos para a Transferência e clique em Finalizar."));
    resize(900, 520);

    auto *lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(10, 4, 10, 4);
    auto *top = new QHBoxLayout;
    auto combos = [&](const char *title, const char *codeName, const char *nameName, const char *codeCaption,
                      const char *nameCaption, QComboBox *&code, QComboBox *&name) {
        auto *box = new QGroupBox(QString::fromUtf8(title), ClientArea());
        auto *g = new QGridLayout(box);
        code = new QComboBox(box);
        code->setObjectName(QString::fromLatin1(codeName));
        name = new QComboBox(box);
        name->setObjectName(QString::fromLatin1(nameName));
        g->addWidget(new QLabel(QString::fromUtf8(codeCaption), box), 0, 0);
        g->addWidget(new QLabel(QString::fromUtf8(nameCaption), box), 0, 1);
        g->addWidget(code, 1, 0);
        g->addWidget(name, 1, 1);
        g->setColumnStretch(1, 1);
        code->setMinimumWidth(80);
        top->addWidget(box, 1);
    };
    combos("&Estabelecimento Destino", "comboCodEmp", "comboNomEmp", "Filial", "Nome/Razão Social", comboCodEmp,
           comboNomEmp);
    combos("Representante &Destino ( Fornecedor )", "comboCodRep", "comboNomRep", "Código", "Nome", comboCodRep,
           comboNomRep);
    lay->addLayout(top);
    pairCombos(comboCodEmp, comboNomEmp, [this](int id) { ChooseBranch(id); });
    pairCombos(comboCodRep, comboNomRep, [this](int id) { ChoosePerson(id); });

    auto *items = new QGroupBox(QStringLiteral("&Impostos"), ClientArea());
    auto *il = new QVBoxLayout(items);
    GridItem = new QTableWidget(0, ColumnCount, items);
    GridItem->setObjectName(QStringLiteral("GridItem"));
    GridItem->setHorizontalHeaderLabels({QStringLiteral("Imposto"), QStringLiteral("C.Fiscal"), QStringLiteral("Base"),
                                         QStringLiteral("Aliq%"), QStringLiteral("Vl. Imposto"),
                                         QStringLiteral("Vl. Isentas"), QStringLiteral("Vl. Outras"),
                                         QStringLiteral("Kolvar"), QStringLiteral("Custo"),
                                         QStringLiteral("Observação"), QStringLiteral("Vl.Contabil")});
    GridItem->verticalHeader()->setDefaultSectionSize(22);
    GridItem->horizontalHeader()->setStretchLastSection(true);
    il->addWidget(GridItem);
    lay->addWidget(items, 1);
    connect(GridItem, &QTableWidget::cellChanged, this, [this](int r, int c) { lineEdited(r, c); });

    auto *totals = new QGroupBox(QStringLiteral("Totais"), ClientArea());
    auto *tl = new QGridLayout(totals);
    int col = 0;
    auto total = [&](const char *name, const char *caption) {
        auto *e = new QLineEdit(totals);
        e->setObjectName(QString::fromLatin1(name));
        e->setAlignment(Qt::AlignRight);
        auto *l = new QLabel(QString::fromUtf8(caption), totals);
        l->setBuddy(e);
        tl->addWidget(l, 0, col);
        tl->addWidget(e, 1, col++);
        return e;
    };
    TOT_ICMS = total("TOT_ICMS", "ICMS");
    TOT_SUBST = total("TOT_SUBST", "ICMS Subst.");
    TOT_IPI = total("TOT_IPI", "IPI");
    TOT_OUTRO = total("TOT_OUTRO", "Outros");
    TOT_VALOR_CONTABIL = total("TOT_VALOR_CONTABIL", "&Valor Contábil");
    for (QLineEdit *e : {TOT_ICMS, TOT_SUBST, TOT_IPI, TOT_OUTRO})
        e->setEnabled(false);
    lay->addWidget(totals);
    // The transfer's cost centre: kept hidden, nothing sets it.
    editCusto = new QLineEdit(QStringLiteral("0"), ClientArea());
    editCusto->setObjectName(QStringLiteral("editCusto"));
    editCusto->hide();

    btnFinalizar = new QPushButton(QStringLiteral("&Finalizar"), this);
    btnFinalizar->setObjectName(QStringLiteral("btnFinalizar"));
    btnFinalizar->setEnabled(false);
    ButtonBar()->insertWidget(0, btnFinalizar);
    connect(btnFinalizar, &QPushButton::clicked, this, [this] { btnFinalizarClick(); });
}

bool TsysDlgTransferencia::Prepare(const QList<TransferLine> &saleLines, int personId, const QDate &exercicio,
                                   QChar entryDigit)
{
    m_exercicio = exercicio;
    m_entryTaxes = RegimeTaxesOf(*sysDataModules_Fiscal->tbImposto_Entrada);
    db::Connection &conn = sysDataModules->conn();
    const QList<TransferBranch> branches =
        BranchTransfer::DestinationBranches(conn, sysControl->UserId, sysControl->Empresa, sysControl->Estabelecimento,
                                            exercicio);
    if (branches.isEmpty()) {
        ShowWarning(BranchTransfer::NoBranch);
        return false;
    }
    m_filling = true;
    for (const TransferBranch &b : branches) {
        comboCodEmp->addItem(QString::number(b.id), b.id);
        comboNomEmp->addItem(b.name, b.id);
    }
    comboCodEmp->setCurrentIndex(-1);
    comboNomEmp->setCurrentIndex(-1);
    if (branches.size() == 1) {
        Transfer.destinationBranch = branches.first().id;
        select(comboCodEmp, comboNomEmp, Transfer.destinationBranch);
        comboCodEmp->setEnabled(false);
        comboNomEmp->setEnabled(false);
    }
    db::Statement q(conn, QStringLiteral("select id_representante, re_razao_social from representante"
                                         " where id_empresa = :e and re_tipo in ('0', '1') order by re_razao_social"));
    q.bind(QStringLiteral("e"), int(sysControl->Empresa));
    for (q.open(); q.next();) {
        const int id = int(q.value(0).toInt());
        comboCodRep->addItem(QString::number(id), id);
        comboNomRep->addItem(q.value(1).toString(), id);
    }
    comboCodRep->setCurrentIndex(-1);
    comboNomRep->setCurrentIndex(-1);
    Transfer.Prepare(saleLines, entryDigit);
    for (const TransferLine &l : Transfer.lines) {
        const QString error = Transfer.CheckLine(l);
        if (!error.isEmpty()) {
            m_filling = false;
            ShowError(error);
            return false;
        }
    }
    if (comboCodRep->findData(personId) >= 0) {
        Transfer.destinationPerson = personId;
        select(comboCodRep, comboNomRep, personId);
    }
    m_filling = false;
    showLines();
    UpdateFinishButton();
    return true;
}

void TsysDlgTransferencia::UpdateFinishButton()
{
    btnFinalizar->setEnabled(Transfer.CanFinish());
}

void TsysDlgTransferencia::ChooseBranch(int branchId)
{
    Transfer.destinationBranch = branchId;
    select(comboCodEmp, comboNomEmp, branchId);
    UpdateFinishButton();
    if (Transfer.CanFinish())
        ChoosePerson(Transfer.destinationPerson);
}

void TsysDlgTransferencia::ChoosePerson(int personId)
{
    Transfer.destinationPerson = personId;
    select(comboCodRep, comboNomRep, personId);
    UpdateFinishButton();
    if (!btnFinalizar->isEnabled())
        return;
    TsysDataModules_Fiscal &f = *sysDataModules_Fiscal;
    const int empresa = sysControl->Empresa;
    const QString personUf = f.Get_Representante(empresa, personId, QStringLiteral("ID_UF"), QString()).toString();
    const Money personRate =
        f.Get_Representante(empresa, personId, QStringLiteral("UF_ALIQUOTA_EXT"), QVariant::fromValue(Money()))
            .value<Money>();
    const QDate first = PeriodDate(false);
    const QString branchUf =
        f.Get_Filial(empresa, Transfer.destinationBranch, first, QStringLiteral("ID_UF"), QString()).toString();
    const Money branchRate =
        f.Get_Filial(empresa, Transfer.destinationBranch, first, QStringLiteral("UF_ALIQUOTA_INT"),
                     QVariant::fromValue(Money()))
            .value<Money>();
    Transfer.ApplyDestination(personUf, personRate, branchUf, branchRate, m_entryTaxes);
    showLines();
}

void TsysDlgTransferencia::showLines()
{
    m_filling = true;
    GridItem->setRowCount(int(Transfer.lines.size()));
    for (int r = 0; r < Transfer.lines.size(); ++r) {
        const TransferLine &l = Transfer.lines[r];
        const QString taxName =
            sysDataModules_Fiscal->Get_Imposto(l.taxId, QStringLiteral("IM_DESCRICAO"), QString::number(l.taxId)).toString();
        const QStringList cells = {taxName, l.cfop, amount(l.base), amount(l.rate), amount(l.tax), amount(l.isentas),
                                   amount(l.outras), l.configuracaoContabil.toString(), l.custo.toString(),
                                   l.observacao, amount(l.contabil)};
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (c >= ColBase && c <= ColOutras || c == ColContabil)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == ColImposto || c == ColContabil)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            GridItem->setItem(r, c, item);
        }
    }
    GridItem->resizeColumnsToContents();
    m_filling = false;
    RecalcTotais();
}

void TsysDlgTransferencia::lineEdited(int row, int column)
{
    if (m_filling || row < 0 || row >= Transfer.lines.size())
        return;
    TransferLine l = Transfer.lines[row];
    const QString text = GridItem->item(row, column)->text();
    switch (column) {
    case ColCfop: l.cfop = text.trimmed(); break;
    case ColBase: l.base = amountOf(text); break;
    case ColAliq: l.rate = amountOf(text); break;
    case ColImpostoValor: l.tax = amountOf(text); break;
    case ColIsentas: l.isentas = amountOf(text); break;
    case ColOutras: l.outras = amountOf(text); break;
    case ColObs: l.observacao = text; break;
    default: return;
    }
    // A typed base or rate recomputes the tax.
    if ((column == ColBase || column == ColAliq) && l.rate > Money())
        l.tax = l.base.percent(l.rate);
    const QString error = Transfer.CheckLine(l);
    if (!error.isEmpty()) {
        ShowError(error);
        showLines();
        return;
    }
    Transfer.lines[row] = l;
    showLines();
}

void TsysDlgTransferencia::RecalcTotais()
{
    const TransferTotals t = Transfer.Totals(m_entryTaxes);
    TOT_ICMS->setText(amount(t.icms));
    TOT_SUBST->setText(amount(t.subst));
    TOT_IPI->setText(amount(t.ipi));
    TOT_OUTRO->setText(amount(t.outro));
    TOT_VALOR_CONTABIL->setText(amount(t.contabil));
}

TransferTotals TsysDlgTransferencia::Totals() const
{
    return {amountOf(TOT_ICMS->text()), amountOf(TOT_SUBST->text()), amountOf(TOT_IPI->text()),
            amountOf(TOT_OUTRO->text()), amountOf(TOT_VALOR_CONTABIL->text())};
}

void TsysDlgTransferencia::btnFinalizarClick()
{
    if (Transfer.lines.isEmpty()) {
        ShowError(BranchTransfer::NoLine);
        return;
    }
    done(QDialog::Accepted);
}

int TsysDlgTransferencia::Run()
{
    if (runner())
        return runner()(*this);
    return exec();
}

void TsysDlgTransferencia::SetRunner(Runner r)
{
    runner() = std::move(r);
}

void TsysDlgTransferencia::done(int result)
{
    QDialog::done(result);
}
