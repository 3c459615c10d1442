/*
 * Registers twelve report screens with the fiscal command table, each under a fixed command name.
 * Each one is built by a lambda that ignores the menu security pointer and returns a new form
 * widget, and each call has the same shape. A new screen here needs its include above, a command
 * name and its own AddScreen call.
 */
#include "fiscal/books/BooksCommands.h"

#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/books/LedgerScreens.h"
#include "fiscal/books/ListingScreens.h"
#include "fiscal/books/TermScreen.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"

void RegisterBooksCommands()
{
    // The shared command table, so these screens sit beside the rows registered by the other
    // areas' modules.
    FiscalCommandTable &table = FiscalCommandTable::Instance();
    table.AddScreen(QStringLiteral("PluginRegistroICMS"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroICMS; });
    table.AddScreen(QStringLiteral("PluginRegistroSUBST"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroSUBST; });
    table.AddScreen(QStringLiteral("PluginRegistroIPI"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroIPI; });
    table.AddScreen(QStringLiteral("PluginRegistroICMSAgrupado"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroICMSAgrupado; });
    table.AddScreen(QStringLiteral("PluginLivroEspecialCredito"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_LivroEspecialCredito; });
    // The three monthly books (entries, exits, services) defined in LedgerScreens.cpp; each builds
    // its template names and pipelines in its constructor.
    table.AddScreen(QStringLiteral("PluginRegistroEntrada"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroEntrada; });
    table.AddScreen(QStringLiteral("PluginRegistroSaida"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroSaida; });
    table.AddScreen(QStringLiteral("PluginRegistroServico"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroServico; });
    table.AddScreen(QStringLiteral("PluginTermo"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_Termo; });
    table.AddScreen(QStringLiteral("PluginListOutrasReceitas"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_OutrasReceitas; });
    table.AddScreen(QStringLiteral("PluginListApuracao"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_Apuracao; });
    table.AddScreen(QStringLiteral("PluginListApuracaoAnual"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_ApuracaoAnual; });
}
