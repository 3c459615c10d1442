#include "framework/register/LookupCombo.h"

#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/routines/Errors.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtMath>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// The text without its accents and case: "São" and "SAO" both give "sao".
QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}

bool isTypedText(const QKeyEvent *e)
{
    return !e->text().isEmpty() && e->text().at(0).isPrint()
        && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// The open list: typing picks as in the closed combo.
class LookupListView : public QTableView
{
public:
    LookupListView(LookupCombo *combo) : QTableView(combo), m_combo(combo) {}

    void keyboardSearch(const QString &keys) override
    {
        const QString typed = m_combo->TypedSoFar(keys);
        const int current = currentIndex().isValid() ? currentIndex().row() : 0;
        // A new search starts after the current row; one that grows keeps it if it still fits.
        const int row = m_combo->FindTyped(typed, typed.size() == keys.size() ? current + 1 : current);
        if (row >= 0)
            setCurrentIndex(model()->index(row, 0));
    }

private:
    LookupCombo *m_combo;
};

} // namespace

LookupCombo::LookupCombo(QWidget *parent) : QComboBox(parent), m_model(new QStandardItemModel(this))
{
    setModel(m_model);
    // Sized as a combo adjusted to a minimum contents length with an icon's room (sizeHint):
    // setting that policy would make the open list's frame and view at once, and a screen holds
    // many look-ups that are never opened.
    setMinimumContentsLength(8);
    connect(this, &QComboBox::activated, this, &LookupCombo::chosen);
}

QSize LookupCombo::sizeHint() const
{
    // What QComboBox gives under AdjustToMinimumContentsLengthWithIcon: room for the minimum
    // count of characters and an icon, whatever the items say, the height of a line or of the
    // icon, then the style's frame and arrow.
    const QFontMetrics &fm = fontMetrics();
    const QSize icon = iconSize();
    const int characters = minimumContentsLength();
    QSize sh(characters > 0 ? characters * fm.horizontalAdvance(QLatin1Char('X')) + icon.width() + 4 : 0,
             qMax(qCeil(QFontMetricsF(fm).height()), 14) + 2);
    if (!placeholderText().isEmpty())
        sh.setWidth(qMax(sh.width(), fm.boundingRect(placeholderText()).width()));
    sh.setHeight(qMax(sh.height(), icon.height() + 2));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, sh, this);
}

QSize LookupCombo::minimumSizeHint() const
{
    return sizeHint();
}

void LookupCombo::showPopup()
{
    // The open list (a table: every description column side by side) is made when it first
    // opens: a screen holds many look-ups, and most are never opened.
    if (!m_table) {
        m_table = new LookupListView(this);
        m_table->horizontalHeader()->hide();
        m_table->verticalHeader()->hide();
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setShowGrid(false);
        m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        m_table->horizontalHeader()->setStretchLastSection(true);
        const int current = currentIndex();
        m_updating = true;
        setView(m_table);
        setCurrentIndex(current);
        m_updating = false;
        sizeList();
    }
    QComboBox::showPopup();
}

