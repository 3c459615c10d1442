#include "framework/register/RegisterScreen.h"

#include "framework/routines/Money.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/config/Configuration.h"
#include "framework/register/DuplicatesDialog.h"
#include "framework/register/RecordFieldsPanel.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/HtmlHelp.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/dataset/ProcParams.h"
#include "framework/mainwin/ScreenWidth.h"
#include "framework/datamodule/ServiceEvent.h"
#include "framework/routines/TextRoutines.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QActionEvent>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

// A tool button follows its action by setting every property of the action again (text, icon,
// tips, check state, font) at each change the action announces; the register's actions only
// turn on and off as its state changes, a few of them at every record saved or begun. This
// filter lets the button take such a change alone, and any other change as the button would.
class EnabledOnlyChange : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ActionChanged)
            return false;
        auto *button = qobject_cast<QToolButton *>(watched);
        QAction *action = static_cast<QActionEvent *>(event)->action();
        if (!button || !action || action != button->defaultAction())
            return false;
        const Shown now(*action);
        const auto kept = m_shown.find(button);
        if (kept != m_shown.end() && kept->sameBesidesEnabled(now)) {
            *kept = now;
            button->setEnabled(action->isEnabled());
            return true;
        }
        m_shown.insert(button, now);
        return false;
    }

private:
    // What the button takes from its action.
    struct Shown
    {
        explicit Shown(const QAction &a)
            : iconText(a.iconText()), toolTip(a.toolTip()), statusTip(a.statusTip()), whatsThis(a.whatsThis()),
              icon(a.icon().cacheKey()), menu(a.menu()), font(a.font()), checkable(a.isCheckable()),
              checked(a.isChecked())
        {
        }
        bool sameBesidesEnabled(const Shown &o) const
        {
            return iconText == o.iconText && toolTip == o.toolTip && statusTip == o.statusTip
                   && whatsThis == o.whatsThis && icon == o.icon && menu == o.menu && font == o.font
                   && checkable == o.checkable && checked == o.checked;
        }
        QString iconText, toolTip, statusTip, whatsThis;
        qint64 icon;
        const QObject *menu;
        QFont font;
        bool checkable, checked;
    };
    QHash<const QToolButton *, Shown> m_shown;
};

QString errorText(const std::exception &e)
{
    if (const auto *se = dynamic_cast<const SysError *>(&e))
        return se->message();
    if (const auto *de = dynamic_cast<const db::DbError *>(&e))
        return de->message();
    return QString::fromUtf8(e.what());
}

// The range typed into the search's number boxes. An empty box counts as zero, as the box
// starts; anything that cannot be read as a number stops the search with a message, so that a
// typing slip never silently searches from zero.
QString unreadableRange(const QString &text, const DataField *f)
{
    return QStringLiteral("Valor inválido para a pesquisa no campo [%1]: \"%2\"")
        .arg(f ? f->displayLabel() : QString(), text.trimmed().left(60));
}

qint64 typedInteger(const QString &text, const DataField *f)
{
    qint64 v = 0;
    if (!text.trimmed().isEmpty() && !display::parseInteger(text, v))
        throw SysError(unreadableRange(text, f));
    return v;
}

Money typedAmount(const QString &text, const DataField *f)
{
    Money m;
    if (!text.trimmed().isEmpty() && !display::parseAmount(text, m))
        throw SysError(unreadableRange(text, f));
    return m;
}

const char *const kBitmapNames[] = {"NEW",   "EDIT",   "SAVE",    "CANCEL",       "DELETE",    "CLOSE",   "HELP",
                                    "FIELD", "TIP",    "GREEN",   "RED",          "LOCATE",    "USER_CHANGED",
                                    "KEY_ERROR", "DEPENDE", "RUN_SQL", "ERROR_VIEW", "MENU", "LOCK_TABLE"};

} // namespace

// The last-change text of the status bar and of the users register, on the 24-hour clock:
// " ddd, dd 'de' mmm 'de' yyyy 'às' hh:nn:ss".
QString FormatChangeTime(const QDateTime &when)
{
    return display::formatDateTime(QStringLiteral(" ddd, dd 'de' mmm 'de' yyyy 'às' hh:nn:ss"), when);
}

// ------------------------------------------------------------------------- the saver of a screen

// Forwards every step to the screen's virtual operation, so that a derived screen changes a
// step by overriding it there; the screen's defaults call the saver's own steps.
class TDlgDefault::ScreenSaver : public RecordSaver
{
public:
    ScreenSaver(TDlgDefault *screen, TSysTable &table, db::Connection &c) : RecordSaver(table, c), s(screen) {}
    TDlgDefault *s;

    void PostRecord() override { s->PostRecord(); }
    void WriteInsert() override { s->WriteInsert(); }
    void AfterWriteInsert() override { s->AfterWriteInsert(); }
    void WriteUpdate() override { s->WriteUpdate(); }
    void WriteDelete() override { s->WriteDelete(); }
    void ApplyDetailUpdates() override { s->ApplyDetailUpdates(); }
    void CheckDetailsBrowse() override { s->CheckDetailsBrowse(); }
    void CancelDetailUpdates() override { s->CancelDetailUpdates(); }
    void StampDetailAudit(MemoryDataSet &ds) override { s->StampDetailAudit(ds); }
    void CheckRecordChanged() override { s->CheckRecordChanged(); }
    void LocateRecord(const QStringList &k, const QVariantList &v) override { s->LocateRecord(k, v); }
    void ReopenDetails() override { s->ReopenDetails(); }
    void ShowErrors() override { s->ShowErrors(); }
    void DropSearchResults() override
    {
        if (s->defQueryLocate)
            s->defQueryLocate->close();
    }
    void RecordSaved() override
    {
        s->BroadcastRefresh();
        // The save says so: a moment in the screen's status bar.
        s->defStatusBar->showMessage(QStringLiteral("Registro gravado com sucesso."), 5000);
    }
    void RecordLoaded() override { s->defDataSourceStateChange(); }
    void SetDetailControlsEnabled(MemoryDataSet &ds, bool enabled) override
    {
        // The controls bound to the detail (each bound control knows its dataset; walking the
        // screen's widgets for their "dataSet" property cost more than the detail's rows).
        for (QWidget *w : BoundControls(&ds))
            if (s->isAncestorOf(w))
                w->setEnabled(enabled);
    }
};

// ------------------------------------------------------------------------- grid model

LocateGridModel::LocateGridModel(TDlgDefault *screen, MemoryDataSet *dataSet)
    : DataSetModel(dataSet, screen), m_screen(screen)
{
}

QVariant LocateGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DecorationRole) {
        const DataField *f = fieldAt(section);
        if (f && IndexOfName(f->fieldName(), m_screen->OrderFieldArray) >= 0)
            return TDlgDefault::RegisterIcon(QStringLiteral("RUN_SQL"));
        return QVariant();
    }
    return DataSetModel::headerData(section, orientation, role);
}

// ------------------------------------------------------------------------- creation

const QStringList &TDlgDefault::BitmapNames()
{
    static const QStringList names = [] {
        QStringList l;
        for (const char *n : kBitmapNames)
            l << QString::fromLatin1(n);
        return l;
    }();
    return names;
}

// The register screens alive, in the order they were made (every save tells each of them).
QList<TDlgDefault *> &TDlgDefault::liveScreens()
{
    static QList<TDlgDefault *> screens;
    return screens;
}

QIcon TDlgDefault::RegisterIcon(const QString &name)
{
    // Every screen loads the same few dozen pictures: each is read once per run and shared
    // (a QIcon is a shared value).
    static QHash<QString, QIcon> loaded;
    auto it = loaded.constFind(name);
    if (it == loaded.cend())
        it = loaded.insert(name, QIcon(QStringLiteral(":/register/%1.png").arg(name)));
    return *it;
}

