#include "framework/register/FieldControls.h"

#include "framework/routines/Errors.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>

// ------------------------------------------------------------------------- data source

TDataSource::TDataSource(MemoryDataSet *dataSet, QObject *parent) : QObject(parent), DataSet(dataSet) {}

void TDataSource::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(enabled);
}

bool TDataSource::StartEdit()
{
    if (!DataSet || !m_enabled || !DataSet->isActive())
        return false;
    if (DataSet->isEditing())
        return true;
    if (!AutoEdit)
        return false;
    if (EditHandler)
        EditHandler();
    else
        DataSet->edit();
    return DataSet->isEditing();
}

// ------------------------------------------------------------------------- link

// One listener per dataset for what its bound controls follow: a header holds dozens of bound
// controls, and one connection per control and signal made every value, state and row change
// cost dozens of slot calls. The hub calls the controls in the order they were bound, as their
// own connections did:
//   a new value (fieldValueChanged): the controls of that field;
//   the row's change that follows it (rowChanged): the controls of calculated and looked-up
//   fields (a stored field's control was shown through fieldValueChanged, or shows the same);
//   another row, state or set of rows: every control.
// While the dataset holds its controls (holdControls), the hub only notes that they are due
// and shows each once when the hold ends.
class FieldLinkHub : public QObject
{
public:
    explicit FieldLinkHub(MemoryDataSet *ds) : QObject(ds), m_ds(ds)
    {
        connect(ds, &MemoryDataSet::fieldValueChanged, this, [this](DataField *f) { fieldValueChanged(f); });
        connect(ds, &MemoryDataSet::rowChanged, this, [this] { rowChanged(); });
        connect(ds, &MemoryDataSet::currentRowChanged, this, [this] { refreshAll(); });
        connect(ds, &MemoryDataSet::stateChanged, this, [this] { refreshAll(); });
        connect(ds, &MemoryDataSet::dataReset, this, [this] { refreshAll(); });
        connect(ds, &MemoryDataSet::controlsReleased, this, [this] {
            if (!m_due)
                return;
            m_due = false;
            try {
                refresh(m_links);
            } catch (const std::exception &) {
                // Showing a value never stops the work that held the controls.
            }
        });
    }

    static FieldLinkHub *Of(const MemoryDataSet *ds)
    {
        return ds ? ds->findChild<FieldLinkHub *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }

    QList<QWidget *> Controls() const
    {
        QList<QWidget *> out;
        for (const QPointer<FieldLink> &l : m_links)
            if (l && l->m_control)
                out << l->m_control.data();
        return out;
    }

    static void Add(MemoryDataSet *ds, FieldLink *link)
    {
        auto *hub = ds->findChild<FieldLinkHub *>(QString(), Qt::FindDirectChildrenOnly);
        if (!hub)
            hub = new FieldLinkHub(ds);
        hub->m_links.append(link);
        hub->m_byFieldValid = false;
    }

private:
    // Calls each control of the list that still exists (a copy: a refresh may bind or drop
    // controls); valueOnly: only the field's value changed.
    static void refresh(const QList<QPointer<FieldLink>> &links, bool valueOnly = false)
    {
        const QList<QPointer<FieldLink>> copy = links;
        for (const QPointer<FieldLink> &l : copy) {
            if (!l)
                continue;
            if (valueOnly && l->refreshValue)
                l->refreshValue();
            else if (l->refresh)
                l->refresh();
        }
    }

    bool held()
    {
        if (!m_ds->controlsHeld())
            return false;
        m_due = true;
        return true;
    }

    void refreshAll()
    {
        if (!held())
            refresh(m_links);
    }

    // The controls of each field, and those of fields that are not stored (or not found),
    // found again whenever the fields or the controls change.
    void index()
    {
        if (m_byFieldValid && m_ds->structureId() == m_byFieldStructure)
            return;
        m_byField.clear();
        m_derived.clear();
        m_byFieldValid = true;
        m_byFieldStructure = m_ds->structureId();
        m_links.removeAll(QPointer<FieldLink>());
        for (const QPointer<FieldLink> &l : std::as_const(m_links)) {
            const DataField *own = m_ds->findField(l->m_field);
            if (own)
                m_byField[own].append(l);
            if (!own || own->kind() != FieldKind::Data)
                m_derived.append(l);
        }
    }