QString LookupCombo::TypedSoFar(const QString &keys)
{
    if (!m_typedAt.isValid() || m_typedAt.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_typed += keys;
    m_typedAt.start();
    return m_typed;
}

int LookupCombo::FindTyped(const QString &typed, int from) const
{
    const QString wanted = folded(typed);
    const int rows = m_model->rowCount();
    if (wanted.isEmpty() || rows == 0)
        return -1;
    from = qBound(0, from, rows);
    for (int n = 0; n < rows; ++n) {
        const int row = (from + n) % rows;
        if (folded(m_model->item(row, 0)->text()).startsWith(wanted))
            return row;
    }
    return -1;
}

void LookupCombo::keyPressEvent(QKeyEvent *e)
{
    if (isEditable() || !isTypedText(e)) {
        QComboBox::keyPressEvent(e);
        return;
    }
    const QString typed = TypedSoFar(e->text());
    const int current = qMax(0, currentIndex());
    const int row = FindTyped(typed, typed.size() == e->text().size() ? current + 1 : current);
    if (row >= 0 && row != currentIndex()) {
        setCurrentIndex(row);
        emit activated(row);
    }
    e->accept();
}

void LookupCombo::sizeList()
{
    if (!m_table)
        return;
    m_table->resizeColumnsToContents();
    int width = 0;
    for (int c = 0; c < m_model->columnCount(); ++c)
        width += m_table->columnWidth(c);
    m_table->setMinimumWidth(qMin(width + 24, 640));
}

QString LookupCombo::keyText(const QVariant &v)
{
    // Keys compare by their text: queries may read one integer column as different types,
    // and CHAR keys come with trailing blanks.
    return v.isValid() ? DataField::textOf(v).trimmed() : QString();
}

void LookupCombo::SetLookup(MemoryDataSet *list, const QString &keyField, const QStringList &displayFields)
{
    for (const auto &c : m_listLinks)
        disconnect(c);
    m_listLinks.clear();
    m_list = list;
    m_keyField = keyField;
    m_displayFields = displayFields.isEmpty() ? QStringList{keyField} : displayFields;
    if (list) {
        m_listLinks << connect(list, &MemoryDataSet::dataReset, this, &LookupCombo::Refill);
        m_listLinks << connect(list, &MemoryDataSet::rowInserted, this, &LookupCombo::Refill);
        m_listLinks << connect(list, &MemoryDataSet::rowRemoved, this, &LookupCombo::Refill);
        m_listLinks << connect(list, &MemoryDataSet::rowChanged, this, &LookupCombo::Refill);
    }
    Refill();
}

void LookupCombo::Bind(TDataSource *source, const QString &fieldName)
{
    delete m_link;
    m_link = nullptr;
    if (!source)
        return;
    m_link = new FieldLink(this, source, fieldName);
    setObjectName(QStringLiteral("cbo") + fieldName);
    m_link->refresh = [this] {
        if (!m_updating)
            showField();
    };
    showField();
}

void LookupCombo::Refill()
{
    const QVariant key = KeyValue().isValid() ? KeyValue() : m_key;
    m_updating = true;
    m_model->clear();
    m_keyRows.clear();
    const MemoryDataSet *list = m_list.data();
    const DataField *keyField = list ? list->findField(m_keyField) : nullptr;
    QList<const DataField *> shown;
    if (list)
        for (const QString &name : std::as_const(m_displayFields))
            if (const DataField *f = list->findField(name))
                shown << f;
    if (list && list->isActive() && keyField && !shown.isEmpty()) {
        m_model->setColumnCount(int(shown.size()));
        for (int row = 0; row < list->recordCount(); ++row) {
            QList<QStandardItem *> cells;
            for (const DataField *f : std::as_const(shown))
                cells << new QStandardItem(f->displayTextOf(list->valueAt(row, f->index())).trimmed());
            const QVariant key = list->valueAt(row, keyField->index());
            cells.first()->setData(key, Qt::UserRole);
            cells.first()->setData(row, Qt::UserRole + 1);
            if (QString text = keyText(key); !text.isEmpty() && !m_keyRows.contains(text))
                m_keyRows.insert(text, m_model->rowCount());   // a repeated key shows its first row
            m_model->appendRow(cells);
        }
    }
    // The closed combo shows the first column (setting it again would make the open list).
    if (modelColumn() != 0)
        setModelColumn(0);
    sizeList();
    m_updating = false;
    if (m_link)
        showField();
    else
        setCurrentIndex(IndexOfKey(key));
}

int LookupCombo::IndexOfKey(const QVariant &key) const
{
    const QString wanted = keyText(key);
    if (wanted.isEmpty())
        return -1;
    return m_keyRows.value(wanted, -1);
}

QVariant LookupCombo::KeyValue() const
{
    const int i = currentIndex();
    if (i < 0 || i >= m_model->rowCount())
        return {};
    return m_model->item(i, 0)->data(Qt::UserRole);
}

void LookupCombo::SetKeyValue(const QVariant &key)
{
    if (m_link)
        return;
    m_key = key;
    m_updating = true;
    setCurrentIndex(IndexOfKey(key));
    m_updating = false;
    emit keyValueChanged(KeyValue());
}

QVariant LookupCombo::ListValue(const QString &fieldName) const
{
    const int i = currentIndex();
    const MemoryDataSet *list = m_list.data();
    if (i < 0 || i >= m_model->rowCount() || !list)
        return {};
    const DataField *f = list->findField(fieldName);
    const int row = m_model->item(i, 0)->data(Qt::UserRole + 1).toInt();
    if (!f || row < 0 || row >= list->recordCount())
        return {};
    return list->valueAt(row, f->index());
}

void LookupCombo::showField()
{
    const DataField *f = field();
    const MemoryDataSet *ds = m_link ? m_link->dataSet() : nullptr;
    const bool shown = f && ds && ds->isActive() && !ds->isEmpty() && m_link->source()->Enabled();
    // The list is never typed into: the same row chosen again shows the same (a record's controls
    // are all shown again at each of its state changes).
    const int row = shown ? IndexOfKey(f->value()) : -1;
    if (row != currentIndex()) {
        m_updating = true;
        setCurrentIndex(row);
        m_updating = false;
    }
    SetControlEnabled(this, m_editAllowed && m_link->canModify());
}

void LookupCombo::SetEditAllowed(bool allowed)
{
    m_editAllowed = allowed;
    if (m_link)
        showField();
    else
        setEnabled(allowed);
}

void LookupCombo::chosen(int index)
{
    if (m_updating)
        return;
    const QVariant key = index >= 0 && index < m_model->rowCount() ? m_model->item(index, 0)->data(Qt::UserRole)
                                                                   : QVariant();
    if (!m_link) {
        m_key = key;
        emit keyValueChanged(key);
        return;
    }
    DataField *f = field();
    if (!f || !m_editAllowed || !m_link->ensureEditing()) {
        showField();
        return;
    }
    m_updating = true;
    try {
        f->setValue(key);
    } catch (const std::exception &e) {
        emit m_link->source()->editFailed(errorText(e));
    }
    m_updating = false;
    showField();
    emit keyValueChanged(KeyValue());
}

SqlQuery *NewLookupQuery(QObject *owner, const QString &objectName, const QString &sql)
{
    auto *q = new SqlQuery(sysDataModules ? &sysDataModules->conn() : nullptr, owner);
    q->setObjectName(objectName);
    q->setTag(90);
    q->setSql(sql);
    return q;
}
