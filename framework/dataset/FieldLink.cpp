#include "framework/dataset/FieldLink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimeEdit>

namespace {
const QDate EmptyDate(1899, 12, 30);   // shown blank: the editors cannot show "no date"
}

FieldLink::FieldLink(QWidget *control, MemoryDataSet *dataSet, const QString &fieldName)
    : QObject(control), m_control(control), m_ds(dataSet), m_fieldName(fieldName)
{
    control->setProperty("dataField", fieldName);
    control->setProperty("dataSet", QVariant::fromValue(static_cast<QObject *>(dataSet)));

    if (auto *e = qobject_cast<QLineEdit *>(control)) {
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (startEdit())
                m_pending = true;
        });
        connect(e, &QLineEdit::editingFinished, this, [this] { commit(); });
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(control)) {
        connect(p, &QPlainTextEdit::textChanged, this, [this, p] {
            if (!m_updating && startEdit())
                write(p->toPlainText(), true);
        });
    } else if (auto *c = qobject_cast<QCheckBox *>(control)) {
        connect(c, &QCheckBox::toggled, this, [this](bool on) {
            if (m_updating || !startEdit())
                return;
            const DataField *f = field();
            if (f && fieldtypes::isText(f->dataType()))
                write(on ? valueChecked : valueUnchecked, false);
            else
                write(on, false);
        });
    } else if (auto *b = qobject_cast<QComboBox *>(control)) {
        if (b->isEditable()) {
            connect(b, &QComboBox::currentTextChanged, this, [this] {
                if (!m_updating && startEdit())
                    m_pending = true;
            });
            connect(b->lineEdit(), &QLineEdit::editingFinished, this, [this] { commit(); });
        } else {
            connect(b, &QComboBox::activated, this, [this, b](int index) {
                if (!startEdit())
                    return;
                const QVariant data = b->itemData(index);
                write(data.isValid() ? data : QVariant(b->itemText(index)), data.isValid() ? false : true);
            });
        }
    } else if (auto *d = qobject_cast<QDateTimeEdit *>(control)) {
        d->setMinimumDate(EmptyDate);
        d->setSpecialValueText(QStringLiteral(" "));
        connect(d, &QDateTimeEdit::dateTimeChanged, this, [this, d](const QDateTime &dt) {
            if (m_updating || !startEdit())
                return;
            if (dt.date() == EmptyDate)
                write(QVariant(), false);
            else if (qobject_cast<QTimeEdit *>(d))
                write(dt.time(), false);
            else if (qobject_cast<QDateEdit *>(d))
                write(dt.date(), false);
            else
                write(dt, false);
        });
    } else if (auto *s = qobject_cast<QSpinBox *>(control)) {
        connect(s, &QSpinBox::valueChanged, this, [this](int v) {
            if (!m_updating && startEdit())
                write(v, false);
        });
    }

    if (m_ds) {
        connect(m_ds, &MemoryDataSet::currentRowChanged, this, [this] {
            if (!m_starting)
                refresh();
        });
        connect(m_ds, &MemoryDataSet::dataReset, this, &FieldLink::refresh);
        connect(m_ds, &MemoryDataSet::rowChanged, this, [this](int row) {
            if (m_ds && row == m_ds->currentRow() && !m_pending && !m_starting)
                refresh();
        });
        connect(m_ds, &MemoryDataSet::stateChanged, this, [this] {
            if (m_starting) {
                updateReadOnly();   // our own typing started the edit: keep what was typed
                return;
            }
            m_pending = false;
            refresh();
        });
    }
    refresh();
}

DataField *FieldLink::field() const { return m_ds ? m_ds->findField(m_fieldName) : nullptr; }

void FieldLink::setAutoEdit(bool on)
{
    m_autoEdit = on;
    updateReadOnly();
}

void FieldLink::updateReadOnly()
{
    if (!m_control)
        return;
    const DataField *f = field();
    const bool browsing = m_ds && m_ds->state() == DataSetState::Browse;
    const bool readOnly = !m_ds || !m_ds->isActive() || !f || f->isReadOnly() || (browsing && !m_autoEdit);
    if (auto *e = qobject_cast<QLineEdit *>(m_control))
        e->setReadOnly(readOnly);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(m_control))
        p->setReadOnly(readOnly);
    else if (auto *d = qobject_cast<QAbstractSpinBox *>(m_control))
        d->setReadOnly(readOnly);
    else
        m_control->setAttribute(Qt::WA_TransparentForMouseEvents, readOnly);
}

void FieldLink::refresh()
{
    if (!m_control)
        return;
    m_updating = true;
    m_pending = false;
    const DataField *f = field();
    const bool hasRow = m_ds && m_ds->isActive() && m_ds->currentRow() >= 0;
    const QVariant v = f && hasRow ? f->value() : QVariant();
    const QString text = f && hasRow ? f->asString() : QString();
    if (auto *e = qobject_cast<QLineEdit *>(m_control)) {
        e->setText(text);
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(m_control)) {
        if (p->toPlainText() != text)
            p->setPlainText(text);
    } else if (auto *c = qobject_cast<QCheckBox *>(m_control)) {
        c->setChecked(v.typeId() == QMetaType::Bool ? v.toBool() : text == valueChecked);
    } else if (auto *b = qobject_cast<QComboBox *>(m_control)) {
        if (b->isEditable()) {
            b->setEditText(text);
        } else {
            int index = v.isValid() ? b->findData(v) : -1;
            if (index < 0)
                index = b->findText(text);
            b->setCurrentIndex(index);
        }
    } else if (auto *d = qobject_cast<QDateTimeEdit *>(m_control)) {
        if (!v.isValid())
            d->setDate(EmptyDate);
        else if (v.typeId() == QMetaType::QDate)
            d->setDate(v.toDate());
        else if (v.typeId() == QMetaType::QTime)
            d->setTime(v.toTime());
        else
            d->setDateTime(v.toDateTime());
    } else if (auto *s = qobject_cast<QSpinBox *>(m_control)) {
        s->setValue(v.toInt());
    }
    m_updating = false;
    updateReadOnly();
}

bool FieldLink::startEdit()
{
    if (m_updating || !m_ds || !m_ds->isActive())
        return false;
    if (m_ds->isEditing())
        return true;
    if (!m_autoEdit) {
        refresh();
        return false;
    }
    m_starting = true;
    try {
        m_ds->edit();
        m_starting = false;
        return true;
    } catch (const std::exception &e) {
        // A refused edit (no right) leaves the record as it was.
        m_starting = false;
        emit editRefused(QString::fromUtf8(e.what()));
        refresh();
        return false;
    }
}

bool FieldLink::write(const QVariant &value, bool fromText)
{
    DataField *f = field();
    if (!f)
        return false;
    try {
        if (fromText)
            f->setAsString(value.toString());
        else
            f->setValue(value);
        m_pending = false;
        return true;
    } catch (const std::exception &e) {
        m_pending = false;
        emit editRefused(QString::fromUtf8(e.what()));
        refresh();
        return false;
    }
}

bool FieldLink::commit()
{
    if (!m_pending || !m_control || !m_ds || !m_ds->isEditing())
        return true;
    if (auto *e = qobject_cast<QLineEdit *>(m_control))
        return write(e->text(), true);
    if (auto *b = qobject_cast<QComboBox *>(m_control))
        return write(b->currentText(), true);
    m_pending = false;
    return true;
}
