#include "framework/register/GridLookups.h"

#include <QComboBox>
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

} // namespace

GridChoiceDelegate::GridChoiceDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *GridChoiceDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const DataSetModel *model = modelOf(index);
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
    if (!combo) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    model->setData(index, combo->currentData(), Qt::EditRole);
}

void InstallGridChoices(QTableView *view)
{
    if (view)
        view->setItemDelegate(new GridChoiceDelegate(view));
}
