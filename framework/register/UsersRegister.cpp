/*
 * Builds the users register screen on the generic register dialog: the user table's fields, a main
 * page, and three tree pages for menu rights, branch access and groups. The rights and branch
 * trees mirror a UserRights object: nodes carry a record index into it, ticks go to it, and checks
 * are redrawn from it. These two trees are built when their page is shown and reloaded from the
 * stored rights when the record returns to browse, unless the page still holds unsaved ticks.
 * Before posting, the password pair is checked and hashed and the master login is guarded. A group
 * change may delete the user's own rights rows, and after the base updates the changed rights are
 * written through stored procedures.
 */
#include "framework/register/UsersRegister.h"

#include <functional>

#include "framework/login/LoginRules.h"
#include "framework/login/PasswordHash.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/mainwin/MenuRights.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/datamodule/ServiceEvent.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/SysError.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// What a node of the rights tree stands for.
enum AccessKind { akItem = 0, akIncluir, akAlterar, akExcluir, akVisualizar, akRoot };
// ... and of the company tree.
enum CompanyKind { ckRoot = 0, ckAll, ckCompany, ckBranch };

// These yes-or-no fields are all set to "N" on a new record.
const char *const kFlagFields[] = {"US_FORCEPASS", "US_LOCKED", "US_SUPER", "US_CHANGEPASS", "US_DUPLIC", "US_LOCKUSER"};

// With no control object there is no logged login, so every comparison against it sees an empty
// string.
QString loggedLogin() { return sysControl ? sysControl->UserLogin : QString(); }

QIcon picture(const char *name) { return TDlgDefault::RegisterIcon(QString::fromLatin1(name)); }

// The trees read through the data module's transaction, committing what they opened.
void readWork(const std::function<void()> &read)
{
    // Without data modules the read runs directly, outside any transaction.
    if (sysDataModules)
        sysDataModules->RunRead(read);
    else
        read();
}

} // namespace

// Order matters here: the table is defined before the page widgets, which look its fields up by
// name, and the state connections come last because their handlers use the edits and tree pages
// built before them.
TDlgDefUsuario::TDlgDefUsuario(const AccessRights *accessItem, QWidget *parent) : TDlgDefault(accessItem, parent)
{
    setObjectName(QStringLiteral("DlgDefUsuario"));
    setWindowTitle(QStringLiteral("Manutenção dos Usuários"));
    defineTable();
    auto *page = new QVBoxLayout(MainPage());
    buildIdentityGrid(page);
    buildSecurityBox(page);
    buildDateDisplays(page);
    buildTreePages();
    buildGroupsQuery();
    connectRecordState();
}

// The table of users: its fields, the hidden ones, the insert procedure and the secret.
void TDlgDefUsuario::defineTable()
{
    TSysTable &t = *defTable;
    t.TableName = QStringLiteral("USUARIO");
    t.setTag(50);
    t.AuditUserField = QStringLiteral("ID_USUARIO_UPDATE");
    t.addFields({
        {"US_NOME", FieldType::String, 60, "Nome"},
        {"ID_USUARIO", FieldType::Integer, 0, "Código"},
        {"US_LOGIN", FieldType::String, 20, "Usuário"},
        {"US_SENHA", FieldType::String, 128, "Senha"},
        {"US_DUPLIC", FieldType::String, 1, "Pode duplicar login na rede ?"},
        {"US_LOCKUSER", FieldType::String, 1, "Bloquear tentativa errada de acesso ?"},
        {"US_LOCKCOUNT", FieldType::Integer, 0, "Numero de tentativas"},
        {"US_FORCEPASS", FieldType::String, 1, "Forçar mudança de senha na próxima conexão ?"},
        {"US_DAYS", FieldType::Integer, 0, "Dias para mudança de senha"},
        {"US_LASTPASS", FieldType::DateTime, 0, "Ultima modificação de senha"},
        {"US_LOCKED", FieldType::String, 1, "Acesso bloqueado ?"},
        {"US_SUPER", FieldType::String, 1, "Supervisor ?"},
        {"US_LASTLOGIN", FieldType::DateTime, 0, "Ultima conexão"},
        {"US_CHANGEPASS", FieldType::String, 1, "Pode mudar senha"},
        {"US_GRUPO", FieldType::Integer, 0, "Grupo do usuário"},
        {"DT_UPDATE", FieldType::DateTime, 0, "Ultima Atualização"},
        {"ID_USUARIO_UPDATE", FieldType::Integer, 0, "Usuário modificador"},
    });
    // Only the first three fields in the order above (name, code and login) stay visible; every
    // later field is hidden.
    for (int i = 3; i < t.fieldCount(); ++i)
        t.field(i).setVisible(false);
    for (const char *n : {"US_DUPLIC", "US_LOCKUSER", "US_LOCKCOUNT", "US_FORCEPASS", "US_DAYS", "US_LOCKED",
                          "US_CHANGEPASS", "US_GRUPO"})
        t.fieldByName(QString::fromLatin1(n)).setTag(9999);
    defStoredProc_Insert->setStoredProcName(QStringLiteral("SP_INSERT_USUARIO"));
    Saver().SecretFields << QStringLiteral("US_SENHA");

}

