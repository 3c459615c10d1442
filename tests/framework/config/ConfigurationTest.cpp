#include "framework/config/DatabaseAliases.h"
#include "framework/config/IniFile.h"
#include "framework/config/Configuration.h"
#include "framework/routines/MessageBoxes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestHooks.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/FileMode.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The three configuration folders inside a temporary folder; the real home is never touched.
class SysControlTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        hooks.setConfigFolders({dir.filePath("home/.config/Valtri"), dir.filePath("etc/xdg/Valtri"),
                                dir.filePath("opt/valtri")});
        CreateSysControl();
        sysControl->SystemName = "Pelmora";
    }
    void TearDown() override { FreeSysControl(false); }

    QStringList messages() const
    {
        QStringList texts;
        for (const auto &shown : boxes.shown)
            texts << shown.text;
        return texts;
    }
    QString userFile() const { return dir.filePath("home/.config/Valtri/Pelmora/Pelmora.ini"); }
    QString systemFile() const { return dir.filePath("etc/xdg/Valtri/Pelmora/Pelmora.ini"); }
    QString makerFile() const { return dir.filePath("opt/valtri/Pelmora/Pelmora.ini"); }

    static void put(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Loads a user file holding the section with these lines.
    void loadWith(const QByteArray &lines)
    {
        put(userFile(), "[Pelmora]\r\n" + lines + "\r\n");
        sysControl->LoadConfig();
    }
};

} // namespace

TEST_F(SysControlTest, LooksInTheUserFolderThenTheSystemCopyThenTheMakerFolder)
{
    const struct
    {
        bool user, system, maker;
        const char *login;
    } cases[] = {
        {true, true, true, "usuario"},
        {false, true, true, "sistema"},
        {false, false, true, "fabricante"},
        {false, false, false, ""},
    };
    for (const auto &c : cases) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        const QByteArray systemBytes = "[Pelmora]\nLogin=sistema\n";
        const QByteArray makerBytes = "[Pelmora]\r\nLogin=fabricante\r\n";
        if (c.user)
            put(userFile(), "[Pelmora]\r\nLogin=usuario\r\n");
        if (c.system)
            put(systemFile(), systemBytes);
        if (c.maker)
            put(makerFile(), makerBytes);

        sysControl->LoadConfig();
        EXPECT_EQ(sysControl->Login, c.login);
        // A copy found elsewhere becomes the user's own file, byte for byte; with none, the first
        // start leaves an empty one.
        const QByteArray expectedUser = c.user ? QByteArray("[Pelmora]\r\nLogin=usuario\r\n")
            : c.system                         ? systemBytes
            : c.maker                          ? makerBytes
                                               : QByteArray();
        EXPECT_EQ(bytesOf(userFile()), expectedUser) << c.login;
        if (!c.user) {
            EXPECT_EQ(fileModeOf(userFile()), 0600) << c.login;
        }

        // The copy is what the second read (start-up reads twice) and every write use; the
        // system-wide and maker's copies are never written.
        sysControl->Login = "outro";
        sysControl->Save();
        sysControl->LoadConfig();
        EXPECT_EQ(sysControl->Login, "outro");
        if (c.system) {
            EXPECT_EQ(bytesOf(systemFile()), systemBytes);
        }
        if (c.maker) {
            EXPECT_EQ(bytesOf(makerFile()), makerBytes);
        }
        EXPECT_EQ(fileModeOf(userFile()), 0600);
    }
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
}

