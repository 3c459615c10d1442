// The one-way dependencies of the source tree: every #include of framework/, fiscal/,
// gatrel/, backup/ and database/ keeps to the table in include-layers.txt.

#include "tests/architecture/IncludeLayers.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString SourceRoot = QStringLiteral(VT_SOURCE_DIR);

IncludeLayers projectTable()
{
    QString error;
    IncludeLayers layers = IncludeLayers::fromFile(SourceRoot + "/tests/architecture/include-layers.txt", &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return layers;
}

std::string listed(const std::vector<IncludeViolation> &found)
{
    std::string text;
    for (const IncludeViolation &v : found)
        text += v.text().toStdString() + "\n";
    return text;
}

void writeFile(const QDir &root, const QString &path, const QByteArray &text)
{
    root.mkpath(QFileInfo(root.filePath(path)).path());
    QFile f(root.filePath(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(IncludeLayers, TheSourceTreeKeepsItsDependenciesOneWay)
{
    const std::vector<IncludeViolation> found = checkIncludes(SourceRoot, projectTable());
    EXPECT_TRUE(found.empty()) << listed(found);
}

TEST(IncludeLayers, TheTableReadsAsTheDesignSaysIt)
{
    const IncludeLayers t = projectTable();
    struct Arrow { const char *from, *to; bool allowed; };
    const Arrow arrows[] = {
        {"framework/dataset/RegisterTable.cpp", "framework/routines/Money.h", true},
        {"framework/dataset/RegisterTable.cpp", "framework/register/DuplicatesDialog.h", false},
        {"framework/db/Connection.cpp", "framework/script/Value.h", false},   // same level
        {"framework/browser/Tab.cpp", "framework/mainwin/MainWindowBase.h", true},
        {"framework/mainwin/MainWindowBase.cpp", "framework/report/Report.h", false},
        {"fiscal/core/datamodule/WorkingPeriod.cpp", "fiscal/core/mainwin/FiscalMainWindow.h", false},
        {"fiscal/core/datamodule/WorkingPeriod.cpp", "fiscal/core/startup/ProgramStartup.h", false},
        {"fiscal/core/mainwin/FiscalMainWindow.cpp", "fiscal/core/startup/ProgramStartup.h", true},
        {"fiscal/core/startup/ProgramStartup.cpp", "fiscal/core/mainwin/FiscalMainWindow.h", true},
        {"fiscal/books/Book.cpp", "fiscal/entry/Document.h", true},
        {"fiscal/entry/Document.cpp", "fiscal/books/Book.h", false},
        {"fiscal/reports/Chart.cpp", "framework/browser/Tab.h", true},
        {"fiscal/main.cpp", "fiscal/reports/Chart.h", true},
        {"fiscal/main.cpp", "database/MenuAccessIds.h", true},
        {"fiscal/core/mainwin/FiscalMenu.cpp", "database/MenuAccessIds.h", false},
        {"gatrel/Exports.cpp", "framework/login/UserLogin.h", true},
        {"gatrel/Exports.cpp", "fiscal/core/mainwin/FiscalMainWindow.h", false},
        {"backup/MainWindow.cpp", "framework/routines/Cp1252.h", false},
        {"database/vtpelmora-db.cpp", "framework/setup/DatabaseSetup.h", true},
        {"framework/routines/Money.cpp", "gatrel/Exports.h", false},
    };
    for (const Arrow &a : arrows)
        EXPECT_EQ(t.allows(t.unitOf(a.from), t.unitOf(a.to)), a.allowed) << a.from << " -> " << a.to;
}

// A small tree with wrong arrows: each is named with its file, line and arrow.
TEST(IncludeLayers, APlantedTreeFailsNamingFileLineAndArrow)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    writeFile(root, "framework/routines/Money.h", "#pragma once\n#include <QString>\n");
    writeFile(root, "framework/routines/Dates.h",
              "#pragma once\n#include \"framework/routines/Money.h\"\n#include \"framework/dataset/Table.h\"\n");
    writeFile(root, "framework/dataset/Table.h", "#pragma once\n#include \"Version.h\"\n#include \"Money.h\"\n");
    writeFile(root, "framework/dataset/Table.cpp", "#include \"Table.h\"\n#include \"../register/Screen.h\"\n");
    writeFile(root, "framework/register/Screen.h", "#pragma once\n");
    writeFile(root, "gatrel/Exports.cpp", "#include \"framework/dataset/Table.h\"\n  #  include \"fiscal/core/mainwin/Menu.h\"\n");
    writeFile(root, "fiscal/core/mainwin/Menu.h", "#pragma once\n#include \"fiscal/core/datamodule/Period.h\"\n");
    writeFile(root, "fiscal/core/datamodule/Period.h", "#pragma once\n#include \"fiscal/core/mainwin/Menu.h\"\n");
    writeFile(root, "fiscal/newarea/Thing.cpp", "#include \"framework/routines/Money.h\"\n");
    writeFile(root, "backup/Zip.cpp", "#include \"framework/routines/Money.h\"\n");

    QStringList texts;
    for (const IncludeViolation &v : checkIncludes(dir.path(), projectTable()))
        texts << v.text();
    EXPECT_EQ(texts, QStringList({
        "backup/Zip.cpp:1: #include \"framework/routines/Money.h\": backup (level 0) -> framework/routines (level 0) is not allowed",
        "fiscal/core/datamodule/Period.h:2: #include \"fiscal/core/mainwin/Menu.h\": fiscal/core/datamodule (level 0) -> "
        "fiscal/core/mainwin (level 0) is not allowed",
        "fiscal/newarea/Thing.cpp:0: #include \"\": no row of the layer table covers this file",
        "framework/dataset/Table.cpp:2: #include \"../register/Screen.h\": framework/dataset (level 2) -> "
        "framework/register (level 5) is not allowed",
        "framework/routines/Dates.h:3: #include \"framework/dataset/Table.h\": framework/routines (level 0) -> "
        "framework/dataset (level 2) is not allowed",
        "gatrel/Exports.cpp:2: #include \"fiscal/core/mainwin/Menu.h\": gatrel (level 0) -> fiscal/core/mainwin (level 0) "
        "is not allowed",
    })) << texts.join("\n").toStdString();
}

TEST(IncludeLayers, ABadTableLineIsTold)
{
    QString error;
    IncludeLayers::parse("framework/routines 0\nframework/db one\n", &error);
    EXPECT_EQ(error, "line 2: framework/db one");
    IncludeLayers::parse("framework/routines 0\nframework/routines 1\n", &error);
    EXPECT_EQ(error, "line 2: framework/routines 1");
}
