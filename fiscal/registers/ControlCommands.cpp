#include "fiscal/registers/ControlCommands.h"

#include "framework/dataset/RegisterTable.h"

TValidCommand &AddControlCommand(TSysTable &table, QWidget *control, TValidOptions options, const QString &validTable)
{
    TValidCommand &c = table.Commands().Add();
    c.SetControl(control);
    c.SetValidOptions(options);
    c.ValidTable = validTable;
    return c;
}
