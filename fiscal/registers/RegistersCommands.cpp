#include "fiscal/registers/RegistersCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "fiscal/registers/BooksRegister.h"
#include "fiscal/registers/CompanyRegister.h"
#include "fiscal/registers/FiscalCodeRegister.h"
#include "fiscal/registers/FiscalPrinterRegister.h"
#include "fiscal/registers/FormulaRegister.h"
#include "fiscal/registers/PersonsRegister.h"
#include "fiscal/registers/ProductsRegister.h"
#include "fiscal/registers/RateTableRegisters.h"
#include "fiscal/registers/RegimesRegister.h"
#include "fiscal/registers/ServiceConfigDialogs.h"
#include "fiscal/registers/SimpleRegisters.h"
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
    table.AddScreen(QStringLiteral("PluginCodigoFiscal"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadCodigoFiscal>(access); });
    table.AddScreen(QStringLiteral("PluginTabela"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadTabela>(access); });
    table.AddScreen(QStringLiteral("PluginTabelaFator"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadTabelaFator>(access); });
    table.AddScreen(QStringLiteral("PluginUF"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadUf>(access); });
    table.AddScreen(QStringLiteral("PluginMunicipio"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadMunicipio>(access); });
    table.AddScreen(QStringLiteral("PluginInfaz"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadInfaz>(access); });
    table.AddScreen(QStringLiteral("PluginReceita"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadReceita>(access); });
    table.AddScreen(QStringLiteral("PluginPais"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadPais>(access); });
    table.AddScreen(QStringLiteral("PluginDetalhe_Fiscal"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadDetalhe_Fiscal>(access); });
    table.AddScreen(QStringLiteral("PluginContador"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadContador>(access); });
    table.AddScreen(QStringLiteral("PluginCentroCusto"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadCentroCusto>(access); });
    table.AddScreen(QStringLiteral("PluginFormula"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadFormula>(access); });
    table.AddScreen(QStringLiteral("PluginNumeroFiscal"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadLivroFiscal>(access); });
    table.AddScreen(QStringLiteral("PluginProduto"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadProduto>(access); });
    table.AddScreen(QStringLiteral("PluginECF"), ScreenKind::Register,
                    [](TMenuSecurity *access) { return CreateRegisterScreen<TDlgCadECF>(access); });
    table.AddScreen(QStringLiteral("PluginConfiguracaoServico"), ScreenKind::Form,
                    [](TMenuSecurity *) { return new TsysDlgConfigServico(); });
    table.AddScreen(QStringLiteral("PluginVinculacaoImpostoCfopTabela"), ScreenKind::Form,
                    [](TMenuSecurity *) { return new TsysDlgVinculacaoImpostoCfopTabela(); });
}
