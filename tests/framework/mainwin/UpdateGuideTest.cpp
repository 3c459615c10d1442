// The update guide: what it shows before, during and after a check, its failures, the check box
// that becomes AlertaAtualizacao, and the link label it shares with the about box.

#include "UpdateFixture.h"

#include "framework/config/Configuration.h"
#include "framework/config/IniFile.h"
#include "framework/mainwin/LinkLabel.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/UpdateGuide.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class UpdateGuideTest : public UpdateFixture
{
protected:
    void SetUp() override
    {
        CreateSysControl();
        sysControl->SystemName = QStringLiteral("Pelmora");
        sysControl->AlertaAtualizacao = true;   // as a configuration without the key reads
        hooks.setLinkOpener([this](const QString &link) { opened << link; });
        installUsual();
    }
    void TearDown() override { FreeSysControl(false); }

    std::unique_ptr<TCheckForm> newGuide(const QUrl &url, int timeoutMs = 20000)
    {
        auto s = settings(url);
        s.timeoutMs = timeoutMs;
        return std::make_unique<TCheckForm>(s, nullptr);
    }
    // Shows the guide (which starts the check) and waits for the check's end as the guide
    // shows it.
    static void showAndWait(TCheckForm &guide)
    {
        QSignalSpy finished(guide.Checker, &UpdateCheck::Finished);
        guide.show();
        ASSERT_TRUE(finished.wait(10000));
        QCoreApplication::processEvents();   // the guide shows the end from the event loop
    }
    static QStringList linkTexts(const TCheckForm &g)
    {
        QStringList t;
        for (TShellLink *l : g.Links())
            t << l->text();
        return t;
    }
    static QList<bool> marks(const TCheckForm &g)
    {
        QList<bool> m;
        for (QLabel *l : g.CheckMarks)
            m << !l->isHidden();
        return m;
    }

    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
    QStringList opened;
};

TEST_F(UpdateGuideTest, ShowsTheInstalledVersionsThenTheCheck)
{
    LocalHttpServer server;
    LocalHttpServer::Answer a{200, updateFile()};
    a.delayMs = 300;
    server.answer("/update/update.txt", a);
    auto guide = newGuide(server.url("/update/update.txt"));
    EXPECT_EQ(guide->windowTitle(), QStringLiteral("Guia para atualização"));
    EXPECT_EQ(guide->StepLabels[0]->text(), QStringLiteral("Conectando com o servidor (127.0.0.1)"));
    EXPECT_EQ(linkTexts(*guide), (QStringList{"Versão atual => 1.2.3.4", "versão atual não detectada !",
                                              "Versão atual => 2.5.1.9", "Versão atual => 3.0.0.1"}));
    EXPECT_FALSE(guide->linkPagon->isEnabled());
    EXPECT_TRUE(guide->linkKolvar->isEnabled());

    // While the server keeps it waiting, the moving picture stands at the first step.
    QSignalSpy finished(guide->Checker, &UpdateCheck::Finished);
    guide->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guide->Checker->Running(); }, 2000));
    EXPECT_EQ(guide->RunningStep(), 0);
    EXPECT_FALSE(guide->imgRunning->isHidden());
    EXPECT_FALSE(guide->btnTentarNovamente->isEnabled());
    EXPECT_EQ(marks(*guide), (QList<bool>{false, false, false, false}));
    EXPECT_TRUE(SaveScreenshot(guide.get(), QStringLiteral("update_guide_checking.png")));
    ASSERT_TRUE(finished.wait(10000));
    QCoreApplication::processEvents();

    EXPECT_EQ(linkTexts(*guide),
              (QStringList{"Clique aqui para baixar a versão 1.2.3.10", "Clique aqui para baixar a versão 4.0.0.0",
                           "versão não precisa de atualização !", "versão não precisa de atualização !"}));
    EXPECT_EQ(marks(*guide), (QList<bool>{true, true, true, true}));
    EXPECT_TRUE(guide->imgRunning->isHidden());
    EXPECT_EQ(guide->RunningStep(), -1);
    EXPECT_TRUE(guide->btnTentarNovamente->isEnabled());
    EXPECT_EQ(boxes.beeps.size(), 1);
    EXPECT_TRUE(boxes.shown.isEmpty());

    // A link opens its download; a row without one opens nothing.
    QTest::mouseClick(guide->linkKolvar, Qt::LeftButton);
    QTest::mouseClick(guide->linkPelmora, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"https://www.valtri.com.br/d/kolvar.exe"});
    EXPECT_EQ(server.requestCount("/update/update.txt"), 1) << "once, when first shown";
}

TEST_F(UpdateGuideTest, ScreenshotAfterACheck)
{
    // One row of each kind: a download, one up to date, one with a faulty entry, one product
    // neither installed nor listed.
    LocalHttpServer server;
    server.answer("/update/update.txt",
                  {200, "[update]\r\nkolvar=1.2.4.0\r\npelmora=2.5.1.9\r\nzimber=3.0.x\r\n[link]\r\n"
                        "kolvar=https://www.valtri.com.br/d/kolvar.exe\r\n"});
    auto guide = newGuide(server.url("/update/update.txt"));
    showAndWait(*guide);
    EXPECT_EQ(linkTexts(*guide),
              (QStringList{"Clique aqui para baixar a versão 1.2.4.0", "versão atual não detectada !",
                           "versão não precisa de atualização !", "arquivo de comparação inválido !"}));
    QTest::qWait(50);
    EXPECT_TRUE(SaveScreenshot(guide.get(), QStringLiteral("update_guide_after_check.png")));
}

