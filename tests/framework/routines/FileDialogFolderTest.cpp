// The file dialogs opened in the program's own folder (the process's working folder): they open
// in the folder of the proposed file, else the one chosen last, else the user's documents.

#include "framework/routines/FileDialogFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(FileDialogFolder, TheDialogStartsWhereTheUserWorksNotInTheProgramsFolder)
{
    QTemporaryDir work;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString start = QDir(documents).exists() ? documents : QDir::homePath();
    // Nothing chosen yet: the documents folder, a bare name inside it; never the working folder.
    EXPECT_EQ(FileDialogStart(), start);
    EXPECT_EQ(FileDialogStart(QStringLiteral("Erros.txt")), QDir(start).filePath(QStringLiteral("Erros.txt")));
    EXPECT_NE(FileDialogStart(), QDir::currentPath());
    // A proposed file with its folder stays as it is.
    const QString proposed = work.filePath(QStringLiteral("SINTEGRA.TXT"));
    EXPECT_EQ(FileDialogStart(proposed), proposed);
    // The folder of the file chosen last is where the next dialog opens.
    RememberFileDialogChoice(work.filePath(QStringLiteral("nfe.xml")));
    EXPECT_EQ(FileDialogStart(), QDir(work.path()).absolutePath());
    EXPECT_EQ(FileDialogStart(QStringLiteral("Erros.txt")), QDir(work.path()).filePath(QStringLiteral("Erros.txt")));
    // A cancelled dialog (no file) changes nothing.
    RememberFileDialogChoice(QString());
    EXPECT_EQ(FileDialogStart(), QDir(work.path()).absolutePath());
}
