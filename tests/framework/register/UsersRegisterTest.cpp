// The users register: hashed passwords typed twice, rights trees that write only what the
// supervisor changed, a group change that drops the user's own rights, the reserved logins.

#include "CadTesteScreen.h"

#include "framework/login/LoginRules.h"
#include "framework/login/PasswordHash.h"
#include "framework/login/UserLogin.h"
#include "framework/register/UsersRegister.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// Fixture over RegisterTest's data: it adds two users that serve as groups, a supervisor and the
// master login, a main menu whose action tags are the access ids the rights tree works on, and
// bia's own rights and branch rows; each test then opens its own TDlgDefUsuario over that.
class UsersRegisterTest : public RegisterTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it supplies bia, conn() and the database everything
        // below writes into.
        RegisterTest::SetUp();
        // contabil and fiscal are plain user rows used as groups: other users point us_grupo at
        // these ids, and the group combo lists them by name ("Fiscal" is picked in the
        // group-change test).
        contabil = addUser("contabil", "Contabilidade");
        fiscal = addUser("fiscal", "Fiscal");
        // The "S" passed for sup and the master login is what sets them apart from bia, whom
        // OpenUsersRegister refuses as not a supervisor.
        sup = addUser("sup", "Supervisora", contabil, "S");
        // bia exists from the base set-up, so she is moved into contabil by SQL instead of through
        // addUser.
        conn().executeImmediate(QStringLiteral("update usuario set us_grupo = %1 where us_login = 'bia'").arg(contabil));
        master = addUser(loginrules::MasterLogin, "Mestre", contabil, "S");
        // The session runs as sup in contabil, so saving contabil later counts as saving one's own
        // group.
        logInAs("sup", contabil);

        // The main menu: a group with two registers, and a report.
        auto *cadastro = new TMenuSecurity("&Cadastro", &menu);
        // Tag is the access id the tree reads and writes; the group gets 1, the id the rights test
        // expects no acesso row for.
        cadastro->Tag = 1;
        menu.addAction(cadastro);
        for (auto [caption, tag] : {std::pair{"Empresas", 10}, {"Pessoas", 20}}) {
            auto *item = new TMenuSecurity(caption, cadastro);
            item->Tag = tag;
            // Database registers get the four leaves Incluir, Alterar, Excluir, Visualizar in the
            // rights tree, as the leafChecks of Empresas show; the report at 30 is a plain item
            // without them.
            item->TypeAcess = tsDatabase;
            cadastro->SubMenu(true)->addAction(item);
        }
        auto *relatorio = new TMenuSecurity("Relatórios", &menu);
        relatorio->Tag = 30;
        menu.addAction(relatorio);

        // bia's own rights: Empresas browse, insert and edit; Pessoas browse. A branch too.
        grant(bia, 10, accessright::Browse | accessright::Insert | accessright::Edit);
        grant(bia, 20, accessright::Browse);
        addCompany(7, "ACME");
        addBranch(7, 1, "MATRIZ");
        addBranch(7, 2, "NORTE");
        // Only branch 1 is allowed, so the branch tree opens with MATRIZ checked and NORTE
        // unchecked.
        allowBranch(bia, 7, 1);
    }
    void TearDown() override
    {
        // The screen is destroyed before the base fixture tears down the data it was opened over.
        screen.reset();
        RegisterTest::TearDown();
    }

    QString rights(int user, int accessId)
    {
        return text(QStringLiteral("select ac_partial || ac_browse || ac_insert || ac_edit || ac_delete from acesso "
                                   "where id_usuario = %1 and id_acesso = %2").arg(user).arg(accessId));
    }
    TDlgDefUsuario &open()
    {
        // Each call replaces any earlier screen, so only one is open at a time.
        screen = std::make_unique<TDlgDefUsuario>(&all);
        // With WA_DeleteOnClose on, closing would delete a widget the unique_ptr also owns; it
        // stays off so only the pointer frees it.
        screen->setAttribute(Qt::WA_DeleteOnClose, false);
        // The rights tree is built from this menu's actions, which is how Empresas, Pessoas and
        // Relatórios appear in AcessList.
        screen->SetMainMenu(&menu);
        screen->resize(720, 520);
        screen->show();
        return *screen;
    }
    void load(int id)
    {
        // LocateRecord moves to the user by ID_USUARIO and CopyQueryToTable loads that record into
        // defTable, which then sits in Browse until a tick or an action starts an edit.
        screen->LocateRecord({"ID_USUARIO"}, {id});
        screen->CopyQueryToTable(true, true);
    }
    QTreeWidgetItem *node(QTreeWidget *tree, const QString &caption, QTreeWidgetItem *under = nullptr)
    {
        // Depth-first over every item, first match wins; `under` restricts to direct children of
        // one parent, needed because each register has its own "Excluir" leaf.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == caption && (!under || (*it)->parent() == under))
                return *it;
        return nullptr;
    }
    QStringList leafChecks(QTreeWidgetItem *item)
    {
        QStringList l;
        // Each leaf becomes "caption=state" with Qt::CheckState as an int: 0 unchecked, 1 partly,
        // 2 checked.
        for (int i = 0; i < item->childCount(); ++i)
            l << QStringLiteral("%1=%2").arg(item->child(i)->text(0)).arg(int(item->child(i)->checkState(0)));
        return l;
    }
    void type(QLineEdit *e, const QString &text)
    {
        // Focus and select-all make the typed keys replace the old text; an empty text is typed as
        // a single Backspace that deletes the selection.
        e->setFocus();
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
        // Only FieldEdit widgets get commit() after the keys; other line edits, such as the
        // password boxes, just keep the typed text.
        if (auto *f = qobject_cast<FieldEdit *>(e))
            f->commit();
    }
    FieldEdit *edit(const char *field)
    {
        // Field edits are found by object name, "edt" followed by the field, e.g. "edtUS_LOGIN".
        return screen->findChild<FieldEdit *>(QStringLiteral("edt") + field);
    }
    QStringList listed()
    {
        QStringList l;
        // The texts in ListViewErrors, where a refused save lists its reasons.
        for (int i = 0; i < screen->ListViewErrors->count(); ++i)
            l << screen->ListViewErrors->item(i)->text();
        return l;
    }

    // Outlives every screen opened in a test; the SetUp and screenshot menu actions hang from it.
    QMenuBar menu;
    FixedAccessRights all{31};
    std::unique_ptr<TDlgDefUsuario> screen;
    // Ids returned by addUser in SetUp.
    int contabil = 0, fiscal = 0, sup = 0, master = 0;
};

