#include "fiscal/entry/BranchTransferDialog.h"
#include "framework/mainwin/DialogRunner.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "fiscal/entry/TaxGridScreen.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {


enum Column { ColImposto, ColCfop, ColBase, ColAliq, ColImpostoValor, ColIsentas, ColOutras, ColKolvar, ColCusto,
              ColObs, ColContabil, ColumnCount };

QString amount(Money m)
{
    return display::formatNumber(QStringLiteral(",0.00"), m);
}

// The tax of a line: a choice among the exit taxes of the regime (the sale's own), the tax's id
// kept in the cell's user role.
class TaxColumnDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *combo = new QComboBox(parent);
        if (MemoryDataSet *taxes = sysDataModules_Fiscal ? sysDataModules_Fiscal->tbImposto_Saida : nullptr;
            taxes && taxes->isActive()) {
            const int id = taxes->fieldByName(QStringLiteral("ID_IMPOSTO")).index();
            const int name = taxes->fieldByName(QStringLiteral("IM_DESCRICAO")).index();
            for (int r = 0; r < taxes->recordCount(); ++r)
                combo->addItem(taxes->valueAt(r, name).toString(), taxes->valueAt(r, id).toInt());
        }
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        combo->setCurrentIndex(combo->findData(index.data(Qt::UserRole).toInt()));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentData(), Qt::UserRole);
    }
};

