// The browser tab: the rule for typed addresses, and the tab itself with a local server as the
// maker's site (nothing here reaches the internet).

#include "framework/browser/BrowserTab.h"
#include "framework/browser/MakerAddress.h"
#include "framework/config/Configuration.h"
#include "framework/mainwin/MainWindowBase.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestHooks.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// The tests run as root in CI, where the engine's sandbox refuses to start, and without a GPU.
// Said before the engine first starts; the program itself keeps its sandbox.
const bool kEngineSettings = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    return true;
}();

TEST(MakerAddress, TypedAddresses)
{
    const QString maker = QStringLiteral("valtri.example");
    const struct
    {
        const char *typed;
        const char *goesTo;   // nullptr: ignored
    } cases[] = {
        {"valtri.example", "http://valtri.example"},
        {"https://www.valtri.example/a", "https://www.valtri.example/a"},
        {"  HTTPS://Suporte.Valtri.Example/b  ", "https://suporte.valtri.example/b"},
        {"http://x.invalid/?valtri", nullptr},
        {"http://valtri.example.x.invalid", nullptr},
        {"http://notvaltri.example", nullptr},
        {"http://valtri.example@x.invalid/", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://valtri.example", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QUrl target = TypedAddressTarget(QString::fromLatin1(c.typed), maker);
        if (c.goesTo)
            EXPECT_EQ(target, QUrl(QString::fromLatin1(c.goesTo)));
        else
            EXPECT_TRUE(target.isEmpty()) << target.toString().toStdString();
    }
    EXPECT_TRUE(TypedAddressTarget(QStringLiteral("valtri.example"), QString()).isEmpty()) << "no maker, no site";
}

TEST(MakerAddress, TheMakersHostComesFromTheHomePage)
{
    EXPECT_EQ(MakerHostOf(QStringLiteral("https://www.valtri.com.br/")), "valtri.com.br");
    EXPECT_EQ(MakerHostOf(DefaultHomePage()), "valtri.com.br");
    EXPECT_EQ(MakerHostOf(QStringLiteral("http://127.0.0.1:8080/inicio")), "127.0.0.1");
}

// The main window without its log-in: only its page control and its after-close step are used.
class QuietMain : public Tdef_sysMain
{
protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::WindowActivate)
            return QMainWindow::event(e);
        return Tdef_sysMain::event(e);
    }
};

class BrowserTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        site.answer("/", page("Valtri Direct teste",
                                    QStringLiteral("<a id='out' href='%1'>outro site</a> "
                                                   "<a id='file' href='file:///etc/passwd'>arquivo</a>")
                                        .arg(other.url("/fora").toString().replace("127.0.0.1", "localhost"))));
        site.answer("/a", page("A", {}));
        site.answer("/b", page("B", {}));
        other.answer("/fora", page("Fora", {}));
        LocalHttpServer::Answer slow = page("Lenta", {});
        slow.delayMs = 8000;
        site.answer("/lenta", slow);

        CreateSysControl();
        sysControl->HomePage = home();
        main = std::make_unique<QuietMain>();
        main->resize(1000, 640);
        main->show();
    }
    void TearDown() override
    {
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FreeSysControl(false);
    }

    static LocalHttpServer::Answer page(const char *title, const QString &body)
    {
        LocalHttpServer::Answer a;
        a.contentType = "text/html; charset=utf-8";
        a.body = QStringLiteral("<html><head><title>%1</title></head><body style='font-family: sans-serif'>"
                              "<h2>%1</h2><p>Página servida pelo servidor local dos testes.</p>%2</body></html>")
            .arg(QString::fromUtf8(title), body)
            .toUtf8();
        return a;
    }
    QString home() const { return site.url("/").toString(); }

    // The tab "Valtri Direct..." opens, with its home page loaded.
    TValtriDirect *open()
    {
        ShowValtriDirect(main.get());
        auto *tab = qobject_cast<TValtriDirect *>(main->def_PageControl->currentWidget());
        if (!tab)
            return nullptr;
        QSignalSpy loaded(tab->def_webbrowse, &QWebEngineView::loadFinished);
        EXPECT_TRUE(loaded.wait(20000));
        return tab;
    }
    // Types an address and presses Enter; true when a page loaded.
    static bool type(TValtriDirect *tab, const QString &address, int waitMs = 10000)
    {
        QSignalSpy loaded(tab->def_webbrowse, &QWebEngineView::loadFinished);
        tab->URLs->setEditText(address);
        QTest::keyClick(tab->URLs->lineEdit(), Qt::Key_Return);
        return loaded.wait(waitMs);
    }
    static QStringList listed(const TValtriDirect *tab)
    {
        QStringList l;
        for (int i = 0; i < tab->URLs->count(); ++i)
            l << tab->URLs->itemText(i);
        return l;
    }

    LocalHttpServer site;
    LocalHttpServer other;
    std::unique_ptr<Tdef_sysMain> main;
    TestHooks hooks;   // no box may wait for a click
};

