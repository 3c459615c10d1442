#include "framework/register/EditGrid.h"

#include "framework/register/GridLookups.h"
#include "framework/routines/Errors.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>

namespace {

// The width of a title in the application's font, measured once per text while the font stays
// the same: every grid of every screen asks its amount columns' sizes again at each layout.
int TitleWidth(const QString &text)
{
    static QFont measuredFor;
    static QHash<QString, int> widths;
    const QFont font = QApplication::font();
    if (!(font == measuredFor) || font.resolveMask() != measuredFor.resolveMask()) {
        widths.clear();
        measuredFor = font;
    }
    auto it = widths.constFind(text);
    if (it != widths.constEnd())
        return it.value();
    if (widths.size() > 4096)
        widths.clear();
    const int w = QFontMetrics(font).horizontalAdvance(text);
    widths.insert(text, w);
    return w;
}

} // namespace

QVariant EditGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DecorationRole)
        if (const DataField *f = fieldAt(section))
            if (auto it = m_pictures.constFind(f->fieldName().toUpper()); it != m_pictures.constEnd())
                return it.value();
    // An amount's column is never narrower than an amount in the millions, so a column sized to
    // its contents before any row is typed ("Base") shows 1.000,00 whole, not cut.
    if (orientation == Qt::Horizontal && role == Qt::SizeHintRole)
        if (const DataField *f = fieldAt(section); f && fieldtypes::isExact(f->dataType()) && !HasChoices(section)) {
            const int title = TitleWidth(f->displayLabel());
            const int amount = TitleWidth(QStringLiteral("9.999.999,99"));
            return QSize(qMax(title, amount) + 24, QFontMetrics(QApplication::font()).height() + 8);
        }
    return DataSetModel::headerData(section, orientation, role);
}

void EditGridModel::SetTitlePicture(const QString &fieldName, const QIcon &picture)
{
    m_pictures.insert(fieldName.toUpper(), picture);
    const int c = columnOf(fieldName);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

EditGrid::EditGrid(MemoryDataSet *dataSet, QWidget *parent) : QTableView(parent)
{
    m_model = new EditGridModel(dataSet, this);
    setModel(m_model);
    InstallGridChoices(this);
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                    | QAbstractItemView::EditKeyPressed);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (const DataField *f = m_model->fieldAt(section))
            emit titleClicked(f->fieldName());
    });
}

QString EditGrid::CurrentFieldName() const
{
    const DataField *f = m_model->fieldAt(currentIndex().column());
    return f ? f->fieldName() : QString();
}

void EditGrid::SelectField(const QString &fieldName)
{
    const int c = m_model->columnOf(fieldName);
    if (c < 0)
        return;
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    if (m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(row, c));
}

void EditGrid::SetTitlePicture(const QString &fieldName, const QIcon &picture)
{
    m_model->SetTitlePicture(fieldName, picture);
}

void EditGrid::keyPressEvent(QKeyEvent *e)
{
    if (KeyHook && KeyHook(e)) {
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void EditGrid::focusOutEvent(QFocusEvent *e)
{
    QTableView::focusOutEvent(e);
    // The grid's own editor takes the focus while a cell is typed: the row is not left then.
    QWidget *to = QApplication::focusWidget();
    if (to && isAncestorOf(to))
        return;
    MemoryDataSet *ds = DataSet();
    if (!ds || !ds->isEditing())
        return;
    try {
        ds->checkBrowseMode();
    } catch (const SilentAbort &) {
        // A posting step refused the row and said why: it stays in edit.
    } catch (const std::exception &ex) {
        if (OnPostError)
            OnPostError(ex);
    }
}

void EditGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (previous.isValid() && current.column() != previous.column())
        if (const DataField *f = m_model->fieldAt(previous.column()))
            emit columnLeft(f->fieldName());
}
