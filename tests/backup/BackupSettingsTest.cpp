#include "backup/BackupSettings.h"

#include "SorvikTestKit.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

BackupSettings loadText(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("backup.ini"));
    writeBytes(path, text);
    return BackupSettings::load(path);
}

} // namespace

TEST(BackupSettings, MissingFileGivesTheDefaults)
{
    QTemporaryDir dir;
    const BackupSettings s = BackupSettings::load(dir.filePath(QStringLiteral("backup.ini")));
    EXPECT_EQ(s, BackupSettings());
    // One archive, not 1.44 MB diskette volumes, unless the user asks for them.
    EXPECT_FALSE(s.multipleDisks);
    EXPECT_FALSE(s.isConfigured());
    EXPECT_EQ(s.diskSize, 1457600);
    EXPECT_FALSE(s.includeSubfolders);
    EXPECT_TRUE(s.databaseFiles().isEmpty());
}

TEST(BackupSettings, WrittenInCodePage1252WithCrLfAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.ini"));
    BackupSettings s;
    s.kolvarDatabase = QStringLiteral("/dados/Contábil/ação.gdb");
    s.pelmoraDatabase = QStringLiteral("/dados/pelmora.gdb");
    s.pagonDatabase = QStringLiteral("/dados/folha €.gdb");
    s.tessorDatabase = QStringLiteral("/dados/tessor.gdb");
    s.backupArchive = QStringLiteral("/copias/copia.zip");
    s.multipleDisks = false;
    s.diskSize = 2000000;
    s.includeSubfolders = true;
    QString error;
    ASSERT_TRUE(s.save(path, &error)) << error.toStdString();

    const QByteArray bytes = readBytes(path);
    EXPECT_TRUE(bytes.startsWith("[backup]\r\nArquivoKolvar=/dados/Cont\xE1" "bil/a\xE7\xE3o.gdb\r\n"));
    EXPECT_TRUE(bytes.contains("ArquivoPagon=/dados/folha \x80.gdb\r\n"));
    EXPECT_TRUE(bytes.contains("MultiplosDiscos=0\r\nTamanho=2000000\r\nRecursoSubdir=1\r\n"));
    EXPECT_FALSE(bytes.contains("\n\n"));
    EXPECT_EQ(BackupSettings::load(path), s);
}

TEST(BackupSettings, KeepsTheFilesOtherLinesAndUpdatesKeysInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.ini"));
    // Another section first, a comment, the section and keys in other capitals, LF line ends.
    writeBytes(path, "[outra]\nx=1\n; nota\n[BACKUP]\nrecursosubdir=1\ntamanho = 2000000 \n"
                     "ArquivoBackup=\"/c/copia.zip\"\n");
    BackupSettings s = BackupSettings::load(path);
    EXPECT_TRUE(s.includeSubfolders);
    EXPECT_EQ(s.diskSize, 2000000);
    EXPECT_EQ(s.backupArchive, QStringLiteral("/c/copia.zip"));

    s.includeSubfolders = false;
    QString error;
    ASSERT_TRUE(s.save(path, &error)) << error.toStdString();
    const QByteArray bytes = readBytes(path);
    EXPECT_TRUE(bytes.startsWith("[outra]\r\nx=1\r\n; nota\r\n[BACKUP]\r\nrecursosubdir=0\r\ntamanho=2000000\r\n"))
        << bytes.toStdString();
    EXPECT_EQ(bytes.count("ubdir="), 1);
    EXPECT_EQ(BackupSettings::load(path), s);
}

