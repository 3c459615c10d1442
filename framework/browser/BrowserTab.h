#pragma once
// TValtriDirect ("Site Valtri"): the maker's web site in a tab of the main window, opened by
// "Valtri Direct...". A status bar, a tool bar (stop loading, close the tab), the address box
// `URLs` ("Endereço:", the addresses typed there, most recent first) and the embedded browser
// `def_webbrowse`. The tab opens the maker's home page; a typed address is followed only on the
// maker's own site (MakerAddress.h), and no navigation, a page's links included, leaves http and
// https.
//
// This folder is a library of its own (vtbrowser), linked only by the program, so that nothing
// else loads the web engine.

#include <QWebEnginePage>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QStatusBar;
class QToolBar;
class QWebEngineView;
class TValtriDirect;

// The page of the tab: asks the tab before every navigation.
class ValtriDirectPage : public QWebEnginePage
{
    Q_OBJECT
public:
    ValtriDirectPage(TValtriDirect *tab, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    TValtriDirect *m_tab;
};

class TValtriDirect : public QWidget
{
    Q_OBJECT
public:
    // homePage defaults to the context object's HomePage; the maker's host is its host.
    explicit TValtriDirect(QWidget *parent = nullptr);
    TValtriDirect(const QString &homePage, QWidget *parent);
    ~TValtriDirect() override;

    QStatusBar *StatusBar = nullptr;
    QToolBar *ToolBar = nullptr;
    QAction *actParar = nullptr;     // stops loading
    QAction *actFechar = nullptr;    // closes the tab
    QLabel *lblEndereco = nullptr;
    QComboBox *URLs = nullptr;
    QWebEngineView *def_webbrowse = nullptr;

    QString HomePage() const { return m_homePage; }
    QString MakerHost() const { return m_makerHost; }

    // Goes to the address box's text when the rule lets it; otherwise does nothing.
    void Navigate();
    // Before every navigation of the browser: false refuses it. An accepted one of the main frame
    // shows its address in the address box and the status bar; one that came from the address
    // box also goes to the top of its list.
    bool BeforeNavigate(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void build();
    void remember(const QString &address);

    QString m_homePage;
    QString m_makerHost;
};

// Creates the tab, docks it through the screen factory and shows it; the home page loads once
// the tab is up.
void ShowValtriDirect(QWidget *mainWindow);
// Installs the tab as the main window's "Valtri Direct...".
void InstallBrowserTab();
