#pragma once
// Tdef_sysMain, the base main window. The program's own main window derives from it and adds its
// menus and command modules. It holds:
//   - the main menu of rights items (TMenuSecurity) and the actions that run named commands of
//     the command modules in Plugins (dispatch in def_MenuClick);
//   - the page control in which every screen docks as a tab (a tab dragged out of the tab bar
//     floats; a floating screen dragged back over the tab bar docks again);
//   - the side panel (user, company, period and the side-bar tree) on screens wider than 1023
//     pixels, the status bar on narrower ones;
//   - the log-in and company flow: first activation (splash removal, log-in, company pick,
//     rights), the log-in/log-out and company-change commands, the rights refresh, the close;
//   - the answers to the service message (ServiceEvent.h) with which other modules reach the
//     context object, the data module and the main menu, or ask for the rights to be rebuilt.
//
// The session: menu commands run only while a user is logged in and a company is picked. A new
// log-in takes the previous user's rights off the menu at once; until the new user has picked a
// company the menu offers nothing but the log-in, the company pick, help and exit. The log-in and
// the company change are offered only while no screen is open, so that no screen of one user or
// company stays open under another.
//
// How descendants build their menus:
//   TsysAction *act = NewCommandAction("actEntrada", "Lançamento de NF de Entrada", 210, QKeySequence("Ctrl+E"));
//   NewMenuItem(mnuMovimentacao, "mnuEntrada", {}, 0, act, "PluginEntrada");
// and register the commands in a command module appended to Plugins (CommandModules.h).

#include "framework/mainwin/DockHost.h"
#include "framework/mainwin/MenuSecurity.h"

#include <QDateTime>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QMenuBar;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolBox;
class THtmlHelp;
class TOutlookTreeView;
class TuilPlugin;
class TuilPluginManager;

// The access id of "Utilitários > Valtri Direct..." (database/MenuAccessIds.cpp lists it).
inline constexpr int kValtriDirectAccessId = 5040;
// The access id of "Utilitários > Exportação e Importação de dados": the import books documents,
// so the item has rights of its own like every item that writes data.
inline constexpr int kExportImportAccessId = 5060;

// The screens of the base window's own items that later parts of the program supply. Until one
// is set its item says that the function is not available in this version.
struct MainWindowScreens
{
    std::function<void(QWidget *mainWindow)> openLogViewer;    // "Log do sistema"
    std::function<void(QWidget *mainWindow)> openBrowserTab;   // "Valtri Direct..."
    // "Verificar atualização": the guide, shown modally and freed.
    std::function<QDialog *(QWidget *owner)> createUpdateGuide;
};
MainWindowScreens &mainWindowScreens();

