/*
 * Registers the reports area's screens in the process-wide FiscalCommandTable. Each AddScreen call
 * pairs a command name with ScreenKind::Form and a factory lambda, and the lambda builds a new
 * report widget only when that command is invoked. The factories ignore the TMenuSecurity pointer
 * they are given and pass no arguments, so each screen is built with its constructor's defaults:
 * BookEnv::global() and no parent. The function keeps no state of its own. Everything it adds
 * lives in the shared table, so a lookup of these names can only succeed after this has run.
 */
#include "fiscal/reports/ReportsCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "fiscal/reports/ConferenceReport.h"
#include "fiscal/reports/FederalTaxListing.h"
#include "fiscal/reports/FixedAssetCreditListing.h"
#include "fiscal/reports/GuideScreen.h"
#include "fiscal/reports/MonthListings.h"
#include "fiscal/reports/MovementChart.h"
#include "fiscal/reports/RegisterListings.h"
#include "fiscal/reports/ServicePaymentsConference.h"
#include "fiscal/reports/SimplesConference.h"
#include "fiscal/reports/WithholdingConference.h"

// Adds nineteen entries, one AddScreen call per report. Nothing here checks for duplicates, so
// what a repeated name does is up to FiscalCommandTable.
void RegisterReportsCommands()
{
    // The singleton is fetched once and held by reference, so every AddScreen below writes into
    // the same table that the menu later reads.
    FiscalCommandTable &table = FiscalCommandTable::Instance();
    // The first argument is the command key. The widget class it builds has a different name, so
    // PluginConfEntrada builds TRpt_ConfEntrada, and keys and classes have to be matched up
    // through this list.
    table.AddScreen(QStringLiteral("PluginConfEntrada"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_ConfEntrada; });
    table.AddScreen(QStringLiteral("PluginConfSaida"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_ConfSaida; });
    table.AddScreen(QStringLiteral("PluginConfServico"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_ConfServico; });
    table.AddScreen(QStringLiteral("PluginConfServicoTomado"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_ConfServicoTomado; });
    table.AddScreen(QStringLiteral("PluginConfImposFed"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroConfImposto; });
    table.AddScreen(QStringLiteral("PluginConfImposFedTomados"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_RegistroConfImpostoTomado; });
    // The service payments conference is registered under PluginConf_Pag_Servico. This is the one
    // key written with underscores, so a caller has to spell it exactly that way.
    table.AddScreen(QStringLiteral("PluginConf_Pag_Servico"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_ConfPagServicos; });
    table.AddScreen(QStringLiteral("PluginParcelaImobilizado"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_ParcelaImobilizado; });
    // The movement chart builds TsysFormGrafMovimento, the only class here without the TRpt_
    // prefix. It is still registered as a Form like the rest.
    table.AddScreen(QStringLiteral("PluginGrafMovimento"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TsysFormGrafMovimento; });
    table.AddScreen(QStringLiteral("PluginGuia"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_Guia; });
    table.AddScreen(QStringLiteral("PluginListImpostosFed"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_ListImpostoFed; });
    // PluginConfSuperSimples opens TRpt_SuperSimples, the Simples Nacional conference that is
    // defined alongside this file.
    table.AddScreen(QStringLiteral("PluginConfSuperSimples"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_SuperSimples; });
    table.AddScreen(QStringLiteral("PluginListNotaFaltante"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_NotasFaltantes; });
    table.AddScreen(QStringLiteral("PluginListMensalICMS"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_MensalApuracao; });
    table.AddScreen(QStringLiteral("PluginRelEstorno"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_Estorno; });
    table.AddScreen(QStringLiteral("PluginListDetalheFiscal"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_Detalhe_Fiscal; });
    table.AddScreen(QStringLiteral("PluginListRepresentante"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_Representante; });
    table.AddScreen(QStringLiteral("PluginListEmpresa"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_Empresa; });
    table.AddScreen(QStringLiteral("PluginRptCodigoFiscal"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_CodigoFiscal; });
}
