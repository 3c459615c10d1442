// TDlgDefault's building: its parts (tool bar and actions, pages, message window, status bar), the
// save engine it hands its steps to, and its destruction (the rest of the screen is in
// RegisterScreen.cpp, the search page in RegisterSearchPage.cpp).

#include "framework/register/RegisterScreen.h"

#include "framework/routines/Money.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/config/Configuration.h"
#include "framework/register/DuplicatesDialog.h"
#include "framework/register/EditGrid.h"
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

    // Installed on every button of the tool bar. Returning true swallows the ActionChanged event,
    // so QToolButton never redoes all of the action's properties. Returning false lets the button
    // handle the event in full, as it would without the filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only ActionChanged is examined. Paint, mouse and every other event reach the button
        // untouched.
        if (event->type() != QEvent::ActionChanged)
            return false;
        auto *button = qobject_cast<QToolButton *>(watched);
        QAction *action = static_cast<QActionEvent *>(event)->action();
        // An event about an action other than the button's default action, or one sent to
        // something that is not a tool button, is left to the normal handling.
        if (!button || !action || action != button->defaultAction())
            return false;
        // Takes a snapshot of everything the button shows from its action now, for comparison with
        // the snapshot kept from the previous change.
        const Shown now(*action);
        const auto kept = m_shown.find(button);
        // The first change a button sees has no snapshot, so it falls through, is stored and is
        // handled in full. After that, a change that only flips enabled takes this path. Example:
        // acSave turning off after a save leaves text, tips, icon key, font and check state equal,
        // so only setEnabled(false) runs.
        if (kept != m_shown.end() && kept->sameBesidesEnabled(now)) {
            *kept = now;
            // The button is updated by hand because the event is consumed and QToolButton will not
            // see it.
            button->setEnabled(action->isEnabled());
            return true;
        }
        // Any other difference, such as acLocate's checked state toggling, stores the new snapshot
        // and passes the event on, so the next comparison starts from what the button now shows.
        m_shown.insert(button, now);
        return false;
    }

private:
    // What the button takes from its action.
    struct Shown
    {
        // The icon is kept as its cacheKey. Copies of one QIcon, such as those handed out by
        // RegisterIcon, share a key, so resetting the same picture counts as no change.
        explicit Shown(const QAction &a)
            : iconText(a.iconText()), toolTip(a.toolTip()), statusTip(a.statusTip()), whatsThis(a.whatsThis()),
              icon(a.icon().cacheKey()), menu(a.menu()), font(a.font()), checkable(a.isCheckable()),
              checked(a.isChecked())
        {
        }
        // Every field but enabled is compared. Any inequality here sends the whole change to the
        // button.
        bool sameBesidesEnabled(const Shown &o) const
        {
            return iconText == o.iconText && toolTip == o.toolTip && statusTip == o.statusTip
                   && whatsThis == o.whatsThis && icon == o.icon && menu == o.menu && font == o.font
                   && checkable == o.checkable && checked == o.checked;
        }
        QString iconText, toolTip, statusTip, whatsThis;
        qint64 icon;
        // The menu is compared by address only. A different menu object counts as a change even if
        // its contents match.
        const QObject *menu;
        QFont font;
        bool checkable, checked;
    };
    // One snapshot per tool button, keyed by the button's address. It is filled lazily by the
    // first ActionChanged each button receives.
    QHash<const QToolButton *, Shown> m_shown;
};

// The order is the picture numbering used by make() in buildActions: index 0 is acNew's picture, 2
// acSave's, 11 acLocate's, 15 acExecuteLocate's. Inserting a name would shift every later number.
const char *const kBitmapNames[] = {"NEW",   "EDIT",   "SAVE",    "CANCEL",       "DELETE",    "CLOSE",   "HELP",
                                    "FIELD", "TIP",    "GREEN",   "RED",          "LOCATE",    "USER_CHANGED",
                                    "KEY_ERROR", "DEPENDE", "RUN_SQL", "ERROR_VIEW", "MENU", "LOCK_TABLE"};

} // namespace

// ------------------------------------------------------------------------- the saver of a screen

// Forwards every step to the screen's virtual operation, so that a derived screen changes a
// step by overriding it there; the screen's defaults call the saver's own steps.
class TDlgDefault::ScreenSaver : public RecordSaver
{
public:
    // The saver keeps the screen pointer for its forwards. It is made in the screen's constructor
    // once defTable and the connection exist.
    ScreenSaver(TDlgDefault *screen, TSysTable &table, db::Connection &c) : RecordSaver(table, c), s(screen) {}
    TDlgDefault *s;

