#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/ScreenFactory.h"

#include "framework/login/GatrelLibrary.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/DbError.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/CompanyPickDialog.h"
#include "framework/mainwin/BackupReminder.h"
#include "framework/routines/Errors.h"
#include "framework/mainwin/HtmlHelp.h"
#include "framework/login/LoginHook.h"
#include "framework/mainwin/MenuDispatch.h"
#include "framework/mainwin/MenuRights.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/mainwin/ScreenWidth.h"
#include "framework/datamodule/ServiceEvent.h"
#include "framework/mainwin/SideBarTree.h"
#include "framework/mainwin/CommandModules.h"
#include "framework/mainwin/CommandModuleManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QVBoxLayout>

namespace {

QPointer<Tdef_sysMain> g_mainWindow;

const char kDockableProperty[] = "sysDockable";
const char kImageIndexProperty[] = "ImageIndex";
const char kRedockTimer[] = "sysRedockTimer";

// One panel of the status bar: an optional image, then a line of text, vertically centred.
class StatusPanel : public QWidget
{
public:
    StatusPanel(int width, QWidget *parent) : QWidget(parent)
    {
        setFixedWidth(width);
        setMinimumHeight(20);
    }
    QString text;
    QIcon icon;
    bool drawn = true;   // the window paints it only on narrow screens

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!drawn)
            return;
        QPainter p(this);
        QRect r = rect().adjusted(3, 0, -3, 0);
        if (!icon.isNull()) {
            const int side = 16;
            icon.paint(&p, QRect(r.left(), r.center().y() - side / 2, side, side));
            r.setLeft(r.left() + side + 4);
        }
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
    }
};

// The standard pictures standing in for the program's own bitmaps img0 to img10.
QPixmap builtInBitmap(const QString &name, QStyle *style)
{
    static const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_DirHomeIcon,          // 0 users
        QStyle::SP_DriveHDIcon,          // 1 database
        QStyle::SP_FileIcon,             // 2
        QStyle::SP_DialogSaveButton,     // 3
        QStyle::SP_DialogOpenButton,     // 4
        QStyle::SP_FileDialogNewFolder,  // 5
        QStyle::SP_BrowserReload,        // 6
        QStyle::SP_MessageBoxQuestion,   // 7 help
        QStyle::SP_ComputerIcon,         // 8 workstation
        QStyle::SP_ArrowRight,           // 9 log-in/log-out
        QStyle::SP_MessageBoxInformation // 10 about
    };
    if (name.startsWith(QLatin1String("img"))) {
        bool ok = false;
        const int n = name.mid(3).toInt(&ok);
        if (ok && n >= 0 && n < int(std::size(pictures)))
            return style->standardIcon(pictures[n]).pixmap(16, 16);
    }
    QPixmap empty(16, 16);
    empty.fill(Qt::transparent);
    return empty;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The page control: a tab dragged out of the tab bar leaves it as a floating window.

class TsysDockTabBar : public QTabBar
{
public:
    TsysDockTabBar(Tdef_sysMain *main, QTabWidget *pages, QWidget *parent)
        : QTabBar(parent), m_main(main), m_pages(pages) {}

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        m_dragged = nullptr;
        if (e->button() == Qt::LeftButton) {
            const int index = tabAt(e->position().toPoint());
            if (index >= 0)
                m_dragged = m_pages->widget(index);
        }
        QTabBar::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        const QRect keep = rect().adjusted(-24, -24, 24, 24);
        if (m_dragged && (e->buttons() & Qt::LeftButton) && !keep.contains(e->position().toPoint())) {
            QWidget *form = m_dragged;
            m_dragged = nullptr;
            // End the tab bar's own drag before the tab goes.
            QMouseEvent release(QEvent::MouseButtonRelease, e->position(), e->globalPosition(), Qt::LeftButton,
                                Qt::NoButton, e->modifiers());
            QTabBar::mouseReleaseEvent(&release);
            const int index = m_pages->indexOf(form);
            if (index >= 0 && IsDockable(form))
                m_main->UndockPage(index, e->globalPosition().toPoint());
            return;
        }
        QTabBar::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        m_dragged = nullptr;
        QTabBar::mouseReleaseEvent(e);
    }

private:
    Tdef_sysMain *m_main;
    QTabWidget *m_pages;
    QPointer<QWidget> m_dragged;
};

class TsysPageControl : public QTabWidget
{
public:
    TsysPageControl(Tdef_sysMain *main, QWidget *parent) : QTabWidget(parent)
    {
        setTabBar(new TsysDockTabBar(main, this, this));
        setDocumentMode(true);
        setMovable(true);
        setTabsClosable(true);
        connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) {
            if (QWidget *form = widget(index))
                form->close();
        });
    }
    // The tab bar, or the top strip of the page control while it has no tab: where a floating
    // screen is dropped to dock again.
    QRect dropZone() const
    {
        if (count() > 0 && tabBar()->isVisible() && tabBar()->height() > 0)
            return QRect(tabBar()->mapToGlobal(QPoint(0, 0)), QSize(width(), tabBar()->height()));
        return QRect(mapToGlobal(QPoint(0, 0)), QSize(width(), 30));
    }
};

// ---------------------------------------------------------------------------------------------

MainWindowScreens &mainWindowScreens()
{
    static MainWindowScreens screens;
    return screens;
}

Tdef_sysMain *MainWindow()
{
    return g_mainWindow.data();
}

void SetDockable(QWidget *form, bool dockable)
{
    if (form)
        form->setProperty(kDockableProperty, dockable);
}

bool IsDockable(const QWidget *form)
{
    return form && form->property(kDockableProperty).toBool();
}

