// The main window on a test database: log-in and company flow, what the user sees, rights on the
// menu, the service message, commands opening docked tabs, the side-bar tree, help and closing.

#include "MainWinFixture.h"
#include "framework/config/IniFile.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/mainwin/HtmlHelp.h"
#include "framework/datamodule/ServiceEvent.h"
#include "framework/mainwin/SideBarTree.h"
#include "framework/mainwin/CommandModules.h"
#include "framework/mainwin/BackupReminder.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

const char kAskExit[] = "Deseja Sair do Programa?";
const char kAskEnd[] = "Deseja finalizar o programa?";
const char kAcme[] = "00007 - ACME [ 00012 - MATRIZ ]";

class TestMain : public Tdef_sysMain
{
public:
    int closes = 0;
    int companyReloads = 0;
    QList<int> notified;
    void RefreshCompanyProperties() override
    {
        ++companyReloads;
        Tdef_sysMain::RefreshCompanyProperties();
    }
    void SystemNotify(int code) override { notified << code; }

protected:
    void def_FormClose() override
    {
        ++closes;
        Tdef_sysMain::def_FormClose();
    }
};

// A screen opened by a command: the dialog base, docked.
class TestScreen : public TsysFormDialogo
{
public:
    explicit TestScreen(const QString &caption) { setWindowTitle(caption); }
    bool refuseClose = false;

protected:
    void closeEvent(QCloseEvent *e) override
    {
        if (refuseClose) {
            e->ignore();
            return;
        }
        TsysFormDialogo::closeEvent(e);
    }
};

class MainWin : public MainWinTest
{
protected:
    void SetUp() override
    {
        MainWinTest::SetUp();
        for (int id : {0, 910, 915, 4000, 500, 501, 4010, 4011, 4012, 4090, 4095})
            grant(master, id, id == 4095 ? 0 : 31);
        for (int id : {910, 915, 4000, 500, 4010, 4011, 4090, 4095})
            grant(group, id, 2);
        grant(bia, 910, 2);
        grant(bia, 501, 2);
    }

    // The window with one command item, "Tela de Teste" (access id 500), in Cadastro.
    std::unique_ptr<TestMain> newWindow()
    {
        auto w = std::make_unique<TestMain>();
        action = w->NewCommandAction(QStringLiteral("actTeste"), QStringLiteral("Tela de Teste"), 500);
        item = w->NewMenuItem(w->def_mnuCadastro, QStringLiteral("mnuTeste"), {}, 0, action, QStringLiteral("PluginTeste"));
        other = w->NewMenuItem(w->def_mnuCadastro, QStringLiteral("mnuOutro"), QStringLiteral("Outro"), 501, nullptr,
                               QStringLiteral("PluginTeste"));
        module = std::make_unique<TuilPlugin>(QStringLiteral("100"), nullptr);
        module->AddCommand(QStringLiteral("PluginTeste"), [this](TMenuSecurity *i) {
            TCreateFormFactory f(i);
            f.FormClass = [i](TMenuSecurity *) { return new TestScreen(i->text()); };
            opened << f.CreateDockedForm(true);
        });
        w->Plugins << module.get();
        w->resize(1024, 700);
        return w;
    }
    void logIn(TestMain &w, const QString &login = QStringLiteral("ana"), int branch = 12)
    {
        logins = {login};
        branches = {branch};
        w.FirstActivation();
        QCoreApplication::processEvents();
    }
    static QList<TMenuSecurity *> enabledItems(const Tdef_sysMain &w)
    {
        QList<TMenuSecurity *> out;
        for (TMenuSecurity *s : AllSecurityItems(w.def_mnuMain))
            if (s->Enabled())
                out << s;
        return out;
    }
    int questions(const char *text) const
    {
        return int(shownTexts().count(QString::fromUtf8(text)));
    }

    TsysAction *action = nullptr;
    TMenuSecurity *item = nullptr;
    TMenuSecurity *other = nullptr;
    std::unique_ptr<TuilPlugin> module;
    QList<QPointer<QWidget>> opened;
};

