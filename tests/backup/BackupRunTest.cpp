// Whole backup and restore runs through the controller, with the window and boxes stood in for.

#include "backup/ArchiveVolumes.h"
#include "backup/BackupController.h"
#include "backup/ZipArchiveWriter.h"

#include "SorvikTestKit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QDate kBackupFriday(2024, 6, 7);

class BackupRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Four products in their own folders; one database larger than a disk, one empty.
        files = {
            {dir.filePath(QStringLiteral("kolvar/contabil.gdb")), randomBytes(1, 200000)},
            {dir.filePath(QStringLiteral("pelmora/pelmora.gdb")), randomBytes(2, 90000)},
            {dir.filePath(QStringLiteral("pagon/folha.gdb")), QByteArray("x")},
            {dir.filePath(QStringLiteral("tessor/automação.gdb")), QByteArray()},
        };
        for (const auto &[path, bytes] : files)
            writeBytes(path, bytes);
        settings.kolvarDatabase = files[0].first;
        settings.pelmoraDatabase = files[1].first;
        settings.pagonDatabase = files[2].first;
        settings.tessorDatabase = files[3].first;
        settings.backupArchive = dir.filePath(QStringLiteral("copias/copia.zip"));
        settings.multipleDisks = false;
        QDir().mkpath(dir.filePath(QStringLiteral("copias")));
        controller.today = [this] { return day; };
    }

    QString restoreInto(const QString &archive, const QString &folderName)
    {
        host.restoreArchive = archive;
        host.restoreFolder = dir.filePath(folderName);
        controller.actRestoreExecute();
        return host.restoreFolder;
    }

    QTemporaryDir dir;
    QList<std::pair<QString, QByteArray>> files;
    BackupSettings settings;
    FakeHost host;
    BackupController controller{settings, host};
    QDate day = kBackupFriday;
};

} // namespace

TEST_F(BackupRun, FourProductsIntoOneArchiveAndBackByteForByte)
{
    controller.actBackupExecute();
    EXPECT_EQ(host.boxes.shown, QStringList({QStringLiteral("confirm: Deseja iniciar a operação de BACKUP ???"),
                                             QStringLiteral("info: Backup Concluído com sucesso !!! ")}));
    EXPECT_EQ(host.waitTexts.first(), QStringLiteral("Aguarde, criando cópia do BD..."));
    EXPECT_TRUE(host.waitTexts.contains(QStringLiteral("Aguarde, compactando dados...")));
    EXPECT_EQ(host.progress.last(), 100);
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(host.waitCursor);

    // Paths stored, without the leading slash.
    const auto stored = zipContents(settings.backupArchive);
    ASSERT_EQ(stored.size(), 4);
    for (const auto &[path, bytes] : files)
        EXPECT_EQ(stored.value(path.mid(1)), bytes) << path.toStdString();

    const QString target = restoreInto(settings.backupArchive, QStringLiteral("restaurado"));
    EXPECT_EQ(host.boxes.shown.last(), QStringLiteral("info: Restauração Concluída com sucesso !!! "));
    QStringList expectedNames;
    for (const auto &[path, bytes] : files) {
        const QString name = QFileInfo(path).fileName();
        expectedNames << name;
        EXPECT_EQ(readBytes(target + QLatin1Char('/') + name), bytes) << name.toStdString();
    }
    expectedNames.sort();
    // Every file directly in the folder, and nothing else left there.
    EXPECT_EQ(folderNames(target), expectedNames);
}

TEST_F(BackupRun, SpannedArchiveAsksForEachFurtherDiskAndRestoresWhole)
{
    settings.multipleDisks = true;
    settings.diskSize = 65536;
    controller.actBackupExecute();
    ASSERT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());

    // 290 kB of random data: five volumes of one disk each; the user chose the last one's name.
    const QStringList asked = host.boxes.starting(QStringLiteral("okcancel"));
    ASSERT_EQ(asked.size(), 4);
    for (int i = 0; i < asked.size(); ++i)
        EXPECT_EQ(asked[i], QStringLiteral("okcancel: Insira o disco de número %1").arg(i + 2));
    const QStringList volumes = ArchiveVolumes::existingVolumes(settings.backupArchive);
    ASSERT_EQ(volumes.size(), 4);
    for (const QString &v : volumes + QStringList(settings.backupArchive))
        EXPECT_LE(QFileInfo(v).size(), 65536) << v.toStdString();
    EXPECT_EQ(folderNames(dir.filePath(QStringLiteral("copias"))),
              QStringList({"copia.z01", "copia.z02", "copia.z03", "copia.z04", "copia.zip"}));

    // Picking any volume restores the whole set.
    const QString target = restoreInto(volumes[1], QStringLiteral("restaurado"));
    EXPECT_EQ(host.boxes.shown.last(), QStringLiteral("info: Restauração Concluída com sucesso !!! "));
    for (const auto &[path, bytes] : files)
        EXPECT_EQ(readBytes(target + QLatin1Char('/') + QFileInfo(path).fileName()), bytes);
    EXPECT_EQ(folderNames(target).size(), 4);

    // A later backup that fits on one disk leaves no stale volume to be joined to it.
    writeBytes(files[0].first, "pequeno");
    writeBytes(files[1].first, "pequeno");
    controller.actBackupExecute();
    EXPECT_EQ(folderNames(dir.filePath(QStringLiteral("copias"))), QStringList({"copia.zip"}));
    EXPECT_EQ(zipContents(settings.backupArchive).value(files[0].first.mid(1)), QByteArray("pequeno"));
}