TEST_F(UpdateGuideTest, AFailureLeavesTheGuideUsableAndTryAgainAsksAgain)
{
    LocalHttpServer server;
    LocalHttpServer::Answer cut{200, updateFile() + QByteArray(300, ';')};
    cut.cutMidBody = true;
    server.answer("/update/update.txt", cut);
    auto guide = newGuide(server.url("/update/update.txt"));
    showAndWait(*guide);
    EXPECT_EQ(boxes.texts(), QStringList{"Não foi possivel verificar a atualização. Por favor, veja no site "
                                         "www.valtri.com.br"});
    EXPECT_EQ(boxes.shown.value(0).icon, MessageBoxProvider::Icon::Error);
    EXPECT_EQ(marks(*guide), (QList<bool>{true, false, false, false})) << "the marks shown stay";
    EXPECT_TRUE(guide->imgRunning->isHidden());
    EXPECT_TRUE(guide->btnTentarNovamente->isEnabled());
    EXPECT_EQ(linkTexts(*guide)[0], "Versão atual => 1.2.3.4");
    EXPECT_TRUE(boxes.beeps.size() == 1) << "only the error box's";
    QTest::qWait(50);
    EXPECT_TRUE(SaveScreenshot(guide.get(), QStringLiteral("update_guide_failed.png")));

    // "Tentar novamente": a second request, now answered.
    server.answer("/update/update.txt", {200, updateFile()});
    boxes.shown.clear();
    QSignalSpy finished(guide->Checker, &UpdateCheck::Finished);
    QTest::mouseClick(guide->btnTentarNovamente, Qt::LeftButton);
    EXPECT_EQ(marks(*guide), (QList<bool>{false, false, false, false})) << "hidden again first";
    ASSERT_TRUE(finished.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount("/update/update.txt"), 2);
    EXPECT_EQ(linkTexts(*guide)[0], "Clique aqui para baixar a versão 1.2.3.10");
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(UpdateGuideTest, TheCheckBoxIsTheOppositeOfTheAlert)
{
    QTemporaryDir config;
    hooks.setConfigFolders({config.path() + "/user/", config.path() + "/system/", config.path() + "/maker/"});
    struct Case
    {
        bool alertBefore;
        bool tick;
        bool alertAfter;
    };
    for (const Case c : {Case{true, true, false}, Case{false, false, true}, Case{true, false, true}}) {
        SCOPED_TRACE(c.alertBefore);
        sysControl->AlertaAtualizacao = c.alertBefore;
        auto guide = newGuide(QUrl());   // not shown: no check runs
        EXPECT_EQ(guide->chkNaoExibir->isChecked(), !c.alertBefore);
        guide->chkNaoExibir->setChecked(c.tick);
        guide->btnFechar->click();
        EXPECT_EQ(sysControl->AlertaAtualizacao, c.alertAfter);
        sysControl->WriteConfig();
        EXPECT_EQ(IniFile::load(sysControl->LocalIniName()).readString("Pelmora", "AlertaAtualizacao"),
                  c.alertAfter ? "1" : "0");
    }
}

TEST_F(UpdateGuideTest, ClosingDuringACheckDropsIt)
{
    LocalHttpServer server;
    LocalHttpServer::Answer never{200, updateFile()};
    never.never = true;
    server.answer("/update/update.txt", never);
    auto guide = newGuide(server.url("/update/update.txt"), 300);
    guide->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 5000));
    ASSERT_TRUE(guide->Checker->Running());
    QTest::mouseClick(guide->btnFechar, Qt::LeftButton);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_FALSE(guide->Checker->Running());
    QTest::qWait(600);   // past the time-out: nothing more is said
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(UpdateGuideTest, TheMainWindowShowsTheInstalledGuide)
{
    InstallUpdateGuide();
    ASSERT_TRUE(bool(mainWindowScreens().createUpdateGuide));
    std::unique_ptr<QDialog> guide(mainWindowScreens().createUpdateGuide(nullptr));
    auto *form = qobject_cast<TCheckForm *>(guide.get());
    ASSERT_TRUE(form);
    // The context object's settings: the update file on the maker's server.
    EXPECT_EQ(form->Checker->settings().updateUrl, QUrl("https://www.valtri.com.br/update/update.txt"));
    EXPECT_EQ(form->Checker->settings().site, "www.valtri.com.br");
    EXPECT_EQ(form->Checker->settings().programFile, QCoreApplication::applicationFilePath());
    mainWindowScreens().createUpdateGuide = {};
}

TEST(ShellLink, ClickOpensTheLinkAndThePointerSwapsTheFont)
{
    QStringList opened;
    TestHooks hooks;
    hooks.setLinkOpener([&](const QString &link) { opened << link; });
    TShellLink link(QStringLiteral("www.valtri.com.br"));
    link.resize(200, 20);
    int enters = 0, leaves = 0;
    link.OnMouseEnter = [&] { ++enters; };
    link.OnMouseLeave = [&] { ++leaves; };
    link.FocusFont = link.font();
    link.FocusFont.setBold(true);
    const QFont normal = link.font();

    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty()) << "an empty link opens nothing";
    link.Link = QStringLiteral("https://www.valtri.com.br/");
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"https://www.valtri.com.br/"});
    link.Link = QStringLiteral("https://www.valtri.com.br/") + QString(300, u'a');
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1) << "longer than 255 characters";

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.font().bold());
    EXPECT_EQ(enters, 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&link, &leave);
    EXPECT_EQ(link.font(), normal);
    EXPECT_EQ(leaves, 1);
}

} // namespace
