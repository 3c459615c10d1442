#pragma once
// TuilPluginFile, VtPelmora's built-in command module "100": a named command for every screen
// that the main window's menus open, and the commands that start outside programs.
//
// Its commands come from a table with one row per command. The core holds the rows of the
// outside programs; every other area of the program adds the rows of its own screens when the
// program is composed (fiscal/main.cpp), so the core never includes another area's screens:
//
//   FiscalCommandTable::Instance().AddScreen(QStringLiteral("PluginEntrada"), ScreenKind::Register,
//       [](TMenuSecurity *access) { return new TDlgEntrada(access); });
//
// Until its row is added, a command is missing from the module, and a menu item that names it
// gets the dispatch's own message ("Comando não executado [...] [...] ").
//
// Running a screen command creates a new screen every time (even when one of the same kind is
// docked already) through the screen factory, with the menu item that ran it as its access
// item, and docks it as the new active tab.

#include "framework/mainwin/CommandModules.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;
class TMenuSecurity;

enum class ScreenKind {
    Register,   // a register screen: created with the item's rights (CreateDockedDialog)
    Form,       // any other screen: dialogs, report forms, assessment screens (CreateDockedForm)
};

struct FiscalCommand
{
    QString Name;                                           // the CommandID menu items name
    ScreenKind Kind = ScreenKind::Form;
    std::function<QWidget *(TMenuSecurity *access)> Create; // the screen; null for Run commands
    // Runs before the screen is created; false stops the command (it told the user why).
    std::function<bool(TMenuSecurity *item)> Before;
    // Runs on the new screen once it is docked.
    std::function<void(QWidget *screen, TMenuSecurity *item)> After;
    // A command that opens no screen (outside programs).
    std::function<void(TMenuSecurity *item)> Run;
    // When set, only a menu item of this access id runs the command: a screen that books or
    // deletes documents is never opened on the rights of another item.
    int AccessId = 0;
};

class FiscalCommandTable
{
public:
    // The program's table; it starts with the core's own rows.
    static FiscalCommandTable &Instance();

    // Adds a row; a row of the same name (case ignored) is replaced.
    void Add(const FiscalCommand &row);
    void AddScreen(const QString &name, ScreenKind kind, std::function<QWidget *(TMenuSecurity *)> create,
                   std::function<void(QWidget *, TMenuSecurity *)> after = {}, int accessId = 0);
    void Remove(const QString &name);
    // The row of a name (case ignored); null when none.
    const FiscalCommand *Find(const QString &name) const;
    const QList<FiscalCommand> &Rows() const { return m_rows; }
    // Grows with every change, so that a module built earlier can follow the table.
    int Revision() const { return m_revision; }

    // The rows of the core: the commands that start outside programs.
    static QList<FiscalCommand> CoreRows();

private:
    QList<FiscalCommand> m_rows;
    int m_revision = 0;
};

class TuilPluginFile : public TuilPlugin
{
    Q_OBJECT
public:
    explicit TuilPluginFile(FiscalCommandTable &table = FiscalCommandTable::Instance(), QObject *owner = nullptr);

    // The commands of the table's rows as they stand now.
    TuilPluginCommands &GetCommands() override;

    // Runs one row for a menu item: the item's rights first (partial or browse), then the row.
    static void Execute(const FiscalCommand &row, TMenuSecurity *item);

private:
    FiscalCommandTable &m_table;
    int m_revision = -1;
};

// The module as the main window creates it: without an owner, over the program's table.
TuilPluginFile *CreatePluginFile();
