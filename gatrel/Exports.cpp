// The library's four exports. The host binds them by name (framework/login/GatrelLibrary.h).

#include "framework/routines/Cp1252.h"
#include "framework/login/GatrelLibrary.h"
#include "framework/login/UserLogin.h"
#include "framework/datamodule/DataModule.h"
#include "framework/datamodule/ServiceEvent.h"
#include "framework/routines/TextRoutines.h"
#include "gatrel/AboutDialog.h"
#include "gatrel/PasswordDialog.h"
#include "gatrel/SplashScreen.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>

#include <cstring>
#include <memory>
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

// A caller's buffer: its text up to the terminating zero, never reading past the maximum length.
QString bufferText(const char *buffer, unsigned short maxLength)
{
    return cp1252::decode(QByteArray(buffer, qsizetype(strnlen(buffer, maxLength))));
}

// At most maxLength characters and the terminating zero: the caller's buffer has maxLength + 1
// bytes. The edits take only code page 1252 text.
void writeBuffer(char *buffer, unsigned short maxLength, const QString &value)
{
    const QByteArray bytes = cp1252::encodeLossy(value).left(maxLength);
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = '\0';
}

// The host's program file, as its application object tells it.
QString hostProgramFile(void *hostApplication)
{
    Q_UNUSED(hostApplication); // the host's application object is this process's instance
    return QCoreApplication::applicationFilePath();
}

// The library's windows must be gone before its code is unmapped (and the library must hold no
// symbol that keeps it mapped, such as a metatype of a Qt template instantiated here): the host frees the library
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
    if (!login || !password)
        return false;
    // The host's data module, or one of our own for the length of the call when the host has
    // none to give.
    auto *dataModule = reinterpret_cast<TsysDataModules *>(SendServiceMessage(hostWindow, SERVICE_DATAMODULE));
    std::unique_ptr<TsysDataModules> own;
    if (!dataModule) {
        own = std::make_unique<TsysDataModules>();
        own->ConnectDatabase();
        dataModule = own.get();
    }

    TPasswordDlg dlg(hostWindow);
    dlg.LoadUsers(UserLogin(*dataModule).OpenUserList());
    dlg.editLogin->setMaxLength(loginMaxLength);
    dlg.editLogin->setText(bufferText(login, loginMaxLength));
    dlg.editPassword->setMaxLength(passwordMaxLength);
    dlg.editPassword->setText(bufferText(password, passwordMaxLength));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    writeBuffer(login, loginMaxLength, dlg.editLogin->text());
    writeBuffer(password, passwordMaxLength, dlg.editPassword->text());
    return true;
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
    // The version shown is the host program file's own, not the text the host passes (a
    // version compiled into this library would be the library's). Read before the box shows,
    // so that a file without version information fails the call and not a paint.
    Q_UNUSED(version);
    quint16 major = 0, minor = 0, release = 0, build = 0;
    GetFileVersion(hostProgramFile(hostApplication), major, minor, release, build);
    TDlgSobre about(text(systemName), QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build));
    about.HostApplication = hostApplication;
    about.exec();
}
