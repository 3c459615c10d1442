/*
 * Registers each declarations screen in the FiscalCommandTable singleton under its command name,
 * with a factory that builds a new widget on each call and ignores its TMenuSecurity argument. It
 * also points the main window's ShowImportSintegra hook at this area's import routine, replacing
 * whatever was set there.
 */
#include "fiscal/declarations/DeclarationsCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "fiscal/core/mainwin/FiscalMainWindow.h"
#include "fiscal/declarations/Accumulators.h"
#include "fiscal/declarations/DmaScreen.h"
#include "fiscal/declarations/DmeScreen.h"
#include "fiscal/declarations/DmedDialog.h"
#include "fiscal/declarations/DmsDialog.h"
#include "fiscal/declarations/PgdasScreen.h"
#include "fiscal/declarations/SintegraDialog.h"
#include "fiscal/declarations/SintegraImportDialog.h"

void RegisterDeclarationsCommands()
{
    // The table is a process-wide instance; adding the same name again depends on AddScreen.
    FiscalCommandTable &table = FiscalCommandTable::Instance();
    table.AddScreen(QStringLiteral("PluginSintegra"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TsysDlgSintegra; });
    table.AddScreen(QStringLiteral("PluginAcumulador"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TsysDlgAcumulador; });
    table.AddScreen(QStringLiteral("PluginDMA"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_DMA; });
    table.AddScreen(QStringLiteral("PluginDME"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_DME; });
    table.AddScreen(QStringLiteral("PluginDMS"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TsysDlgDMS; });
    table.AddScreen(QStringLiteral("PluginDmed"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TsysDlgDmed; });
    table.AddScreen(QStringLiteral("PluginPgdas"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return new TRpt_Pgdas; });
    fiscalMainScreens().ShowImportSintegra = ShowImportSintegra;
}
