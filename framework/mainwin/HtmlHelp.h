#pragma once
// Context help. Every form carries a THtmlHelp, a child of the form: F1 anywhere in the form
// opens the help page of the nearest help context (the "HelpContext" of the focused widget or of
// a widget around it, up to the form) in the help viewer, from the form's own help file.
//
// Since each form's component is its own child and is looked up from the focused widget when F1
// comes, there is no chain of handlers to restore: closing forms in any order leaves nothing
// stale behind.
//
// Help files: the application's help file ("VtPelmoraHelp.chm", set by start-up as the
// application property "helpFile") names a set of HTML pages, one per context number
// ("<context>.html") and a table of contents ("index.html"). They are read from the folder of the
// same name without ".chm" beside the program when that folder exists, else from the pages built
// into the program.

#include <QObject>
#include <QString>
#include <QTextBrowser>

class QWidget;

// The help context of a widget (its "HelpContext" property), 0 when it has none.
int HelpContext(const QWidget *widget);
void SetHelpContext(QWidget *widget, int context);
// The context F1 opens for a widget: the first non-zero one from the widget up to its window.
int EffectiveHelpContext(const QWidget *widget);

class THtmlHelp : public QObject
{
    Q_OBJECT
public:
    // A component of the form (its child). ChmFile and WinDef empty, DefaultFile true.
    explicit THtmlHelp(QWidget *form);
    ~THtmlHelp() override;

    QString ChmFile;
    QString WinDef;
    bool DefaultFile() const { return m_defaultFile; }
    // true also clears ChmFile.
    void SetDefaultFile(bool value);

    // After the form is built: with DefaultFile, ChmFile := the application's help file, in the
    // program's folder when it names no folder of its own.
    void Loaded();

    // ChmFile, then "::" and the topic when given, then ">" and WinDef when WinDef is not empty.
    QString HelpPath(const QString &topic = {}) const;

    // Opens the viewer at a context number, or at the table of contents.
    void ShowContext(int context);
    void ShowContents();

    // The application's help file as the forms take it.
    static QString ApplicationHelpFile();
    // The folder of HTML pages of a help file, with a trailing "/".
    static QString PagesFolder(const QString &chmFile);

private:
    bool m_defaultFile = true;
};

// The help viewer: one window for the whole program.
class THelpViewer : public QTextBrowser
{
    Q_OBJECT
public:
    static THelpViewer *instance();
    // The page shown now ("9999.html", "index.html"), for the status of the viewer and tests.
    QString CurrentPage() const { return m_page; }
    void ShowPage(const QString &folder, const QString &page);

private:
    explicit THelpViewer(QWidget *parent = nullptr);
    QString m_page;
};