Tdef_sysMain::Tdef_sysMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("def_sysMain"));
    if (!g_mainWindow) {
        g_mainWindow = this;
        m_dockHost = std::make_unique<WindowDockHost>(this);
        setMainWindowDockHost(m_dockHost.get());
    }
    SetHelpContext(this, 9999);

    def_mnuMain = menuBar();
    def_mnuMain->setObjectName(QStringLiteral("def_mnuMain"));

    def_PageControl = new TsysPageControl(this, this);
    def_PageControl->setObjectName(QStringLiteral("def_PageControl"));
    def_PageControl->setAutoFillBackground(true);

    def_PluginManager = new TuilPluginManager(this);
    def_PluginManager->setObjectName(QStringLiteral("def_PluginManager"));
    def_PluginManager->SetExtension(QStringLiteral("dll"));

    def_SleepTimer = new QTimer(this);
    def_SleepTimer->setObjectName(QStringLiteral("def_SleepTimer"));
    def_SleepTimer->setInterval(30000);
    connect(def_SleepTimer, &QTimer::timeout, this, &Tdef_sysMain::def_SleepTimerTimer);

    def_HtmlHelp = new THtmlHelp(this);
    OutlookTree = std::make_unique<TOutlookTreeView>();

    StoredProperties = {QStringLiteral("def_actToolbarAtalho.Checked"), QStringLiteral("def_actToolbarTools.Checked"),
                        QStringLiteral("def_ToolbarAtalho.Dock"),       QStringLiteral("def_ToolbarTools.Dock"),
                        QStringLiteral("def_SleepTimer.Enabled"),       QStringLiteral("def_SleepTimer.Interval")};

    buildMenu();
    buildSidePanel();
    buildStatusBar();

    def_Splitter = new QSplitter(Qt::Horizontal, this);
    def_Splitter->setObjectName(QStringLiteral("def_Splitter"));
    def_Splitter->addWidget(def_SizePanel);
    def_Splitter->addWidget(def_PageControl);
    def_Splitter->setStretchFactor(1, 1);
    def_Splitter->setSizes({260, 800});
    def_Splitter->setChildrenCollapsible(false);
    connect(def_Splitter, &QSplitter::splitterMoved, this, [this] { m_sidePanelWidth = def_Splitter->sizes().value(0); });
    setCentralWidget(def_Splitter);

    if (sysControl) {
        setWindowTitle(sysControl->Title + QStringLiteral(" - ") + sysControl->Version);
        def_actCloseApp->setText(QStringLiteral("Finalizar %1").arg(sysControl->Title));
        def_PluginManager->SetPluginFolder(sysControl->Plugins);
    }
    // The check connection has done its work once the window exists.
    if (sysDataModules)
        sysDataModules->ValtConection->Close();

    SetDockedLook(false);
    updateSessionActions();
}

Tdef_sysMain::~Tdef_sysMain()
{
    if (m_dockHost)
        setMainWindowDockHost(nullptr);
    // Floating screens are windows of their own; they go with the main window.
    for (const QPointer<QWidget> &f : std::as_const(m_floating))
        delete f.data();
}

// ---------------------------------------------------------------------------------------------
// Building

TsysAction *Tdef_sysMain::NewCommandAction(const QString &name, const QString &caption, int tag,
                                           const QKeySequence &shortcut, int imageIndex)
{
    auto *a = new TsysAction(caption, this);
    a->setObjectName(name);
    a->Tag = tag;
    a->setShortcut(shortcut);
    // Off until the rights of the item that owns it enable it.
    a->setEnabled(false);
    addAction(a);
    SetActionImage(a, imageIndex);
    connect(a, &QAction::triggered, this, [this, a] { RunMenuClick(a); });
    return a;
}

TMenuSecurity *Tdef_sysMain::NewMenuItem(QAction *parent, const QString &name, const QString &caption, int tag,
                                         QAction *action, const QString &commandId, const QString &pluginId,
                                         const QString &pluginFile, QAction *before)
{
    QWidget *container = def_mnuMain;
    if (parent) {
        if (auto *group = qobject_cast<TMenuSecurity *>(parent))
            container = group->SubMenu(true);
        else if (QMenu *m = QMenu::menuInAction(parent))
            container = m;
    }
    auto *item = new TMenuSecurity(caption, this);
    item->setObjectName(name);
    item->Tag = tag;
    item->CommandID = commandId;
    item->PluginID = pluginId;
    item->PluginFile = pluginFile;
    if (action)
        item->SetAction(action);
    container->insertAction(before, item);
    connect(item, &QAction::triggered, this, [this, item] {
        // An item bound to an action runs it (the action's handler dispatches); a group opens.
        if (!item->Action() && !QMenu::menuInAction(item))
            RunMenuClick(item);
    });
    return item;
}

void Tdef_sysMain::SetActionImage(QAction *action, int imageIndex)
{
    if (!action || imageIndex < 0)
        return;
    action->setProperty(kImageIndexProperty, imageIndex);
    if (imageIndex < def_Images.size())
        action->setIcon(def_Images.at(imageIndex));
}