TEST_F(BackupRun, WeekdayCopyRotatesByDayOfTheWeek)
{
    const QString friday = dir.filePath(QStringLiteral("pagon/bckvtn/bck_sx.zip"));
    controller.actBackupExecute();
    auto copy = zipContents(friday);
    // Beside Pagon, names only.
    ASSERT_EQ(copy.keys(), QStringList({"automação.gdb", "contabil.gdb", "folha.gdb", "pelmora.gdb"}));
    EXPECT_EQ(copy.value(QStringLiteral("contabil.gdb")), files[0].second);

    day = kBackupFriday.addDays(3);   // Monday: a copy of its own, Friday's untouched
    writeBytes(files[0].first, "segunda");
    controller.actBackupExecute();
    EXPECT_EQ(zipContents(dir.filePath(QStringLiteral("pagon/bckvtn/bck_sg.zip"))).value(QStringLiteral("contabil.gdb")),
              QByteArray("segunda"));
    EXPECT_EQ(zipContents(friday).value(QStringLiteral("contabil.gdb")), files[0].second);

    day = kBackupFriday.addDays(7);   // a week later Friday's copy is replaced, not added to
    writeBytes(files[0].first, "sexta seguinte");
    controller.actBackupExecute();
    copy = zipContents(friday);
    EXPECT_EQ(copy.size(), 4);
    EXPECT_EQ(copy.value(QStringLiteral("contabil.gdb")), QByteArray("sexta seguinte"));
    EXPECT_EQ(folderNames(dir.filePath(QStringLiteral("pagon/bckvtn"))), QStringList({"bck_sg.zip", "bck_sx.zip"}));
}

TEST_F(BackupRun, OnlyPelmoraOnAFridayCopiesBesideIt)
{
    settings.kolvarDatabase.clear();
    settings.pagonDatabase.clear();
    settings.tessorDatabase.clear();
    controller.actBackupExecute();
    EXPECT_EQ(zipContents(dir.filePath(QStringLiteral("pelmora/bckvtn/bck_sx.zip"))).keys(), QStringList({"pelmora.gdb"}));
}

TEST_F(BackupRun, CancelledAtTheNextDiskLeavesNoArchiveAndKeepsTheOldOne)
{
    // Last week's backup, small enough for one file.
    const QByteArray oldArchive = [&] {
        settings.multipleDisks = false;
        controller.actBackupExecute();
        return readBytes(settings.backupArchive);
    }();
    ASSERT_FALSE(oldArchive.isEmpty());
    host.boxes.shown.clear();

    settings.multipleDisks = true;
    settings.diskSize = 65536;
    host.boxes.okCancelAnswer = [](const QString &t) { return !t.endsWith(QLatin1String(" 3")); };
    controller.actBackupExecute();
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")),
              QStringList(QStringLiteral("error: Erro na Compactação dos dados.\rErro Operação cancelada.")));
    EXPECT_EQ(host.boxes.starting(QStringLiteral("info")), QStringList());
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(host.waitCursor);
    // Neither the volumes of the cancelled run nor temporary files stay; the old archive does.
    EXPECT_EQ(folderNames(dir.filePath(QStringLiteral("copias"))), QStringList({"copia.zip"}));
    EXPECT_EQ(readBytes(settings.backupArchive), oldArchive);
}

TEST_F(BackupRun, CancelledWhileCompressingLeavesNothingNew)
{
    const QString archive = dir.filePath(QStringLiteral("copias/copia.zip"));
    writeBytes(archive, "arquivo anterior");
    QList<ZipEntrySource> entries;
    for (const auto &[path, bytes] : files)
        entries.append({path, QFileInfo(path).fileName()});
    for (bool spanning : {false, true}) {
        ZipArchiveWriter writer;
        int calls = 0;
        writer.shouldCancel = [&calls] { return ++calls > 1; };
        QString error;
        EXPECT_FALSE(writer.write(archive, entries, {spanning, 65536}, &error));
        EXPECT_EQ(error, ZipArchiveWriter::cancelledText());
        EXPECT_EQ(folderNames(dir.filePath(QStringLiteral("copias"))), QStringList({"copia.zip"}));
        EXPECT_EQ(readBytes(archive), QByteArray("arquivo anterior"));
    }
}

