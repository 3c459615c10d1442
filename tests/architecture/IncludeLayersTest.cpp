// The one-way dependencies of the source tree: every #include of framework/, fiscal/,
// gatrel/, backup/ and database/ keeps to the table in include-layers.txt.

#include "tests/support/SourceTree.h"
#include "tests/architecture/IncludeLayers.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString SourceRoot = SourcePath();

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
        {"fiscal/core/mainwin/FiscalMainWindow.cpp", "fiscal/core/startup/ProgramStartup.h", false},
        {"fiscal/core/startup/ProgramStartup.cpp", "fiscal/core/mainwin/FiscalMainWindow.h", true},
        {"fiscal/books/Book.cpp", "fiscal/assessment/Run.h", true},
        {"fiscal/books/Book.cpp", "fiscal/entry/Document.h", false},   // a lower level, not named
        {"fiscal/entry/Document.cpp", "fiscal/books/Book.h", false},
        {"fiscal/exchange/Import.cpp", "fiscal/declarations/Sintegra.h", true},
        {"fiscal/exchange/Import.cpp", "fiscal/registers/Company.h", false},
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
        "fiscal/core/mainwin (level 1) is not allowed",
        "fiscal/newarea/Thing.cpp:0: #include \"\": no row of the layer table covers this file",
        "framework/dataset/Table.cpp:2: #include \"../register/Screen.h\": framework/dataset (level 2) -> "
        "framework/register (level 5) is not allowed",
        "framework/routines/Dates.h:3: #include \"framework/dataset/Table.h\": framework/routines (level 0) -> "
        "framework/dataset (level 2) is not allowed",
        "gatrel/Exports.cpp:2: #include \"fiscal/core/mainwin/Menu.h\": gatrel (level 0) -> fiscal/core/mainwin (level 1) "
        "is not allowed",
    })) << texts.join("\n").toStdString();
}

TEST(IncludeLayers, ARowNamesOnlyUnitsBelowItAndOnlyTheNamedOnesWithOnly)
{
    QString error;
    const IncludeLayers t = IncludeLayers::parse("a/x 0\n"
                                                 "a/y 1 only a/x\n"
                                                 "a/z 2 only\n"
                                                 "a/w 3\n"
                                                 "a/v 1 only a/w a/y\n",
                                                 &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(t.allows("a/y", "a/x"));
    EXPECT_FALSE(t.allows("a/z", "a/x")) << "only: no lower level by the level alone";
    EXPECT_TRUE(t.allows("a/w", "a/z")) << "without only, any lower level";
    EXPECT_EQ(t.uses("a/y"), QStringList{"a/x"});
    EXPECT_EQ(t.backwardNames(), QStringList({"a/v (level 1) names a/w (level 3)", "a/v (level 1) names a/y (level 1)"}));
    EXPECT_EQ(projectTable().backwardNames(), QStringList());
}

// Each fiscal area's library links the framework and the areas its row names, and no more: the
// VT_FISCAL_USES_<area> lists of fiscal/CMakeLists.txt against the table (the core's rows make
// one library; `database` is the vtschema library).
TEST(IncludeLayers, EachFiscalLibraryLinksWhatItsRowNames)
{
    QFile cmake(SourceRoot + "/fiscal/CMakeLists.txt");
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
    static const QRegularExpression usesLine(QStringLiteral("^set\\(VT_FISCAL_USES_(\\w+)((?:\\s+[^)\\s]+)*)\\s*\\)"),
                                             QRegularExpression::MultilineOption);
    QMap<QString, QSet<QString>> linked;
    for (auto it = usesLine.globalMatch(QString::fromUtf8(cmake.readAll())); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QSet<QString> libs;
        for (const QString &lib : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (lib.startsWith(QLatin1String("fiscal_")) || lib == QLatin1String("vtschema"))
                libs.insert(lib);
        linked.insert(m.captured(1), libs);
    }
    const IncludeLayers t = projectTable();
    QMap<QString, QSet<QString>> named;
    for (const QString &unit : t.units()) {
        if (!unit.startsWith(QLatin1String("fiscal/")) || unit.endsWith(QLatin1String(".cpp")))
            continue;
        const QString area = unit.section(QLatin1Char('/'), 1, 1);
        QSet<QString> &libs = named[area];
        for (const QString &used : t.uses(unit)) {
            if (used == QLatin1String("database"))
                libs.insert(QStringLiteral("vtschema"));
            else if (used.startsWith(QLatin1String("fiscal/")) && used.section(QLatin1Char('/'), 1, 1) != area)
                libs.insert(QStringLiteral("fiscal_") + used.section(QLatin1Char('/'), 1, 1));
        }
    }
    EXPECT_EQ(QStringList(linked.keys()), QStringList(named.keys()));
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        QStringList want(it->cbegin(), it->cend()), have;
        for (const QString &lib : linked.value(it.key()))
            have << lib;
        want.sort();
        have.sort();
        EXPECT_EQ(have, want) << "fiscal_" << it.key().toStdString();
    }
}

// The database and script layers run in programs and threads without screens: nothing they
// include, directly or through the tree's own headers, is a Qt Widgets header.
TEST(IncludeLayers, TheDatabaseAndScriptLayersIncludeNoWidgets)
{
    const QString widgets = QLibraryInfo::path(QLibraryInfo::HeadersPath) + QStringLiteral("/QtWidgets");
    ASSERT_TRUE(QFileInfo::exists(widgets + QStringLiteral("/QWidget"))) << widgets.toStdString();
    struct Case { const char *name; QString root; QStringList units; QStringList expected; };
    QTemporaryDir planted;
    const QDir p(planted.path());
    writeFile(p, "framework/db/Conn.h", "#pragma once\n#include \"framework/routines/Err.h\"\n#include <QString>\n");
    writeFile(p, "framework/routines/Err.h", "#pragma once\n#include <QPointer>\n#include <QtWidgets/QWidget>\n");
    writeFile(p, "framework/script/Run.cpp", "#include <QMessageBox>\n");
    const Case cases[] = {
        {"the tree", SourceRoot, {"framework/db", "framework/script"}, {}},
        {"planted", planted.path(), {"framework/db", "framework/script"},
         {"framework/db/Conn.h -> framework/routines/Err.h:3: <QtWidgets/QWidget>", "framework/script/Run.cpp:1: <QMessageBox>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widgetIncludes(c.root, c.units, widgets), c.expected);
    }
}

TEST(IncludeLayers, ABadTableLineIsTold)
{
    QString error;
    IncludeLayers::parse("framework/routines 0\nframework/db one\n", &error);
    EXPECT_EQ(error, "line 2: framework/db one");
    IncludeLayers::parse("framework/routines 0\nframework/routines 1\n", &error);
    EXPECT_EQ(error, "line 2: framework/routines 1");
}
