#pragma once
// TsysControl, the context object of a run: who is logged in, which company, branch and period are
// worked on, and the settings of the configuration file "<system name>.ini".
//
// Where the configuration lives:
//   1. the user's folder, $XDG_CONFIG_HOME/Valtri/<system name>/ (~/.config/... by default):
//      the only place the program writes, the file readable by its owner only;
//   2. the system-wide folder /etc/xdg/Valtri/<system name>/: a copy found only there is
//      copied into the user's folder and read from there; it is never written;
//   3. the maker's folder /opt/valtri/<system name>/: likewise.
// With none of them, the first start creates an empty file in the user's folder, and every
// setting takes its default.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

class IniFile;

// A configuration file that cannot be read, is malformed or cannot be written.
// The message is for the user, in Portuguese; the caller shows it.
class ConfigError : public std::runtime_error
{
public:
    explicit ConfigError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The configuration file cannot be written: the write-permission message has been shown
// already, and start-up must end at once (the program ends with a non-zero exit code).
class ConfigHalt : public std::runtime_error
{
public:
    explicit ConfigHalt(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The three folders searched for the configuration file, each with a trailing "/".
struct ConfigFolders
{
    QString user;
    QString system;
    QString maker;
};

class TsysControl
{
public:
    TsysControl();
    // Writes the configuration back (Save) when it was read in this run; a write error is
    // shown in an error box (framework/routines/MessageBoxes.h), since a destructor cannot pass it on.
    ~TsysControl();
    TsysControl(const TsysControl &) = delete;
    TsysControl &operator=(const TsysControl &) = delete;

    quint16 Estabelecimento = 0; // id_filial of the current branch
    quint16 Empresa = 0;         // id_empresa of the current company
    quint16 Ano = 0;             // working year
    quint16 Mes = 0;             // working month, 1 to 12
    QString Reports;             // report templates folder, with a trailing "/" when not empty
    QString ServerName;          // alias of the main database
    QString LogName;
    QString UserLogin;
    QString LoginServerName;     // database server user
    QString PasswordServer;      // database server password, plain in memory only
    QString ErrorLog;
    quint16 Station = 0;
    quint16 UserId = 0;          // ID_USUARIO of the logged-in user, 0 while nobody is
    quint16 UserGroup = 0;       // US_GRUPO of the logged-in user
    QString Security;            // folder of the state-registration library
    QString Shell;
    QString Plugins;             // folder handed to the command-module manager
    QString Login;               // login of the last successful log-in, preset of the log-in dialog
    QString Version;             // version text shown in the caption, set by start-up
    QString WindowWallpaper;
    QString ValtriPaper;
    QString SystemName;          // "Pelmora": names the configuration file and its section
    QString Title;               // application title, set by start-up
    quint8 SGDB = 0;             // 0 Interbase, 1 SQL Anywhere, 2 SQL Server, 3 Oracle, 4 DB2
    QStringList UserProperties;    // Name=Value lines of the logged-in user's properties
    QStringList CompanyProperties; // Name=Value lines of the current company's properties row
    QString DecimalSeparator;    // "," or "."
    QString ThousandSeparator;   // "," or "."
    bool MultiAlias = false;     // the user picks the database alias at each connection
    bool AlertaBackup = false;   // show the backup reminder when the program ends
    std::unique_ptr<::IniFile> IniFile; // open only during one read or one write
    QString HostName;            // database host, from the alias at connection
    QString HostPath;            // database path on that host
    bool AlertaAtualizacao = false;
    // The maker's servers, settings so that an installation (or a test) can point them elsewhere:
    // the home page the browser tab opens (its host, without "www.", is the only site the tab
    // lets the user type), and the update file the update guide downloads.
    QString HomePage;
    QString UpdateURL;
    // The database engine's page cache, key "PageCacheMB": 0 (the default) sizes it from the
    // database and the machine's memory (64 MB at most), -1 asks for the engine's own default,
    // a positive number asks for that many MB. Read only: a file without the key keeps the default.
    int PageCacheMB = 0;

    // Writes the configuration file (WriteConfig).
    void Save();
    // Finds the configuration file (user folder, then the system-wide copy, then the maker's
    // folder), copies it into the user's folder when needed, and reads it.
    // Raises ConfigHalt when the user's file cannot be written, ConfigError when a file cannot
    // be read or is malformed.
    void LoadConfig();
    void ReadConfig(const QString &fileName);
    // Writes every key into LocalIniName(), keeping the other keys and sections of the file.
    // Raises ConfigError on any failure: a lost write must not pass for a saved one.
    void WriteConfig();
    // Opens the file for appending, creating it (and its folder) when missing. On failure
    // shows the write-permission message and raises ConfigHalt.
    void CheckConfigWritable(const QString &fileName);
    void OpenIni(const QString &fileName);
    void CloseIni();

    // The user's configuration folder of this system, with a trailing "/".
    QString UserFolder() const;
    static QString UserFolderOf(const QString &systemName);
    QString LocalIniName() const;   // the user's file, the one that is written
    QString WindowsIniName() const; // the system-wide copy
    QString MakerIniName() const;   // the maker's folder's copy

    // Replaces the properties with one Name=Value line per column of a row, in column order.
    // The data module passes the current row of its properties query.
    void SetUserProperties(const QList<QPair<QString, QString>> &row);
    void SetCompanyProperties(const QList<QPair<QString, QString>> &row);
    // The value of `name` in a list of Name=Value lines (names compared without regard to
    // case), empty when absent.
    static QString PropertyValue(const QStringList &properties, const QString &name);

    // True once a configuration file was read in this run; only then is it written back.
    bool ConfigRead() const { return m_configRead; }

    // The folders searched; tests point them at a temporary folder.
    static ConfigFolders configFolders();
    static void setConfigFolders(const ConfigFolders &folders);
    static void resetConfigFolders();

    // The database password used when the file has none ("masterkey", the engine's own
    // default). A setting, not a secret of the program: start-up or tests may change it.
    static QString defaultServerPassword();
    static void setDefaultServerPassword(const QString &password);

private:
    friend void FreeSysControl(bool save);
    static void showMessage(const QString &text);
    bool m_configRead = false;
};

extern TsysControl *sysControl;

// The maker's addresses as the about box shows them, and the defaults of the settings HomePage
// and UpdateURL, which are built on the web address.
inline constexpr char kMakerWebAddress[] = "www.valtri.com.br";
inline constexpr char kMakerSupportEmail[] = "suporte@valtri.com.br";
QString DefaultHomePage();    // "https://www.valtri.com.br/"
QString DefaultUpdateURL();   // "https://www.valtri.com.br/update/update.txt"
// The web address named in the update guide's messages: the home page's host
// ("www.valtri.com.br"), or the setting's text when it names no host.
QString MakerSiteOf(const QString &homePage);

void CreateSysControl();
// Frees sysControl; its destructor writes the configuration back first. A start-up that ends
// on an error passes save = false, so a failed run leaves the user's file as it found it.
void FreeSysControl(bool save = true);

// The program's reversible text scrambler for the configuration file's password and its key
// name. Applying it twice gives the text back; the result is cut to 255 bytes.
QByteArray ScrambleText(const QByteArray &text);
