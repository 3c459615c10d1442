#pragma once
// MonthTree: the tree of the working year's months that the assessment, adjustment and other-revenue
// screens share: the root "Relação de Meses", twelve month nodes, and below them (on the first two
// screens) tax and period nodes. Icons show the statuses: 0 not assessed, 1 open, 2 assessed, 3 a
// tax. Before the selection moves, the screen may save what was being edited on the node it leaves
// (Leaving); a failed save keeps the selection where it was.

#include <QIcon>
#include <QTreeWidget>
#include <functional>

class MonthTree : public QTreeWidget
{
    Q_OBJECT
public:
    enum NodeKind { RootNode = 0, MonthNode = 1, TaxNode = 2, PeriodNode = 3 };
    enum Role { KindRole = Qt::UserRole, MonthRole, TaxRole, PeriodRole };

    // Month captions "janeiro" .. or "Janeiro" .. (capitalised).
    explicit MonthTree(bool capitalised, QWidget *parent = nullptr);

    QTreeWidgetItem *Root() const { return m_root; }
    QTreeWidgetItem *MonthItem(int month) const;
    // A tax node under a month, and a period node under a tax node.
    QTreeWidgetItem *AddTax(int month, int taxIndex, const QString &caption);
    QTreeWidgetItem *AddPeriod(QTreeWidgetItem *tax, int periodIndex, const QString &caption, int icon);

    static NodeKind KindOf(const QTreeWidgetItem *item);
    // The month of a node (0 for the root or none).
    static int MonthOf(const QTreeWidgetItem *item);
    static int TaxOf(const QTreeWidgetItem *item);
    static int PeriodOf(const QTreeWidgetItem *item);

    // 0 not assessed, 1 open, 2 assessed, 3 tax.
    static QIcon StatusIcon(int index);
    static void SetIcon(QTreeWidgetItem *item, int index);
    static int IconOf(const QTreeWidgetItem *item);

    // Selects a node without running Leaving (a run moving along, a screen restoring).
    void SelectQuietly(QTreeWidgetItem *item);

    // Runs before the selection leaves a node; false keeps the selection on it.
    std::function<bool(QTreeWidgetItem *leaving)> Leaving;

signals:
    // The selection moved to the node (after Leaving allowed it).
    void NodeSelected(QTreeWidgetItem *item);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    QTreeWidgetItem *m_root;
    bool m_quiet = false;
};
