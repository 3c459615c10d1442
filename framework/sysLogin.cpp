#include "framework/sysLogin.h"

#include "framework/sysErrors.h"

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

// The program's log-in loop (the data module's Login with Gatrel's dialog) goes here.
static bool programLogin(QWidget *)
{
    RaiseSysError(QStringLiteral("O login ainda não está disponível nesta versão do programa."));
}

bool sysLogin(QWidget *mainWindow)
{
    if (handler())
        return handler()(mainWindow);
    return programLogin(mainWindow);
}