TEST_F(UsersRegisterTest, TheRightsTreeShowsTheRightsAndWritesOnlyChangedItems)
{
    TDlgDefUsuario &s = open();
    load(bia);
    s.PageControl->setCurrentWidget(s.tabAcesso);
    QTreeWidgetItem *empresas = node(s.AcessList, "Empresas");
    QTreeWidgetItem *pessoas = node(s.AcessList, "Pessoas");
    QTreeWidgetItem *relatorios = node(s.AcessList, "Relatórios");
    ASSERT_TRUE(empresas && pessoas && relatorios);
    // bia has browse on 10, so the item shows checked with Incluir, Alterar and Visualizar ticked
    // and Excluir not.
    EXPECT_EQ(empresas->checkState(0), Qt::Checked);
    EXPECT_EQ(leafChecks(empresas), (QStringList{"Incluir=2", "Alterar=2", "Excluir=0", "Visualizar=2"}));
    EXPECT_EQ(relatorios->checkState(0), Qt::Unchecked);
    EXPECT_EQ(s.defTable->state(), DataSetState::Browse);

    // Unticking an item takes every right of it away; the record goes into edit by itself.
    empresas->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(s.defTable->state(), DataSetState::Edit);
    EXPECT_EQ(leafChecks(empresas), (QStringList{"Incluir=0", "Alterar=0", "Excluir=0", "Visualizar=0"}));
    relatorios->setCheckState(0, Qt::Checked);
    // A leaf of Pessoas: the item may be opened, so it may be viewed.
    node(s.AcessList, "Excluir", pessoas)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(s.RightsChanged());
    s.acSave->trigger();

    EXPECT_EQ(s.defTable->state(), DataSetState::Browse);
    // Empresas loses everything, and Relatórios, which had no row, gets browse only.
    EXPECT_EQ(rights(bia, 10), "NNNNN");
    EXPECT_EQ(rights(bia, 20), "NSNNS");
    EXPECT_EQ(rights(bia, 30), "NSNNN");
    EXPECT_EQ(rights(bia, 1), "<none>");   // the group item was not touched: no row
    EXPECT_FALSE(s.RightsChanged());
}