    void fieldValueChanged(DataField *f)
    {
        if (!f || held())
            return;
        index();
        const auto it = m_byField.constFind(f);
        if (it != m_byField.cend())
            refresh(*it, true);
    }

    void rowChanged()
    {
        if (held())
            return;
        const DataField *changing = m_ds->changingField();
        if (!changing) {
            refresh(m_links);
            return;
        }
        index();
        refresh(m_derived);
    }

    MemoryDataSet *m_ds;
    QList<QPointer<FieldLink>> m_links;
    QHash<const DataField *, QList<QPointer<FieldLink>>> m_byField;
    QList<QPointer<FieldLink>> m_derived;
    quint64 m_byFieldStructure = 0;
    bool m_byFieldValid = false;
    bool m_due = false;
};

FieldLink::FieldLink(QWidget *control, TDataSource *source, const QString &fieldName)
    : QObject(control), m_control(control), m_source(source), m_field(fieldName)
{
    control->setProperty("dataField", fieldName);
    if (source && source->DataSet)
        control->setProperty("dataSet", QVariant::fromValue(static_cast<QObject *>(source->DataSet.data())));
    if (MemoryDataSet *ds = dataSet())
        FieldLinkHub::Add(ds, this);
    if (source)
        connect(source, &TDataSource::enabledChanged, this, [this] {
            if (refresh)
                refresh();
        });
}

DataField *FieldLink::field() const
{
    MemoryDataSet *ds = dataSet();
    if (!ds)
        return nullptr;
    // Kept while the dataset has the same fields (a new structure gets a new id).
    if (ds != m_fieldOwner || ds->structureId() != m_fieldStructure) {
        m_fieldOf = ds->findField(m_field);
        m_fieldOwner = ds;
        m_fieldStructure = ds->structureId();
    }
    return m_fieldOf;
}

bool FieldLink::canModify() const
{
    const MemoryDataSet *ds = dataSet();
    const DataField *f = field();
    if (!ds || !f || !m_source->Enabled() || !ds->isActive() || f->isReadOnly()
        || f->kind() != FieldKind::Data)
        return false;
    return ds->isEditing() || m_source->AutoEdit;
}

bool FieldLink::ensureEditing()
{
    MemoryDataSet *ds = dataSet();
    if (!ds || !canModify())
        return false;
    if (ds->isEditing())
        return true;
    try {
        return m_source->StartEdit();
    } catch (const std::exception &e) {
        emit m_source->editFailed(errorText(e));
        return false;
    }
}

bool FieldLink::write(const QVariant &value, bool &updating)
{
    DataField *f = field();
    if (!f || !ensureEditing())
        return false;
    updating = true;
    try {
        f->setValue(value);
    } catch (const std::exception &e) {
        emit m_source->editFailed(errorText(e));
    }
    updating = false;
    return true;
}

// ------------------------------------------------------------------------- edit

FieldEdit::FieldEdit(TDataSource *source, const QString &fieldName, QWidget *parent)
    : QLineEdit(parent), m_link(new FieldLink(this, source, fieldName))
{
    setObjectName(QStringLiteral("edt") + fieldName);
    m_link->refresh = [this] {
        if (m_updating)
            return;
        const MemoryDataSet *ds = m_link->dataSet();
        if (m_showLater && ds && ds->isEditing()) {
            // The record being typed: the edit follows its state at once, its value later.
            setReadOnly(!m_link->canModify());
            showLater();
            return;
        }
        showValue();
    };
    if (const DataField *f = field(); f && fieldtypes::isText(f->dataType()) && f->size() > 0)
        setMaxLength(f->size());
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        DataField *f = field();
        if (!f)
            return;
        if (!m_link->ensureEditing()) {
            showValue();
            return;
        }
        if (fieldtypes::isText(f->dataType())) {
            m_updating = true;
            try {
                f->setValue(m_mask.isEmpty() ? text : m_mask.stored(displayText()));
            } catch (const std::exception &e) {
                emit m_link->source()->editFailed(errorText(e));
            }
            m_updating = false;
        } else {
            m_dirty = true;
        }
    });
    connect(this, &QLineEdit::returnPressed, this, [this] { commit(); });
    showValue();
}

