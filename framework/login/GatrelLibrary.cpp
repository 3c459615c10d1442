#include "framework/login/GatrelLibrary.h"

#include "framework/routines/Cp1252.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#include <cstring>
#include <memory>
#include <vector>

GatrelError::GatrelError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

namespace {

// One binding per process.
struct Binding
{
    std::unique_ptr<QLibrary> library;
    GetPasswordDlgFn getPasswordDlg = nullptr;
    DisplaySplashFn displaySplash = nullptr;
    RemoveSplashFn removeSplash = nullptr;
    DisplayAboutFn displayAbout = nullptr;
};

Binding &binding()
{
    static Binding b;
    return b;
}

void requireLoaded()
{
    if (!binding().library)
        throw GatrelError(QStringLiteral("A biblioteca [%1] não está carregada.").arg(GatrelLibraryPath()));
}

} // namespace

QString GatrelLibraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libGatrel.so");
}

void LoadGatrel()
{
    LoadGatrelFile(GatrelLibraryPath());
}

void LoadGatrelFile(const QString &libraryPath)
{
    Binding &b = binding();
    if (b.library)
        return;
    const QString cannotOpen = QStringLiteral("Não foi possível abrir a biblioteca [%1] ").arg(libraryPath);
    // QLibrary would try other names (prefixes, suffixes) for a file that is not there; only
    // this exact file may be loaded.
    if (!QFileInfo(libraryPath).isFile())
        throw GatrelError(cannotOpen);
    auto library = std::make_unique<QLibrary>(QFileInfo(libraryPath).absoluteFilePath());
    if (!library->load())
        throw GatrelError(cannotOpen);

    const char *const names[] = {"GetPasswordDlg", "DisplaySplash", "RemoveSplash", "DisplayAbout"};
    QFunctionPointer found[4];
    QStringList missing;
    for (int i = 0; i < 4; ++i) {
        found[i] = library->resolve(names[i]);
        if (!found[i])
            missing << QString::fromLatin1(names[i]);
    }
    if (!missing.isEmpty()) {
        library->unload();
        throw GatrelError(QStringLiteral("A biblioteca [%1] não tem a(s) função(ões) %2.")
                              .arg(libraryPath, missing.join(QStringLiteral(", "))));
    }
    b.getPasswordDlg = reinterpret_cast<GetPasswordDlgFn>(found[0]);
    b.displaySplash = reinterpret_cast<DisplaySplashFn>(found[1]);
    b.removeSplash = reinterpret_cast<RemoveSplashFn>(found[2]);
    b.displayAbout = reinterpret_cast<DisplayAboutFn>(found[3]);
    b.library = std::move(library);
}

void FreeGatrel()
{
    Binding &b = binding();
    if (!b.library)
        return;
    b.library->unload();
    b = Binding();
}

bool GatrelLoaded()
{
    return binding().library != nullptr;
}

bool GatrelGetPassword(QWidget *hostWindow, QString &login, QString &password, unsigned short loginMaxLength,
                       unsigned short passwordMaxLength)
{
    requireLoaded();
    auto buffer = [](const QString &text, unsigned short maxLength) {
        std::vector<char> bytes(size_t(maxLength) + 1, '\0');
        const QByteArray encoded = cp1252::encodeLossy(text).left(maxLength);
        std::memcpy(bytes.data(), encoded.constData(), size_t(encoded.size()));
        return bytes;
    };
    std::vector<char> loginBuffer = buffer(login, loginMaxLength);
    std::vector<char> passwordBuffer = buffer(password, passwordMaxLength);
    if (!binding().getPasswordDlg(hostWindow, loginBuffer.data(), passwordBuffer.data(), loginMaxLength,
                                  passwordMaxLength))
        return false;
    // The library writes the terminating zero inside the buffer; the last byte stays zero
    // whatever it does.
    loginBuffer.back() = '\0';
    passwordBuffer.back() = '\0';
    login = cp1252::decode(QByteArray(loginBuffer.data()));
    password = cp1252::decode(QByteArray(passwordBuffer.data()));
    return true;
}

void GatrelDisplaySplash(const QString &systemName, const QString &title, const QString &version)
{
    requireLoaded();
    binding().displaySplash(QCoreApplication::instance(), cp1252::encodeLossy(systemName).constData(),
                            cp1252::encodeLossy(title).constData(), cp1252::encodeLossy(version).constData());
}

void GatrelRemoveSplash()
{
    if (binding().library)
        binding().removeSplash();
}

void GatrelDisplayAbout(const QString &systemName, const QString &version)
{
    requireLoaded();
    binding().displayAbout(QCoreApplication::instance(), cp1252::encodeLossy(systemName).constData(),
                           cp1252::encodeLossy(version).constData());
}