TEST_F(UsersRegisterTest, ACancelGoesBackToTheMainPage)
{
    TDlgDefUsuario &s = open();
    load(bia);
    // A tick on either tree starts the edit; the cancel drops it.
    for (QTreeWidget *tree : {s.AcessList, s.EmpList}) {
        s.PageControl->setCurrentWidget(tree->parentWidget());
        // Flipping whatever check the first child has is enough to count as a change on either
        // tree.
        QTreeWidgetItem *item = tree->topLevelItem(0)->child(0);
        ASSERT_TRUE(item);
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        EXPECT_EQ(s.defTable->state(), DataSetState::Edit);
        s.acCancel->trigger();
        EXPECT_EQ(s.defTable->state(), DataSetState::Browse);
        // The cancel also returns to the main page, whichever tab was current.
        EXPECT_EQ(s.PageControl->currentWidget(), s.MainPage());
        EXPECT_EQ(s.PageControl->tabText(s.PageControl->currentIndex()), "&Principal");
        EXPECT_FALSE(s.RightsChanged());
        EXPECT_FALSE(s.CompanyRightsChanged());
    }
    // The row for 10 still reads as loaded in SetUp.
    EXPECT_EQ(rights(bia, 10), "NSSSN") << "nothing written";
}

TEST_F(UsersRegisterTest, AGroupChangeWithoutRightsChangesDropsTheUsersOwnRows)
{
    // The same move to Fiscal, first without and then with a tick on the rights tree.
    for (bool touchRights : {false, true}) {
        SCOPED_TRACE(touchRights ? "rights touched" : "rights untouched");
        // The first round saves bia into fiscal, so each round starts by putting her back in
        // contabil.
        conn().executeImmediate(QStringLiteral("update usuario set us_grupo = %1 where id_usuario = %2")
                                    .arg(contabil).arg(bia));
        TDlgDefUsuario &s = open();
        load(bia);
        s.acEdit->trigger();
        if (touchRights) {
            s.PageControl->setCurrentWidget(s.tabAcesso);
            node(s.AcessList, "Relatórios")->setCheckState(0, Qt::Checked);
        }
        const int at = s.cboGrupo->findText("Fiscal");
        ASSERT_GE(at, 0);
        s.cboGrupo->setCurrentIndex(at);
        // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so it
        // is emitted by hand to run the screen's group handler.
        emit s.cboGrupo->activated(at);
        s.acSave->trigger();
        // On failure the screen's refusals are printed.
        ASSERT_EQ(s.defTable->state(), DataSetState::Browse) << listed().join("; ").toStdString();

        EXPECT_EQ(count(QStringLiteral("select count(*) from usuario where id_usuario = %1 and us_grupo = %2")
                            .arg(bia).arg(fiscal)),
                  1);
        // With a tick, only changed items are written, so rows 10 and 20 survive, 30 is added, and
        // the branch row stays; without one, every own row is dropped.
        EXPECT_EQ(count(QStringLiteral("select count(*) from acesso where id_usuario = %1").arg(bia)),
                  touchRights ? 3 : 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from acessoempresa where id_usuario = %1").arg(bia)),
                  touchRights ? 1 : 0);
        // The screen is closed, then the rows are put back and row 30 removed so Relatórios starts
        // unchecked again in the next round.
        screen.reset();
        // The rows back for the second case.
        grant(bia, 10, accessright::Browse | accessright::Insert | accessright::Edit);
        grant(bia, 20, accessright::Browse);
        db::callProcedure(conn(), "SP_EMP_ACESSO",
                          {{"PID_EMPRESA", 7}, {"PID_FILIAL", 1}, {"PID_USUARIO", bia}, {"PAC_BROWSE", "S"}});
        conn().executeImmediate(QStringLiteral("delete from acesso where id_acesso = 30"));
    }
}

