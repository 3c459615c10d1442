#pragma once
// sysLogin, the one place where the main window runs the log-in loop: Gatrel's log-in dialog until
// a user is accepted (true: TsysControl.UserId, UserGroup, UserLogin and Login are set) or the
// person gives up (false). It binds the Gatrel library for the dialog and frees it again at the
// end, accepted or not. Errors of the database or of the library are passed on.
//
// The main window calls sysLogin at its first activation and from its log-in/log-out command.
// Tests install a handler of their own so that no dialog waits for a person.

#include <functional>

class QWidget;

bool sysLogin(QWidget *mainWindow);

using LoginHandler = std::function<bool(QWidget *mainWindow)>;
// Replaces the log-in loop (an empty handler puts the program's own back).
void SetLoginHandler(LoginHandler handler);
