// Faults that lost data while the program said all was well: a copy of a database another
// program was writing stored as a good backup, a failed or cancelled spanned backup that had
// already deleted the previous one, files cut on a full disk, and archives anyone could read.

#include "backup/ArchiveVolumes.h"
#include "backup/BackupController.h"
#include "backup/CheckedFile.h"
#include "backup/FileInUse.h"
#include "backup/SetReplacement.h"
#include "backup/ZipArchiveWriter.h"

#include "SorvikTestKit.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FileMode.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QDate kFriday(2024, 6, 7);

class Backup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kolvar = dir.filePath(QStringLiteral("kolvar/contabil.gdb"));
        pelmora = dir.filePath(QStringLiteral("pelmora/pelmora.gdb"));
        writeBytes(kolvar, randomBytes(1, 200000));
        writeBytes(pelmora, randomBytes(2, 90000));
        settings.kolvarDatabase = kolvar;
        settings.pelmoraDatabase = pelmora;
        settings.backupArchive = dir.filePath(QStringLiteral("copias/copia.zip"));
        settings.multipleDisks = true;
        settings.diskSize = 65536;
        QDir().mkpath(dir.filePath(QStringLiteral("copias")));
        controller.today = [] { return kFriday; };
    }

    QStringList copies() const { return folderNames(dir.filePath(QStringLiteral("copias"))); }
    QMap<QString, QByteArray> copiesContents() const
    {
        QMap<QString, QByteArray> out;
        for (const QString &name : copies())
            out.insert(name, readBytes(dir.filePath(QStringLiteral("copias/") + name)));
        return out;
    }

    QTemporaryDir dir;
    QString kolvar, pelmora;
    BackupSettings settings;
    FakeHost host;
    BackupController controller{settings, host};
};

} // namespace

TEST_F(Backup, AFailedOrCancelledSpannedBackupKeepsThePreviousOne)
{
    // Last week's spanned backup: five volumes.
    controller.actBackupExecute();
    ASSERT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    const QMap<QString, QByteArray> previous = copiesContents();
    ASSERT_EQ(previous.size(), 5);

    struct Row
    {
        const char *name;
        std::function<void()> run;
        QString error;
    };
    const Row rows[] = {
        {"cancelled at the third disk",
         [&] {
             host.boxes.okCancelAnswer = [](const QString &t) { return !t.endsWith(QLatin1String(" 3")); };
             controller.actBackupExecute();
             host.boxes.okCancelAnswer = [](const QString &) { return true; };
         },
         QStringLiteral("Operação cancelada.")},
        {"disk full on the way",
         [&] {
             FileSizeLimit full(150000);
             controller.actBackupExecute();
         },
         QStringLiteral("disco cheio")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        host.boxes.shown.clear();
        // The new backup would be larger: one more volume than before.
        writeBytes(kolvar, randomBytes(3, 260000));
        row.run();
        const QStringList errors = host.boxes.starting(QStringLiteral("error"));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error: Erro na Compactação dos dados.\rErro ")));
        EXPECT_TRUE(errors[0].contains(row.error)) << errors[0].toStdString();
        EXPECT_EQ(host.boxes.starting(QStringLiteral("info")), QStringList());
        EXPECT_EQ(copiesContents(), previous);
    }

    // A complete run replaces the whole set, a shorter one included, and leaves no old volume.
    writeBytes(kolvar, "pequeno");
    host.boxes.shown.clear();
    controller.actBackupExecute();
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    EXPECT_EQ(copies(), QStringList({"copia.z01", "copia.zip"}));
}

TEST_F(Backup, ARenameFailingPartwayKeepsThePreviousSetWhole)
{
    // A user reported that a spanned backup whose third volume could not take its name left the
    // first two new volumes beside the previous backup's archive: no restore could read the set.
    writeBytes(kolvar, randomBytes(4, 20000));
    controller.actBackupExecute();
    ASSERT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    const QMap<QString, QByteArray> previous = copiesContents();
    ASSERT_EQ(previous.keys(), (QStringList{"copia.z01", "copia.zip"}));

    // The third volume's name is taken by a folder with a file in it.
    const QString blocker = dir.filePath(QStringLiteral("copias/copia.z03"));
    QDir().mkpath(blocker);
    writeBytes(blocker + QStringLiteral("/ocupado"), "x");
    writeBytes(kolvar, randomBytes(5, 260000));
    host.boxes.shown.clear();
    controller.actBackupExecute();
    const QStringList errors = host.boxes.starting(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("copia.z03"))) << errors[0].toStdString();
    QDir(blocker).removeRecursively();
    EXPECT_EQ(copiesContents(), previous) << "the previous set changed or the new one was left";

    // An archive without spanning then replaces the whole earlier set: the previous volume goes
    // once the archive is in place.
    settings.multipleDisks = false;
    host.boxes.shown.clear();
    controller.actBackupExecute();
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    EXPECT_EQ(copies(), QStringList{"copia.zip"}) << "the earlier volumes go once the archive is in place";
}