    // Each override turns a saver step into a virtual call on the screen. A screen default that
    // called the step through m_saver virtually would come back here and recurse, so the saver's
    // own step has to be named as RecordSaver's.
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
    // After a save or delete the search list's query is closed if the screen has one. The rows it
    // showed are dropped rather than kept on the page.
    void DropSearchResults() override
    {
        if (s->defQueryLocate)
            s->defQueryLocate->close();
    }
    // BroadcastRefresh runs before the status message. The message stays for 5000 ms, five
    // seconds.
    void RecordSaved() override
    {
        s->BroadcastRefresh();
        // The save says so: a moment in the screen's status bar.
        s->defStatusBar->showMessage(QStringLiteral("Registro gravado com sucesso."), 5000);
    }
    // A record loaded by the saver refreshes the status label and actions through the same handler
    // that state changes use.
    void RecordLoaded() override { s->defDataSourceStateChange(); }
    // BoundControls can list controls bound to this dataset outside this screen. The isAncestorOf
    // test leaves those alone and switches only the ones inside it.
    void SetDetailControlsEnabled(MemoryDataSet &ds, bool enabled) override
    {
        // The controls bound to the detail (each bound control knows its dataset; walking the
        // screen's widgets for their "dataSet" property cost more than the detail's rows).
        for (QWidget *w : BoundControls(&ds))
            if (s->isAncestorOf(w))
                w->setEnabled(enabled);
    }
};

// ------------------------------------------------------------------------- creation

const QStringList &TDlgDefault::BitmapNames()
{
    // Built on first use from kBitmapNames, keeping their order, so BitmapNames().at(i) is picture
    // number i. Later calls return the same list.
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
    // A function-local static list. The constructor appends as its last step and the destructor
    // removes as its first.
    static QList<TDlgDefault *> screens;
    return screens;
}

QIcon TDlgDefault::RegisterIcon(const QString &name)
{
    // Every screen loads the same few dozen pictures: each is read once per run and shared
    // (a QIcon is a shared value).
    static QHash<QString, QIcon> loaded;
    // The first request for a name loads ":/register/<name>.png" and caches it. Example: "SAVE"
    // reads ":/register/SAVE.png" once, and each later caller gets a shared copy.
    auto it = loaded.constFind(name);
    if (it == loaded.cend())
        it = loaded.insert(name, QIcon(QStringLiteral(":/register/%1.png").arg(name)));
    return *it;
}

TDlgDefault::TDlgDefault(const AccessRights *accessItem, QWidget *parent) : QWidget(parent)
{
    // Every query and procedure below takes the data module's connection. Without a module the
    // constructor throws before any child is created.
    if (!sysDataModules)
        throw EsysDatabaseError(QStringLiteral("Módulo de dados não criado"));
    setObjectName(QStringLiteral("DlgDefault"));
    // Closing the screen destroys it, so a close runs the destructor below.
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
    // A no-op generator, so the table numbers no codes unless a derived screen replaces it.
    defTable->OnGenerate = [](TValidCommand &, int &) {};   // GenerateNextCode: nothing
    // step 2: the rights of the item
    defTable->AccessItem = accessItem;
    defDataSource = new TDataSource(defTable, this);
    defDataSource->setObjectName(QStringLiteral("defDataSource"));
    // Read after AccessItem is set above. Typing into a bound control starts an edit only when the
    // rights include Edit.
    defDataSource->AutoEdit = (defTable->AccessOptions() & accessright::Edit) != 0;
    // Automatic edits go through the virtual EditRecord, so a derived screen's override governs
    // them too.
    defDataSource->EditHandler = [this] { EditRecord(); };
    connect(defDataSource, &TDataSource::editFailed, this, [](const QString &m) { ShowError(m); });

    // The insert and update procedures are handed over as pointers. The procedure names a derived
    // screen sets later in its constructor are therefore what the saver uses.
    m_saver = std::make_unique<ScreenSaver>(this, *defTable, *conn);
    m_saver->InsertProc = defStoredProc_Insert;
    m_saver->UpdateProc = defStoredProc_Update;

    // Lambdas defer the virtual calls until an event fires. By then the derived object is whole,
    // so its overrides run; a call made inside this constructor would reach only the base version.
    defTable->afterInsertHandler = [this](MemoryDataSet &) { defTableAfterInsert(); };
    defTable->beforeEditHandler = [this](MemoryDataSet &) { defTableBeforeEdit(); };
    defTable->beforePostHandler = [this](MemoryDataSet &) { defTableBeforePost(); };
    // State changes refresh the status and actions. A move to another row re-evaluates the actions
    // alone.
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
    // step 7: the search page is hidden (made when first needed), the record's page shown
    PageControl->setTabVisible(PageControl->indexOf(tabLocate), false);
    PageControl->setCurrentWidget(tabMain);
    // Recorded from the 640×460 size set above, before any layout or showing changes it.
    NormalHeight = height();
    liveScreens().append(this);   // last: a screen whose making failed is never told
}

