/*
 * Registers three screens in the shared FiscalCommandTable, each under its key as a
 * ScreenKind::Form whose factory builds the screen for the current branch.
 */
#include "fiscal/assessment/AssessmentCommands.h"

#include "fiscal/assessment/AdjustmentsScreen.h"
#include "fiscal/assessment/AssessmentScreen.h"
#include "fiscal/assessment/OtherRevenuesScreen.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"

void RegisterAssessmentCommands()
{
    FiscalCommandTable &table = FiscalCommandTable::Instance();
    // The factories ignore the TMenuSecurity argument they receive; each call returns what
    // CreateForCurrentBranch gives.
    table.AddScreen(QStringLiteral("PluginApuracao"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return TDlgApuracao::CreateForCurrentBranch(); });
    table.AddScreen(QStringLiteral("PluginEstorno"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return TDlgEstorno::CreateForCurrentBranch(); });
    table.AddScreen(QStringLiteral("PluginOutraReceita"), ScreenKind::Form,
                    [](TMenuSecurity *) -> QWidget * { return TDlgOutraReceita::CreateForCurrentBranch(); });
}
