#include "framework/dataset/DataSetModel.h"

#include "framework/db/DbError.h"
#include "framework/routines/SysError.h"

#include <climits>

DataSetModel::DataSetModel(MemoryDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent)
{
    setDataSet(dataSet);
}

void DataSetModel::setDataSet(MemoryDataSet *dataSet)
{
    for (const auto &c : m_links)
        disconnect(c);
    m_links.clear();
    beginResetModel();
    m_dueFirst = m_dueLast = -1;
    m_ds = dataSet;
    readShape();
    endResetModel();
    if (!m_ds)
        return;
    // The model keeps its own row count, moved between the dataset's before and after signals.
    m_links << connect(m_ds, &MemoryDataSet::rowAboutToBeInserted, this,
                       [this](int row) { beginInsertRows({}, row, row); });
    // Rows waiting to be told move with an insertion or removal before them: the rest of the
    // table is told then.
    auto shift = [this](int row) {
        if (m_dueFirst >= 0) {
            m_dueFirst = qMin(m_dueFirst, row);
            m_dueLast = INT_MAX;
        }
    };
    m_links << connect(m_ds, &MemoryDataSet::rowInserted, this, [this, shift](int row) {
        ++m_rows;
        endInsertRows();
        shift(row);
    });
    m_links << connect(m_ds, &MemoryDataSet::rowAboutToBeRemoved, this,
                       [this](int row) { beginRemoveRows({}, row, row); });
    m_links << connect(m_ds, &MemoryDataSet::rowRemoved, this, [this, shift](int row) {
        --m_rows;
        endRemoveRows();
        shift(row);
    });
    // Rows read on (the next rows of a query read as the view scrolls) come at the end.
    m_links << connect(m_ds, &MemoryDataSet::rowsAboutToBeAppended, this,
                       [this](int first, int last) { beginInsertRows({}, first, last); });
    m_links << connect(m_ds, &MemoryDataSet::rowsAppended, this, [this](int first, int last) {
        m_rows += last - first + 1;
        endInsertRows();
    });
    m_links << connect(m_ds, &MemoryDataSet::rowChanged, this, [this](int row) {
        if (row < 0 || row >= m_rows || m_columns.isEmpty())
            return;
        m_dueFirst = m_dueFirst < 0 ? row : qMin(m_dueFirst, row);
        m_dueLast = qMax(m_dueLast, row);
        if (m_ds->controlsHeld())
            return;
        if (m_ds->isEditing() && row == m_ds->currentRow()) {
            // The row is told when it is posted; what is left unposted when control returns to
            // the event loop is told then.
            if (!m_flushQueued) {
                m_flushQueued = true;
                QMetaObject::invokeMethod(this, [this] {
                    m_flushQueued = false;
                    flushUnlessHeld();
                }, Qt::QueuedConnection);
            }
            return;
        }
        flushUnlessHeld();
    });
    m_links << connect(m_ds, &MemoryDataSet::controlsReleased, this, [this] { flushUnlessHeld(); });
    // Another row or a new edit: what waits is told first. (A post tells its row right after
    // the state changes back to browse.)
    m_links << connect(m_ds, &MemoryDataSet::stateChanged, this, [this](DataSetState state) {
        if (state != DataSetState::Browse)
            flushUnlessHeld();
    });
    m_links << connect(m_ds, &MemoryDataSet::currentRowChanged, this, [this] { flushUnlessHeld(); });
    m_links << connect(m_ds, &MemoryDataSet::dataReset, this, &DataSetModel::rowsReset);
    m_links << connect(m_ds, &MemoryDataSet::structureChanged, this, &DataSetModel::resetAll);
}

void DataSetModel::flushUnlessHeld()
{
    if (m_dueFirst < 0 || !m_ds || m_ds->controlsHeld())
        return;
    const int first = m_dueFirst, last = qMin(m_dueLast, m_rows - 1);
    m_dueFirst = m_dueLast = -1;
    if (first <= last && !m_columns.isEmpty())
        emit dataChanged(index(first, 0), index(last, int(m_columns.size()) - 1));
}

