/*
 * Builds the widgets that the fiscal screens share and places them in a screen: money text,
 * captions, an Ok button, a splitter between a tree and a view, and bottom tabs that drive a
 * stacked widget. Each widget is created with the screen or the given parent as its Qt parent.
 * ScreenAction adds its action to the screen's own action list, and HandleOwnShortcut searches
 * that same list when the screen passes its key events to it from event().
 */
#include "fiscal/assessment/ScreenParts.h"

#include "framework/mainwin/DialogForm.h"
#include "framework/routines/DisplayFormats.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>

QString Amount(Money m)
{
    return display::formatNumber(QStringLiteral(",0.00"), m);
}

QLabel *CaptionPanel(QWidget *parent, const char *name, const QString &text)
{
    auto *panel = new QLabel(text, parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    QFont bold = panel->font();
    bold.setBold(true);
    panel->setFont(bold);
    return panel;
}

QPushButton *AddOkButton(TsysFormDialogo *screen)
{
    auto *ok = new QPushButton(QStringLiteral("&Ok"), screen);
    ok->setObjectName(QStringLiteral("btnOk"));
    screen->ButtonBar()->addWidget(ok);
    return ok;
}

void PlaceTreeAndView(TsysFormDialogo *screen, QWidget *left, QWidget *right, int leftWidth)
{
    auto *split = new QSplitter(screen->ClientArea());
    split->addWidget(left);
    split->addWidget(right);
    // Only the right-hand view grows or shrinks when the screen is resized, so the tree keeps its
    // width.
    split->setStretchFactor(1, 1);
    // The view gets whatever width the screen has left, but never less than 200; a 900-wide screen
    // with leftWidth 250 starts at sizes {250, 650}.
    split->setSizes({leftWidth, qMax(200, screen->width() - leftWidth)});
    auto *layout = new QHBoxLayout(screen->ClientArea());
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(split);
}

QTabBar *BottomTabs(QWidget *parent, const char *name, std::initializer_list<const char *> captions,
                    QStackedWidget *pages)
{
    auto *tabs = new QTabBar(parent);
    tabs->setObjectName(QString::fromLatin1(name));
    tabs->setShape(QTabBar::RoundedSouth);
    for (const char *caption : captions)
        tabs->addTab(QString::fromUtf8(caption));
    QObject::connect(tabs, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);
    return tabs;
}

QAction *ScreenAction(QWidget *screen, const char *name, const char *caption, const char *hint,
                      const QKeySequence &key)
{
    auto *a = new QAction(QString::fromUtf8(caption), screen);
    a->setObjectName(QString::fromLatin1(name));
    if (hint)
        a->setToolTip(QString::fromUtf8(hint));
    a->setShortcut(key);
    // With this context the key works while the focus is on any child of the screen, not only on
    // the screen widget itself.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    screen->addAction(a);
    return a;
}

bool HandleOwnShortcut(QWidget *screen, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The whole combination is compared, modifiers included, so Ctrl+F5 does not match an action
    // bound to plain F5.
    const QKeySequence pressed(key->keyCombination());
    for (QAction *a : screen->actions()) {
        if (!a->isEnabled() || a->shortcut() != pressed)
            continue;
        // Accepting the ShortcutOverride makes Qt deliver the key as a key press instead of
        // matching window shortcuts. The first enabled action in the list that matches wins.
        key->accept();
        // The action runs only on the KeyPress, so one keystroke triggers it once and not once per
        // event.
        if (event->type() == QEvent::KeyPress)
            a->trigger();
        return true;
    }
    return false;
}
