#pragma once
// Binds an edit control to a field of a dataset, as the screens' data-aware controls: the
// control shows the current row's value and follows moves, loads and state changes; what the
// user types goes into the field through the dataset, so its rules and hooks apply. Typing
// into a browsing dataset starts an edit when auto-edit is on (the register screens turn it
// off when the user has no right to edit); with it off the control is read-only in browse.
//
// Texts are written when the control is left (or by commit()); check boxes, combo boxes, date
// and number editors as soon as they change. A typed text that does not fit the field is
// refused: editRefused() carries the message and the control shows the field's value again.
//
// The control gets the properties "dataField" and "dataSet", which validation commands read
// to find the field of their control.

#include "framework/dataset/MemoryDataSet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class FieldLink : public QObject
{
    Q_OBJECT
public:
    // Supported controls: QLineEdit, QPlainTextEdit, QCheckBox, QComboBox, QDateEdit,
    // QDateTimeEdit, QTimeEdit, QSpinBox. The link belongs to the control.
    FieldLink(QWidget *control, MemoryDataSet *dataSet, const QString &fieldName);

    QWidget *control() const { return m_control; }
    MemoryDataSet *dataSet() const { return m_ds; }
    QString fieldName() const { return m_fieldName; }
    DataField *field() const;

    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on);
    // Values a check box writes into a text field ("S"/"N" by default).
    QString valueChecked = QStringLiteral("S");
    QString valueUnchecked = QStringLiteral("N");

    // Shows the field's current value.
    void refresh();
    // Writes what the control holds into the field now; false when it was refused.
    bool commit();

signals:
    void editRefused(const QString &message);

private:
    bool startEdit();
    bool write(const QVariant &value, bool fromText);
    void updateReadOnly();

    QPointer<QWidget> m_control;
    QPointer<MemoryDataSet> m_ds;
    QString m_fieldName;
    bool m_autoEdit = true;
    bool m_updating = false;
    bool m_pending = false;   // the text was typed and not written yet
    bool m_starting = false;  // this control's typing is starting an edit
};
