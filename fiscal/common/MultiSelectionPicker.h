#pragma once
// TsysDlgSelMany, the multi-selection picker: a small modal dialog with a check tree of the rows
// of any dataset (branches, taxes, persons, fiscal codes...), and TRecordSelect, one per row. The
// picker knows nothing of what the rows mean; the calling screen owns it, prepares it with
// PrepareSelMany, shows it, and later asks for the checked keys, as a rule to add a filter group
// to its own query (AddSelManyFilter, which binds every key).
//
//   std::unique_ptr<TsysDlgSelMany> m_taxes;           // a field of the screen
//   PrepareSelMany(m_taxes, &taxQuery, "ID_IMPOSTO", "ID_IMPOSTO;IM_TITULO");
//   m_taxes->exec();
//   AddSelManyFilter(reportQuery, m_taxes.get(), "(E.ID_IMPOSTO = ", "FILTRO_IMPOSTO");

#include "framework/mainwin/DialogForm.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class MemoryDataSet;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SqlQuery;

// One offered row.
class TRecordSelect
{
public:
    bool Selected = false;
    QString KeyValue;   // the row's key field as text
    QString Caption;    // the display fields as text, joined by " - "
};

class TsysDlgSelMany : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysDlgSelMany(QWidget *parent = nullptr);
    ~TsysDlgSelMany() override;

    QTreeWidget *SelList;
    QPushButton *btnOk;

    QString KeyField;
    QString DisplayFields;          // field names separated by ";"
    QPointer<MemoryDataSet> DataSet;   // not owned; the screen's query may go before a shared picker

    // Fills the tree afresh from the dataset: "Informações", under it "Selecionar Tudo", under that
    // one node per row in dataset order, all unchecked. The dataset is opened here when closed.
    void FillTree();
    bool AnySelected() const;
    // Tree index counts every node from 0 ("Informações"), 1 ("Selecionar Tudo"), then the rows.
    bool IsSelected(int index) const;
    TRecordSelect *GetRecordSelect(int index) const;
    int NodeCount() const;
    // The keys of the checked rows, in tree order.
    QStringList SelectedKeys() const;

    // The tree's checked event: keeps the node's record in step with its check box.
    void SelListChecked(QTreeWidgetItem *node);

    // Ok only hides the picker and ends the modal loop: the caller asks it later for the checked
    // rows and frees it with its own screen.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QTreeWidgetItem *nodeAt(int index) const;
    void clearTree();
    void attachChecked(bool on);

    QTreeWidgetItem *m_root = nullptr;
    QTreeWidgetItem *m_all = nullptr;
    std::vector<std::unique_ptr<TRecordSelect>> m_records;   // in tree order, owned here
    bool m_attached = false;
};

// Makes the picker on first use (hidden, centred on the main window, not docked, owned by the
// caller's pointer alone: see KeepDialog), or reuses it,
// and fills it from the dataset. A dataset that cannot be opened, or a field it lacks, raises
// out of here.
void PrepareSelMany(std::unique_ptr<TsysDlgSelMany> &dialog, MemoryDataSet *dataSet,
                    const QString &keyField, const QString &displayFields);

// The filter group of a report statement built from checked keys: "AND (", one line per key
// made of the clause prefix and the key's parameter with ") OR" (the last without "OR"), and
// ")". The keys travel as parameters named paramName + 1, 2, ... ; no key, no group.
struct SelManyFilterGroup
{
    QStringList lines;
    QList<QPair<QString, QString>> params;   // name, key as text
};
SelManyFilterGroup BuildSelManyFilter(const QStringList &keys, const QString &clausePrefix,
                                      const QString &paramName);
// Adds the group of the picker's checked rows to the query's lines and parameters. A picker
// never prepared (null) or with nothing checked adds nothing.
void AddSelManyFilter(SqlQuery &query, const TsysDlgSelMany *picker, const QString &clausePrefix,
                      const QString &paramName);