class Tdef_sysMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tdef_sysMain(QWidget *parent = nullptr);
    ~Tdef_sysMain() override;

    // --- components
    QMenuBar *def_mnuMain = nullptr;
    QTabWidget *def_PageControl = nullptr;
    QToolBar *def_ToolbarTools = nullptr;    // "Utilitários"
    QToolBar *def_ToolbarAtalho = nullptr;   // "Atalhos", filled by descendants
    QSplitter *def_Splitter = nullptr;
    QWidget *def_SizePanel = nullptr;        // the side panel, 220 pixels
    QWidget *def_panel_info_users = nullptr;
    QLabel *def_lab_usrs = nullptr;
    QLabel *def_labLoginLogout = nullptr;
    QLabel *def_labSelEmpresa = nullptr;
    QToolBox *def_mx_OutlookBar = nullptr;
    QWidget *def_empInfo = nullptr;
    QLabel *def_lab_banco = nullptr;
    QLabel *def_lab_periodo = nullptr;
    QLabel *def_lab_nome_empresa = nullptr;
    QStatusBar *def_StatusBar = nullptr;
    QList<QIcon> def_Images;
    QList<QIcon> def_16X16;
    TuilPluginManager *def_PluginManager = nullptr;
    QTimer *def_SleepTimer = nullptr;
    THtmlHelp *def_HtmlHelp = nullptr;

    // --- menu
    TMenuSecurity *def_mnuCadastro = nullptr;
    TMenuSecurity *def_mnuEmpresasFiliais = nullptr;
    TMenuSecurity *def_mnuUsuario = nullptr;
    TMenuSecurity *def_mnuRelatorio = nullptr;
    QAction *def_mnuUtilitario = nullptr;
    TMenuSecurity *ValtriDirect1 = nullptr;   // "Valtri Direct...", access id kValtriDirectAccessId
    TMenuSecurity *ExportImport1 = nullptr;   // "Exportação e Importação de dados", kExportImportAccessId
    QAction *def_mnuSelecaoSistema = nullptr;
    QAction *def_mnuAjuda = nullptr;
    QAction *def_mnuSair = nullptr;
    // --- actions
    TsysAction *def_actUsuario = nullptr;
    QAction *def_actLogin_Logout = nullptr;
    QAction *def_actSelecionarEmpresa = nullptr;
    TsysAction *def_actExport_Import = nullptr;
    QAction *def_actLog = nullptr;
    TsysAction *def_actValtriDirect = nullptr;
    QAction *act_checkupdate = nullptr;
    QAction *def_actSobre = nullptr;
    QAction *def_actCloseApp = nullptr;
    QAction *def_actToolbarTools = nullptr;
    QAction *def_actToolbarAtalho = nullptr;

    // --- fields
    // The command modules the dispatch searches, in order (not owned).
    QList<TuilPlugin *> Plugins;
    QStringList BitmapNames;
    std::unique_ptr<QList<QPixmap>> BitmapHandles;   // null before LoadBitmaps
    QDateTime AccessStamp;   // the user's DT_UPDATE when the rights were last built
    std::unique_ptr<TOutlookTreeView> OutlookTree;
    // The settings kept with the window's placement ("<object>.<property>" of actions and of the
    // rights timer); a descendant may empty the list.
    QStringList StoredProperties;

    // --- virtual steps
    virtual bool SelEmp();
    virtual void LoadBitmaps();
    virtual void ListBitmapNames();
    virtual void FreeBitmaps();
    virtual void RefreshCompanyProperties();
    virtual void RefreshAccess(bool full);
    virtual void SystemNotify(int code);
    virtual void AfterLogin();

    // Creation steps that need the descendant's overrides (bitmaps, placement, layout). Run once,
    // before the window is first shown; descendants extend def_FormCreate and call it first.
    void EnsureCreated();

    // --- the session
    // The first activation: splash removed, log-in, company pick and rights. A refused or
    // cancelled log-in, or a cancelled company pick, ends the program.
    void FirstActivation();
    // The log-in/log-out command.
    void def_Login_Logout();
    // The company-change command (the result of the pick is not needed).
    void def_SelEmpresaClick();
    // A user is logged in.
    bool LoggedIn() const;
    // A user is logged in and has picked a company: menu commands may run.
    bool SessionReady() const;
    // The window has been asked to close because the program ends.
    bool Ending() const { return m_ending; }

    // --- commands
    // The dispatch (MenuDispatch.h); raises SysError, also when no session is ready.
    void def_MenuClick(QObject *sender);
    // The same for menu and tool bar signals: a failure is shown as an error box.
    void RunMenuClick(QObject *sender);
    // An action of the action list that runs the command of the first menu item bound to it.
    TsysAction *NewCommandAction(const QString &name, const QString &caption, int tag,
                                 const QKeySequence &shortcut = {}, int imageIndex = -1);
    // A rights item under parent (the menu bar when parent is null), before `before` when given.
    // Bound to action when given (the action's caption is shown); a leaf without action runs its
    // own command. pluginId and pluginFile default to the built-in module.
    TMenuSecurity *NewMenuItem(QAction *parent, const QString &name, const QString &caption, int tag,
                               QAction *action = nullptr, const QString &commandId = {},
                               const QString &pluginId = QStringLiteral("100"),
                               const QString &pluginFile = QStringLiteral("Truxel.dll"), QAction *before = nullptr);
    // The action's image from def_Images (also when the images are loaded later).
    void SetActionImage(QAction *action, int imageIndex);

    // --- screens
    // Docks a screen as the new, active tab (the screen's caption is the tab's).
    void DockForm(QWidget *form);
    // Takes a tab out of the page control as a floating window at a point of the screen.
    QWidget *UndockPage(int index, const QPoint &globalPos);
    // Docked and floating screens.
    int OpenScreenCount() const;
    bool IsScreen(const QWidget *form) const;
    // The look while screens are open (button-face colour, side-panel labels off) or not
    // (white, labels on).
    void SetDockedLook(bool docked);
    QColor WindowColour() const;

    // --- texts shown
    // " mmmm 'de' yyyy" of the working month: " março de 2024".
    static QString PeriodText(int year, int month);
    // "A função [<function>] ainda não está disponível nesta versão do programa."
    static void ShowNotAvailable(const QString &function);
    QString StatusPanelText(int panel) const;

    // --- handlers
    void About();
    void act_checkupdateExecute();
    void def_Log();
    void def_actValtriDirectExecute();
    virtual void ExportImport();
    void def_actCloseAppExecute();
    void def_MenuToolsClick(QAction *sender);
    void def_CloseTools();
    void def_SleepTimerTimer();

