// The library as the program uses it: loaded at run time, asked through its exports, and
// reaching the host's data module through the service message.

#include "tests/framework/login/LoginFixture.h"
#include "tests/gatrel/GatrelTestSupport.h"

#include "framework/routines/Cp1252.h"
#include "framework/login/LoginRules.h"
#include "framework/routines/FileVersion.h"
#include "framework/login/GatrelLibrary.h"
#include "framework/datamodule/ServiceEvent.h"
#include "framework/mainwin/LinkLabel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>

// The version this test program carries, which the about box must show (and not the text
// the host hands over).
[[gnu::used]] static const char kTestProgramVersion[] = VT_FILE_VERSION_PREFIX "7.6.5.4";

using namespace gatreltest;

namespace {

// The host's main window as far as the library sees it: it answers the data module.
class HostWindow : public QWidget
{
public:
    // Handed to the library when it asks for the data module; left null, it makes the library
    // build its own.
    TsysDataModules *dataModule = nullptr;
    // Counts the data-module requests, so tests can check that the library asked exactly once.
    int asked = 0;

protected:
    // Every WM_SYS_SERVICE event is consumed, but only SERVICE_DATAMODULE gets a result; any other
    // service code returns with no result set, and other events go on to QWidget.
    bool event(QEvent *e) override
    {
        if (e->type() == WM_SYS_SERVICE) {
            auto *service = static_cast<TServiceEvent *>(e);
            if (service->code() == SERVICE_DATAMODULE) {
                ++asked;
                service->setResult(dataModule);
            }
            return true;
        }
        return QWidget::event(e);
    }
};

class GatrelTest : public LoginTest
{
protected:
    // The base fixture runs first, so sysDataModules exists before the host hands it out and
    // before the library is loaded; TearDown frees the library before the base fixture is torn
    // down.
    void SetUp() override
    {
        LoginTest::SetUp();
        host.dataModule = sysDataModules;
        LoadGatrel();
    }
    void TearDown() override
    {
        FreeGatrel();
        LoginTest::TearDown();
    }
    HostWindow host;
};

} // namespace

