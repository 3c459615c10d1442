#pragma once
// TMenuSecurity, a functional item of the main menu. Each carries the user's rights on the screen
// it opens (partial, browse, insert, edit, delete) and the command that opens it: the id of a
// command module and the name of one of its commands (CommandModules.h).
//
// An item may be bound to an action (TsysAction), which the tool bars share; choosing the item
// then runs the action. The access id that keys the item's rights rows is the Tag of that action
// when there is one, else the item's own Tag (only the low 16 bits count).
//
// A group item (Cadastro, Relatórios ...) holds its sub-items in a QMenu set with setMenu().

#include "framework/dataset/AccessRights.h"

#include <QAction>
#include <QList>
#include <QPointer>
#include <QMenu>
#include <QString>
#include <memory>

class QWidget;

enum TSecurityOption { taPartial = 1, taBrowse = 2, taInsert = 4, taEdit = 8, taDelete = 16 };
// A set of TSecurityOption as a number (1 partial, 2 browse, 4 insert, 8 edit, 16 delete).
using TSecurityOptions = int;
enum TTypeSecurity { tsOption, tsDatabase };
enum TStyleItem { stNormal, stRestricted };

// An action of the main window's action list, with the Tag that gives menu items their access id.
class TsysAction : public QAction
{
    Q_OBJECT
public:
    explicit TsysAction(QObject *parent = nullptr) : QAction(parent) {}
    TsysAction(const QString &text, QObject *parent) : QAction(text, parent) {}
    int Tag = 0;
};

// The Tag of an action: a TsysAction's Tag, else its "Tag" property (0 without one).
int ActionTag(const QAction *action);

class TMenuSecurity : public QAction, public AccessRights
{
    Q_OBJECT
public:
    // Disabled, TypeAcess tsOption, StyleItem stNormal, no rights.
    explicit TMenuSecurity(QObject *parent = nullptr);
    TMenuSecurity(const QString &caption, QObject *parent);
    ~TMenuSecurity() override;

    int Tag = 0;
    TTypeSecurity TypeAcess = tsOption;
    TStyleItem StyleItem = stNormal;
    QString PluginFile;
    QString PluginID;
    QString CommandID;

    // The rights of the logged-in user on the item. Setting them enables the item exactly when
    // they hold partial or browse, and gives its action the same state.
    TSecurityOptions Options() const { return m_options; }
    void SetOptions(TSecurityOptions options);
    int AccessOptions() const override { return m_options; }

    // Enabling is accepted only while Options hold partial or browse; disabling always is.
    // (Hides QAction::setEnabled for calls through a TMenuSecurity.)
    void setEnabled(bool enabled);
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    // The item's enabled state by rights, whether or not it is shown. (QAction::isEnabled is
    // false as well while the item is hidden.)
    bool Enabled() const { return m_enabled; }

    // Showing and hiding by rights (hides QAction::setVisible for calls through a TMenuSecurity).
    // A top-level item mirrored into the side bar stays out of the menu bar while it is there,
    // whatever its rights visibility.
    void setVisible(bool visible);
    bool RightsVisible() const { return m_rightsVisible; }
    void SetInSideBar(bool inSideBar);
    bool InSideBar() const { return m_inSideBar; }

    // The name in the users register's rights tree: the stored text, or the caption.
    QString DisplayName() const;
    void SetDisplayName(const QString &name) { m_displayName = name; }

    // The bound action; the item takes its caption, icon and shortcut, and choosing the item
    // runs it. The action is enabled while the item is, and is shown by the installation's rights
    // (a tool bar button must not reach what the installation does not offer). Null for none.
    QAction *Action() const { return m_action.data(); }
    void SetAction(QAction *action);

    // The access id: the action's Tag when bound, else the item's own Tag; low 16 bits.
    int AccessId() const;

    // The sub-menu of a group item (null for a leaf), created on first call with create.
    QMenu *SubMenu(bool create = false);

private:
    void syncFromAction();
    void apply();

    TSecurityOptions m_options = 0;
    bool m_enabled = false;
    bool m_rightsVisible = true;
    bool m_inSideBar = false;
    QString m_displayName;
    QPointer<QAction> m_action;
    QMetaObject::Connection m_actionChanged;
    std::unique_ptr<QMenu> m_ownedMenu;
};

// The items of a menu level: the actions of a menu bar or menu (widget), or of an item's sub-menu.
QList<QAction *> MenuItems(const QWidget *menu);
QList<QAction *> SubItems(const QAction *item);
// Every TMenuSecurity of a menu, depth first, in menu order (group items before their children).
QList<TMenuSecurity *> AllSecurityItems(const QWidget *menu);
