#pragma once
// EditGrid: the data-bound edit grid of the entry screens' details, on a DataSetModel with the
// look-up and pick-list columns of GridLookups.h. On top of a plain QTableView it gives
//   - title clicks by field name, with a picture per title (TitlePicture);
//   - a signal when the cursor leaves a column (the entry rules recompute a line there);
//   - a key hook that sees every key before the grid does and may consume it;
//   - the pending row posted when the focus leaves the grid (not into the grid's own editor),
//     so that a line typed and left behind is checked as it would be on Enter;
//   - the line's insertion and removal by keys and mouse alike (SetLineActions): Insert and
//     Delete, a context menu "Inserir linha"/"Excluir linha", a double click below the last
//     line, a hint drawn in the empty grid and the status bar's tip over the grid.
//
//   auto *grid = new EditGrid(qryItem, this);
//   grid->Model()->SetLookupColumn("ID_IMPOSTO", tbImposto, "ID_IMPOSTO", "IM_DESCRICAO");
//   grid->SetTitlePicture("IT_ALIQUOTA", icon);
//   connect(grid, &EditGrid::titleClicked, ...);  grid->KeyHook = [](QKeyEvent *e) { ... };

#include "framework/dataset/DataSetModel.h"

#include <QHash>
#include <QIcon>
#include <QTableView>
#include <functional>

class QKeyEvent;
class QMenu;

// The grid's model: a DataSetModel whose titles may carry a picture.
class EditGridModel : public DataSetModel
{
    Q_OBJECT
public:
    using DataSetModel::DataSetModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void SetTitlePicture(const QString &fieldName, const QIcon &picture);

private:
    QHash<QString, QIcon> m_pictures;   // by upper-case field name
};

class EditGrid : public QTableView
{
    Q_OBJECT
public:
    explicit EditGrid(MemoryDataSet *dataSet, QWidget *parent = nullptr);

    EditGridModel *Model() const { return m_model; }
    MemoryDataSet *DataSet() const { return m_model->dataSet(); }
    // The field of the current column; empty when none.
    QString CurrentFieldName() const;
    // Moves the cursor to the field's column (current row, or the first when none).
    void SelectField(const QString &fieldName);
    void SetTitlePicture(const QString &fieldName, const QIcon &picture);
    // Sees every key first; true consumes it.
    std::function<bool(QKeyEvent *)> KeyHook;
    // How a line is added and removed (null: not here): the Insert and Delete keys (after
    // KeyHook), the context menu, a double click below the last line; the hints say so.
    void SetLineActions(std::function<void()> insertLine, std::function<void()> deleteLine);
    // The context menu of the line actions (the caller owns it; null without them).
    QMenu *NewLineMenu(QWidget *parent);
    // The text the empty grid shows, and the status bar's tip over the grid.
    static QString InsertHint();
    QString LineTip() const;
    // Errors of the posting on leaving (a refused line): shown by the screen; empty: ignored.
    std::function<void(const std::exception &)> OnPostError;

signals:
    void titleClicked(const QString &fieldName);
    void columnLeft(const QString &fieldName);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    EditGridModel *m_model;
    std::function<void()> m_insertLine;
    std::function<void()> m_deleteLine;
};
