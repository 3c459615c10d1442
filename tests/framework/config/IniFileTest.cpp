#include "framework/config/IniFile.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(IniFile, ReadsCrLfAndLfAndWritesBackInPlaceWithCrLf)
{
    const QByteArray original = "; settings\n"
                                "[Pelmora]\r\n"
                                "Login=ana\n"
                                "Mes = 7 \r\n"
                                "\r\n"
                                "[Outra]\n"
                                "X=1\n";
    IniFile ini = IniFile::parse(original);
    EXPECT_EQ(ini.readString("pelmora", "LOGIN"), "ana");
    EXPECT_EQ(ini.readInteger("Pelmora", "Mes", 0), 7);
    EXPECT_EQ(ini.keys("Pelmora"), QStringList({"Login", "Mes"}));

    ini.writeString("Pelmora", "login", "bia"); // keeps its place and its spelling
    ini.writeBool("Pelmora", "MultiAlias", true); // new key: after the last key, before the blank line
    ini.writeBool("Nova", "AlertaBackup", false); // new section at the end
    EXPECT_EQ(ini.toBytes(), QByteArray("; settings\r\n"
                                        "[Pelmora]\r\n"
                                        "Login=bia\r\n"
                                        "Mes = 7 \r\n"
                                        "MultiAlias=1\r\n"
                                        "\r\n"
                                        "[Outra]\r\n"
                                        "X=1\r\n"
                                        "[Nova]\r\n"
                                        "AlertaBackup=0\r\n"));
}

TEST(IniFile, ValuesAreCodePage1252AndBooleansAnyNonZeroInteger)
{
    IniFile ini;
    ini.writeString("S", "Cidade", QStringLiteral("São Paulo – Ação €"));
    EXPECT_EQ(ini.toBytes(), QByteArray("[S]\r\nCidade=S\xE3o Paulo \x96 A\xE7\xE3o \x80\r\n"));
    EXPECT_EQ(IniFile::parse(ini.toBytes()).readString("S", "Cidade"), QStringLiteral("São Paulo – Ação €"));

    const IniFile flags = IniFile::parse("[S]\nA=5\nB=0\nC=sim\nD=-1\n");
    EXPECT_TRUE(flags.readBool("S", "A", false));
    EXPECT_FALSE(flags.readBool("S", "B", true));
    EXPECT_TRUE(flags.readBool("S", "C", true)); // not a number: the default
    EXPECT_FALSE(flags.readBool("S", "C", false));
    EXPECT_TRUE(flags.readBool("S", "D", false));
    EXPECT_EQ(flags.readInteger("S", "C", 42), 42);
    EXPECT_EQ(flags.readInteger("S", "Missing", 42), 42);
}

TEST(IniFile, RefusesValuesThatWouldCorruptTheFile)
{
    IniFile ini;
    EXPECT_THROW(ini.writeString("S", "K", "a\r\nb=1"), IniFileError);
    EXPECT_THROW(ini.writeBytes("S", "K", QByteArray("a\0b", 3)), IniFileError);
    EXPECT_THROW(ini.writeString("S", "K", QStringLiteral("中")), IniFileError);
    EXPECT_THROW(ini.writeString("S", "K=2", "x"), IniFileError);
    EXPECT_THROW(ini.writeString("S]", "K", "x"), IniFileError);
    EXPECT_TRUE(ini.toBytes().isEmpty());
}

TEST(IniFile, MalformedFilesGiveAMessageNamingFileAndLine)
{
    const struct
    {
        QByteArray bytes;
        int line;
    } cases[] = {
        {"[Pelmora\r\nLogin=x\r\n", 1},
        {"Login=x\r\n[Pelmora]\r\n", 1},
        {"[Pelmora]\r\nLogin=x\r\nisto não é ini\r\n", 3},
        {"[Pelmora]\r\n=x\r\n", 2},
        {"[]\r\n", 1},
        {QByteArray("[Pelmora]\r\nLogin=\0\0\r\n", 19), 2},
    };
    for (const auto &c : cases) {
        try {
            IniFile::parse(c.bytes, "/tmp/Pelmora.ini");
            ADD_FAILURE() << "accepted: " << c.bytes.toStdString();
        } catch (const IniFileError &e) {
            EXPECT_TRUE(e.message().contains("/tmp/Pelmora.ini")) << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("linha %1").arg(c.line))) << e.what();
        }
    }
}

TEST(IniFile, SavesWholeWithOwnerOnlyPermissionsAndReportsFailures)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    IniFile ini;
    ini.writeString("S", "K", "v");
    ini.save(file);
    EXPECT_EQ(fileModeOf(file), 0600);
    EXPECT_EQ(IniFile::load(file).readString("S", "K"), "v");

    // An existing file with wider rights is narrowed on the next save.
    ::chmod(QFile::encodeName(file).constData(), 0644);
    ini.save(file);
    EXPECT_EQ(fileModeOf(file), 0600);

    // A folder in the file's place (rights do not stop root, a folder does).
    QDir(dir.path()).mkdir("taken.ini");
    EXPECT_THROW(ini.save(dir.filePath("taken.ini")), IniFileError);
    EXPECT_THROW(ini.save(dir.filePath("no/such/folder/a.ini")), IniFileError);

    EXPECT_THROW(IniFile::load(dir.filePath("taken.ini")), IniFileError);
    EXPECT_TRUE(IniFile::load(dir.filePath("missing.ini")).sections().isEmpty());
}