TEST_F(Backup, ASwapStoppedByACrashIsEndedByTheNextRun)
{
    // The program dies during the swap of the sets (at the n-th time it reaches a step); the
    // next run, a restore here, finds the set it left and undoes or finishes the swap.
    const struct
    {
        const char *step;
        int time;
        bool finished;
    } cases[] = {{"aside", 1, false}, {"placed", 3, false}, {"whole", 1, true}};
    const QByteArray small = randomBytes(4, 20000), large = randomBytes(5, 260000);
    // The set as a restore sees it (the files a crashed run moved aside left out).
    const auto set = [this] {
        QMap<QString, QByteArray> visible = copiesContents();
        for (const QString &name : visible.keys())
            if (name.startsWith(QLatin1Char('.')))
                visible.remove(name);
        return visible;
    };
    int run = 0;
    for (const auto &c : cases) {
        QDir(dir.filePath(QStringLiteral("copias"))).removeRecursively();
        QDir().mkpath(dir.filePath(QStringLiteral("copias")));
        writeBytes(kolvar, small);
        host.boxes.shown.clear();
        controller.actBackupExecute();
        ASSERT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
        const QMap<QString, QByteArray> previous = set();

        writeBytes(kolvar, large);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int times = 0;
            // The steps of the backup set (the weekday copy beside the database swaps too).
            SetReplacement::stepHook() = [&](const char *step, const QString &file) {
                if (qstrcmp(step, c.step) == 0 && file.contains(QLatin1String("/copias/")) && ++times == c.time)
                    ::_exit(0);
            };
            controller.actBackupExecute();
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.step;
        ASSERT_FALSE(copies().filter(QRegularExpression(QStringLiteral("^\\.vtsorvik-(anterior|troca)-"))).isEmpty()) << c.step;

        host.boxes.shown.clear();
        host.restoreArchive = settings.backupArchive;
        host.restoreFolder = dir.filePath(QStringLiteral("restaurado%1").arg(++run));
        controller.actRestoreExecute();
        EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList()) << c.step;
        EXPECT_TRUE(copies().filter(QRegularExpression(QStringLiteral("^\\.vtsorvik-(anterior|troca)-"))).isEmpty())
            << c.step << ": " << copies().join(QLatin1Char(' ')).toStdString();
        if (!c.finished)
            EXPECT_EQ(set(), previous) << c.step;
        else
            EXPECT_GT(set().size(), previous.size()) << c.step;
        EXPECT_EQ(readBytes(host.restoreFolder + QStringLiteral("/contabil.gdb")), c.finished ? large : small) << c.step;
    }
}

