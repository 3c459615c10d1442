#pragma once
// GridChoiceDelegate: the editor of the look-up and pick-list columns of a DataSetModel grid
// (DataSetModel::SetLookupColumn, SetPickListColumn). The cell shows the description; editing
// it opens a drop-down of the column's choices and writes the chosen key into the field. Number
// and date columns are typed as texts in the screens' forms ("1234,56", "31/12/2024"); a value
// the field refuses (a text in a number cell, a date that does not exist) is told in an error
// box and the cell keeps what it held. Text columns keep the view's usual editor.
//
//   model->SetLookupColumn("ID_IMPOSTO", qryImpostos, "ID_IMPOSTO", "IM_DESCRICAO");
//   model->SetPickListColumn("IR_PERIODO", {{"Mensal", "M"}, ...});
//   InstallGridChoices(gridImpostos);

#include "framework/dataset/DataSetModel.h"

#include <QStyledItemDelegate>

class QTableView;

class GridChoiceDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit GridChoiceDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// Gives the view (whose model is a DataSetModel) the delegate above.
void InstallGridChoices(QTableView *view);
