#pragma once
// UserRights: the rules of the users register's two rights pages, without widgets. The page
// "&Acesso" shows one record of rights bits per menu item (1 partial, 2 browse, 4 insert, 8 edit,
// 16 delete); a register item also shows four leaves, "Incluir", "Alterar", "Excluir" and
// "Visualizar", that share its record. The page "Empresas/&Filiais" shows one record per branch
// (browse or nothing). The screen's trees mirror this class: a tick is handed to it, and every
// check is read back from it. It also says which rows a save writes, and when a change of group
// drops the user's own rows.

#include <QList>
#include <QString>
#include <QVariant>
#include <Qt>

class UserRights
{
public:
    // The nodes of a menu item: the item itself, or one of its four leaves.
    enum class Node { Item, Incluir, Alterar, Excluir, Visualizar };

    // --- menu items

    // Adds a menu item (`withLeaves` for the register items, which get the four leaves); `parent`
    // is the item it sits under, -1 for a top item. Returns its index.
    int addItem(int accessId, bool withLeaves, int parent = -1);
    int itemCount() const { return int(m_items.size()); }
    int accessId(int item) const { return m_items[item].accessId; }
    bool hasLeaves(int item) const { return m_items[item].withLeaves; }
    // The item has nodes below it (leaves or sub-items): it may show partly checked.
    bool hasChildren(int item) const { return m_items[item].withLeaves || m_items[item].subItems > 0; }
    // The stored rights of the item, as read for the user shown; not a change.
    void loadItem(int item, int options);
    int options(int item) const { return m_items[item].options; }
    bool itemChanged(int item) const { return m_items[item].changed; }

    // A tick on a node. The leaves "Incluir", "Alterar" and "Excluir" set or clear their bit; the
    // item and "Visualizar": checked gives browse without partial, partly checked partial
    // without browse, unchecked takes all five rights away. An item with leaves that may then be
    // opened (browse or partial) may also be viewed: browse is set, and "Visualizar" shows it.
    void tick(int item, Node node, Qt::CheckState state);
    // What a node shows: the item partly checked with the partial bit (when it has children),
    // checked with browse; a leaf checked with its bit.
    Qt::CheckState checkState(int item, Node node) const;

    // --- branches

    int addBranch(int empresa, int filial);
    int branchCount() const { return int(m_branches.size()); }
    void loadBranch(int branch, int options);
    // A tick on a branch: browse or nothing.
    void tickBranch(int branch, bool on);
    bool branchChecked(int branch) const;

    // --- marks and what a save writes

    bool rightsChanged() const { return m_rightsChanged; }
    bool companyRightsChanged() const { return m_companyChanged; }
    // After a save, a cancel or another record: nothing is changed any more.
    void clearMarks();
    // Both pages empty again (a new menu).
    void clear();

    // One SP_USER_ACESSO row per changed item: the leaves share their item's record, so an item
    // is written once, and an untouched item not at all.
    struct AccessRow
    {
        int accessId;
        int options;
        bool operator==(const AccessRow &o) const { return accessId == o.accessId && options == o.options; }
    };
    QList<AccessRow> accessRows() const;
    // One SP_EMP_ACESSO row per changed branch.
    struct BranchRow
    {
        int empresa;
        int filial;
        bool browse;
        bool operator==(const BranchRow &o) const
        {
            return empresa == o.empresa && filial == o.filial && browse == o.browse;
        }
    };
    QList<BranchRow> branchRows() const;
    // The branch as it stands now.
    BranchRow branch(int branch) const;

    // A stored user moved to another group without a tick on the rights page loses his own rights
    // rows, so that he falls back on the new group's. Groups are compared as ids; null and 0 are
    // both "no group".
    static bool groupChangeDropsOwnRows(bool inserting, const QVariant &groupAtStart, const QVariant &group,
                                        bool rightsChanged);

private:
    struct Item
    {
        int accessId = 0;
        bool withLeaves = false;
        int subItems = 0;
        int options = 0;
        bool changed = false;
    };
    struct Branch
    {
        int empresa = 0;
        int filial = 0;
        int options = 0;
        bool changed = false;
    };
    QList<Item> m_items;
    QList<Branch> m_branches;
    bool m_rightsChanged = false;
    bool m_companyChanged = false;
};
