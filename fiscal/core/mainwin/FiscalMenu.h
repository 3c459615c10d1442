#pragma once
// FiscalMenuEntry: the main window's menus as data: one row per group, item and separator, in menu
// order, with the access id that keys the item's rights rows, its shortcut, the command of the
// built-in module (module "100") that it runs, and its place on the shortcut tool bar.
//
// Every functional item has an access id of its own, so that rights given on one item are
// rights on that item only. Every id here is in the set-up's list (database/MenuAccessIds.cpp),
// which gives the first supervisor and the master login their rights.

#include <QList>
#include <QString>

struct FiscalMenuEntry
{
    enum Kind {
        Group,       // a rights group holding items (a plain group when accessId is -1)
        Command,     // a rights item whose action runs a command of module "100"
        Direct,      // a rights item whose action runs a handler of the main window
        Plain,       // a plain item running a handler of the main window (no rights)
        Separator,
    };
    Kind kind;
    QString parent;     // object name of the group it goes in; empty: the menu bar
    QString name;       // object name of the item (an item of the base window keeps its own)
    QString caption;
    int accessId;       // -1 for plain items and separators
    QString shortcut;
    QString command;    // Command items
    QString action;     // object name of the item's action (Command and Direct items)
    int toolbar = 0;    // place on the shortcut tool bar, counted from 1; 0: not there
    int image = -1;     // image index of the action
    bool hidden = false;   // hidden at creation; the master login's rights may show it
    // A register screen: the users register offers insert, edit, delete and view rights on it.
    bool rightsLeaves = false;
};

// The rows in menu order. Groups come before their items; items of the base window
// (def_mnuCadastro, def_mnuEmpresasFiliais, def_mnuUsuario, def_mnuRelatorio,
// def_mnuUtilitario) keep their names and are only completed.
const QList<FiscalMenuEntry> &FiscalMenuEntries();

// The access ids of the utilities that book or delete documents; the commands that open their
// screens run only for an item of the same id.
inline constexpr int kExcluirLancamentosAccessId = 5020;
inline constexpr int kLancaParametrosAccessId = 5061;    // "Lançamentos de Parâmetros"
inline constexpr int kImportSintegraAccessId = 5062;     // "Importação do Sintegra"
// The backup program started with the program's database.
inline constexpr int kBackupAccessId = 5070;             // "Cópia de Segurança"

// The tool bar puts a separator before this place.
inline constexpr int kToolbarSeparatorBefore = 9;
