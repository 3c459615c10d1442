#include "framework/routines/Application.h"

#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QtDebug>

namespace {
bool g_showingEscapedError = false;
}

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowEscapedException(std::current_exception());
        // The event was taken by the handler that failed; nobody else should run it.
        return true;
    }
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
