#include "backup/BackupPlan.h"

#include "SorvikTestKit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(BackupPlan, WeekdaySuffixForEachDay)
{
    const std::pair<QDate, const char *> days[] = {
        {QDate(2024, 6, 2), "_dm"}, {QDate(2024, 6, 3), "_sg"}, {QDate(2024, 6, 4), "_tr"},
        {QDate(2024, 6, 5), "_qr"}, {QDate(2024, 6, 6), "_qt"}, {QDate(2024, 6, 7), "_sx"},
        {QDate(2024, 6, 8), "_sb"},
    };
    for (const auto &[day, suffix] : days)
        EXPECT_EQ(BackupPlan::WeekdaySuffix(day), QLatin1String(suffix)) << day.toString().toStdString();
}

TEST(BackupPlan, WeekdayCopyGoesBesideTheFirstOfPagonKolvarPelmoraTessor)
{
    struct Row
    {
        const char *kolvar, *pelmora, *pagon, *tessor, *folder;
    };
    const Row rows[] = {
        {"", "/dados/pelmora.gdb", "", "", "/dados/bckvtn"},
        {"/k/kolvar.gdb", "", "/pg/pagon.gdb", "", "/pg/bckvtn"},
        {"/k/kolvar.gdb", "/p/pelmora.gdb", "", "/t/tessor.gdb", "/k/bckvtn"},
        {"", "", "", "/t/tessor.gdb", "/t/bckvtn"},
        {"", "", "", "", ""},
    };
    for (const Row &r : rows) {
        BackupSettings s;
        s.kolvarDatabase = QString::fromLatin1(r.kolvar);
        s.pelmoraDatabase = QString::fromLatin1(r.pelmora);
        s.pagonDatabase = QString::fromLatin1(r.pagon);
        s.tessorDatabase = QString::fromLatin1(r.tessor);
        EXPECT_EQ(BackupPlan::weekdayCopyFolder(s), QLatin1String(r.folder)) << r.folder;
    }
    BackupSettings friday;
    friday.pelmoraDatabase = QStringLiteral("/dados/pelmora.gdb");
    EXPECT_EQ(BackupPlan::weekdayCopyArchive(friday, QDate(2024, 6, 7)), QStringLiteral("/dados/bckvtn/bck_sx.zip"));
}

TEST(BackupPlan, DisketteDrives)
{
    const std::pair<const char *, const char *> rows[] = {
        {"a:\\copia.zip", "A:"}, {"B:/copia.zip", "B:"}, {"C:\\copia.zip", ""},
        {"/media/a/copia.zip", ""}, {"a", ""}, {"", ""},
    };
    for (const auto &[path, drive] : rows)
        EXPECT_EQ(BackupPlan::floppyDrive(QString::fromLatin1(path)), QLatin1String(drive)) << path;
}

TEST(BackupPlan, EntriesStorePathsAndSubfoldersOnlyWhenAsked)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("dados/pelmora.gdb"));
    const QString older = dir.filePath(QStringLiteral("dados/antigo/pelmora.gdb"));
    writeBytes(db, "a");
    writeBytes(older, "b");
    writeBytes(dir.filePath(QStringLiteral("dados/outro.gdb")), "c");

    BackupSettings s;
    s.pelmoraDatabase = db;
    s.tessorDatabase = db;   // the same file set twice goes in once
    QList<ZipEntrySource> entries;
    QString error;
    ASSERT_TRUE(BackupPlan::backupEntries(s, &entries, &error));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sourcePath, db);
    EXPECT_EQ(entries[0].entryName, db.mid(1));

    s.includeSubfolders = true;
    ASSERT_TRUE(BackupPlan::backupEntries(s, &entries, &error));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].entryName, older.mid(1));
    EXPECT_EQ(entries[1].entryName, db.mid(1));

    // The weekday copy never looks in subfolders and keeps names only.
    ASSERT_TRUE(BackupPlan::weekdayEntries(s, &entries, &error));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].entryName, QStringLiteral("pelmora.gdb"));
}

TEST(BackupPlan, SameFileNameOfTwoProductsKeepsBothInTheWeekdayCopy)
{
    QTemporaryDir dir;
    BackupSettings s;
    s.kolvarDatabase = dir.filePath(QStringLiteral("kolvar/dados.gdb"));
    s.pelmoraDatabase = dir.filePath(QStringLiteral("pelmora/dados.gdb"));
    writeBytes(s.kolvarDatabase, "k");
    writeBytes(s.pelmoraDatabase, "p");
    QList<ZipEntrySource> entries;
    QString error;
    ASSERT_TRUE(BackupPlan::weekdayEntries(s, &entries, &error));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].entryName, QStringLiteral("dados.gdb"));
    EXPECT_EQ(entries[1].entryName, QStringLiteral("Pelmora_dados.gdb"));
}

TEST(BackupPlan, SetDatabaseThatIsNotThereIsAnError)
{
    QTemporaryDir dir;
    BackupSettings s;
    s.pagonDatabase = dir.filePath(QStringLiteral("pagon.gdb"));
    QList<ZipEntrySource> entries;
    QString error;
    EXPECT_FALSE(BackupPlan::backupEntries(s, &entries, &error));
    EXPECT_TRUE(error.contains(s.pagonDatabase)) << error.toStdString();
}
