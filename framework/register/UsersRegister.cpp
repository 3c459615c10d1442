#include "framework/register/UsersRegister.h"

#include <functional>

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

const char *const kFlagFields[] = {"US_FORCEPASS", "US_LOCKED", "US_SUPER", "US_CHANGEPASS", "US_DUPLIC", "US_LOCKUSER"};

bool isMaster(const QString &login)
{
    return login.trimmed().compare(QLatin1String(userlogins::Master), Qt::CaseInsensitive) == 0;
}

QString loggedLogin() { return sysControl ? sysControl->UserLogin : QString(); }

QIcon picture(const char *name) { return TDlgDefault::RegisterIcon(QString::fromLatin1(name)); }

// The trees read through the data module's transaction, committing what they opened.
void readWork(const std::function<void()> &read)
{
    if (sysDataModules)
        sysDataModules->RunRead(read);
    else
        read();
}

} // namespace

TDlgDefUsuario::TDlgDefUsuario(const AccessRights *accessItem, QWidget *parent) : TDlgDefault(accessItem, parent)
{
    setObjectName(QStringLiteral("DlgDefUsuario"));
    setWindowTitle(QStringLiteral("Manutenção dos Usuários"));
    TSysTable &t = *defTable;
    t.TableName = QStringLiteral("USUARIO");
    t.setTag(50);
    t.AuditUserField = QStringLiteral("ID_USUARIO_UPDATE");
    struct F
    {
        const char *name;
        FieldType type;
        int size;
        const char *label;
    };
    const F fields[] = {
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
    };
    for (const F &f : fields) {
        DataField &d = t.addField(QString::fromLatin1(f.name), f.type, f.size);
        d.setDisplayLabel(QString::fromUtf8(f.label));
    }
    for (int i = 3; i < t.fieldCount(); ++i)
        t.field(i).setVisible(false);
    for (const char *n : {"US_DUPLIC", "US_LOCKUSER", "US_LOCKCOUNT", "US_FORCEPASS", "US_DAYS", "US_LOCKED",
                          "US_CHANGEPASS", "US_GRUPO"})
        t.fieldByName(QString::fromLatin1(n)).setTag(9999);
    defStoredProc_Insert->setStoredProcName(QStringLiteral("SP_INSERT_USUARIO"));
    Saver().SecretFields << QStringLiteral("US_SENHA");

    // --- the main page
    auto *page = new QVBoxLayout(MainPage());
    auto *grid = new QGridLayout;
    page->addLayout(grid);
    auto edit = [&](const char *field) {
        auto *e = new FieldEdit(defDataSource, QString::fromLatin1(field), MainPage());
        return e;
    };
    auto *nome = edit("US_NOME");
    auto *codigo = edit("ID_USUARIO");
    auto *login = edit("US_LOGIN");
    // Logins are typed in lower case.
    connect(login, &QLineEdit::textEdited, this, [this, login](const QString &text) {
        if (text != text.toLower() && defTable->isEditing()) {
            const int pos = login->cursorPosition();
            defTable->fieldByName(QStringLiteral("US_LOGIN")).setValue(text.toLower());
            login->setCursorPosition(pos);
        }
    });
    EditSenha = new QLineEdit(MainPage());
    EditSenha->setObjectName(QStringLiteral("EditSenha"));
    EditConfirmeSenha = new QLineEdit(MainPage());
    EditConfirmeSenha->setObjectName(QStringLiteral("EditConfirmeSenha"));
    for (QLineEdit *p : {EditSenha, EditConfirmeSenha}) {
        p->setEchoMode(QLineEdit::Password);
        p->setMaxLength(64);
        connect(p, &QLineEdit::textEdited, this, [this, p] {
            // A password typed into a browsed record starts its edit, as any other field does.
            if (defTable->state() == DataSetState::Browse && !defDataSource->StartEdit())
                p->clear();
        });
    }
    cboGrupo = new FieldComboBox(defDataSource, QStringLiteral("US_GRUPO"), MainPage());
    auto row = [&](int r, const QString &caption, QWidget *w, int col = 0, int span = 1) {
        grid->addWidget(new QLabel(caption, MainPage()), r, col * 2);
        grid->addWidget(w, r, col * 2 + 1, 1, span);
    };
    row(0, QStringLiteral("Nome"), nome, 0, 3);
    row(1, QStringLiteral("Código"), codigo);
    row(1, QStringLiteral("Usuário"), login, 1);
    row(2, QStringLiteral("Senha"), EditSenha);
    row(2, QStringLiteral("Confirme a Senha"), EditConfirmeSenha, 1);
    row(3, QStringLiteral("Grupo do usuário"), cboGrupo, 0, 3);
    auto *flags = new QGroupBox(QStringLiteral("Segurança"), MainPage());
    auto *fl = new QGridLayout(flags);
    int at = 0;
    for (const char *f : {"US_SUPER", "US_LOCKED", "US_FORCEPASS", "US_CHANGEPASS", "US_DUPLIC", "US_LOCKUSER"}) {
        auto *c = new FieldCheckBox(t.fieldByName(QString::fromLatin1(f)).displayLabel(), defDataSource,
                                    QString::fromLatin1(f), flags);
        fl->addWidget(c, at / 2, at % 2);
        ++at;
    }
    auto *counts = new QFormLayout;
    counts->addRow(QStringLiteral("Numero de tentativas"), edit("US_LOCKCOUNT"));
    counts->addRow(QStringLiteral("Dias para mudança de senha"), edit("US_DAYS"));
    fl->addLayout(counts, 3, 0, 1, 2);
    page->addWidget(flags);
    labLastPassword = new QLabel(MainPage());
    labLastPassword->setObjectName(QStringLiteral("DISPLAY_LASTPASSWORD"));
    labLastLogin = new QLabel(MainPage());
    labLastLogin->setObjectName(QStringLiteral("DISPLAY_LASTLOGIN"));
    // The two texts carry no caption of their own; the fields' labels say what each one is.
    auto *dates = new QFormLayout;
    dates->addRow(t.fieldByName(QStringLiteral("US_LASTPASS")).displayLabel(), labLastPassword);
    dates->addRow(t.fieldByName(QStringLiteral("US_LASTLOGIN")).displayLabel(), labLastLogin);
    page->addLayout(dates);
    page->addStretch(1);

    // The controls of the validation commands.
    auto command = [&](QWidget *control, TValidOptions options) {
        TValidCommand &c = t.Commands().Add();
        c.SetControl(control);
        c.SetValidOptions(options);
        c.ValidTable = QStringLiteral("USUARIO");
    };
    command(codigo, {voKey});
    command(nome, {voNotEmpty});
    command(login, {voNotEmpty, voCheckDuplic});

    // --- the other pages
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
    connect(AcessList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *i) { acessListChanged(i); });
    connect(EmpList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *i) { empListChanged(i); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(i); });

    qryGrupos = new SqlQuery(&sysDataModules->conn(), this);
    qryGrupos->setObjectName(QStringLiteral("qryGrupos"));
    qryGrupos->setSql(QStringLiteral(
        "select id_usuario, us_nome, us_super from usuario where us_grupo is null or us_grupo = 0 order by us_nome"));
    qryGrupos->setTag(90);   // a group saved anywhere shows up at once
    connect(qryGrupos, &MemoryDataSet::dataReset, this, [this] { reloadGroups(); });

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
    m_menu = menu;
    AcessList->clear();
    m_accessOf.clear();
    m_accessNodes.clear();
}