// Unlisting comes first, so a save made in another screen during teardown no longer reaches this
// one. CutHandlers follows, before any part is hidden or freed.
TDlgDefault::~TDlgDefault()
{
    liveScreens().removeOne(this);
    CutHandlers();
    // A screen destroyed while shown is hidden here, while it is still whole. QWidget's own
    // destructor hides it too late: hiding makes the search grid ask its model for the column
    // titles, and the model reads this screen's order fields, which are freed by then.
    hide();
    // Nor may the dataset's signals reach this screen while its children are freed.
    defTable->disconnect(this);
    FreeDataInspectors();
    // Duplicates and display settings are written back only when EnsureCreated ran. A screen never
    // created never loaded them.
    if (m_created) {
        defTable->SaveDuplicates();
        defTable->SaveDisplays();
    }
    // Empties defImages, so LoadBitmaps could load them again.
    FreeBitmaps();
}

void TDlgDefault::buildActions()
{
    // A picture of -1 means no icon. addAction puts every action on the screen, so shortcuts work
    // even for actions not shown in the tool bar, such as acIgnorarError and acDuplicacoes.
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
            // The shortcut fires only while focus is inside this screen, so several open screens
            // can each bind Ctrl+S.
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
    // acLocate is checkable, so its check state toggles with each trigger.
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
        // The twin copies the icon once, here. Its triggered signal fires the original, so the
        // work runs through the original's connection and its guard.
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
    // Right-clicking anywhere on the screen without its own menu opens defPopupMenu at the mouse.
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
    // The filter is parented to the tool bar and freed with it. It reaches only the buttons
    // present now; actions a derived screen adds to the tool bar later are not filtered.
    auto *enabledOnly = new EnabledOnlyChange(defToolBar);
    for (QAction *a : defToolBar->actions())
        if (QWidget *button = defToolBar->widgetForAction(a))
            button->installEventFilter(enabledOnly);

    // New, edit, cancel, locate, run-search and duplicates go through RunGuarded. Save, delete and
    // the two error actions are connected without it.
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
    // The dialog is kept in m_duplicateDlg between calls.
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
    // Light text on the style's dark shade, a little room around it (a palette, not a style
    // sheet: a sheet puts a style of its own under the widget, slow to make with each screen).
    QPalette captionColours = ErrorViewCaption->palette();
    captionColours.setColor(QPalette::Window, captionColours.color(QPalette::Dark));
    captionColours.setColor(QPalette::WindowText, captionColours.color(QPalette::BrightText));
    ErrorViewCaption->setPalette(captionColours);
    ErrorViewCaption->setAutoFillBackground(true);
    ErrorViewCaption->setContentsMargins(4, 1, 4, 1);
    layout->addWidget(ErrorViewCaption);
    ListViewErrors = new QListWidget(ErrorView);
    ListViewErrors->setObjectName(QStringLiteral("ListViewErrors"));
    ListViewErrors->setIconSize(QSize(16, 16));
    // The screen's eventFilter sees the message list's events.
    ListViewErrors->installEventFilter(this);
    layout->addWidget(ListViewErrors);
    // The list gets 65 pixels below the caption. Example: a caption whose size hint is 18 pixels
    // high makes the window 83 pixels tall.
    ErrorView->setFixedHeight(65 + ErrorViewCaption->sizeHint().height());
    // Hidden until there are messages to show.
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

void TDlgDefault::LoadBitmaps()
{
    // Loading into a non-empty list throws. FreeBitmaps must run before the pictures can be loaded
    // again.
    if (!defImages.isEmpty())
        throw SysError(QString::fromUtf8(sysmsg::LoadBitmapsInvalid));
    // Filled in BitmapNames order, so defImages[i] is picture number i.
    for (const QString &n : BitmapNames())
        defImages << RegisterIcon(n);
}

void TDlgDefault::FreeBitmaps() { defImages.clear(); }

void TDlgDefault::EnsureCreated()
{
    if (m_created)
        return;
    // Set before FormCreate, so a call made during creation returns at once. If FormCreate throws,
    // the steps are not run a second time.
    m_created = true;
    FormCreate();
    // Runs after FormCreate, once the derived screen's fields, validation commands and controls
    // exist to be inspected.
    MarkRequiredCaptions();
}
