#include "framework/register/EditGrid.h"

#include "framework/register/GridLookups.h"
#include "framework/routines/Errors.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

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
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Insert && m_insertLine) {
            m_insertLine();
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Delete && m_deleteLine) {
            m_deleteLine();
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

// A new user found no way to add a line (clicks, double clicks, Down and the right button
// added nothing; only Insert did): the grid says how, and offers it by mouse.
void EditGrid::SetLineActions(std::function<void()> insertLine, std::function<void()> deleteLine)
{
    m_insertLine = std::move(insertLine);
    m_deleteLine = std::move(deleteLine);
    setStatusTip(LineTip());
    setToolTip(LineTip());
    viewport()->update();
}

QString EditGrid::InsertHint()
{
    return QStringLiteral("Nenhuma linha. Tecle Insert ou clique com o botão direito aqui para inserir uma linha.");
}

QString EditGrid::LineTip() const
{
    QStringList parts;
    if (m_insertLine)
        parts << QStringLiteral("Insert ou botão direito > Inserir linha: nova linha");
    if (m_deleteLine)
        parts << QStringLiteral("Delete ou botão direito > Excluir linha: exclui a linha atual");
    return parts.join(QStringLiteral("; "));
}

QMenu *EditGrid::NewLineMenu(QWidget *parent)
{
    if (!m_insertLine && !m_deleteLine)
        return nullptr;
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("lineMenu"));
    if (m_insertLine) {
        QAction *a = menu->addAction(QStringLiteral("Inserir linha"), this, [this] { m_insertLine(); });
        a->setShortcut(QKeySequence(Qt::Key_Insert));
        a->setObjectName(QStringLiteral("acInserirLinha"));
    }
    if (m_deleteLine) {
        QAction *a = menu->addAction(QStringLiteral("Excluir linha"), this, [this] { m_deleteLine(); });
        a->setShortcut(QKeySequence(Qt::Key_Delete));
        a->setObjectName(QStringLiteral("acExcluirLinha"));
        a->setEnabled(m_model->rowCount() > 0);
    }
    return menu;
}

void EditGrid::contextMenuEvent(QContextMenuEvent *e)
{
    // The line under the pointer (the event comes in the viewport's coordinates) is the one
    // the menu acts on.
    if (const QModelIndex at = indexAt(e->pos()); at.isValid())
        setCurrentIndex(at);
    std::unique_ptr<QMenu> menu(NewLineMenu(this));
    if (!menu) {
        QTableView::contextMenuEvent(e);
        return;
    }
    menu->exec(e->globalPos());
    e->accept();
}

void EditGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Below the last line there is nothing to edit: a double click there adds one.
    if (m_insertLine && e->button() == Qt::LeftButton && !indexAt(e->position().toPoint()).isValid()) {
        m_insertLine();
        e->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
}

void EditGrid::paintEvent(QPaintEvent *e)
{
    QTableView::paintEvent(e);
    if (!m_insertLine || m_model->rowCount() > 0)
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               InsertHint());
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