FieldEdit *TDlgDefUsuario::mainPageEdit(const char *field)
{
    return new FieldEdit(defDataSource, QString::fromLatin1(field), MainPage());
}

// Name, code, login, the password typed twice and the group; the code, name and login are
// checked on posting.
void TDlgDefUsuario::buildIdentityGrid(QVBoxLayout *page)
{
    auto *grid = new QGridLayout;
    page->addLayout(grid);
    auto *nome = mainPageEdit("US_NOME");
    auto *codigo = mainPageEdit("ID_USUARIO");
    auto *login = mainPageEdit("US_LOGIN");
    // Logins are typed in lower case.
    connect(login, &QLineEdit::textEdited, this, [this, login](const QString &text) {
        if (text != text.toLower() && defTable->isEditing()) {
            const int pos = login->cursorPosition();
            defTable->fieldByName(QStringLiteral("US_LOGIN")).setValue(text.toLower());
            login->setCursorPosition(pos);
        }
    });
    // The two password edits are bound to no field; their text reaches US_SENHA only as a hash,
    // while posting.
    EditSenha = new QLineEdit(MainPage());
    EditSenha->setObjectName(QStringLiteral("EditSenha"));
    EditConfirmeSenha = new QLineEdit(MainPage());
    EditConfirmeSenha->setObjectName(QStringLiteral("EditConfirmeSenha"));
    for (QLineEdit *p : {EditSenha, EditConfirmeSenha}) {
        p->setEchoMode(QLineEdit::Password);
        // When the edit cannot be started, the typed text is thrown away so that it does not
        // linger on a record that is not being edited.
        connect(p, &QLineEdit::textEdited, this, [this, p] {
            // A password typed into a browsed record starts its edit, as any other field does.
            if (defTable->state() == DataSetState::Browse && !defDataSource->StartEdit())
                p->clear();
        });
    }
    cboGrupo = new FieldComboBox(defDataSource, QStringLiteral("US_GRUPO"), MainPage());
    const struct
    {
        int row;
        const char *caption;
        QWidget *field;
        int column;
        int span;
    } rows[] = {
        {0, "Nome", nome, 0, 3},
        {1, "Código", codigo, 0, 1},
        {1, "Usuário", login, 1, 1},
        {2, "Senha", EditSenha, 0, 1},
        {2, "Confirme a Senha", EditConfirmeSenha, 1, 1},
        {3, "Grupo do usuário", cboGrupo, 0, 3},
    };
    // Each logical column takes two grid columns, a label at 2*column and the field at 2*column+1:
    // "Usuário" at column 1 puts its label in grid column 2 and its edit in 3, and "Nome" with
    // span 3 covers grid columns 1 to 3.
    for (const auto &r : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(r.caption), MainPage()), r.row, r.column * 2);
        grid->addWidget(r.field, r.row, r.column * 2 + 1, 1, r.span);
    }

    // The controls of the validation commands.
    const struct
    {
        QWidget *control;
        TValidOptions options;
    } commands[] = {{codigo, {voKey}}, {nome, {voNotEmpty}}, {login, {voNotEmpty, voCheckDuplic}}};
    // Each command ties a control to its checks against USUARIO: the code as key, the name not
    // empty, and the login not empty and checked for duplicates.
    for (const auto &k : commands) {
        TValidCommand &c = defTable->Commands().Add();
        c.SetControl(k.control);
        c.SetValidOptions(k.options);
        c.ValidTable = QStringLiteral("USUARIO");
    }
}

// "Segurança": the yes-or-no fields two by two, and the two counts under them.
void TDlgDefUsuario::buildSecurityBox(QVBoxLayout *page)
{
    auto *flags = new QGroupBox(QStringLiteral("Segurança"), MainPage());
    auto *fl = new QGridLayout(flags);
    int at = 0;
    for (const char *f : {"US_SUPER", "US_LOCKED", "US_FORCEPASS", "US_CHANGEPASS", "US_DUPLIC", "US_LOCKUSER"}) {
        auto *c = new FieldCheckBox(defTable->fieldByName(QString::fromLatin1(f)).displayLabel(), defDataSource,
                                    QString::fromLatin1(f), flags);
        // Two boxes per row: the sixth box (at 5, US_LOCKUSER) lands in row 2, column 1, so rows 0
        // to 2 hold the six boxes and the counts go in row 3 across both columns.
        fl->addWidget(c, at / 2, at % 2);
        ++at;
    }
    auto *counts = new QFormLayout;
    counts->addRow(QStringLiteral("Numero de tentativas"), mainPageEdit("US_LOCKCOUNT"));
    counts->addRow(QStringLiteral("Dias para mudança de senha"), mainPageEdit("US_DAYS"));
    fl->addLayout(counts, 3, 0, 1, 2);
    page->addWidget(flags);
}