// Each row: the section's body, and what the damaged value must turn into.
TEST(BackupSettings, DamagedValuesGiveTheirDefaults)
{
    struct Row
    {
        const char *body;
        int diskSize;
        bool multipleDisks;
        bool includeSubfolders;
    };
    const Row rows[] = {
        {"Tamanho=abc", 1457600, false, false},
        {"Tamanho=", 1457600, false, false},
        {"Tamanho=-5", 1457600, false, false},
        {"Tamanho=100", 1457600, false, false},   // would cut an archive into thousands of pieces
        {"Tamanho=99999999999", 1457600, false, false},
        {"Tamanho=1,5", 1457600, false, false},
        {"Tamanho=700000", 700000, false, false},
        {"MultiplosDiscos=sim", 1457600, false, false},
        {"MultiplosDiscos=0", 1457600, false, false},
        {"MultiplosDiscos=1", 1457600, true, false},
        {"MultiplosDiscos=2", 1457600, true, false},
        {"RecursoSubDir=verdadeiro", 1457600, false, false},
        {"RecursoSubDir=-1", 1457600, false, true},
        {"Tamanho", 1457600, false, false},
    };
    QTemporaryDir dir;
    for (const Row &r : rows) {
        const BackupSettings s = loadText(dir, QByteArray("[backup]\r\n") + r.body + "\r\n");
        EXPECT_EQ(s.diskSize, r.diskSize) << r.body;
        EXPECT_EQ(s.multipleDisks, r.multipleDisks) << r.body;
        EXPECT_EQ(s.includeSubfolders, r.includeSubfolders) << r.body;
    }
}

TEST(BackupSettings, GarbageFileOrUnreadablePathGivesTheDefaults)
{
    QTemporaryDir dir;
    EXPECT_EQ(loadText(dir, randomBytes(7, 4000)), BackupSettings());
    const char broken[] = "[backup\r\nArquivoBackup=/x.zip\r\n=\r\n\0\0\0";
    EXPECT_EQ(loadText(dir, QByteArray(broken, sizeof broken - 1)), BackupSettings());

    // A folder in the file's place: nothing to read, and saving says so instead of failing quietly.
    const QString folder = dir.filePath(QStringLiteral("pasta.ini"));
    QDir().mkpath(folder);
    EXPECT_EQ(BackupSettings::load(folder), BackupSettings());
    QString error;
    EXPECT_FALSE(BackupSettings().save(folder, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(BackupSettings, PathOutsideCodePage1252IsRefusedAndTheFileKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.ini"));
    writeBytes(path, "[backup]\r\nArquivoBackup=/antigo.zip\r\n");
    BackupSettings s;
    s.pelmoraDatabase = QStringLiteral("/dados/数据.gdb");
    QString error;
    EXPECT_FALSE(s.save(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("数")));
    EXPECT_EQ(readBytes(path), QByteArray("[backup]\r\nArquivoBackup=/antigo.zip\r\n"));
}

// backup.ini lived in whatever folder the program was started from: it lives in the user's
// configuration folder, and a file left in the old place moves there once.
TEST(BackupSettings, LivesInTheConfigurationFolderAndAnOldFileMovesThere)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    EXPECT_EQ(BackupSettings::configFolder(), dir.filePath(QStringLiteral("config/Valtri/Sorvik")));
    const QString settings = BackupSettings::settingsPath();
    EXPECT_EQ(settings, dir.filePath(QStringLiteral("config/Valtri/Sorvik/backup.ini")));
    qunsetenv("XDG_CONFIG_HOME");

    const QString old = dir.filePath(QStringLiteral("inicio/backup.ini"));
    QString error;
    EXPECT_FALSE(BackupSettings::adoptOldFile(old, settings, &error));   // nothing to move
    EXPECT_TRUE(error.isEmpty());
    writeBytes(old, "[backup]\r\nArquivoBackup=/copias/antiga.zip\r\n");
    EXPECT_TRUE(BackupSettings::adoptOldFile(old, settings, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(BackupSettings::load(settings).backupArchive, QStringLiteral("/copias/antiga.zip"));

    // Once there, another old file is left alone: the one in the configuration folder wins.
    writeBytes(old, "[backup]\r\nArquivoBackup=/copias/outra.zip\r\n");
    EXPECT_FALSE(BackupSettings::adoptOldFile(old, settings, &error));
    EXPECT_TRUE(QFileInfo::exists(old));
    EXPECT_EQ(BackupSettings::load(settings).backupArchive, QStringLiteral("/copias/antiga.zip"));
}

TEST(BackupSettings, DatabaseFilesInProductOrderOnlyWhenSet)
{
    BackupSettings s;
    s.tessorDatabase = QStringLiteral("/t.gdb");
    s.kolvarDatabase = QStringLiteral("  ");
    s.pelmoraDatabase = QStringLiteral("/p.gdb");
    const QList<DatabaseFile> files = s.databaseFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].product, QStringLiteral("Pelmora"));
    EXPECT_EQ(files[1].product, QStringLiteral("Tessor"));
}

TEST(BackupSettings, NewMachineFolderMadeAndFileKeptForTheUserAloneUnderUmaskZero)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldXdg = qgetenv("XDG_CONFIG_HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    const mode_t oldMask = ::umask(0);

    const QString path = BackupSettings::settingsPath();
    EXPECT_EQ(path, home.path() + QStringLiteral("/.config/Valtri/Sorvik/backup.ini"));
    BackupSettings s;
    s.pelmoraDatabase = QStringLiteral("/dados/pelmora.gdb");
    s.backupArchive = QStringLiteral("/copias/copia.zip");
    QString error;
    EXPECT_TRUE(s.save(path, &error)) << error.toStdString();
    // The next start finds it configured.
    EXPECT_TRUE(BackupSettings::load(path).isConfigured());
    const struct { QString path; mode_t mode; } modes[] = {
        {path, 0600},
        {home.path() + QStringLiteral("/.config/Valtri/Sorvik"), 0700},
        {home.path() + QStringLiteral("/.config/Valtri"), 0700},
        {home.path() + QStringLiteral("/.config"), 0700},
    };
    for (const auto &m : modes) {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(m.path).constData(), &st), 0) << m.path.toStdString();
        EXPECT_EQ(st.st_mode & 07777, m.mode) << m.path.toStdString();
    }

    // A folder an earlier version left open to everyone is closed at the next save.
    const QString folder = home.path() + QStringLiteral("/.config/Valtri/Sorvik");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    EXPECT_TRUE(s.save(path, &error)) << error.toStdString();
    struct stat again{};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &again), 0);
    EXPECT_EQ(again.st_mode & 07777, mode_t(0700));

    ::umask(oldMask);
    qputenv("HOME", oldHome);
    if (hadXdg)
        qputenv("XDG_CONFIG_HOME", oldXdg);
}

