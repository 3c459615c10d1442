#pragma once
// HandleOwnShortcut: lets a screen docked in the main window answer its own keys (F9, F5, F3, Ctrl+F
// ...). The main window's menu holds actions on some of the same keys ("Apuração de Impostos" is F9);
// two actions of one window on one key make Qt run neither. A screen calls this from event(): a key
// of one of its enabled actions is claimed before the window's shortcuts are looked at, and the
// key press that follows runs that action.

class QEvent;
class QWidget;

// True when the event was a key of one of the screen's actions and was handled.
bool HandleOwnShortcut(QWidget *screen, QEvent *event);