TEST_F(UsersRegisterTest, TheBranchTreeWritesTheTickedBranches)
{
    TDlgDefUsuario &s = open();
    load(bia);
    s.PageControl->setCurrentWidget(s.tabEmpresas);
    QTreeWidgetItem *acme = node(s.EmpList, "ACME");
    ASSERT_TRUE(acme);
    ASSERT_EQ(acme->childCount(), 2);
    // MATRIZ is checked from the allowBranch row in SetUp; NORTE has none.
    EXPECT_EQ(acme->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(acme->child(1)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(acme->child(0)->text(0).startsWith("MATRIZ ( "));
    acme->child(1)->setCheckState(0, Qt::Checked);
    s.acSave->trigger();
    // Both branches now carry browse for bia.
    EXPECT_EQ(count(QStringLiteral("select count(*) from acessoempresa where id_usuario = %1 and ac_browse = 'S'")
                        .arg(bia)),
              2);
}

TEST_F(UsersRegisterTest, PasswordsAreTypedTwiceAndStoredAsHashesOnly)
{
    TDlgDefUsuario &s = open();
    s.acNew->trigger();
    // A new record starts with every one of these flags at "N".
    for (const char *flag : {"US_FORCEPASS", "US_LOCKED", "US_SUPER", "US_CHANGEPASS", "US_DUPLIC", "US_LOCKUSER"})
        EXPECT_EQ(s.defTable->fieldByName(flag).asString(), "N") << flag;
    type(edit("US_NOME"), "Jose Carlos");
    type(edit("US_LOGIN"), "Zeca");
    type(s.EditSenha, "s3nha");
    // The confirmation differs only in one letter's case, which is enough to refuse.
    type(s.EditConfirmeSenha, "s3nhA");
    s.acSave->trigger();

    // The refused save writes no user and no log row, and the record stays in Insert with the
    // typed values.
    EXPECT_EQ(listed(), QStringList{"O campo [Confirme a Senha] deve ter o conteúdo igual do campo [Senha]"});
    EXPECT_EQ(count("select count(*) from usuario where us_login = 'zeca'"), 0);
    EXPECT_EQ(count("select count(*) from log_record"), 0);
    EXPECT_EQ(s.defTable->state(), DataSetState::Insert);

    type(s.EditConfirmeSenha, "s3nha");
    s.acSave->trigger();
    // No group was chosen, so us_grupo stays null.
    ASSERT_EQ(count("select count(*) from usuario where us_login = 'zeca' and us_grupo is null"), 1);
    const QString stored = text("select us_senha from usuario where us_login = 'zeca'");
    // The stored text is a hash: it verifies the typed password and rejects the one-letter
    // variant.
    EXPECT_TRUE(PasswordHash::verify(stored, "s3nha"));
    EXPECT_FALSE(PasswordHash::verify(stored, "s3nhA"));
    EXPECT_EQ(count("select count(*) from usuario where us_login = 'zeca' and us_lastpass is not null"), 1);
    // Nothing shows the password, nothing logs it.
    EXPECT_TRUE(s.EditSenha->text().isEmpty());
    EXPECT_TRUE(s.EditConfirmeSenha->text().isEmpty());
    const QString history = text("select lg_historico from log_record");
    // The history names the fields, while the two checks after it keep both the hash text and the
    // typed password out of it.
    EXPECT_TRUE(history.startsWith("Inclusão: [Nome:=Jose Carlos; Código:=")) << history;
    EXPECT_FALSE(history.contains("argon2")) << history;
    EXPECT_FALSE(history.contains("s3nha"));
    EXPECT_EQ(s.labLastPassword->text().right(1), ".");

    // An edit without a new password keeps the stored one.
    s.acCancel->trigger();
    s.acEdit->trigger();
    type(edit("US_NOME"), "Jose Carlos Souza");
    s.acSave->trigger();
    // The hash is unchanged, so a save with empty password boxes neither rehashes nor clears it.
    EXPECT_EQ(text("select us_senha from usuario where us_login = 'zeca'"), stored);
}

// A password the log-in dialog cannot take back (more than 10 characters, or one outside code
// page 1252) used to be stored, and its user was locked out: it is refused with set-up's text.
TEST_F(UsersRegisterTest, APasswordKeepsToTheLogInDialogsRules)
{
    struct Case
    {
        QString password;
        QString fault;   // empty: saved, and the user logs in with it
    };
    const Case cases[] = {
        {"abcdefghij", ""},
        {"abcdefghijk", "A senha deve ter no máximo 10 caracteres."},
        {QString::fromUtf8("senhaŁ"), QString::fromUtf8("O caractere \"Ł\" não é aceito na senha.")},
        {QString::fromUtf8("€ção"), ""},   // euro sign and accents are in code page 1252
    };
    // The rules are checked directly first, then through the screen and the log-in code.
    for (const Case &c : cases)
        EXPECT_EQ(loginrules::passwordFault(c.password), c.fault) << c.password;

    TDlgDefUsuario &s = open();
    for (const Case &c : cases) {
        // bia is reloaded each round: a refused round ends in Cancel, an accepted one changes her
        // password.
        load(bia);
        const QString before = text("select us_senha from usuario where us_login = 'bia'");
        s.acEdit->trigger();
        s.EditSenha->setText(c.password);   // pasted: typing knows no letters beyond ASCII
        s.EditConfirmeSenha->setText(c.password);
        s.acSave->trigger();
        // The log-in code checks the same password, so the screen and the log-in rules must agree.
        const PasswordCheckResult logIn = UserLogin(*sysDataModules).CheckPassword("bia", c.password);
        if (c.fault.isEmpty()) {
            EXPECT_EQ(s.defTable->state(), DataSetState::Browse) << listed().join(" | ").toStdString();
            EXPECT_EQ(logIn.outcome, PasswordCheckResult::Accepted) << c.password;
        } else {
            EXPECT_EQ(listed(), QStringList{c.fault});
            EXPECT_EQ(s.defTable->state(), DataSetState::Edit);
            // A refused save keeps the previous hash, which is why the refused password is then a
            // wrong one.
            EXPECT_EQ(text("select us_senha from usuario where us_login = 'bia'"), before) << c.password;
            EXPECT_EQ(logIn.outcome, PasswordCheckResult::WrongPassword) << c.password;
            // Cancel leaves Edit before the next round.
            s.acCancel->trigger();
        }
    }
}

TEST_F(UsersRegisterTest, TheReservedLoginsStayReserved)
{
    TDlgDefUsuario &s = open();
    // The master login is listed to nobody else.
    s.acLocate->trigger();
    s.cboFieldLocate->setCurrentIndex(s.cboFieldLocate->findText("Usuário"));
    s.EditLocate->setText("*");
    s.acExecuteLocate->trigger();
    QStringList logins;
    for (int i = 0; i < s.defQueryLocate->recordCount(); ++i)
        logins << s.defQueryLocate->valueAt(i, s.defQueryLocate->fieldByName("US_LOGIN").index()).toString();
    EXPECT_FALSE(logins.contains(loginrules::MasterLogin)) << logins.join(",").toStdString();
    EXPECT_TRUE(logins.contains("bia"));
    s.acLocate->trigger();

    // Neither created nor renamed to by anyone else.
    const QString refused = "Não é possível salvar usuário com este nome \"%1\"";
    s.acNew->trigger();
    type(edit("US_NOME"), "Intruso");
    type(edit("US_LOGIN"), loginrules::MasterLogin);
    s.acSave->trigger();
    EXPECT_TRUE(listed().contains(refused.arg("Intruso"))) << listed().join("; ").toStdString();
    // The refused record is dropped through defTable directly.
    s.defTable->cancel();
    load(bia);
    s.acEdit->trigger();
    type(edit("US_LOGIN"), loginrules::MasterLogin);
    s.acSave->trigger();
    EXPECT_TRUE(listed().contains(refused.arg("Bia Lima"))) << listed().join("; ").toStdString();
    s.defTable->cancel();
    // Exactly one master row still exists after both attempts.
    EXPECT_EQ(count(QStringLiteral("select count(*) from usuario where us_login = '%1'").arg(loginrules::MasterLogin)), 1);

    // Only the warden deletes users.
    boxes.answers << MessageBoxProvider::Yes;
    s.acDelete->trigger();
    EXPECT_EQ(boxes.shown.last().text, "Acesso registro a Valtri Davedove Vuzoredivov !");
    EXPECT_EQ(count(QStringLiteral("select count(*) from usuario where id_usuario = %1").arg(bia)), 1);
    // With the warden's login the same confirmed delete removes her.
    sysControl->UserLogin = loginrules::WardenLogin;
    boxes.answers << MessageBoxProvider::Yes;
    s.acDelete->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from usuario where id_usuario = %1").arg(bia)), 0);
}

TEST_F(UsersRegisterTest, OpeningNeedsASupervisorAndTheMainMenu)
{
    // bia is not a supervisor, so the first check refuses her.
    sysControl->UserId = quint16(bia);
    try {
        OpenUsersRegister(nullptr);
        ADD_FAILURE();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), "Acesso permitido somente ao SUPERVISOR !");
    }
    // sup passes the supervisor check and fails on the next one, the main menu, so that check
    // comes second.
    sysControl->UserId = quint16(sup);
    try {
        OpenUsersRegister(nullptr);   // no main window to hand over its menu
        ADD_FAILURE();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), "Aplicação não retornou o menu principal solicitado !");
    }
}