// When the password was last changed and the user last came in.
void TDlgDefUsuario::buildDateDisplays(QVBoxLayout *page)
{
    labLastPassword = new QLabel(MainPage());
    labLastPassword->setObjectName(QStringLiteral("DISPLAY_LASTPASSWORD"));
    labLastLogin = new QLabel(MainPage());
    labLastLogin->setObjectName(QStringLiteral("DISPLAY_LASTLOGIN"));
    // The two texts carry no caption of their own; the fields' labels say what each one is.
    auto *dates = new QFormLayout;
    dates->addRow(defTable->fieldByName(QStringLiteral("US_LASTPASS")).displayLabel(), labLastPassword);
    dates->addRow(defTable->fieldByName(QStringLiteral("US_LASTLOGIN")).displayLabel(), labLastLogin);
    page->addLayout(dates);
    page->addStretch(1);
}

// The pages of rights, branches and groups, each one tree before the locate page.
void TDlgDefUsuario::buildTreePages()
{
    // Each page is inserted just before the locate page, so the three pages end up in the order
    // Acesso, Empresas/Filiais, Grupos, followed by locate; the tree pointer is passed by
    // reference to set the member.
    auto treePage = [this](const char *name, const QString &caption, QTreeWidget *&tree) {
        auto *w = new QWidget(PageControl);
        w->setObjectName(QString::fromLatin1(name));
        auto *l = new QVBoxLayout(w);
        tree = new QTreeWidget(w);
        tree->setHeaderHidden(true);
        l->addWidget(tree);
        PageControl->insertTab(PageControl->indexOf(tabLocate), w, caption);
        return w;
    };
    tabAcesso = treePage("tabAcesso", QStringLiteral("&Acesso"), AcessList);
    AcessList->setObjectName(QStringLiteral("AcessList"));
    tabEmpresas = treePage("tabEmpresas", QStringLiteral("Empresas/&Filiais"), EmpList);
    EmpList->setObjectName(QStringLiteral("EmpList"));
    tabGrupos = treePage("tabGrupos", QStringLiteral("Grupos"), GrupoList);
    GrupoList->setObjectName(QStringLiteral("GrupoList"));
    // itemChanged also fires for the screen's own setCheckState calls, so both handlers ignore
    // changes made while m_building is set.
    connect(AcessList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *i) { acessListChanged(i); });
    connect(EmpList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *i) { empListChanged(i); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(i); });
}

// The groups a user may belong to.
void TDlgDefUsuario::buildGroupsQuery()
{
    // Users without a group are the groups; the query lists them by name for the group combo box.
    qryGrupos = new SqlQuery(&sysDataModules->conn(), this);
    qryGrupos->setObjectName(QStringLiteral("qryGrupos"));
    qryGrupos->setSql(QStringLiteral(
        "select id_usuario, us_nome, us_super from usuario where us_grupo is null or us_grupo = 0 order by us_nome"));
    qryGrupos->setTag(90);   // a group saved anywhere shows up at once
    // Each reset of the query refills the combo box.
    connect(qryGrupos, &MemoryDataSet::dataReset, this, [this] { reloadGroups(); });

}

// The displays, marks and trees follow the record's state.
void TDlgDefUsuario::connectRecordState()
{
    // On browse, clearMarks must run before pageChanged: pageChanged skips a tree whose page still
    // has marks, and without it the tree would keep the ticks of the discarded edit.
    connect(defTable, &MemoryDataSet::stateChanged, this, [this](DataSetState s) {
        if (s == DataSetState::Insert || s == DataSetState::Edit)
            recordStarted();
        else if (s == DataSetState::Browse) {
            // Saved, cancelled or another record loaded: the trees show the stored rights.
            EditSenha->clear();
            EditConfirmeSenha->clear();
            clearMarks();
            pageChanged(PageControl->currentIndex());
        }
        // The date texts follow every state change as well as every change of row.
        refreshDisplays();
    });
    connect(defTable, &MemoryDataSet::currentRowChanged, this, [this] { refreshDisplays(); });
    // After the user's cancel the screen goes back to its first page (the marks are cleared
    // above). Runs after the base's cancel step; a cancel the user did not confirm stays put.
    connect(acCancel, &QAction::triggered, this, [this] {
        if (!defTable->isEditing())
            PageControl->setCurrentWidget(tabMain);
    });
}

TDlgDefUsuario::~TDlgDefUsuario() = default;

void TDlgDefUsuario::SetMainMenu(QWidget *menu)
{
    // The trees and the rights records are cleared together, because tree nodes hold indexes into
    // the records; the access tree is built from the new menu the next time its page is shown.
    m_menu = menu;
    AcessList->clear();
    EmpList->clear();
    m_rights.clear();
}

void TDlgDefUsuario::FormCreate()
{
    TDlgDefault::FormCreate();
    // The groups query is opened only after the base form has been created.
    qryGrupos->open();
    bool supervisor = false;
    // Any std::exception while reading the field leaves the user treated as no supervisor, who
    // sees no pages and cannot edit.
    try {
        supervisor = sysDataModules && sysControl
                     && sysDataModules->GetUserField(sysControl->UserId, QStringLiteral("US_SUPER"))
                                .compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
    } catch (const std::exception &) {
    }
    if (!supervisor) {
        PageControl->hide();
        defDataSource->SetEnabled(false);
    }
    refreshDisplays();
}