TEST_F(SysControlTest, ValuesOutOfRangeOrMissingTakeTheirDefaults)
{
    const QDate today = QDate::currentDate();
    const struct
    {
        QByteArray lines;
        std::function<void(const TsysControl &)> check;
    } cases[] = {
        {"Mes=13", [&](const TsysControl &c) { EXPECT_EQ(c.Mes, today.month()); }},
        {"Mes=0", [&](const TsysControl &c) { EXPECT_EQ(c.Mes, today.month()); }},
        {"Mes=12", [](const TsysControl &c) { EXPECT_EQ(c.Mes, 12); }},
        {"Ano=0", [&](const TsysControl &c) { EXPECT_EQ(c.Ano, today.year()); }},
        {"Ano=1890", [](const TsysControl &c) { EXPECT_EQ(c.Ano, 1890); }},
        {"DecimalSeparator=;", [](const TsysControl &c) { EXPECT_EQ(c.DecimalSeparator, ","); }},
        {"DecimalSeparator=.", [](const TsysControl &c) { EXPECT_EQ(c.DecimalSeparator, "."); }},
        {"ThousandSeparator=;", [](const TsysControl &c) { EXPECT_EQ(c.ThousandSeparator, "."); }},
        {"ThousandSeparator=,", [](const TsysControl &c) { EXPECT_EQ(c.ThousandSeparator, ","); }},
        {"Reports=/srv/relatorios", [](const TsysControl &c) { EXPECT_EQ(c.Reports, "/srv/relatorios/"); }},
        {"Reports=/srv/relatorios/", [](const TsysControl &c) { EXPECT_EQ(c.Reports, "/srv/relatorios/"); }},
        {"Reports=", [](const TsysControl &c) { EXPECT_EQ(c.Reports, ""); }},
        {"Empresa=abc", [](const TsysControl &c) { EXPECT_EQ(c.Empresa, 0); }},
        {"MultiAlias=7", [](const TsysControl &c) { EXPECT_TRUE(c.MultiAlias); }},
        {"AlertaBackup=0", [](const TsysControl &c) { EXPECT_FALSE(c.AlertaBackup); }},
        {"Login=" + QByteArray(300, 'x'), [](const TsysControl &c) { EXPECT_EQ(c.Login, QString(254, 'x')); }},
        {"", // an empty section: every default
         [&](const TsysControl &c) {
             EXPECT_EQ(c.ServerName, "Pelmora");
             EXPECT_EQ(c.LogName, "valtri");
             EXPECT_EQ(c.PasswordServer, "masterkey");
             EXPECT_EQ(c.LoginServerName, "");
             EXPECT_EQ(c.DecimalSeparator, ",");
             EXPECT_EQ(c.ThousandSeparator, ".");
             EXPECT_EQ(c.Ano, today.year());
             EXPECT_EQ(c.Mes, today.month());
             EXPECT_EQ(c.Empresa, 0);
             EXPECT_EQ(c.SGDB, 0);
             EXPECT_FALSE(c.MultiAlias);
             EXPECT_TRUE(c.AlertaBackup);
             EXPECT_TRUE(c.AlertaAtualizacao);
             EXPECT_EQ(c.HomePage, "https://www.valtri.com.br/");
             EXPECT_EQ(c.UpdateURL, "https://www.valtri.com.br/update/update.txt");
             EXPECT_EQ(c.PageCacheMB, 0);
         }},
        {"PageCacheMB=512", [](const TsysControl &c) { EXPECT_EQ(c.PageCacheMB, 512); }},
        {"PageCacheMB=-1", [](const TsysControl &c) { EXPECT_EQ(c.PageCacheMB, -1); }},
        {"PageCacheMB=-300", [](const TsysControl &c) { EXPECT_EQ(c.PageCacheMB, -1); }},
        {"PageCacheMB=muito", [](const TsysControl &c) { EXPECT_EQ(c.PageCacheMB, 0); }},
        {"UpdateURL=http://127.0.0.1:8080/update/update.txt\r\nHomePage=http://127.0.0.1:8080/",
         [](const TsysControl &c) {
             EXPECT_EQ(c.UpdateURL, "http://127.0.0.1:8080/update/update.txt");
             EXPECT_EQ(c.HomePage, "http://127.0.0.1:8080/");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.left(40).toStdString());
        loadWith(c.lines);
        c.check(*sysControl);
    }
}

TEST_F(SysControlTest, TheDefaultServerPasswordIsASetting)
{
    TsysControl::setDefaultServerPassword("outra");
    loadWith("");
    TsysControl::setDefaultServerPassword("masterkey");
    EXPECT_EQ(sysControl->PasswordServer, "outra");
}

TEST_F(SysControlTest, WritesEveryKeyInOrderInTheFileFormatKeepingOtherEntries)
{
    put(userFile(), "; nota do suporte\r\n[Pelmora]\r\nMes=3\r\nChaveAntiga=manter\r\n\r\n[Outra]\r\nX=1\r\n");
    sysControl->LoadConfig();
    sysControl->LoginServerName = "SYSDBA";
    sysControl->PasswordServer = "s3gr3d0 ç";
    sysControl->Login = QStringLiteral("joão");
    sysControl->Empresa = 12;
    sysControl->MultiAlias = true;
    sysControl->AlertaBackup = false;
    sysControl->Save();

    const QByteArray bytes = bytesOf(userFile());
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends in CR LF";
    EXPECT_TRUE(bytes.startsWith("; nota do suporte\r\n[Pelmora]\r\nMes=")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\r\nLogin=jo\xE3o\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nMultiAlias=1\r\nAlertaBackup=0\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nChaveAntiga=manter\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n[Outra]\r\nX=1\r\n"));
    EXPECT_FALSE(bytes.contains("s3gr3d0")) << "the password is kept scrambled";
    EXPECT_FALSE(bytes.contains("PasswordServer")) << "so is its key name";
    EXPECT_EQ(fileModeOf(userFile()), 0600);

    const IniFile ini = IniFile::load(userFile());
    QStringList keys = ini.keys("Pelmora");
    EXPECT_EQ(keys.removeAll(QString::fromLatin1(ScrambleText("PasswordServer"))), 1); // the password's key
    EXPECT_EQ(keys, QStringList({"Mes", "ChaveAntiga", "LoginServerName", "ServerName", "LogName",
                                 "DecimalSeparator", "ThousandSeparator", "Station", "Login", "Empresa",
                                 "Estabelecimento", "Ano", "Security", "Shell", "Plugins", "ErrorLog",
                                 "WindowWallpaper", "ValtriPaper", "SGDB", "Reports", "MultiAlias",
                                 "AlertaBackup", "AlertaAtualizacao", "HostName", "HostPath", "HomePage",
                                 "UpdateURL"}));

    FreeSysControl(false);
    CreateSysControl();
    sysControl->SystemName = "Pelmora";
    sysControl->LoadConfig();
    EXPECT_EQ(sysControl->PasswordServer, "s3gr3d0 ç");
    EXPECT_EQ(sysControl->Login, QStringLiteral("joão"));
    EXPECT_EQ(sysControl->Empresa, 12);
    EXPECT_TRUE(sysControl->MultiAlias);
    EXPECT_FALSE(sysControl->AlertaBackup);
}

TEST_F(SysControlTest, FreeingWritesTheSettingsBackAndAFailedWriteIsReported)
{
    loadWith("Empresa=1");
    sysControl->Empresa = 5;
    FreeSysControl();
    CreateSysControl();
    sysControl->SystemName = "Pelmora";
    sysControl->LoadConfig();
    EXPECT_EQ(sysControl->Empresa, 5);

    // The folder can no longer be made: a plain file stands where it should go.
    QDir(dir.filePath("home/.config/Valtri")).removeRecursively();
    put(dir.filePath("home/.config/Valtri"), "x");
    EXPECT_THROW(sysControl->Save(), ConfigError);
    FreeSysControl();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].contains(QStringLiteral("Não foi possível gravar o arquivo de configuração"))) << messages()[0].toStdString();
}

