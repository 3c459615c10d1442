// Rights on the menu: the master login decides what an installation offers, the user's own rights
// (or his group's) what he may open.

#include "MainWinFixture.h"
#include "framework/mainwin/MenuRights.h"

#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

using MenuRights = MainWinTest;

enum Expect { Hidden, Enabled, Disabled };

TEST_F(MenuRights, MasterRightsTimesUserRightsOnTwoUsersAndAGroup)
{
    struct Row { int accessId; int master; int group; int bia; Expect forAna; Expect forBia; };
    const Row rows[] = {
        {500, 2, 2, 0, Enabled, Disabled},     // browse everywhere; bia's own rows lack it
        {501, 0, 2, 2, Hidden, Hidden},        // the installation does not offer it
        {502, 4, 4, 4, Disabled, Disabled},    // insert alone does not enable an item
        {503, 16, 1, 2, Enabled, Enabled},     // partial enables as browse does
        {504, 31, 0, 30, Disabled, Enabled},   // group without rights; bia with browse
        {505, -1, 2, 2, Hidden, Hidden},       // no row of the master login at all
    };
    QMenuBar menu;
    QList<TMenuSecurity *> items;
    for (const Row &r : rows) {
        if (r.master >= 0)
            grant(master, r.accessId, r.master);
        grant(group, r.accessId, r.group);
        grant(bia, r.accessId, r.bia);
        auto *item = new TMenuSecurity(QStringLiteral("Item %1").arg(r.accessId), &menu);
        item->Tag = r.accessId;
        menu.addAction(item);
        items << item;
    }
    auto check = [&](int user, bool forAna) {
        BuildMasterMenu(&menu);
        BuildAcess(user, &menu);
        for (int i = 0; i < items.size(); ++i) {
            const Expect e = forAna ? rows[i].forAna : rows[i].forBia;
            const char *who = forAna ? "ana" : "bia";
            EXPECT_EQ(items[i]->isVisible(), e != Hidden) << who << " " << rows[i].accessId;
            if (e != Hidden)
                EXPECT_EQ(items[i]->isEnabled(), e == Enabled) << who << " " << rows[i].accessId;
        }
    };
    check(ana, true);
    check(bia, false);
    EXPECT_EQ(items[4]->Options(), 30);
    EXPECT_TRUE(items[1]->Enabled()) << "bia's own right, on an item the installation hides";
    EXPECT_FALSE(sysDataModules->ValtriServer->InTransaction());

    // Without the master login every item shows, enabled by the user's rights alone.
    db::Statement(conn(), QStringLiteral("delete from usuario where id_usuario = ") + QString::number(master)).execute();
    for (TMenuSecurity *item : items)
        item->setVisible(true);
    BuildMasterMenu(&menu);
    BuildAcess(ana, &menu);
    EXPECT_TRUE(items[1]->isVisible());
    EXPECT_TRUE(items[1]->isEnabled());
    EXPECT_TRUE(items[5]->isEnabled());
}

TEST_F(MenuRights, AccessIdFromTheActionsTagElseTheItemsOwn)
{
    grant(master, 600, 2);
    grant(master, 601, 2);
    grant(group, 600, 2);
    QMenuBar menu;
    TsysAction action(QStringLiteral("Ação"), nullptr);
    action.Tag = 600;
    auto *withAction = new TMenuSecurity(&menu);
    withAction->Tag = 601;   // not used: the action decides
    withAction->SetAction(&action);
    auto *ownTag = new TMenuSecurity(QStringLiteral("próprio"), &menu);
    ownTag->Tag = 601;
    auto *highBits = new TMenuSecurity(QStringLiteral("alto"), &menu);
    highBits->Tag = 0x10000 + 600;   // only the low 16 bits count
    menu.addActions({withAction, ownTag, highBits});

    EXPECT_EQ(withAction->AccessId(), 600);
    EXPECT_EQ(highBits->AccessId(), 600);
    BuildAcess(ana, &menu);
    EXPECT_TRUE(withAction->isEnabled());
    EXPECT_TRUE(action.isEnabled()) << "the action follows its item";
    EXPECT_EQ(withAction->text(), QStringLiteral("Ação"));
    EXPECT_FALSE(ownTag->isEnabled());
    EXPECT_TRUE(highBits->isEnabled());
}