TEST_F(BackupRun, MissingDatabaseFailsTheBackupWithItsName)
{
    QFile::remove(files[1].first);
    controller.actBackupExecute();
    const QStringList errors = host.boxes.starting(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error: Erro na Compactação dos dados.\rErro Arquivo não encontrado: ")));
    EXPECT_TRUE(errors[0].endsWith(files[1].first));
    EXPECT_FALSE(QFileInfo::exists(settings.backupArchive));
    EXPECT_EQ(host.hidden, 1);
    EXPECT_FALSE(controller.busy());
}

TEST_F(BackupRun, AnsweredNoOrNotConfiguredDoesNothing)
{
    host.boxes.confirmAnswer = [](const QString &) { return false; };
    controller.actBackupExecute();
    controller.actRestoreExecute();
    EXPECT_EQ(host.boxes.shown.size(), 2);
    EXPECT_TRUE(host.waitTexts.isEmpty());

    // Nothing configured: said, and the options opened, before any question; still nothing
    // configured, the backup ends there.
    host.boxes.confirmAnswer = [](const QString &) { return true; };
    host.boxes.shown.clear();
    const QString archive = settings.backupArchive;
    settings.backupArchive.clear();
    controller.actBackupExecute();
    EXPECT_EQ(host.boxes.shown, (QStringList{QStringLiteral("info: ") + BackupController::notConfiguredText(),
                                             QStringLiteral("error: Configure o Arquivo de Backup Corretamente")}));
    EXPECT_EQ(host.optionsOpened, 1);
    EXPECT_TRUE(host.waitTexts.isEmpty());

    // Configured in the options: the run asks to start, and goes on.
    host.boxes.shown.clear();
    host.onOptions = [&] { settings.backupArchive = archive; };
    controller.actBackupExecute();
    EXPECT_EQ(host.boxes.shown.value(1), QStringLiteral("confirm: Deseja iniciar a operação de BACKUP ???"));
    EXPECT_EQ(host.boxes.shown.last(), QStringLiteral("info: Backup Concluído com sucesso !!! "));
}

// "apagará os dados atuais" frightened a user restoring into an empty folder: it is said only
// when the folder holds a database the products use.
TEST_F(BackupRun, TheCurrentDataWarningOnlyOverTheLiveDatabase)
{
    controller.actBackupExecute();
    host.boxes.shown.clear();
    restoreInto(settings.backupArchive, QStringLiteral("outra"));
    const QString elsewhere = host.boxes.shown.value(0);
    EXPECT_TRUE(elsewhere.startsWith(QStringLiteral("confirm: Deseja restaurar os arquivos do backup "))) << elsewhere.toStdString();
    EXPECT_FALSE(elsewhere.contains(QStringLiteral("apagará")));

    host.boxes.shown.clear();
    host.boxes.confirmAnswer = [](const QString &) { return false; };
    restoreInto(settings.backupArchive, QStringLiteral("pelmora"));
    EXPECT_EQ(host.boxes.shown, QStringList(QStringLiteral("confirm: ATENÇÃO !!! Deseja realmente restaurar os arquivos???\r"
                                                           "Esta operação apagará os dados atuais.\r(pelmora.gdb)")));
    EXPECT_EQ(controller.liveDatabasesIn(dir.filePath(QStringLiteral("pelmora"))), QStringList(QStringLiteral("pelmora.gdb")));
    EXPECT_TRUE(controller.liveDatabasesIn(dir.filePath(QStringLiteral("nao-existe"))).isEmpty());
}

TEST_F(BackupRun, NoCompletionMessageWithoutASelectedItem)
{
    host.selected = false;
    controller.actBackupExecute();
    restoreInto(settings.backupArchive, QStringLiteral("restaurado"));
    EXPECT_EQ(host.boxes.starting(QStringLiteral("info")), QStringList());
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("restaurado/folha.gdb"))));
}

TEST_F(BackupRun, DiskQuestionFollowsTheArchiveBeingRestored)
{
    // The backup archive set on a diskette does not matter to a restore from elsewhere.
    controller.actBackupExecute();
    settings.backupArchive = QStringLiteral("A:\\copia.zip");
    host.boxes.shown.clear();
    restoreInto(dir.filePath(QStringLiteral("copias/copia.zip")), QStringLiteral("r1"));
    EXPECT_EQ(host.boxes.starting(QStringLiteral("info: Insira")), QStringList());

    host.boxes.shown.clear();
    restoreInto(QStringLiteral("a:\\copia.zip"), QStringLiteral("r2"));
    EXPECT_EQ(host.boxes.shown.value(1), QStringLiteral("info: Insira o disco no drive A:"));
    EXPECT_TRUE(host.boxes.shown.last().startsWith(QStringLiteral("error: Erro ao Restaurar os dados.\rErro Arquivo de backup não encontrado")));
}