void TDlgDefUsuario::reloadGroups()
{
    // The combo box's signals are held back while it is emptied and refilled; its first entry,
    // with empty text and null data, stands for no group.
    const QSignalBlocker block(cboGrupo);
    cboGrupo->clear();
    cboGrupo->addItem(QString(), QVariant());
    if (qryGrupos->isActive()) {
        // The column indexes are looked up once and then read row by row with valueAt.
        const int id = qryGrupos->fieldByName(QStringLiteral("ID_USUARIO")).index();
        const int name = qryGrupos->fieldByName(QStringLiteral("US_NOME")).index();
        for (int i = 0; i < qryGrupos->recordCount(); ++i)
            cboGrupo->addItem(qryGrupos->valueAt(i, name).toString(), qryGrupos->valueAt(i, id));
    }
    cboGrupo->showValue();
}

QString TDlgDefUsuario::LastPasswordText(const QDateTime &when)
{
    if (!when.isValid())
        return QStringLiteral("O sistema não pôde detectar a última mudança de senha.");
    // The first character of the formatted time is dropped; the password text ends with a period,
    // the login text does not.
    return FormatChangeTime(when).mid(1) + QLatin1Char('.');
}

QString TDlgDefUsuario::LastLoginText(const QDateTime &when)
{
    if (!when.isValid())
        return QStringLiteral("O sistema não pôde detectar a última conexão.");
    return FormatChangeTime(when).mid(1);
}

void TDlgDefUsuario::refreshDisplays()
{
    // An inactive or empty table gives an invalid time, so both texts show the could-not-detect
    // messages.
    const bool has = defTable->isActive() && !defTable->isEmpty();
    labLastPassword->setText(LastPasswordText(
        has ? defTable->fieldByName(QStringLiteral("US_LASTPASS")).asDateTime() : QDateTime()));
    labLastLogin->setText(LastLoginText(
        has ? defTable->fieldByName(QStringLiteral("US_LASTLOGIN")).asDateTime() : QDateTime()));
}

void TDlgDefUsuario::clearMarks() { m_rights.clearMarks(); }

void TDlgDefUsuario::recordStarted()
{
    EditSenha->clear();
    EditConfirmeSenha->clear();
    // The cached hash is reset for each record, so a hash made for another record is never reused.
    m_hash.clear();
    m_hashedFor.clear();
    clearMarks();
    // The group at the start of the edit is what the post compares against to decide whether the
    // user's own rights rows are dropped.
    m_groupAtStart = defTable->fieldByName(QStringLiteral("US_GRUPO")).value();
}

int TDlgDefUsuario::editedUserId() const
{
    // 0 means no stored user (no table, no row, or a record being inserted), and the trees then
    // load every record with no rights.
    if (!defTable->isActive() || defTable->isEmpty() || defTable->state() == DataSetState::Insert)
        return 0;
    return defTable->fieldByName(QStringLiteral("ID_USUARIO")).asInteger();
}

void TDlgDefUsuario::defTableAfterInsert()
{
    TDlgDefault::defTableAfterInsert();
    // After the defaults are set, the record is marked unmodified, so the defaults alone do not
    // count as a change.
    for (const char *f : kFlagFields)
        defTable->fieldByName(QString::fromLatin1(f)).setValue(QStringLiteral("N"));
    defTable->SetModified(false);
}

void TDlgDefUsuario::pageChanged(int index)
{
    QWidget *page = PageControl->widget(index);
    try {
        // The rights and branch trees are reloaded only while they hold no unsaved ticks; the
        // groups tree is rebuilt every time. A failure is shown to the user, not passed on.
        if (page == tabAcesso && !m_rights.rightsChanged())
            BuildAccessTree();
        else if (page == tabEmpresas && !m_rights.companyRightsChanged())
            BuildCompanyTree();
        else if (page == tabGrupos)
            BuildGroupTree();
    } catch (const std::exception &e) {
        ShowError(errorText(e));
    }
}

// ------------------------------------------------------------------------- rights tree

namespace {

// Each node of the two trees carries its kind and the index of its record in UserRights.
constexpr int RecordRole = Qt::UserRole + 1;

UserRights::Node nodeOf(int kind)
{
    switch (kind) {
    case akIncluir: return UserRights::Node::Incluir;
    case akAlterar: return UserRights::Node::Alterar;
    case akExcluir: return UserRights::Node::Excluir;
    case akVisualizar: return UserRights::Node::Visualizar;
    // akItem, and any other kind, maps to the item itself.
    default: return UserRights::Node::Item;
    }
}

QTreeWidgetItem *checkableNode(QTreeWidgetItem *parent, const QString &caption, const QIcon &icon, int kind,
                               int record)
{
    auto *node = new QTreeWidgetItem(parent, QStringList{caption});
    node->setIcon(0, icon);
    node->setData(0, Qt::UserRole, kind);
    node->setData(0, RecordRole, record);
    // Every node starts unchecked and checkable; the tristate flag is added later, only to items
    // with children.
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Unchecked);
    return node;
}