TEST_F(GatrelTest, TheDialogListsUsersByNameAndReturnsWhatWasTyped)
{
    // The entry with the master login and an unusable hash and the one in group 0 must be left out
    // of the list, and the rest come sorted by name, with the accented initial first.
    addUser({.login = "bruno", .password = "x", .name = "Bruno Lima"});
    addUser({.login = "alv", .password = "x", .name = "Álvaro Reis"});
    addUser({.login = loginrules::MasterLogin, .stored = PasswordHash::unusable(), .name = "MASTER"});
    addUser({.login = "caixas", .name = "CAIXAS", .group = 0});
    addUser({.login = "ana", .password = "x", .name = "Ana Souza"});

    QString login = "bruno", password;
    QStringList listed;
    QString focused;
    whenShown([&](QDialog &dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Acesso ao Sistema");
        EXPECT_EQ(dlg.size(), QSize(388, 224));
        auto *list = dlg.findChild<QListWidget *>("lstUsuario");
        auto *editLogin = dlg.findChild<QLineEdit *>("editLogin");
        auto *editPassword = dlg.findChild<QLineEdit *>("editPassword");
        listed = itemTexts(list);
        focused = dlg.focusWidget() ? dlg.focusWidget()->objectName() : QString();
        EXPECT_EQ(editLogin->text(), "bruno");
        // These limits of 20 and 10 are the same lengths the export test passes with its buffers.
        EXPECT_EQ(editLogin->maxLength(), 20);
        EXPECT_EQ(editPassword->maxLength(), 10);
        EXPECT_EQ(editPassword->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(SaveScreenshot(&dlg, "login_dialog.png"));

        // A click on a user takes his login; a click on empty space changes nothing.
        list->setCurrentItem(list->item(1));
        // Item 1 is the second name in sorted order, so its login replaces the preset one in the
        // login field.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(editLogin->text(), "ana");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(50, 215));
        EXPECT_EQ(editLogin->text(), "ana");
        typeInto(editPassword, QStringLiteral("Pão1"));
        dlg.findChild<QPushButton *>("btnOk")->click();
    });
    // The host is asked once for its data module, and after OK the typed login and password are
    // written back into the two strings.
    ASSERT_TRUE(GatrelGetPassword(&host, login, password));
    EXPECT_EQ(host.asked, 1);
    EXPECT_EQ(listed, QStringList({"Álvaro Reis", "Ana Souza", "Bruno Lima"}));
    // With a login already preset, the focus starts on the password.
    EXPECT_EQ(focused, "editPassword");
    EXPECT_EQ(login, "ana");
    EXPECT_EQ(password, "Pão1");
}

TEST_F(GatrelTest, WithoutAPresetLoginTheFocusIsOnTheLogin)
{
    // A login of only blanks counts as no preset, so the focus goes to the login field instead.
    QString login = "   ", password;
    QString focused;
    whenShown([&](QDialog &dlg) {
        focused = dlg.focusWidget() ? dlg.focusWidget()->objectName() : QString();
        dlg.reject();
    });
    EXPECT_FALSE(GatrelGetPassword(&host, login, password));
    EXPECT_EQ(focused, "editLogin");
}

TEST_F(GatrelTest, EnterConfirmsAndEscCancelsFromAnyControl)
{
    addUser({.login = "ana", .password = "x", .name = "Ana"});
    QString login = "ana", password = "pw";
    whenShown([](QDialog &dlg) {
        auto *list = dlg.findChild<QListWidget *>("lstUsuario");
        list->setFocus();
        // Return pressed with the list focused confirms the dialog; in the next showing, Escape
        // typed on the OK button cancels even after the login text was changed.
        QTest::keyClick(list, Qt::Key_Return);
    });
    EXPECT_TRUE(GatrelGetPassword(&host, login, password));

    whenShown([](QDialog &dlg) {
        auto *editLogin = dlg.findChild<QLineEdit *>("editLogin");
        editLogin->setText("outro");
        QTest::keyClick(dlg.findChild<QPushButton *>("btnOk"), Qt::Key_Escape);
    });
    // Cancel leaves both texts as they were.
    EXPECT_FALSE(GatrelGetPassword(&host, login, password));
    EXPECT_EQ(login, "ana");
    EXPECT_EQ(password, "pw");
}

TEST_F(GatrelTest, AnAccentedTwentyCharacterLoginFillsTheBufferWithItsZero)
{
    // The export itself, with the buffers as the program passes them and a guard behind each.
    QLibrary library(GatrelLibraryPath());
    // The export is resolved straight from the library file and called with raw char buffers and
    // the two limits.
    auto getPassword = reinterpret_cast<GetPasswordDlgFn>(library.resolve("GetPasswordDlg"));
    ASSERT_NE(getPassword, nullptr);
    // 21 bytes hold 20 characters and the terminator; the 4 extra bytes are filled with '#' as a
    // guard that must stay untouched.
    char loginBuffer[21 + 4];
    char passwordBuffer[11 + 4];
    std::memset(loginBuffer, '#', sizeof loginBuffer);
    std::memset(passwordBuffer, '#', sizeof passwordBuffer);
    loginBuffer[0] = passwordBuffer[0] = '\0';

    // Both texts run past the field limits, 23 characters for 20 and 11 for 10, so the fields keep
    // the first 20 and 10. Each of these letters is one byte in code page 1252, so a full login
    // takes 20 bytes and its zero lands at index 20.
    const QString typedLogin = QStringLiteral("Conceição Araújo Sáé") + QStringLiteral("ÇÃO");   // 23 typed
    const QString typedPassword = QStringLiteral("çãõéêíóúàü!");                                   // 11 typed
    whenShown([&](QDialog &dlg) {
        typeInto(dlg.findChild<QLineEdit *>("editLogin"), typedLogin);
        typeInto(dlg.findChild<QLineEdit *>("editPassword"), typedPassword);
        // A character code page 1252 lacks cannot be typed at all.
        typeInto(dlg.findChild<QLineEdit *>("editLogin"), QStringLiteral("\u0142"));
        dlg.findChild<QPushButton *>("btnOk")->click();
    });
    ASSERT_TRUE(getPassword(&host, loginBuffer, passwordBuffer, 20, 10));
    EXPECT_EQ(cp1252::decode(QByteArray(loginBuffer)), typedLogin.left(20));
    EXPECT_EQ(loginBuffer[20], '\0');
    EXPECT_EQ(QByteArray(loginBuffer + 21, 4), QByteArray("####"));
    EXPECT_EQ(cp1252::decode(QByteArray(passwordBuffer)), typedPassword.left(10));
    EXPECT_EQ(passwordBuffer[10], '\0');
    EXPECT_EQ(QByteArray(passwordBuffer + 11, 4), QByteArray("####"));
}

TEST_F(GatrelTest, WithoutTheHostsDataModuleAFailureLeavesTheBuffersAlone)
{
    // The host answers 0: the library makes a data module of its own, which finds no database
    // configured here. The error comes back to the caller; the texts are untouched.
    host.dataModule = nullptr;
    QTemporaryDir config;
    // The configuration folders point into an empty temporary folder, so the library's own data
    // module has nothing to connect to.
    hooks.setConfigFolders({config.path() + "/user/", config.path() + "/system/", config.path() + "/maker/"});
    sysControl->SystemName = QStringLiteral("SemBanco");
    sysControl->ServerName = QStringLiteral("SemBanco");
    QString login = "ana", password = "x";
    EXPECT_ANY_THROW(GatrelGetPassword(&host, login, password));
    EXPECT_EQ(host.asked, 1);
    EXPECT_EQ(login, "ana");
    EXPECT_EQ(password, "x");
    // After the failure no modal window may remain open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(GatrelTest, TheLogInLoopRunsOnTheLibrarysDialog)
{
    FreeGatrel();   // the log-in binds the library itself
    const int ana = addUser({.login = "ana", .password = "Segredo1", .name = "Ana"});
    sysControl->Login = QStringLiteral("ana");
    QStringList shownPasswords;
    // Arms the next showing of the dialog: it records what the password field held when shown,
    // types the given password and presses OK.
    auto type = [&](const QString &password) {
        whenShown([&, password](QDialog &dlg) {
            auto *edit = dlg.findChild<QLineEdit *>("editPassword");
            shownPasswords << edit->text();
            edit->setText(password);
            dlg.findChild<QPushButton *>("btnOk")->click();
        });
    };
    type("errada");
    // The next showing comes after the error box, which the recording provider answers at once.
    int shown = 0;
    QObject watcher;
    QTimer poll;
    // Run at every pass of the event loop, the timer arms the second answer once for each new
    // message box, so the dialog that follows the error gets the right password.
    QObject::connect(&poll, &QTimer::timeout, &watcher, [&] {
        if (boxes.shown.size() > shown) {
            shown = int(boxes.shown.size());
            type("Segredo1");
        }
    });
    poll.start(0);
    EXPECT_TRUE(userLogin().Login(&host));
    poll.stop();
    EXPECT_EQ(sysControl->UserId, ana);
    EXPECT_EQ(errorsShown(), QStringList({"Senha inválida !"}));
    // The field is empty at first and then still holds the wrong password typed before.
    EXPECT_EQ(shownPasswords, QStringList({"", "errada"}));
    // After a successful log-in the library is unloaded again, and no transaction is left open on
    // the server connection.
    EXPECT_FALSE(GatrelLoaded());
    EXPECT_FALSE(dm().ValtriServer->InTransaction());
}

TEST(GatrelSplash, PicturesAreChosenBySystemNameThenTitle)
{
    struct Case
    {
        const char *system;
        const char *title;
        QSet<QString> visible;
        const char *top;
    };
    // Each case gives a system name, a title, the picture labels expected visible and the one on
    // top; the same names in lower case show no picture, and several combinations show two
    // pictures.
    const Case cases[] = {
        {"Pelmora", "Valtri NuvraPelmora", {"imgFiscal"}, "imgFiscal"},
        {"Pelmora", "Valtri Pelmora", {"imgFiscal"}, "imgFiscal"},
        {"pelmora", "Valtri pelmora", {}, ""},
        {"Outro", "Outro", {}, ""},
        {"Kolvar", "Quimba", {"imgAccounting", "imgAutomation"}, "imgAutomation"},
        {"Pagon", "Valtri Pelmora", {"imgPayroll", "imgFiscal"}, "imgFiscal"},
        {"ZimberStandard", "Valtri Zimber", {"imgManagement"}, "imgManagement"},
        {"Kolvar", "Valtri Zimber", {"imgAccounting", "imgManagement"}, "imgAccounting"},
        {"Zimber", "Valtri Zimber", {"imgManagement"}, "imgManagement"},
    };
    LoadGatrel();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.system) + " / " + c.title);
        GatrelDisplaySplash(c.system, c.title, "2.5.1.4.05");
        QWidget *splash = visibleTopLevel("SplashDlg");
        ASSERT_NE(splash, nullptr);
        QSet<QString> visible;
        QString top;
        // The last visible img label in child order is taken as the one on top.
        for (QObject *child : splash->children()) {   // bottom to top
            auto *label = qobject_cast<QLabel *>(child);
            if (label && label->objectName().startsWith("img") && label->isVisibleTo(splash)) {
                visible << label->objectName();
                top = label->objectName();
            }
        }
        EXPECT_EQ(visible, c.visible);
        EXPECT_EQ(top, QString::fromLatin1(c.top));
        auto *wait = splash->findChild<QLabel *>("lblAguarde");
        ASSERT_NE(wait, nullptr);
        EXPECT_TRUE(wait->isVisibleTo(splash));
        EXPECT_EQ(wait->text(), "aguarde...");
        if (std::strcmp(c.title, "Valtri NuvraPelmora") == 0)
            EXPECT_TRUE(SaveScreenshot(splash, "splash.png"));
        if (std::strcmp(c.system, "Outro") == 0)
            EXPECT_TRUE(SaveScreenshot(splash, "splash_no_picture.png"));
    }
    // Removing the splash leaves no visible SplashDlg.
    GatrelRemoveSplash();
    EXPECT_EQ(visibleTopLevel("SplashDlg"), nullptr);
    FreeGatrel();
}