TDlgDefault::TDlgDefault(const AccessRights *accessItem, QWidget *parent) : QWidget(parent)
{
    if (!sysDataModules)
        throw EsysDatabaseError(QStringLiteral("Módulo de dados não criado"));
    setObjectName(QStringLiteral("DlgDefault"));
    setAttribute(Qt::WA_DeleteOnClose);
    SetDockable(this, true);
    SetHelpContext(this, 9999);
    resize(640, 460);

    defTable = new TSysTable(this);
    defTable->setObjectName(QStringLiteral("defTable"));
    db::Connection *conn = &sysDataModules->conn();
    defQuery = new SqlQuery(conn, this);
    defQuery->setObjectName(QStringLiteral("defQuery"));
    defQueryLocate = new SqlQuery(conn, this);
    defQueryLocate->setObjectName(QStringLiteral("defQueryLocate"));
    defStoredProc_Insert = new StoredProc(conn, QString(), this);
    defStoredProc_Insert->setObjectName(QStringLiteral("defStoredProc_Insert"));
    defStoredProc_Update = new StoredProc(conn, QString(), this);
    defStoredProc_Update->setObjectName(QStringLiteral("defStoredProc_Update"));
    defTable->SetQuery(defQuery);
    defTable->LoadFromFile = true;
    defTable->OnGenerate = [](TValidCommand &, int &) {};   // GenerateNextCode: nothing
    // step 2: the rights of the item
    defTable->AccessItem = accessItem;
    defDataSource = new TDataSource(defTable, this);
    defDataSource->setObjectName(QStringLiteral("defDataSource"));
    defDataSource->AutoEdit = (defTable->AccessOptions() & accessright::Edit) != 0;
    defDataSource->EditHandler = [this] { EditRecord(); };
    connect(defDataSource, &TDataSource::editFailed, this, [](const QString &m) { ShowError(m); });

    m_saver = std::make_unique<ScreenSaver>(this, *defTable, *conn);
    m_saver->InsertProc = defStoredProc_Insert;
    m_saver->UpdateProc = defStoredProc_Update;

    defTable->afterInsertHandler = [this](MemoryDataSet &) { defTableAfterInsert(); };
    defTable->beforeEditHandler = [this](MemoryDataSet &) { defTableBeforeEdit(); };
    defTable->beforePostHandler = [this](MemoryDataSet &) { defTableBeforePost(); };
    connect(defTable, &MemoryDataSet::stateChanged, this, [this] { defDataSourceStateChange(); });
    connect(defTable, &MemoryDataSet::currentRowChanged, this, [this] { UpdateActions(); });

    // --- layout: tool bar, pages, message window, status bar
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    defToolBar = new QToolBar(this);
    defToolBar->setObjectName(QStringLiteral("defToolBar"));
    defToolBar->setIconSize(QSize(24, 24));
    defToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    outer->addWidget(defToolBar);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setDocumentMode(true);
    tabMain = new QWidget(PageControl);
    tabMain->setObjectName(QStringLiteral("tabMain"));
    tabLocate = new QWidget(PageControl);
    tabLocate->setObjectName(QStringLiteral("tabLocate"));
    PageControl->addTab(tabMain, QStringLiteral("&Principal"));
    PageControl->addTab(tabLocate, QStringLiteral("Pesquisar"));
    outer->addWidget(PageControl, 1);

    buildErrorView();
    outer->addWidget(ErrorView);

    defStatusBar = new QStatusBar(this);
    defStatusBar->setObjectName(QStringLiteral("defStatusBar"));
    defStatusBar->setSizeGripEnabled(false);
    ProgressPanel = new QLabel(defStatusBar);
    ProgressPanel->setObjectName(QStringLiteral("ProgressPanel"));
    ProgressPanel->setFixedWidth(106);
    DBStatusLabel = new QLabel(QStringLiteral("<Inativo>"), defStatusBar);
    DBStatusLabel->setObjectName(QStringLiteral("DBStatusLabel"));
    DBStatusLabel->setFixedWidth(106);
    DBStatusLabel->setTextFormat(Qt::PlainText);
    LabelLast_Change = new QLabel(QStringLiteral("  Última alteração Inexistente"), defStatusBar);
    LabelLast_Change->setObjectName(QStringLiteral("LabelLast_Change"));
    LabelLast_Change->setToolTip(QStringLiteral("Data da última modificação"));
    defStatusBar->addWidget(ProgressPanel);
    defStatusBar->addWidget(DBStatusLabel);
    defStatusBar->addWidget(LabelLast_Change, 1);
    outer->addWidget(defStatusBar);

    def_HtmlHelp = new THtmlHelp(this);
    buildActions();
    buildSearchPage();
    // step 7: the search page is hidden, the record's page shown
    PageControl->setTabVisible(PageControl->indexOf(tabLocate), false);
    PageControl->setCurrentWidget(tabMain);
    NormalHeight = height();
    liveScreens().append(this);   // last: a screen whose making failed is never told
}

TDlgDefault::~TDlgDefault()
{
    liveScreens().removeOne(this);
    // A screen destroyed while shown is hidden here, while it is still whole. QWidget's own
    // destructor hides it too late: hiding makes the search grid ask its model for the column
    // titles, and the model reads this screen's order fields, which are freed by then.
    hide();
    // Nor may the dataset's signals reach this screen while its children are freed.
    defTable->disconnect(this);
    FreeDataInspectors();
    if (m_created) {
        defTable->SaveDuplicates();
        defTable->SaveDisplays();
    }
    FreeBitmaps();
}