// Sets a flag for the lifetime of the object: the trees' own check changes are not ticks.
struct Building
{
    // The destructor clears the flag on every exit from the scope, including one by an exception.
    explicit Building(bool &flag) : b(flag) { b = true; }
    ~Building() { b = false; }
    bool &b;
};

} // namespace

void TDlgDefUsuario::BuildAccessTree()
{
    Building building(m_building);
    readWork([&] {
        // The structure is built only once, while the tree is empty and a menu is set; later calls
        // only reload the options of the existing records.
        if (AcessList->topLevelItemCount() == 0 && m_menu) {
            auto *root = new QTreeWidgetItem(AcessList, QStringList{QStringLiteral("Acesso")});
            root->setIcon(0, picture("LOCK_TABLE"));
            root->setData(0, Qt::UserRole, akRoot);
            const int r = defTable->AccessOptions();
            // The whole tree is disabled, since a disabled Qt tree item also disables its
            // children, unless this screen's own rights include insert or edit.
            root->setDisabled(!(r & (accessright::Insert | accessright::Edit)));
            std::function<void(QTreeWidgetItem *, TMenuSecurity *, int)> add = [&](QTreeWidgetItem *parent,
                                                                                     TMenuSecurity *mi, int owner) {
                const bool leaves = mi->TypeAcess == tsDatabase;
                // The record is added before its node so the node can carry its index; owner is
                // the parent item's record, or -1 under the root.
                const int record = m_rights.addItem(mi->AccessId(), leaves, owner);
                QTreeWidgetItem *node = checkableNode(parent, mi->DisplayName().remove(QLatin1Char('&')),
                                                      picture("MENU"), akItem, record);
                bool hasChildren = leaves;
                if (leaves) {
                    const struct
                    {
                        const char *caption;
                        AccessKind kind;
                        const char *pic;
                    } kLeaves[] = {{"Incluir", akIncluir, "NEW"},
                                   {"Alterar", akAlterar, "EDIT"},
                                   {"Excluir", akExcluir, "DELETE"},
                                   {"Visualizar", akVisualizar, "LOCATE"}};
                    for (const auto &l : kLeaves)
                        checkableNode(node, QString::fromLatin1(l.caption), picture(l.pic), l.kind, record);
                }
                // Only children that are TMenuSecurity actions become sub-items, each added
                // recursively under this node with this record as owner.
                for (QAction *child : SubItems(mi))
                    if (auto *sub = qobject_cast<TMenuSecurity *>(child)) {
                        hasChildren = true;
                        add(node, sub, record);
                    }
                if (hasChildren)
                    node->setFlags(node->flags() | Qt::ItemIsUserTristate);
            };
            for (QAction *a : MenuItems(m_menu))
                if (auto *mi = qobject_cast<TMenuSecurity *>(a))
                    add(root, mi, -1);
            AcessList->expandToDepth(1);
        }
        // The rights of the record shown (a new record has none of its own yet).
        const int userId = editedUserId();
        // Every record is reloaded, which clears its mark; a record with no stored user gets 0.
        for (int i = 0; i < m_rights.itemCount(); ++i)
            m_rights.loadItem(i, userId ? GetAccessOptions(userId, m_rights.accessId(i)) : 0);
        showAccessChecks();
    });
}

void TDlgDefUsuario::showAccessChecks()
{
    // Every node except the root is set from its record, so the leaves and the item always agree
    // with the bits.
    for (QTreeWidgetItemIterator it(AcessList); *it; ++it) {
        const int kind = (*it)->data(0, Qt::UserRole).toInt();
        if (kind != akRoot)
            (*it)->setCheckState(0, m_rights.checkState((*it)->data(0, RecordRole).toInt(), nodeOf(kind)));
    }
}

bool TDlgDefUsuario::startEditFromTree()
{
    // Already editing counts as success; with no record there is nothing to edit; otherwise the
    // edit is tried under guard and judged by the state it leaves.
    if (defTable->isEditing())
        return true;
    if (!defTable->isActive() || defTable->isEmpty())
        return false;
    RunGuarded([this] { EditRecord(); });
    return defTable->isEditing();
}

void TDlgDefUsuario::acessListChanged(QTreeWidgetItem *item)
{
    const int kind = item->data(0, Qt::UserRole).toInt();
    // The root carries no record, and changes made while building are not ticks.
    if (m_building || kind == akRoot)
        return;
    // The flag stays set so that the redraw below is not taken for more ticks.
    Building building(m_building);
    // A record that cannot be edited keeps its rights: the tick does not stay.
    if (startEditFromTree())
        m_rights.tick(item->data(0, RecordRole).toInt(), nodeOf(kind), item->checkState(0));
    // The redraw always runs. After a failed edit it puts back the old checks; after a tick it
    // shows the rule's result. For example, cycling an item with leaves to partly checked gives
    // options 3: the item shows partly checked and "Visualizar" checked.
    showAccessChecks();
}

// ------------------------------------------------------------------------- company tree