bool emptyCell(const QTableWidgetItem *item)
{
    if (!item || item->text().trimmed().isEmpty())
        return true;
    Money m;
    return display::parseAmount(item->text(), m) && m.isZero();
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
    GridItem->setItemDelegateForColumn(ColImposto, new TaxColumnDelegate(GridItem));
    GridItem->installEventFilter(this);

    auto *totals = new QGroupBox(QStringLiteral("Totais"), ClientArea());
    auto *tl = new QGridLayout(totals);
    int col = 0;
    auto total = [&](const char *name, const char *caption) {
        auto *e = new AmountEdit(2, totals);
        e->setObjectName(QString::fromLatin1(name));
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
    // The accounting value typed: the destination's rule on the lines, at once.
    connect(TOT_VALOR_CONTABIL, &QLineEdit::editingFinished, this, [this] { TypedContabil(); });
    // Enter in the choices and the typed value moves on (it never finishes the transfer).
    for (QWidget *w : {static_cast<QWidget *>(comboCodEmp), static_cast<QWidget *>(comboNomEmp),
                       static_cast<QWidget *>(comboCodRep), static_cast<QWidget *>(comboNomRep),
                       static_cast<QWidget *>(TOT_VALOR_CONTABIL)})
        w->installEventFilter(this);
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
    Transfer.Recompute(m_entryTaxes);
    for (const TransferLine &l : Transfer.lines) {
        const QString error = Transfer.CheckLine(l);
        if (!error.isEmpty()) {
            m_filling = false;
            ShowError(error);
            return false;
        }
    }
    // The entry is booked in the destination branch under the person that stands for this
    // branch there (the one with this branch's CNPJ); the sale's own person when there is none.
    const int branchPerson =
        BranchTransfer::PersonOfBranch(conn, sysControl->Empresa, sysControl->Estabelecimento, exercicio);
    const int proposed = comboCodRep->findData(branchPerson) >= 0 ? branchPerson : personId;
    if (comboCodRep->findData(proposed) >= 0) {
        Transfer.destinationPerson = proposed;
        select(comboCodRep, comboNomRep, proposed);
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
    Transfer.ApplyDestination(personUf, personRate, branchUf, branchRate, m_entryTaxes,
                              BranchTransfer::InterstateRate(sysDataModules->conn(), personUf, branchUf));
    showLines();
}

void TsysDlgTransferencia::showLines()
{
    m_filling = true;
    GridItem->setRowCount(int(Transfer.lines.size()));
    for (int r = 0; r < Transfer.lines.size(); ++r) {
        const TransferLine &l = Transfer.lines[r];
        const QString taxName =
            l.taxId > 0 ? sysDataModules_Fiscal->Get_Imposto(l.taxId, QStringLiteral("IM_DESCRICAO"), QString::number(l.taxId))
                              .toString()
                        : QString();
        const QStringList cells = {taxName, l.cfop, amount(l.base), amount(l.rate), amount(l.tax), amount(l.isentas),
                                   amount(l.outras), l.configuracaoContabil.toString(), l.custo.toString(),
                                   l.observacao, amount(l.contabil)};
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (c >= ColBase && c <= ColOutras || c == ColContabil)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == ColContabil)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (c == ColImposto)
                item->setData(Qt::UserRole, l.taxId);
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
    // An amount is read as every typed amount of the system; one that is not is told by its
    // column and the line stays as it was.
    auto amountIn = [&](Money &out) {
        QString message;
        if (display::readTypedAmount(text, GridItem->horizontalHeaderItem(column)->text(), out, &message)) {
            out = RoundValue(out, column == ColAliq ? 4 : 2);
            return true;
        }
        ShowError(message);
        return false;
    };
    bool ok = true;
    switch (column) {
    case ColImposto: l.taxId = GridItem->item(row, column)->data(Qt::UserRole).toInt(); break;
    case ColCfop: l.cfop = text.trimmed(); break;
    case ColBase: ok = amountIn(l.base); break;
    case ColAliq: ok = amountIn(l.rate); break;
    case ColImpostoValor: ok = amountIn(l.tax); break;
    case ColIsentas: ok = amountIn(l.isentas); break;
    case ColOutras: ok = amountIn(l.outras); break;
    case ColObs: l.observacao = text; break;
    default: return;
    }
    if (!ok) {
        showLines();
        return;
    }
    // A typed base or rate recomputes the tax (to the cent; none at rate 0), and so does another
    // tax on a line with a rate.
    if (column == ColBase || column == ColAliq || (column == ColImposto && l.rate > Money()))
        l.tax = entry::LineTax(l.base, l.rate);
    const QString error = Transfer.CheckLine(l);
    if (!error.isEmpty()) {
        ShowError(error);
        showLines();
        return;
    }
    Transfer.lines[row] = l;
    Transfer.Recompute(m_entryTaxes);
    showLines();
}

void TsysDlgTransferencia::AppendLine()
{
    Transfer.lines.append(TransferLine{});
    showLines();
    const int row = int(Transfer.lines.size()) - 1;
    GridItem->setCurrentCell(row, ColImposto);
    GridItem->setFocus();
}

void TsysDlgTransferencia::RecalcTotais()
{
    const TransferTotals t = Transfer.Totals(m_entryTaxes);
    TOT_ICMS->SetValue(t.icms);
    TOT_SUBST->SetValue(t.subst);
    TOT_IPI->SetValue(t.ipi);
    TOT_OUTRO->SetValue(t.outro);
    TOT_VALOR_CONTABIL->SetValue(t.contabil);
}

TransferTotals TsysDlgTransferencia::Totals() const
{
    // What the entry's lines give: the header written states no other value.
    return Transfer.Totals(m_entryTaxes);
}

QString TsysDlgTransferencia::DestinationDifferenceParameter() const
{
    if (!sysDataModules_Fiscal || !sysControl || Transfer.destinationBranch < 1)
        return QStringLiteral("N");
    return sysDataModules_Fiscal
        ->Get_ParametroFilial(sysControl->Empresa, Transfer.destinationBranch, QStringLiteral("PAR_DIFERENCA_CONTABIL"),
                              QStringLiteral("N"))
        .toString();
}

bool TsysDlgTransferencia::TypedContabil()
{
    Money typed;
    if (!TOT_VALOR_CONTABIL->Typed())
        return true;
    if (!TOT_VALOR_CONTABIL->Take(typed))
        return false;
    const Money sum = Transfer.Totals(m_entryTaxes).contabil;
    if (typed.inCents() == sum) {
        RecalcTotais();
        return true;
    }
    bool refused = false;
    if (Transfer.ApplyTypedContabil(typed, DestinationDifferenceParameter(), m_entryTaxes, &refused)) {
        showLines();
        return true;
    }
    ShowError(refused ? entry::DifferenceRefusedMessage(typed, sum) : entry::ContabilMismatchMessage(typed, sum));
    return false;
}

void TsysDlgTransferencia::btnFinalizarClick()
{
    if (Transfer.lines.isEmpty()) {
        ShowError(BranchTransfer::NoLine);
        return;
    }
    const QStringList incomplete = Transfer.IncompleteLines();
    if (!incomplete.isEmpty()) {
        ShowError(incomplete.join(QLatin1Char('\n')));
        return;
    }
    // A typed accounting value the lines do not give keeps the dialog open.
    if (!TypedContabil())
        return;
    done(QDialog::Accepted);
}

bool TsysDlgTransferencia::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() != QEvent::KeyPress)
        return TsysFormDialogo::eventFilter(watched, e);
    auto *k = static_cast<QKeyEvent *>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (watched == GridItem) {
        if (k->key() == Qt::Key_Insert) {
            AppendLine();
            return true;
        }
        if ((enter || k->key() == Qt::Key_Tab) && !(k->modifiers() & Qt::ShiftModifier) && GridItem->currentRow() >= 0) {
            // From the first columns to the next one still empty, up to "Vl. Outras".
            const int row = GridItem->currentRow();
            const int next = entry::NextEmptyColumn(GridItem->currentColumn(), ColIsentas - 1, ColOutras,
                                                    [&](int c) { return emptyCell(GridItem->item(row, c)); });
            if (next >= 0) {
                GridItem->setCurrentCell(row, next);
                return true;
            }
        }
        // Enter never reaches the dialog's buttons from the grid: it moves on like Tab.
        if (enter && GridItem->currentRow() >= 0) {
            if (GridItem->currentColumn() + 1 < GridItem->columnCount())
                GridItem->setCurrentCell(GridItem->currentRow(), GridItem->currentColumn() + 1);
            return true;
        }
        return TsysFormDialogo::eventFilter(watched, e);
    }
    if (enter) {
        if (watched == TOT_VALOR_CONTABIL && !TypedContabil())
            return true;
        entry::FocusAfter(static_cast<QWidget *>(watched));
        return true;
    }
    return TsysFormDialogo::eventFilter(watched, e);
}

int TsysDlgTransferencia::Run()
{
    return DialogRunner<TsysDlgTransferencia>::run(*this);
}

void TsysDlgTransferencia::SetRunner(Runner r)
{
    DialogRunner<TsysDlgTransferencia>::set(std::move(r));
}

void TsysDlgTransferencia::done(int result)
{
    QDialog::done(result);
}
