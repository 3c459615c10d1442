#pragma once
// LoadGatrel, GatrelGetPassword, GatrelError: the host's side of Gatrel's dialogs: the program does
// not link against it but loads libGatrel.so at run time, only while it needs it, and binds
// its four exports by name.
//
// The library is always taken from the program's own folder, by its full path: a library of
// the same name elsewhere on the system's search path is never picked up.

#include <QString>
#include <stdexcept>

class QWidget;

// The four exports, as the library defines them (gatrel/Exports.cpp checks itself against
// these). Texts are zero-terminated code page 1252; the caller owns them.
extern "C" {
// The log-in dialog. The buffers hold the preset login and password and receive the typed
// ones when the user confirms (true); they must have room for the maximum length plus the
// terminating zero. Nothing is written when the user cancels.
typedef bool (*GetPasswordDlgFn)(QWidget *hostWindow, char *login, char *password,
                                 unsigned short loginMaxLength, unsigned short passwordMaxLength);
// Shows the splash without waiting; it stays until RemoveSplash or the library is freed.
// The host application object and the version text are not used.
typedef void (*DisplaySplashFn)(void *hostApplication, const char *systemName, const char *title,
                                const char *version);
typedef void (*RemoveSplashFn)();
// The modal about box of the host program.
typedef void (*DisplayAboutFn)(void *hostApplication, const char *systemName, const char *version);
}

// The library cannot be loaded, lacks an export, or is used while not loaded.
class GatrelError : public std::runtime_error
{
public:
    explicit GatrelError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Lengths of the log-in dialog's buffers, without the terminating zero.
inline constexpr unsigned short kGatrelLoginMaxLength = 20;
inline constexpr unsigned short kGatrelPasswordMaxLength = 10;

// "libGatrel.so" in the program's own folder.
QString GatrelLibraryPath();

// Loads the library from the program's folder and binds its four exports; nothing when it is
// loaded already. Raises GatrelError "Não foi possível abrir a biblioteca [<path>] " when it
// cannot be loaded, and another GatrelError naming the export when one of the four is missing
// (the library is then freed again: an entry point that was not found is never called).
void LoadGatrel();
// The same with an explicit file (tests).
void LoadGatrelFile(const QString &libraryPath);
// Frees the library and forgets the entry points; nothing when it is not loaded. The library
// closes its own windows (the splash) as it is freed.
void FreeGatrel();
bool GatrelLoaded();

// Calls through the bound entry points; each raises GatrelError when the library is not loaded.
// GatrelGetPassword passes buffers of the given lengths (20 and 10 for the log-in) and
// returns the typed texts when the user confirms.
bool GatrelGetPassword(QWidget *hostWindow, QString &login, QString &password,
                       unsigned short loginMaxLength = kGatrelLoginMaxLength,
                       unsigned short passwordMaxLength = kGatrelPasswordMaxLength);
void GatrelDisplaySplash(const QString &systemName, const QString &title, const QString &version);
// Nothing when the library is not loaded (there is no splash then).
void GatrelRemoveSplash();
void GatrelDisplayAbout(const QString &systemName, const QString &version);
