#pragma once
// TDlgDefUsuario ("Manutenção dos Usuários"): the register of the users table, for
// supervisors. Users and groups share the table (a row without a group is a group). Besides
// the fields it keeps:
//   - the password, typed twice and stored as an Argon2id hash; no screen shows a stored
//     password and the change log never records it;
//   - the tree of menu rights ("&Acesso") and the tree of branch rights ("Empresas/&Filiais"),
//     of which only the items the supervisor changed are written, in the save's transaction;
//   - the view of the groups and their users ("Grupos");
//   - the protection of the reserved logins: only the master login may save a user with the
//     master login, and only the warden login may delete users.

#include "framework/register/RegisterScreen.h"
#include "framework/mainwin/MenuSecurity.h"
#include "framework/register/UserRights.h"

#include <QPointer>

class FieldEdit;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TMenuSecurity;

class TDlgDefUsuario : public TDlgDefault
{
    Q_OBJECT
public:
    explicit TDlgDefUsuario(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgDefUsuario() override;

    // --- components
    QWidget *tabAcesso;
    QWidget *tabEmpresas;
    QWidget *tabGrupos;
    QTreeWidget *AcessList;
    QTreeWidget *EmpList;
    QTreeWidget *GrupoList;
    QLineEdit *EditSenha;
    QLineEdit *EditConfirmeSenha;
    FieldComboBox *cboGrupo;
    QLabel *labLastPassword;   // DISPLAY_LASTPASSWORD
    QLabel *labLastLogin;      // DISPLAY_LASTLOGIN
    SqlQuery *qryGrupos;

    // The main menu whose rights items make the rights tree.
    void SetMainMenu(QWidget *menu);
    QWidget *MainMenu() const { return m_menu; }

    bool RightsChanged() const { return m_rights.rightsChanged(); }
    bool CompanyRightsChanged() const { return m_rights.companyRightsChanged(); }
    // The rules the two rights trees mirror.
    const UserRights &Rights() const { return m_rights; }

    // The trees, built when their pages are shown (public for the tests).
    void BuildAccessTree();
    void BuildCompanyTree();
    void BuildGroupTree();

    // The texts of the last password change and of the last connection.
    static QString LastPasswordText(const QDateTime &when);
    static QString LastLoginText(const QDateTime &when);

    void ExecuteSearch() override;
    void SaveRecord() override;
    void DeleteRecord() override;
    void ApplyDetailUpdates() override;

protected:
    void FormCreate() override;
    void defTableAfterInsert() override;
    void defTableBeforePost() override;

private:
    // The screen, built step by step.
    void defineTable();
    FieldEdit *mainPageEdit(const char *field);
    void buildIdentityGrid(QVBoxLayout *page);
    void buildSecurityBox(QVBoxLayout *page);
    void buildDateDisplays(QVBoxLayout *page);
    void buildTreePages();
    void buildGroupsQuery();
    void connectRecordState();

    void acessListChanged(QTreeWidgetItem *item);
    void empListChanged(QTreeWidgetItem *item);
    void pageChanged(int index);
    void recordStarted();
    void refreshDisplays();
    void clearMarks();
    void reloadGroups();
    void showAccessChecks();
    void showBranchChecks();
    bool startEditFromTree();
    int editedUserId() const;

    QPointer<QWidget> m_menu;
    UserRights m_rights;
    bool m_building = false;
    QVariant m_groupAtStart;
    QString m_hashedFor;   // the typed password m_hash was made from
    QString m_hash;
};

// Opens the users register from its command: only for supervisors, and only when the main
// window hands over its main menu. Returns the screen (docked by the screen factory).
QWidget *OpenUsersRegister(TMenuSecurity *item);
