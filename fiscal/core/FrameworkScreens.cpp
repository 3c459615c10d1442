#include "fiscal/core/FrameworkScreens.h"

#include "fiscal/core/uilPluginFile.h"
#include "framework/sysDlgDefUsuario.h"
#include "framework/sysDlgLOG.h"

void RegisterFrameworkScreens()
{
    // The users register docks itself through the screen factory once it has checked that the
    // user is a supervisor, so its row runs it rather than handing back a screen.
    FiscalCommand users;
    users.Name = QStringLiteral("PluginUsuario");
    users.Run = [](TMenuSecurity *item) { OpenUsersRegister(item); };
    FiscalCommandTable::Instance().Add(users);
    InstallLogViewer();
}
