#include "framework/register/GridLookups.h"

#include "framework/routines/MessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>

namespace {

const DataSetModel *modelOf(const QModelIndex &index)
{
    return qobject_cast<const DataSetModel *>(index.model());
}

QString keyText(const QVariant &v)
{
    return v.isValid() ? DataField::textOf(v).trimmed() : QString();
}

// Numbers and dates are typed as texts in the forms the screens show ("1234,56", "dd/MM/yyyy"):
// the view's own editor would start an amount empty and a spin box would write 0 for an empty
// code; the dataset reads the text strictly, so that a text in a number cell or a date that does
// not exist is told (and an emptied cell is empty).
bool editedAsText(const QModelIndex &index)
{
    const DataSetModel *model = modelOf(index);
    const DataField *f = model ? model->fieldAt(index.column()) : nullptr;
    return f && (fieldtypes::isExact(f->dataType()) || fieldtypes::isDateLike(f->dataType())
                 || fieldtypes::isInteger(f->dataType()));
}

} // namespace

GridChoiceDelegate::GridChoiceDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *GridChoiceDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const DataSetModel *model = modelOf(index);
    if (model && !model->HasChoices(index.column()) && editedAsText(index)) {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("gridText"));
        edit->setFrame(false);
        return edit;
    }
    if (!model || !model->HasChoices(index.column()))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("gridChoice"));
    // The first item clears the cell (a key may be optional).
    combo->addItem(QString(), QVariant());
    for (const auto &item : model->ChoicesOf(index.column()))
        combo->addItem(item.first, item.second);
    return combo;
}

void GridChoiceDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (auto *edit = qobject_cast<QLineEdit *>(editor); edit && editedAsText(index)) {
        const QVariant v = index.data(Qt::EditRole);
        edit->setText(v.isValid() ? DataField::textOf(v) : QString());
        return;
    }
    if (!combo) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QString key = keyText(index.data(Qt::EditRole));
    int at = 0;
    for (int i = 1; i < combo->count(); ++i)
        if (keyText(combo->itemData(i)) == key) {
            at = i;
            break;
        }
    combo->setCurrentIndex(at);
}

void GridChoiceDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    bool accepted = true;
    if (auto *edit = qobject_cast<QLineEdit *>(editor); edit && editedAsText(index)) {
        const QString text = edit->text().trimmed();
        accepted = model->setData(index, text.isEmpty() ? QVariant() : QVariant(text), Qt::EditRole);
    } else if (!combo) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    } else {
        accepted = model->setData(index, combo->currentData(), Qt::EditRole);
    }
    // A refused value is told; the cell keeps what it held.
    const auto *m = qobject_cast<const DataSetModel *>(model);
    if (!accepted && m && !m->lastError().isEmpty())
        ShowError(m->lastError());
}

void InstallGridChoices(QTableView *view)
{
    if (view)
        view->setItemDelegate(new GridChoiceDelegate(view));
}
