#include "framework/routines/Application.h"

#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWheelEvent>
#include <QtDebug>

namespace {
bool g_showingEscapedError = false;
}

QWidget *WheelTakerWithoutFocus(QObject *receiver)
{
    // The wheel reaches the widget under the pointer, or one of its parts (a spin box's or an
    // editable combo's line edit): the field is the nearest combo or spin box (date edits are
    // spin boxes) up to the window.
    for (auto *w = qobject_cast<QWidget *>(receiver); w; w = w->parentWidget()) {
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            return w->hasFocus() || !w->isEnabled() ? nullptr : w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        // A user scrolling a long form with the wheel changed the combo that passed under the
        // pointer ("Aliquota Fixa ISS ?" went to "Sim"): a combo, spin box or date edit takes the
        // wheel only while it has the focus; otherwise the wheel goes on to what holds it, and
        // the form scrolls.
        if (event->type() == QEvent::Wheel)
            if (QWidget *field = WheelTakerWithoutFocus(receiver)) {
                // Qt passes a wheel event up only when it came from the platform; this one goes
                // up from the field's holder here, to the first that takes it (a scroll area).
                auto *wheel = static_cast<QWheelEvent *>(event);
                event->setAccepted(false);
                for (QWidget *w = field->parentWidget(); w; w = w->parentWidget()) {
                    QWheelEvent passed(w->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                                       wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                                       wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
                    passed.setAccepted(false);
                    QApplication::notify(w, &passed);
                    if (passed.isAccepted()) {
                        event->setAccepted(true);
                        break;
                    }
                    if (w->isWindow())
                        break;
                }
                return true;
            }
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowEscapedException(std::current_exception());
        // The event was taken by the handler that failed; nobody else should run it.
        return true;
    }
}

namespace {

// Texts of Qt 6.4 that its Brazilian catalogue lacks: the kinds in the file dialog's list.
// Consulted after Qt's catalogues (installed first, it is searched last).
class MissingQtTexts : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const std::pair<const char *, const char *> texts[] = {
            {"Folder", "Pasta"}, {"File", "Arquivo"}, {"Drive", "Unidade"}, {"Shortcut", "Atalho"},
            {"Alias", "Atalho"}, {"%1 File", "Arquivo %1"},
        };
        for (const auto &[english, ours] : texts)
            if (qstrcmp(source, english) == 0)
                return QString::fromUtf8(ours);
        return {};
    }
};

} // namespace

int InstallPortugueseTranslations(QCoreApplication &app)
{
    // Dates and numbers Qt formats by itself (the file dialog's columns, calendars, spin boxes)
    // read as in Brazil whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QCoreApplication::installTranslator(new MissingQtTexts(&app));
    int loaded = 0;
    // qtbase: dialogs, buttons, menus; qscintilla: the formula editor's context menu.
    for (const char *catalogue : {"qtbase_pt_BR", "qscintilla_pt_br"}) {
        auto *t = new QTranslator(&app);
        if (t->load(QString::fromLatin1(catalogue), folder) && QCoreApplication::installTranslator(t))
            ++loaded;
        else
            delete t;
    }
    return loaded;
}

void ShowEscapedException(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const SilentAbort &) {
        return;
    } catch (const std::exception &e) {
        // Every exception of this system keeps its message in what(), in UTF-8.
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Ocorreu um erro não identificado.");
    }
    if (g_showingEscapedError) {
        qWarning().noquote() << "Erro:" << text;
        return;
    }
    g_showingEscapedError = true;
    try {
        ShowError(text);
    } catch (...) {
        qWarning().noquote() << "Erro:" << text;
    }
    g_showingEscapedError = false;
}