TEST_F(SysControlTest, AFullDiskAtTheEndOfARunKeepsTheFileAndSaysSo)
{
    loadWith("Empresa=1\r\nLogin=maria");
    const QByteArray before = bytesOf(userFile());
    sysControl->Empresa = 7;
    {
        // Less room than the whole file: the write fails part of the way.
        FileSizeLimit full(64);
        FreeSysControl();
    }
    EXPECT_EQ(bytesOf(userFile()), before);
    EXPECT_EQ(messages(), QStringList(QStringLiteral("Não foi possível gravar o arquivo de configuração \"%1\": disco cheio")
                                          .arg(userFile())));
    EXPECT_EQ(QDir(QFileInfo(userFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"Pelmora.ini"}));
}

TEST_F(SysControlTest, AFileThatCannotBeCreatedHaltsWithTheWritePermissionMessage)
{
    // A plain file where the user's configuration folder should go.
    put(dir.filePath("home/.config/Valtri"), "x");
    try {
        sysControl->LoadConfig();
        FAIL() << "no halt";
    } catch (const ConfigHalt &e) {
        ASSERT_EQ(messages().size(), 1);
        EXPECT_EQ(e.message(), messages()[0]);
        EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("\n\nPermissão de escrita insuficiente para o usuário \"")));
        EXPECT_TRUE(messages()[0].contains(QStringLiteral("\" no arquivo \"%1\"\nI/O erro: ").arg(userFile())))
            << messages()[0].toStdString();
    }
    EXPECT_FALSE(sysControl->ConfigRead());
    FreeSysControl(); // nothing was read, so nothing is written and nothing more is said
    EXPECT_EQ(messages().size(), 1);
}

