#include "tests/support/SourceTree.h"
#include "framework/routines/FileVersion.h"
#include "framework/login/GatrelLibrary.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QWidget *visibleTopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

struct FreeAtEnd
{
    ~FreeAtEnd() { FreeGatrel(); }
};

} // namespace

TEST(GatrelLibrary, AMissingLibraryIsReportedWithItsFullPath)
{
    const QString path = QCoreApplication::applicationDirPath() + "/nenhuma/libGatrel.so";
    try {
        LoadGatrelFile(path);
        FAIL() << "loaded";
    } catch (const GatrelError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Não foi possível abrir a biblioteca [%1] ").arg(path));
    }
    EXPECT_FALSE(GatrelLoaded());
    EXPECT_THROW(GatrelDisplaySplash("Pelmora", "t", "v"), GatrelError);
    EXPECT_NO_THROW(GatrelRemoveSplash());
    EXPECT_NO_THROW(FreeGatrel());
}

TEST(GatrelLibrary, ALibraryLackingAnExportIsRefusedAndNeverCalled)
{
    try {
        LoadGatrelFile(BuildPath("/tests/framework/login/incomplete_gatrel/libGatrel.so"));
        FAIL() << "loaded";
    } catch (const GatrelError &e) {
        EXPECT_TRUE(e.message().contains("DisplayAbout")) << e.what();
        EXPECT_FALSE(e.message().contains("DisplaySplash")) << e.what();
    }
    EXPECT_FALSE(GatrelLoaded());
    EXPECT_THROW(GatrelDisplayAbout("Pelmora", "2.5.1.4.05"), GatrelError);
}

TEST(GatrelLibrary, TheProgramFoldersLibraryShowsAndRemovesTheSplash)
{
    FreeAtEnd freeAtEnd;
    ASSERT_EQ(GatrelLibraryPath(), QCoreApplication::applicationDirPath() + "/libGatrel.so");
    LoadGatrel();
    LoadGatrel(); // loaded once: the second call finds it loaded
    ASSERT_TRUE(GatrelLoaded());

    GatrelDisplaySplash("Pelmora", "Valtri NuvraPelmora", "2.5.1.4.05");
    QWidget *splash = visibleTopLevel("SplashDlg");
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->size(), QSize(554, 296));
    GatrelRemoveSplash();
    EXPECT_EQ(visibleTopLevel("SplashDlg"), nullptr);
    GatrelRemoveSplash(); // twice does nothing

    // Freed while the splash is up: the library takes its window with it.
    GatrelDisplaySplash("Pelmora", "Valtri NuvraPelmora", "2.5.1.4.05");
    FreeGatrel();
    EXPECT_FALSE(GatrelLoaded());
    EXPECT_EQ(visibleTopLevel("SplashDlg"), nullptr);
    QCoreApplication::processEvents();
    FreeGatrel(); // nothing loaded: nothing happens
}

// The about box reads the version of the host's program file: this test program carries one.
// (The log-in dialog itself is tested in tests/gatrel, against a database.)
VT_EMBED_FILE_VERSION();

TEST(GatrelLibrary, AboutBoxShowsTheProgramFilesVersion)
{
    FreeAtEnd freeAtEnd;
    LoadGatrel();
    QString shown;
    QTimer::singleShot(0, [&] {
        QWidget *about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        shown = about->findChild<QLabel *>("LabelVersion")->text();
        about->close();
    });
    GatrelDisplayAbout("Pelmora", "2.5.1.4.05");
    EXPECT_EQ(shown, QStringLiteral("Versão: " VT_VERSION_STRING));
}

TEST(GatrelLibrary, AConfirmedLogInComesBackWhole)
{
    FreeAtEnd freeAtEnd;
    LoadGatrelFile(BuildPath("/tests/framework/login/confirming_gatrel/libGatrel.so"));
    QString login = "ana", password;
    ASSERT_TRUE(GatrelGetPassword(nullptr, login, password)); // lengths 20 and 10
    EXPECT_EQ(login, QString(20, 'z'));
    EXPECT_EQ(password, QStringLiteral("pão"));
}
