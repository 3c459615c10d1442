#include "fiscal/entry/EntryCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "fiscal/entry/PisCofinsRecalculationDialog.h"
#include "fiscal/entry/PurchaseEntryScreen.h"
#include "fiscal/entry/SalesEntryScreen.h"
#include "fiscal/entry/ServicesIssuedScreen.h"
#include "fiscal/entry/ServicesTakenScreen.h"
#include "fiscal/registers/ProductsRegister.h"
#include "framework/mainwin/MenuSecurity.h"

void RegisterEntryCommands()
{
    FiscalCommandTable &table = FiscalCommandTable::Instance();
    table.AddScreen(QStringLiteral("PluginEntrada"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgEntrada>(access); });
    table.AddScreen(QStringLiteral("PluginSaida"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgSaida>(access); });
    table.AddScreen(QStringLiteral("PluginServico"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgServico>(access); });
    table.AddScreen(QStringLiteral("PluginServicoEnt"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgServicoEnt>(access); });
    SetPisCofinsRecalcHook([](const ProductPisCofins &product, QWidget *screen) {
        TsysDlgRecalcularPisCofins dialog(product, screen);
        // Shown modally over the products register and freed here.
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.Run();
    });
}