void TDlgDefUsuario::BuildCompanyTree()
{
    Building building(m_building);
    readWork([&] {
        // The company tree is also built only once; later calls only reload the branch records.
        if (EmpList->topLevelItemCount() == 0) {
            auto *root = new QTreeWidgetItem(EmpList, QStringList{QStringLiteral("Acessos")});
            root->setIcon(0, picture("LOCK_TABLE"));
            root->setData(0, Qt::UserRole, ckRoot);
            QTreeWidgetItem *all = checkableNode(root, QStringLiteral("Selecionar Todas"), picture("LOCK_TABLE"),
                                                 ckAll, -1);
            const int r = defTable->AccessOptions();
            // Only "Selecionar Todas" is disabled without insert or edit rights, and its companies
            // and branches go with it.
            all->setDisabled(!(r & (accessright::Insert | accessright::Edit)));

            db::Connection &c = sysDataModules->conn();
            db::Statement branches(c, QStringLiteral(
                "select distinct id_empresa, id_filial from filial order by id_empresa, id_filial"));
            db::Statement branch(c, QStringLiteral(
                "select rfl_nome, rfl_cgc from sp_locate_filial(:id_empresa, :id_filial, 'TODAY', 'N')"));
            db::Statement company(c, QStringLiteral("select em_nomerazao from empresa where id_empresa = :Empresa"));
            QList<QPair<int, int>> ids;
            // All id pairs are collected first; the name lookups below then run once per company
            // and once per branch.
            for (branches.open(); branches.next();)
                ids << qMakePair(int(branches.value(0).toInt()), int(branches.value(1).toInt()));
            QTreeWidgetItem *companyNode = nullptr;
            int lastCompany = -1;
            // The pairs come ordered by company, so a company node is made each time the id
            // changes: (1,1), (1,2), (2,1) give two company nodes with two branches and one
            // branch.
            for (const auto &[e, f] : ids) {
                if (e != lastCompany) {
                    company.bind(QStringLiteral("Empresa"), e);
                    company.open();
                    // A company with no name row is shown by its number.
                    const QString name = company.next() ? company.value(0).toString() : QString::number(e);
                    company.close();
                    companyNode = checkableNode(all, name, picture("DEPENDE"), ckCompany, -1);
                    lastCompany = e;
                }
                branch.bind(QStringLiteral("id_empresa"), e);
                branch.bind(QStringLiteral("id_filial"), f);
                branch.open();
                QString name, cnpj;
                if (branch.next()) {
                    name = branch.value(0).toString();
                    cnpj = branch.value(1).toString();
                }
                branch.close();
                checkableNode(companyNode, QStringLiteral("%1 ( %2 )").arg(name, cnpj), picture("DEPENDE"), ckBranch,
                              m_rights.addBranch(e, f));
            }
            EmpList->expandAll();
        }
        const int userId = editedUserId();
        // Each branch record is reloaded from the stored access, which clears its mark; a record
        // with no stored user gets 0.
        for (int i = 0; i < m_rights.branchCount(); ++i) {
            const UserRights::BranchRow b = m_rights.branch(i);
            m_rights.loadBranch(i, userId ? GetCompanyAccess(userId, b.empresa, b.filial) : 0);
        }
        showBranchChecks();
    });
}

void TDlgDefUsuario::showBranchChecks()
{
    // Only branch nodes are set from the records; company and "Selecionar Todas" nodes keep
    // whatever check they were given.
    for (QTreeWidgetItemIterator it(EmpList); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == ckBranch)
            (*it)->setCheckState(0, m_rights.branchChecked((*it)->data(0, RecordRole).toInt()) ? Qt::Checked
                                                                                              : Qt::Unchecked);
}

void TDlgDefUsuario::empListChanged(QTreeWidgetItem *item)
{
    if (m_building)
        return;
    Building building(m_building);
    const bool editing = startEditFromTree();
    const int kind = item->data(0, Qt::UserRole).toInt();
    // "Selecionar Todas" and a company tick every branch below them.
    if (editing) {
        const bool on = item->checkState(0) == Qt::Checked;
        // The walk ticks the clicked node itself when it is a branch, and every branch below it,
        // all to the clicked node's state.
        std::function<void(QTreeWidgetItem *)> tick = [&](QTreeWidgetItem *node) {
            if (node->data(0, Qt::UserRole).toInt() == ckBranch)
                m_rights.tickBranch(node->data(0, RecordRole).toInt(), on);
            for (int i = 0; i < node->childCount(); ++i)
                tick(node->child(i));
        };
        tick(item);
    } else if (kind != ckBranch) {
        item->setCheckState(0, Qt::Unchecked);
    }
    showBranchChecks();
}

// ------------------------------------------------------------------------- groups view