TEST_F(Backup, ArchivesVolumesAndRestoredFilesGetTheDatabasesMode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(kolvar).constData(), 0660), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(pelmora).constData(), 0640), 0);
    controller.actBackupExecute();
    ASSERT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    // The strictest of the databases, whatever the user's umask makes of new files.
    for (const QString &name : copies())
        EXPECT_EQ(fileModeOf(dir.filePath(QStringLiteral("copias/") + name)), 0640) << name.toStdString();
    EXPECT_EQ(fileModeOf(dir.filePath(QStringLiteral("kolvar/bckvtn/bck_sx.zip"))), 0640);

    // A database readable by all still gives an archive for owner and group only.
    ASSERT_EQ(::chmod(QFile::encodeName(pelmora).constData(), 0644), 0);
    settings.multipleDisks = false;
    controller.actBackupExecute();
    EXPECT_EQ(fileModeOf(settings.backupArchive), 0640);

    // Restored: a new file gets the mode it was backed up with (no more than 0660), a replaced
    // one keeps its own.
    const QString target = dir.filePath(QStringLiteral("restaurado"));
    writeBytes(target + QStringLiteral("/contabil.gdb"), "atual");
    ASSERT_EQ(::chmod(QFile::encodeName(target + QStringLiteral("/contabil.gdb")).constData(), 0600), 0);
    host.restoreArchive = settings.backupArchive;
    host.restoreFolder = target;
    controller.actRestoreExecute();
    EXPECT_EQ(host.boxes.shown.last(), QStringLiteral("info: Restauração Concluída com sucesso !!! "));
    EXPECT_EQ(fileModeOf(target + QStringLiteral("/pelmora.gdb")), 0640);
    EXPECT_EQ(fileModeOf(target + QStringLiteral("/contabil.gdb")), 0600);
    EXPECT_EQ(readBytes(target + QStringLiteral("/contabil.gdb")), readBytes(kolvar));
}

