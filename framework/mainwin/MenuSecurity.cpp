#include "framework/mainwin/MenuSecurity.h"

#include <QMenu>
#include <QVariant>
#include <QWidget>

int ActionTag(const QAction *action)
{
    if (!action)
        return 0;
    if (auto *a = qobject_cast<const TsysAction *>(action))
        return a->Tag;
    return action->property("Tag").toInt();
}

TMenuSecurity::TMenuSecurity(QObject *parent) : QAction(parent)
{
    QAction::setEnabled(false);
}

TMenuSecurity::TMenuSecurity(const QString &caption, QObject *parent) : QAction(caption, parent)
{
    QAction::setEnabled(false);
}

TMenuSecurity::~TMenuSecurity() = default;

void TMenuSecurity::apply()
{
    QAction::setVisible(m_rightsVisible && !m_inSideBar);
    QAction::setEnabled(m_enabled);
    if (m_action)
        m_action->setEnabled(m_enabled && m_rightsVisible);
}

void TMenuSecurity::SetOptions(TSecurityOptions options)
{
    m_options = options;
    m_enabled = (options & (taPartial | taBrowse)) != 0;
    apply();
}

void TMenuSecurity::setEnabled(bool enabled)
{
    if (enabled && !(m_options & (taPartial | taBrowse)))
        enabled = false;
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    apply();
}

void TMenuSecurity::setVisible(bool visible)
{
    m_rightsVisible = visible;
    apply();
}

void TMenuSecurity::SetInSideBar(bool inSideBar)
{
    m_inSideBar = inSideBar;
    apply();
}

QString TMenuSecurity::DisplayName() const
{
    return m_displayName.isEmpty() ? text() : m_displayName;
}

void TMenuSecurity::SetAction(QAction *action)
{
    if (m_action == action)
        return;
    if (m_actionChanged)
        disconnect(m_actionChanged);
    if (m_action)
        disconnect(this, &QAction::triggered, m_action, nullptr);
    m_action = action;
    if (!action)
        return;
    syncFromAction();
    apply();
    m_actionChanged = connect(action, &QAction::changed, this, &TMenuSecurity::syncFromAction);
    connect(this, &QAction::triggered, action, [action] { action->trigger(); });
}

void TMenuSecurity::syncFromAction()
{
    if (!m_action)
        return;
    setText(m_action->text());
    setIcon(m_action->icon());
    // The item shows the action's shortcut; the action alone answers it, so that the window
    // never holds two actions on one key.
    setShortcut(m_action->shortcut());
    setShortcutContext(Qt::WidgetShortcut);
}

int TMenuSecurity::AccessId() const
{
    const int tag = m_action ? ActionTag(m_action) : Tag;
    return tag & 0xFFFF;
}

QMenu *TMenuSecurity::SubMenu(bool create)
{
    QMenu *m = menu();
    if (!m && create) {
        // A menu needs a widget parent to be freed with it; without one the item frees it.
        auto *owner = qobject_cast<QWidget *>(parent());
        m = new QMenu(owner);
        if (!owner)
            m_ownedMenu.reset(m);
        m->setTitle(text());
        setMenu(m);
    }
    return m;
}

QList<QAction *> MenuItems(const QWidget *menu)
{
    return menu ? menu->actions() : QList<QAction *>{};
}

QList<QAction *> SubItems(const QAction *item)
{
    if (!item)
        return {};
    if (QMenu *m = QMenu::menuInAction(item))
        return m->actions();
    return {};
}

namespace {
void collect(const QList<QAction *> &items, QList<TMenuSecurity *> &out)
{
    for (QAction *a : items) {
        if (auto *s = qobject_cast<TMenuSecurity *>(a))
            out.append(s);
        collect(SubItems(a), out);
    }
}
} // namespace

QList<TMenuSecurity *> AllSecurityItems(const QWidget *menu)
{
    QList<TMenuSecurity *> out;
    collect(MenuItems(menu), out);
    return out;
}
