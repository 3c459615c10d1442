#include "fiscal/registers/DetailGrid.h"

#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/register/GridLookups.h"
#include "framework/register/RegisterScreen.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSet>
#include <QTableView>

QString FindReferencingTable(const QStringList &tables, const QStringList &columns, const QVariantList &values)
{
    SqlQuery q(sysDataModules ? &sysDataModules->conn() : nullptr);
    for (const QString &table : tables) {
        if (CreateSQLSelect(q, table, false, false, {columns.first()}, columns, values))
            return table;
    }
    return {};
}

QString StillReferencedMessage(const QString &fieldLabel, const QString &table)
{
    return FormatMessage(QString::fromUtf8(sysmsg::StillReferenced), {fieldLabel, table});
}

DetailGrid::DetailGrid(TDlgDefault *screen, TDetailQuery *detail, Entry entry, Guard guard, QWidget *parent,
                       DataSetModel *model)
    : QObject(parent), m_screen(screen), m_detail(detail), m_entry(entry), m_guard(std::move(guard))
{
    View = new QTableView(parent);
    View->setObjectName(QStringLiteral("grid") + detail->objectName().mid(3));
    Model = model ? model : new DataSetModel(detail, this);
    View->setModel(Model);
    InstallGridChoices(View);
    View->verticalHeader()->hide();
    View->verticalHeader()->setDefaultSectionSize(22);
    View->horizontalHeader()->setStretchLastSection(true);
    View->horizontalHeader()->setMaximumSectionSize(260);
    View->installEventFilter(this);
    // The columns fit their titles and the rows read.
    connect(m_detail, &MemoryDataSet::dataReset, View, [this] { View->resizeColumnsToContents(); });

    m_detail->afterOpenHandler = [this](MemoryDataSet &d) {
        applyColumns(d);
        if (AfterOpen)
            AfterOpen(d);
    };
    if (!m_screen)
        return;
    // A row touched puts the record into edit; a record that cannot be edited keeps its rows.
    auto touch = [this](MemoryDataSet &) {
        if (!m_screen || m_screen->UpdatingDetails())
            return;
        m_screen->EditMaster();
        if (!m_screen->defTable->isEditing())
            throw SilentAbort();
    };
    m_detail->beforeEditHandler = touch;
    m_detail->beforeInsertHandler = touch;
    if (m_entry == Entry::ReadOnlyWhileBrowsing) {
        connect(screen->defTable, &MemoryDataSet::stateChanged, this, [this] { followRecordState(); });
        followRecordState();
    }
}

void DetailGrid::applyColumns(MemoryDataSet &d)
{
    if (Columns.isEmpty())
        return;
    QSet<QString> shown;
    for (const auto &[field, caption] : std::as_const(Columns))
        if (DataField *f = d.findField(field)) {
            f->setDisplayLabel(caption);
            shown.insert(field.toUpper());
        }
    for (int i = 0; i < d.fieldCount(); ++i) {
        DataField &f = d.field(i);
        f.setVisible(shown.contains(f.fieldName().toUpper()));
        // Amounts and rates are shown with two decimals, as on every screen.
        if (fieldtypes::isExact(f.dataType()))
            f.setScale(2);
    }
}

void DetailGrid::followRecordState()
{
    const bool editing = m_screen && m_screen->defTable->isEditing();
    View->setEditTriggers(editing ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
}

bool DetailGrid::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != View)
        return QObject::eventFilter(watched, e);
    if (e->type() == QEvent::FocusIn && m_screen && m_entry == Entry::EntersEdit) {
        // Entering the grid puts the record into edit.
        m_guard([this] { m_screen->EditMaster(); });
    } else if (e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Insert) {
            AppendRow();
            return true;
        }
        if (k->key() == Qt::Key_Delete && (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::ControlModifier)) {
            DeleteSelected();
            return true;
        }
    }
    return QObject::eventFilter(watched, e);
}

void DetailGrid::AppendRow()
{
    m_guard([this] {
        if (m_screen)
            m_screen->AppendDetail(m_detail);
        else
            m_detail->append();
    });
    View->setFocus();
    const int row = m_detail->currentRow();
    if (row >= 0)
        View->setCurrentIndex(Model->index(row, 0));
}

void DetailGrid::DeleteSelected()
{
    if ((m_screen && !m_screen->defTable->isEditing()) || !m_detail->isActive() || m_detail->isEmpty())
        return;
    const QModelIndex current = View->currentIndex();
    if (current.isValid())
        m_detail->setCurrentRow(current.row());
    if (RowInUse) {
        QString why;
        if (!m_guard([&] { why = RowInUse(*m_detail); }))
            return;
        if (!why.isEmpty()) {
            ShowError(why);
            return;
        }
    }
    if (!DeleteQuestion.isEmpty() && !Confirm(DeleteQuestion))
        return;
    m_guard([this] {
        if (m_screen)
            m_screen->DeleteDetail(m_detail);
        else
            m_detail->remove();
    });
}

QStringList DetailGrid::RowFaults() const
{
    QStringList faults;
    if (!m_detail->isActive())
        return faults;
    for (const QString &name : RequiredFields) {
        const DataField &f = m_detail->fieldByName(name);
        for (int row = 0; row < m_detail->recordCount(); ++row) {
            const QVariant v = m_detail->valueAt(row, f.index());
            if (!v.isValid() || v.isNull() || DataField::textOf(v).trimmed().isEmpty()) {
                faults << FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {f.displayLabel()});
                break;
            }
        }
    }
    if (!UniqueFields.isEmpty()) {
        QSet<QString> seen;
        QStringList labels;
        for (const QString &name : UniqueFields)
            labels << m_detail->fieldByName(name).displayLabel();
        for (int row = 0; row < m_detail->recordCount(); ++row) {
            QStringList parts;
            for (const QString &name : UniqueFields)
                parts << DataField::textOf(m_detail->valueAt(row, m_detail->fieldByName(name).index())).trimmed();
            const QString key = parts.join(QChar(0x1f));
            if (seen.contains(key)) {
                faults << FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {labels.join(QLatin1Char(','))});
                break;
            }
            seen.insert(key);
        }
    }
    for (int row = 0; row < m_detail->recordCount(); ++row)
        for (int i = 0; i < m_detail->fieldCount(); ++i) {
            const QString fault = TextValueFault(m_detail->field(i), m_detail->valueAt(row, i));
            if (!fault.isEmpty() && !faults.contains(fault))
                faults << fault;
        }
    return faults;
}

void DetailGrid::AddRowFaults(TSysTable &table) const
{
    for (const QString &fault : RowFaults())
        table.AddError(fault, View, false, rekDatabase);
}
