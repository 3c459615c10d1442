#pragma once
// DataSetModel shows a MemoryDataSet in an item view: a row per record, a column per visible field,
// headers from the fields' display labels. Edits from the view go through the dataset
// (moving to the row, starting an edit, coercing the value), so the dataset's rules and hooks
// apply as for any other change; the edited row is posted when the cursor leaves it.
//
// A column may show a description in place of the key its field stores:
//   - a look-up column reads the description from another dataset (a look-up query), by the
//     key; it follows that dataset when it is reopened (Tag 90 look-ups after a save);
//   - a pick-list column reads it from a fixed list of (caption, value) pairs.
// The view's editor offers the same choices (ChoicesOf) and writes the chosen key
// (framework/register/GridLookups.h). A key that is not among the choices shows as it is.
//
// Changed rows are told to the view once per batch: while the dataset holds its controls
// (MemoryDataSet::holdControls), when the hold ends; the row being edited (each value typed
// may set several through the rules), when it is posted, when the cursor moves or another
// edit starts, or when control returns to the event loop, whichever comes first (the view
// repaints only there). The values themselves are read from the dataset, always current. Rows inserted and
// removed are told at once.
//
// A dataset that reads its rows as they are needed (SqlQuery::setFetchBatch) is read further
// when the view asks (canFetchMore, fetchMore: a view scrolled to its last row); a failure to
// read is not let into the view's event: the rows stop there, and fetchFailed tells the screen.

#include "framework/dataset/MemoryDataSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <functional>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QVector>

// (caption, stored value) pairs of a drop-down list.
using PickList = QList<QPair<QString, QVariant>>;

class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataSetModel(MemoryDataSet *dataSet = nullptr, QObject *parent = nullptr);

    void setDataSet(MemoryDataSet *dataSet);
    MemoryDataSet *dataSet() const { return m_ds; }
    // The field shown in a column (nullptr outside the range).
    DataField *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The text of the last refused edit (a value that does not fit the field).
    QString lastError() const { return m_lastError; }

    // The field's column shows the displayField of the list's row whose keyField equals it.
    // With a descriptionField the list is one of codes (CFOPs): the cell shows the code, the
    // drop-down "code - description", and the code may be typed (IsCodeList).
    void SetLookupColumn(const QString &fieldName, MemoryDataSet *list, const QString &keyField,
                         const QString &displayField, const QString &descriptionField = QString());
    // The field's column shows the caption of its value.
    void SetPickListColumn(const QString &fieldName, const PickList &items);
    // The field's column shows its values through a format of the screen's own (a month as
    // "março/2024", a CNPJ through its mask) instead of the field's display text.
    void SetColumnFormat(const QString &fieldName, std::function<QString(const QVariant &)> format);

    // The choices of a column, as (description, key); empty for a plain column.
    PickList ChoicesOf(int column) const;
    bool HasChoices(int column) const;
    // A look-up of codes with their descriptions beside them (SetLookupColumn's descriptionField).
    bool IsCodeList(int column) const;

signals:
    // The next rows could not be read (the message of the failure).
    void fetchFailed(const QString &message);

private:
    struct Choices
    {
        QPointer<MemoryDataSet> list;   // null for a pick list
        QString keyField;
        QString displayField;
        QString descriptionField;       // shown beside the caption in the drop-down
        PickList items;                 // a pick list's items, or the look-up's rows read last
        QHash<QString, QString> captionOf;
        bool stale = true;
    };
    // Another set of columns (or another dataset): the model is reset.
    void resetAll();
    // New rows under the same columns: told as rows gone and come.
    void rowsReset();
    // The visible fields as columns and the row count, from the dataset (none without one).
    void readShape();
    QVector<int> visibleColumns() const;
    void flushUnlessHeld();
    const Choices *choicesOfField(int fieldIndex) const;
    void refreshChoices(Choices &c) const;
    static QString keyText(const QVariant &v);
    QPointer<MemoryDataSet> m_ds;
    QVector<int> m_columns;   // field indexes of the visible fields
    int m_rows = 0;
    QString m_lastError;
    QList<QMetaObject::Connection> m_links;
    int m_dueFirst = -1, m_dueLast = -1;   // changed rows not told to the view yet
    bool m_flushQueued = false;
    // By upper-case field name; mutable: a look-up reads its list when first asked.
    mutable QHash<QString, Choices> m_choices;
    QList<QMetaObject::Connection> m_choiceLinks;
    QHash<QString, std::function<QString(const QVariant &)>> m_formats;   // by upper-case field name
};