void TDlgDefault::buildActions()
{
    auto make = [this](const char *name, const QString &text, const QString &hint, const QKeySequence &key,
                       int picture) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        // "short|long" hints: the short one is the tip, the long one the status text.
        const QStringList parts = hint.split(QLatin1Char('|'));
        a->setToolTip(parts.value(0));
        a->setStatusTip(parts.value(1, parts.value(0)));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        if (picture >= 0)
            a->setIcon(RegisterIcon(BitmapNames().at(picture)));
        addAction(a);
        return a;
    };
    acNew = make("acNew", QStringLiteral("Incluir"), QStringLiteral("Incluir|Incluir um novo "),
                 QKeySequence(QStringLiteral("Ctrl+N")), 0);
    acEdit = make("acEdit", QStringLiteral("Editar"),
                  QStringLiteral("Editar|Altera as informações do registro corrente"),
                  QKeySequence(QStringLiteral("Ctrl+D")), 1);
    acSave = make("acSave", QStringLiteral("Salvar"), QStringLiteral("Salvar|Salva as informações no Banco de Dados."),
                  QKeySequence(QStringLiteral("Ctrl+S")), 2);
    acCancel = make("acCancel", QStringLiteral("Cancelar"),
                    QStringLiteral("Cancelar|Cancela as alterações feitas no registro corrente."),
                    QKeySequence(QStringLiteral("Ctrl+R")), 3);
    acDelete = make("acDelete", QStringLiteral("Excluir"),
                    QStringLiteral("Excluir|Exclui o registro corrente do Banco de Dados."),
                    QKeySequence(QStringLiteral("Ctrl+E")), 4);
    acClose = make("acClose", QStringLiteral("Fechar"), QStringLiteral("Fechar|Fechar a janela."), QKeySequence(), 5);
    acLocate = make("acLocate", QStringLiteral("Localizar"),
                    QStringLiteral("Localizar|Localiza um registro no Banco de Dados."),
                    QKeySequence(QStringLiteral("Ctrl+L")), 11);
    acLocate->setCheckable(true);
    acExecuteLocate = make("acExecuteLocate", QStringLiteral("Executar Consulta"),
                           QStringLiteral("Efetua a pesquisa no banco de dados."),
                           QKeySequence(QStringLiteral("Ctrl+F9")), 15);
    acIgnorarError = make("acIgnorarError", QStringLiteral("I&gnorar Erros"),
                          QStringLiteral("Ignora os erros possíveis e grava o registro."),
                          QKeySequence(QStringLiteral("Ctrl+G")), -1);
    acViewError = make("acViewError", QStringLiteral("Ir para a &Janela de Erros"),
                       QStringLiteral("Exibir/Inibir visualização da janela de erros."),
                       QKeySequence(QStringLiteral("Ctrl+W")), 16);
    acDuplicacoes = make("acDuplicacoes", QStringLiteral("&Duplicações..."),
                         QStringLiteral("Duplicações de Campos|Edita a lista de campos para duplicações."),
                         QKeySequence(QStringLiteral("Ctrl+F")), 7);

    // The menu twins: same work, same states (UpdateActions copies them).
    auto twin = [this](QAction *of, const char *name, const QString &text, const QKeySequence &key) {
        auto *a = new QAction(of->icon(), text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, of, &QAction::trigger);
        return a;
    };
    acNew2 = twin(acNew, "acNew2", QStringLiteral("Novo"), QKeySequence());
    acEdit2 = twin(acEdit, "acEdit2", QStringLiteral("Editar"), QKeySequence());
    acSave2 = twin(acSave, "acSave2", QStringLiteral("Salvar"), QKeySequence());
    acCancel2 = twin(acCancel, "acCancel2", QStringLiteral("Cancelar"), QKeySequence());
    acDelete2 = twin(acDelete, "acDelete2", QStringLiteral("Excluir"), QKeySequence(QStringLiteral("Ctrl+Del")));
    acLocate2 = twin(acLocate, "acLocate2", QStringLiteral("Localizar"), QKeySequence());
    acExecuteLocate2 = twin(acExecuteLocate, "acExecuteLocate2", QStringLiteral("Executar Consulta"), QKeySequence());

    defPopupMenu = new QMenu(this);
    defPopupMenu->setObjectName(QStringLiteral("defPopupMenu"));
    defPopupMenu->addActions({acNew2, acEdit2, acSave2, acCancel2, acDelete2});
    defPopupMenu->addSeparator();
    defPopupMenu->addActions({acLocate2, acExecuteLocate2});
    defPopupMenu->addSeparator();
    defPopupMenu->addActions({acDuplicacoes, acIgnorarError, acViewError});
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { defPopupMenu->popup(mapToGlobal(p)); });

    defToolBar->addActions({acNew, acEdit, acSave, acCancel, acDelete});
    defToolBar->addSeparator();
    defToolBar->addActions({acLocate, acExecuteLocate});
    defToolBar->addSeparator();
    defToolBar->addAction(acViewError);
    defToolBar->addSeparator();
    defToolBar->addAction(acClose);
    auto *enabledOnly = new EnabledOnlyChange(defToolBar);
    for (QAction *a : defToolBar->actions())
        if (QWidget *button = defToolBar->widgetForAction(a))
            button->installEventFilter(enabledOnly);

    connect(acNew, &QAction::triggered, this, [this] { RunGuarded([this] { acNewExecute(); }); });
    connect(acEdit, &QAction::triggered, this, [this] { RunGuarded([this] { acEditExecute(); }); });
    connect(acSave, &QAction::triggered, this, [this] { acSaveExecute(); });
    connect(acCancel, &QAction::triggered, this, [this] { RunGuarded([this] { acCancelExecute(); }); });
    connect(acDelete, &QAction::triggered, this, [this] { acDeleteExecute(); });
    connect(acClose, &QAction::triggered, this, &QWidget::close);
    connect(acLocate, &QAction::triggered, this, [this] { RunGuarded([this] { acLocateExecute(); }); });
    connect(acExecuteLocate, &QAction::triggered, this, [this] { RunGuarded([this] { acExecuteLocateExecute(); }); });
    connect(acIgnorarError, &QAction::triggered, this, [this] { acIgnorarErrorExecute(); });
    connect(acViewError, &QAction::triggered, this, [this] { acViewErrorExecute(); });
    connect(acDuplicacoes, &QAction::triggered, this, [this] { RunGuarded([this] { TDuplicateDlg::Edit(*defTable, m_duplicateDlg); }); });
}

void TDlgDefault::buildErrorView()
{
    ErrorView = new QFrame(this);
    ErrorView->setObjectName(QStringLiteral("ErrorView"));
    ErrorView->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(ErrorView);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    ErrorViewCaption = new QLabel(QStringLiteral("Mensagens"), ErrorView);
    ErrorViewCaption->setObjectName(QStringLiteral("ErrorViewCaption"));
    ErrorViewCaption->setStyleSheet(QStringLiteral("QLabel { background: palette(dark); color: palette(bright-text);"
                                                   " padding: 1px 4px; }"));
    layout->addWidget(ErrorViewCaption);
    ListViewErrors = new QListWidget(ErrorView);
    ListViewErrors->setObjectName(QStringLiteral("ListViewErrors"));
    ListViewErrors->setIconSize(QSize(16, 16));
    ListViewErrors->installEventFilter(this);
    layout->addWidget(ListViewErrors);
    ErrorView->setFixedHeight(65 + ErrorViewCaption->sizeHint().height());
    ErrorView->hide();
    connect(ListViewErrors, &QListWidget::itemDoubleClicked, this, [this] { ListViewErrorsDblClick(); });

    ErrorPopupMenu = new QMenu(this);
    ErrorPopupMenu->setObjectName(QStringLiteral("ErrorPopupMenu"));
    auto *pos = ErrorPopupMenu->addAction(QStringLiteral("Posicionar no controle"));
    auto *detach = ErrorPopupMenu->addAction(QStringLiteral("Destacar da janela"));
    auto *copy = ErrorPopupMenu->addAction(QStringLiteral("Copiar para clipboard..."));
    connect(pos, &QAction::triggered, this, [this] { ListViewErrorsDblClick(); });
    connect(detach, &QAction::triggered, this, [this] { SetErrorViewFloating(!m_errorFloating); });
    connect(copy, &QAction::triggered, this, [this] { CopyErrorToClipboard(); });
    ListViewErrors->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListViewErrors, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { ErrorPopupMenu->popup(ListViewErrors->viewport()->mapToGlobal(p)); });
}

