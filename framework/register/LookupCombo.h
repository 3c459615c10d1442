#pragma once
// LookupCombo: a drop-down list of the rows of a look-up query (regimes, municipalities,
// companies...). Each item stands for one row: the row's key is what the combo selects and
// writes, its description columns are what the user sees (the first one in the closed combo,
// all of them side by side in the open list).
//
//   auto *cbo = new LookupCombo(parent);
//   cbo->SetLookup(qryMunicipio, "ID_MUNICIPIO", {"MU_DESCRICAO", "ID_UF"});
//   cbo->Bind(defDataSource, "ID_MUNICIPIO");     // shows and writes the record's field
//   or, unbound:  cbo->SetKeyValue(sysControl->Empresa);   ...  cbo->KeyValue()
//
// The items are read again whenever the query is reopened or its rows change (a look-up with
// Tag 90 is reopened after every save of a register, so records saved elsewhere show up), and
// the selected key stays selected when it is still there. A key that is not in the list shows
// no item.
//
// Typing letters picks the first item whose text starts with what was typed (the keys typed
// within the keyboard interval add up), regardless of case and accents: "sao" picks "SÃO PAULO",
// in the closed combo and in the open list alike.
//
// The key is also the property "keyValue", so code that does not know this class (the report
// host, which finds its combos by name) can set and read it through QObject::setProperty.

#include "framework/register/FieldControls.h"

#include <QComboBox>
#include <QHash>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QStandardItemModel;
class QTableView;
class SqlQuery;

// A look-up query of a register screen on the data module's main connection: Tag 90, so that
// it is reopened after every save of any register and the records saved there show up. Not
// opened here (the screen opens it when it opens its look-ups).
SqlQuery *NewLookupQuery(QObject *owner, const QString &objectName, const QString &sql);

class LookupCombo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant keyValue READ KeyValue WRITE SetKeyValue NOTIFY keyValueChanged)
public:
    explicit LookupCombo(QWidget *parent = nullptr);

    // The query the items come from, the column of the key and the columns shown.
    void SetLookup(MemoryDataSet *list, const QString &keyField, const QStringList &displayFields);
    MemoryDataSet *List() const { return m_list; }

    // Shows the field of the source's current row and writes the chosen key into it (the
    // record goes into edit as with any bound control). Unbound without a source.
    void Bind(TDataSource *source, const QString &fieldName);
    DataField *field() const { return m_link ? m_link->field() : nullptr; }

    // The selected row's key; invalid when no item is selected.
    QVariant KeyValue() const;
    // Selects the item of that key (none when the key is not in the list). Unbound only: a
    // bound combo follows its field.
    void SetKeyValue(const QVariant &key);
    // A column of the selected row of the list (the state of the chosen municipality);
    // invalid when nothing is selected or the column is not in the list.
    QVariant ListValue(const QString &fieldName) const;
    // The item of a key, -1 when none.
    int IndexOfKey(const QVariant &key) const;

    // Reads the items again from the query, keeping the selected key.
    void Refill();
    // A screen's own rule on top of the record's state: false keeps a bound combo disabled
    // (it still shows its value).
    void SetEditAllowed(bool allowed);

    void showPopup() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The first item from `from` on (then from the top) whose shown text starts with `typed`,
    // compared regardless of case and accents; -1 when none.
    int FindTyped(const QString &typed, int from = 0) const;
    // Adds keys typed to the text being looked for (a pause longer than the keyboard interval
    // starts it again) and returns it.
    QString TypedSoFar(const QString &keys);

signals:
    // The user chose an item, or the key was set.
    void keyValueChanged(const QVariant &key);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void showField();
    void sizeList();
    void chosen(int index);
    static QString keyText(const QVariant &v);

    QPointer<MemoryDataSet> m_list;
    QString m_keyField;
    QStringList m_displayFields;
    QStandardItemModel *m_model;
    QHash<QString, int> m_keyRows;   // each key's text and the row that shows it
    QTableView *m_table = nullptr;   // the open list, made when it first opens
    FieldLink *m_link = nullptr;
    QVariant m_key;   // the unbound combo's key (kept while the list is closed)
    bool m_updating = false;
    bool m_editAllowed = true;
    QString m_typed;
    QElapsedTimer m_typedAt;
    QList<QMetaObject::Connection> m_listLinks;
};