TEST_F(UsersRegisterTest, SavingOnesOwnGroupAppliesTheRightsToOpenScreens)
{
    // Another open register screen with browse only, so its New action starts disabled.
    FixedAccessRights cadRights(accessright::Browse);
    TDlgCadTeste other(&cadRights);
    other.setAttribute(Qt::WA_DeleteOnClose, false);
    other.show();
    EXPECT_FALSE(other.acNew->isEnabled());
    // Only the rights object changes; the screen shows it once the save reapplies rights to open
    // screens.
    cadRights.Options = 31;   // what the rebuilt menu would hand the screen

    TDlgDefUsuario &s = open();
    // contabil is sup's own group, so saving it is what reapplies the rights and enables New.
    load(contabil);
    s.acEdit->trigger();
    type(edit("US_NOME"), "Contabilidade Geral");
    s.acSave->trigger();
    EXPECT_TRUE(other.acNew->isEnabled());
}

// The groups page lists each group with its users; the master login shows only to itself,
// as in the search list.
TEST_F(UsersRegisterTest, TheGroupsPageHidesTheMasterLoginFromOthers)
{
    TDlgDefUsuario &s = open();
    auto usersOf = [&](const QString &group) {
        // The tree is rebuilt each call so it reflects the session login set just before.
        s.BuildGroupTree();
        QStringList l;
        if (QTreeWidgetItem *g = node(s.GrupoList, group))
            for (int i = 0; i < g->childCount(); ++i)
                l << g->child(i)->text(0);
        return l;
    };
    // While sup is logged in the master login is left out of its group.
    EXPECT_EQ(usersOf("Contabilidade"), QStringList({"bia", "sup"}));
    sysControl->UserLogin = loginrules::MasterLogin;
    EXPECT_EQ(usersOf("Contabilidade"), QStringList({"bia", "sup", loginrules::MasterLogin}));
}