void Tdef_sysMain::buildMenu()
{
    auto plainAction = [this](const QString &name, const QString &caption, const QKeySequence &shortcut = {}) {
        auto *a = new QAction(caption, this);
        a->setObjectName(name);
        a->setShortcut(shortcut);
        addAction(a);
        return a;
    };
    auto plainGroup = [](QMenu *menu, const QString &name) {
        QAction *a = menu->menuAction();
        a->setObjectName(name);
        menu->setObjectName(name + QStringLiteral("Menu"));
        return a;
    };

    // Cadastro
    def_mnuCadastro = NewMenuItem(nullptr, QStringLiteral("def_mnuCadastro"), QStringLiteral("Cadastro"), 910);
    def_mnuCadastro->SubMenu(true);
    def_mnuEmpresasFiliais = NewMenuItem(def_mnuCadastro, QStringLiteral("def_mnuEmpresasFiliais"),
                                         QStringLiteral("&Empresas/Filiais"), 0);
    def_actUsuario = NewCommandAction(QStringLiteral("def_actUsuario"), QStringLiteral("Grupos/&Usuários"), 915,
                                      QKeySequence(QStringLiteral("Ctrl+Alt+U")), 0);
    def_mnuUsuario = NewMenuItem(def_mnuCadastro, QStringLiteral("def_mnuUsuario"), {}, 0, def_actUsuario,
                                 QStringLiteral("PluginUsuario"));
    def_mnuUsuario->TypeAcess = tsDatabase;

    // Relatórios
    def_mnuRelatorio = NewMenuItem(nullptr, QStringLiteral("def_mnuRelatorio"), QStringLiteral("Relatórios"), 4000);
    def_mnuRelatorio->SubMenu(true);

    // Utilitários
    QMenu *utilities = def_mnuMain->addMenu(QStringLiteral("Utilitários"));
    def_mnuUtilitario = plainGroup(utilities, QStringLiteral("def_mnuUtilitario"));
    QMenu *selections = utilities->addMenu(QStringLiteral("Seleções do Sistema"));
    def_mnuSelecaoSistema = plainGroup(selections, QStringLiteral("def_mnuSelecaoSistema"));
    def_actLogin_Logout = plainAction(QStringLiteral("def_actLogin_Logout"), QStringLiteral("Login/Logout"),
                                      QKeySequence(QStringLiteral("Ctrl+Alt+X")));
    SetActionImage(def_actLogin_Logout, 9);
    def_actSelecionarEmpresa = plainAction(QStringLiteral("def_actSelecionarEmpresa"),
                                           QStringLiteral("Selecionar Empresa"), QKeySequence(QStringLiteral("Ctrl+Alt+E")));
    selections->addAction(def_actLogin_Logout);
    selections->addAction(def_actSelecionarEmpresa);
    // The export and import of fiscal data: the import books documents, so rights of its own.
    def_actExport_Import = new TsysAction(QStringLiteral("Exportação e Importação de dados"), this);
    def_actExport_Import->setObjectName(QStringLiteral("def_actExport_Import"));
    def_actExport_Import->Tag = kExportImportAccessId;
    def_actExport_Import->setEnabled(false);   // until the item's rights enable it
    addAction(def_actExport_Import);
    ExportImport1 = NewMenuItem(def_mnuUtilitario, QStringLiteral("ExportImport1"), {}, 0, def_actExport_Import);
    def_actLog = plainAction(QStringLiteral("Logdosistema1"), QStringLiteral("Log do sistema"));
    utilities->addAction(def_actLog);
    // The maker's site in a tab: shown, and with rights of its own like every item that opens a
    // screen.
    auto *browser = new TsysAction(QStringLiteral("Valtri Direct..."), this);
    browser->setObjectName(QStringLiteral("def_actValtriDirect"));
    browser->Tag = kValtriDirectAccessId;
    browser->setEnabled(false);   // until the item's rights enable it
    addAction(browser);
    def_actValtriDirect = browser;
    ValtriDirect1 = NewMenuItem(def_mnuUtilitario, QStringLiteral("ValtriDirect1"), {}, 0, browser);

    // Ajuda
    QMenu *help = def_mnuMain->addMenu(QStringLiteral("Ajuda"));
    def_mnuAjuda = plainGroup(help, QStringLiteral("def_mnuAjuda"));
    act_checkupdate = plainAction(QStringLiteral("act_checkupdate"), QStringLiteral("Verificar atualização"));
    help->addAction(act_checkupdate);
    def_actSobre = plainAction(QStringLiteral("def_actSobre"), QStringLiteral("Sobre o Sistema"));
    SetActionImage(def_actSobre, 10);
    help->addAction(def_actSobre);

    // Sair
    QMenu *leave = def_mnuMain->addMenu(QStringLiteral("Sair"));
    def_mnuSair = plainGroup(leave, QStringLiteral("def_mnuSair"));
    def_actCloseApp = plainAction(QStringLiteral("def_actCloseApp"), QStringLiteral("Finalizar %1").arg(QString()));
    leave->addAction(def_actCloseApp);

    connect(def_actLogin_Logout, &QAction::triggered, this, &Tdef_sysMain::def_Login_Logout);
    connect(def_actSelecionarEmpresa, &QAction::triggered, this, &Tdef_sysMain::def_SelEmpresaClick);
    connect(def_actExport_Import, &QAction::triggered, this, &Tdef_sysMain::ExportImport);
    connect(def_actLog, &QAction::triggered, this, &Tdef_sysMain::def_Log);
    connect(def_actValtriDirect, &QAction::triggered, this, &Tdef_sysMain::def_actValtriDirectExecute);
    connect(act_checkupdate, &QAction::triggered, this, &Tdef_sysMain::act_checkupdateExecute);
    connect(def_actSobre, &QAction::triggered, this, &Tdef_sysMain::About);
    connect(def_actCloseApp, &QAction::triggered, this, &Tdef_sysMain::def_actCloseAppExecute);

    // Tool bars
    def_ToolbarTools = addToolBar(QStringLiteral("Utilitários"));
    def_ToolbarTools->setObjectName(QStringLiteral("def_ToolbarTools"));
    def_ToolbarAtalho = addToolBar(QStringLiteral("Atalhos"));
    def_ToolbarAtalho->setObjectName(QStringLiteral("def_ToolbarAtalho"));
    def_ToolbarAtalho->hide();
    for (QToolBar *t : {def_ToolbarTools, def_ToolbarAtalho})
        t->setAllowedAreas(Qt::TopToolBarArea | Qt::RightToolBarArea);
    auto *helpAction = plainAction(QStringLiteral("def_actHelp"), QStringLiteral("Ajuda"));
    SetActionImage(helpAction, 7);
    connect(helpAction, &QAction::triggered, this, [this] { def_HtmlHelp->ShowContents(); });
    def_ToolbarTools->addAction(def_actUsuario);
    def_ToolbarTools->addAction(helpAction);
    def_ToolbarTools->addAction(def_actSobre);

    def_actToolbarTools = plainAction(QStringLiteral("def_actToolbarTools"), QStringLiteral("Utilitários"));
    def_actToolbarAtalho = plainAction(QStringLiteral("def_actToolbarAtalho"), QStringLiteral("Atalhos"));
    for (QAction *a : {def_actToolbarTools, def_actToolbarAtalho}) {
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a] { def_MenuToolsClick(a); });
    }
    def_actToolbarTools->setChecked(true);
    for (QToolBar *t : {def_ToolbarTools, def_ToolbarAtalho})
        connect(t, &QToolBar::visibilityChanged, this, [this] {
            if (isVisible())
                def_CloseTools();
        });
}

