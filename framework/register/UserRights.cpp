/*
 * Keeps the rights records behind the users screen's two trees apart from any widget: one options
 * bitmask per menu item and one per branch, each with its own changed mark. The screen adds items
 * and branches while it builds its trees, then loads the stored options, which clears each
 * record's mark. Ticks change the bits and set both the record's mark and a page-wide mark. A save
 * reads accessRows and branchRows, which list only marked records and return nothing while the
 * page-wide mark is off; clearMarks and clear reset the marks.
 */
#include "framework/register/UserRights.h"

#include "framework/dataset/RegisterTable.h"

int UserRights::addItem(int accessId, bool withLeaves, int parent)
{
    // Only a valid parent index is counted, so -1 or any out-of-range value simply adds a top
    // item; the count lets hasChildren allow a partly checked item.
    if (parent >= 0 && parent < m_items.size())
        ++m_items[parent].subItems;
    // A new item starts with no rights and no mark; its real options come later through loadItem.
    m_items.append({accessId, withLeaves, 0, 0, false});
    return int(m_items.size()) - 1;
}

void UserRights::loadItem(int item, int options)
{
    // Loading clears this record's mark but leaves the page-wide mark as it is.
    m_items[item].options = options;
    m_items[item].changed = false;
}

void UserRights::tick(int item, Node node, Qt::CheckState state)
{
    Item &it = m_items[item];
    // Clearing masks with the complement and so keeps the other bits: options 14 (browse, insert,
    // edit) with Edit cleared gives 6.
    auto setBit = [&it](int bit, bool on) { it.options = on ? (it.options | bit) : (it.options & ~bit); };
    const bool checked = state == Qt::Checked;
    switch (node) {
    case Node::Incluir: setBit(accessright::Insert, checked); break;
    case Node::Alterar: setBit(accessright::Edit, checked); break;
    case Node::Excluir: setBit(accessright::Delete, checked); break;
    case Node::Item:
    case Node::Visualizar:
        // The item and "Visualizar" share this path, so unchecking either one also takes the three
        // leaf rights away: options 30 become 0.
        if (state == Qt::Checked) {
            setBit(accessright::Browse, true);
            setBit(accessright::Partial, false);
        } else if (state == Qt::PartiallyChecked) {
            setBit(accessright::Partial, true);
            setBit(accessright::Browse, false);
        } else {
            it.options = 0;
        }
        break;
    }
    // An item that may be opened may at least be viewed.
    if (node == Node::Item && it.withLeaves && (it.options & (accessright::Browse | accessright::Partial)))
        setBit(accessright::Browse, true);
    // The marks are set even when the bits end up as they were.
    it.changed = true;
    m_rightsChanged = true;
}

Qt::CheckState UserRights::checkState(int item, Node node) const
{
    const int o = m_items[item].options;
    auto bit = [o](int b) { return (o & b) ? Qt::Checked : Qt::Unchecked; };
    switch (node) {
    case Node::Incluir: return bit(accessright::Insert);
    case Node::Alterar: return bit(accessright::Edit);
    case Node::Excluir: return bit(accessright::Delete);
    case Node::Visualizar: return bit(accessright::Browse);
    case Node::Item: break;
    }
    // The partial state shows only on a node with children: a plain item holding options 1 shows
    // Unchecked, because Browse is not set.
    if (hasChildren(item) && (o & accessright::Partial))
        return Qt::PartiallyChecked;
    return bit(accessright::Browse);
}

int UserRights::addBranch(int empresa, int filial)
{
    m_branches.append({empresa, filial, 0, false});
    return int(m_branches.size()) - 1;
}

void UserRights::loadBranch(int branch, int options)
{
    m_branches[branch].options = options;
    m_branches[branch].changed = false;
}

void UserRights::tickBranch(int branch, bool on)
{
    // Switching on stores exactly Browse and drops any other bit the branch held.
    m_branches[branch].options = on ? accessright::Browse : 0;
    m_branches[branch].changed = true;
    m_companyChanged = true;
}

UserRights::BranchRow UserRights::branch(int branch) const
{
    const Branch &b = m_branches[branch];
    return {b.empresa, b.filial, bool(b.options & accessright::Browse)};
}

bool UserRights::branchChecked(int branch) const { return m_branches[branch].options & accessright::Browse; }

void UserRights::clearMarks()
{
    m_rightsChanged = false;
    m_companyChanged = false;
    for (Item &i : m_items)
        i.changed = false;
    for (Branch &b : m_branches)
        b.changed = false;
}

void UserRights::clear()
{
    m_items.clear();
    m_branches.clear();
    m_rightsChanged = false;
    m_companyChanged = false;
}

QList<UserRights::AccessRow> UserRights::accessRows() const
{
    QList<AccessRow> rows;
    // Without the page-wide mark nothing is written, even if single records are still marked.
    if (!m_rightsChanged)
        return rows;
    for (const Item &i : m_items)
        if (i.changed)
            rows.append({i.accessId, i.options});
    return rows;
}

QList<UserRights::BranchRow> UserRights::branchRows() const
{
    QList<BranchRow> rows;
    if (!m_companyChanged)
        return rows;
    for (const Branch &b : m_branches)
        if (b.changed)
            rows.append({b.empresa, b.filial, bool(b.options & accessright::Browse)});
    return rows;
}

bool UserRights::groupChangeDropsOwnRows(bool inserting, const QVariant &groupAtStart, const QVariant &group,
                                         bool rightsChanged)
{
    // Both ids go through toInt, so null and 0 both count as 0: a start of null and a value of 0
    // do not drop rows, but 5 changed to 0 does, unless the record is being inserted or the rights
    // page was ticked.
    return !inserting && !rightsChanged && groupAtStart.toInt() != group.toInt();
}