TEST_F(MainWin, FirstActivationWithoutAUserOrACompanyEndsTheProgram)
{
    const int carla = addUser(QStringLiteral("carla"), 0);
    Q_UNUSED(carla);
    struct Case { const char *name; QString login; int branch; int dialogs; QString message; };
    const Case cases[] = {
        {"log-in cancelled", QString(), 12, 0, {}},
        {"log-in failed", QStringLiteral("!"), 12, 0, QStringLiteral("Falha de conexão")},
        {"company pick cancelled", QStringLiteral("ana"), 0, 1, {}},
        {"no company right", QStringLiteral("carla"), 12, 0,
         QStringLiteral("O usuário [carla] não tem acesso a nenhuma empresa/filial.\n"
                        "Peça ao supervisor do sistema a liberação de uma empresa e filial.")},
    };
    for (const Case &c : cases) {
        boxes.shown.clear();
        companyDialogs = 0;
        auto w = newWindow();
        logIn(*w, c.login, c.branch);
        EXPECT_TRUE(w->Ending()) << c.name;
        EXPECT_EQ(w->closes, 1) << c.name;
        EXPECT_EQ(companyDialogs, c.dialogs) << c.name;
        EXPECT_EQ(questions(kAskExit), 0) << c.name << ": the question cannot keep the program open";
        EXPECT_EQ(shownTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.name;
        EXPECT_TRUE(enabledItems(*w).isEmpty()) << c.name;
    }
}

TEST_F(MainWin, TextsAfterLogInAndCompanyPickOnNarrowAndWideScreens)
{
    struct Case { int width; bool sidePanel; QString panel0, panel1, panel2, panel4; };
    const Case cases[] = {
        {1023, false, QString::fromUtf8(kAcme), QStringLiteral("ana"), QStringLiteral("Interbase"), QStringLiteral(" março de 2024")},
        {1024, true, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        hooks.setScreenWidth(c.width);
        auto w = newWindow();
        logIn(*w);
        ASSERT_TRUE(w->SessionReady()) << c.width;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Valtri NuvraPelmora - 2.5.1.4.05"));
        EXPECT_EQ(w->def_actCloseApp->text(), QStringLiteral("Finalizar Valtri NuvraPelmora"));
        EXPECT_EQ(!w->def_SizePanel->isHidden(), c.sidePanel) << c.width;
        EXPECT_EQ(w->StatusPanelText(0), c.panel0) << c.width;
        EXPECT_EQ(w->StatusPanelText(1), c.panel1) << c.width;
        EXPECT_EQ(w->StatusPanelText(2), c.panel2) << c.width;
        EXPECT_EQ(w->StatusPanelText(4), c.panel4) << c.width;
        EXPECT_EQ(w->def_lab_nome_empresa->text(), QString::fromUtf8(kAcme));
        EXPECT_EQ(w->def_lab_usrs->text(), QStringLiteral("ana"));
        EXPECT_EQ(w->def_lab_periodo->text(), QStringLiteral(" março de 2024"));
        EXPECT_EQ(w->def_lab_banco->text(), QStringLiteral("FireBird"));
        // Wide: the rights groups left the menu bar for the side bar; the plain ones stayed.
        EXPECT_EQ(w->def_mnuCadastro->isVisible(), !c.sidePanel) << c.width;
        EXPECT_EQ(w->def_mnuRelatorio->isVisible(), !c.sidePanel) << c.width;
        EXPECT_TRUE(w->def_mnuUtilitario->isVisible());
        EXPECT_TRUE(w->def_mnuSair->isVisible());
        EXPECT_EQ(w->def_mx_OutlookBar->count(), c.sidePanel ? 2 : 0) << c.width;
        if (c.sidePanel) {
            EXPECT_EQ(w->def_mx_OutlookBar->itemText(0), QStringLiteral("Cadastro"));
            auto *tree = w->def_mx_OutlookBar->findChild<QTreeWidget *>(QStringLiteral("def_Treeview_1"));
            ASSERT_TRUE(tree);
            QStringList nodes;
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                nodes << tree->topLevelItem(i)->text(0);
            EXPECT_EQ(nodes, (QStringList{QStringLiteral("Grupos/Usuários"), QStringLiteral("Tela de Teste")}));
        }
        w->resize(c.sidePanel ? 1024 : 1000, 700);
        w->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(w.get(), QStringLiteral("mainwindow_%1.png").arg(c.width)));
        EXPECT_TRUE(boxes.shown.isEmpty()) << shownTexts().join(u'|').toStdString();
    }
}

TEST_F(MainWin, ANewLogInNeverKeepsThePreviousUsersRights)
{
    auto w = newWindow();
    logIn(*w);
    ASSERT_TRUE(item->isEnabled());
    ASSERT_FALSE(other->isEnabled());

    // bia logs in and cancels the company pick, then stays.
    logins = {QStringLiteral("bia")};
    branches = {0};
    boxes.answers = {MessageBoxProvider::No};
    w->def_Login_Logout();
    QCoreApplication::processEvents();
    EXPECT_EQ(questions(kAskExit), 1);
    EXPECT_FALSE(w->Ending());
    EXPECT_TRUE(w->LoggedIn());
    EXPECT_FALSE(w->SessionReady());
    EXPECT_TRUE(enabledItems(*w).isEmpty());
    EXPECT_TRUE(w->def_lab_nome_empresa->text().isEmpty()) << "no company of the previous user is shown";
    EXPECT_THROW(w->def_MenuClick(action), SysError);
    EXPECT_TRUE(w->def_actSelecionarEmpresa->isEnabled());

    // Her own pick gives her own rights.
    branches = {13};
    w->def_SelEmpresaClick();
    EXPECT_TRUE(w->SessionReady());
    EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(other->isEnabled());
    EXPECT_EQ(w->def_lab_usrs->text(), QStringLiteral("bia"));
    EXPECT_EQ(w->def_lab_nome_empresa->text(), QStringLiteral("00007 - ACME [ 00013 - FILIAL NORTE ]"));

    // A company change later leaves the rights as they are and reloads the company properties.
    grant(bia, 500, 2);
    const int reloads = w->companyReloads;
    branches = {12};
    w->def_SelEmpresaClick();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(w->companyReloads, reloads + 1);
    EXPECT_EQ(w->def_lab_nome_empresa->text(), QString::fromUtf8(kAcme));
}

TEST_F(MainWin, TheLastLogInAndCompanyAreKeptBeforeTheRunEnds)
{
    // A user reported that after the program ended abnormally it offered the previous day's
    // company again: the choices reached the file only when the main window closed.
    sysControl->LoadConfig();
    auto w = newWindow();
    logIn(*w, QStringLiteral("bia"), 13);
    ASSERT_TRUE(w->SessionReady());
    // Read while the window is still open, as after a crash.
    const IniFile ini = IniFile::load(sysControl->LocalIniName());
    EXPECT_EQ(ini.readString(QStringLiteral("Pelmora"), QStringLiteral("Login")), QStringLiteral("bia"));
    EXPECT_EQ(ini.readString(QStringLiteral("Pelmora"), QStringLiteral("Empresa")), QStringLiteral("7"));
    EXPECT_EQ(ini.readString(QStringLiteral("Pelmora"), QStringLiteral("Estabelecimento")), QStringLiteral("13"));
}

TEST_F(MainWin, ARefusedLogInAsksWhetherToEnd)
{
    auto w = newWindow();
    logIn(*w);
    loginCalls = 0;
    logins = {QString(), QString()};
    boxes.answers = {MessageBoxProvider::No, MessageBoxProvider::Yes};
    w->def_Login_Logout();
    QCoreApplication::processEvents();
    EXPECT_EQ(loginCalls, 2);
    EXPECT_EQ(questions(kAskEnd), 2);
    EXPECT_TRUE(w->Ending());
    EXPECT_EQ(w->closes, 1);
    EXPECT_EQ(questions(kAskExit), 0);
    EXPECT_EQ(sysControl->UserId, 0);
}

TEST_F(MainWin, CloseQuery)
{
    struct Case { const char *name; bool logIn; int answer; bool reminderOn; bool tick; bool closed; int asked; int reminders; bool reminderAfter; };
    const Case cases[] = {
        {"nobody logged in", false, -1, true, false, true, 0, 0, true},
        {"No keeps it open", true, MessageBoxProvider::No, true, false, false, 1, 0, true},
        {"Yes with the reminder", true, MessageBoxProvider::Yes, true, true, true, 1, 1, false},
        {"Yes, reminder off", true, MessageBoxProvider::Yes, false, false, true, 1, 0, false},
    };
    for (const Case &c : cases) {
        boxes.shown.clear();
        backupAlerts = 0;
        sysControl->AlertaBackup = c.reminderOn;
        tickBackupBox = c.tick;
        auto w = newWindow();
        if (c.logIn)
            logIn(*w);
        boxes.answers.clear();
        if (c.answer >= 0)
            boxes.answers << c.answer;
        EXPECT_EQ(w->close(), c.closed) << c.name;
        EXPECT_EQ(questions(kAskExit), c.asked) << c.name;
        EXPECT_EQ(backupAlerts, c.reminders) << c.name;
        EXPECT_EQ(sysControl->AlertaBackup, c.reminderAfter) << c.name;
    }

    // A screen that refuses to close (unsaved changes) keeps the program open.
    auto w = newWindow();
    logIn(*w);
    action->trigger();
    ASSERT_EQ(opened.size(), 1);
    static_cast<TestScreen *>(opened[0].data())->refuseClose = true;
    boxes.answers = {MessageBoxProvider::Yes};
    EXPECT_FALSE(w->close());
    EXPECT_EQ(w->closes, 0);
    static_cast<TestScreen *>(opened[0].data())->refuseClose = false;
}

// A register screen until the register base exists: its Tag-90 look-ups are reopened on 1351.
class StubRegister : public QWidget
{
public:
    class Lookup : public MemoryDataSet
    {
    public:
        using MemoryDataSet::MemoryDataSet;
        int opens = 0;

    protected:
        void doAfterOpen() override
        {
            ++opens;
            MemoryDataSet::doAfterOpen();
        }
    };
    StubRegister()
    {
        for (Lookup *l : {&open90, &closed90, &open0}) {
            l->setParent(this);
            l->addField(QStringLiteral("ID"), FieldType::Integer);
        }
        open90.setTag(90);
        closed90.setTag(90);
        open90.open();
        open0.open();
    }
    Lookup open90, closed90, open0;
    void saved() { PostServiceMessage(::MainWindow(), SERVICE_RECORD_SAVED); }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == WM_SYS_SERVICE && static_cast<TServiceEvent *>(e)->code() == SERVICE_RECORD_SAVED) {
            for (Lookup *l : findChildren<Lookup *>())
                if (l->tag() == 90 && l->isActive()) {
                    l->close();
                    l->open();
                }
            static_cast<TServiceEvent *>(e)->setResult(quintptr(1));
            return true;
        }
        return QWidget::event(e);
    }
};

