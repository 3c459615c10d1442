#include "fiscal/assessment/MonthTree.h"

#include "fiscal/assessment/AssessmentPeriods.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

MonthTree::MonthTree(bool capitalised, QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("TreeViewMeses"));
    setColumnCount(1);
    header()->hide();
    // Long tax captions scroll sideways instead of being cut.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_root = new QTreeWidgetItem(this, {QStringLiteral("Relação de Meses")});
    m_root->setData(0, KindRole, RootNode);
    m_root->setData(0, MonthRole, 0);
    SetIcon(m_root, 0);
    for (int m = 1; m <= 12; ++m) {
        auto *item = new QTreeWidgetItem(m_root, {assessment::MonthName(m, capitalised)});
        item->setData(0, KindRole, MonthNode);
        item->setData(0, MonthRole, m);
        SetIcon(item, 0);
    }
    m_root->setExpanded(true);
}

QTreeWidgetItem *MonthTree::MonthItem(int month) const
{
    return month >= 1 && month <= 12 ? m_root->child(month - 1) : nullptr;
}

QTreeWidgetItem *MonthTree::AddTax(int month, int taxIndex, const QString &caption)
{
    auto *item = new QTreeWidgetItem(MonthItem(month), {caption});
    item->setData(0, KindRole, TaxNode);
    item->setData(0, MonthRole, month);
    item->setData(0, TaxRole, taxIndex);
    SetIcon(item, 3);
    return item;
}

QTreeWidgetItem *MonthTree::AddPeriod(QTreeWidgetItem *tax, int periodIndex, const QString &caption, int icon)
{
    auto *item = new QTreeWidgetItem(tax, {caption});
    item->setData(0, KindRole, PeriodNode);
    item->setData(0, MonthRole, tax->data(0, MonthRole));
    item->setData(0, TaxRole, tax->data(0, TaxRole));
    item->setData(0, PeriodRole, periodIndex);
    SetIcon(item, icon);
    return item;
}

MonthTree::NodeKind MonthTree::KindOf(const QTreeWidgetItem *item)
{
    return item ? NodeKind(item->data(0, KindRole).toInt()) : RootNode;
}

int MonthTree::MonthOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, MonthRole).toInt() : 0;
}

int MonthTree::TaxOf(const QTreeWidgetItem *item)
{
    return item && KindOf(item) >= TaxNode ? item->data(0, TaxRole).toInt() : -1;
}

int MonthTree::PeriodOf(const QTreeWidgetItem *item)
{
    return item && KindOf(item) == PeriodNode ? item->data(0, PeriodRole).toInt() : -1;
}

QIcon MonthTree::StatusIcon(int index)
{
    static QIcon icons[4];
    if (index < 0 || index > 3)
        index = 0;
    if (icons[index].isNull()) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        switch (index) {
        case 0:   // not assessed: an empty circle
            g.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.5));
            g.setBrush(Qt::white);
            g.drawEllipse(QRectF(2.5, 2.5, 11, 11));
            break;
        case 1:   // open: half filled
            g.setPen(QPen(QColor(0xC0, 0x80, 0x00), 1.5));
            g.setBrush(Qt::white);
            g.drawEllipse(QRectF(2.5, 2.5, 11, 11));
            g.setBrush(QColor(0xF0, 0xB0, 0x20));
            g.drawPie(QRectF(2.5, 2.5, 11, 11), 90 * 16, 180 * 16);
            break;
        case 2:   // assessed: a green circle with a tick
            g.setPen(Qt::NoPen);
            g.setBrush(QColor(0x2E, 0x8B, 0x3E));
            g.drawEllipse(QRectF(2, 2, 12, 12));
            g.setPen(QPen(Qt::white, 2));
            g.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(7, 10.5), QPointF(11, 5.5)}));
            break;
        default:   // a tax: a small sheet
            g.setPen(QPen(QColor(0x30, 0x50, 0x90), 1));
            g.setBrush(QColor(0xDD, 0xE8, 0xF8));
            g.drawRect(QRectF(3.5, 1.5, 9, 13));
            g.drawLine(QPointF(5.5, 5), QPointF(10.5, 5));
            g.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
            g.drawLine(QPointF(5.5, 11), QPointF(9, 11));
            break;
        }
        g.end();
        icons[index] = QIcon(p);
    }
    return icons[index];
}

void MonthTree::SetIcon(QTreeWidgetItem *item, int index)
{
    if (!item)
        return;
    item->setIcon(0, StatusIcon(index));
    item->setData(0, Qt::UserRole + 10, index);
}

int MonthTree::IconOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, Qt::UserRole + 10).toInt() : 0;
}

void MonthTree::SelectQuietly(QTreeWidgetItem *item)
{
    m_quiet = true;
    setCurrentItem(item);
    m_quiet = false;
}

void MonthTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (m_quiet) {
        QTreeWidget::currentChanged(current, previous);
        return;
    }
    QTreeWidgetItem *leaving = previous.isValid() ? itemFromIndex(previous) : nullptr;
    if (leaving && Leaving && !Leaving(leaving)) {
        // The node being left could not be saved: the selection stays on it.
        m_quiet = true;
        setCurrentIndex(previous);
        m_quiet = false;
        return;
    }
    QTreeWidget::currentChanged(current, previous);
    QTreeWidgetItem *item = current.isValid() ? itemFromIndex(current) : nullptr;
    for (QTreeWidgetItem *up = item ? item->parent() : nullptr; up; up = up->parent())
        up->setExpanded(true);
    emit NodeSelected(item);
}
