#pragma once
// Amount, CaptionPanel, AddOkButton, PlaceTreeAndView, BottomTabs, ScreenAction, HandleOwnShortcut:
// the pieces the assessment, adjustment and other-revenue screens are built of alike.

#include "framework/routines/Money.h"

#include <QKeySequence>
#include <QString>
#include <initializer_list>

class QAction;
class QEvent;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QWidget;
class TsysFormDialogo;

// An amount as the screens show it: ",0.00" (thousands, two decimals).
QString Amount(Money m);

// The raised, bold, centred caption over a screen's right-hand side.
QLabel *CaptionPanel(QWidget *parent, const char *name, const QString &text = QString());

// "&Ok" beside the screen's close button.
QPushButton *AddOkButton(TsysFormDialogo *screen);

// The tree on the left and the view on the right, split, filling the screen's client area.
void PlaceTreeAndView(TsysFormDialogo *screen, QWidget *left, QWidget *right, int leftWidth);

// A tab set at the bottom of pages (its tab i shows page i).
QTabBar *BottomTabs(QWidget *parent, const char *name, std::initializer_list<const char *> captions,
                    QStackedWidget *pages);

// An action of the screen on a key that works while the focus is anywhere in it.
QAction *ScreenAction(QWidget *screen, const char *name, const char *caption, const char *hint,
                      const QKeySequence &key);

// Lets a screen docked in the main window answer its own keys (F9, F5, F3, Ctrl+F ...). The main
// window's menu holds actions on some of the same keys ("Apuração de Impostos" is F9); two actions
// of one window on one key make Qt run neither. A screen calls this from event(): a key of one of
// its enabled actions is claimed before the window's shortcuts are looked at, and the key press
// that follows runs that action. True when the event was such a key and was handled.
bool HandleOwnShortcut(QWidget *screen, QEvent *event);
