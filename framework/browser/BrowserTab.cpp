#include "framework/browser/BrowserTab.h"

#include "framework/browser/MakerAddress.h"
#include "framework/config/Configuration.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/ScreenFactory.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

// Posted by the tab to itself when created: the home page is loaded once the tab is docked.
const QEvent::Type kLoadHomePage = QEvent::Type(QEvent::User + 4096);

bool isEnter(const QEvent *e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(e)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

ValtriDirectPage::ValtriDirectPage(TValtriDirect *tab, QObject *parent) : QWebEnginePage(parent), m_tab(tab) {}

bool ValtriDirectPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return m_tab->BeforeNavigate(url, type, isMainFrame);
}

TValtriDirect::TValtriDirect(QWidget *parent)
    : TValtriDirect(sysControl ? sysControl->HomePage : DefaultHomePage(), parent)
{
}

TValtriDirect::TValtriDirect(const QString &homePage, QWidget *parent)
    : QWidget(parent), m_homePage(homePage), m_makerHost(MakerHostOf(homePage))
{
    setObjectName(QStringLiteral("ValtriDirect"));
    setWindowTitle(QStringLiteral("Site Valtri"));
    build();
    QCoreApplication::postEvent(this, new QEvent(kLoadHomePage));
}

TValtriDirect::~TValtriDirect() = default;

void TValtriDirect::build()
{
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    actParar = ToolBar->addAction(style()->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("Parar"));
    actParar->setObjectName(QStringLiteral("actParar"));
    actFechar = ToolBar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Fechar"));
    actFechar->setObjectName(QStringLiteral("actFechar"));

    lblEndereco = new QLabel(QStringLiteral("Endereço:"), this);
    URLs = new QComboBox(this);
    URLs->setObjectName(QStringLiteral("URLs"));
    URLs->setEditable(true);
    // The list is kept by the tab itself (most recent first), not by what is typed.
    URLs->setInsertPolicy(QComboBox::NoInsert);
    URLs->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    URLs->setMinimumContentsLength(40);
    URLs->installEventFilter(this);
    URLs->lineEdit()->installEventFilter(this);
    // Enter is taken by the filter; this is a pick from the list.
    connect(URLs, &QComboBox::activated, this, [this] { Navigate(); });

    def_webbrowse = new QWebEngineView(this);
    def_webbrowse->setObjectName(QStringLiteral("def_webbrowse"));
    // The page belongs to the view, so it goes with it.
    def_webbrowse->setPage(new ValtriDirectPage(this, def_webbrowse));

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);

    connect(actParar, &QAction::triggered, def_webbrowse, &QWebEngineView::stop);
    connect(actFechar, &QAction::triggered, this, &QWidget::close);

    auto *address = new QHBoxLayout;
    address->setContentsMargins(6, 0, 6, 0);
    address->addWidget(lblEndereco);
    address->addWidget(URLs, 1);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(ToolBar);
    top->addLayout(address, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(def_webbrowse, 1);
    layout->addWidget(StatusBar);
}

void TValtriDirect::Navigate()
{
    // Anything but the maker's own site is ignored without a message.
    const QUrl target = TypedAddressTarget(URLs->currentText(), m_makerHost);
    if (target.isEmpty())
        return;
    def_webbrowse->load(target);
}

bool TValtriDirect::BeforeNavigate(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    if (!IsWebAddress(url)) {
        // Frames inside a page may be blank documents; nothing else leaves http and https.
        return !isMainFrame && url.scheme() == QLatin1String("about");
    }
    if (!isMainFrame)
        return true;
    const QString address = url.toString();
    // Only Navigate loads by address; links, redirects and history moves have their own types.
    if (type == QWebEnginePage::NavigationTypeTyped)
        remember(address);
    URLs->setEditText(address);
    StatusBar->showMessage(address);
    return true;
}

void TValtriDirect::remember(const QString &address)
{
    const int at = URLs->findText(address, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (at == 0)
        return;
    if (at > 0)
        URLs->removeItem(at);
    URLs->insertItem(0, address);
}

bool TValtriDirect::event(QEvent *e)
{
    if (e->type() == kLoadHomePage) {
        URLs->setEditText(m_homePage);
        Navigate();
        return true;
    }
    return QWidget::event(e);
}

bool TValtriDirect::eventFilter(QObject *watched, QEvent *e)
{
    if ((watched == URLs || watched == URLs->lineEdit()) && isEnter(e)) {
        Navigate();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TValtriDirect::closeEvent(QCloseEvent *e)
{
    QWidget::closeEvent(e);
    if (e->isAccepted())
        AfterDockedFormClose(MainWindow(), this);
}

void ShowValtriDirect(QWidget *mainWindow)
{
    ShowDockedForm(mainWindow, [] { return new TValtriDirect; });
}

void InstallBrowserTab()
{
    mainWindowScreens().openBrowserTab = ShowValtriDirect;
}
