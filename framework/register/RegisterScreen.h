#pragma once
// TDlgDefault: the base of every register and entry screen. It edits one table through its
// record defTable (a TSysTable), with a tool bar of data actions whose states follow the
// user's rights on the menu item that opened the screen, a message window listing the
// record's validation messages, a search page, detail queries kept in cached updates, and a
// transactional save and delete (RecordSaver.h: the screen only calls it).
//
// A derived screen, in its constructor: names defTable's TableName and fields, adds its
// validation commands, puts its controls into MainPage() (FieldEdit & co. on defDataSource),
// creates its TDetailQuery children with MasterSource = defTable, names its insert procedure
// in defStoredProc_Insert. The creation steps that need all of that (opening the table,
// collecting the details, reading the search columns) run once, when the screen is first shown
// or when EnsureCreated() is called.
//
// Service message (framework/datamodule/ServiceEvent.h): code 1350 re-applies the rights to the actions, code
// 1351 closes and reopens every open dataset of the screen whose Tag is 90. After every save
// the screen sends 1351 to the main window and hands it to every open register screen.

#include "framework/register/FieldControls.h"
#include "framework/register/RecordSaver.h"
#include "framework/register/RegisterSearch.h"
#include "framework/dataset/DataSetModel.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"
#include "framework/dataset/RegisterTable.h"

#include <QIcon>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class THtmlHelp;
class TDlgDataInspector;
class TDlgDefault;
class TDuplicateDlg;

// The grid model of the search results: a mark on the title of every column in the order.
class LocateGridModel : public DataSetModel
{
    Q_OBJECT
public:
    explicit LocateGridModel(TDlgDefault *screen, MemoryDataSet *dataSet);
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TDlgDefault *m_screen;
};