TEST_F(BrowserTabTest, OpensTheHomePageAndGoesOnlyWhereTheRuleLets)
{
    TValtriDirect *tab = open();
    ASSERT_TRUE(tab);
    EXPECT_EQ(main->def_PageControl->tabText(0), "Site Valtri");
    EXPECT_EQ(tab->def_webbrowse->title(), "Valtri Direct teste");
    EXPECT_EQ(tab->URLs->currentText(), home());
    EXPECT_EQ(tab->StatusBar->currentMessage(), home());
    EXPECT_EQ(listed(tab), QStringList{home()});
    EXPECT_EQ(site.requestCount("/"), 1);
    QTest::qWait(300);
    EXPECT_TRUE(SaveScreenshot(main.get(), QStringLiteral("browser_tab.png")));

    // Another host typed: no request at all.
    const QString elsewhere = other.url("/fora").toString().replace("127.0.0.1", "localhost");
    EXPECT_FALSE(type(tab, elsewhere, 1500));
    EXPECT_TRUE(other.requests.isEmpty());
    EXPECT_EQ(listed(tab), QStringList{home()});

    // An address typed twice is listed once, on top.
    ASSERT_TRUE(type(tab, site.url("/a").toString()));
    ASSERT_TRUE(type(tab, site.url("/b").toString()));
    ASSERT_TRUE(type(tab, site.url("/a").toString()));
    EXPECT_EQ(tab->def_webbrowse->title(), "A");
    EXPECT_EQ(listed(tab), (QStringList{site.url("/a").toString(), site.url("/b").toString(), home()}));

    // Picking an address of the list goes there.
    QSignalSpy picked(tab->def_webbrowse, &QWebEngineView::loadFinished);
    tab->URLs->setCurrentIndex(1);
    emit tab->URLs->activated(1);
    ASSERT_TRUE(picked.wait(10000));
    EXPECT_EQ(tab->def_webbrowse->title(), "B");
    EXPECT_EQ(site.requestCount("/b"), 2);
}

TEST_F(BrowserTabTest, LinksInThePageAreShownButNotListed)
{
    TValtriDirect *tab = open();
    ASSERT_TRUE(tab);
    const QString elsewhere = other.url("/fora").toString().replace("127.0.0.1", "localhost");

    // A link to a local file goes nowhere.
    tab->def_webbrowse->page()->runJavaScript(QStringLiteral("document.getElementById('file').click()"));
    QTest::qWait(800);
    EXPECT_EQ(tab->def_webbrowse->title(), "Valtri Direct teste");
    EXPECT_EQ(tab->URLs->currentText(), home());
    EXPECT_FALSE(tab->BeforeNavigate(QUrl("javascript:alert(1)"), QWebEnginePage::NavigationTypeLinkClicked, true));
    EXPECT_FALSE(tab->BeforeNavigate(QUrl("file:///etc/passwd"), QWebEnginePage::NavigationTypeTyped, true));

    // A link to another site is followed (only typed addresses are held to the maker's site).
    QSignalSpy loaded(tab->def_webbrowse, &QWebEngineView::loadFinished);
    tab->def_webbrowse->page()->runJavaScript(QStringLiteral("document.getElementById('out').click()"));
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(tab->def_webbrowse->title(), "Fora");
    EXPECT_EQ(tab->URLs->currentText(), elsewhere);
    EXPECT_EQ(tab->StatusBar->currentMessage(), elsewhere);
    EXPECT_EQ(listed(tab), QStringList{home()});
    EXPECT_EQ(other.requestCount("/fora"), 1);

    // Typed again, the same address is ignored.
    EXPECT_FALSE(type(tab, elsewhere, 1500));
    EXPECT_EQ(other.requestCount("/fora"), 1);
}

TEST_F(BrowserTabTest, StopAndClose)
{
    TValtriDirect *tab = open();
    ASSERT_TRUE(tab);
    EXPECT_EQ(main->WindowColour(), QApplication::palette().color(QPalette::Button)) << "a screen is open";

    // A page the server holds back: stop ends the load at once.
    QSignalSpy finished(tab->def_webbrowse, &QWebEngineView::loadFinished);
    tab->URLs->setEditText(site.url("/lenta").toString());
    QTest::keyClick(tab->URLs->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.requestCount("/lenta") == 1; }, 10000));
    tab->actParar->trigger();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.first().at(0).toBool());

    // Close: the tab is freed and the main window's after-close step restores its look.
    QPointer<TValtriDirect> gone(tab);
    tab->actFechar->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(main->def_PageControl->count(), 0);
    EXPECT_EQ(main->WindowColour(), QColor(Qt::white));
}

TEST_F(BrowserTabTest, TheMainWindowOpensTheInstalledTab)
{
    InstallBrowserTab();
    ASSERT_TRUE(bool(mainWindowScreens().openBrowserTab));
    mainWindowScreens().openBrowserTab(main.get());
    EXPECT_TRUE(qobject_cast<TValtriDirect *>(main->def_PageControl->currentWidget()));
    mainWindowScreens().openBrowserTab = {};
}

} // namespace