void FieldEdit::SetValueShownLater(bool on)
{
    m_showLater = on;
    m_link->refreshValue = nullptr;
    if (on)
        m_link->refreshValue = [this] {
            if (!m_updating)
                showLater();
        };
}

void FieldEdit::showLater()
{
    m_showDue = true;
    if (m_showPosted)
        return;
    m_showPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_showPosted = false;
            if (m_showDue)
                showValue();
        },
        Qt::QueuedConnection);
}

// A number or a date is digits and signs: it is laid out without the font's shaping, which
// gives the same glyphs in the same places and costs half as much at each text set (a
// document's totals change at every save). A text keeps the shaping its letters may need
// (kerning, ligatures). Only the strategy is the edit's own, so the rest of the font still
// follows its parent; an edit given a font of its own keeps it as it is.
void FieldEdit::followFieldKind(const DataField *f)
{
    if (f == m_kindOf)
        return;
    m_kindOf = f;
    const bool digits = f && !fieldtypes::isText(f->dataType());
    if (digits && !m_noShaping && !testAttribute(Qt::WA_SetFont)) {
        QFont own;
        own.setStyleStrategy(QFont::PreferNoShaping);
        setFont(own);
        m_noShaping = true;
    } else if (!digits && m_noShaping) {
        if (font().styleStrategy() & QFont::PreferNoShaping)
            setFont(QFont());
        m_noShaping = false;
    }
}

void FieldEdit::showValue()
{
    m_showDue = false;
    const DataField *f = field();
    followFieldKind(f);
    const MemoryDataSet *ds = m_link->dataSet();
    const bool shown = f && ds && ds->isActive() && !ds->isEmpty() && m_link->source()->Enabled();
    const bool readOnly = !m_link->canModify();
    // The same value of the same field, with the same focus, and the text as it was left: the
    // edit already shows it (a record's other controls ask again at each state change).
    Shown now{f, ds ? ds->structureId() : 0, shown, hasFocus(), shown ? f->value() : QVariant()};
    if (m_shown && *m_shown == now && !m_dirty && !isModified() && isReadOnly() == readOnly && text() == m_shownText)
        return;
    const int pos = cursorPosition();
    if (!m_mask.isEmpty()) {
        // Compared as the edit shows it (with the mask's literals and blanks).
        const QString t = m_mask.shown(shown ? f->asString() : QString());
        if (isModified() || t != m_maskShown || displayText() != m_maskShownAs) {
            setText(t);
            m_maskShown = t;
            m_maskShownAs = displayText();
        }
    } else {
        const QString t = !shown ? QString()
                          : hasFocus() || fieldtypes::isText(f->dataType()) ? f->asString()
                                                                             : f->displayText();
        // The same text again would only reset the cursor and the undo history.
        if (t != text() || isModified())
            setText(t);
    }
    if (hasFocus())
        setCursorPosition(qMin(pos, int(text().size())));
    m_dirty = false;
    setReadOnly(readOnly);
    m_shown = now;
    m_shownText = text();
}

bool FieldEdit::Shown::operator==(const Shown &o) const
{
    return field == o.field && structure == o.structure && shown == o.shown && focus == o.focus
           && value.metaType() == o.value.metaType() && value.isNull() == o.value.isNull() && value == o.value;
}

void FieldEdit::SetEditMask(const QString &mask)
{
    m_shown.reset();
    m_mask = EditMask(mask);
    m_maskShown.clear();
    m_maskShownAs = QStringLiteral("\n");   // a new mask shows the value again
    setInputMask(m_mask.qtInputMask());
    showValue();
}

