#include "framework/register/GridLookups.h"

#include "framework/routines/MessageBoxes.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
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

// The letters and digits of a code: its dots and dashes are how it is written, not what it is.
QString codeCore(const QString &text)
{
    QString core;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            core += c.toUpper();
    return core;
}

} // namespace

int FindTypedCode(const PickList &choices, const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].first == text)
            return i;
    const QString core = codeCore(text);
    if (core.isEmpty())
        return -1;
    for (int i = 0; i < choices.size(); ++i)
        if (codeCore(keyText(choices[i].second)) == core)
            return i;
    return -1;
}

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
    if (model->IsCodeList(index.column())) {
        // Typed, not searched item by item: the list's own type-ahead took "1102" for the first
        // code starting with "1" (1.101), since the codes are written with their dot.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->setObjectName(QStringLiteral("gridCode"));
        // The list as wide as its longest "code - description", not as the narrow cell.
        QAbstractItemView *list = combo->view();
        list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() + 8);
    }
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
    } else if (combo->isEditable()) {
        const QString typed = combo->currentText().trimmed();
        const auto *m = qobject_cast<const DataSetModel *>(model);
        const PickList choices = m ? m->ChoicesOf(index.column()) : PickList();
        const int at = FindTypedCode(choices, typed);
        if (typed.isEmpty()) {
            accepted = model->setData(index, QVariant(), Qt::EditRole);
        } else if (at < 0) {
            ShowError(QStringLiteral("O código \"%1\" não existe na lista.").arg(typed));
            return;
        } else {
            accepted = model->setData(index, choices[at].second, Qt::EditRole);
        }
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
