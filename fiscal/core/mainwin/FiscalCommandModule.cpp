#include "fiscal/core/mainwin/FiscalCommandModule.h"

#include "fiscal/core/mainwin/FiscalPrograms.h"
#include "framework/config/Configuration.h"
#include "framework/routines/Errors.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/mainwin/MenuSecurity.h"

namespace {

void startWaited(const ExternalProgram &program)
{
    if (!sysControl)
        RaiseSysError(QStringLiteral("Contexto do sistema não criado"));
    ExternalProgramLauncher::Start(program, {QString::number(sysControl->UserId)}, {}, true);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The table

FiscalCommandTable &FiscalCommandTable::Instance()
{
    static FiscalCommandTable table = [] {
        FiscalCommandTable t;
        for (const FiscalCommand &row : CoreRows())
            t.Add(row);
        return t;
    }();
    return table;
}

QList<FiscalCommand> FiscalCommandTable::CoreRows()
{
    FiscalCommand sped;
    sped.Name = QStringLiteral("PluginSPED");
    sped.Run = [](TMenuSecurity *) { fiscalprograms::StartSpedModule(); };

    // The command's name is spelled so in every menu that names it.
    FiscalCommand nfse;
    nfse.Name = QStringLiteral("PluinImportNFe");
    nfse.Run = [](TMenuSecurity *) { startWaited(fiscalprograms::NfseImporter()); };

    FiscalCommand sedif;
    sedif.Name = QStringLiteral("PluginSEDIF");
    sedif.Run = [](TMenuSecurity *) { startWaited(fiscalprograms::Sedif()); };

    return {sped, nfse, sedif};
}

void FiscalCommandTable::Add(const FiscalCommand &row)
{
    if (row.Name.trimmed().isEmpty())
        RaiseSysError(QStringLiteral("Comando sem nome na tabela de comandos"));
    if (!row.Create && !row.Run)
        RaiseSysError(QStringLiteral("O comando [%1] não abre tela nem executa nada").arg(row.Name));
    for (FiscalCommand &existing : m_rows) {
        if (existing.Name.compare(row.Name, Qt::CaseInsensitive) == 0) {
            existing = row;
            ++m_revision;
            return;
        }
    }
    m_rows.append(row);
    ++m_revision;
}

void FiscalCommandTable::AddScreen(const QString &name, ScreenKind kind, std::function<QWidget *(TMenuSecurity *)> create,
                                   std::function<void(QWidget *, TMenuSecurity *)> after, int accessId)
{
    FiscalCommand row;
    row.Name = name;
    row.Kind = kind;
    row.Create = std::move(create);
    row.After = std::move(after);
    row.AccessId = accessId;
    Add(row);
}

void FiscalCommandTable::Remove(const QString &name)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).Name.compare(name, Qt::CaseInsensitive) == 0) {
            m_rows.removeAt(i);
            ++m_revision;
            return;
        }
    }
}

const FiscalCommand *FiscalCommandTable::Find(const QString &name) const
{
    for (const FiscalCommand &row : m_rows)
        if (row.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The module

TuilPluginFile::TuilPluginFile(FiscalCommandTable &table, QObject *owner)
    : TuilPlugin(QStringLiteral("100"), owner), m_table(table)
{
    setObjectName(QStringLiteral("uilPluginFile"));
    Author = QStringLiteral("Valtri");
    Description = QStringLiteral("Biblioteca de Cadastros do Pelmora");
    InstanceCount = 1;
}

TuilPluginCommands &TuilPluginFile::GetCommands()
{
    TuilPluginCommands &commands = TuilPlugin::GetCommands();
    if (m_revision == m_table.Revision())
        return commands;
    m_revision = m_table.Revision();
    commands.Clear();
    for (const FiscalCommand &row : m_table.Rows()) {
        TuilPluginCommand &c = commands.Add();
        c.Name = row.Name;
        // The row is looked up when the command runs, so a row replaced since still counts.
        FiscalCommandTable *table = &m_table;
        const QString name = row.Name;
        c.OnExecute = [table, name](TMenuSecurity *item) {
            // Copies: the table may change while the command runs, and this command with it.
            const QString command = name;
            const FiscalCommand *current = table->Find(command);
            if (!current)
                RaiseSysErrorFmt(QStringLiteral("Comando não executado [%s] [%s] "),
                                 {command, item ? item->PluginFile : QString()});
            const FiscalCommand row = *current;
            Execute(row, item);
        };
    }
    return commands;
}

void TuilPluginFile::Execute(const FiscalCommand &row, TMenuSecurity *item)
{
    // The dispatch hands over an enabled item; a command reached any other way still runs
    // only for a user with rights on its item.
    if (!item)
        RaiseSysError(QStringLiteral("O comando [%1] precisa do item de menu que o executa.").arg(row.Name));
    if (!(item->Options() & (taPartial | taBrowse)) || (row.AccessId != 0 && item->AccessId() != row.AccessId)) {
        QString caption = item->text();
        caption.remove(QLatin1Char('&'));
        RaiseSysError(QStringLiteral("Acesso negado: o usuário não tem direito a [%1].").arg(caption));
    }
    if (row.Run) {
        row.Run(item);
        return;
    }
    // Chosen again while its screen is open: that screen comes forward, no second copy.
    if (QWidget *open = OpenCommandScreen(row.Name)) {
        BringScreenForward(open);
        return;
    }
    if (row.Before && !row.Before(item))
        return;
    TCreateFormFactory factory(item);
    factory.FormClass = row.Create;
    QWidget *screen = row.Kind == ScreenKind::Register ? factory.CreateDockedDialog(true)
                                                       : factory.CreateDockedForm(true);
    RememberCommandScreen(row.Name, screen);
    if (row.After && screen)
        row.After(screen, item);
}

TuilPluginFile *CreatePluginFile()
{
    return new TuilPluginFile(FiscalCommandTable::Instance(), nullptr);
}
