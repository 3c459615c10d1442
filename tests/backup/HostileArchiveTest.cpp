// What an archive, or a run cut by a kill, must not be able to do: a restored file taken for the
// program's own work file (a swap journal that then replaced a database in another folder), a
// partial archive left hidden for good by every killed backup, an archive filling the disk, a
// name no one can read, two entries overwriting each other.

#include "backup/BackupController.h"
#include "backup/SetReplacement.h"
#include "backup/WorkFolder.h"
#include "backup/ZipArchiveRestorer.h"
#include "backup/ZipArchiveWriter.h"

#include "SorvikTestKit.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QDate kHostileFriday(2024, 6, 7);

// Every file under root (hidden ones too), by its path under root, with its bytes.
QMap<QString, QByteArray> treeContents(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), readBytes(path));
    }
    return out;
}

// What is left in the program's state folder besides its lock: the work of runs.
QStringList workLeft()
{
    QStringList names = folderNames(WorkFolder::stateFolder());
    names.removeAll(QStringLiteral("trava"));
    return names;
}

QByteArray hexPath(const QString &path) { return QFile::encodeName(path).toHex(); }

// The archive's declared size of an entry made smaller than its data, in the local header and in
// the central directory alike (the reader checks that they agree).
void declareSize(const QString &archive, const QByteArray &entry, quint32 size)
{
    QByteArray bytes = readBytes(archive);
    const auto patch = [&](const QByteArray &signature, int nameLengthAt, int nameAt, int sizeAt) {
        for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 1)) {
            const int nameLength = uchar(bytes[at + nameLengthAt]) | uchar(bytes[at + nameLengthAt + 1]) << 8;
            if (bytes.mid(at + nameAt, nameLength) != entry)
                continue;
            for (int i = 0; i < 4; ++i)
                bytes[at + sizeAt + i] = char((size >> (8 * i)) & 0xFF);
            return;
        }
        FAIL() << "entry not found";
    };
    patch(QByteArray("PK\x03\x04", 4), 26, 30, 22);
    patch(QByteArray("PK\x01\x02", 4), 28, 46, 24);
    writeBytes(archive, bytes);
}

class HostileArchive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        destino = dir.filePath(QStringLiteral("destino"));
        alvo = dir.filePath(QStringLiteral("outros/alvo.fdb"));
        writeBytes(alvo, "banco de outra pasta");
        writeBytes(destino + QStringLiteral("/atual.gdb"), "atual");
        writeBytes(dir.filePath(QStringLiteral("dados/pelmora.gdb")), randomBytes(7, 50000));
        settings.pelmoraDatabase = dir.filePath(QStringLiteral("dados/pelmora.gdb"));
        settings.backupArchive = destino + QStringLiteral("/copia.zip");
        controller.today = [] { return kHostileFriday; };
    }
    void TearDown() override { ZipArchiveRestorer::freeSpaceHook() = nullptr; }

    void restore(const QString &archive, const QString &folder)
    {
        host.boxes.shown.clear();
        host.restoreArchive = archive;
        host.restoreFolder = folder;
        controller.actRestoreExecute();
    }

    QTemporaryDir dir;
    QString destino, alvo;
    BackupSettings settings;
    FakeHost host;
    BackupController controller{settings, host};
};

} // namespace