TEST_F(MainWin, ServiceCodes)
{
    auto w = newWindow();
    logIn(*w);
    ASSERT_EQ(::MainWindow(), w.get());
    EXPECT_EQ(SendServiceMessage(w.get(), SERVICE_CONTEXT), reinterpret_cast<quintptr>(sysControl));
    EXPECT_EQ(SendServiceMessage(w.get(), SERVICE_DATAMODULE), reinterpret_cast<quintptr>(sysDataModules));
    EXPECT_EQ(SendServiceMessage(w.get(), SERVICE_MAINMENU), reinterpret_cast<quintptr>(w->def_mnuMain));

    // 1350: the users register saved the logged-in user's group; rights built again, company
    // properties left alone.
    ASSERT_FALSE(other->isEnabled());
    grant(group, 501, 2);
    const int reloads = w->companyReloads;
    w->notified.clear();
    EXPECT_EQ(SendServiceMessage(w.get(), SERVICE_REFRESH_ACCESS), 0u);
    EXPECT_TRUE(other->isEnabled());
    EXPECT_EQ(w->companyReloads, reloads);
    EXPECT_EQ(w->notified, QList<int>{SERVICE_REFRESH_ACCESS});

    // 1351: a register screen saved; the window runs its hook, the screens their look-ups.
    w->notified.clear();
    EXPECT_EQ(SendServiceMessage(w.get(), SERVICE_RECORD_SAVED), 0u);
    EXPECT_EQ(w->notified, QList<int>{SERVICE_RECORD_SAVED});
    auto *stub = new StubRegister;
    w->DockForm(stub);
    w->notified.clear();
    stub->saved();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->notified, QList<int>{SERVICE_RECORD_SAVED});
    EXPECT_EQ(SendServiceMessage(stub, SERVICE_RECORD_SAVED), 1u);
    EXPECT_EQ(stub->open90.opens, 2);
    EXPECT_EQ(stub->closed90.opens, 0);
    EXPECT_EQ(stub->open0.opens, 1);

    w->notified.clear();
    EXPECT_EQ(SendServiceMessage(w.get(), 1352), 0u);
    EXPECT_TRUE(w->notified.isEmpty());
}

