/*
 * Lets a screen answer the keys of its own enabled actions. actionFor returns the first enabled
 * action whose shortcut equals the pressed combination, and HandleOwnShortcut accepts that event
 * and triggers the action on the key press.
 */
#include "fiscal/assessment/ScreenShortcuts.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

namespace {

QAction *actionFor(QWidget *screen, const QKeyEvent *key)
{
    const QKeySequence pressed(key->keyCombination());
    for (QAction *a : screen->actions())
        if (a->isEnabled() && a->shortcut() == pressed)
            return a;
    return nullptr;
}

} // namespace

bool HandleOwnShortcut(QWidget *screen, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    QAction *action = actionFor(screen, key);
    if (!action)
        return false;
    key->accept();
    if (event->type() == QEvent::KeyPress)
        action->trigger();
    return true;
}
