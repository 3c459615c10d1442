// The users register's rights rules without the screen: what a tick does to an item's bits and
// what each node then shows, which rows a save writes, and when a change of group drops the
// user's own rows.

#include "framework/register/UserRights.h"

#include "framework/dataset/RegisterTable.h"

#include <gtest/gtest.h>

namespace {

using Node = UserRights::Node;
constexpr int P = accessright::Partial, B = accessright::Browse, I = accessright::Insert,
              E = accessright::Edit, D = accessright::Delete;

// What an item shows: its own check ("x" checked, "~" partly, "-" not), then its four leaves.
QString shown(const UserRights &r, int item)
{
    auto mark = [](Qt::CheckState s) { return s == Qt::Checked ? 'x' : s == Qt::PartiallyChecked ? '~' : '-'; };
    QString s(1, QLatin1Char(mark(r.checkState(item, Node::Item))));
    if (r.hasLeaves(item)) {
        s += QLatin1Char(' ');
        for (Node n : {Node::Incluir, Node::Alterar, Node::Excluir, Node::Visualizar})
            s += QLatin1Char(mark(r.checkState(item, n)));
    }
    return s;
}

} // namespace

TEST(UserRights, ATickSetsTheBitsAndTheTreeShowsThem)
{
    struct Row
    {
        const char *name;
        bool leaves;     // a register item, with "Incluir", "Alterar", "Excluir", "Visualizar"
        int stored;      // the bits read for the user
        Node node;
        Qt::CheckState tick;
        int bits;        // after the tick
        const char *shows;
    };
    const Row rows[] = {
        {"register item ticked", true, 0, Node::Item, Qt::Checked, B, "x ---x"},
        {"ticked item loses partial", true, P | I, Node::Item, Qt::Checked, B | I, "x x--x"},
        // may open implies may view: a partly ticked register item also gets browse
        {"register item partly ticked", true, 0, Node::Item, Qt::PartiallyChecked, P | B, "~ ---x"},
        {"item unticked loses all five", true, P | B | I | E | D, Node::Item, Qt::Unchecked, 0, "- ----"},
        {"Incluir", true, B, Node::Incluir, Qt::Checked, B | I, "x x--x"},
        {"Alterar", true, B, Node::Alterar, Qt::Checked, B | E, "x -x-x"},
        {"Excluir off", true, B | D, Node::Excluir, Qt::Unchecked, B, "x ---x"},
        {"Incluir without browse", true, 0, Node::Incluir, Qt::Checked, I, "- x---"},
        {"Visualizar on", true, I, Node::Visualizar, Qt::Checked, B | I, "x x--x"},
        {"Visualizar off takes all", true, B | I | E, Node::Visualizar, Qt::Unchecked, 0, "- ----"},
        {"plain item ticked", false, 0, Node::Item, Qt::Checked, B, "x"},
        {"plain item partly ticked", false, 0, Node::Item, Qt::PartiallyChecked, P, "-"},   // no children to show it
        {"plain item unticked", false, B, Node::Item, Qt::Unchecked, 0, "-"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        UserRights rights;
        const int item = rights.addItem(10, r.leaves);
        rights.loadItem(item, r.stored);
        EXPECT_FALSE(rights.rightsChanged());
        rights.tick(item, r.node, r.tick);
        EXPECT_EQ(rights.options(item), r.bits);
        EXPECT_EQ(shown(rights, item), QString::fromLatin1(r.shows));
        EXPECT_TRUE(rights.rightsChanged());
        EXPECT_EQ(rights.accessRows(), (QList<UserRights::AccessRow>{{10, r.bits}}));
    }
}

TEST(UserRights, AMenuGroupShowsPartlyCheckedOnlyWithChildren)
{
    UserRights rights;
    const int group = rights.addItem(1, false);
    const int report = rights.addItem(30, false, group);
    rights.loadItem(group, P);
    rights.loadItem(report, P);
    EXPECT_EQ(rights.checkState(group, Node::Item), Qt::PartiallyChecked);
    EXPECT_EQ(rights.checkState(report, Node::Item), Qt::Unchecked);
}

TEST(UserRights, ASaveWritesOneRowPerChangedItemAndBranch)
{
    UserRights rights;
    const int cadastro = rights.addItem(1, false);
    const int empresas = rights.addItem(10, true, cadastro);
    const int pessoas = rights.addItem(20, true, cadastro);
    const int relatorios = rights.addItem(30, false);
    rights.loadItem(cadastro, B);
    rights.loadItem(empresas, B | I | E);
    rights.loadItem(pessoas, B);
    rights.loadItem(relatorios, 0);
    const int matriz = rights.addBranch(7, 1);
    const int norte = rights.addBranch(7, 2);
    rights.loadBranch(matriz, B);
    rights.loadBranch(norte, 0);
    EXPECT_TRUE(rights.accessRows().isEmpty());
    EXPECT_TRUE(rights.branchRows().isEmpty());

    // Three ticks on one item (its leaves share its record) and one on another: two rows.
    rights.tick(pessoas, Node::Incluir, Qt::Checked);
    rights.tick(pessoas, Node::Excluir, Qt::Checked);
    rights.tick(pessoas, Node::Incluir, Qt::Unchecked);
    rights.tick(relatorios, Node::Item, Qt::Checked);
    EXPECT_EQ(rights.accessRows(), (QList<UserRights::AccessRow>{{20, B | D}, {30, B}}));
    EXPECT_TRUE(rights.branchRows().isEmpty());
    EXPECT_EQ(rights.checkState(empresas, Node::Alterar), Qt::Checked);   // untouched, unchanged

    rights.tickBranch(norte, true);
    rights.tickBranch(matriz, false);
    EXPECT_EQ(rights.branchRows(), (QList<UserRights::BranchRow>{{7, 1, false}, {7, 2, true}}));

    // Saved (or cancelled): nothing more to write, the bits stay.
    rights.clearMarks();
    EXPECT_FALSE(rights.rightsChanged());
    EXPECT_FALSE(rights.companyRightsChanged());
    EXPECT_TRUE(rights.accessRows().isEmpty());
    EXPECT_TRUE(rights.branchRows().isEmpty());
    EXPECT_EQ(rights.options(pessoas), B | D);
    EXPECT_TRUE(rights.branchChecked(norte));
}

TEST(UserRights, AGroupChangeWithoutATickDropsTheUsersOwnRows)
{
    struct Row
    {
        const char *name;
        bool inserting;
        QVariant before, after;
        bool rightsChanged;
        bool drops;
    };
    const Row rows[] = {
        {"moved to another group", false, 3, 4, false, true},
        {"moved, rights ticked", false, 3, 4, true, false},
        {"same group", false, 3, 3, false, false},
        {"left the group", false, 3, QVariant(), false, true},
        {"null and 0 are no group", false, QVariant(), 0, false, false},
        {"joined a group", false, QVariant(), 4, false, true},
        {"a new user", true, QVariant(), 4, false, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(UserRights::groupChangeDropsOwnRows(r.inserting, r.before, r.after, r.rightsChanged), r.drops)
            << r.name;
}