void DataSetModel::resetAll()
{
    m_dueFirst = m_dueLast = -1;
    beginResetModel();
    readShape();
    endResetModel();
}

// New rows under the same columns (a detail opened again for the next record, a search run
// again): the rows are told as gone and come, and the views keep their columns as they were
// (widths, order), instead of laying every column out again.
void DataSetModel::rowsReset()
{
    if (!m_ds || m_columns.isEmpty() || visibleColumns() != m_columns) {
        resetAll();
        return;
    }
    m_dueFirst = m_dueLast = -1;
    if (m_rows > 0) {
        beginRemoveRows({}, 0, m_rows - 1);
        m_rows = 0;
        endRemoveRows();
    }
    if (const int now = m_ds->recordCount(); now > 0) {
        beginInsertRows({}, 0, now - 1);
        m_rows = now;
        endInsertRows();
        // Told as new values too: a column sized to its contents measures them again.
        emit dataChanged(index(0, 0), index(now - 1, int(m_columns.size()) - 1));
    }
}

QVector<int> DataSetModel::visibleColumns() const
{
    QVector<int> columns;
    if (m_ds)
        for (int i = 0; i < m_ds->fieldCount(); ++i)
            if (m_ds->field(i).isVisible())
                columns << i;
    return columns;
}

void DataSetModel::readShape()
{
    m_columns = visibleColumns();
    m_rows = m_ds ? m_ds->recordCount() : 0;
}

DataField *DataSetModel::fieldAt(int column) const
{
    if (!m_ds || column < 0 || column >= m_columns.size())
        return nullptr;
    return &m_ds->field(m_columns[column]);
}