void TDlgDefault::buildSearchPage()
{
    auto *pageLayout = new QVBoxLayout(tabLocate);
    pageLayout->setContentsMargins(4, 4, 4, 4);
    LocateView = new QWidget(tabLocate);
    LocateView->setObjectName(QStringLiteral("LocateView"));
    LocateView->setMinimumSize(529, 293);
    LocateView->installEventFilter(this);
    pageLayout->addWidget(LocateView);
    auto *layout = new QVBoxLayout(LocateView);
    layout->setContentsMargins(0, 0, 0, 0);

    LocateGroup = new QGroupBox(QStringLiteral("&Localizar ( pressione F6 para deslocar esta janela)"), LocateView);
    LocateGroup->setObjectName(QStringLiteral("LocateGroup"));
    auto *row = new QHBoxLayout(LocateGroup);
    cboFieldLocate = new QComboBox(LocateGroup);
    cboFieldLocate->setObjectName(QStringLiteral("cboFieldLocate"));
    cboFieldLocate->setToolTip(QStringLiteral("Selecione o campo que deseja pesquisar"));
    cboFieldLocate->setMinimumWidth(160);
    cboFieldLocate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(cboFieldLocate);

    def_panelString = new QWidget(LocateGroup);
    def_panelString->setObjectName(QStringLiteral("def_panelString"));
    auto *sl = new QHBoxLayout(def_panelString);
    sl->setContentsMargins(0, 0, 0, 0);
    rbIniciado = new QRadioButton(QStringLiteral("Iniciado por"), def_panelString);
    rbIniciado->setObjectName(QStringLiteral("rbIniciado"));
    rbIniciado->setChecked(true);
    rbContendo = new QRadioButton(QStringLiteral("Contendo"), def_panelString);
    rbContendo->setObjectName(QStringLiteral("rbContendo"));
    rbSomente = new QRadioButton(QStringLiteral("Somente"), def_panelString);
    rbSomente->setObjectName(QStringLiteral("rbSomente"));
    EditLocate = new QLineEdit(QStringLiteral("*"), def_panelString);
    EditLocate->setObjectName(QStringLiteral("EditLocate"));
    EditLocate->setToolTip(QStringLiteral("coloque * para listar todos os registros"));
    for (QRadioButton *rb : {rbIniciado, rbContendo, rbSomente}) {
        rb->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        sl->addWidget(rb);
    }
    EditLocate->setMinimumWidth(200);
    sl->addWidget(EditLocate, 1);
    row->addWidget(def_panelString, 1);

    auto rangePanel = [this](const char *name, QWidget *&panel, QWidget *a, QWidget *b) {
        panel = new QWidget(LocateGroup);
        panel->setObjectName(QString::fromLatin1(name));
        auto *l = new QHBoxLayout(panel);
        l->setContentsMargins(0, 0, 0, 0);
        a->setParent(panel);
        b->setParent(panel);
        l->addWidget(new QLabel(QStringLiteral("De"), panel));
        l->addWidget(a, 1);
        l->addWidget(new QLabel(QStringLiteral("até"), panel));
        l->addWidget(b, 1);
        a->setMinimumWidth(120);
        b->setMinimumWidth(120);
        a->installEventFilter(this);
        b->installEventFilter(this);
    };
    edtValorInteiroInicial = new QLineEdit(QStringLiteral("0"));
    edtValorInteiroInicial->setObjectName(QStringLiteral("edtValorInteiroInicial"));
    edtValorInteiroFinal = new QLineEdit(QStringLiteral("0"));
    edtValorInteiroFinal->setObjectName(QStringLiteral("edtValorInteiroFinal"));
    for (QLineEdit *e : {edtValorInteiroInicial, edtValorInteiroFinal})
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,18}")), e));
    rangePanel("def_panelInteger", def_panelInteger, edtValorInteiroInicial, edtValorInteiroFinal);
    def_edtValorInicial = new QLineEdit(QStringLiteral("0"));
    def_edtValorInicial->setObjectName(QStringLiteral("def_edtValorInicial"));
    def_edtValorFinal = new QLineEdit(QStringLiteral("0"));
    def_edtValorFinal->setObjectName(QStringLiteral("def_edtValorFinal"));
    for (QLineEdit *e : {def_edtValorInicial, def_edtValorFinal})
        e->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("-?[\\d.]{0,18}(,\\d{0,4})?")), e));
    rangePanel("def_panelNumeric", def_panelNumeric, def_edtValorInicial, def_edtValorFinal);
    def_datInicial = new QDateEdit(QDate::currentDate());
    def_datInicial->setObjectName(QStringLiteral("def_datInicial"));
    def_datFinal = new QDateEdit(QDate::currentDate());
    def_datFinal->setObjectName(QStringLiteral("def_datFinal"));
    for (QDateEdit *d : {def_datInicial, def_datFinal}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setMinimumDate(QDate(1950, 1, 1));
    }
    rangePanel("def_panelDate", def_panelDate, def_datInicial, def_datFinal);
    row->addWidget(def_panelInteger, 1);
    row->addWidget(def_panelNumeric, 1);
    row->addWidget(def_panelDate, 1);
    for (QWidget *p : {def_panelString, def_panelInteger, def_panelNumeric, def_panelDate})
        p->hide();

    btnRun = new QPushButton(RegisterIcon(QStringLiteral("RUN_SQL")), QString(), LocateGroup);
    btnRun->setObjectName(QStringLiteral("btnRun"));
    btnRun->setToolTip(acExecuteLocate->toolTip());
    row->addWidget(btnRun);
    layout->addWidget(LocateGroup);

    gridLocate = new QTableView(LocateView);
    gridLocate->setObjectName(QStringLiteral("gridLocate"));
    gridLocate->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridLocate->setSelectionMode(QAbstractItemView::SingleSelection);
    gridLocate->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridLocate->setAlternatingRowColors(true);
    gridLocate->verticalHeader()->setDefaultSectionSize(20);
    gridLocate->verticalHeader()->hide();
    gridLocate->horizontalHeader()->setSectionsClickable(true);
    gridLocate->horizontalHeader()->setHighlightSections(false);
    gridLocate->horizontalHeader()->setStretchLastSection(true);
    gridLocate->installEventFilter(this);
    gridLocateModel = new LocateGridModel(this, defQueryLocate);
    gridLocate->setModel(gridLocateModel);
    layout->addWidget(gridLocate, 1);

    connect(cboFieldLocate, &QComboBox::currentIndexChanged, this, [this] { cboFieldLocateChange(); });
    connect(btnRun, &QPushButton::clicked, acExecuteLocate, &QAction::trigger);
    connect(EditLocate, &QLineEdit::returnPressed, acExecuteLocate, &QAction::trigger);
    for (QLineEdit *e : {edtValorInteiroInicial, edtValorInteiroFinal, def_edtValorInicial, def_edtValorFinal})
        connect(e, &QLineEdit::returnPressed, acExecuteLocate, &QAction::trigger);
    connect(gridLocate, &QTableView::doubleClicked, this, [this] { RunGuarded([this] { GridLocateClick(); }); });
    connect(gridLocate->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { RunGuarded([this, column] { gridLocateTitleBtnClick(column); }); });
    // A final value below the initial one takes the initial one (what cannot be read yet is
    // left as typed: the search refuses it).
    connect(edtValorInteiroInicial, &QLineEdit::textChanged, this, [this] {
        qint64 from = 0, to = 0;
        if (display::parseInteger(edtValorInteiroInicial->text(), from)
            && display::parseInteger(edtValorInteiroFinal->text(), to) && to < from)
            edtValorInteiroFinal->setText(edtValorInteiroInicial->text());
    });
    connect(def_edtValorInicial, &QLineEdit::textChanged, this, [this] {
        Money from, to;
        if (display::parseAmount(def_edtValorInicial->text(), from)
            && display::parseAmount(def_edtValorFinal->text(), to) && to < from)
            def_edtValorFinal->setText(def_edtValorInicial->text());
    });
    connect(def_datInicial, &QDateEdit::dateChanged, this, [this] {
        if (def_datInicial->date() > def_datFinal->date())
            def_datFinal->setDate(def_datInicial->date());
    });
}

void TDlgDefault::LoadBitmaps()
{
    if (!defImages.isEmpty())
        throw SysError(QString::fromUtf8(sysmsg::LoadBitmapsInvalid));
    for (const QString &n : BitmapNames())
        defImages << RegisterIcon(n);
}

void TDlgDefault::FreeBitmaps() { defImages.clear(); }

void TDlgDefault::EnsureCreated()
{
    if (m_created)
        return;
    m_created = true;
    FormCreate();
    MarkRequiredCaptions();
}

namespace {

// The layout that holds the widget itself, searched from a layout down.
QLayout *layoutHolding(QLayout *layout, QWidget *w)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w)
            return layout;
        if (QLayout *found = layoutHolding(item->layout(), w))
            return found;
    }
    return nullptr;
}

QLabel *asLabel(QLayoutItem *item)
{
    return item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
}

} // namespace

QLabel *CaptionLabelOf(QWidget *screen, QWidget *control)
{
    if (!screen || !control)
        return nullptr;
    for (QLabel *l : screen->findChildren<QLabel *>())
        if (l->buddy() == control)
            return l;
    QWidget *parent = control->parentWidget();
    QLayout *layout = parent ? layoutHolding(parent->layout(), control) : nullptr;
    if (auto *form = qobject_cast<QFormLayout *>(layout))
        return qobject_cast<QLabel *>(form->labelForField(control));
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(control), &row, &column, &rows, &columns);
        // The caption before it on its row, or above it.
        if (QLabel *l = column > 0 ? asLabel(grid->itemAtPosition(row, column - 1)) : nullptr)
            return l;
        return row > 0 ? asLabel(grid->itemAtPosition(row - 1, column)) : nullptr;
    }
    if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        const int at = box->indexOf(control);
        return at > 0 ? asLabel(box->itemAt(at - 1)) : nullptr;
    }
    return nullptr;
}

void TDlgDefault::MarkRequiredCaptions()
{
    for (int i = 0; i < defTable->Commands().Count(); ++i) {
        const TValidCommand &c = defTable->Commands().Items(i);
        if (!c.has(voNotEmpty) || c.has(voAutoIncrement))
            continue;
        QLabel *label = CaptionLabelOf(this, c.Control());
        if (!label)
            continue;
        QString text = label->text().trimmed();
        if (text.isEmpty() || text.contains(QLatin1Char('*')))
            continue;
        // "Nome:" becomes "Nome *:", "Nome" "Nome *".
        if (text.endsWith(QLatin1Char(':')))
            text.insert(text.size() - 1, QStringLiteral(" *"));
        else
            text += QStringLiteral(" *");
        label->setText(text);
        if (label->toolTip().isEmpty())
            label->setToolTip(QStringLiteral("Preenchimento obrigatório"));
    }
}