void TDlgDefUsuario::BuildGroupTree()
{
    // The wait cursor is restored by the destructor on every exit, including one by an exception.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore
    {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    GrupoList->clear();
    db::Connection &c = sysDataModules->conn();
    db::Statement groups(c, QStringLiteral(
        "select id_usuario, us_nome, us_super from usuario where us_grupo is null or us_grupo = 0 order by us_login"));
    db::Statement users(c, QStringLiteral(
        "select us_login, us_super from usuario where us_grupo = :id_usuario order by us_login"));
    const bool hideMaster = !loginrules::isMasterLogin(loggedLogin());
    // All groups are read before the users statement is opened for each group in turn.
    QList<std::tuple<int, QString, bool>> rows;
    for (groups.open(); groups.next();)
        rows << std::make_tuple(int(groups.value(0).toInt()), groups.value(1).toString(),
                                groups.value(2).toString() == QLatin1String("S"));
    for (const auto &[id, name, super] : rows) {
        auto *g = new QTreeWidgetItem(GrupoList, QStringList{name});
        g->setIcon(0, picture(super ? "LOCK_TABLE" : "MENU"));
        users.bind(QStringLiteral("id_usuario"), id);
        for (users.open(); users.next();) {
            // The master login stays out of sight here as in the search list.
            if (hideMaster && loginrules::isMasterLogin(users.value(0).toString()))
                continue;
            auto *u = new QTreeWidgetItem(g, QStringList{users.value(0).toString()});
            u->setIcon(0, picture(users.value(1).toString() == QLatin1String("S") ? "KEY_ERROR" : "USER_CHANGED"));
        }
    }
    GrupoList->expandAll();
}

// ------------------------------------------------------------------------- save and delete

void TDlgDefUsuario::defTableBeforePost()
{
    // The base's checks run before this screen's.
    TDlgDefault::defTableBeforePost();
    TSysTable &t = *defTable;
    const bool inserting = t.state() == DataSetState::Insert;

    // Password and confirmation: both typed alike, or nothing is saved.
    const QString typed = EditSenha->text();
    // A mismatch adds an error on the confirmation edit and stops the post without a further
    // message box.
    if (typed != EditConfirmeSenha->text()) {
        t.AddError(QStringLiteral("O campo [Confirme a Senha] deve ter o conteúdo igual do campo [Senha]"),
                   EditConfirmeSenha, false, rekDatabase);
        throw SilentAbort();
    }
    // An empty pair keeps the stored password; only a new record with no password at all gets an
    // unusable one.
    if (!typed.isEmpty()) {
        // The log-in dialog takes 10 characters of code page 1252: a password beyond that
        // could be stored but never typed back, and its user would be locked out.
        if (const QString fault = loginrules::passwordFault(typed); !fault.isEmpty()) {
            t.AddError(fault, EditSenha, false, rekDatabase);
            throw SilentAbort();
        }
        // The hash is made again only when the typed text differs from the last one hashed, so a
        // post that fails later and is repeated reuses the same hash.
        if (m_hashedFor != typed || m_hash.isEmpty()) {
            m_hash = PasswordHash::hash(typed);
            m_hashedFor = typed;
        }
        t.fieldByName(QStringLiteral("US_SENHA")).setValue(m_hash);
        // The date of the last password change is set only when a password was typed.
        t.fieldByName(QStringLiteral("US_LASTPASS")).setValue(QDateTime::currentDateTime());
    } else if (inserting && t.fieldByName(QStringLiteral("US_SENHA")).isNull()) {
        // A new user without a password cannot log in until one is set.
        t.fieldByName(QStringLiteral("US_SENHA")).setValue(PasswordHash::unusable());
    }

    DataField &login = t.fieldByName(QStringLiteral("US_LOGIN"));
    // The login is lower-cased again here because the field may have been set other than through
    // its edit.
    if (login.asString() != login.asString().toLower())
        login.setValue(login.asString().toLower());

    // The master login is saved only by itself: not renamed to, not created by anyone else.
    if (loginrules::isMasterLogin(login.asString()) && !loginrules::isMasterLogin(loggedLogin())) {
        QWidget *control = nullptr;
        // The error is attached to the login's control when a command for that field exists,
        // otherwise to no control.
        const int at = t.Commands().IndexOfField(&t, QStringLiteral("US_LOGIN"));
        if (at >= 0)
            control = t.Commands().Items(at).Control();
        t.AddError(QStringLiteral("Não é possível salvar usuário com este nome \"%1\"")
                       .arg(t.fieldByName(QStringLiteral("US_NOME")).asString()),
                   control, false, rekDatabase);
        throw SilentAbort();
    }

    DataField &group = t.fieldByName(QStringLiteral("US_GRUPO"));
    // A group of 0 is stored as null, so no group is always saved one way.
    if (group.isNull() || group.asInteger() == 0)
        group.clear();
    // A user moved to another group without his rights touched falls back on the new group's
    // rights: his own rows go (in the save's transaction).
    if (UserRights::groupChangeDropsOwnRows(inserting, m_groupAtStart, group.value(), m_rights.rightsChanged())) {
        // The user's rows in both acesso and acessoempresa are deleted.
        const int id = t.fieldByName(QStringLiteral("ID_USUARIO")).asInteger();
        for (const char *sql : {"delete from acesso where id_usuario=:id_usuario",
                                "delete from acessoempresa where id_usuario=:id_usuario"}) {
            db::Statement st(sysDataModules->conn(), QString::fromLatin1(sql));
            st.bind(QStringLiteral("id_usuario"), id);
            st.execute();
        }
    }
}

void TDlgDefUsuario::ApplyDetailUpdates()
{
    // The base's detail updates run first; both row lists are empty when their page-wide mark is
    // off, and then no procedure is called.
    TDlgDefault::ApplyDetailUpdates();
    const int id = defTable->fieldByName(QStringLiteral("ID_USUARIO")).asInteger();
    db::Connection &c = sysDataModules->conn();
    for (const UserRights::BranchRow &b : m_rights.branchRows())
        db::callProcedure(c, QStringLiteral("SP_EMP_ACESSO"),
                          {{QStringLiteral("PID_EMPRESA"), b.empresa},
                           {QStringLiteral("PID_FILIAL"), b.filial},
                           {QStringLiteral("PID_USUARIO"), id},
                           {QStringLiteral("PAC_BROWSE"), BoolToSN(b.browse)}});
    for (const UserRights::AccessRow &r : m_rights.accessRows()) {
        // Each right goes as its own parameter: options 3 pass partial and browse as set, and
        // insert, edit and delete as not set.
        const int o = r.options;
        db::callProcedure(c, QStringLiteral("SP_USER_ACESSO"),
                          {{QStringLiteral("PID_USUARIO"), id},
                           {QStringLiteral("PID_ACESSO"), r.accessId},
                           {QStringLiteral("PAC_PARTIAL"), BoolToSN(o & accessright::Partial)},
                           {QStringLiteral("PAC_BROWSE"), BoolToSN(o & accessright::Browse)},
                           {QStringLiteral("PAC_INSERT"), BoolToSN(o & accessright::Insert)},
                           {QStringLiteral("PAC_EDIT"), BoolToSN(o & accessright::Edit)},
                           {QStringLiteral("PAC_DELETE"), BoolToSN(o & accessright::Delete)}});
    }
}

void TDlgDefUsuario::SaveRecord()
{
    // The id is read after the base save.
    TDlgDefault::SaveRecord();
    const int id = defTable->fieldByName(QStringLiteral("ID_USUARIO")).asInteger();
    // The logged-in user's own rights, or his group's, may have changed: the menu and every
    // open register screen apply them at once.
    if (sysControl && id != 0 && (id == sysControl->UserId || id == sysControl->UserGroup)) {
        SendServiceMessage(MainWindow(), SERVICE_REFRESH_ACCESS);
        // Every open register dialog in the application gets the refresh code, this screen
        // included.
        for (QWidget *w : QApplication::allWidgets())
            if (qobject_cast<TDlgDefault *>(w))
                HandleServiceCode(w, SERVICE_REFRESH_ACCESS);
    }
}

void TDlgDefUsuario::DeleteRecord()
{
    // Only the warden login may delete; anyone else gets a system error before the base delete
    // runs.
    if (loggedLogin() != QLatin1String(loginrules::WardenLogin))
        RaiseSysError(QStringLiteral("Acesso registro a Valtri Davedove Vuzoredivov !"));
    TDlgDefault::DeleteRecord();
}

void TDlgDefUsuario::ExecuteSearch()
{
    EnsureSearchPage();
    const int kind = VisiblePanelKind();
    // A search runs only with a visible panel kind and a chosen locate field; it is not ordered by
    // company.
    if (kind >= 0 && cboFieldLocate->currentIndex() >= 0) {
        RegisterSearch s = SearchRequest(kind);
        s.scope = CompanyScope();
        s.orderByCompany = false;
        // The master login is listed to nobody but itself.
        if (!loginrules::isMasterLogin(loggedLogin()))
            s.exclusions = {{QStringLiteral("us_login"), QString::fromLatin1(loginrules::MasterLogin)}};
        RunSearch(s);
    }
    // Focus moves to the result grid even when no search ran.
    gridLocate->setFocus();
}

// ------------------------------------------------------------------------- opening

QWidget *OpenUsersRegister(TMenuSecurity *item)
{
    // Only a supervisor may open the screen; anyone else gets a system error before any widget is
    // made.
    if (!sysDataModules || !sysControl
        || sysDataModules->GetUserField(sysControl->UserId, QStringLiteral("US_SUPER"))
                   .compare(QLatin1String("S"), Qt::CaseInsensitive) != 0)
        RaiseSysError(QStringLiteral("Acesso permitido somente ao SUPERVISOR !"));
    // The main menu comes back as the result of a service message and is cast to a widget; a null
    // result is an error.
    auto *menu = reinterpret_cast<QWidget *>(SendServiceMessage(MainWindow(), SERVICE_MAINMENU));
    if (!menu)
        RaiseSysError(QStringLiteral("Aplicação não retornou o menu principal solicitado !"));
    TCreateFormFactory f(item);
    f.FormClass = [menu](TMenuSecurity *access) -> QWidget * {
        auto *screen = new TDlgDefUsuario(access);
        // The menu is handed over before creation finishes; the access tree is built from it only
        // when its page is first shown.
        screen->SetMainMenu(menu);
        screen->EnsureCreated();
        return screen;
    };
    return f.CreateDockedDialog(true);
}