int DataSetModel::columnOf(const QString &fieldName) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (fieldAt(c)->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    DataField *f = fieldAt(index.column());
    // (Rows told as going are gone from the dataset already.)
    if (!f || index.row() >= m_rows || index.row() >= m_ds->recordCount())
        return {};
    const QVariant v = m_ds->valueAt(index.row(), f->index());
    switch (role) {
    case Qt::DisplayRole:
        if (const Choices *c = choicesOfField(f->index()); c && v.isValid()) {
            const auto it = c->captionOf.constFind(keyText(v));
            if (it != c->captionOf.constEnd())
                return it.value();
        }
        if (!m_formats.isEmpty()) {
            const auto format = m_formats.constFind(f->fieldName().toUpper());
            if (format != m_formats.constEnd())
                return (*format)(v);
        }
        return f->displayTextOf(v);
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole:
        // A key shown by its description reads as a text.
        if (m_choices.contains(f->fieldName().toUpper()))
            return {};
        if (fieldtypes::isInteger(f->dataType()) || fieldtypes::isFloatLike(f->dataType()))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (DataField *f = fieldAt(section))
            return f->displayLabel();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    DataField *f = fieldAt(index.column());
    if (f && !f->isReadOnly() && f->kind() == FieldKind::Data)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    DataField *f = fieldAt(index.column());
    if (!f || role != Qt::EditRole || index.row() >= m_rows)
        return false;
    try {
        if (m_ds->currentRow() != index.row())
            m_ds->setCurrentRow(index.row());
        if (!m_ds->isEditing())
            m_ds->edit();
        // A text from the view's editor is what a person typed ("1.500" is one thousand five hundred).
        if (value.typeId() == QMetaType::QString)
            f->setAsString(value.toString());
        else
            f->setValue(value);
        m_lastError.clear();
        return true;
    } catch (const DataSetError &e) {
        m_lastError = e.message();
        return false;
    } catch (const std::exception &e) {
        // A refused edit (no right, a hook's objection) must not escape into the view.
        m_lastError = QString::fromUtf8(e.what());
        return false;
    }
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_ds && m_ds->isActive() && m_ds->canFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    try {
        m_ds->fetchMore();
    } catch (const std::exception &e) {
        // Called from the view's own events: the failure must not cross them.
        m_lastError = errorText(e);
        emit fetchFailed(m_lastError);
    }
}

// ------------------------------------------------------------------------- look-ups and pick lists

QString DataSetModel::keyText(const QVariant &v)
{
    // Keys compare by their text: a look-up query may read an integer key as a larger type,
    // a text key may come with trailing blanks (CHAR columns).
    return v.isValid() ? DataField::textOf(v).trimmed() : QString();
}

void DataSetModel::SetLookupColumn(const QString &fieldName, MemoryDataSet *list, const QString &keyField,
                                   const QString &displayField, const QString &descriptionField)
{
    Choices c;
    c.list = list;
    c.keyField = keyField;
    c.displayField = displayField;
    c.descriptionField = descriptionField;
    m_choices.insert(fieldName.toUpper(), c);
    if (list) {
        auto stale = [this, key = fieldName.toUpper()] {
            auto it = m_choices.find(key);
            if (it == m_choices.end())
                return;
            it->stale = true;
            if (m_rows > 0 && !m_columns.isEmpty())
                emit dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
        };
        m_choiceLinks << connect(list, &MemoryDataSet::dataReset, this, stale);
        m_choiceLinks << connect(list, &MemoryDataSet::rowInserted, this, stale);
        m_choiceLinks << connect(list, &MemoryDataSet::rowsAppended, this, stale);
        m_choiceLinks << connect(list, &MemoryDataSet::rowRemoved, this, stale);
        m_choiceLinks << connect(list, &MemoryDataSet::rowChanged, this, stale);
    }
    beginResetModel();
    endResetModel();
}

void DataSetModel::SetColumnFormat(const QString &fieldName, std::function<QString(const QVariant &)> format)
{
    beginResetModel();
    if (format)
        m_formats.insert(fieldName.toUpper(), std::move(format));
    else
        m_formats.remove(fieldName.toUpper());
    endResetModel();
}

void DataSetModel::SetPickListColumn(const QString &fieldName, const PickList &items)
{
    Choices c;
    c.items = items;
    for (const auto &item : items)
        c.captionOf.insert(keyText(item.second), item.first);
    c.stale = false;
    m_choices.insert(fieldName.toUpper(), c);
    beginResetModel();
    endResetModel();
}

void DataSetModel::refreshChoices(Choices &c) const
{
    if (!c.stale)
        return;
    c.stale = false;
    if (!c.list)
        return;
    c.items.clear();
    c.captionOf.clear();
    MemoryDataSet *list = c.list.data();
    const DataField *key = list->findField(c.keyField);
    const DataField *shown = list->findField(c.displayField);
    const DataField *described = c.descriptionField.isEmpty() ? nullptr : list->findField(c.descriptionField);
    if (!list->isActive() || !key || !shown)
        return;
    for (int row = 0; row < list->recordCount(); ++row) {
        const QVariant k = list->valueAt(row, key->index());
        const QString caption = shown->displayTextOf(list->valueAt(row, shown->index()));
        // A bare code says nothing to whom does not know it by heart: its description beside.
        if (described)
            c.items.append({caption.trimmed() + QStringLiteral(" - ")
                                + described->displayTextOf(list->valueAt(row, described->index())).trimmed(),
                            k});
        else
            c.items.append({caption, k});
        c.captionOf.insert(keyText(k), caption);
    }
}

const DataSetModel::Choices *DataSetModel::choicesOfField(int fieldIndex) const
{
    if (m_choices.isEmpty() || !m_ds)
        return nullptr;
    auto it = m_choices.find(m_ds->field(fieldIndex).fieldName().toUpper());
    if (it == m_choices.end())
        return nullptr;
    refreshChoices(*it);
    return &*it;
}

PickList DataSetModel::ChoicesOf(int column) const
{
    const DataField *f = fieldAt(column);
    const Choices *c = f ? choicesOfField(f->index()) : nullptr;
    return c ? c->items : PickList();
}

bool DataSetModel::IsCodeList(int column) const
{
    const DataField *f = fieldAt(column);
    const auto it = f ? m_choices.constFind(f->fieldName().toUpper()) : m_choices.constEnd();
    return it != m_choices.constEnd() && it->list && !it->descriptionField.isEmpty();
}

bool DataSetModel::HasChoices(int column) const
{
    const DataField *f = fieldAt(column);
    return f && m_choices.contains(f->fieldName().toUpper());
}
