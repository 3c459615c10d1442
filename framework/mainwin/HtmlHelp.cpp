#include "framework/mainwin/HtmlHelp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

const char kHelpContextProperty[] = "HelpContext";
const char kBuiltInPages[] = ":/help/VtPelmoraHelp/";

// F1 is answered here for every form: the focused widget's nearest form component decides.
class HelpKeyFilter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        // The widget the key went to (the focused one), or, while the key is still on its way
        // through the window, the focused widget.
        QWidget *w = qobject_cast<QWidget *>(watched);
        if (!w)
            w = QApplication::focusWidget();
        if (!w)
            return false;
        for (QWidget *p = w; p; p = p->parentWidget()) {
            if (auto *help = p->findChild<THtmlHelp *>(QString(), Qt::FindDirectChildrenOnly)) {
                help->ShowContext(EffectiveHelpContext(w));
                return true;   // the application runs no help of its own
            }
        }
        return false;
    }
};

void installFilterOnce()
{
    static QPointer<QObject> filter;
    if (!filter && qApp) {
        filter = new HelpKeyFilter;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace

int HelpContext(const QWidget *widget)
{
    return widget ? widget->property(kHelpContextProperty).toInt() : 0;
}

void SetHelpContext(QWidget *widget, int context)
{
    if (widget)
        widget->setProperty(kHelpContextProperty, context);
}

int EffectiveHelpContext(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const int c = HelpContext(w))
            return c;
        if (w->isWindow())
            break;
    }
    return 0;
}

THtmlHelp::THtmlHelp(QWidget *form) : QObject(form)
{
    setObjectName(QStringLiteral("def_HtmlHelp"));
    installFilterOnce();
}

THtmlHelp::~THtmlHelp() = default;

void THtmlHelp::SetDefaultFile(bool value)
{
    m_defaultFile = value;
    if (value)
        ChmFile.clear();
}

QString THtmlHelp::ApplicationHelpFile()
{
    const QString file = qApp ? qApp->property("helpFile").toString() : QString();
    if (file.isEmpty())
        return file;
    // A bare name is the program's own, not one in the current folder.
    if (QFileInfo(file).fileName() == file)
        return QDir(QCoreApplication::applicationDirPath()).filePath(file);
    return file;
}

void THtmlHelp::Loaded()
{
    if (m_defaultFile)
        ChmFile = ApplicationHelpFile();
}

QString THtmlHelp::HelpPath(const QString &topic) const
{
    QString path = ChmFile;
    if (!topic.isEmpty())
        path += QStringLiteral("::") + topic;
    if (!WinDef.isEmpty())
        path += QLatin1Char('>') + WinDef;
    return path;
}

QString THtmlHelp::PagesFolder(const QString &chmFile)
{
    QString folder = chmFile;
    if (folder.endsWith(QLatin1String(".chm"), Qt::CaseInsensitive))
        folder.chop(4);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return QDir(folder).absolutePath() + QLatin1Char('/');
    return QString::fromLatin1(kBuiltInPages);
}

void THtmlHelp::ShowContext(int context)
{
    if (ChmFile.isEmpty())
        Loaded();
    THelpViewer::instance()->ShowPage(PagesFolder(ChmFile), QString::number(context) + QStringLiteral(".html"));
}

void THtmlHelp::ShowContents()
{
    if (ChmFile.isEmpty())
        Loaded();
    THelpViewer::instance()->ShowPage(PagesFolder(ChmFile), QStringLiteral("index.html"));
}

THelpViewer::THelpViewer(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Ajuda"));
    setOpenLinks(true);
    resize(640, 480);
}

THelpViewer *THelpViewer::instance()
{
    static QPointer<THelpViewer> viewer;
    if (!viewer) {
        viewer = new THelpViewer;
        viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    return viewer;
}

void THelpViewer::ShowPage(const QString &folder, const QString &page)
{
    m_page = page;
    setSearchPaths({folder});
    if (QFile::exists(folder + page)) {
        setSource(QUrl(page));
    } else {
        // A context without a page of its own: say so, and offer the contents.
        setHtml(QStringLiteral("<h3>Ajuda</h3><p>Não há página de ajuda para o tópico %1.</p>"
                               "<p><a href=\"index.html\">Conteúdo da ajuda</a></p>")
                    .arg(page.section(QLatin1Char('.'), 0, 0).toHtmlEscaped()));
    }
    show();
    raise();
}
