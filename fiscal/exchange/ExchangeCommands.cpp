#include "fiscal/exchange/ExchangeCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "fiscal/core/mainwin/FiscalMainWindow.h"
#include "fiscal/core/mainwin/FiscalMenu.h"
#include "fiscal/exchange/DeleteEntriesScreen.h"
#include "fiscal/exchange/ExportImportWizard.h"
#include "fiscal/exchange/GeneralParametersScreen.h"
#include "fiscal/exchange/IntegrationCentre.h"
#include "fiscal/exchange/NfeImportDialog.h"

void RegisterExchangeCommands()
{
    FiscalCommandTable &table = FiscalCommandTable::Instance();
    // Screens that delete or book documents: only for the rights of their own items.
    table.AddScreen(QStringLiteral("PluginDeleteLancamento"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TsysDeleteLancamentos; }, {},
                    kExcluirLancamentosAccessId);
    // Docked, it posts.
    table.AddScreen(QStringLiteral("PluginLancaParametro_geral"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TsysDlgParametro_geral(1); }, {},
                    kLancaParametrosAccessId);
    table.AddScreen(QStringLiteral("PluginCentralIntegracao"), ScreenKind::Form,
                    [](TMenuSecurity *) { return NewCentralIntegracao(); });
    table.AddScreen(QStringLiteral("PluginCentralIntegracaoContabil"), ScreenKind::Form,
                    [](TMenuSecurity *) { return NewCentralIntegracaoContabil(); });

    FiscalMainScreens &screens = fiscalMainScreens();
    screens.ShowExportImportFiscal = ShowExportImportFiscal;
    screens.ShowDeleteLancamentos = ShowDeleteLancamentos;
    screens.ShowLancaRetencoes = ShowLancaRetencoes;
    screens.ShowExcluiRetencoes = ShowExcluiRetencoes;
    screens.ShowGerarNfe = ShowGerarNfe;
}
