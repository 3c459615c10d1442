#include "fiscal/registers/RegistersCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "fiscal/registers/CompanyRegister.h"
#include "fiscal/registers/PersonsRegister.h"
#include "fiscal/registers/RegimesRegister.h"
#include "fiscal/registers/TaxesRegister.h"
#include "framework/mainwin/MenuSecurity.h"

void RegisterRegistersCommands()
{
    FiscalCommandTable &table = FiscalCommandTable::Instance();
    table.AddScreen(QStringLiteral("PluginEmpresa"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadEmpresa>(access); });
    table.AddScreen(QStringLiteral("PluginRepresentante"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadRepresentante>(access); });
    table.AddScreen(QStringLiteral("PluginImposto"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadImposto>(access); });
    table.AddScreen(QStringLiteral("PluginRegime"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadRegime>(access); });
}