void TDlgDefUsuario::FormCreate()
{
    TDlgDefault::FormCreate();
    qryGrupos->open();
    bool supervisor = false;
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
    const QSignalBlocker block(cboGrupo);
    cboGrupo->clear();
    cboGrupo->addItem(QString(), QVariant());
    if (qryGrupos->isActive()) {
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
    const bool has = defTable->isActive() && !defTable->isEmpty();
    labLastPassword->setText(LastPasswordText(
        has ? defTable->fieldByName(QStringLiteral("US_LASTPASS")).asDateTime() : QDateTime()));
    labLastLogin->setText(LastLoginText(
        has ? defTable->fieldByName(QStringLiteral("US_LASTLOGIN")).asDateTime() : QDateTime()));
}

void TDlgDefUsuario::clearMarks()
{
    m_rightsChanged = false;
    m_companyChanged = false;
    for (auto &n : m_accessNodes)
        n->changed = false;
    for (auto &n : m_companyNodes)
        n->changed = false;
}

void TDlgDefUsuario::recordStarted()
{
    EditSenha->clear();
    EditConfirmeSenha->clear();
    m_hash.clear();
    m_hashedFor.clear();
    clearMarks();
    m_groupAtStart = defTable->fieldByName(QStringLiteral("US_GRUPO")).value();
}

int TDlgDefUsuario::editedUserId() const
{
    if (!defTable->isActive() || defTable->isEmpty() || defTable->state() == DataSetState::Insert)
        return 0;
    return defTable->fieldByName(QStringLiteral("ID_USUARIO")).asInteger();
}

void TDlgDefUsuario::defTableAfterInsert()
{
    TDlgDefault::defTableAfterInsert();
    for (const char *f : kFlagFields)
        defTable->fieldByName(QString::fromLatin1(f)).setValue(QStringLiteral("N"));
    defTable->SetModified(false);
}

void TDlgDefUsuario::pageChanged(int index)
{
    QWidget *page = PageControl->widget(index);
    try {
        if (page == tabAcesso && !m_rightsChanged)
            BuildAccessTree();
        else if (page == tabEmpresas && !m_companyChanged)
            BuildCompanyTree();
        else if (page == tabGrupos)
            BuildGroupTree();
    } catch (const std::exception &e) {
        const auto *se = dynamic_cast<const SysError *>(&e);
        ShowError(se ? se->message() : QString::fromUtf8(e.what()));
    }
}

// ------------------------------------------------------------------------- rights tree

TDlgDefUsuario::AccessNode *TDlgDefUsuario::AccessOf(QTreeWidgetItem *item) const { return m_accessOf.value(item); }

TDlgDefUsuario::CompanyNode *TDlgDefUsuario::CompanyOf(QTreeWidgetItem *item) const
{
    return m_companyOf.value(item);
}

void TDlgDefUsuario::BuildAccessTree()
{
    m_building = true;
    struct Done
    {
        bool &b;
        ~Done() { b = false; }
    } done{m_building};
    readWork([&] {
        if (AcessList->topLevelItemCount() == 0 && m_menu) {
            auto *root = new QTreeWidgetItem(AcessList, QStringList{QStringLiteral("Acesso")});
            root->setIcon(0, picture("LOCK_TABLE"));
            root->setData(0, Qt::UserRole, akRoot);
            const int r = defTable->AccessOptions();
            root->setDisabled(!(r & (accessright::Insert | accessright::Edit)));
            std::function<void(QTreeWidgetItem *, TMenuSecurity *)> add = [&](QTreeWidgetItem *parent,
                                                                                TMenuSecurity *mi) {
                auto *node = new QTreeWidgetItem(parent, QStringList{mi->DisplayName().remove(QLatin1Char('&'))});
                node->setIcon(0, picture("MENU"));
                node->setData(0, Qt::UserRole, akItem);
                node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
                node->setCheckState(0, Qt::Unchecked);
                m_accessNodes.push_back(std::make_unique<AccessNode>(AccessNode{0, mi->AccessId(), false}));
                AccessNode *rec = m_accessNodes.back().get();
                m_accessOf.insert(node, rec);
                bool hasChildren = false;
                if (mi->TypeAcess == tsDatabase) {
                    hasChildren = true;
                    const struct
                    {
                        const char *caption;
                        AccessKind kind;
                        const char *pic;
                    } leaves[] = {{"Incluir", akIncluir, "NEW"},
                                  {"Alterar", akAlterar, "EDIT"},
                                  {"Excluir", akExcluir, "DELETE"},
                                  {"Visualizar", akVisualizar, "LOCATE"}};
                    for (const auto &l : leaves) {
                        auto *leaf = new QTreeWidgetItem(node, QStringList{QString::fromLatin1(l.caption)});
                        leaf->setIcon(0, picture(l.pic));
                        leaf->setData(0, Qt::UserRole, l.kind);
                        leaf->setFlags(leaf->flags() | Qt::ItemIsUserCheckable);
                        leaf->setCheckState(0, Qt::Unchecked);
                        m_accessOf.insert(leaf, rec);
                    }
                }
                for (QAction *child : SubItems(mi))
                    if (auto *sub = qobject_cast<TMenuSecurity *>(child)) {
                        hasChildren = true;
                        add(node, sub);
                    }
                if (hasChildren)
                    node->setFlags(node->flags() | Qt::ItemIsUserTristate);
            };
            for (QAction *a : MenuItems(m_menu))
                if (auto *mi = qobject_cast<TMenuSecurity *>(a))
                    add(root, mi);
            AcessList->expandToDepth(1);
        }
        // The rights of the record shown (a new record has none of its own yet).
        const int userId = editedUserId();
        for (QTreeWidgetItemIterator it(AcessList); *it; ++it) {
            QTreeWidgetItem *item = *it;
            AccessNode *rec = m_accessOf.value(item);
            if (!rec)
                continue;
            const int kind = item->data(0, Qt::UserRole).toInt();
            if (kind == akIncluir || kind == akAlterar || kind == akExcluir) {
                const int bit = kind == akIncluir ? accessright::Insert
                                : kind == akAlterar ? accessright::Edit
                                                    : accessright::Delete;
                item->setCheckState(0, (rec->options & bit) ? Qt::Checked : Qt::Unchecked);
                continue;
            }
            rec->options = userId ? GetAccessOptions(userId, rec->accessId) : 0;
            if (item->childCount() > 0 && (rec->options & accessright::Partial))
                item->setCheckState(0, Qt::PartiallyChecked);
            else
                item->setCheckState(0, (rec->options & accessright::Browse) ? Qt::Checked : Qt::Unchecked);
            rec->changed = false;
        }
    });
}

bool TDlgDefUsuario::startEditFromTree()
{
    if (defTable->isEditing())
        return true;
    if (!defTable->isActive() || defTable->isEmpty())
        return false;
    RunGuarded([this] { EditRecord(); });
    return defTable->isEditing();
}

void TDlgDefUsuario::refreshLeafChecks(QTreeWidgetItem *node)
{
    AccessNode *rec = m_accessOf.value(node);
    if (!rec)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem *leaf = node->child(i);
        const int kind = leaf->data(0, Qt::UserRole).toInt();
        int bit = 0;
        switch (kind) {
        case akIncluir: bit = accessright::Insert; break;
        case akAlterar: bit = accessright::Edit; break;
        case akExcluir: bit = accessright::Delete; break;
        case akVisualizar: bit = accessright::Browse; break;
        default: continue;
        }
        leaf->setCheckState(0, (rec->options & bit) ? Qt::Checked : Qt::Unchecked);
    }
}