protected:
    virtual void def_FormCreate();
    virtual void def_FormClose();
    // The close question; false keeps the window open.
    virtual bool FormCloseQuery();
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    // Answers a service code; false for codes it does not know (the answer stays 0).
    virtual bool ServiceMessage(int code, quintptr &result);
    QMenu *createPopupMenu() override;

private:
    friend void AfterDockedFormClose(Tdef_sysMain *mainWindow, QWidget *closingForm);
    friend class TsysPageControl;
    void buildMenu();
    void buildSidePanel();
    void buildStatusBar();
    void applyLayout();
    void applyImages();
    void endProgram();
    void clearSession();
    void showSessionTexts();
    void updateSessionActions();
    void screenGone();
    void watchFloating(QWidget *form);
    void tryRedock(QWidget *form);
    bool closeAllScreens();
    void saveSettings();
    void restoreSettings();
    // Sizes the side panel to its widest node (within a third of the window), unless the user
    // has given it a width, which is kept from run to run.
    void fitSidePanel();
    int m_sidePanelWidth = 0;   // the width the user gave the panel; 0: none
    QString settingsGroup() const;
    QDateTime readAccessStamp() const;

    QList<QWidget *> m_panels;
    QList<QPointer<QWidget>> m_floating;
    // The program's main window is where the reports and previews dock (see DockHost.h).
    class WindowDockHost : public DockHost
    {
    public:
        explicit WindowDockHost(Tdef_sysMain *window) : m_window(window) {}
        void dockAsTab(QWidget *window, const QString &caption) override;
        void afterDockedFormClose(QWidget *closingForm) override;

    private:
        Tdef_sysMain *m_window;
    };
    std::unique_ptr<WindowDockHost> m_dockHost;
    bool m_created = false;
    bool m_activated = false;
    bool m_firstLoginDone = false;
    bool m_companyChosen = false;
    bool m_loggedIn = false;
    bool m_ending = false;
    bool m_docked = false;
};

// The program's main window, once created.
Tdef_sysMain *MainWindow();

// Called by every screen's close (with itself as closingForm when it can) and by the page control
// when a screen leaves it: when no other screen stays open, the main window gets back its white
// colour and its side-panel labels. A closing form that is not a screen (a picker shown modally)
// changes nothing.
void AfterDockedFormClose(Tdef_sysMain *mainWindow, QWidget *closingForm = nullptr);

// Screens built to be dockable by dragging (the dialog, register and report bases).
void SetDockable(QWidget *form, bool dockable);
bool IsDockable(const QWidget *form);