void Tdef_sysMain::buildSidePanel()
{
    def_SizePanel = new QWidget(this);
    def_SizePanel->setObjectName(QStringLiteral("def_SizePanel"));
    def_SizePanel->setMinimumWidth(160);
    auto *layout = new QVBoxLayout(def_SizePanel);
    layout->setContentsMargins(4, 4, 4, 4);

    def_panel_info_users = new QWidget(def_SizePanel);
    def_panel_info_users->setObjectName(QStringLiteral("def_panel_info_users"));
    auto *users = new QVBoxLayout(def_panel_info_users);
    users->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("<b>Conectado Como</b>"), def_panel_info_users);
    auto *picture = new QLabel(def_panel_info_users);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(32, 32));
    def_lab_usrs = new QLabel(def_panel_info_users);
    def_lab_usrs->setObjectName(QStringLiteral("def_lab_usrs"));
    QFont bold = def_lab_usrs->font();
    bold.setBold(true);
    def_lab_usrs->setFont(bold);
    auto *who = new QHBoxLayout;
    who->addWidget(picture);
    who->addWidget(def_lab_usrs, 1);
    def_labLoginLogout = new QLabel(QStringLiteral("<a href=\"login\">Login/Logout</a>"), def_panel_info_users);
    def_labLoginLogout->setObjectName(QStringLiteral("def_labLoginLogout"));
    def_labSelEmpresa = new QLabel(QStringLiteral("<a href=\"empresa\">Selecionar Empresa</a>"), def_panel_info_users);
    def_labSelEmpresa->setObjectName(QStringLiteral("def_labSelEmpresa"));
    connect(def_labLoginLogout, &QLabel::linkActivated, this, &Tdef_sysMain::def_Login_Logout);
    connect(def_labSelEmpresa, &QLabel::linkActivated, this, &Tdef_sysMain::def_SelEmpresaClick);
    users->addWidget(title);
    users->addLayout(who);
    users->addWidget(def_labLoginLogout);
    users->addWidget(def_labSelEmpresa);
    layout->addWidget(def_panel_info_users);

    def_mx_OutlookBar = new QToolBox(def_SizePanel);
    def_mx_OutlookBar->setObjectName(QStringLiteral("def_mx_OutlookBar"));
    layout->addWidget(def_mx_OutlookBar, 1);

    def_empInfo = new QWidget(def_SizePanel);
    def_empInfo->setObjectName(QStringLiteral("def_empInfo"));
    auto *info = new QVBoxLayout(def_empInfo);
    info->setContentsMargins(0, 0, 0, 0);
    def_lab_banco = new QLabel(QStringLiteral("FireBird"), def_empInfo);
    def_lab_banco->setObjectName(QStringLiteral("def_lab_banco"));
    def_lab_periodo = new QLabel(def_empInfo);
    def_lab_periodo->setObjectName(QStringLiteral("def_lab_periodo"));
    def_lab_nome_empresa = new QLabel(def_empInfo);
    def_lab_nome_empresa->setObjectName(QStringLiteral("def_lab_nome_empresa"));
    def_lab_nome_empresa->setWordWrap(true);
    info->addWidget(def_lab_banco);
    info->addWidget(def_lab_periodo);
    info->addWidget(def_lab_nome_empresa);
    layout->addWidget(def_empInfo);
}

void Tdef_sysMain::buildStatusBar()
{
    def_StatusBar = statusBar();
    def_StatusBar->setObjectName(QStringLiteral("def_StatusBar"));
    def_StatusBar->setSizeGripEnabled(false);
    const int widths[] = {300, 100, 100, 100, 50};
    for (int i = 0; i < 5; ++i) {
        auto *panel = new StatusPanel(widths[i], def_StatusBar);
        panel->setObjectName(QStringLiteral("def_StatusPanel%1").arg(i));
        // The last panel runs to the end of the bar, as a status bar's last part does.
        if (i == 4) {
            panel->setMinimumWidth(widths[i]);
            panel->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        def_StatusBar->addWidget(panel, i == 4 ? 1 : 0);
        m_panels.append(panel);
    }
}

QString Tdef_sysMain::StatusPanelText(int panel) const
{
    if (panel < 0 || panel >= m_panels.size())
        return {};
    auto *p = static_cast<StatusPanel *>(m_panels.at(panel));
    return p->drawn ? p->text : QString();
}

void Tdef_sysMain::applyLayout()
{
    const bool narrow = IsNarrowScreen();
    def_SizePanel->setVisible(!narrow);
    for (QWidget *w : std::as_const(m_panels))
        static_cast<StatusPanel *>(w)->drawn = narrow;
    auto panel = [this](int i) { return static_cast<StatusPanel *>(m_panels.at(i)); };
    if (narrow) {
        if (panel(0)->text.isEmpty())
            panel(0)->text = QStringLiteral("<<nenhuma empresa selecionada >>");
        panel(2)->icon = def_Images.value(1);
        panel(2)->text = GetServerTypeName();
        panel(3)->icon = def_Images.value(8);
    }
    def_StatusBar->update();
}

void Tdef_sysMain::applyImages()
{
    for (QAction *a : findChildren<QAction *>()) {
        bool ok = false;
        const int index = a->property(kImageIndexProperty).toInt(&ok);
        if (ok && index >= 0 && index < def_Images.size())
            a->setIcon(def_Images.at(index));
    }
}

// ---------------------------------------------------------------------------------------------
// Creation

void Tdef_sysMain::EnsureCreated()
{
    if (m_created)
        return;
    m_created = true;
    def_FormCreate();
}

void Tdef_sysMain::def_FormCreate()
{
    def_HtmlHelp->Loaded();
    setWindowIcon(QApplication::windowIcon());
    LoadBitmaps();
    applyImages();
    def_16X16 = {style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_FileIcon)};
    restoreSettings();
    def_mx_OutlookBar->setBackgroundRole(QPalette::Window);
    applyLayout();
}

