#include "framework/login/LoginHook.h"

#include "framework/datamodule/DataModule.h"
#include "framework/login/UserLogin.h"
#include "framework/routines/Errors.h"

namespace {
LoginHandler &handler()
{
    static LoginHandler h;
    return h;
}
} // namespace

void SetLoginHandler(LoginHandler h)
{
    handler() = std::move(h);
}

// The program's log-in loop: the data module's Login with Gatrel's dialog.
static bool programLogin(QWidget *mainWindow)
{
    if (!sysDataModules)
        RaiseSysError(QStringLiteral("O módulo de dados não foi criado: não há como fazer o login."));
    return UserLogin(*sysDataModules).Login(mainWindow);
}

bool sysLogin(QWidget *mainWindow)
{
    if (handler())
        return handler()(mainWindow);
    return programLogin(mainWindow);
}
