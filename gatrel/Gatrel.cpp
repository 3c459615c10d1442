// The library's four exports. The host binds them by name (framework/GatrelLibrary.h).

#include "framework/Cp1252.h"
#include "framework/GatrelLibrary.h"
#include "gatrel/DlgSobre.h"
#include "gatrel/SplashDlg.h"

#include <QCoreApplication>
#include <QPointer>

#include <type_traits>

#define GATREL_EXPORT extern "C" __attribute__((visibility("default")))

GATREL_EXPORT bool GetPasswordDlg(QWidget *hostWindow, char *login, char *password, unsigned short loginMaxLength,
                                  unsigned short passwordMaxLength);
GATREL_EXPORT void DisplaySplash(void *hostApplication, const char *systemName, const char *title,
                                 const char *version);
GATREL_EXPORT void RemoveSplash();
GATREL_EXPORT void DisplayAbout(void *hostApplication, const char *systemName, const char *version);

static_assert(std::is_same_v<decltype(&GetPasswordDlg), GetPasswordDlgFn>);
static_assert(std::is_same_v<decltype(&DisplaySplash), DisplaySplashFn>);
static_assert(std::is_same_v<decltype(&RemoveSplash), RemoveSplashFn>);
static_assert(std::is_same_v<decltype(&DisplayAbout), DisplayAboutFn>);

namespace {

QString text(const char *bytes)
{
    return bytes ? cp1252::decode(QByteArray(bytes)) : QString();
}

// The library's windows must be gone before its code is unmapped: the host frees the library
// right after removing the splash, so the splash is deleted at once (a deferred delete would
// run the destructor from code no longer there), and whatever is still open when the library
// is freed is deleted by this object's destructor, which runs as the library is unloaded.
struct Windows
{
    QPointer<TSplashDlg> splash;
    ~Windows() { delete splash.data(); }
};

Windows &windows()
{
    static Windows w;
    return w;
}

} // namespace

bool GetPasswordDlg(QWidget *hostWindow, char *login, char *password, unsigned short loginMaxLength,
                    unsigned short passwordMaxLength)
{
    // The log-in dialog comes with the log-in itself; until then every log-in is cancelled,
    // which leaves both buffers as they were.
    Q_UNUSED(hostWindow);
    Q_UNUSED(login);
    Q_UNUSED(password);
    Q_UNUSED(loginMaxLength);
    Q_UNUSED(passwordMaxLength);
    return false;
}

void DisplaySplash(void *hostApplication, const char *systemName, const char *title, const char *version)
{
    Q_UNUSED(hostApplication);
    Q_UNUSED(version);
    RemoveSplash();
    auto *splash = new TSplashDlg(text(systemName), text(title));
    windows().splash = splash;
    splash->show();
    splash->repaint(); // painted now: the host goes on with its start-up without an event loop
}

void RemoveSplash()
{
    delete windows().splash.data();
    windows().splash = nullptr;
}

void DisplayAbout(void *hostApplication, const char *systemName, const char *version)
{
    Q_UNUSED(hostApplication);
    Q_UNUSED(systemName);
    TDlgSobre about(text(version));
    about.exec();
}
