#include "framework/config/Configuration.h"

#include <algorithm>
#include "framework/routines/SystemErrors.h"

#include "framework/routines/Cp1252.h"
#include "framework/config/IniFile.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/SafeFileWriter.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtGlobal>
#include <algorithm>

#include <optional>
#include <pwd.h>
#include <unistd.h>

TsysControl *sysControl = nullptr;

ConfigError::ConfigError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

ConfigHalt::ConfigHalt(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

namespace {

// Every entry is odd: adding or subtracting an odd number flips the parity that chooses the
// direction, which is what makes the routine its own inverse. These four also keep printable
// ASCII away from NUL, CR, LF, "=", tab and blank, so a scrambled value or key name can never
// break a line of the ini file. Passwords already scrambled with them depend on them: never
// change them.
constexpr unsigned char kScrambleTable[4] = {0x83, 0x7F, 0x89, 0x85};

// Texts of the configuration were fixed buffers of 255 bytes; longer values are cut as before.
constexpr int kMaxText = 254;

const char *const kDefaultServerPassword = "masterkey";
// Brazilian defaults, whatever the machine's locale.
const char *const kDefaultDecimalSeparator = ",";
const char *const kDefaultThousandSeparator = ".";

std::optional<ConfigFolders> g_folders;
QString g_defaultServerPassword = QString::fromLatin1(kDefaultServerPassword);

QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

ConfigFolders defaultFolders()
{
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return {withSlash(base) + QStringLiteral("Valtri/"), QStringLiteral("/etc/xdg/Valtri/"),
            QStringLiteral("/opt/valtri/")};
}

QString processUserName()
{
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString writePermissionMessage(const QString &fileName, const QString &ioError)
{
    return QStringLiteral("\n\nPermissão de escrita insuficiente para o usuário \"%1\" no arquivo \"%2\"\nI/O erro: %3")
        .arg(processUserName(), fileName, ioError);
}

bool ensureFolderOf(const QString &fileName, QString *error)
{
    return IniFile::makeFolderFor(fileName, error);
}

QString cut(const QString &text)
{
    return text.left(kMaxText);
}

QString passwordKeyName()
{
    return cp1252::decode(ScrambleText(QByteArrayLiteral("PasswordServer")));
}

void setProperties(QStringList &list, const QList<QPair<QString, QString>> &row)
{
    list.clear();
    for (const auto &field : row)
        list << field.first + QLatin1Char('=') + field.second;
}

// Closes the context's configuration file when a read or write of it ends, failed or not.
struct IniCloser
{
    TsysControl *self;
    ~IniCloser() { self->CloseIni(); }
};

} // namespace

QByteArray ScrambleText(const QByteArray &text)
{
    QByteArray out;
    const qsizetype n = qMin<qsizetype>(text.size(), 255);
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const unsigned char t = kScrambleTable[i % 4];
        out += static_cast<char>((b & 1) ? b - t : b + t); // modulo 256 by the cast
    }
    return out;
}

TsysControl::TsysControl() : HomePage(DefaultHomePage()), UpdateURL(DefaultUpdateURL()) {}

TsysControl::~TsysControl()
{
    if (!m_configRead)
        return; // nothing was read (or the file was bad): never overwrite it with defaults
    try {
        Save();
    } catch (const ConfigError &e) {
        showMessage(e.message());
    }
}

ConfigFolders TsysControl::configFolders()
{
    return g_folders ? *g_folders : defaultFolders();
}

void TsysControl::setConfigFolders(const ConfigFolders &folders)
{
    g_folders = ConfigFolders{withSlash(folders.user), withSlash(folders.system), withSlash(folders.maker)};
}

void TsysControl::resetConfigFolders()
{
    g_folders.reset();
}

void TsysControl::showMessage(const QString &text)
{
    // A plain box: the text says it all.
    messageBoxProvider().notify(MessageBoxProvider::Icon::Error, QCoreApplication::applicationName(), text);
}

QString TsysControl::defaultServerPassword()
{
    return g_defaultServerPassword;
}

void TsysControl::setDefaultServerPassword(const QString &password)
{
    g_defaultServerPassword = password;
}

QString TsysControl::UserFolder() const
{
    return UserFolderOf(SystemName);
}

QString TsysControl::UserFolderOf(const QString &systemName)
{
    return configFolders().user + systemName + QLatin1Char('/');
}

QString TsysControl::LocalIniName() const
{
    return UserFolder() + SystemName + QStringLiteral(".ini");
}

QString TsysControl::WindowsIniName() const
{
    return configFolders().system + SystemName + QLatin1Char('/') + SystemName + QStringLiteral(".ini");
}

QString TsysControl::MakerIniName() const
{
    return configFolders().maker + SystemName + QLatin1Char('/') + SystemName + QStringLiteral(".ini");
}

void TsysControl::Save()
{
    WriteConfig();
}

void TsysControl::CheckConfigWritable(const QString &fileName)
{
    QString error;
    if (!ensureFolderOf(fileName, &error)) {
        const QString text = writePermissionMessage(fileName, error);
        showMessage(text);
        throw ConfigHalt(text);
    }
    const bool existed = QFileInfo::exists(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::Append)) {
        const QString text = writePermissionMessage(fileName, FileErrorText(file));
        showMessage(text);
        throw ConfigHalt(text);
    }
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TsysControl::LoadConfig()
{
    const QString local = LocalIniName();
    if (!QFileInfo::exists(local)) {
        // The system-wide copy, else the maker's, becomes the user's own file; those two are
        // only ever read, so they serve as the starting settings of every user.
        for (const QString &source : {WindowsIniName(), MakerIniName()}) {
            if (!QFileInfo::exists(source))
                continue;
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly))
                throw ConfigError(QStringLiteral("Não foi possível ler o arquivo de configuração \"%1\": %2")
                                      .arg(source, FileErrorText(in)));
            const QByteArray bytes = in.readAll();
            QString error;
            if (!ensureFolderOf(local, &error)) {
                const QString text = writePermissionMessage(local, error);
                showMessage(text);
                throw ConfigHalt(text);
            }
            try {
                writeFileSafely(local, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            } catch (const FileWriteError &e) {
                const QString text = writePermissionMessage(local, e.reason());
                showMessage(text);
                throw ConfigHalt(text);
            }
            break;
        }
    }
    ReadConfig(local);
}