TEST_F(MainWin, NothingWorksBeforeALogIn)
{
    auto w = newWindow();
    w->EnsureCreated();
    EXPECT_TRUE(enabledItems(*w).isEmpty());
    for (QAction *a : {static_cast<QAction *>(action), w->def_actLog, static_cast<QAction *>(w->def_actValtriDirect),
                       w->act_checkupdate, static_cast<QAction *>(w->def_actExport_Import), w->def_actSelecionarEmpresa,
                       static_cast<QAction *>(w->def_actUsuario)})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w->def_actLogin_Logout->isEnabled());
    EXPECT_TRUE(w->def_actSobre->isEnabled());
    try {
        w->def_MenuClick(item);
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Faça o login e selecione uma empresa antes de usar o menu."));
    }
    w->def_Log();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(MainWin, CommandsOpenDockedTabs)
{
    auto w = newWindow();
    logIn(*w);
    const QColor white(Qt::white);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(w->WindowColour(), white);

    action->trigger();
    item->trigger();   // the item runs its action
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(w->def_PageControl->count(), 2);
    EXPECT_EQ(w->def_PageControl->currentWidget(), opened[1].data());
    EXPECT_EQ(w->def_PageControl->tabText(1), QStringLiteral("Tela de Teste"));
    EXPECT_EQ(w->WindowColour(), buttonFace);
    EXPECT_FALSE(w->def_labLoginLogout->isEnabled());
    EXPECT_FALSE(w->def_labSelEmpresa->isEnabled());
    EXPECT_FALSE(w->def_actLogin_Logout->isEnabled()) << "no new user while screens are open";
    w->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(w.get(), QStringLiteral("mainwindow_tabs.png")));

    opened[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->def_PageControl->count(), 1);
    EXPECT_EQ(w->WindowColour(), buttonFace);
    EXPECT_FALSE(w->def_labLoginLogout->isEnabled());

    // The dialog's own Cancel button closes a docked dialog too.
    static_cast<TsysFormDialogo *>(opened[1].data())->def_btnCancelar->click();
    EXPECT_EQ(w->WindowColour(), white) << "restored as the last tab closes";
    EXPECT_TRUE(w->def_labLoginLogout->isEnabled());
    EXPECT_TRUE(w->def_labSelEmpresa->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->def_PageControl->count(), 0);
    EXPECT_TRUE(opened[1].isNull());
    EXPECT_TRUE(w->def_actLogin_Logout->isEnabled());

    // A modal picker closing while a screen is docked leaves the look of open screens.
    action->trigger();
    auto *picker = new TsysFormDialogo(w.get());
    QTimer::singleShot(0, picker, [picker] { picker->def_btnCancelar->click(); });
    EXPECT_EQ(picker->exec(), int(QDialog::Rejected));
    EXPECT_EQ(w->WindowColour(), buttonFace);
    opened.last()->close();

    // A modal centred form is shown centred over the main window.
    w->move(100, 50);
    TCreateFormFactory centred(nullptr, w.get());
    QRect seen;
    centred.FormClass = [&seen](TMenuSecurity *) {
        auto *d = new QDialog;
        d->resize(200, 100);
        QTimer::singleShot(0, d, [d, &seen] {
            seen = d->frameGeometry();
            d->reject();
        });
        return d;
    };
    centred.CreateCenteredForm(true);
    EXPECT_LE((seen.center() - w->frameGeometry().center()).manhattanLength(), 2);
    // Without the modal flag the caller shows it when it is ready.
    TCreateFormFactory later(nullptr, w.get());
    later.FormClass = [](TMenuSecurity *) { return new QWidget; };
    QPointer<QWidget> notYet = later.CreateCenteredForm(false);
    EXPECT_FALSE(notYet->isVisible());
    EXPECT_FALSE(IsDockable(notYet));
    delete notYet.data();
}