TEST(BackupSettings, AProductsCommandLineFillsItsDatabaseIn)
{
    const struct
    {
        QStringList arguments;
        bool taken;
        QString pelmora;
    } cases[] = {
        {{QStringLiteral("--pelmora"), QStringLiteral("/dados/PELMORA.FDB")}, true, QStringLiteral("/dados/PELMORA.FDB")},
        {{QStringLiteral("--pelmora")}, false, QStringLiteral("/antigo/pelmora.fdb")},
        {{QStringLiteral("--pelmora"), QStringLiteral("  ")}, false, QStringLiteral("/antigo/pelmora.fdb")},
        {{QStringLiteral("/dados/PELMORA.FDB")}, false, QStringLiteral("/antigo/pelmora.fdb")},
        {{}, false, QStringLiteral("/antigo/pelmora.fdb")},
    };
    for (const auto &c : cases) {
        BackupSettings s;
        s.pelmoraDatabase = QStringLiteral("/antigo/pelmora.fdb");
        s.kolvarDatabase = QStringLiteral("/dados/kolvar.fdb");
        EXPECT_EQ(s.takeArguments(c.arguments), c.taken) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(s.pelmoraDatabase, c.pelmora);
        EXPECT_EQ(s.kolvarDatabase, QStringLiteral("/dados/kolvar.fdb"));
    }
}