void TDlgDefault::FormCreate()
{
    // steps 4 and 5: the message window, floating on narrow screens
    ErrorViewCaption->setText(QStringLiteral("Mensagens - [%1]").arg(windowTitle()));
    if (IsNarrowScreen())
        SetErrorViewFloating(true);
    ErrorView->hide();
    LoadBitmaps();
    // step 8: the record (its key fields are worked out when it opens)
    defTable->open();
    // step 9: the carried-over values
    acDuplicacoes->setEnabled(defTable->LoadFromFile);
    defTable->LoadDuplicates();
    // step 10: the search columns and order, from the settings file
    BuildDisplayArrays(true);
    LocateView->setWindowTitle(QStringLiteral("Pesquisa - [%1]").arg(windowTitle()));
    CollectDetails();
    def_datInicial->setDate(QDate::currentDate());
    def_datFinal->setDate(QDate::currentDate());
    def_HtmlHelp->Loaded();
    FixMemoParams(this);
    defDataSourceStateChange();
}

void TDlgDefault::showEvent(QShowEvent *e)
{
    EnsureCreated();
    QWidget::showEvent(e);
}

bool TDlgDefault::RunGuarded(const std::function<void()> &work)
{
    try {
        work();
        UpdateActions();
        return true;
    } catch (const SilentAbort &) {
    } catch (const std::exception &e) {
        ShowError(errorText(e));
    }
    UpdateActions();
    return false;
}

// ------------------------------------------------------------------------- service message

bool TDlgDefault::event(QEvent *e)
{
    if (e->type() == WM_SYS_SERVICE) {
        auto *se = static_cast<TServiceEvent *>(e);
        try {
            se->setResult(quintptr(HandleServiceCode(this, se->code())));
        } catch (const std::exception &ex) {
            // An exception must not cross the event loop: a look-up that cannot be read again
            // is told here.
            se->setResult(quintptr(0));
            ShowError(errorText(ex));
        }
        return true;
    }
    return QWidget::event(e);
}

int TDlgDefault::HandleServiceCode(QWidget *form, int code)
{
    auto *screen = qobject_cast<TDlgDefault *>(form);
    if (!screen)
        return 0;
    switch (code) {
    case SERVICE_REFRESH_ACCESS:
        screen->defDataSource->AutoEdit = (screen->defTable->AccessOptions() & accessright::Edit) != 0;
        screen->UpdateActions();
        return 1;
    case SERVICE_RECORD_SAVED:
        screen->reloadTag90();
        return 1;
    default:
        return 0;
    }
}

namespace {

// Whether the statement names the table: the name as a whole word, in any case.
bool NamesTable(const QString &sql, const QString &table)
{
    auto word = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    for (qsizetype i = sql.indexOf(table, 0, Qt::CaseInsensitive); i >= 0;
         i = sql.indexOf(table, i + 1, Qt::CaseInsensitive)) {
        const qsizetype end = i + table.size();
        if ((i == 0 || !word(sql[i - 1])) && (end >= sql.size() || !word(sql[end])))
            return true;
    }
    return false;
}

// Whether a look-up's statement names one of the tables a save wrote, kept per look-up: every
// save asks it of every look-up of every open screen, and their statements seldom change. The
// kept text holds its buffer, so the same buffer again is the same text.
bool NamesAnyTable(const SqlQuery *q, const QString &sql, const QStringList &tables)
{
    struct Kept
    {
        QString sql;
        QStringList tables;
        bool names = false;
    };
    static QHash<const SqlQuery *, Kept> kept;
    auto it = kept.find(q);
    if (it != kept.end() && it->sql.constData() == sql.constData() && it->sql.size() == sql.size()
        && it->tables == tables)
        return it->names;
    if (kept.size() >= 1024)
        kept.clear();   // look-ups of screens long closed
    const bool names =
        std::any_of(tables.cbegin(), tables.cend(), [&](const QString &t) { return NamesTable(sql, t); });
    kept.insert(q, {sql, tables, names});
    return names;
}

} // namespace

void TDlgDefault::reloadTag90(const QStringList *written)
{
    // A user's name may have changed with the users' table.
    if (!written || std::any_of(written->cbegin(), written->cend(), [](const QString &t) {
            return t.compare(QLatin1String("USUARIO"), Qt::CaseInsensitive) == 0;
        }))
        m_lastChangeUser = 0;
    if (m_dataSetsMade != MemoryDataSet::createdCount() || m_dataSetsChildren != children().size()) {
        m_dataSetsMade = MemoryDataSet::createdCount();
        m_dataSetsChildren = int(children().size());
        m_dataSets.clear();
        for (MemoryDataSet *ds : findChildren<MemoryDataSet *>())
            m_dataSets << ds;
    }
    const QList<QPointer<MemoryDataSet>> dataSets = m_dataSets;
    for (const QPointer<MemoryDataSet> &ds : dataSets) {
        if (!ds || ds->tag() != 90)
            continue;
        if (written) {
            // A look-up over tables the save did not write reads the same rows again.
            if (const auto *q = qobject_cast<SqlQuery *>(ds); q && !NamesAnyTable(q, q->sqlText(), *written))
                continue;
        }
        const bool wasOpen = ds->isActive();
        ds->close();
        if (wasOpen)
            ds->open();
    }
}

void TDlgDefault::BroadcastRefresh()
{
    if (Tdef_sysMain *main = MainWindow())
        PostServiceMessage(main, SERVICE_RECORD_SAVED);
    QStringList written;
    if (!defTable->TableName.isEmpty())
        written << defTable->TableName;
    for (const QPointer<TDetailQuery> &d : std::as_const(m_saver->Details))
        if (d && d->tag() != 999 && !d->UpdateTable.isEmpty())
            written << d->UpdateTable;
    const QList<TDlgDefault *> screens = liveScreens();
    for (TDlgDefault *screen : screens) {
        try {
            screen->reloadTag90(written.isEmpty() ? nullptr : &written);
        } catch (const std::exception &e) {
            // The record is saved; a look-up that cannot be read again is told, not the save.
            ShowError(errorText(e));
        }
    }
}

// ------------------------------------------------------------------------- states

void TDlgDefault::UpdateActions()
{
    const int r = defTable->AccessOptions();
    const DataSetState st = defTable->state();
    const bool browse = st == DataSetState::Browse;
    const bool hasRecord = defTable->isActive() && !defTable->isEmpty();
    const bool busy = m_saver && m_saver->Busy();
    const bool s = m_searching || busy;
    acNew->setEnabled(!s && browse && (r & accessright::Insert));
    acEdit->setEnabled(!s && hasRecord && browse && (r & accessright::Edit));
    acSave->setEnabled(!s && (st == DataSetState::Edit || st == DataSetState::Insert));
    acDelete->setEnabled(!s && hasRecord && !acSave->isEnabled() && (r & accessright::Delete));
    acCancel->setEnabled(!s && acSave->isEnabled());
    acLocate->setEnabled(browse && !busy);
    acExecuteLocate->setEnabled(m_searching);
    for (auto [twin, of] : {std::pair{acNew2, acNew}, {acEdit2, acEdit}, {acSave2, acSave}, {acDelete2, acDelete},
                            {acCancel2, acCancel}, {acLocate2, acLocate}, {acExecuteLocate2, acExecuteLocate}})
        twin->setEnabled(of->isEnabled());
}

void TDlgDefault::defDataSourceStateChange()
{
    switch (defTable->state()) {
    case DataSetState::Inactive: DBStatusLabel->setText(QStringLiteral("<Inativo>")); break;
    case DataSetState::Browse: DBStatusLabel->setText(QStringLiteral("<Consulta>")); break;
    case DataSetState::Edit: DBStatusLabel->setText(QStringLiteral("<Edição>")); break;
    case DataSetState::Insert: DBStatusLabel->setText(QStringLiteral("<Inclusão>")); break;
    default: break;
    }
    const DataSetState st = defTable->state();
    if (st == DataSetState::Browse || st == DataSetState::Edit || st == DataSetState::Insert) {
        UpdateActions();
        UpdateLastChange();
        ShowErrors();
    }
}

void TDlgDefault::UpdateLastChange()
{
    const DataField *user = defTable->findField(defTable->AuditUserField);
    const DataField *time = defTable->findField(defTable->AuditTimeField);
    if (user && time && !defTable->isEmpty() && !time->isNull())
        ShowLastChange(user->asInteger(), time->asDateTime());
    else
        ShowLastChange(0, QDateTime());
}

