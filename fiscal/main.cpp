// VtPelmora: the program is composed here; each area adds its forms and commands.

#include "database/MenuAccessIds.h"
#include "fiscal/core/ProgramStartup.h"
#include "framework/FileVersion.h"
#include "framework/sysFormMain.h"

#include <QApplication>

VT_EMBED_FILE_VERSION();

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    StartupHooks hooks;
    hooks.menuAccessIds = menuAccessIds();
    hooks.createMainWindow = [] { return new Tdef_sysMain; };
    return RunProgram(app, hooks);
}
