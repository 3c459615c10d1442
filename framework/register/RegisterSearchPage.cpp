// TDlgDefault's search page: its controls, the search request they describe, the search run and
// the found record brought to the screen (the rest of the screen is in RegisterScreen.cpp).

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

#include <utility>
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

// Rows the search list reads at a time: the first screenful and more at the search, the next
// ones as the grid is scrolled to its last row.
constexpr int SearchBatchRows = 200;
// Rows of the search list whose values stay in memory: ten reads' worth around those looked at
// last. A search scrolled to the end of a large register keeps these, not every row; the rows
// scrolled back to are read again from the list's temporary file (MemoryDataSet::setRowWindow).
constexpr int SearchWindowRows = 10 * SearchBatchRows;

// The names of the search list's code columns (TDlgDefault::SearchNameColumns), read for the
// rows as they come in: some codes at a time, every value bound, each code asked once per
// search. A child of the grid's model, made again by each search.
class SearchNameReader : public QObject
{
public:
    struct Column
    {
        TDlgDefault::SearchNameColumn column;
        int keyIndex = -1;
        std::shared_ptr<QHash<int, QString>> names = std::make_shared<QHash<int, QString>>();
        QSet<int> asked;
    };

    SearchNameReader(SqlQuery *found, QObject *parent) : QObject(parent), m_found(found)
    {
        setObjectName(QStringLiteral("SearchNameReader"));
    }

    QList<Column> columns;

    // The names of the codes of rows first to last not asked yet.
    void read(int first, int last)
    {
        for (Column &c : columns) {
            QList<int> codes;
            for (int r = first; r <= last; ++r) {
                const QVariant &v = m_found->valueRefAt(r, c.keyIndex);
                if (v.isValid() && !v.isNull() && !c.asked.contains(v.toInt())) {
                    c.asked.insert(v.toInt());
                    codes << v.toInt();
                }
            }
            constexpr int Chunk = 100;
            for (int from = 0; from < codes.size(); from += Chunk) {
                const int n = qMin(Chunk, int(codes.size()) - from);
                QStringList marks;
                for (int k = 0; k < n; ++k)
                    marks << QStringLiteral("?");
                const TDlgDefault::SearchNameColumn &col = c.column;
                db::Statement q(*m_found->connection(),
                                QStringLiteral("select %1, %2 from %3 where %4%1 in (%5)")
                                    .arg(col.keyField, col.nameField, col.table,
                                         col.byCompany ? QStringLiteral("id_empresa = ? and ") : QString(),
                                         marks.join(QLatin1Char(','))));
                int p = 0;
                if (col.byCompany)
                    q.bind(p++, int(sysControl->Empresa));
                for (int k = 0; k < n; ++k)
                    q.bind(p++, codes[from + k]);
                for (q.open(); q.next();)
                    c.names->insert(q.value(0).toInt32(), q.value(1).toString().trimmed());
            }
        }
    }

private:
    SqlQuery *m_found;
};

} // namespace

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

// ------------------------------------------------------------------------- building

void TDlgDefault::EnsureSearchPage()
{
    if (LocateView)
        return;
    buildSearchPage();
    if (!m_locateTitle.isEmpty())
        LocateView->setWindowTitle(m_locateTitle);
    const QList<std::function<void()>> work = std::exchange(m_searchPageWork, {});
    for (const auto &w : work)
        w();
}

void TDlgDefault::WhenSearchPageMade(const std::function<void()> &work)
{
    if (LocateView)
        work();
    else
        m_searchPageWork.append(work);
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
        d->setDisplayFormat(display::DateMask);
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
    // A search shows its first rows at once, whatever it finds: the rest are read as the grid
    // is scrolled down to them.
    defQueryLocate->setFetchBatch(SearchBatchRows);
    defQueryLocate->setRowWindow(SearchWindowRows);
    connect(gridLocateModel, &DataSetModel::fetchFailed, this, [](const QString &message) { ShowError(message); });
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
    if (gridLocate)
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
    if (m_locateFloating && LocateView)
        LocateView->setVisible(on);
}

void TDlgDefault::acLocateExecute()
{
    EnsureCreated();
    EnsureSearchPage();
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
    EnsureSearchPage();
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
    if (!LocateView)
        return -1;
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
    EnsureSearchPage();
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
    if (!LocateView)
        return s;   // nothing typed yet: the page is not made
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
    EnsureSearchPage();
    if (cboFieldLocate->currentIndex() < 0)
        return;
    RunSearch(SearchRequest(kind));
}

void TDlgDefault::RunSearch(const RegisterSearch &search)
{
    EnsureSearchPage();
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
    delete gridLocateModel->findChild<QObject *>(QStringLiteral("SearchNameReader"), Qt::FindDirectChildrenOnly);
    auto *reader = new SearchNameReader(defQueryLocate, gridLocateModel);
    for (const SearchNameColumn &c : std::as_const(SearchNameColumns)) {
        const DataField *key = defQueryLocate->findField(c.keyField);
        if (!key || !IsValidSqlName(c.table) || !IsValidSqlName(c.nameField) || !IsValidSqlName(c.keyField))
            continue;
        SearchNameReader::Column column;
        column.column = c;
        column.keyIndex = key->index();
        gridLocateModel->SetColumnFormat(c.keyField, [names = column.names](const QVariant &v) {
            if (!v.isValid() || v.isNull())
                return QString();
            return names->value(v.toInt(), v.toString());
        });
        reader->columns << column;
    }
    if (reader->columns.isEmpty()) {
        delete reader;
        return;
    }
    // The rows read so far, then each batch as the grid reads it (before it is painted).
    reader->read(0, defQueryLocate->recordCount() - 1);
    connect(defQueryLocate, &MemoryDataSet::rowsAppended, reader,
            [reader](int first, int last) {
                try {
                    reader->read(first, last);
                } catch (const std::exception &e) {
                    // The codes stay shown as codes; the failure is told, not let into the view.
                    const auto *de = dynamic_cast<const db::DbError *>(&e);
                    ShowError(de ? de->message() : QString::fromUtf8(e.what()));
                }
            });
}

void TDlgDefault::GridLocateClick()
{
    EnsureSearchPage();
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
    EnsureSearchPage();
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
