#pragma once
// TuilPlugin, TuilPluginCommand: nearly every screen is reached through a named command: a
// command module (TuilPlugin) carries a list of commands, each a name and what it runs; every
// functional menu item (TMenuSecurity) names a module (PluginID) and a command (CommandID), and
// the main window runs the matching command when the item is chosen (MenuDispatch.h).
//
// Modules are built into the program; each area of the program registers its rows when the
// program is composed:
//
//   auto *module = new TuilPlugin(QStringLiteral("100"), mainWindow);
//   module->AddCommand(QStringLiteral("PluginUsuario"), [](TMenuSecurity *item) {
//       TCreateFormFactory f(item);
//       f.FormClass = ...;  f.CreateDockedDialog(true);
//   });
//   mainWindow->Plugins.append(module);

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TMenuSecurity;
class TuilPlugin;

// What a command runs; the argument is the menu item that ran it (its rights travel into the
// screen it opens).
using TCommandEvent = std::function<void(TMenuSecurity *item)>;

class TuilPluginCommand
{
public:
    QPixmap Bitmap;
    QString Caption;
    QString Hint;
    QString Data;
    QString Name;
    TCommandEvent OnExecute;

    // Name, or the item class's name when Name is empty.
    QString DisplayName() const;
};

// The commands of a module, in order; owned by the module.
class TuilPluginCommands
{
public:
    TuilPluginCommand &Add();
    int Count() const { return int(m_items.size()); }
    TuilPluginCommand &Items(int index) const { return *m_items.at(size_t(index)); }
    void Clear() { m_items.clear(); }
    // Replaces the commands with copies of another list's.
    void Assign(const TuilPluginCommands &other);

private:
    std::vector<std::unique_ptr<TuilPluginCommand>> m_items;
};

class TuilPlugin : public QObject
{
    Q_OBJECT
public:
    explicit TuilPlugin(QObject *owner = nullptr);
    TuilPlugin(const QString &pluginId, QObject *owner);
    ~TuilPlugin() override;

    QString Author;
    QString Description;
    QString Copyright;
    int InstanceCount = 1;
    QString PluginID;
    // Always "5.0a1".
    static QString Version() { return QStringLiteral("5.0a1"); }

    std::function<void(TuilPlugin *sender, int message, const QString &text)> OnPluginMessage;
    std::function<void(TuilPlugin *sender)> OnConfigure;

    virtual TuilPluginCommands &GetCommands() { return m_commands; }
    virtual void SetCommands(const TuilPluginCommands &commands) { m_commands.Assign(commands); }
    TuilPluginCommands &Commands() { return GetCommands(); }

    // Appends a command and returns it.
    TuilPluginCommand &AddCommand(const QString &name, TCommandEvent onExecute, const QString &caption = {});
    // The first command whose Name equals name, ignoring case; null when none.
    TuilPluginCommand *FindCommand(const QString &name);

    virtual void DoPluginMessage(int message, const QString &text);
    virtual void DoConfigure();
    virtual void Configure() { DoConfigure(); }

private:
    TuilPluginCommands m_commands;
};
