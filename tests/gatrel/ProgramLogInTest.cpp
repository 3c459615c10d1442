// The log-in as the program runs it: the main window's first activation removes the splash,
// runs the log-in loop on the library's dialog and frees the library.

#include "tests/framework/mainwin/MainWinFixture.h"
#include "tests/gatrel/GatrelTestSupport.h"

#include "framework/login/GatrelLibrary.h"
#include "framework/login/PasswordHash.h"
#include "framework/mainwin/MainWindowBase.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace gatreltest;

namespace {

class ProgramLogIn : public MainWinTest
{
protected:
    void SetUp() override
    {
        MainWinTest::SetUp();
        hooks.setLogin({});   // the program's own log-in, not the fixture's script
        db::Statement st(conn(), QStringLiteral("update usuario set us_senha = ? where id_usuario = ?"));
        st.bind(0, PasswordHash::hash(QStringLiteral("Segredo1")));
        st.bind(1, ana);
        st.execute();
    }
    void TearDown() override
    {
        FreeGatrel();
        MainWinTest::TearDown();
    }
};

} // namespace

TEST_F(ProgramLogIn, TheFirstActivationLogsInThroughTheLibrarysDialog)
{
    LoadGatrel();
    GatrelDisplaySplash(QStringLiteral("Pelmora"), QStringLiteral("Valtri NuvraPelmora"), QStringLiteral("2.5.1.4.05"));
    ASSERT_NE(visibleTopLevel("SplashDlg"), nullptr);

    Tdef_sysMain w;
    bool splashDuringLogIn = true;
    QStringList listed;
    whenShown([&](QDialog &dlg) {
        splashDuringLogIn = visibleTopLevel("SplashDlg") != nullptr;
        listed = itemTexts(dlg.findChild<QListWidget *>("lstUsuario"));
        dlg.findChild<QLineEdit *>("editLogin")->setText("ana");
        dlg.findChild<QLineEdit *>("editPassword")->setText("Segredo1");
        dlg.findChild<QPushButton *>("btnOk")->click();
    });
    branches = {12};
    w.FirstActivation();

    EXPECT_FALSE(splashDuringLogIn);
    // Users only: neither the group nor the master login.
    EXPECT_EQ(listed, QStringList({"ANA", "BIA"}));
    EXPECT_EQ(sysControl->UserId, ana);
    EXPECT_EQ(sysControl->UserLogin, "ana");
    EXPECT_EQ(companyDialogs, 1);
    EXPECT_FALSE(GatrelLoaded());
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join(" | ").toStdString();
}
