#include "fiscal/core/startup/FrameworkCommands.h"

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/browser/BrowserTab.h"
#include "framework/mainwin/UpdateGuide.h"
#include "framework/register/UsersRegister.h"
#include "framework/register/LogViewer.h"

void RegisterFrameworkCommands()
{
    // The users register docks itself through the screen factory once it has checked that the
    // user is a supervisor, so its row runs it rather than handing back a screen.
    FiscalCommand users;
    users.Name = QStringLiteral("PluginUsuario");
    users.Run = [](TMenuSecurity *item) { OpenUsersRegister(item); };
    FiscalCommandTable::Instance().Add(users);
    InstallLogViewer();
    InstallUpdateGuide();
    InstallBrowserTab();
}
