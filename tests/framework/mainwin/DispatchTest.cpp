// The dispatch from a menu item or action to the command of a command module.

#include "framework/routines/Errors.h"
#include "framework/mainwin/MenuDispatch.h"
#include "framework/mainwin/MenuSecurity.h"
#include "framework/mainwin/CommandModules.h"
#include "framework/mainwin/CommandModuleManager.h"

#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

struct Ran
{
    QString module;
    TMenuSecurity *item = nullptr;
};

TEST(MenuDispatch, FindsTheCommandOrSaysWhy)
{
    Ran ran;
    TuilPlugin first(QStringLiteral("100"), nullptr);
    first.AddCommand(QStringLiteral("PluginOutro"), [&](TMenuSecurity *i) { ran = {QStringLiteral("first"), i}; });
    TuilPlugin second(QStringLiteral("100"), nullptr);
    second.AddCommand(QStringLiteral("PluginCadastro"), [&](TMenuSecurity *i) { ran = {QStringLiteral("second"), i}; });
    TuilPlugin other(QStringLiteral("ABC"), nullptr);
    other.AddCommand(QStringLiteral("PluginABC"), [&](TMenuSecurity *i) { ran = {QStringLiteral("other"), i}; });
    const QList<TuilPlugin *> plugins = {&first, &second, &other};

    QMenuBar menu;
    auto *group = new TMenuSecurity(QStringLiteral("Cadastro"), &menu);
    menu.addAction(group);
    auto item = [&](const QString &name, const QString &plugin, const QString &command) {
        auto *i = new TMenuSecurity(name, &menu);
        i->setObjectName(name);
        i->PluginID = plugin;
        i->CommandID = command;
        i->PluginFile = QStringLiteral("Truxel.dll");
        group->SubMenu(true)->addAction(i);
        return i;
    };
    TMenuSecurity *caseOfCommand = item(QStringLiteral("mnuCase"), QStringLiteral("100"), QStringLiteral("plugincadastro"));
    TMenuSecurity *caseOfModule = item(QStringLiteral("mnuModule"), QStringLiteral("abc"), QStringLiteral("PluginABC"));
    TMenuSecurity *unknown = item(QStringLiteral("mnuUnknown"), QStringLiteral("100"), QStringLiteral("PluginNenhum"));
    TsysAction shared(QStringLiteral("Compartilhada"), nullptr);
    shared.setObjectName(QStringLiteral("actShared"));
    TMenuSecurity *owner = item(QStringLiteral("mnuOwner"), QStringLiteral("100"), QStringLiteral("PluginCadastro"));
    owner->SetAction(&shared);
    TMenuSecurity *later = item(QStringLiteral("mnuLater"), QStringLiteral("ABC"), QStringLiteral("PluginABC"));
    later->SetAction(&shared);   // the first item bound to the action is the one that counts
    TsysAction orphan(QStringLiteral("Solta"), nullptr);
    orphan.setObjectName(QStringLiteral("actOrphan"));
    QObject notAnEvent;
    notAnEvent.setObjectName(QStringLiteral("objQualquer"));

    struct Case { QObject *sender; QString module; TMenuSecurity *item; QString error; };
    const Case cases[] = {
        {caseOfCommand, QStringLiteral("second"), caseOfCommand, {}},   // found in the second module, case ignored
        {caseOfModule, {}, nullptr, QStringLiteral("Comando não executado [PluginABC] [Truxel.dll] ")},
        {unknown, {}, nullptr, QStringLiteral("Comando não executado [PluginNenhum] [Truxel.dll] ")},
        {&shared, QStringLiteral("second"), owner, {}},
        {&orphan, {}, nullptr, QStringLiteral("Comando não encontrado para o evento [actOrphan]!")},
        {&notAnEvent, {}, nullptr, QStringLiteral("Evento errado [objQualquer]!")},
    };
    for (const Case &c : cases) {
        ran = {};
        QString error;
        try {
            DispatchMenuCommand(&menu, plugins, c.sender);
        } catch (const SysError &e) {
            error = e.message();
        }
        const std::string name = c.sender->objectName().toStdString();
        EXPECT_EQ(error, c.error) << name;
        EXPECT_EQ(ran.module, c.module) << name;
        EXPECT_EQ(ran.item, c.item) << name;
    }
}

TEST(MenuDispatch, ModulesAndManager)
{
    TuilPlugin module(QStringLiteral("100"), nullptr);
    EXPECT_EQ(module.InstanceCount, 1);
    EXPECT_EQ(TuilPlugin::Version(), QStringLiteral("5.0a1"));
    module.AddCommand(QString(), {});
    EXPECT_EQ(module.Commands().Items(0).DisplayName(), QStringLiteral("TuilPluginCommand"));
    TuilPlugin copy;
    copy.SetCommands(module.Commands());
    EXPECT_EQ(copy.Commands().Count(), 1);

    TuilPluginManager manager;
    EXPECT_EQ(manager.GetExtension(), QStringLiteral("uil"));
    for (const char *bad : {"dlls", ""}) {
        EXPECT_THROW(manager.SetExtension(QString::fromLatin1(bad)), EuilPluginError) << bad;
        EXPECT_EQ(manager.GetExtension(), QStringLiteral("uil"));
    }
    manager.SetExtension(QStringLiteral("d"));
    EXPECT_EQ(manager.GetExtension(), QStringLiteral("d"));
}

} // namespace
