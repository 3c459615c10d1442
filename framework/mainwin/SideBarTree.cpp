#include "framework/mainwin/SideBarTree.h"

#include "framework/mainwin/MenuSecurity.h"
#include "framework/mainwin/ScreenWidth.h"

#include <QFontMetrics>
#include <QTreeWidgetItemIterator>

#include <QAction>
#include <QHeaderView>
#include <QToolBox>
#include <QTreeWidget>
#include <QVBoxLayout>

TOutlookTreeView::TOutlookTreeView(QObject *parent) : QObject(parent) {}
TOutlookTreeView::~TOutlookTreeView() = default;

bool TOutlookTreeView::usable(const QAction *item) const
{
    auto *s = qobject_cast<const TMenuSecurity *>(item);
    if (!s || !s->RightsVisible() || !s->Enabled())
        return false;
    // A group is worth a node only when something inside it can be run.
    if (QMenu::menuInAction(s))
        return HasVisibleChildren(s);
    return true;
}

bool TOutlookTreeView::HasVisibleChildren(const QAction *item) const
{
    for (QAction *sub : SubItems(item))
        if (usable(sub))
            return true;
    return false;
}

void TOutlookTreeView::BuildFromMenu(const QWidget *menu)
{
    const QList<QAction *> top = MenuItems(menu);
    if (IsNarrowScreen() || !Bar) {
        // The side panel is hidden there: the menu bar stays whole.
        for (QAction *a : top)
            if (auto *item = qobject_cast<TMenuSecurity *>(a))
                item->SetInSideBar(false);
        return;
    }
    HeaderCount = 0;
    for (QAction *a : top) {
        auto *item = qobject_cast<TMenuSecurity *>(a);
        if (!item)
            continue;   // plain groups stay in the menu bar
        if (!item->RightsVisible() || !QMenu::menuInAction(item)) {
            item->SetInSideBar(false);
            continue;
        }
        QTreeWidget *tree = GetHeaderTree(item->text());
        if (item->Enabled()) {
            FillFromItem(item, nullptr);
            item->SetInSideBar(true);
            tree->expandAll();
            if (tree->topLevelItemCount() > 0)
                tree->setCurrentItem(tree->topLevelItem(0));
        } else {
            item->SetInSideBar(false);
        }
    }
    // Headers of groups no longer offered at all go.
    while (Bar->count() > HeaderCount) {
        QWidget *page = Bar->widget(Bar->count() - 1);
        Bar->removeItem(Bar->count() - 1);
        delete page;
    }
    if (FirstHeader)
        Bar->setCurrentWidget(FirstHeader);
}

QTreeWidget *TOutlookTreeView::GetHeaderTree(const QString &caption)
{
    ++HeaderCount;
    const QString n = QString::number(HeaderCount);
    QWidget *header = nullptr;
    for (int i = 0; i < Bar->count(); ++i)
        if (Bar->widget(i)->objectName() == QStringLiteral("def_Header_") + n)
            header = Bar->widget(i);
    QTreeWidget *tree = nullptr;
    if (header) {
        tree = header->findChild<QTreeWidget *>(QStringLiteral("def_Treeview_") + n);
        tree->clear();
        Bar->setItemText(Bar->indexOf(header), caption);
    } else {
        header = new QWidget;
        header->setObjectName(QStringLiteral("def_Header_") + n);
        auto *layout = new QVBoxLayout(header);
        layout->setContentsMargins(0, 0, 0, 0);
        tree = new QTreeWidget(header);
        tree->setObjectName(QStringLiteral("def_Treeview_") + n);
        tree->setHeaderHidden(true);
        tree->setFrameShape(QFrame::NoFrame);
        tree->setFocusPolicy(Qt::NoFocus);
        tree->setCursor(Qt::PointingHandCursor);
        tree->setRootIsDecorated(true);
        connect(tree, &QTreeWidget::itemClicked, this, [this, tree] { TreeClick(tree); });
        layout->addWidget(tree);
        Bar->addItem(header, caption);
        if (!FirstHeader)
            FirstHeader = header;
    }
    CurrentTree = tree;
    return tree;
}

void TOutlookTreeView::FillFromItem(const QAction *item, QTreeWidgetItem *parent)
{
    for (QAction *sub : SubItems(item)) {
        if (!usable(sub))
            continue;
        if (QMenu::menuInAction(sub)) {
            // A group: its node at the root of the tree, its items beneath it.
            QTreeWidgetItem *group = AddNode(nullptr, sub->text(), nullptr);
            FillFromItem(sub, group);
        } else {
            AddNode(parent, sub->text(), sub);
        }
    }
}

QTreeWidgetItem *TOutlookTreeView::AddNode(QTreeWidgetItem *parent, const QString &caption, QAction *item)
{
    QString text = caption;
    const int amp = text.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        text.remove(amp, 1);
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(CurrentTree.data());
    node->setText(0, text);
    // The whole name on hover, should the panel be narrower than it.
    node->setToolTip(0, text);
    if (Images.size() > 1)
        node->setIcon(0, Images.at(1));
    if (item)
        node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<QObject *>(item)));
    return node;
}

int TOutlookTreeView::WidestNode() const
{
    if (!Bar)
        return 0;
    int widest = 0;
    for (int i = 0; i < Bar->count(); ++i) {
        const QTreeWidget *tree = Bar->widget(i)->findChild<QTreeWidget *>();
        if (!tree)
            continue;
        const QFontMetrics fm(tree->font());
        const int icon = tree->iconSize().isValid() ? tree->iconSize().width() : 16;
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it) {
            int depth = 1;   // the root's own decoration
            for (const QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
                ++depth;
            widest = qMax(widest, depth * tree->indentation() + icon + 8 + fm.horizontalAdvance((*it)->text(0)));
        }
    }
    return widest;
}

QAction *TOutlookTreeView::NodeItem(const QTreeWidgetItem *node)
{
    return node ? qobject_cast<QAction *>(node->data(0, Qt::UserRole).value<QObject *>()) : nullptr;
}

void TOutlookTreeView::TreeClick(QTreeWidget *tree)
{
    if (!tree)
        return;
    QTreeWidgetItem *node = tree->currentItem();
    QAction *item = NodeItem(node);
    if (!item)
        return;   // a group node runs nothing
    tree->clearSelection();
    tree->setCurrentItem(nullptr);
    item->trigger();
}
