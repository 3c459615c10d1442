#include "fiscal/registers/RegistersCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"

void RegisterRegistersCommands()
{
}
