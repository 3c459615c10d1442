// What a restore must never do: write outside the chosen folder, replace a file without asking
// (least of all a database in use), or leave a damaged file under a database's name.

#include "backup/BackupController.h"
#include "backup/FileInUse.h"
#include "backup/ZipArchiveRestorer.h"

#include "SorvikTestKit.h"
#include "tests/support/DbFixture.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

// Each bad name follows a good entry in one archive; the restore must fail with "não permitido"
// and write neither entry, yet the target folder itself is created, since a/b then holds exactly
// "destino".
TEST(RestoreSafety, EntriesLeadingOutOfTheFolderRefuseTheWholeArchive)
{
    // Parent steps with either slash, an absolute Unix path, Windows drive letters with and
    // without a separator, and a bare "..".
    const char *badNames[] = {
        "../fora.gdb", "dados/../../fora.gdb", "/tmp/fora.gdb", "..\\fora.gdb",
        "dados\\..\\..\\fora.gdb", "C:\\fora.gdb", "c:fora.gdb", "..",
    };
    for (const char *bad : badNames) {
        // A fresh folder for each name, so what one name left cannot hide or fake the result of
        // the next.
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("copia.zip"));
        // A good entry first: not even that one may be written.
        makeZip(archive, {{QStringLiteral("bom.gdb"), "bom"}, {QString::fromLatin1(bad), "mau"}});
        const QString target = dir.filePath(QStringLiteral("a/b/destino"));
        ZipArchiveRestorer restorer;
        QString error;
        EXPECT_FALSE(restorer.restore(archive, target, &error)) << bad;
        EXPECT_TRUE(error.contains(QStringLiteral("não permitido"))) << error.toStdString();
        EXPECT_EQ(folderNames(target), QStringList()) << bad;
        // An escape one or two levels up, such as "../fora.gdb" or "dados/../../fora.gdb", would
        // land here beside "destino".
        EXPECT_EQ(folderNames(dir.filePath(QStringLiteral("a/b"))), QStringList({"destino"})) << bad;
        // The temporary folder itself holds only the archive and the created chain, so no deeper
        // escape landed there.
        EXPECT_EQ(folderNames(dir.path()), QStringList({"a", "copia.zip"})) << bad;
    }
}

TEST(RestoreSafety, StoredFoldersAreFlattenedIntoTheChosenFolder)
{
    // Folder parts, backslashes and "./" are dropped and only the last name kept; a folder-only
    // entry flattens to an empty name, e.g. "pasta/./" gives "".
    const std::pair<const char *, const char *> rows[] = {
        {"home/u/dados/pelmora.gdb", "pelmora.gdb"}, {"dados\\kolvar.gdb", "kolvar.gdb"},
        {"./a.gdb", "a.gdb"}, {"dados/", ""}, {"pasta/./", ""},
    };
    for (const auto &[name, flat] : rows) {
        // Names with folders count as safe: flattening, not refusal, keeps them inside the chosen
        // folder.
        EXPECT_TRUE(ZipArchiveRestorer::isSafeEntryName(QString::fromLatin1(name))) << name;
        EXPECT_EQ(ZipArchiveRestorer::flatName(QString::fromLatin1(name)), QLatin1String(flat)) << name;
    }
}

// The archive's pelmora.gdb clashes with a file already in the target while novo.gdb does not, so
// each run meets one overwrite question and one plain write.
class RestoreOverwrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        archive = dir.filePath(QStringLiteral("copia.zip"));
        target = dir.filePath(QStringLiteral("destino"));
        // The question names the stored path "dados/pelmora.gdb", while the file lands flattened
        // as target/pelmora.gdb.
        makeZip(archive, {{QStringLiteral("dados/pelmora.gdb"), "restaurado"}, {QStringLiteral("dados/novo.gdb"), "novo"}});
        existing = target + QStringLiteral("/pelmora.gdb");
        writeBytes(existing, "atual");
        host.restoreArchive = archive;
        host.restoreFolder = target;
    }

    QTemporaryDir dir;
    QString archive, target, existing;
    FakeHost host;
    BackupSettings settings;
    BackupController controller{settings, host};
};

TEST_F(RestoreOverwrite, ExistingFileIsReplacedOnlyOnYes)
{
    // Only the overwrite question gets No; the existing file must keep "atual" while the new file
    // is still written.
    host.boxes.confirmAnswer = [](const QString &t) { return !t.startsWith(QLatin1String("Deseja sobrescrever")); };
    controller.actRestoreExecute();
    EXPECT_TRUE(host.boxes.shown.contains(QStringLiteral("confirm: Deseja sobrescrever o arquivo dados/pelmora.gdb")));
    EXPECT_EQ(readBytes(existing), QByteArray("atual"));
    EXPECT_EQ(readBytes(target + QStringLiteral("/novo.gdb")), QByteArray("novo"));

    // Yes replaces it, even when the file is read-only, and keeps its mode.
    QFile::setPermissions(existing, QFile::ReadOwner | QFile::ReadUser);
    // Second run, all Yes, over a file now made read-only for its owner.
    host.boxes.confirmAnswer = [](const QString &) { return true; };
    controller.actRestoreExecute();
    EXPECT_EQ(readBytes(existing), QByteArray("restaurado"));
    // Of the owner's read and write bits only read must be set, so the replaced file kept its
    // mode.
    EXPECT_EQ(QFile::permissions(existing) & (QFile::WriteOwner | QFile::ReadOwner), QFile::ReadOwner);
    // No temporary name or extra file is left beside the two restored files.
    EXPECT_EQ(folderNames(target), QStringList({"novo.gdb", "pelmora.gdb"}));
}

