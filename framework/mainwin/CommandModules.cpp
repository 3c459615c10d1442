#include "framework/mainwin/CommandModules.h"

QString TuilPluginCommand::DisplayName() const
{
    return Name.isEmpty() ? QStringLiteral("TuilPluginCommand") : Name;
}

TuilPluginCommand &TuilPluginCommands::Add()
{
    m_items.push_back(std::make_unique<TuilPluginCommand>());
    return *m_items.back();
}

void TuilPluginCommands::Assign(const TuilPluginCommands &other)
{
    if (&other == this)
        return;
    m_items.clear();
    for (const auto &c : other.m_items)
        m_items.push_back(std::make_unique<TuilPluginCommand>(*c));
}

TuilPlugin::TuilPlugin(QObject *owner) : QObject(owner) {}

TuilPlugin::TuilPlugin(const QString &pluginId, QObject *owner) : QObject(owner), PluginID(pluginId) {}

TuilPlugin::~TuilPlugin() = default;

TuilPluginCommand &TuilPlugin::AddCommand(const QString &name, TCommandEvent onExecute, const QString &caption)
{
    TuilPluginCommand &c = GetCommands().Add();
    c.Name = name;
    c.Caption = caption;
    c.OnExecute = std::move(onExecute);
    return c;
}

TuilPluginCommand *TuilPlugin::FindCommand(const QString &name)
{
    TuilPluginCommands &commands = GetCommands();
    for (int i = 0; i < commands.Count(); ++i)
        if (commands.Items(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return &commands.Items(i);
    return nullptr;
}

void TuilPlugin::DoPluginMessage(int message, const QString &text)
{
    if (OnPluginMessage)
        OnPluginMessage(this, message, text);
}

void TuilPlugin::DoConfigure()
{
    if (OnConfigure)
        OnConfigure(this);
}
