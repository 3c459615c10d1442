/*
 * Lets the user tick which fields carry into the next record and set a standard value for each,
 * then returns the rows to the table. Edit builds the dialog from TSysTable::DuplicateChoices only
 * once, runs it through run(), and on OK reads every row back through the row accessors. Each row
 * keeps its validation command pointer under CommandRole in column 0. The modal loop and the input
 * prompt can both be replaced through static hooks.
 */
#include "framework/register/DuplicatesDialog.h"
#include "framework/mainwin/DialogRunner.h"
#include "framework/mainwin/ScreenFactory.h"

#include "framework/dataset/RegisterTable.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
TDuplicateDlg::InputBox &inputBox()
{
    // One hook shared by every dialog; while it is empty, QInputDialog asks for the value.
    static TDuplicateDlg::InputBox b;
    return b;
}
// The role that holds each row's command pointer in column 0, stored as void* in a QVariant.
constexpr int CommandRole = Qt::UserRole + 1;
} // namespace

TDuplicateDlg::TDuplicateDlg(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Duplicações"));
    FieldView = new QTreeWidget(this);
    FieldView->setColumnCount(2);
    FieldView->setHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Valor")});
    FieldView->setColumnWidth(0, 200);
    FieldView->setColumnWidth(1, 100);
    FieldView->setRootIsDecorated(false);
    // Values are never typed into the cell; they change only through the double-click prompt or
    // setRowValue.
    FieldView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FieldView->setSortingEnabled(false);
    FieldView->header()->setSectionsClickable(false);
    FieldView->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(FieldView, &QTreeWidget::itemDoubleClicked, this, [this] { FieldViewDblClick(); });

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setDefault(true);
    btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FieldView);
    layout->addLayout(buttons);
    resize(340, 300);
}

void TDuplicateDlg::addRow(const QString &caption, const QString &value, bool checked,
                           TValidCommand *command)
{
    auto *item = new QTreeWidgetItem(FieldView, {caption, value});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // Only the raw pointer is stored, so the command must outlive the row that refers to it.
    item->setData(0, CommandRole, QVariant::fromValue(static_cast<void *>(command)));
}

int TDuplicateDlg::rowCount() const { return FieldView->topLevelItemCount(); }

// Like the other row accessors, row must lie between 0 and rowCount() - 1, because topLevelItem
// returns null outside that range.
TValidCommand *TDuplicateDlg::rowCommand(int row) const
{
    return static_cast<TValidCommand *>(FieldView->topLevelItem(row)->data(0, CommandRole).value<void *>());
}

QString TDuplicateDlg::rowCaption(int row) const { return FieldView->topLevelItem(row)->text(0); }

bool TDuplicateDlg::rowChecked(int row) const
{
    return FieldView->topLevelItem(row)->checkState(0) == Qt::Checked;
}

void TDuplicateDlg::setRowChecked(int row, bool checked)
{
    FieldView->topLevelItem(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QString TDuplicateDlg::rowValue(int row) const { return FieldView->topLevelItem(row)->text(1); }

void TDuplicateDlg::setRowValue(int row, const QString &value)
{
    FieldView->topLevelItem(row)->setText(1, value);
}

void TDuplicateDlg::FieldViewDblClick()
{
    // The current item is used rather than the clicked one; with single selection, a double click
    // has already made the clicked row current.
    QTreeWidgetItem *item = FieldView->currentItem();
    if (!item)
        return;
    QString value = item->text(1);
    const QString title = QStringLiteral("Padronização");
    const QString prompt = QStringLiteral("Digite o Valor Padrão");
    bool ok = false;
    if (inputBox()) {
        // The hook edits value in place and returns whether it was accepted; on cancel the row
        // keeps its old text.
        ok = inputBox()(title, prompt, value);
    } else {
        value = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, value, &ok);
    }
    if (ok)
        item->setText(1, value);
}

int TDuplicateDlg::run()
{
    return DialogRunner<TDuplicateDlg>::run(*this);
}

void TDuplicateDlg::setRunner(Runner r) { DialogRunner<TDuplicateDlg>::set(std::move(r)); }
void TDuplicateDlg::setInputBox(InputBox b) { inputBox() = std::move(b); }

void TDuplicateDlg::Edit(TSysTable &table, std::unique_ptr<TDuplicateDlg> &dialog)
{
    // Rows are filled only on the first build, so a kept dialog shows the user's last ticks and
    // values rather than rereading the table.
    if (!dialog) {
        dialog = MakeKeptDialog<TDuplicateDlg>();
        for (const TSysTable::DuplicateChoice &c : table.DuplicateChoices())
            dialog->addRow(c.caption, c.value, c.carried, c.command);
    }
    // A rejected dialog leaves the table untouched, but the edits stay in the kept dialog.
    if (dialog->run() != QDialog::Accepted)
        return;
    std::vector<TSysTable::DuplicateChoice> answers;
    // Answers follow row order, which is the order in which DuplicateChoices supplied them.
    for (int row = 0; row < dialog->rowCount(); ++row)
        answers.push_back({dialog->rowCaption(row), dialog->rowValue(row), dialog->rowChecked(row),
                           dialog->rowCommand(row)});
    table.ApplyDuplicateChoices(answers);
}
