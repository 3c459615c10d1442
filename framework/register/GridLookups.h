#pragma once
// GridChoiceDelegate: the editor of the look-up and pick-list columns of a DataSetModel grid
// (DataSetModel::SetLookupColumn, SetPickListColumn). The cell shows the description; editing
// it opens a drop-down of the column's choices and writes the chosen key into the field. Number
// and date columns are typed as texts in the screens' forms ("1234,56", "31/12/2024"); a value
// the field refuses (a text in a number cell, a date that does not exist) is told in an error
// box and the cell keeps what it held. Text columns keep the view's usual editor.
// A look-up of codes (DataSetModel::IsCodeList: CFOPs) is typed: the code, with or without its
// punctuation ("1102" or "1.102"), selects that code; a code not in the list is told and the
// cell keeps what it held. Its drop-down shows each code with its description.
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

// The choice a typed code stands for: the item whose caption is the text, else the one whose
// key has the same letters and digits ("1102" is "1.102"); -1 when none.
int FindTypedCode(const PickList &choices, const QString &typed);

// Gives the view (whose model is a DataSetModel) the delegate above.
void InstallGridChoices(QTableView *view);
