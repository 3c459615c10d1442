#pragma once
// DetailGrid: rows edited in a grid with the keys the registers and grid dialogs share: Insert
// adds a row, Delete (or Ctrl+Del) removes the selected one (after a question, when one is
// given, and never while other tables still name it).
//
// On a register screen the rows are a detail of its record (brackets, book numbering,
// accounting configurations): touching a row (an edit, a new row) puts the record into edit
// first, and a record that cannot be edited (no right, nothing shown) keeps its rows as they
// are. Entering the grid puts the record into edit too (EntersEdit), or the grid stays
// read-only until the record is edited (ReadOnlyWhileBrowsing). Without a screen (a grid dialog
// editing a whole table) the rows are edited directly.
//
// Before anything is written, RowFaults tells the rows that lack a required column, repeat
// another's key (UniqueFields) or hold a text the database cannot store: the user mends them
// instead of reading the database's refusal.

#include "framework/dataset/DataSetModel.h"
#include "framework/dataset/RegisterTable.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <functional>

class QTableView;
class TDetailQuery;
class TDlgDefault;

// The first of the tables holding a row whose columns have these values, or "" when none does
// (a detail row still named by documents: "Existem registros referenciados ao campo [..] na
// tabela [..]" is told instead of leaving the documents pointing at nothing).
QString FindReferencingTable(const QStringList &tables, const QStringList &columns, const QVariantList &values);
// The framework's message of a record that a table still refers to.
QString StillReferencedMessage(const QString &fieldLabel, const QString &table);

class DetailGrid : public QObject
{
    Q_OBJECT
public:
    enum class Entry { EntersEdit, ReadOnlyWhileBrowsing };
    using Guard = std::function<bool(const std::function<void()> &)>;

    // The model may be one of the screen's own (a shaded one); null: a plain DataSetModel. The
    // guard runs an action and tells its failure. Without a screen the entry is ignored.
    DetailGrid(TDlgDefault *screen, TDetailQuery *detail, Entry entry, Guard guard, QWidget *parent,
               DataSetModel *model = nullptr);

    QTableView *View = nullptr;
    DataSetModel *Model = nullptr;
    // The columns shown and their titles, in order; every other field is hidden.
    QList<QPair<QString, QString>> Columns;
    QStringList RequiredFields;
    QStringList UniqueFields;
    QString DeleteQuestion;
    // Why the selected row cannot be removed (other tables still name it); empty: it can.
    std::function<QString(const MemoryDataSet &row)> RowInUse;
    // Runs after the rows were read (the columns are set by then).
    std::function<void(MemoryDataSet &)> AfterOpen;

    TDetailQuery *Detail() const { return m_detail; }
    // Adds a row (the record goes into edit first).
    void AppendRow();
    // Removes the selected row (while the record is in edit, on a screen), after the question.
    void DeleteSelected();
    // One message per column that a row leaves empty, per repeated key and per text the
    // database cannot store; empty when the rows can be written.
    QStringList RowFaults() const;
    // The same messages in the screen's record list, on the grid.
    void AddRowFaults(TSysTable &table) const;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void applyColumns(MemoryDataSet &d);
    void followRecordState();

    QPointer<TDlgDefault> m_screen;
    TDetailQuery *m_detail;
    Entry m_entry;
    Guard m_guard;
};