TEST(GatrelAbout, ShowsTheHostProgramFilesVersionAndClosesOnAClick)
{
    struct Case
    {
        const char *system;
        const char *picture;
    };
    // Each system name selects at most one picture, and one of them selects none.
    const Case cases[] = {{"Pelmora", "imgFiscal"}, {"Kolvar", "imgAccounting"}, {"Pagon", "imgPayroll"},
                          {"Zimber", "imgManagement"}, {"ZimberStandard", ""}};
    LoadGatrel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system);
        QString version, picture;
        bool closedByClick = false;
        whenShown([&](QDialog &about) {
            EXPECT_EQ(about.windowTitle(), "Sobre o Sistema");
            EXPECT_EQ(about.size(), QSize(553, 299));
            version = about.findChild<QLabel *>("LabelVersion")->text();
            for (QLabel *label : about.findChildren<QLabel *>())
                if (label->objectName().startsWith("img") && label->isVisibleTo(&about))
                    picture += label->objectName();
            if (QString::fromLatin1(c.system) == "Pelmora")
                EXPECT_TRUE(SaveScreenshot(&about, "about.png"));
            // A click on the version label must close the box; if it does not, reject closes it so
            // the modal dialog does not block the test.
            QTest::mouseClick(about.findChild<QLabel *>("LabelVersion"), Qt::LeftButton);
            closedByClick = !about.isVisible();
            if (!closedByClick)
                about.reject();
        });
        // The version text the host passes is not what the box shows.
        GatrelDisplayAbout(c.system, "9.9.9.9.99");
        // The label must show the version embedded in this test program through
        // kTestProgramVersion.
        EXPECT_EQ(version, "Versão: 7.6.5.4");
        EXPECT_EQ(picture, QString::fromLatin1(c.picture));
        EXPECT_TRUE(closedByClick);
    }
    FreeGatrel();
}

TEST(GatrelAbout, LinksOpenThroughTheLinkLabelAndCloseTheBox)
{
    QStringList opened;
    TestHooks hooks;
    // The link opener hook records each link instead of opening it.
    hooks.setLinkOpener([&](const QString &link) { opened << link; });
    LoadGatrel();
    for (const char *name : {"linkHomepage", "linkEmail"}) {
        SCOPED_TRACE(name);
        bool closedByClick = false;
        whenShown([&](QDialog &about) {
            auto *link = about.findChild<TShellLink *>(QString::fromLatin1(name));
            ASSERT_TRUE(link);
            // Clicking either link must open it through the hook and close the box; both links are
            // checked, in order, after the library is freed.
            QTest::mouseClick(link, Qt::LeftButton);
            closedByClick = !about.isVisible();
            if (!closedByClick)
                about.reject();
        });
        GatrelDisplayAbout("Pelmora", "2.5.1.4.05");
        EXPECT_TRUE(closedByClick);
    }
    FreeGatrel();
    EXPECT_EQ(opened, (QStringList{"https://www.valtri.com.br/", "mailto:suporte@valtri.com.br"}));
}
