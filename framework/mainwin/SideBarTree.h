#pragma once
// TOutlookTreeView: on screens wider than 1023 pixels the main menu's rights groups (Cadastro,
// Movimentação, Relatórios ...) leave the menu bar and appear in the side panel's outlook bar,
// one header each, holding a tree of the group's items; clicking a node runs its item exactly as
// choosing it in the menu would. Plain groups (Utilitários, Ajuda, Sair) stay in the menu bar.
//
// Only items the user can use are mirrored: visible and enabled ones, and a group node only when
// it holds such an item. A rights group that the user may not open keeps its header (so that the
// headers stay in place from one log-in to the next) with an empty tree.
//
// Headers are the pages of the bar, named "def_Header_<n>" (counted from 1), each holding the
// tree "def_Treeview_<n>". Rebuilding reuses them.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QToolBox;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TMenuSecurity;

class TOutlookTreeView : public QObject
{
    Q_OBJECT
public:
    explicit TOutlookTreeView(QObject *parent = nullptr);
    ~TOutlookTreeView() override;

    int HeaderCount = 0;
    QPointer<QToolBox> Bar;          // set by the main window before each build
    QPointer<QWidget> FirstHeader;
    QPointer<QTreeWidget> CurrentTree;
    QList<QIcon> Images;             // set by the main window before each build

    void ClearFirstHeader() { FirstHeader = nullptr; }
    void BuildFromMenu(const QWidget *menu);
    QTreeWidget *GetHeaderTree(const QString &caption);
    void FillFromItem(const QAction *item, QTreeWidgetItem *parent);
    QTreeWidgetItem *AddNode(QTreeWidgetItem *parent, const QString &caption, QAction *item);
    // True when any sub-item can be used (visible, enabled, and holding something to run).
    bool HasVisibleChildren(const QAction *item) const;
    // Runs the selected node's item, then clears the selection so that it can be clicked again.
    void TreeClick(QTreeWidget *tree);

    // The menu item a node runs (null for group nodes).
    static QAction *NodeItem(const QTreeWidgetItem *node);
    // Pixels the side panel needs for the widest node of every tree to read whole (its
    // indentation, icon and text); 0 before a build.
    int WidestNode() const;

private:
    bool usable(const QAction *item) const;
};