// The archive is built in the program's state folder; on another disk than the archive's (the
// user's home, the archive on a disk of its own) it is copied beside the archive under a
// temporary name and renamed, so it still appears whole or not at all.
TEST_F(Backup, AnArchiveBuiltOnAnotherDiskIsCopiedInPlaceWhole)
{
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/sorvik-XXXXXX"));
    struct stat here {}, there {};
    if (!otherDisk.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(otherDisk.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second disk to keep the state folder on";
    const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(otherDisk.path()));
    settings.multipleDisks = false;
    writeBytes(settings.backupArchive, "backup anterior");
    controller.actBackupExecute();
    qputenv("XDG_STATE_HOME", stateHome);
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    EXPECT_EQ(copies(), QStringList{"copia.zip"});
    const QMap<QString, QByteArray> archived = zipContents(settings.backupArchive);
    ASSERT_EQ(archived.size(), 2);
    EXPECT_EQ(archived.first(), readBytes(kolvar));
    EXPECT_EQ(archived.last(), readBytes(pelmora));
    EXPECT_EQ(fileModeOf(settings.backupArchive), fileModeOf(kolvar) & fileModeOf(pelmora) & 0660);
    EXPECT_EQ(folderNames(otherDisk.path() + QStringLiteral("/Valtri/Sorvik")), QStringList{"trava"});
}

TEST(BackupFiles, AFullDiskKeepsTheSettingsFileAndNamesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.ini"));
    writeBytes(path, "[backup]\r\nArquivoPelmora=/dados/pelmora.gdb\r\n");
    BackupSettings s = BackupSettings::load(path);
    s.kolvarDatabase = QStringLiteral("/dados/contabilidade/um/caminho/bem/comprido/contabil.gdb");
    QString error;
    {
        FileSizeLimit full(40);
        EXPECT_FALSE(s.save(path, &error));
    }
    EXPECT_EQ(error, QStringLiteral("Não foi possível gravar o arquivo \"%1\": disco cheio.").arg(path));
    EXPECT_EQ(readBytes(path), QByteArray("[backup]\r\nArquivoPelmora=/dados/pelmora.gdb\r\n"));
    EXPECT_EQ(folderNames(dir.path()), QStringList({"backup.ini"}));
}

// A program saving into a database while the backup runs: the engine holds the file and writes
// pages at any moment, so the copy is refused, naming the file and the program. Once the
// program has ended the copy is taken and checked page by page by the engine's own validator.
TEST(BackupInUse, ADatabaseAProgramIsWritingIsRefusedNeverCopied)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    if (isql.isEmpty() || gfix.isEmpty())
        GTEST_SKIP() << "isql-fb or gfix is not available";
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("dados/PELMORA.FDB"));
    QDir().mkpath(dir.filePath(QStringLiteral("dados")));
    auto runIsql = [&](const QStringList &args, const QByteArray &input) {
        QProcess p;
        p.start(isql, QStringList({QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA")}) + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    };
    runIsql({}, "CREATE DATABASE '" + QFile::encodeName(db) + "' DEFAULT CHARACTER SET WIN1252;\n"
                "CREATE TABLE LANCAMENTO (ID INTEGER, HISTORICO VARCHAR(200));\nCOMMIT;\n");
    ASSERT_TRUE(QFileInfo::exists(db));

    BackupSettings settings;
    settings.pelmoraDatabase = db;
    settings.backupArchive = dir.filePath(QStringLiteral("copia.zip"));
    settings.multipleDisks = false;
    FakeHost host;
    BackupController controller(settings, host);

    // The saving program: a statement to show it is in, then saves one after another.
    QProcess saver;
    saver.setProcessChannelMode(QProcess::MergedChannels);
    saver.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), db});
    ASSERT_TRUE(saver.waitForStarted());
    saver.write("SELECT 'conectado' FROM RDB$DATABASE;\n");
    while (!saver.readAll().contains("conectado") && saver.waitForReadyRead(10000)) {}
    const int saves = 150;
    QByteArray batch;
    for (int i = 1; i <= saves; ++i)
        batch += "INSERT INTO LANCAMENTO VALUES (" + QByteArray::number(i) + ", '" + QByteArray(150, 'h') + "');\nCOMMIT;\n";
    saver.write(batch);
    saver.waitForBytesWritten(1000);

    controller.actBackupExecute();
    const QStringList errors = host.boxes.starting(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("error: Erro na Compactação dos dados.\rErro O arquivo %1 está em uso pelo "
                                        "programa isql-fb (processo %2). Uma cópia feita agora sairia danificada: "
                                        "feche o programa e faça o backup novamente.")
                             .arg(db)
                             .arg(saver.processId()));
    EXPECT_EQ(host.boxes.starting(QStringLiteral("info")), QStringList());
    EXPECT_FALSE(QFileInfo::exists(settings.backupArchive));
    EXPECT_EQ(folderNames(dir.filePath(QStringLiteral("dados/bckvtn"))), QStringList());

    saver.closeWriteChannel();
    ASSERT_TRUE(saver.waitForFinished(120000));
    EXPECT_FALSE(FileInUse::isFileInUse(db));

    // While the backup holds its lock, a program that tries to open the database is refused by
    // its engine instead of writing under the copy.
    {
        DatabaseFileLock lock;
        QString error;
        ASSERT_TRUE(lock.lock({db}, &error)) << error.toStdString();
        EXPECT_TRUE(FileInUse::isFileInUse(db));
        const QString out = runIsql({db}, "INSERT INTO LANCAMENTO VALUES (0, 'durante');\nCOMMIT;\n");
        EXPECT_FALSE(out.trimmed().isEmpty());
    }

    host.boxes.shown.clear();
    controller.actBackupExecute();
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    EXPECT_EQ(host.boxes.shown.last(), QStringLiteral("info: Backup Concluído com sucesso !!! "));

    host.restoreArchive = settings.backupArchive;
    host.restoreFolder = dir.filePath(QStringLiteral("restaurado"));
    controller.actRestoreExecute();
    const QString copy = host.restoreFolder + QStringLiteral("/PELMORA.FDB");
    ASSERT_TRUE(QFileInfo::exists(copy));
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(gfix, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), copy});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(check.readAll()).trimmed(), QString());
    const QString count = runIsql({copy}, "SELECT COUNT(*) FROM LANCAMENTO;\n");
    EXPECT_TRUE(count.contains(QString::number(saves))) << count.toStdString();
}
