#pragma once
// DataSetModel shows a MemoryDataSet in an item view: a row per record, a column per visible field,
// headers from the fields' display labels. Edits from the view go through the dataset
// (moving to the row, starting an edit, coercing the value), so the dataset's rules and hooks
// apply as for any other change; the edited row is posted when the cursor leaves it.

#include "framework/dataset/MemoryDataSet.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QVector>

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

    // The text of the last refused edit (a value that does not fit the field).
    QString lastError() const { return m_lastError; }

private:
    void rebuild();
    QPointer<MemoryDataSet> m_ds;
    QVector<int> m_columns;   // field indexes of the visible fields
    int m_rows = 0;
    QString m_lastError;
    QList<QMetaObject::Connection> m_links;
};