void Tdef_sysMain::ListBitmapNames()
{
    BitmapNames.clear();
    for (int i = 0; i <= 10; ++i)
        BitmapNames.append(QStringLiteral("img%1").arg(i));
}

void Tdef_sysMain::LoadBitmaps()
{
    if (BitmapHandles)
        RaiseSysError(QStringLiteral("LoadBitmaps: chamada invalida"));
    ListBitmapNames();
    BitmapHandles = std::make_unique<QList<QPixmap>>();
    for (const QString &name : std::as_const(BitmapNames)) {
        QPixmap pm(QStringLiteral(":/bitmaps/%1.png").arg(name));
        if (pm.isNull()) {
            pm = QPixmap(QStringLiteral(":/bitmaps/%1.bmp").arg(name));
            // The bitmaps are drawn on fuchsia, which is their transparent colour.
            if (!pm.isNull())
                pm.setMask(pm.createMaskFromColor(QColor(255, 0, 255)));
        }
        if (pm.isNull())
            pm = builtInBitmap(name, style());
        BitmapHandles->append(pm);
        // Image indexes follow the list order, which the actions' image indexes rely on.
        def_Images.append(QIcon(pm));
    }
}

void Tdef_sysMain::FreeBitmaps()
{
    BitmapHandles.reset();
}

void Tdef_sysMain::fitSidePanel()
{
    const QList<int> sizes = def_Splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    int width = m_sidePanelWidth;
    if (width <= 0) {
        // The panel's margins and the outlook bar's frame around the widest node.
        const int needed = OutlookTree->WidestNode() + 24;
        const int limit = qMax(260, qMax(total, this->width()) / 3);
        width = qBound(260, needed, limit);
    }
    def_Splitter->setSizes({width, qMax(total - width, 400)});
}

QString Tdef_sysMain::settingsGroup() const
{
    return QStringLiteral("FormMain");
}

void Tdef_sysMain::restoreSettings()
{
    // With no stored placement (the first start on this machine) the window opens maximized
    // on the screen it starts on: its natural size leaves the side-bar tree a few rows high.
    if (!sysControl || sysControl->SystemName.isEmpty()) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Valtri"), sysControl->SystemName);
    s.beginGroup(settingsGroup());
    if (!s.contains(QStringLiteral("Placement"))
        || !restoreGeometry(s.value(QStringLiteral("Placement")).toByteArray()))
        setWindowState(windowState() | Qt::WindowMaximized);
    if (StoredProperties.contains(QStringLiteral("def_ToolbarTools.Dock"))
        || StoredProperties.contains(QStringLiteral("def_ToolbarAtalho.Dock")))
        if (s.contains(QStringLiteral("Docks")))
            restoreState(s.value(QStringLiteral("Docks")).toByteArray());
    auto stored = [&](const char *key) {
        const QString k = QString::fromLatin1(key);
        return StoredProperties.contains(k) && s.contains(k) ? s.value(k) : QVariant();
    };
    // The side panel's width as the user left it.
    if (const int w = s.value(QStringLiteral("SidePanel")).toInt(); w > 0) {
        m_sidePanelWidth = w;
        fitSidePanel();
    }
    if (QVariant v = stored("def_actToolbarAtalho.Checked"); v.isValid())
        def_actToolbarAtalho->setChecked(v.toBool());
    if (QVariant v = stored("def_actToolbarTools.Checked"); v.isValid())
        def_actToolbarTools->setChecked(v.toBool());
    if (QVariant v = stored("def_SleepTimer.Interval"); v.isValid() && v.toInt() > 0)
        def_SleepTimer->setInterval(v.toInt());
    if (QVariant v = stored("def_SleepTimer.Enabled"); v.isValid()) {
        if (v.toBool())
            def_SleepTimer->start();
        else
            def_SleepTimer->stop();
    }
}

void Tdef_sysMain::saveSettings()
{
    if (!sysControl || sysControl->SystemName.isEmpty())
        return;
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Valtri"), sysControl->SystemName);
    s.beginGroup(settingsGroup());
    s.remove(QString());
    s.setValue(QStringLiteral("Placement"), saveGeometry());
    if (m_sidePanelWidth > 0)
        s.setValue(QStringLiteral("SidePanel"), m_sidePanelWidth);
    if (StoredProperties.contains(QStringLiteral("def_ToolbarTools.Dock"))
        || StoredProperties.contains(QStringLiteral("def_ToolbarAtalho.Dock")))
        s.setValue(QStringLiteral("Docks"), saveState());
    const QList<QPair<QString, QVariant>> values = {
        {QStringLiteral("def_actToolbarAtalho.Checked"), def_actToolbarAtalho->isChecked()},
        {QStringLiteral("def_actToolbarTools.Checked"), def_actToolbarTools->isChecked()},
        {QStringLiteral("def_SleepTimer.Enabled"), def_SleepTimer->isActive()},
        {QStringLiteral("def_SleepTimer.Interval"), def_SleepTimer->interval()},
    };
    for (const auto &v : values)
        if (StoredProperties.contains(v.first))
            s.setValue(v.first, v.second);
}

// ---------------------------------------------------------------------------------------------
// The session

bool Tdef_sysMain::LoggedIn() const
{
    return m_loggedIn && sysControl && sysControl->UserId != 0;
}

bool Tdef_sysMain::SessionReady() const
{
    return LoggedIn() && m_companyChosen;
}

void Tdef_sysMain::FirstActivation()
{
    m_activated = true;
    if (m_firstLoginDone || m_ending)
        return;
    EnsureCreated();
    def_ToolbarAtalho->setVisible(!def_ToolbarAtalho->actions().isEmpty());
    def_CloseTools();
    GatrelRemoveSplash();
    bool waitCursor = false;
    try {
        if (sysLogin(this)) {
            m_loggedIn = true;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            waitCursor = true;
            AfterLogin();
        } else {
            // Nobody logged in: the program ends.
            endProgram();
        }
    } catch (const std::exception &e) {
        if (waitCursor) {
            QApplication::restoreOverrideCursor();
            waitCursor = false;
        }
        ShowError(errorText(e));
        endProgram();
    }
    if (waitCursor)
        QApplication::restoreOverrideCursor();
    FreeGatrel();
}