class TDlgDefault : public QWidget
{
    Q_OBJECT
public:
    // CreateWithAccess: the rights of the menu item that opened the screen govern every
    // action (null: no rights at all).
    explicit TDlgDefault(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgDefault() override;

    // The picture names of the tool bar, in their order 0 to 18.
    static const QStringList &BitmapNames();
    // A picture of the register screens by name ("SAVE", "RED"...).
    static QIcon RegisterIcon(const QString &name);

    // --- components
    TSysTable *defTable;
    TDataSource *defDataSource;
    SqlQuery *defQuery;
    SqlQuery *defQueryLocate;
    StoredProc *defStoredProc_Insert;
    StoredProc *defStoredProc_Update;
    QList<QIcon> defImages;   // empty before LoadBitmaps
    QToolBar *defToolBar;
    QTabWidget *PageControl;
    QWidget *tabMain;
    QWidget *tabLocate;
    QFrame *ErrorView;
    QLabel *ErrorViewCaption;
    QListWidget *ListViewErrors;
    QStatusBar *defStatusBar;
    QLabel *ProgressPanel;
    QLabel *DBStatusLabel;
    QLabel *LabelLast_Change;
    THtmlHelp *def_HtmlHelp;
    QMenu *defPopupMenu;
    QMenu *ErrorPopupMenu;
    // the search page: made when it is first needed (EnsureSearchPage), null until then
    QWidget *LocateView = nullptr;
    QTableView *gridLocate = nullptr;
    LocateGridModel *gridLocateModel = nullptr;
    QGroupBox *LocateGroup = nullptr;
    QComboBox *cboFieldLocate = nullptr;
    QWidget *def_panelString = nullptr;
    QRadioButton *rbIniciado = nullptr;
    QRadioButton *rbContendo = nullptr;
    QRadioButton *rbSomente = nullptr;
    QLineEdit *EditLocate = nullptr;
    QWidget *def_panelInteger = nullptr;
    QLineEdit *edtValorInteiroInicial = nullptr;
    QLineEdit *edtValorInteiroFinal = nullptr;
    QWidget *def_panelNumeric = nullptr;
    QLineEdit *def_edtValorInicial = nullptr;
    QLineEdit *def_edtValorFinal = nullptr;
    QWidget *def_panelDate = nullptr;
    QDateEdit *def_datInicial = nullptr;
    QDateEdit *def_datFinal = nullptr;
    QPushButton *btnRun = nullptr;
    // Makes the search page, once: a person may never search, and a screen is opened for each
    // document typed in a row of them. Every way into a search makes it first.
    void EnsureSearchPage();
    // Work of a derived screen on the search page's parts (its grid's delegate, its columns'
    // look-ups): run now when the page is made, else right after it is.
    void WhenSearchPageMade(const std::function<void()> &work);

    // --- actions (and their menu twins)
    QAction *acNew, *acNew2;
    QAction *acEdit, *acEdit2;
    QAction *acSave, *acSave2;
    QAction *acCancel, *acCancel2;
    QAction *acDelete, *acDelete2;
    QAction *acClose;
    QAction *acLocate, *acLocate2;
    QAction *acExecuteLocate, *acExecuteLocate2;
    QAction *acIgnorarError;
    QAction *acViewError;
    QAction *acDuplicacoes;

    // The page derived screens put their controls on.
    QWidget *MainPage() const { return tabMain; }
    // The save and delete engine of this screen.
    RecordSaver &Saver() { return *m_saver; }

    // --- run-time fields
    bool Stale() const { return m_saver->Stale; }
    QDateTime SaveTime() const { return m_saver->SaveTime; }
    bool ContinueInsert() const { return m_saver->ContinueInsert; }
    bool UpdatingDetails() const { return m_saver->UpdatingDetails; }
    void SetUpdatingDetails(bool on) { m_saver->UpdatingDetails = on; }
    QString LastEngineError() const { return m_saver->LastEngineError; }
    QString LastDeleteError() const { return m_saver->LastDeleteError; }
    int NormalHeight = 0;
    CaptionList DisplayPairs;
    QStringList DisplayFieldArray;
    QStringList OrderFieldArray;   // empty: no order
    // A code column of the search list shown by the name it stands for (a document's person
    // by the person's name): read after each search for the codes listed, by company when the
    // named table is kept per company.
    struct SearchNameColumn
    {
        QString keyField;    // the column of the list ("ID_REPRESENTANTE")
        QString table;       // where the names are ("REPRESENTANTE")
        QString nameField;   // the name ("RE_RAZAO_SOCIAL")
        bool byCompany = true;
    };
    QList<SearchNameColumn> SearchNameColumns;
    bool Searching() const { return m_searching; }

    // Runs the creation steps once (opening the table, details, search columns...).
    void EnsureCreated();
    // Marks with " *" the caption of every control whose field must be filled (validation
    // option voNotEmpty, not numbered by the system), so that every register shows what it
    // requires before a save refuses it. Run once the screen is created.
    void MarkRequiredCaptions();

    // --- virtual operations
    virtual void ExecuteSearch();
    virtual void FillSearchFields();
    virtual void LoadFoundRecord(MemoryDataSet &dataSet);
    virtual void CheckRecordChanged();
    virtual QString GetDeleteMessage();
    virtual void LocateRecord(const QStringList &keyFields, const QVariantList &keyValues);
    virtual void CopyQueryToTable(bool append, bool detachFieldEvents);
    virtual void EditRecord();
    virtual void SaveRecord();
    virtual void DeleteRecord();
    virtual void StartTransaction();
    virtual void Commit();
    virtual void Rollback();
    virtual void CollectDetails();
    virtual void ReopenDetails();
    virtual void ApplyDetailUpdates();
    virtual void CheckDetailsBrowse();
    virtual void CancelDetailUpdates();
    virtual void DetailsHook() {}
    virtual void ShowInspector(MemoryDataSet *dataSet, bool modal);
    virtual void AppendDetail(MemoryDataSet *dataSet);
    virtual void EditDetail(MemoryDataSet *dataSet);
    virtual void DeleteDetail(MemoryDataSet *dataSet);
    virtual void PostDetail(MemoryDataSet *dataSet);
    // For details whose new rows go through their table's insert procedure (the entry screens'
    // OnUpdateRecord): changed and deleted rows through the update object, new rows through
    // the procedure with the row's values.
    void ApplyDetailUpdate(TDetailQuery &detail, StoredProc *insertProc, UpdateKind kind);
    virtual void WriteInsert();
    virtual void WriteUpdate();
    virtual void WriteDelete();
    virtual void AfterWriteInsert() {}
    virtual void UpdateActions();
    virtual void PostRecord();
    virtual void StampDetailAudit(MemoryDataSet &dataSet);
    // The statement of the search page for the panel kind (RegisterSearch::Kind), run into
    // defQueryLocate.
    virtual void BuildSearchSQL(int kind);
    // The search list's amounts with two decimals and its SearchNameColumns by name.
    void showSearchAmountsAndNames();
    // Runs a search into defQueryLocate and gives its columns the display captions.
    void RunSearch(const RegisterSearch &search);

    // --- the rest of the screen's steps
    void BuildDisplayArrays(bool readFile);
    void ShowErrors();
    void ShowLastChange(int userId, const QDateTime &when);
    void UpdateLastChange();
    // After a save: every open register screen reopens its Tag-90 look-ups that read one of
    // the tables the save wrote (the record's and its details'); the main window is told.
    void BroadcastRefresh();
    // Code 1350: UpdateActions; 1351: the open Tag-90 datasets closed and reopened. Returns 1
    // for these, 0 for any other code.
    static int HandleServiceCode(QWidget *form, int code);
    // The caption of a result column from DisplayPairs (empty: hidden).
    QString LookupCaption(const QString &fieldName) const;
    // The search request the controls describe now, for the panel kind.
    RegisterSearch SearchRequest(int kind) const;
    // The visible panel's kind, -1 when none is shown.
    int VisiblePanelKind() const;
    // The panel a field needs ("def_panelString"...), null for none.
    QWidget *PanelFor(const DataField *field) const;

    // --- handlers
    void acNewExecute();
    void acEditExecute();
    void acSaveExecute();
    void acCancelExecute();
    void acDeleteExecute();
    void acLocateExecute();
    void acExecuteLocateExecute();
    void acIgnorarErrorExecute();
    void acViewErrorExecute();
    void defDataSourceStateChange();
    void cboFieldLocateChange();
    void GridLocateClick();
    void gridLocateTitleBtnClick(int column);
    void ListViewErrorsDblClick();
    void CopyErrorToClipboard();
    void SetErrorViewFloating(bool floating);
    void SetLocateViewFloating(bool floating);
    // The closing question; false keeps the screen open. A line of the record's details being
    // typed counts as a change of the record: closing asks about it as about the header.
    bool FormCloseQuery();
    // The record's details whose current line is being typed and was changed.
    bool DetailLineTyped() const;
    // Puts the record into edit when a detail is touched (detail queries' before-edit...).
    void EditMaster();
    // A detail edited in a grid: a new row or an edit puts the record into edit first; a record
    // that cannot be edited keeps the detail as it is (the change is refused quietly).
    void FollowRecordEdits(TDetailQuery *detail);
    // A detail of one row edited in place by controls on the source (a company's properties, a
    // tax's accounts): a change puts the record into edit, and the first change of a record
    // without that row adds it.
    void EditSingleRowDetail(TDataSource *source, TDetailQuery *detail);

protected:
    // Events of defTable (wired at creation; derived screens may extend them).
    virtual void defTableAfterInsert();
    virtual void defTableBeforeEdit();
    virtual void defTableBeforePost();
    // The creation steps a derived screen extends (call the base first).
    virtual void FormCreate();
    void LoadBitmaps();
    void FreeBitmaps();

    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

    // Runs an action's work: a silent abort ends it quietly, any other error is shown.
    bool RunGuarded(const std::function<void()> &work);

    // Takes the screen's handlers away while the screen is still whole: every handler of its
    // datasets and their fields, its detail writers, its sources' edit starts, its grids' key and
    // posting hooks and the datasets' signals to the screen are cut, and every line still being
    // typed (any dataset but the record's own) is thrown away, so that hiding and freeing the
    // parts afterwards neither posts a line nobody confirmed nor calls into a screen half
    // destroyed. A screen whose handlers hold itself calls it first in its destructor; the base
    // destructor calls it too. Runs once.
    void CutHandlers();

private:
    static QList<TDlgDefault *> &liveScreens();
    class ScreenSaver;
    friend class ScreenSaver;
    void buildActions();
    void buildSearchPage();
    void buildErrorView();
    void setSearching(bool on);
    // The open Tag-90 datasets closed and reopened: all of them, or with written, only those
    // whose statement names one of its tables (a dataset of another kind always).
    void reloadTag90(const QStringList *written = nullptr);
    void FreeDataInspectors();
    // Throws away the current line of every record's detail still being typed.
    void DropTypedLines();

    std::unique_ptr<RecordSaver> m_saver;
    std::unique_ptr<TDuplicateDlg> m_duplicateDlg;   // kept with what the person left in it
    bool m_created = false;
    bool m_handlersCut = false;
    // The name shown for the last change's user, kept until a save writes the users' table.
    int m_lastChangeUser = 0;
    QString m_lastChangeName;
    bool m_searching = false;
    QString m_locateTitle;   // the search window's title, set when the screen is created
    QList<std::function<void()>> m_searchPageWork;   // to run when the search page is made
    bool m_errorFloating = false;
    bool m_locateFloating = false;
    QList<QPointer<TDlgDataInspector>> m_inspectors;
    // The screen's datasets, found again only when datasets were made since or the screen's
    // own children changed (a dataset's tag is read at each use: it may be set later).
    QList<QPointer<MemoryDataSet>> m_dataSets;
    quint64 m_dataSetsMade = ~quint64(0);
    int m_dataSetsChildren = -1;
};

// The last-change text of the status bar: " ddd, dd 'de' mmm 'de' yyyy 'às' hh:nn:ss am/pm".
QString FormatChangeTime(const QDateTime &when);

// The caption of a control inside a screen: the label whose buddy it is, else the label before
// it in its layout (a form's row label, the cell before it or above it in a grid, the item
// before it in a row). nullptr when it has none.
QLabel *CaptionLabelOf(QWidget *screen, QWidget *control);

// Creates a register screen with the rights of a menu item and runs its creation steps
// (the factory's FormClass uses it: f.FormClass = CreateRegisterScreen<TDlgCadX>;).
template <class Screen>
QWidget *CreateRegisterScreen(const AccessRights *accessItem)
{
    auto *screen = new Screen(accessItem);
    screen->EnsureCreated();
    return screen;
}