void TsysControl::OpenIni(const QString &fileName)
{
    try {
        IniFile = std::make_unique<::IniFile>(::IniFile::load(fileName));
    } catch (const IniFileError &e) {
        IniFile.reset();
        throw ConfigError(e.message());
    }
}

void TsysControl::CloseIni()
{
    IniFile.reset();
}

void TsysControl::ReadConfig(const QString &fileName)
{
    m_configRead = false;
    CheckConfigWritable(fileName);
    OpenIni(fileName);
    const IniCloser closer{this};

    const ::IniFile &ini = *IniFile;
    const QString &s = SystemName;
    const QDate today = QDate::currentDate();

    LoginServerName = cut(ini.readString(s, QStringLiteral("LoginServerName")));
    const QString passwordKey = passwordKeyName();
    PasswordServer = ini.valueExists(s, passwordKey)
        ? cut(cp1252::decode(ScrambleText(ini.readBytes(s, passwordKey))))
        : g_defaultServerPassword;
    ServerName = cut(ini.readString(s, QStringLiteral("ServerName"), SystemName));
    LogName = cut(ini.readString(s, QStringLiteral("LogName"), QStringLiteral("valtri")));

    DecimalSeparator = ini.readString(s, QStringLiteral("DecimalSeparator"));
    if (DecimalSeparator != QLatin1String(",") && DecimalSeparator != QLatin1String("."))
        DecimalSeparator = QString::fromLatin1(kDefaultDecimalSeparator);
    ThousandSeparator = ini.readString(s, QStringLiteral("ThousandSeparator"));
    if (ThousandSeparator != QLatin1String(",") && ThousandSeparator != QLatin1String("."))
        ThousandSeparator = QString::fromLatin1(kDefaultThousandSeparator);

    Station = static_cast<quint16>(ini.readInteger(s, QStringLiteral("Station"), 0));
    Login = cut(ini.readString(s, QStringLiteral("Login")));
    Empresa = static_cast<quint16>(ini.readInteger(s, QStringLiteral("Empresa"), 0));
    Estabelecimento = static_cast<quint16>(ini.readInteger(s, QStringLiteral("Estabelecimento"), 0));
    Ano = static_cast<quint16>(ini.readInteger(s, QStringLiteral("Ano"), 0));
    if (Ano == 0)
        Ano = static_cast<quint16>(today.year());
    Mes = static_cast<quint16>(ini.readInteger(s, QStringLiteral("Mes"), 0));
    if (Mes < 1 || Mes > 12)
        Mes = static_cast<quint16>(today.month());
    Security = cut(ini.readString(s, QStringLiteral("Security")));
    Shell = cut(ini.readString(s, QStringLiteral("Shell")));
    Plugins = cut(ini.readString(s, QStringLiteral("Plugins")));
    ErrorLog = cut(ini.readString(s, QStringLiteral("ErrorLog")));
    WindowWallpaper = cut(ini.readString(s, QStringLiteral("WindowWallpaper")));
    ValtriPaper = cut(ini.readString(s, QStringLiteral("ValtriPaper")));
    SGDB = static_cast<quint8>(ini.readInteger(s, QStringLiteral("SGDB"), 0));
    Reports = ini.readString(s, QStringLiteral("Reports"));
    if (!Reports.isEmpty() && !Reports.endsWith(QLatin1Char('/')))
        Reports += QLatin1Char('/');
    Reports = cut(Reports);
    MultiAlias = ini.readBool(s, QStringLiteral("MultiAlias"), false);
    AlertaBackup = ini.readBool(s, QStringLiteral("AlertaBackup"), true);
    AlertaAtualizacao = ini.readBool(s, QStringLiteral("AlertaAtualizacao"), true);
    HostName = cut(ini.readString(s, QStringLiteral("HostName")));
    HostPath = cut(ini.readString(s, QStringLiteral("HostPath")));
    HomePage = cut(ini.readString(s, QStringLiteral("HomePage"), DefaultHomePage()));
    UpdateURL = cut(ini.readString(s, QStringLiteral("UpdateURL"), DefaultUpdateURL()));
    PageCacheMB = std::max(-1, ini.readInteger(s, QStringLiteral("PageCacheMB"), 0));

    m_configRead = true;
}