void Tdef_sysMain::AfterLogin()
{
    const bool first = !m_firstLoginDone;
    m_firstLoginDone = true;
    m_loggedIn = true;
    updateSessionActions();
    if (SelEmp()) {
        RefreshAccess(true);
        showSessionTexts();
    } else if (first) {
        // No company picked on the first log-in: nothing can be worked on, the program ends.
        endProgram();
    } else {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

bool Tdef_sysMain::SelEmp()
{
    const QString description = SelectCompany(this);
    if (description.trimmed().isEmpty())
        return false;
    m_companyChosen = true;
    // The login, company, branch and period just chosen are written at once, not only when the
    // main window closes: a run that ends abnormally must not cost the user them. A failed
    // write is told by the write at the end of the run.
    if (sysControl && sysControl->ConfigRead()) {
        try {
            sysControl->Save();
        } catch (const std::exception &) {
        }
    }
    RefreshCompanyProperties();
    def_lab_nome_empresa->setText(description);
    const QString period = sysControl ? PeriodText(sysControl->Ano, sysControl->Mes) : QString();
    def_lab_periodo->setText(period);
    if (IsNarrowScreen()) {
        static_cast<StatusPanel *>(m_panels.at(0))->text = description;
        static_cast<StatusPanel *>(m_panels.at(4))->text = period;
        def_StatusBar->update();
    }
    updateSessionActions();
    return true;
}

void Tdef_sysMain::def_SelEmpresaClick()
{
    if (!LoggedIn() || m_docked)
        return;
    const bool hadCompany = m_companyChosen;
    try {
        // A user who has not picked a company since his log-in has no rights on the menu yet.
        if (SelEmp() && !hadCompany) {
            RefreshAccess(false);
            showSessionTexts();
        }
    } catch (const std::exception &e) {
        ShowError(errorText(e));
    }
}

void Tdef_sysMain::def_Login_Logout()
{
    if (m_docked || m_ending)
        return;
    // The previous user's rights and texts go at once, whatever comes of the new log-in.
    clearSession();
    for (;;) {
        bool accepted = false;
        try {
            accepted = sysLogin(this);
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
        if (accepted) {
            m_loggedIn = true;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            try {
                AfterLogin();
            } catch (const std::exception &e) {
                QApplication::restoreOverrideCursor();
                ShowError(errorText(e));
                return;
            }
            QApplication::restoreOverrideCursor();
            return;
        }
        if (Confirm(QStringLiteral("Deseja finalizar o programa?"))) {
            endProgram();
            return;
        }
    }
}

void Tdef_sysMain::clearSession()
{
    m_loggedIn = false;
    m_companyChosen = false;
    if (sysControl) {
        sysControl->UserId = 0;
        sysControl->UserGroup = 0;
    }
    AccessStamp = QDateTime();
    menurights::ClearAcess(def_mnuMain);
    def_lab_usrs->clear();
    def_lab_nome_empresa->clear();
    def_lab_periodo->clear();
    if (IsNarrowScreen()) {
        static_cast<StatusPanel *>(m_panels.at(0))->text = QStringLiteral("<<nenhuma empresa selecionada >>");
        for (int i : {1, 4})
            static_cast<StatusPanel *>(m_panels.at(i))->text.clear();
        def_StatusBar->update();
    }
    OutlookTree->Bar = def_mx_OutlookBar;
    OutlookTree->Images = def_16X16;
    OutlookTree->ClearFirstHeader();
    OutlookTree->BuildFromMenu(def_mnuMain);
    fitSidePanel();
    updateSessionActions();
}

void Tdef_sysMain::showSessionTexts()
{
    if (!sysControl)
        return;
    const QString period = PeriodText(sysControl->Ano, sysControl->Mes);
    def_lab_periodo->setText(period);
    def_lab_usrs->setText(sysControl->UserLogin);
    if (IsNarrowScreen()) {
        static_cast<StatusPanel *>(m_panels.at(1))->text = sysControl->UserLogin;
        static_cast<StatusPanel *>(m_panels.at(4))->text = period;
        def_StatusBar->update();
    }
}

void Tdef_sysMain::updateSessionActions()
{
    const bool free = !m_docked && !m_ending;
    const bool in = LoggedIn();
    const bool ready = SessionReady();
    def_actLogin_Logout->setEnabled(free);
    def_actSelecionarEmpresa->setEnabled(free && in);
    // A label that cannot be clicked does not look like a link either.
    auto link = [](QLabel *label, const QString &text, const char *href, bool on) {
        label->setEnabled(on);
        label->setText(on ? QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(href), text) : text);
    };
    link(def_labLoginLogout, QStringLiteral("Login/Logout"), "login", free);
    link(def_labSelEmpresa, QStringLiteral("Selecionar Empresa"), "empresa", free && in);
    for (QAction *a : {def_actLog, act_checkupdate})
        a->setEnabled(ready);
}

void Tdef_sysMain::endProgram()
{
    m_ending = true;
    updateSessionActions();
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void Tdef_sysMain::RefreshCompanyProperties()
{
    if (sysDataModules)
        sysDataModules->LoadProperties(QStringLiteral("propriedade_empresa"), false);
}

QDateTime Tdef_sysMain::readAccessStamp() const
{
    if (!sysDataModules || !sysControl)
        return {};
    const QString text = sysDataModules->GetUserField(sysControl->UserId, QStringLiteral("DT_UPDATE"));
    return QDateTime::fromString(text, display::DateTimeMask);
}

void Tdef_sysMain::RefreshAccess(bool full)
{
    if (!SessionReady()) {
        // Rights belong to a user working on a company; without one the menu offers nothing.
        menurights::ClearAcess(def_mnuMain);
    } else {
        BuildMasterMenu(def_mnuMain);
        BuildAcess(sysControl->UserId, def_mnuMain);
        def_lab_usrs->setText(sysControl->UserLogin);
        SystemNotify(SERVICE_REFRESH_ACCESS);
        AccessStamp = readAccessStamp();
        if (full)
            RefreshCompanyProperties();
    }
    OutlookTree->Bar = def_mx_OutlookBar;
    OutlookTree->Images = def_16X16;
    OutlookTree->ClearFirstHeader();
    OutlookTree->BuildFromMenu(def_mnuMain);
    fitSidePanel();
    if (IsNarrowScreen() && sysControl && SessionReady()) {
        static_cast<StatusPanel *>(m_panels.at(1))->text = sysControl->UserLogin;
        def_StatusBar->update();
    }
}

void Tdef_sysMain::SystemNotify(int)
{
}

void Tdef_sysMain::def_SleepTimerTimer()
{
    def_SleepTimer->stop();
    try {
        if (SessionReady() && sysDataModules && !sysDataModules->ValtriServer->InTransaction()) {
            const QDateTime stamp = readAccessStamp();
            const bool same = stamp.date() == AccessStamp.date() && stamp.time().hour() == AccessStamp.time().hour()
                              && stamp.time().minute() == AccessStamp.time().minute();
            if (!same)
                RefreshAccess(false);
        }
    } catch (const std::exception &e) {
        // The timer stays off after a failure.
        ShowError(errorText(e));
        return;
    }
    def_SleepTimer->start();
}

QString Tdef_sysMain::PeriodText(int year, int month)
{
    const QDate first(year, month, 1);
    if (!first.isValid())
        return {};
    return display::formatDateTime(QStringLiteral(" mmmm 'de' yyyy"), QDateTime(first, QTime(0, 0)));
}

// ---------------------------------------------------------------------------------------------
// Commands

void Tdef_sysMain::def_MenuClick(QObject *sender)
{
    if (!SessionReady())
        RaiseSysError(QStringLiteral("Faça o login e selecione uma empresa antes de usar o menu."));
    DispatchMenuCommand(def_mnuMain, Plugins, sender);
}

void Tdef_sysMain::RunMenuClick(QObject *sender)
{
    try {
        def_MenuClick(sender);
    } catch (const SilentAbort &) {
        // The screen has told the user already.
    } catch (const std::exception &e) {
        ShowError(errorText(e));
    }
}

void Tdef_sysMain::ShowNotAvailable(const QString &function)
{
    ShowInfo(FormatMessage(QStringLiteral("A função [%s] ainda não está disponível nesta versão do programa."),
                           {function}));
}

void Tdef_sysMain::About()
{
    try {
        LoadGatrel();
        GatrelDisplayAbout(sysControl ? sysControl->SystemName : QString(), sysControl ? sysControl->Version : QString());
    } catch (const std::exception &e) {
        ShowError(errorText(e));
    }
    FreeGatrel();
}

void Tdef_sysMain::act_checkupdateExecute()
{
    if (!SessionReady())
        return;
    if (!mainWindowScreens().createUpdateGuide) {
        ShowNotAvailable(QStringLiteral("Verificar atualização"));
        return;
    }
    try {
        std::unique_ptr<QDialog> guide(mainWindowScreens().createUpdateGuide(this));
        KeepDialog(guide.get());
        if (guide)
            guide->exec();
    } catch (const std::exception &e) {
        ShowError(errorText(e));
    }
}

void Tdef_sysMain::def_Log()
{
    if (!SessionReady())
        return;
    if (!mainWindowScreens().openLogViewer) {
        ShowNotAvailable(QStringLiteral("Log do sistema"));
        return;
    }
    mainWindowScreens().openLogViewer(this);
}

void Tdef_sysMain::def_actValtriDirectExecute()
{
    if (!SessionReady())
        return;
    if (!mainWindowScreens().openBrowserTab) {
        ShowNotAvailable(QStringLiteral("Valtri Direct"));
        return;
    }
    mainWindowScreens().openBrowserTab(this);
}

void Tdef_sysMain::ExportImport()
{
}

void Tdef_sysMain::def_actCloseAppExecute()
{
    close();
}

void Tdef_sysMain::def_MenuToolsClick(QAction *sender)
{
    Q_UNUSED(sender);   // a checkable action has toggled its mark already
    def_ToolbarTools->setVisible(def_actToolbarTools->isChecked());
    def_ToolbarAtalho->setVisible(def_actToolbarAtalho->isChecked());
}

void Tdef_sysMain::def_CloseTools()
{
    def_actToolbarTools->setChecked(!def_ToolbarTools->isHidden());
    def_actToolbarAtalho->setChecked(!def_ToolbarAtalho->isHidden());
}

QMenu *Tdef_sysMain::createPopupMenu()
{
    auto *menu = new QMenu(this);
    menu->addAction(def_actToolbarTools);
    menu->addAction(def_actToolbarAtalho);
    return menu;
}

// ---------------------------------------------------------------------------------------------
// Screens

void Tdef_sysMain::DockForm(QWidget *form)
{
    if (!form)
        return;
    m_floating.removeAll(form);
    form->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    SetDockedLook(true);
    const int index = def_PageControl->addTab(form, form->windowTitle());
    def_PageControl->setCurrentIndex(def_PageControl->count() - 1);
    Q_UNUSED(index);
    if (!form->property("sysWatched").toBool()) {
        form->setProperty("sysWatched", true);
        connect(form, &QWidget::windowTitleChanged, this, [this, form](const QString &title) {
            const int i = def_PageControl->indexOf(form);
            if (i >= 0)
                def_PageControl->setTabText(i, title);
        });
        // After the screen is gone (its tab with it), the look follows what is left open.
        connect(form, &QObject::destroyed, this, [this] {
            QMetaObject::invokeMethod(this, &Tdef_sysMain::screenGone, Qt::QueuedConnection);
        });
    }
    form->show();
}

QWidget *Tdef_sysMain::UndockPage(int index, const QPoint &globalPos)
{
    QWidget *form = def_PageControl->widget(index);
    if (!form)
        return nullptr;
    def_PageControl->removeTab(index);
    form->setParent(nullptr, Qt::Window);
    form->move(globalPos);
    form->show();
    watchFloating(form);
    // The screen is still open, floating: the look stays that of open screens.
    SetDockedLook(true);
    return form;
}

void Tdef_sysMain::watchFloating(QWidget *form)
{
    m_floating.removeAll(nullptr);
    if (!m_floating.contains(form))
        m_floating.append(form);
    auto *timer = form->findChild<QTimer *>(QString::fromLatin1(kRedockTimer), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(form);
        timer->setObjectName(QString::fromLatin1(kRedockTimer));
        timer->setSingleShot(true);
        timer->setInterval(300);
        connect(timer, &QTimer::timeout, this, [this, form] { tryRedock(form); });
        form->installEventFilter(this);
    }
}

bool Tdef_sysMain::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Move) {
        auto *form = qobject_cast<QWidget *>(watched);
        if (form && form->isWindow() && m_floating.contains(form))
            if (auto *timer = form->findChild<QTimer *>(QString::fromLatin1(kRedockTimer), Qt::FindDirectChildrenOnly))
                timer->start();   // docks once the window rests over the tab bar
    }
    return QMainWindow::eventFilter(watched, e);
}

void Tdef_sysMain::tryRedock(QWidget *form)
{
    if (!form || !form->isWindow() || !m_floating.contains(form) || !IsDockable(form))
        return;
    const QRect frame = form->frameGeometry();
    const QPoint title(frame.center().x(), frame.top() + 4);
    if (static_cast<TsysPageControl *>(def_PageControl)->dropZone().contains(title))
        DockForm(form);
}

int Tdef_sysMain::OpenScreenCount() const
{
    int floating = 0;
    for (const QPointer<QWidget> &f : m_floating)
        if (f && f->isWindow())
            ++floating;
    return def_PageControl->count() + floating;
}

bool Tdef_sysMain::IsScreen(const QWidget *form) const
{
    if (!form)
        return false;
    if (def_PageControl->indexOf(const_cast<QWidget *>(form)) >= 0)
        return true;
    for (const QPointer<QWidget> &f : m_floating)
        if (f == form)
            return true;
    return false;
}

void Tdef_sysMain::screenGone()
{
    m_floating.removeAll(nullptr);
    SetDockedLook(OpenScreenCount() > 0);
}

bool Tdef_sysMain::closeAllScreens()
{
    QList<QPointer<QWidget>> screens;
    for (int i = 0; i < def_PageControl->count(); ++i)
        screens.append(def_PageControl->widget(i));
    screens += m_floating;
    for (const QPointer<QWidget> &s : screens)
        if (s && !s->close())
            return false;   // a screen that refuses (unsaved changes, a run going on) keeps the program open
    return true;
}

void Tdef_sysMain::SetDockedLook(bool docked)
{
    m_docked = docked;
    QPalette p = def_PageControl->palette();
    p.setColor(QPalette::Window, docked ? QApplication::palette().color(QPalette::Button) : QColor(Qt::white));
    def_PageControl->setPalette(p);
    updateSessionActions();
}

QColor Tdef_sysMain::WindowColour() const
{
    return def_PageControl->palette().color(QPalette::Window);
}

void Tdef_sysMain::WindowDockHost::dockAsTab(QWidget *window, const QString &caption)
{
    window->setWindowTitle(caption);
    m_window->DockForm(window);
}

void Tdef_sysMain::WindowDockHost::afterDockedFormClose(QWidget *closingForm)
{
    AfterDockedFormClose(m_window, closingForm);
}

void AfterDockedFormClose(Tdef_sysMain *mainWindow, QWidget *closingForm)
{
    if (!mainWindow)
        return;
    // A form that is no screen of the window (a picker shown modally) leaves the look alone.
    if (closingForm && !mainWindow->IsScreen(closingForm))
        return;
    if (mainWindow->OpenScreenCount() <= 1)
        mainWindow->SetDockedLook(false);
}

// ---------------------------------------------------------------------------------------------
// Events

void Tdef_sysMain::showEvent(QShowEvent *e)
{
    EnsureCreated();
    QMainWindow::showEvent(e);
}

bool Tdef_sysMain::FormCloseQuery()
{
    const bool ask = !m_ending && LoggedIn();
    if (ask && !Confirm(QStringLiteral("Deseja Sair do Programa?")))
        return false;
    if (!closeAllScreens())
        return false;
    if (ask)
        ShowBackupAlert();
    return true;
}

void Tdef_sysMain::def_FormClose()
{
    Plugins.clear();
    saveSettings();
    def_SleepTimer->stop();
}

void Tdef_sysMain::closeEvent(QCloseEvent *e)
{
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    def_FormClose();
    m_ending = true;
    QMainWindow::closeEvent(e);
    e->accept();
    QCoreApplication::quit();
}

bool Tdef_sysMain::ServiceMessage(int code, quintptr &result)
{
    switch (code) {
    case SERVICE_CONTEXT:
        result = reinterpret_cast<quintptr>(sysControl);
        return true;
    case SERVICE_DATAMODULE:
        result = reinterpret_cast<quintptr>(sysDataModules);
        return true;
    case SERVICE_MAINMENU:
        result = reinterpret_cast<quintptr>(def_mnuMain);
        return true;
    case SERVICE_REFRESH_ACCESS:
        try {
            RefreshAccess(false);
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
        return true;
    case SERVICE_RECORD_SAVED:
        SystemNotify(code);
        return true;
    default:
        return false;
    }
}

bool Tdef_sysMain::event(QEvent *e)
{
    if (e->type() == WM_SYS_SERVICE) {
        auto *se = static_cast<TServiceEvent *>(e);
        quintptr result = 0;
        ServiceMessage(se->code(), result);
        se->setResult(result);
        return true;
    }
    if (e->type() == QEvent::WindowActivate && !m_activated) {
        // The first activation runs once the window is on screen and the event loop runs.
        m_activated = true;
        QMetaObject::invokeMethod(this, &Tdef_sysMain::FirstActivation, Qt::QueuedConnection);
    }
    return QMainWindow::event(e);
}