TEST_F(RestoreOverwrite, DeclinedOverwriteIsNoSuccess)
{
    // Both archive entries now clash, so each has its own question to decline.
    writeBytes(target + QStringLiteral("/novo.gdb"), "atual");
    const struct
    {
        const char *declined;   // the files answered "Não"
        const char *info;
    } cases[] = {
        {"pelmora.gdb novo.gdb",
         "info: Nenhum arquivo foi restaurado: os arquivos atuais foram mantidos (dados/pelmora.gdb, dados/novo.gdb)."},
        {"pelmora.gdb", "info: Restauração concluída, exceto os arquivos mantidos como estavam: dados/pelmora.gdb."},
        {"", "info: Restauração Concluída com sucesso !!! "},
    };
    for (const auto &c : cases) {
        // An empty list of names splits into no names, so every question in that case gets Yes.
        const QStringList declined = QString::fromLatin1(c.declined).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        host.boxes.shown.clear();
        // A question ending in "/" plus a declined name, e.g. "… dados/novo.gdb" for "novo.gdb",
        // gets No.
        host.boxes.confirmAnswer = [&](const QString &t) {
            for (const QString &d : declined)
                if (t.endsWith(QLatin1Char('/') + d))
                    return false;
            return true;
        };
        controller.actRestoreExecute();
        // Each run must show exactly one info box; its text tells nothing restored, some kept, or
        // full success apart.
        const QStringList infos = host.boxes.shown.filter(QRegularExpression(QStringLiteral("^info: ")));
        EXPECT_EQ(infos, QStringList{QString::fromUtf8(c.info)}) << c.declined;
    }
}

TEST_F(RestoreOverwrite, FileLockedByAnotherProgramIsNamedAsInUse)
{
    // A shared flock taken by this process on the existing file stands for another program using
    // it.
    const int fd = ::open(QFile::encodeName(existing).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    EXPECT_TRUE(FileInUse::isFileInUse(existing));
    // The unlocked archive must not count as in use.
    EXPECT_FALSE(FileInUse::isFileInUse(archive));

    // Only the in-use question is declined, so the file must stay untouched.
    host.boxes.confirmAnswer = [](const QString &t) { return !t.contains(QLatin1String("em uso")); };
    controller.actRestoreExecute();
    // The warning and the overwrite question come in one box, joined by "\r".
    EXPECT_TRUE(host.boxes.shown.contains(QStringLiteral(
        "confirm: ATENÇÃO !!! O arquivo pelmora.gdb está em uso por outro programa.\r"
        "Deseja sobrescrever o arquivo dados/pelmora.gdb")));
    EXPECT_EQ(readBytes(existing), QByteArray("atual"));
    ::close(fd);
    // Closing the descriptor drops the lock, so the same check turns false.
    EXPECT_FALSE(FileInUse::isFileInUse(existing));
}

TEST(RestoreSafety, DatabaseOpenInTheEngineCountsAsInUse)
{
    // The embedded engine, as the other programs open their databases.
    DbFixture db(DbFixture::Schema::Empty);
    // The engine's own open database must also be seen as in use.
    EXPECT_TRUE(FileInUse::isFileInUse(db.databasePath()));
}

TEST(RestoreSafety, BadCrcLeavesThatFileOutAndFailsTheRestore)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("copia.zip"));
    const QByteArray content(4000, 'A');
    // Stored uncompressed, so the entry's bytes can be found and changed in the file.
    makeZip(archive, {{QStringLiteral("estragado.gdb"), content}, {QStringLiteral("bom.gdb"), "bom"}}, true);
    QByteArray bytes = readBytes(archive);
    const qsizetype at = bytes.indexOf(content);
    ASSERT_GE(at, 0);
    // One byte of the 4000 'A's changed, so that entry fails its CRC while its size stays right.
    bytes[at + 100] = 'B';
    writeBytes(archive, bytes);

    FakeHost host;
    host.restoreArchive = archive;
    host.restoreFolder = dir.filePath(QStringLiteral("destino"));
    BackupSettings settings;
    BackupController controller(settings, host);
    controller.actRestoreExecute();
    // Two error boxes, in this order: the CRC alert, then the failed restore naming the damaged
    // entry.
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")),
              QStringList({QStringLiteral("error: Erro de CRC !!! "),
                           QStringLiteral("error: Erro ao Restaurar os dados.\rErro Erro de CRC em: estragado.gdb")}));
    EXPECT_EQ(host.boxes.starting(QStringLiteral("info")), QStringList());
    // The good entry after the damaged one is still written; the damaged one leaves no file under
    // its name.
    EXPECT_EQ(folderNames(host.restoreFolder), QStringList({"bom.gdb"}));
}

TEST(RestoreSafety, SomethingThatIsNoArchiveIsRefused)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("copia.zip"));
    // Random bytes, so the file cannot be read as an archive at all.
    writeBytes(archive, randomBytes(3, 5000));
    ZipArchiveRestorer restorer;
    QString error;
    EXPECT_FALSE(restorer.restore(archive, dir.filePath(QStringLiteral("destino")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Arquivo de backup inválido"))) << error.toStdString();
    // The library's cause in Portuguese too.
    EXPECT_TRUE(error.endsWith(QStringLiteral("(não é um arquivo compactado (ZIP))"))) << error.toStdString();
    // The refused archive leaves nothing in the destination.
    EXPECT_EQ(folderNames(dir.filePath(QStringLiteral("destino"))), QStringList());
}
