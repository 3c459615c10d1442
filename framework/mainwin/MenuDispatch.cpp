#include "framework/mainwin/MenuDispatch.h"

#include "framework/routines/Errors.h"
#include "framework/mainwin/MenuSecurity.h"
#include "framework/mainwin/CommandModules.h"

#include <QWidget>

namespace {

TMenuSecurity *findIn(const QList<QAction *> &items, const QAction *action)
{
    for (QAction *a : items) {
        auto *item = qobject_cast<TMenuSecurity *>(a);
        if (item && item->Action() == action)
            return item;
        if (TMenuSecurity *found = findIn(SubItems(a), action))
            return found;
    }
    return nullptr;
}

} // namespace

TMenuSecurity *FindMenuItem(const QWidget *menu, const QAction *action)
{
    if (!action)
        return nullptr;
    return findIn(MenuItems(menu), action);
}

TuilPluginCommand *FindMenuCommand(const QList<TuilPlugin *> &plugins, const TMenuSecurity &item)
{
    for (TuilPlugin *plugin : plugins) {
        if (!plugin || plugin->PluginID != item.PluginID)
            continue;
        if (TuilPluginCommand *command = plugin->FindCommand(item.CommandID))
            return command;
    }
    return nullptr;
}

TMenuSecurity *MenuItemOfSender(const QWidget *menu, QObject *sender)
{
    TMenuSecurity *item = qobject_cast<TMenuSecurity *>(sender);
    if (!item) {
        auto *action = qobject_cast<QAction *>(sender);
        if (!action)
            RaiseSysErrorFmt(QStringLiteral("Evento errado [%s]!"), {sender ? sender->objectName() : QString()});
        item = FindMenuItem(menu, action);
    }
    if (!item)
        RaiseSysErrorFmt(QStringLiteral("Comando não encontrado para o evento [%s]!"), {sender->objectName()});
    return item;
}

void DispatchMenuCommand(const QWidget *menu, const QList<TuilPlugin *> &plugins, QObject *sender)
{
    TMenuSecurity *item = MenuItemOfSender(menu, sender);
    TuilPluginCommand *command = FindMenuCommand(plugins, *item);
    if (!command)
        RaiseSysErrorFmt(QStringLiteral("Comando não executado [%s] [%s] "), {item->CommandID, item->PluginFile});
    if (command->OnExecute)
        command->OnExecute(item);
}