void TDlgDefault::ShowLastChange(int userId, const QDateTime &when)
{
    // The label's text and tip are set once, and only when they change (each new text lays the
    // status bar out again).
    QString text = QStringLiteral(" Última alteração Inexistente");
    QString name = QStringLiteral("Inexistente");
    if (when.isValid()) {
        // The text shows the date and the time to the second: the records saved within the
        // same second share it.
        static QDate formattedDate;
        static QTime formattedTime;
        static QString formatted;
        const QTime t = when.time();
        const QTime toSecond(t.hour(), t.minute(), t.second());
        if (formatted.isEmpty() || when.date() != formattedDate || toSecond != formattedTime) {
            formatted = FormatChangeTime(when);
            formattedDate = when.date();
            formattedTime = toSecond;
        }
        text = formatted;
        name.clear();
        if (userId > 0 && userId == m_lastChangeUser) {
            name = m_lastChangeName;
        } else {
            try {
                if (sysDataModules && userId > 0) {
                    name = sysDataModules->GetUserField(userId, QStringLiteral("US_NOME"));
                    m_lastChangeUser = userId;
                    m_lastChangeName = name;
                }
            } catch (const std::exception &) {
                // The label is a courtesy; it never stops the screen.
            }
        }
    }
    if (LabelLast_Change->text() != text)
        LabelLast_Change->setText(text);
    const QString tip = QStringLiteral("Última modificação efetuada por (%1)").arg(name);
    if (LabelLast_Change->toolTip() != tip)
        LabelLast_Change->setToolTip(tip);
}

void TDlgDefault::ShowErrors()
{
    const int n = defTable->PendingErrorCount();
    const bool visible = n > 0;
    ErrorView->setVisible(visible);
    acViewError->setEnabled(visible);
    acIgnorarError->setEnabled(visible);
    if (!visible)
        return;
    ListViewErrors->setUpdatesEnabled(false);
    ListViewErrors->clear();
    TErrorList &errors = defTable->Errors();
    for (int i = 0; i < errors.Count(); ++i) {
        const TRecordError &e = errors.Items(i);
        if (defTable->IgnoredErrors().IndexOfMessage(e.Message) >= 0)
            continue;
        auto *item = new QListWidgetItem(RegisterIcon(RecordErrorPicture(e.Kind, e.Ignorable)), e.Message);
        item->setData(Qt::UserRole, i);
        ListViewErrors->addItem(item);
    }
    ListViewErrors->setUpdatesEnabled(true);
}

void TDlgDefault::ListViewErrorsDblClick()
{
    QListWidgetItem *item = ListViewErrors->currentItem();
    if (!item)
        return;
    const int i = item->data(Qt::UserRole).toInt();
    if (i < 0 || i >= defTable->Errors().Count())
        return;
    QWidget *control = defTable->Errors().Items(i).Control;
    if (!control || !control->isEnabled())
        return;
    // The page that holds the control comes forward first.
    for (int p = 0; p < PageControl->count(); ++p)
        if (PageControl->widget(p)->isAncestorOf(control) && PageControl->isTabVisible(p))
            PageControl->setCurrentIndex(p);
    if (control->isVisibleTo(this))
        control->setFocus(Qt::OtherFocusReason);
}

void TDlgDefault::CopyErrorToClipboard()
{
    QListWidgetItem *item = ListViewErrors->currentItem();
    if (!item)
        return;
    QGuiApplication::clipboard()->setText(item->text());
    ShowInfo(QStringLiteral("Mensagem de erro copiada para o clipboard...") + QStringLiteral("\n\n")
             + QGuiApplication::clipboard()->text());
}

void TDlgDefault::acViewErrorExecute()
{
    if (!ErrorView->isVisible())
        return;
    ListViewErrors->setFocus();
    if (ListViewErrors->count() > 0)
        ListViewErrors->setCurrentRow(0);
}

void TDlgDefault::SetErrorViewFloating(bool floating)
{
    if (floating == m_errorFloating)
        return;
    m_errorFloating = floating;
    const bool shown = defTable->PendingErrorCount() > 0;
    if (floating) {
        layout()->removeWidget(ErrorView);
        ErrorView->setParent(this, Qt::Tool);
        ErrorView->setWindowTitle(ErrorViewCaption->text());
        ErrorView->setMinimumHeight(0);
        ErrorView->setMaximumHeight(QWIDGETSIZE_MAX);
        ErrorView->resize(qMax(width(), 300), 75 + ErrorViewCaption->sizeHint().height());
    } else {
        ErrorView->setParent(this, Qt::Widget);
        ErrorView->setFixedHeight(65 + ErrorViewCaption->sizeHint().height());
        static_cast<QVBoxLayout *>(layout())->insertWidget(2, ErrorView);
    }
    ErrorView->setVisible(shown);
}

void TDlgDefault::SetLocateViewFloating(bool floating)
{
    if (floating == m_locateFloating)
        return;
    m_locateFloating = floating;
    if (floating) {
        tabLocate->layout()->removeWidget(LocateView);
        LocateView->setParent(this, Qt::Tool);
        LocateView->show();
        gridLocate->setFocus();
    } else {
        LocateView->setParent(tabLocate, Qt::Widget);
        tabLocate->layout()->addWidget(LocateView);
        LocateView->setVisible(m_searching);
    }
}

