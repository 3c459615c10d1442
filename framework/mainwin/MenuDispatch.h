#pragma once
// DispatchMenuCommand: from the chosen action or menu item of the main menu to the command
// of a command module that it names.
//
//   1. An action stands for the first TMenuSecurity of the main menu bound to it (FindMenuItem);
//      a TMenuSecurity stands for itself; any other sender raises "Evento errado [%s]!".
//   2. No item found raises "Comando não encontrado para o evento [%s]!".
//   3. The modules are searched in list order: a module whose PluginID equals the item's exactly
//      (case counts) is searched for a command named as the item's CommandID (case ignored); the
//      first found runs, with the item as its argument. A module with the right id but without
//      the command lets the search go on.
//   4. Nothing found raises "Comando não executado [%s] [%s] " with the item's CommandID and
//      PluginFile: the message a command gets until the screen it opens is part of the program.

#include <QList>

class QAction;
class QObject;
class QWidget;
class TMenuSecurity;
class TuilPlugin;
class TuilPluginCommand;

// The first TMenuSecurity bound to the action: top-level items in order, each searched depth
// first (the item, then its sub-items in order). Null when none.
TMenuSecurity *FindMenuItem(const QWidget *menu, const QAction *action);
// The command the item names, or null.
TuilPluginCommand *FindMenuCommand(const QList<TuilPlugin *> &plugins, const TMenuSecurity &item);
// The item that a sender stands for (steps 1 and 2); raises SysError.
TMenuSecurity *MenuItemOfSender(const QWidget *menu, QObject *sender);
// Steps 1 to 4: runs the command. Raises SysError with the texts above.
void DispatchMenuCommand(const QWidget *menu, const QList<TuilPlugin *> &plugins, QObject *sender);