void TDlgDefUsuario::acessListChanged(QTreeWidgetItem *item)
{
    if (m_building)
        return;
    AccessNode *rec = m_accessOf.value(item);
    if (!rec)
        return;
    m_building = true;
    struct Done
    {
        bool &b;
        ~Done() { b = false; }
    } done{m_building};
    if (!startEditFromTree()) {
        // The record cannot be edited: the tick does not stay.
        const int kind = item->data(0, Qt::UserRole).toInt();
        QTreeWidgetItem *node = kind == akItem ? item : item->parent();
        refreshLeafChecks(node);
        if (AccessNode *n = m_accessOf.value(node))
            node->setCheckState(0, (n->options & accessright::Partial) && node->childCount()
                                       ? Qt::PartiallyChecked
                                       : ((n->options & accessright::Browse) ? Qt::Checked : Qt::Unchecked));
        return;
    }
    rec->changed = true;
    m_rightsChanged = true;
    const int kind = item->data(0, Qt::UserRole).toInt();
    const Qt::CheckState state = item->checkState(0);
    auto setBit = [rec](int bit, bool on) { rec->options = on ? (rec->options | bit) : (rec->options & ~bit); };
    switch (kind) {
    case akIncluir: setBit(accessright::Insert, state == Qt::Checked); break;
    case akAlterar: setBit(accessright::Edit, state == Qt::Checked); break;
    case akExcluir: setBit(accessright::Delete, state == Qt::Checked); break;
    default:
        if (state == Qt::Checked) {
            setBit(accessright::Browse, true);
            setBit(accessright::Partial, false);
        } else if (state == Qt::PartiallyChecked) {
            setBit(accessright::Partial, true);
            setBit(accessright::Browse, false);
        } else {
            rec->options = 0;   // unticked: no right at all on the item
        }
        break;
    }
    // An item that may be opened may at least be viewed.
    QTreeWidgetItem *node = (kind == akItem) ? item : item->parent();
    if (kind == akItem && item->childCount() == 4
        && item->child(3)->data(0, Qt::UserRole).toInt() == akVisualizar
        && (rec->options & (accessright::Browse | accessright::Partial)))
        setBit(accessright::Browse, true);
    refreshLeafChecks(node);
    if (kind != akItem && node) {
        node->setCheckState(0, (rec->options & accessright::Partial) && node->childCount()
                                   ? Qt::PartiallyChecked
                                   : ((rec->options & accessright::Browse) ? Qt::Checked : Qt::Unchecked));
    }
}