TEST_F(MainWin, ATabDraggedOutFloatsAndDocksAgainOverTheTabBar)
{
    auto w = newWindow();
    logIn(*w);
    w->show();
    action->trigger();
    action->trigger();
    QCoreApplication::processEvents();
    QTabBar *bar = w->def_PageControl->tabBar();
    const QPoint start = bar->tabRect(0).center();
    const QPoint out = start + QPoint(0, 200);
    QMouseEvent press(QEvent::MouseButtonPress, start, bar->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QMouseEvent move(QEvent::MouseMove, out, bar->mapToGlobal(out), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);

    QWidget *floating = opened[0];
    ASSERT_TRUE(floating);
    EXPECT_TRUE(floating->isWindow());
    EXPECT_TRUE(floating->isVisible());
    EXPECT_EQ(w->def_PageControl->count(), 1);
    EXPECT_EQ(w->OpenScreenCount(), 2);
    EXPECT_FALSE(w->def_actLogin_Logout->isEnabled()) << "a floating screen is still open";

    // Resting away from the tab bar it stays floating; over it, it docks again.
    QTest::qWait(400);
    EXPECT_TRUE(floating->isWindow());
    const QRect zone(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    floating->move(zone.center().x() - floating->width() / 2, zone.top());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !floating->isWindow(); }, 5000));
    EXPECT_EQ(w->def_PageControl->count(), 2);
    EXPECT_EQ(w->def_PageControl->currentWidget(), floating);

    // Closing a floating screen counts as closing a screen.
    QWidget *second = w->UndockPage(0, QPoint(600, 600));
    ASSERT_TRUE(second);
    floating->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->def_actLogin_Logout->isEnabled());
    second->close();
    EXPECT_TRUE(w->def_actLogin_Logout->isEnabled());
}

