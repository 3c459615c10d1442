#pragma once
// FieldEdit, FieldCheckBox, FieldComboBox: controls bound to a dataset field: an edit, a check
// box for the "S"/"N" flags and a drop-down list of (caption, value) pairs. Each shows the
// field of the current row and follows every change of row, value and state.
//
// Typing into a control of a record that is only browsed starts an edit through the data
// source, when its AutoEdit is on (the screen turns it off without the edit right); the
// screen's own edit step runs then, with its check of the stored record. A control is read-only
// while the record cannot be edited.
//
// The controls carry the properties "dataField" and "dataSet", by which validation commands
// find the field of their control.
//
// A text edit may carry an edit mask in the system's notation (framework/routines/EditMask.h):
// the user types into the mask's places, the field gets the stored form ("99.999-999;0; "
// stores the digits only, ";1" keeps the literals) and a loaded value is shown through it.

#include "framework/dataset/DataSetModel.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/routines/EditMask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <optional>

class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(MemoryDataSet *dataSet = nullptr, QObject *parent = nullptr);

    QPointer<MemoryDataSet> DataSet;
    bool AutoEdit = true;
    // A disabled source shows nothing and edits nothing.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // How an edit starts; empty: the dataset's own edit().
    std::function<void()> EditHandler;

    // Puts the record into edit (when AutoEdit allows it); false when it did not start.
    bool StartEdit();

signals:
    void enabledChanged(bool enabled);
    // A control failed to start an edit or to take a value (the text of the error).
    void editFailed(const QString &message);

private:
    bool m_enabled = true;
};

// Common part of the bound controls.
class FieldLink : public QObject
{
    Q_OBJECT
public:
    FieldLink(QWidget *control, TDataSource *source, const QString &fieldName);

    TDataSource *source() const { return m_source; }
    MemoryDataSet *dataSet() const { return m_source ? m_source->DataSet.data() : nullptr; }
    QString fieldName() const { return m_field; }
    DataField *field() const;
    // The control may change the value now (the record is editing, or may start editing).
    bool canModify() const;
    // Starts an edit when needed; false when the record cannot be edited.
    bool ensureEditing();
    // Writes what the person chose into the field, starting the edit when needed; a refusal is
    // told through the source's editFailed. updating is set while the field changes, so that
    // the control's own refresh leaves the control alone. False when the record cannot be edited.
    bool write(const QVariant &value, bool &updating);

    std::function<void()> refresh;
    // Called instead of refresh when only the field's value changed (empty: refresh).
    std::function<void()> refreshValue;

private:
    friend class FieldLinkHub;
    QPointer<QWidget> m_control;
    QPointer<TDataSource> m_source;
    QString m_field;
    mutable DataField *m_fieldOf = nullptr;
    mutable const MemoryDataSet *m_fieldOwner = nullptr;
    mutable quint64 m_fieldStructure = 0;
};

class FieldEdit : public QLineEdit
{
    Q_OBJECT
public:
    FieldEdit(TDataSource *source, const QString &fieldName, QWidget *parent = nullptr);
    DataField *field() const { return m_link->field(); }
    // Writes the text into the field (numbers and dates are read when the edit is left).
    // False when the text is not a value of the field (the edit then shows the field again).
    bool commit();
    // Shows the field's value as the dataset holds it.
    void showValue();
    // The edit mask of a text field ("99.999.999/9999-99;0; "); empty: none.
    void SetEditMask(const QString &mask);
    const EditMask &Mask() const { return m_mask; }
    // A value the screen's rules write again and again while the record is typed (a
    // document's total after each of its lines) is shown when control returns to the event
    // loop (before any input the person gives is handled), or at once when the record is
    // browsed again (saved, cancelled, another row): a person sees only the last value, and
    // each text set lays the text out and shapes it again. The read-only state follows at once.
    void SetValueShownLater(bool on);

protected:
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    FieldLink *m_link;
    EditMask m_mask;
    bool m_dirty = false;
    bool m_updating = false;
    void showLater();
    void followFieldKind(const DataField *f);
    bool m_showLater = false;    // SetValueShownLater
    const DataField *m_kindOf = nullptr;   // the field whose kind the edit's font follows
    bool m_noShaping = false;              // the edit lays its digits out without shaping
    bool m_showDue = false;      // a value waits to be shown
    bool m_showPosted = false;   // the call that shows it waits in the event queue
    QString m_maskShown;         // the text last set through the mask
    QString m_maskShownAs;       // and how the edit showed it then
    // What the edit last showed, and the text it was left with.
    struct Shown
    {
        const DataField *field = nullptr;
        quint64 structure = 0;
        bool shown = false;
        bool focus = false;
        QVariant value;
        bool operator==(const Shown &o) const;
    };
    std::optional<Shown> m_shown;
    QString m_shownText;
};

// A "S"/"N" flag (CHAR(1)): checked is "S".
class FieldCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    FieldCheckBox(const QString &caption, TDataSource *source, const QString &fieldName,
                  QWidget *parent = nullptr);
    DataField *field() const { return m_link->field(); }

private:
    void showValue();
    FieldLink *m_link;
    bool m_updating = false;
};

// One of a list of values, shown by captions. A value not in the list shows no item; the
// item with an invalid value writes NULL.
class FieldComboBox : public QComboBox
{
    Q_OBJECT
public:
    FieldComboBox(TDataSource *source, const QString &fieldName, QWidget *parent = nullptr);
    DataField *field() const { return m_link->field(); }
    void showValue();
    // Replaces the items by the (caption, stored value) pairs.
    void SetItems(const PickList &items);

private:
    FieldLink *m_link;
    bool m_updating = false;
};

// Writes what the focused bound edit of a form holds (before a save).
void CommitFocusedFieldEdit(QWidget *form);

// A bound control enabled or not as its field can be changed; the state it already has costs
// nothing (a record's controls are asked again at every state change).
void SetControlEnabled(QWidget *control, bool enabled);

// The controls bound to a dataset, in the order they were bound.
QList<QWidget *> BoundControls(const MemoryDataSet *dataSet);