// ------------------------------------------------------------------------- company tree

void TDlgDefUsuario::BuildCompanyTree()
{
    m_building = true;
    struct Done
    {
        bool &b;
        ~Done() { b = false; }
    } done{m_building};
    readWork([&] {
        if (EmpList->topLevelItemCount() == 0) {
            auto *root = new QTreeWidgetItem(EmpList, QStringList{QStringLiteral("Acessos")});
            root->setIcon(0, picture("LOCK_TABLE"));
            root->setData(0, Qt::UserRole, ckRoot);
            auto *all = new QTreeWidgetItem(root, QStringList{QStringLiteral("Selecionar Todas")});
            all->setIcon(0, picture("LOCK_TABLE"));
            all->setData(0, Qt::UserRole, ckAll);
            all->setFlags(all->flags() | Qt::ItemIsUserCheckable);
            all->setCheckState(0, Qt::Unchecked);
            const int r = defTable->AccessOptions();
            all->setDisabled(!(r & (accessright::Insert | accessright::Edit)));

            db::Connection &c = sysDataModules->conn();
            db::Statement branches(c, QStringLiteral(
                "select distinct id_empresa, id_filial from filial order by id_empresa, id_filial"));
            db::Statement branch(c, QStringLiteral(
                "select rfl_nome, rfl_cgc from sp_locate_filial(:id_empresa, :id_filial, 'TODAY', 'N')"));
            db::Statement company(c, QStringLiteral("select em_nomerazao from empresa where id_empresa = :Empresa"));
            QList<QPair<int, int>> ids;
            for (branches.open(); branches.next();)
                ids << qMakePair(int(branches.value(0).toInt()), int(branches.value(1).toInt()));
            QTreeWidgetItem *companyNode = nullptr;
            int lastCompany = -1;
            for (const auto &[e, f] : ids) {
                if (e != lastCompany) {
                    company.bind(QStringLiteral("Empresa"), e);
                    company.open();
                    const QString name = company.next() ? company.value(0).toString() : QString::number(e);
                    company.close();
                    companyNode = new QTreeWidgetItem(all, QStringList{name});
                    companyNode->setIcon(0, picture("DEPENDE"));
                    companyNode->setData(0, Qt::UserRole, ckCompany);
                    companyNode->setFlags(companyNode->flags() | Qt::ItemIsUserCheckable);
                    companyNode->setCheckState(0, Qt::Unchecked);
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
                auto *node = new QTreeWidgetItem(companyNode, QStringList{QStringLiteral("%1 ( %2 )").arg(name, cnpj)});
                node->setIcon(0, picture("DEPENDE"));
                node->setData(0, Qt::UserRole, ckBranch);
                node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
                m_companyNodes.push_back(std::make_unique<CompanyNode>(CompanyNode{0, e, f, false}));
                m_companyOf.insert(node, m_companyNodes.back().get());
            }
            EmpList->expandAll();
        }
        const int userId = editedUserId();
        for (auto it = m_companyOf.constBegin(); it != m_companyOf.constEnd(); ++it) {
            CompanyNode *rec = it.value();
            rec->options = userId ? GetCompanyAccess(userId, rec->empresa, rec->filial) : 0;
            rec->changed = false;
            it.key()->setCheckState(0, (rec->options & accessright::Browse) ? Qt::Checked : Qt::Unchecked);
        }
    });
}

void TDlgDefUsuario::empListChanged(QTreeWidgetItem *item)
{
    if (m_building)
        return;
    m_building = true;
    struct Done
    {
        bool &b;
        ~Done() { b = false; }
    } done{m_building};
    const bool editing = startEditFromTree();
    const int kind = item->data(0, Qt::UserRole).toInt();
    // "Selecionar Todas" and a company tick every branch below them.
    QList<QTreeWidgetItem *> branches;
    if (kind == ckBranch) {
        branches << item;
    } else if (kind == ckAll || kind == ckCompany) {
        std::function<void(QTreeWidgetItem *)> collect = [&](QTreeWidgetItem *p) {
            for (int i = 0; i < p->childCount(); ++i) {
                QTreeWidgetItem *c = p->child(i);
                if (c->data(0, Qt::UserRole).toInt() == ckBranch)
                    branches << c;
                collect(c);
            }
        };
        collect(item);
    }
    const bool on = item->checkState(0) == Qt::Checked;
    for (QTreeWidgetItem *b : branches) {
        CompanyNode *rec = m_companyOf.value(b);
        if (!rec)
            continue;
        if (!editing) {
            b->setCheckState(0, (rec->options & accessright::Browse) ? Qt::Checked : Qt::Unchecked);
            continue;
        }
        rec->options = on ? accessright::Browse : 0;
        rec->changed = true;
        m_companyChanged = true;
        b->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    if (!editing && kind != ckBranch)
        item->setCheckState(0, Qt::Unchecked);
}

// ------------------------------------------------------------------------- groups view

void TDlgDefUsuario::BuildGroupTree()
{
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
    const bool hideMaster = !isMaster(loggedLogin());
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
            if (hideMaster && isMaster(users.value(0).toString()))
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
    TDlgDefault::defTableBeforePost();
    TSysTable &t = *defTable;
    const bool inserting = t.state() == DataSetState::Insert;

    // Password and confirmation: both typed alike, or nothing is saved.
    const QString typed = EditSenha->text();
    if (typed != EditConfirmeSenha->text()) {
        t.AddError(QStringLiteral("O campo [Confirme a Senha] deve ter o conteúdo igual do campo [Senha]"),
                   EditConfirmeSenha, false, rekDatabase);
        throw SilentAbort();
    }
    if (!typed.isEmpty()) {
        if (m_hashedFor != typed || m_hash.isEmpty()) {
            m_hash = PasswordHash::hash(typed);
            m_hashedFor = typed;
        }
        t.fieldByName(QStringLiteral("US_SENHA")).setValue(m_hash);
        t.fieldByName(QStringLiteral("US_LASTPASS")).setValue(QDateTime::currentDateTime());
    } else if (inserting && t.fieldByName(QStringLiteral("US_SENHA")).isNull()) {
        // A new user without a password cannot log in until one is set.
        t.fieldByName(QStringLiteral("US_SENHA")).setValue(PasswordHash::unusable());
    }

    DataField &login = t.fieldByName(QStringLiteral("US_LOGIN"));
    if (login.asString() != login.asString().toLower())
        login.setValue(login.asString().toLower());

    // The master login is saved only by itself: not renamed to, not created by anyone else.
    if (isMaster(login.asString()) && !isMaster(loggedLogin())) {
        QWidget *control = nullptr;
        const int at = t.Commands().IndexOfField(&t, QStringLiteral("US_LOGIN"));
        if (at >= 0)
            control = t.Commands().Items(at).Control();
        t.AddError(QStringLiteral("Não é possível salvar usuário com este nome \"%1\"")
                       .arg(t.fieldByName(QStringLiteral("US_NOME")).asString()),
                   control, false, rekDatabase);
        throw SilentAbort();
    }

    DataField &group = t.fieldByName(QStringLiteral("US_GRUPO"));
    if (group.isNull() || group.asInteger() == 0)
        group.clear();
    // A user moved to another group without his rights touched falls back on the new group's
    // rights: his own rows go (in the save's transaction).
    const bool groupChanged = group.value().toInt() != m_groupAtStart.toInt();
    if (!inserting && groupChanged && !m_rightsChanged) {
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
    TDlgDefault::ApplyDetailUpdates();
    const int id = defTable->fieldByName(QStringLiteral("ID_USUARIO")).asInteger();
    db::Connection &c = sysDataModules->conn();
    if (m_companyChanged) {
        for (const auto &rec : m_companyNodes) {
            if (!rec->changed)
                continue;
            db::callProcedure(c, QStringLiteral("SP_EMP_ACESSO"),
                              {{QStringLiteral("PID_EMPRESA"), rec->empresa},
                               {QStringLiteral("PID_FILIAL"), rec->filial},
                               {QStringLiteral("PID_USUARIO"), id},
                               {QStringLiteral("PAC_BROWSE"), BoolToSN(rec->options & accessright::Browse)}});
        }
    }
    if (m_rightsChanged) {
        // One row per changed item: the leaves share their item's record.
        for (const auto &rec : m_accessNodes) {
            if (!rec->changed)
                continue;
            const int o = rec->options;
            db::callProcedure(c, QStringLiteral("SP_USER_ACESSO"),
                              {{QStringLiteral("PID_USUARIO"), id},
                               {QStringLiteral("PID_ACESSO"), rec->accessId},
                               {QStringLiteral("PAC_PARTIAL"), BoolToSN(o & accessright::Partial)},
                               {QStringLiteral("PAC_BROWSE"), BoolToSN(o & accessright::Browse)},
                               {QStringLiteral("PAC_INSERT"), BoolToSN(o & accessright::Insert)},
                               {QStringLiteral("PAC_EDIT"), BoolToSN(o & accessright::Edit)},
                               {QStringLiteral("PAC_DELETE"), BoolToSN(o & accessright::Delete)}});
        }
    }
}

void TDlgDefUsuario::SaveRecord()
{
    TDlgDefault::SaveRecord();
    const int id = defTable->fieldByName(QStringLiteral("ID_USUARIO")).asInteger();
    // The logged-in user's own rights, or his group's, may have changed: the menu and every
    // open register screen apply them at once.
    if (sysControl && id != 0 && (id == sysControl->UserId || id == sysControl->UserGroup)) {
        SendServiceMessage(MainWindow(), SERVICE_REFRESH_ACCESS);
        for (QWidget *w : QApplication::allWidgets())
            if (qobject_cast<TDlgDefault *>(w))
                HandleServiceCode(w, SERVICE_REFRESH_ACCESS);
    }
}

void TDlgDefUsuario::DeleteRecord()
{
    if (loggedLogin() != QLatin1String(userlogins::Warden))
        RaiseSysError(QStringLiteral("Acesso registro a Valtri Davedove Vuzoredivov !"));
    TDlgDefault::DeleteRecord();
}

void TDlgDefUsuario::ExecuteSearch()
{
    const int kind = VisiblePanelKind();
    if (kind >= 0 && cboFieldLocate->currentIndex() >= 0) {
        RegisterSearch s = SearchRequest(kind);
        s.scope = CompanyScope();
        s.orderByCompany = false;
        // The master login is listed to nobody but itself.
        if (!isMaster(loggedLogin()))
            s.exclusions = {{QStringLiteral("us_login"), QString::fromLatin1(userlogins::Master)}};
        RunSearch(s);
    }
    gridLocate->setFocus();
}

// ------------------------------------------------------------------------- opening

QWidget *OpenUsersRegister(TMenuSecurity *item)
{
    if (!sysDataModules || !sysControl
        || sysDataModules->GetUserField(sysControl->UserId, QStringLiteral("US_SUPER"))
                   .compare(QLatin1String("S"), Qt::CaseInsensitive) != 0)
        RaiseSysError(QStringLiteral("Acesso permitido somente ao SUPERVISOR !"));
    auto *menu = reinterpret_cast<QWidget *>(SendServiceMessage(MainWindow(), SERVICE_MAINMENU));
    if (!menu)
        RaiseSysError(QStringLiteral("Aplicação não retornou o menu principal solicitado !"));
    TCreateFormFactory f(item);
    f.FormClass = [menu](TMenuSecurity *access) -> QWidget * {
        auto *screen = new TDlgDefUsuario(access);
        screen->SetMainMenu(menu);
        screen->EnsureCreated();
        return screen;
    };
    return f.CreateDockedDialog(true);
}