TEST_F(SysControlTest, AMalformedFileIsReportedAndLeftUntouched)
{
    const QByteArray broken = "[Pelmora\r\nLogin=ana\r\n";
    put(userFile(), broken);
    try {
        sysControl->LoadConfig();
        FAIL() << "accepted";
    } catch (const ConfigError &e) {
        EXPECT_TRUE(e.message().contains(userFile()));
        EXPECT_TRUE(e.message().contains(QStringLiteral("linha 1")));
    }
    FreeSysControl();
    EXPECT_EQ(bytesOf(userFile()), broken);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(SysControlTest, PropertiesAreNameValueLinesInFieldOrder)
{
    sysControl->SetCompanyProperties({{"id_regime", "3"}, {"ID_REPRESENTANTE", ""}, {"obs", "a=b"}});
    EXPECT_EQ(sysControl->CompanyProperties, QStringList({"id_regime=3", "ID_REPRESENTANTE=", "obs=a=b"}));
    EXPECT_EQ(TsysControl::PropertyValue(sysControl->CompanyProperties, "ID_REGIME"), "3");
    EXPECT_EQ(TsysControl::PropertyValue(sysControl->CompanyProperties, "obs"), "a=b");
    EXPECT_EQ(TsysControl::PropertyValue(sysControl->CompanyProperties, "nada"), "");
    sysControl->SetCompanyProperties({});
    EXPECT_TRUE(sysControl->CompanyProperties.isEmpty());
}

TEST_F(SysControlTest, AliasesLiveBesideTheConfigurationFile)
{
    EXPECT_EQ(DatabaseAliases::FileName(), dir.filePath("home/.config/Valtri/Pelmora/aliases.ini"));
    EXPECT_EQ(GetAliasServerName("Pelmora"), ""); // no file yet
    EXPECT_TRUE(GetAliasNames().isEmpty());

    WriteAlias("Pelmora", "/home/ana/.local/share/Valtri/pelmora.fdb");
    WriteAlias("kolvar", "srv:/dados/kolvar.fdb");
    WriteAlias("Outro", "/x.db", "MSACCESS");
    WriteAlias("PELMORA", "servidor/3051:/dados/pelmora.fdb"); // the same alias, rewritten
    EXPECT_EQ(fileModeOf(DatabaseAliases::FileName()), 0600);
    EXPECT_EQ(GetAliasServerName("pelmora"), "servidor/3051:/dados/pelmora.fdb");
    EXPECT_EQ(GetAliasNames(), QStringList({"Pelmora", "kolvar"}));
    EXPECT_TRUE(bytesOf(DatabaseAliases::FileName())
                    .startsWith("[Pelmora]\r\nDRIVER=INTRBASE\r\nSERVER NAME=servidor/3051:/dados/pelmora.fdb\r\n"));

    const struct
    {
        QString serverName, host, path;
    } cases[] = {
        {"srv:/data/x.fdb", "srv", "/data/x.fdb"},
        {"/data/x.fdb", "localhost", "/data/x.fdb"},
        {"C:\\dados\\x.gdb", "localhost", "C:\\dados\\x.gdb"},
        {"srv:C:\\dados\\x.gdb", "srv", "C:\\dados\\x.gdb"},
        {"10.0.0.5/3051:/data/x.fdb", "10.0.0.5/3051", "/data/x.fdb"},
        {"/data/a:b.fdb", "localhost", "/data/a:b.fdb"},
    };
    for (const auto &c : cases) {
        WriteAlias("teste", c.serverName);
        QString host, path;
        EXPECT_TRUE(GetAliasHostAndPath("teste", host, path));
        EXPECT_EQ(host, c.host) << c.serverName.toStdString();
        EXPECT_EQ(path, c.path) << c.serverName.toStdString();
    }
    QString host = "x", path = "y";
    EXPECT_FALSE(GetAliasHostAndPath("zimber", host, path));
    EXPECT_TRUE(host.isEmpty() && path.isEmpty());

    put(DatabaseAliases::FileName(), "SERVER NAME=/x\r\n");
    EXPECT_THROW(GetAliasServerName("Pelmora"), ConfigError);
}

TEST(ConfigFolders, FollowTheXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    TsysControl::resetConfigFolders();

    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(TsysControl::configFolders().user, "/srv/conf/Valtri/");
    EXPECT_EQ(TsysControl::configFolders().system, "/etc/xdg/Valtri/");
    EXPECT_EQ(TsysControl::configFolders().maker, "/opt/valtri/");
    qputenv("XDG_CONFIG_HOME", "relativa"); // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(TsysControl::configFolders().user, QDir::homePath() + "/.config/Valtri/");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TsysControl::configFolders().user, QDir::homePath() + "/.config/Valtri/");

    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
}