// Each hostile archive is refused whole, naming what is wrong, before a byte is written; then a
// backup, or a restore, in the folder it was meant for changes nothing but its own files, even
// with the hostile files put there as an earlier version restored them.
TEST_F(HostileArchive, IsRefusedWholeAndLeavesNothingForTheNextBackupOrRestore)
{
    const QString journalName = QStringLiteral(".vtsorvik-troca-Ab12Cd");
    const QString planted = destino + QStringLiteral("/plantado.fdb");
    // The journal of earlier versions: "undo the swap": remove the database of the other folder,
    // then give its name to the planted file.
    const QByteArray journal = "P " + hexPath(alvo) + "\nA " + hexPath(planted) + ' ' + hexPath(alvo) + '\n';
    const QByteArray zeros(32 << 20, '\0');

    struct Row
    {
        const char *name;
        QList<std::pair<QString, QByteArray>> entries;
        QString error;                           // in the restore's error box
        std::function<void(const QString &)> forge;   // after the archive is made
        QStringList plant;                       // entries an earlier version would have restored
        qint64 freeSpace = -1;                   // the disk's free bytes as the restore sees them
    };
    const QList<Row> rows = {
        {"swap journal",
         {{QStringLiteral("plantado.fdb"), "plantado"}, {QStringLiteral("dados/") + journalName, journal}},
         QStringLiteral("nome de uso do próprio programa: dados/") + journalName,
         {},
         {QStringLiteral("plantado.fdb"), journalName}},
        {"partial archive and file moved aside",
         {{QStringLiteral("bom.gdb"), "bom"}, {QStringLiteral(".vtsorvik-Q1w2E3"), "PK parcial"},
          {QStringLiteral(".VTSORVIK-anterior-Zz9Zz9"), "anterior"}},
         QStringLiteral("nome de uso do próprio programa: .vtsorvik-Q1w2E3"),
         {},
         {QStringLiteral(".vtsorvik-Q1w2E3"), QStringLiteral(".VTSORVIK-anterior-Zz9Zz9")}},
        {"settings file",
         {{QStringLiteral("bom.gdb"), "bom"}, {QStringLiteral("config/BACKUP.INI"), "[backup]\r\nArquivoBackup=" + QFile::encodeName(alvo)}},
         QStringLiteral("nome de uso do próprio programa: config/BACKUP.INI"),
         {},
         {QStringLiteral("BACKUP.INI")}},
        {"a thousand to one",
         {{QStringLiteral("bom.gdb"), "bom"}, {QStringLiteral("bomba.gdb"), zeros}},
         QStringLiteral("Não há espaço suficiente em %1 para restaurar o backup: são necessários 32,0 MB e há 1,0 MB livres.")
             .arg(destino),
         [](const QString &archive) { ASSERT_LT(QFileInfo(archive).size() * 900, 32 << 20) << "not a bomb"; },
         {},
         // It would fit in this machine's disk: one megabyte free.
         1 << 20},
        {"more bytes than declared",
         {{QStringLiteral("bom.gdb"), "bom"}, {QStringLiteral("mentira.gdb"), QByteArray(200000, 'x')}},
         QStringLiteral("O arquivo mentira.gdb do backup descompacta em mais bytes do que declara (100 bytes)"),
         [](const QString &archive) { declareSize(archive, "mentira.gdb", 100); },
         {}},
        {"control bytes",
         {{QStringLiteral("bom.gdb"), "bom"}, {QStringLiteral("pel\nmora\x1b[2J.gdb"), "x"}},
         QStringLiteral("caracteres de controle: pel\\x0Amora\\x1B[2J.gdb"),
         {},
         {}},
        {"repeated names",
         {{QStringLiteral("bom.gdb"), "bom"}, {QStringLiteral("kolvar/pelmora.gdb"), "um"},
          {QStringLiteral("pagon/pelmora.gdb"), "dois"}},
         QStringLiteral("mais de uma entrada para o mesmo arquivo: kolvar/pelmora.gdb, pagon/pelmora.gdb"),
         {},
         {}},
    };
    const QStringList afters = {QStringLiteral("backup after"), QStringLiteral("restore after")};

    for (const Row &row : rows) {
        for (const QString &after : afters) {
            SCOPED_TRACE(std::string(row.name) + ", " + after.toStdString());
            QDir(dir.path()).removeRecursively();
            QDir().mkpath(dir.path());
            SetUp();
            const QString archive = dir.filePath(QStringLiteral("recebido/hostil.zip"));
            QDir().mkpath(QFileInfo(archive).path());
            makeZip(archive, row.entries);
            if (row.forge)
                row.forge(archive);
            if (row.freeSpace >= 0)
                ZipArchiveRestorer::freeSpaceHook() = [&row](const QString &) { return row.freeSpace; };

            const QMap<QString, QByteArray> before = treeContents(dir.path());
            restore(archive, destino);
            ZipArchiveRestorer::freeSpaceHook() = nullptr;
            const QStringList errors = host.boxes.starting(QStringLiteral("error"));
            ASSERT_EQ(errors.size(), 1) << host.boxes.shown.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error: Erro ao Restaurar os dados.\rErro ")));
            EXPECT_TRUE(errors[0].contains(row.error)) << errors[0].toStdString();
            EXPECT_EQ(host.boxes.starting(QStringLiteral("confirm: Deseja sobreescrever")), QStringList());
            EXPECT_EQ(treeContents(dir.path()), before) << "something was written";
            EXPECT_EQ(workLeft(), QStringList());

            // What an earlier version would have restored is there all the same.
            for (const QString &name : row.plant) {
                for (const auto &[entry, data] : row.entries)
                    if (ZipArchiveRestorer::flatName(entry) == name)
                        writeBytes(destino + QLatin1Char('/') + name, data);
            }
            const QMap<QString, QByteArray> planted = treeContents(dir.path());

            QStringList changed;
            if (after == afters[0]) {
                host.boxes.shown.clear();
                controller.actBackupExecute();
                changed = QStringList{QStringLiteral("destino/copia.zip"), QStringLiteral("dados/bckvtn/bck_sx.zip")};
            } else {
                makeZip(destino + QStringLiteral("/copia.zip"), {{QStringLiteral("dados/pelmora.gdb"), "restaurado"}});
                restore(destino + QStringLiteral("/copia.zip"), destino);
                changed = QStringList{QStringLiteral("destino/copia.zip"), QStringLiteral("destino/pelmora.gdb")};
            }
            EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
            QMap<QString, QByteArray> now = treeContents(dir.path());
            for (const QString &name : changed)
                EXPECT_TRUE(now.remove(name) == 1) << name.toStdString();
            QMap<QString, QByteArray> expected = planted;
            for (const QString &name : changed)
                expected.remove(name);
            EXPECT_EQ(now, expected) << "a file the run did not make changed";
            EXPECT_EQ(readBytes(alvo), QByteArray("banco de outra pasta"));
            EXPECT_EQ(workLeft(), QStringList());
        }
    }
}