// Every page of the register as a supervisor sees it for a user with rights of her own, at
// the size of a tab of a 1024 x 768 main window.
TEST_F(UsersRegisterTest, Screenshots)
{
    // A second menu group with three registers, so the rights picture shows more than one branch
    // of the tree.
    auto *movimento = new TMenuSecurity("&Movimentação", &menu);
    movimento->Tag = 2;
    menu.addAction(movimento);
    for (auto [caption, tag] : {std::pair{"Entradas", 40}, {"Saídas", 41}, {"Serviços Prestados", 42}}) {
        auto *item = new TMenuSecurity(caption, movimento);
        item->Tag = tag;
        item->TypeAcess = tsDatabase;
        movimento->SubMenu(true)->addAction(item);
    }
    grant(bia, 40, accessright::Browse | accessright::Insert | accessright::Edit | accessright::Delete);
    grant(bia, 41, accessright::Partial);
    addUser("carla", "Carla Menezes", fiscal);
    addUser("davi", "Davi Rocha", fiscal);
    conn().executeImmediate(QStringLiteral("update filial set fl_cgc = '11222333000181' where fl_nome = 'MATRIZ'"));
    conn().executeImmediate(QStringLiteral("update filial set fl_cgc = '11222333000262' where fl_nome = 'NORTE'"));
    conn().executeImmediate(QStringLiteral(
        "update usuario set us_lastpass = '2024-03-04 08:12:40', us_lastlogin = '2024-03-15 17:45:02',"
        " us_lockuser = 'S', us_lockcount = 3, us_days = 90, us_changepass = 'S' where id_usuario = %1").arg(bia));

    TDlgDefUsuario &s = open();
    // Larger than the size open() gives.
    s.resize(800, 560);
    load(bia);
    const struct
    {
        QWidget *page;
        QTreeWidget *tree;
        const char *file;
    } pages[] = {
        {s.tabMain, nullptr, "register_users.png"},
        {s.tabAcesso, s.AcessList, "register_users_rights.png"},
        {s.tabEmpresas, s.EmpList, "register_users_branches.png"},
        {s.tabGrupos, s.GrupoList, "register_users_groups.png"},
    };
    for (const auto &p : pages) {
        s.PageControl->setCurrentWidget(p.page);
        // Trees are expanded so every node is in the picture.
        if (p.tree)
            p.tree->expandAll();
        // Pending layout and paint events run before the capture.
        QApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(&s, QString::fromLatin1(p.file))) << p.file;
    }
}

} // namespace