void TsysControl::WriteConfig()
{
    const QString fileName = LocalIniName();
    QString error;
    if (!ensureFolderOf(fileName, &error))
        throw ConfigError(QStringLiteral("Não foi possível gravar o arquivo de configuração \"%1\": %2")
                              .arg(fileName, error));
    // Keys and sections of the file that this object does not know stay as they are.
    OpenIni(fileName);
    const IniCloser closer{this};

    ::IniFile &ini = *IniFile;
    const QString &s = SystemName;
    try {
        QByteArray password;
        try {
            password = cp1252::encode(PasswordServer);
        } catch (const std::invalid_argument &) {
            throw ConfigError(QStringLiteral("A senha do servidor tem caracteres que o arquivo de configuração \"%1\" "
                                             "não pode guardar.")
                                  .arg(fileName));
        }
        ini.writeString(s, QStringLiteral("LoginServerName"), LoginServerName);
        ini.writeBytes(s, passwordKeyName(), ScrambleText(password));
        ini.writeString(s, QStringLiteral("ServerName"), ServerName);
        ini.writeString(s, QStringLiteral("LogName"), LogName);
        ini.writeString(s, QStringLiteral("DecimalSeparator"), DecimalSeparator);
        ini.writeString(s, QStringLiteral("ThousandSeparator"), ThousandSeparator);
        ini.writeInteger(s, QStringLiteral("Station"), Station);
        ini.writeString(s, QStringLiteral("Login"), Login);
        ini.writeInteger(s, QStringLiteral("Empresa"), Empresa);
        ini.writeInteger(s, QStringLiteral("Estabelecimento"), Estabelecimento);
        ini.writeInteger(s, QStringLiteral("Ano"), Ano);
        ini.writeInteger(s, QStringLiteral("Mes"), Mes);
        ini.writeString(s, QStringLiteral("Security"), Security);
        ini.writeString(s, QStringLiteral("Shell"), Shell);
        ini.writeString(s, QStringLiteral("Plugins"), Plugins);
        ini.writeString(s, QStringLiteral("ErrorLog"), ErrorLog);
        ini.writeString(s, QStringLiteral("WindowWallpaper"), WindowWallpaper);
        ini.writeString(s, QStringLiteral("ValtriPaper"), ValtriPaper);
        ini.writeInteger(s, QStringLiteral("SGDB"), SGDB);
        ini.writeString(s, QStringLiteral("Reports"), Reports);
        ini.writeBool(s, QStringLiteral("MultiAlias"), MultiAlias);
        ini.writeBool(s, QStringLiteral("AlertaBackup"), AlertaBackup);
        ini.writeBool(s, QStringLiteral("AlertaAtualizacao"), AlertaAtualizacao);
        ini.writeString(s, QStringLiteral("HostName"), HostName);
        ini.writeString(s, QStringLiteral("HostPath"), HostPath);
        ini.writeString(s, QStringLiteral("HomePage"), HomePage);
        ini.writeString(s, QStringLiteral("UpdateURL"), UpdateURL);
        ini.save(fileName);
    } catch (const IniFileError &e) {
        throw ConfigError(e.message());
    }
}

void TsysControl::SetUserProperties(const QList<QPair<QString, QString>> &row)
{
    setProperties(UserProperties, row);
}

void TsysControl::SetCompanyProperties(const QList<QPair<QString, QString>> &row)
{
    setProperties(CompanyProperties, row);
}

QString TsysControl::PropertyValue(const QStringList &properties, const QString &name)
{
    for (const QString &line : properties) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

QString DefaultHomePage()
{
    return QStringLiteral("https://%1/").arg(QLatin1String(kMakerWebAddress));
}

QString DefaultUpdateURL()
{
    return QStringLiteral("https://%1/update/update.txt").arg(QLatin1String(kMakerWebAddress));
}

QString MakerSiteOf(const QString &homePage)
{
    const QString host = QUrl(homePage.trimmed()).host();
    return host.isEmpty() ? homePage.trimmed() : host;
}

void CreateSysControl()
{
    delete sysControl;
    sysControl = new TsysControl;
}

void FreeSysControl(bool save)
{
    if (sysControl && !save)
        sysControl->m_configRead = false;
    delete sysControl;
    sysControl = nullptr;
}