bool TDlgDefault::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (watched == ListViewErrors) {
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                ListViewErrorsDblClick();
                return true;
            }
            if (k->key() == Qt::Key_F6) {
                SetErrorViewFloating(!m_errorFloating);
                return true;
            }
        } else if (watched == gridLocate) {
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                RunGuarded([this] { GridLocateClick(); });
                return true;
            }
            if (k->key() == Qt::Key_F6) {
                SetLocateViewFloating(!m_locateFloating);
                return true;
            }
        } else if (k->key() == Qt::Key_Down
                   && (watched == edtValorInteiroInicial || watched == edtValorInteiroFinal
                       || watched == def_edtValorInicial || watched == def_edtValorFinal
                       || watched == def_datInicial || watched == def_datFinal)) {
            gridLocate->setFocus();
            return true;
        }
    } else if (e->type() == QEvent::Close) {
        if (watched == LocateView && m_locateFloating) {
            // Closing the search window ends the search.
            SetLocateViewFloating(false);
            if (m_searching)
                RunGuarded([this] { acLocateExecute(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ------------------------------------------------------------------------- record actions

void TDlgDefault::acNewExecute()
{
    EnsureCreated();
    defTable->insert();
}

void TDlgDefault::acEditExecute() { EditRecord(); }

void TDlgDefault::EditRecord()
{
    if (defTable->state() != DataSetState::Browse || defTable->isEmpty())
        return;
    defTable->edit();
    if (m_saver->Stale)
        CopyQueryToTable(false, true);
}

void TDlgDefault::EditMaster() { EditRecord(); }

void TDlgDefault::FollowRecordEdits(TDetailQuery *detail)
{
    auto touch = [this](MemoryDataSet &) {
        EditMaster();
        if (!defTable->isEditing())
            throw SilentAbort();
    };
    detail->beforeEditHandler = touch;
    detail->beforeInsertHandler = touch;
}

void TDlgDefault::EditSingleRowDetail(TDataSource *source, TDetailQuery *detail)
{
    source->EditHandler = [this, detail] {
        EditMaster();
        if (!defTable->isEditing())
            return;
        if (detail->isEmpty())
            detail->append();
        else
            detail->edit();
    };
}

void TDlgDefault::acSaveExecute()
{
    // The edit being typed in gives up its value first.
    CommitFocusedFieldEdit(this);
    if (PageControl->isEnabled() && PageControl->isVisible())
        PageControl->setFocus();
    if (!RunGuarded([this] { SaveRecord(); }))
        return;
    PageControl->setCurrentWidget(tabMain);
    focusNextChild();
    if (m_saver->ContinueInsert) {
        m_saver->ContinueInsert = false;
        RunGuarded([this] { defTable->insert(); });
    }
}

void TDlgDefault::acCancelExecute()
{
    if (defTable->Modified()
        && !Confirm(QStringLiteral("Confirma cancelamento das alterações efetuadas neste registro ?")))
        return;
    CancelDetailUpdates();
    defTable->cancel();
    ReopenDetails();
}

void TDlgDefault::acDeleteExecute()
{
    if (!Confirm(GetDeleteMessage()))
        return;
    RunGuarded([this] {
        DeleteRecord();
        ReopenDetails();
    });
}

void TDlgDefault::acIgnorarErrorExecute()
{
    defTable->IgnoreErrors();
    ShowErrors();
    if (RunGuarded([this] { SaveRecord(); }) && m_saver->ContinueInsert) {
        m_saver->ContinueInsert = false;
        RunGuarded([this] { defTable->insert(); });
    }
}

QString TDlgDefault::GetDeleteMessage() { return QStringLiteral("Confirma exclusão deste registro ?"); }

void TDlgDefault::SaveRecord() { m_saver->RecordSaver::SaveRecord(); }
void TDlgDefault::PostRecord() { m_saver->RecordSaver::PostRecord(); }
void TDlgDefault::DeleteRecord() { m_saver->RecordSaver::DeleteRecord(); }
void TDlgDefault::WriteInsert() { m_saver->RecordSaver::WriteInsert(); }
void TDlgDefault::WriteUpdate() { m_saver->RecordSaver::WriteUpdate(); }
void TDlgDefault::WriteDelete() { m_saver->RecordSaver::WriteDelete(); }
void TDlgDefault::ApplyDetailUpdates() { m_saver->RecordSaver::ApplyDetailUpdates(); }
void TDlgDefault::CheckDetailsBrowse() { m_saver->RecordSaver::CheckDetailsBrowse(); }
void TDlgDefault::CancelDetailUpdates() { m_saver->RecordSaver::CancelDetailUpdates(); }
void TDlgDefault::StampDetailAudit(MemoryDataSet &ds) { m_saver->RecordSaver::StampDetailAudit(ds); }
void TDlgDefault::CheckRecordChanged() { m_saver->RecordSaver::CheckRecordChanged(); }
void TDlgDefault::LocateRecord(const QStringList &k, const QVariantList &v) { m_saver->RecordSaver::LocateRecord(k, v); }
void TDlgDefault::CopyQueryToTable(bool append, bool detach) { m_saver->RecordSaver::CopyQueryToTable(append, detach); }
void TDlgDefault::ReopenDetails() { m_saver->RecordSaver::ReopenDetails(); }
void TDlgDefault::CollectDetails() { m_saver->CollectDetails(this); }

void TDlgDefault::StartTransaction()
{
    if (!m_saver->Transaction().inTransaction())
        m_saver->Transaction().start();
}

void TDlgDefault::Commit()
{
    if (m_saver->Transaction().inTransaction())
        m_saver->Transaction().commit();
}

void TDlgDefault::Rollback()
{
    if (m_saver->Transaction().inTransaction())
        m_saver->Transaction().rollback();
}

void TDlgDefault::defTableAfterInsert()
{
    PageControl->setCurrentWidget(tabMain);
    ReopenDetails();
}

void TDlgDefault::defTableBeforeEdit() { CheckRecordChanged(); }

void TDlgDefault::defTableBeforePost() { m_saver->ContinueInsert = defTable->CommandState() == csInsert; }

// ------------------------------------------------------------------------- details

void TDlgDefault::ShowInspector(MemoryDataSet *dataSet, bool modal)
{
    if (TDlgDataInspector *i = OpenDataInspector(dataSet, defTable->AccessOptions(), this, modal))
        m_inspectors << i;
}

void TDlgDefault::FreeDataInspectors()
{
    for (const QPointer<TDlgDataInspector> &i : std::as_const(m_inspectors))
        if (i)
            delete i.data();
    m_inspectors.clear();
}

void TDlgDefault::AppendDetail(MemoryDataSet *dataSet)
{
    EditMaster();
    dataSet->append();
}

void TDlgDefault::EditDetail(MemoryDataSet *dataSet)
{
    EditMaster();
    dataSet->edit();
}

void TDlgDefault::DeleteDetail(MemoryDataSet *dataSet)
{
    EditMaster();
    dataSet->remove();
}

void TDlgDefault::PostDetail(MemoryDataSet *dataSet) { dataSet->post(); }

void TDlgDefault::ApplyDetailUpdate(TDetailQuery &detail, StoredProc *insertProc, UpdateKind kind)
{
    if (kind == UpdateKind::Insert && insertProc) {
        ExecProcWithFields(*insertProc, detail, true);
        return;
    }
    detail.ApplyRecord(kind);
}

// ------------------------------------------------------------------------- closing

bool TDlgDefault::FormCloseQuery()
{
    if (m_saver->Busy())
        return false;   // a save is waiting for its next attempt
    if (!defTable->isEditing() || !defTable->Modified())
        return true;
    const int answer = ConfirmCancel(QStringLiteral("Os dados deste registro foram modificados.")
                                     + QStringLiteral("\n\n") + QStringLiteral("Deseja salvar as modificações ?"));
    if (answer == MessageBoxProvider::Cancel)
        return false;
    if (answer == MessageBoxProvider::Yes)
        return RunGuarded([this] { SaveRecord(); });
    return RunGuarded([this] { acCancelExecute(); }) && !defTable->isEditing();
}

void TDlgDefault::closeEvent(QCloseEvent *e)
{
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FreeDataInspectors();
    QWidget::closeEvent(e);
    if (e->isAccepted())
        AfterDockedFormClose(MainWindow(), this);
}

// ------------------------------------------------------------------------- search page

void TDlgDefault::BuildDisplayArrays(bool readFile)
{
    if (readFile)
        defTable->LoadDisplays();
    for (const QString &k : defTable->KeyFields)
        if (IndexOfName(k, defTable->DisplayFields) < 0)
            defTable->DisplayFields << k.toLower();
    DisplayPairs.clear();
    DisplayFieldArray.clear();
    for (const QString &name : std::as_const(defTable->DisplayFields)) {
        const DataField *f = defTable->findField(name);
        DisplayPairs << qMakePair(name.toLower(), f ? f->displayLabel() : name);
        DisplayFieldArray << name.toLower();
    }
    OrderFieldArray = defTable->OrderFields;
    gridLocate->horizontalHeader()->viewport()->update();
}

QString TDlgDefault::LookupCaption(const QString &fieldName) const { return LookupPair(DisplayPairs, fieldName); }

void TDlgDefault::setSearching(bool on)
{
    m_searching = on;
    acLocate->setChecked(on);
    for (int i = 0; i < PageControl->count(); ++i) {
        QWidget *page = PageControl->widget(i);
        PageControl->setTabVisible(i, page == tabLocate ? on : !on);
    }
    PageControl->setCurrentWidget(on ? tabLocate : tabMain);
    if (m_locateFloating)
        LocateView->setVisible(on);
}

void TDlgDefault::acLocateExecute()
{
    EnsureCreated();
    if (!m_searching) {
        setSearching(true);
        try {
            UpdateActions();
            if (!defQueryLocate->isActive() || defQueryLocate->isEmpty())
                FillSearchFields();
            if (EditLocate->isVisibleTo(this))
                EditLocate->setFocus();
        } catch (...) {
            setSearching(false);
            defDataSourceStateChange();
            throw;
        }
    } else {
        setSearching(false);
        defDataSourceStateChange();
    }
}

void TDlgDefault::FillSearchFields()
{
    const int index = cboFieldLocate->count() == 0 ? 0 : cboFieldLocate->currentIndex();
    const QSignalBlocker block(cboFieldLocate);
    cboFieldLocate->clear();
    for (const auto &pair : std::as_const(DisplayPairs))
        cboFieldLocate->addItem(pair.second, pair.first);
    if (cboFieldLocate->count() > 0)
        cboFieldLocate->setCurrentIndex(qBound(0, index, cboFieldLocate->count() - 1));
    cboFieldLocateChange();
}

QWidget *TDlgDefault::PanelFor(const DataField *field) const
{
    if (!field)
        return nullptr;
    switch (SearchKindOf(field->dataType())) {
    case RegisterSearch::Text: return def_panelString;
    case RegisterSearch::Date: return def_panelDate;
    case RegisterSearch::Number: return def_panelNumeric;
    case RegisterSearch::Integer: return def_panelInteger;
    default: return nullptr;
    }
}

void TDlgDefault::cboFieldLocateChange()
{
    if (cboFieldLocate->currentIndex() < 0)
        return;
    const DataField *f = defTable->findField(cboFieldLocate->currentData().toString());
    QWidget *panel = PanelFor(f);
    for (QWidget *p : {def_panelString, def_panelInteger, def_panelNumeric, def_panelDate})
        p->setVisible(p == panel);
}

int TDlgDefault::VisiblePanelKind() const
{
    if (!def_panelString->isHidden())
        return RegisterSearch::Text;
    if (!def_panelInteger->isHidden())
        return RegisterSearch::Integer;
    if (!def_panelNumeric->isHidden())
        return RegisterSearch::Number;
    if (!def_panelDate->isHidden())
        return RegisterSearch::Date;
    return -1;
}

void TDlgDefault::acExecuteLocateExecute() { ExecuteSearch(); }

void TDlgDefault::ExecuteSearch()
{
    const int kind = VisiblePanelKind();
    if (kind >= 0)
        BuildSearchSQL(kind);
    gridLocate->setFocus();
}

RegisterSearch TDlgDefault::SearchRequest(int kind) const
{
    RegisterSearch s;
    s.table = defTable->TableName;
    s.scope = CompanyScope::current(defTable->MultiEmpresa, defTable->MultiFilial);
    s.displayFields = DisplayFieldArray;
    s.orderFields = OrderFieldArray;
    const DataField *f = defTable->findField(cboFieldLocate->currentData().toString());
    if (f) {
        s.field = f->fieldName();
        s.fieldLabel = f->displayLabel();
        s.fieldType = f->dataType();
    }
    s.kind = RegisterSearch::Kind(kind);
    switch (kind) {
    case RegisterSearch::Text:
        s.text = EditLocate->text();
        s.match = rbSomente->isChecked()    ? RegisterSearch::TextMatch::Exact
                  : rbContendo->isChecked() ? RegisterSearch::TextMatch::Contains
                                            : RegisterSearch::TextMatch::StartsWith;
        break;
    case RegisterSearch::Integer:
        s.from = typedInteger(edtValorInteiroInicial->text(), f);
        s.to = typedInteger(edtValorInteiroFinal->text(), f);
        break;
    case RegisterSearch::Number: {
        const Money from = typedAmount(def_edtValorInicial->text(), f);
        const Money to = typedAmount(def_edtValorFinal->text(), f);
        if (f && f->dataType() == FieldType::Float) {
            s.from = display::DecimalNumber::fromMoney(from).toDouble();
            s.to = display::DecimalNumber::fromMoney(to).toDouble();
        } else {
            s.from = QVariant::fromValue(from);
            s.to = QVariant::fromValue(to);
        }
        break;
    }
    case RegisterSearch::Date:
        s.from = def_datInicial->date();
        s.to = def_datFinal->date();
        break;
    default:
        break;
    }
    return s;
}

void TDlgDefault::BuildSearchSQL(int kind)
{
    if (cboFieldLocate->currentIndex() < 0)
        return;
    RunSearch(SearchRequest(kind));
}

void TDlgDefault::RunSearch(const RegisterSearch &search)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore
    {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    defQueryLocate->clearSql();
    ::BuildSearchSQL(search).assignTo(*defQueryLocate);
    defQueryLocate->open();
    if (!DisplayPairs.isEmpty()) {
        for (int i = 0; i < defQueryLocate->fieldCount(); ++i) {
            DataField &f = defQueryLocate->field(i);
            const QString caption = LookupCaption(f.fieldName());
            if (IsBlank(caption))
                f.setVisible(false);
            else
                f.setDisplayLabel(caption);
        }
    }
    showSearchAmountsAndNames();
    gridLocate->resizeColumnsToContents();
}

namespace {

// An amount of the search list: two decimals, more only where the value has them
// ("500,00", "1,65", "0,4352"), as the screens show amounts.
QString searchAmountText(const QVariant &v)
{
    if (!v.isValid() || v.isNull() || v.metaType() != QMetaType::fromType<Money>())
        return v.isValid() && !v.isNull() ? v.toString() : QString();
    QString t = v.value<Money>().toBrString(4);
    const int comma = int(t.lastIndexOf(QLatin1Char(',')));
    while (comma >= 0 && t.size() - comma - 1 > 2 && t.endsWith(QLatin1Char('0')))
        t.chop(1);
    return t;
}

} // namespace

void TDlgDefault::showSearchAmountsAndNames()
{
    for (int i = 0; i < defQueryLocate->fieldCount(); ++i) {
        const DataField &f = defQueryLocate->field(i);
        if ((f.dataType() == FieldType::Bcd || f.dataType() == FieldType::Currency) && f.scale() > 2)
            gridLocateModel->SetColumnFormat(f.fieldName(), searchAmountText);
    }
    for (const SearchNameColumn &c : std::as_const(SearchNameColumns)) {
        const DataField *key = defQueryLocate->findField(c.keyField);
        if (!key || !IsValidSqlName(c.table) || !IsValidSqlName(c.nameField) || !IsValidSqlName(c.keyField))
            continue;
        QList<int> codes;
        QSet<int> seen;
        for (int r = 0; r < defQueryLocate->recordCount(); ++r) {
            const QVariant v = defQueryLocate->valueAt(r, key->index());
            if (v.isValid() && !v.isNull() && !seen.contains(v.toInt())) {
                seen.insert(v.toInt());
                codes << v.toInt();
            }
        }
        // The names of the codes listed, some at a time, every value bound.
        auto names = std::make_shared<QHash<int, QString>>();
        constexpr int Chunk = 100;
        for (int from = 0; from < codes.size(); from += Chunk) {
            const int n = qMin(Chunk, int(codes.size()) - from);
            QStringList marks;
            for (int k = 0; k < n; ++k)
                marks << QStringLiteral("?");
            db::Statement q(*defQueryLocate->connection(),
                            QStringLiteral("select %1, %2 from %3 where %4%1 in (%5)")
                                .arg(c.keyField, c.nameField, c.table,
                                     c.byCompany ? QStringLiteral("id_empresa = ? and ") : QString(),
                                     marks.join(QLatin1Char(','))));
            int p = 0;
            if (c.byCompany)
                q.bind(p++, int(sysControl->Empresa));
            for (int k = 0; k < n; ++k)
                q.bind(p++, codes[from + k]);
            for (q.open(); q.next();)
                names->insert(q.value(0).toInt32(), q.value(1).toString().trimmed());
        }
        gridLocateModel->SetColumnFormat(c.keyField, [names](const QVariant &v) {
            if (!v.isValid() || v.isNull())
                return QString();
            return names->value(v.toInt(), v.toString());
        });
    }
}

void TDlgDefault::GridLocateClick()
{
    if (m_searching)
        acLocateExecute();
    if (defQueryLocate->isActive() && !defQueryLocate->isEmpty()) {
        const QModelIndex current = gridLocate->currentIndex();
        if (current.isValid())
            defQueryLocate->setCurrentRow(current.row());
        LoadFoundRecord(*defQueryLocate);
    }
}

void TDlgDefault::gridLocateTitleBtnClick(int column)
{
    const DataField *f = gridLocateModel->fieldAt(column);
    if (!f)
        return;
    const int at = IndexOfName(f->fieldName(), OrderFieldArray);
    if (at < 0) {
        defTable->OrderFields << f->fieldName().toLower();
    } else {
        const int listed = IndexOfName(OrderFieldArray.at(at), defTable->OrderFields);
        if (listed >= 0)
            defTable->OrderFields.removeAt(listed);
    }
    BuildDisplayArrays(false);
    ExecuteSearch();
}

void TDlgDefault::LoadFoundRecord(MemoryDataSet &dataSet)
{
    defTable->checkBrowseMode();
    if (defTable->state() != DataSetState::Browse || defTable->KeyFields.isEmpty())
        return;
    QVariantList values;
    for (const QString &k : defTable->KeyFields) {
        const DataField *f = dataSet.findField(k);
        values << (f ? f->value() : QVariant());
    }
    LocateRecord(defTable->KeyFields, values);
    CopyQueryToTable(true, true);
}