TEST_F(MenuRights, CompanyAccessAndTheRawOptions)
{
    grant(group, 700, 2 | 8);
    EXPECT_EQ(GetAccessOptions(ana, 700), 10);
    EXPECT_TRUE(HasAnyAccess(ana, 700));
    EXPECT_FALSE(HasAnyAccess(ana, 701));
    EXPECT_EQ(GetCompanyAccess(ana, 7, 12), 2);
    EXPECT_EQ(GetCompanyAccess(ana, 7, 99), 0);
    EXPECT_EQ(GetCompanyAccess(ana, 8, 12), 0);
}

// Headless rules, on rights given in memory.
class MemoryRights : public RightsSource
{
public:
    QHash<QPair<int, int>, int> rights;
    int master = 0;
    TSecurityOptions AccessOptions(int user, int accessId) override { return rights.value({user, accessId}); }
    bool HasAnyAccess(int user, int accessId) override { return rights.value({user, accessId}) != 0; }
    int MasterUserId() override { return master; }
};

TEST(MenuRightsRules, WalkAndItemRules)
{
    MemoryRights source;
    source.master = 99;
    source.rights = {{{1, 10}, 2}, {{1, 11}, 2}, {{99, 11}, 2}, {{1, 12}, 2}, {{99, 12}, 2}};
    QMenuBar menu;
    auto *parent = new TMenuSecurity(QStringLiteral("Pai"), &menu);
    parent->Tag = 10;   // the master login has no right on it
    menu.addAction(parent);
    auto *child = new TMenuSecurity(QStringLiteral("Filho"), &menu);
    child->Tag = 11;
    parent->SubMenu(true)->addAction(child);
    auto *restricted = new TMenuSecurity(QStringLiteral("Restrito"), &menu);
    restricted->Tag = 12;
    restricted->StyleItem = stRestricted;
    parent->SubMenu()->addAction(restricted);
    // A rights item inside a plain group is reached too.
    QMenu *plain = menu.addMenu(QStringLiteral("Utilitários"));
    auto *inPlain = new TMenuSecurity(QStringLiteral("Excluir"), &menu);
    inPlain->Tag = 10;
    plain->addAction(inPlain);

    menurights::BuildMasterMenu(source, &menu);
    menurights::BuildAcess(source, 1, &menu);
    EXPECT_FALSE(parent->isVisible());
    EXPECT_TRUE(child->isVisible()) << "children of a hidden parent are visited";
    EXPECT_TRUE(child->isEnabled());
    // Made visible by the master rights, the restricted item became a normal one.
    EXPECT_EQ(restricted->StyleItem, stNormal);
    EXPECT_TRUE(restricted->isEnabled());
    EXPECT_TRUE(inPlain->Enabled()) << "hidden by the installation, enabled by the user's rights";
    EXPECT_FALSE(inPlain->isVisible());

    // A restricted item keeps its (empty) options, and enabling it by hand is refused.
    auto *alone = new TMenuSecurity(QStringLiteral("Só"), &menu);
    alone->Tag = 10;
    alone->StyleItem = stRestricted;
    menu.addAction(alone);
    menurights::BuildAcess(source, 1, &menu);
    EXPECT_EQ(alone->Options(), 0);
    alone->setEnabled(true);
    EXPECT_FALSE(alone->isEnabled());
    alone->SetOptions(taInsert | taEdit);
    EXPECT_FALSE(alone->isEnabled());
    alone->SetOptions(taPartial);
    alone->setEnabled(false);
    EXPECT_FALSE(alone->isEnabled());
    alone->setEnabled(true);
    EXPECT_TRUE(alone->isEnabled());

    // Between two users every right goes.
    menurights::ClearAcess(&menu);
    for (TMenuSecurity *s : AllSecurityItems(&menu))
        EXPECT_FALSE(s->isEnabled()) << s->text().toStdString();

    try {
        menurights::BuildAcess(source, 1, nullptr);
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("BuildAcess [parametro nulo]"));
    }
    try {
        menurights::BuildMasterMenu(source, nullptr);
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("BuildAcessValidated [parametro nulo]"));
    }
}

} // namespace