bool FieldEdit::commit()
{
    if (!m_mask.isEmpty() && !m_mask.isComplete(displayText())) {
        // A required place of the mask is still blank: the typed text stays for the user to end.
        const DataField *f = field();
        emit m_link->source()->editFailed(
            QStringLiteral("Valor incompleto para o campo [%1]: preencha todas as posições obrigatórias.")
                .arg(f ? f->displayLabel() : objectName()));
        return false;
    }
    if (!m_dirty)
        return true;
    DataField *f = field();
    if (!f || !m_link->dataSet() || !m_link->dataSet()->isEditing()) {
        showValue();
        return false;
    }
    m_dirty = false;
    try {
        f->setAsString(text());
    } catch (const std::exception &e) {
        emit m_link->source()->editFailed(errorText(e));
        showValue();
        return false;
    }
    return true;
}

void FieldEdit::focusOutEvent(QFocusEvent *e)
{
    commit();
    QLineEdit::focusOutEvent(e);
    if (!m_dirty)
        showValue();
}

void FieldEdit::keyPressEvent(QKeyEvent *e)
{
    const bool changes = !e->text().isEmpty() || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
    const MemoryDataSet *ds = m_link->dataSet();
    if (changes && e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter && e->key() != Qt::Key_Escape
        && e->key() != Qt::Key_Tab && ds && !ds->isEditing()) {
        // Start the edit before the key changes the text: the edit step may refresh the values.
        if (!m_link->ensureEditing()) {
            e->ignore();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

// ------------------------------------------------------------------------- check box

FieldCheckBox::FieldCheckBox(const QString &caption, TDataSource *source, const QString &fieldName,
                             QWidget *parent)
    : QCheckBox(caption, parent), m_link(new FieldLink(this, source, fieldName))
{
    setObjectName(QStringLiteral("chk") + fieldName);
    m_link->refresh = [this] {
        if (!m_updating)
            showValue();
    };
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        m_link->write(checked ? QStringLiteral("S") : QStringLiteral("N"), m_updating);
        showValue();
    });
    showValue();
}

void FieldCheckBox::showValue()
{
    const DataField *f = field();
    const MemoryDataSet *ds = m_link->dataSet();
    const bool shown = f && ds && ds->isActive() && !ds->isEmpty();
    setChecked(shown && f->asString().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0);
    SetControlEnabled(this, m_link->canModify());
}

// ------------------------------------------------------------------------- combo box

FieldComboBox::FieldComboBox(TDataSource *source, const QString &fieldName, QWidget *parent)
    : QComboBox(parent), m_link(new FieldLink(this, source, fieldName))
{
    setObjectName(QStringLiteral("cbo") + fieldName);
    m_link->refresh = [this] {
        if (!m_updating)
            showValue();
    };
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_link->write(itemData(index), m_updating);
        showValue();
    });
    showValue();
}

void FieldComboBox::SetItems(const PickList &items)
{
    m_updating = true;
    clear();
    for (const auto &item : items)
        addItem(item.first, item.second);
    m_updating = false;
    showValue();
}

void FieldComboBox::showValue()
{
    const DataField *f = field();
    const MemoryDataSet *ds = m_link->dataSet();
    int index = -1;
    if (f && ds && ds->isActive() && !ds->isEmpty()) {
        const QVariant v = f->value();
        for (int i = 0; i < count(); ++i) {
            const QVariant item = itemData(i);
            if ((!v.isValid() && !item.isValid())
                || (v.isValid() && item.isValid() && item.toString() == v.toString())) {
                index = i;
                break;
            }
        }
    }
    m_updating = true;
    setCurrentIndex(index);
    m_updating = false;
    SetControlEnabled(this, m_link->canModify());
}

void SetControlEnabled(QWidget *control, bool enabled)
{
    // Its own choice, not its parent's: a control disabled with its parent keeps following it.
    if (control->testAttribute(Qt::WA_ForceDisabled) != enabled)
        return;
    control->setEnabled(enabled);
}

void CommitFocusedFieldEdit(QWidget *form)
{
    auto *edit = qobject_cast<FieldEdit *>(QApplication::focusWidget());
    if (edit && form && (edit == form || form->isAncestorOf(edit)))
        edit->commit();
}

QList<QWidget *> BoundControls(const MemoryDataSet *dataSet)
{
    const FieldLinkHub *hub = FieldLinkHub::Of(dataSet);
    return hub ? hub->Controls() : QList<QWidget *>();
}