TEST_F(HostileArchive, TheProgramsOwnFoldersAreNoPlaceToRestore)
{
    const QString archive = dir.filePath(QStringLiteral("copia.zip"));
    makeZip(archive, {{QStringLiteral("dados/pelmora.gdb"), "x"}});
    const QString config = dir.filePath(QStringLiteral("config"));
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    QDir().mkpath(WorkFolder::stateFolder());
    for (const QString &folder : {WorkFolder::stateFolder(), config + QStringLiteral("/Valtri/Sorvik/sub")}) {
        restore(archive, folder);
        EXPECT_EQ(host.boxes.starting(QStringLiteral("error")),
                  QStringList{QStringLiteral("error: Erro ao Restaurar os dados.\rErro A pasta %1 é de uso do próprio "
                                             "programa: escolha outra pasta para restaurar o backup.")
                                  .arg(folder)});
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pelmora.gdb")));
    }
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// Backups cut by a kill, while the archive is built and while its volumes are written, and a
// restore cut while it writes: what they left (the partial archive in the state folder, volumes
// and restored files under temporary names beside their own, an earlier version's hidden folder)
// goes at the next run, and the earlier backup stays whole.
TEST_F(HostileArchive, WhatKilledRunsLeftGoesAtTheNextRun)
{
    writeBytes(settings.pelmoraDatabase, randomBytes(8, 3 << 20));
    settings.diskSize = 1 << 20;
    controller.actBackupExecute();
    ASSERT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    const QMap<QString, QByteArray> previous = treeContents(destino);

    const struct
    {
        const char *when;
        bool spanning;
        int percent;   // the kill comes at this progress
    } kills[] = {{"building", false, 20}, {"building", true, 30}, {"writing volumes", true, 80}};
    writeBytes(settings.pelmoraDatabase, randomBytes(10, 3 << 20));
    for (const auto &k : kills) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ZipArchiveWriter writer;
            writer.onProgress = [&](int p) {
                if (p >= k.percent)
                    ::_exit(0);
            };
            ZipArchiveWriter::Options options;
            options.spanning = k.spanning;
            options.diskSize = settings.diskSize;
            QString error;
            writer.write(settings.backupArchive, {{settings.pelmoraDatabase, QStringLiteral("pelmora.gdb")}}, options, &error);
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k.when;
        // Each run removed what the one before left: one work folder, the last run's.
        EXPECT_EQ(workLeft().filter(QRegularExpression(QStringLiteral("^trabalho-"))).size(), 1) << k.when;
    }
    // The last backup's volumes beside the archive under temporary names; the earlier backup as
    // it was.
    QMap<QString, QByteArray> beside = treeContents(destino);
    const QStringList temporaries =
        beside.keys().filter(QRegularExpression(QStringLiteral("^\\.vtsorvik-[A-Za-z0-9]{6}$")));
    EXPECT_FALSE(temporaries.isEmpty());
    for (const QString &t : temporaries)
        beside.remove(t);
    EXPECT_EQ(beside, previous);

    // A restore killed while it writes the database (its start ended what the backups left).
    const QString halfway = dir.filePath(QStringLiteral("meio"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ZipArchiveRestorer restorer;
        restorer.onProgress = [](int p) {
            if (p >= 40)
                ::_exit(0);
        };
        QString error;
        restorer.restore(settings.backupArchive, halfway, &error);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(folderNames(halfway).filter(QRegularExpression(QStringLiteral("^\\.vtsorvik-[A-Za-z0-9]{6}$"))).size(), 1);
    EXPECT_EQ(workLeft().filter(QRegularExpression(QStringLiteral("^trabalho-"))).size(), 1);
    EXPECT_EQ(treeContents(destino), previous);

    // An earlier version's work folder left by a kill, and a folder of the user's of a like name.
    const QString oldWork = destino + QStringLiteral("/.vtsorvik-Ab12Cd");
    writeBytes(oldWork + QStringLiteral("/archive.zip"), randomBytes(9, 1000));
    ASSERT_EQ(::chmod(QFile::encodeName(oldWork).constData(), 0700), 0);
    const QString usersOwn = destino + QStringLiteral("/.vtsorvik-Zz99Zz");
    writeBytes(usersOwn + QStringLiteral("/notas.txt"), "minhas");
    ASSERT_EQ(::chmod(QFile::encodeName(usersOwn).constData(), 0700), 0);
    const QMap<QString, QByteArray> withOld = treeContents(destino);

    // The next run, a restore elsewhere, removes the killed restore's half-written file.
    restore(settings.backupArchive, dir.filePath(QStringLiteral("volta")));
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    EXPECT_EQ(workLeft(), QStringList());
    EXPECT_EQ(folderNames(halfway), QStringList());
    EXPECT_EQ(treeContents(destino), withOld);

    // A backup in the folder removes the earlier version's work folder, never the user's.
    controller.actBackupExecute();
    EXPECT_EQ(host.boxes.starting(QStringLiteral("error")), QStringList());
    EXPECT_FALSE(QFileInfo::exists(oldWork));
    EXPECT_EQ(readBytes(usersOwn + QStringLiteral("/notas.txt")), QByteArray("minhas"));
    EXPECT_EQ(workLeft(), QStringList());
}

// A record in the state folder is only acted on when it proves itself the program's: its header,
// a file of the user's alone, and only names of the set it was made for. A forged one, or one
// naming a file outside its set, is left as it is and so is every file it names.
TEST_F(HostileArchive, ARecordThatIsNotTheProgramsOrNamesOutsideItsSetIsRefused)
{
    const QString archive = destino + QStringLiteral("/copia.zip");
    const QString hidden = destino + QStringLiteral("/.vtsorvik-anterior-Ab12Cd");
    const QString planted = destino + QStringLiteral("/plantado.fdb");
    const QByteArray header = WorkFolder::recordHeader();
    const struct
    {
        const char *name;
        QByteArray record;
        int mode;
        bool actedOn;
    } rows[] = {
        {"a file outside the set", header + "S " + hexPath(archive) + "\nP " + hexPath(alvo) + "\nA " + hexPath(hidden) + ' ' + hexPath(alvo) + '\n', 0600, false},
        {"a moved-aside name the program does not give", header + "S " + hexPath(archive) + "\nP " + hexPath(archive) + "\nA " + hexPath(planted) + ' ' + hexPath(archive) + '\n', 0600, false},
        {"no header", "S " + hexPath(archive) + "\nP " + hexPath(archive) + "\nA " + hexPath(hidden) + ' ' + hexPath(archive) + '\n', 0600, false},
        {"open to others", header + "S " + hexPath(archive) + "\nP " + hexPath(archive) + "\nA " + hexPath(hidden) + ' ' + hexPath(archive) + '\n', 0644, false},
        // The same record as the program writes it: the cut swap is undone.
        {"the program's", header + "S " + hexPath(archive) + "\nP " + hexPath(archive) + "\nA " + hexPath(hidden) + ' ' + hexPath(archive) + '\n', 0600, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeBytes(alvo, "banco de outra pasta");
        writeBytes(archive, "backup atual");
        writeBytes(hidden, "plantado como anterior");
        writeBytes(planted, "plantado");
        // The state folder as the program makes it, the user's alone (run alone, no earlier test
        // of the program made it).
        QDir().mkpath(WorkFolder::stateFolder());
        ASSERT_EQ(::chmod(QFile::encodeName(WorkFolder::stateFolder()).constData(), 0700), 0);
        const QString work = WorkFolder::stateFolder() + QStringLiteral("/trabalho-Forjad");
        QDir().mkpath(work);
        ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0700), 0);
        writeBytes(work + QLatin1Char('/') + WorkFolder::recordName(), row.record);
        ASSERT_EQ(::chmod(QFile::encodeName(work + QLatin1Char('/') + WorkFolder::recordName()).constData(), row.mode), 0);
        const QMap<QString, QByteArray> before = treeContents(dir.path());

        restore(dir.filePath(QStringLiteral("nenhum.zip")), dir.filePath(QStringLiteral("volta")));
        EXPECT_EQ(readBytes(alvo), QByteArray("banco de outra pasta"));
        if (!row.actedOn) {
            EXPECT_EQ(treeContents(dir.path()), before);
            EXPECT_EQ(workLeft(), QStringList{QStringLiteral("trabalho-Forjad")});
        } else {
            EXPECT_EQ(readBytes(archive), QByteArray("plantado como anterior"));
            EXPECT_FALSE(QFileInfo::exists(hidden));
            EXPECT_EQ(workLeft(), QStringList());
        }
        QDir(work).removeRecursively();
    }
}
