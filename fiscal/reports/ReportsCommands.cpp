#include "fiscal/reports/ReportsCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"

void RegisterReportsCommands()
{
}
