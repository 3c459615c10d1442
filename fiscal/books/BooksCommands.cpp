#include "fiscal/books/BooksCommands.h"

#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"

void RegisterBooksCommands()
{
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
}