TEST_F(MainWin, ItemsWhoseScreensComeLaterSaySo)
{
    grant(master, kValtriDirectAccessId, 31);
    grant(group, kValtriDirectAccessId, 2);
    auto w = newWindow();
    logIn(*w);
    w->def_actLog->trigger();
    w->def_actValtriDirect->trigger();
    w->act_checkupdate->trigger();
    w->def_actUsuario->trigger();
    EXPECT_EQ(shownTexts(),
              (QStringList{QStringLiteral("A função [Log do sistema] ainda não está disponível nesta versão do programa."),
                           QStringLiteral("A função [Valtri Direct] ainda não está disponível nesta versão do programa."),
                           QStringLiteral("A função [Verificar atualização] ainda não está disponível nesta versão do programa."),
                           QStringLiteral("Comando não executado [PluginUsuario] [Truxel.dll] ")}));

    // Once a later part supplies the screen, the item opens it.
    int logViewers = 0;
    mainWindowScreens().openLogViewer = [&](QWidget *) { ++logViewers; };
    w->def_actLog->trigger();
    mainWindowScreens().openLogViewer = {};
    EXPECT_EQ(logViewers, 1);
}

TEST_F(MainWin, SideBarTreeMirrorsUsableItems)
{
    auto w = newWindow();
    // Relatórios > Registros Entrada/Saída > Entradas, Saídas; Sintegra; Oculto.
    auto *registers = w->NewMenuItem(w->def_mnuRelatorio, QStringLiteral("mnuRegistros"),
                                     QStringLiteral("Registros Entrada/Saída"), 4010);
    auto *entries = w->NewMenuItem(registers, QStringLiteral("mnuEntradas"), QStringLiteral("&Entradas"), 4011,
                                   nullptr, QStringLiteral("PluginTeste"));
    w->NewMenuItem(registers, QStringLiteral("mnuSaidas"), QStringLiteral("Saídas"), 4012, nullptr, QStringLiteral("PluginTeste"));
    auto *sintegra = w->NewMenuItem(w->def_mnuRelatorio, QStringLiteral("mnuSintegra"), QStringLiteral("Sintegra"), 4090,
                                    nullptr, QStringLiteral("PluginTeste"));
    auto *hidden = w->NewMenuItem(w->def_mnuRelatorio, QStringLiteral("mnuOculto"), QStringLiteral("Oculto"), 4095,
                                  nullptr, QStringLiteral("PluginTeste"));
    logIn(*w);
    ASSERT_TRUE(hidden->Enabled()) << "the user's right alone";
    ASSERT_FALSE(hidden->isVisible()) << "the installation does not offer it";
    EXPECT_TRUE(entries->isEnabled());

    auto *tree = w->def_mx_OutlookBar->findChild<QTreeWidget *>(QStringLiteral("def_Treeview_2"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(w->def_mx_OutlookBar->itemText(1), QStringLiteral("Relatórios"));
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem *group = tree->topLevelItem(0);
    EXPECT_EQ(group->text(0), QStringLiteral("Registros Entrada/Saída"));
    EXPECT_EQ(TOutlookTreeView::NodeItem(group), nullptr);
    ASSERT_EQ(group->childCount(), 1) << "Saídas is disabled";
    EXPECT_EQ(group->child(0)->text(0), QStringLiteral("Entradas"));
    QTreeWidgetItem *leaf = tree->topLevelItem(1);
    EXPECT_EQ(leaf->text(0), QStringLiteral("Sintegra"));
    EXPECT_EQ(TOutlookTreeView::NodeItem(leaf), sintegra);

    // A node clicked twice runs its command twice.
    for (int i = 0; i < 2; ++i) {
        tree->setCurrentItem(leaf);
        w->OutlookTree->TreeClick(tree);
        EXPECT_EQ(tree->currentItem(), nullptr);
    }
    EXPECT_EQ(w->def_PageControl->count(), 2);
    for (const QPointer<QWidget> &s : opened)
        if (s)
            s->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    // The next user may not open Relatórios: its header stays, empty, and it is back in the bar.
    QWidget *header2 = w->def_mx_OutlookBar->widget(1);
    logins = {QStringLiteral("bia")};
    branches = {12};
    w->def_Login_Logout();
    EXPECT_TRUE(w->SessionReady());
    EXPECT_EQ(w->def_mx_OutlookBar->widget(1), header2);
    EXPECT_EQ(w->def_mx_OutlookBar->itemText(1), QStringLiteral("Relatórios"));
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(w->def_mnuRelatorio->isVisible());
    EXPECT_FALSE(w->def_mnuRelatorio->isEnabled());
}

TEST_F(MainWin, RightsRefreshTimerFollowsTheUsersStamp)
{
    touchUser(group, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    touchUser(ana, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    auto w = newWindow();
    logIn(*w);
    EXPECT_EQ(w->AccessStamp, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    w->def_SleepTimer->start();

    // Same minute: nothing is read again.
    grant(group, 501, 2);
    touchUser(ana, QDateTime(QDate(2024, 3, 1), QTime(10, 0, 40)));
    w->def_SleepTimerTimer();
    EXPECT_FALSE(other->isEnabled());
    EXPECT_TRUE(w->def_SleepTimer->isActive());

    touchUser(ana, QDateTime(QDate(2024, 3, 1), QTime(10, 1)));
    w->def_SleepTimerTimer();
    EXPECT_TRUE(other->isEnabled());
    EXPECT_TRUE(w->def_SleepTimer->isActive());

    // While a transaction is open nothing is read.
    grant(group, 501, 0);
    touchUser(ana, QDateTime(QDate(2024, 3, 2), QTime(9, 0)));
    sysDataModules->BeginWork();
    w->def_SleepTimerTimer();
    sysDataModules->CommitWork();
    EXPECT_TRUE(other->isEnabled());
}

TEST_F(MainWin, PlacementAndSettingsUnderTheMakersKey)
{
    {
        // Nothing stored (the first start): maximized on the screen it starts on.
        auto w = newWindow();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_TRUE(w->isMaximized());
        EXPECT_EQ(w->frameGeometry(), w->screen()->availableGeometry());
        w->showNormal();
        w->setGeometry(40, 60, 900, 640);
        w->def_SleepTimer->setInterval(45000);
        w->def_SleepTimer->start();
        EXPECT_TRUE(w->close());
    }
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Valtri"), QStringLiteral("Pelmora"));
    EXPECT_TRUE(s.contains(QStringLiteral("FormMain/Placement")));
    EXPECT_EQ(s.value(QStringLiteral("FormMain/def_SleepTimer.Enabled")).toBool(), true);
    {
        // A stored placement wins.
        auto w = newWindow();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_FALSE(w->isMaximized());
        EXPECT_EQ(w->geometry(), QRect(40, 60, 900, 640));
        EXPECT_TRUE(w->def_SleepTimer->isActive());
        EXPECT_EQ(w->def_SleepTimer->interval(), 45000);
        // A descendant keeping only the placement.
        w->StoredProperties.clear();
        w->close();
    }
    s.sync();
    EXPECT_TRUE(s.contains(QStringLiteral("FormMain/Placement")));
    EXPECT_FALSE(s.contains(QStringLiteral("FormMain/def_SleepTimer.Enabled")));
}

TEST_F(MainWin, HelpFollowsTheFocusedFormWhateverOrderFormsClose)
{
    auto w = newWindow();
    logIn(*w);
    action->trigger();
    action->trigger();
    auto *first = static_cast<TestScreen *>(opened[0].data());
    auto *second = static_cast<TestScreen *>(opened[1].data());
    auto *edit = new QLineEdit(second->ClientArea());
    SetHelpContext(edit, 1234);

    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_EQ(THelpViewer::instance()->CurrentPage(), QStringLiteral("1234.html"));
    EXPECT_TRUE(THelpViewer::instance()->toPlainText().contains(QStringLiteral("Não há página de ajuda para o tópico 1234")));

    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::keyClick(second->def_btnCancelar, Qt::Key_F1);
    EXPECT_EQ(THelpViewer::instance()->CurrentPage(), QStringLiteral("9999.html"));
    EXPECT_TRUE(THelpViewer::instance()->toPlainText().contains(QStringLiteral("Janela principal")));

    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    THelpViewer::instance()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::keyClick(w->def_mx_OutlookBar, Qt::Key_F1);
    EXPECT_EQ(THelpViewer::instance()->CurrentPage(), QStringLiteral("9999.html"));
    THelpViewer::instance()->close();

    THtmlHelp help(w.get());
    help.ChmFile = QStringLiteral("/opt/ajuda.chm");
    help.WinDef = QStringLiteral("principal");
    EXPECT_EQ(help.HelpPath(QStringLiteral("inicio.html")), QStringLiteral("/opt/ajuda.chm::inicio.html>principal"));
    help.SetDefaultFile(true);
    EXPECT_TRUE(help.ChmFile.isEmpty());
    qApp->setProperty("helpFile", QStringLiteral("VtPelmoraHelp.chm"));
    help.Loaded();
    EXPECT_EQ(help.ChmFile, QCoreApplication::applicationDirPath() + QStringLiteral("/VtPelmoraHelp.chm"));
    qApp->setProperty("helpFile", QVariant());
}

TEST_F(MainWin, BitmapsLoadOnce)
{
    auto w = newWindow();
    w->EnsureCreated();
    EXPECT_EQ(w->BitmapNames.size(), 11);
    EXPECT_EQ(w->def_Images.size(), 11);
    EXPECT_FALSE(w->def_actUsuario->icon().isNull());
    try {
        w->LoadBitmaps();
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("LoadBitmaps: chamada invalida"));
    }
}

} // namespace

// The reminder to back up, shown when the user leaves the program.
TEST(BackupReminder, Screenshot)
{
    TsysDlgViewAlertaBackup dlg;
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&dlg, QStringLiteral("backup_reminder.png")));
}
