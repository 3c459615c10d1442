/*
 * Runs the record register screen, TDlgDefault, from its creation to its closing. The dataset
 * state drives the status label, the action enabling, the last-change label and the error list.
 * Saves, deletes and detail writes are handed to m_saver's RecordSaver. After a save, every live
 * screen reopens its tag-90 look-ups whose statements name a written table. Closing asks whether
 * to save or drop changes, and CutHandlers clears every callback that could reach the screen.
 */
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
#include "framework/routines/SysError.h"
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

// The last-change text of the status bar and of the users register, on the 24-hour clock:
// " ddd, dd 'de' mmm 'de' yyyy 'às' hh:nn:ss".
QString FormatChangeTime(const QDateTime &when)
{
    // ShowLastChange calls this only when the date or the whole second changes, and keeps the
    // result in statics.
    return display::formatDateTime(QStringLiteral(" ddd, dd 'de' mmm 'de' yyyy 'às' hh:nn:ss"), when);
}

namespace {

// The layout that holds the widget itself, searched from a layout down.
QLayout *layoutHolding(QLayout *layout, QWidget *w)
{
    // Widget items and spacers have no layout, so the recursion ends on them with nullptr.
    if (!layout)
        return nullptr;
    // The search is depth first: a nested layout is searched before the later items of its parent,
    // and the first layout holding the widget directly wins.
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
    // An empty grid cell gives a null item, and a widget that is not a QLabel gives nullptr too.
    return item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
}

} // namespace

// Finds the caption of a control: first a screen label whose buddy is the control, then a label
// next to it in the layout that holds it.
QLabel *CaptionLabelOf(QWidget *screen, QWidget *control)
{
    if (!screen || !control)
        return nullptr;
    for (QLabel *l : screen->findChildren<QLabel *>())
        if (l->buddy() == control)
            return l;
    QWidget *parent = control->parentWidget();
    // The control may sit in a layout nested inside its parent's layout, so the holding layout is
    // searched for rather than taken from the parent.
    QLayout *layout = parent ? layoutHolding(parent->layout(), control) : nullptr;
    if (auto *form = qobject_cast<QFormLayout *>(layout))
        return qobject_cast<QLabel *>(form->labelForField(control));
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        // The index is valid here, because layoutHolding returned this grid as a direct holder of
        // the control.
        grid->getItemPosition(grid->indexOf(control), &row, &column, &rows, &columns);
        // The caption before it on its row, or above it.
        if (QLabel *l = column > 0 ? asLabel(grid->itemAtPosition(row, column - 1)) : nullptr)
            return l;
        // For example, a control at row 2, column 1 with nothing at (2,0) takes the label at
        // (1,1), if there is one.
        return row > 0 ? asLabel(grid->itemAtPosition(row - 1, column)) : nullptr;
    }
    if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        // QBoxLayout covers both horizontal and vertical boxes; only the item just before the
        // control is tried.
        const int at = box->indexOf(control);
        return at > 0 ? asLabel(box->itemAt(at - 1)) : nullptr;
    }
    return nullptr;
}

// Marks the caption of each command that must not be empty, except auto-increment ones, with a
// star and a tip.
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
        // A caption that already has a star is left alone, so running this again adds no second
        // star.
        if (text.isEmpty() || text.contains(QLatin1Char('*')))
            continue;
        // "Nome:" becomes "Nome *:", "Nome" "Nome *".
        if (text.endsWith(QLatin1Char(':')))
            text.insert(text.size() - 1, QStringLiteral(" *"));
        else
            text += QStringLiteral(" *");
        label->setText(text);
        // A tooltip set earlier is kept.
        if (label->toolTip().isEmpty())
            label->setToolTip(QStringLiteral("Preenchimento obrigatório"));
    }
}

void TDlgDefault::FormCreate()
{
    // steps 4 and 5: the message window, floating on narrow screens
    ErrorViewCaption->setText(QStringLiteral("Mensagens - [%1]").arg(windowTitle()));
    // The message window is sized for its docked or floating form before it is hidden below.
    if (IsNarrowScreen())
        SetErrorViewFloating(true);
    // It stays hidden until ShowErrors finds pending errors.
    ErrorView->hide();
    LoadBitmaps();
    // step 8: the record (its key fields are worked out when it opens)
    defTable->open();
    // step 9: the carried-over values
    acDuplicacoes->setEnabled(defTable->LoadFromFile);
    // The duplicates are loaded whether or not the action is enabled.
    defTable->LoadDuplicates();
    // step 10: the search columns and order, from the settings file
    BuildDisplayArrays(true);
    m_locateTitle = QStringLiteral("Pesquisa - [%1]").arg(windowTitle());
    if (LocateView)   // made before the screen was created: its dates are today's already
        LocateView->setWindowTitle(m_locateTitle);
    // Hands the screen to m_saver so it can gather the detail datasets that it writes.
    CollectDetails();
    def_HtmlHelp->Loaded();
    FixMemoParams(this);
    // Called directly so the label, the actions and the messages match the state the table reached
    // when it opened.
    defDataSourceStateChange();
}

void TDlgDefault::showEvent(QShowEvent *e)
{
    // Showing can come before anything else has made the screen, so it is made here first.
    EnsureCreated();
    QWidget::showEvent(e);
}

// Returns true only when the work ran without throwing. SilentAbort ends it with no message; other
// std::exception types are shown. UpdateActions runs on both paths, so the enabling also matches
// the state a failure left.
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
    // A service message carries a code; its result is 1 when this screen handled the code and 0
    // otherwise.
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
        // The event counts as handled even when the handler threw, so the base class never sees
        // it.
        return true;
    }
    return QWidget::event(e);
}

int TDlgDefault::HandleServiceCode(QWidget *form, int code)
{
    // A form that is not a register screen answers 0 to every code.
    auto *screen = qobject_cast<TDlgDefault *>(form);
    if (!screen)
        return 0;
    switch (code) {
    case SERVICE_REFRESH_ACCESS:
        // AutoEdit follows the Edit access bit: with rights lacking Edit, typing into a control no
        // longer starts an edit.
        screen->defDataSource->AutoEdit = (screen->defTable->AccessOptions() & accessright::Edit) != 0;
        screen->UpdateActions();
        return 1;
    case SERVICE_RECORD_SAVED:
        // With no table list, every tag-90 dataset is reopened and the cached user name is
        // forgotten.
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
    // Letters, digits, '_' and '$' continue a name. So "ITEM" matches in "from ITEM i" but not in
    // "ITEMPEDIDO" or "PED_ITEM".
    auto word = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    // The next search starts one character later, so an occurrence inside a longer name does not
    // hide a later whole-word one.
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
    // The kept answer for one look-up, with the statement and the table list it was worked out
    // from.
    struct Kept
    {
        QString sql;
        QStringList tables;
        bool names = false;
    };
    // A single table shared by all screens, keyed by the query's address.
    static QHash<const SqlQuery *, Kept> kept;
    auto it = kept.find(q);
    // A different statement, length or table list recomputes the answer and replaces the entry.
    if (it != kept.end() && it->sql.constData() == sql.constData() && it->sql.size() == sql.size()
        && it->tables == tables)
        return it->names;
    // Keys of destroyed queries are only compared, never followed. Clearing everything at 1024
    // entries bounds the table.
    if (kept.size() >= 1024)
        kept.clear();   // look-ups of screens long closed
    const bool names =
        std::any_of(tables.cbegin(), tables.cend(), [&](const QString &t) { return NamesTable(sql, t); });
    kept.insert(q, {sql, tables, names});
    return names;
}

} // namespace

// Reopens the screen's tag-90 datasets. With no list, it reopens all of them. With a list, it
// skips query look-ups whose statements name none of the written tables.
void TDlgDefault::reloadTag90(const QStringList *written)
{
    // A user's name may have changed with the users' table.
    if (!written || std::any_of(written->cbegin(), written->cend(), [](const QString &t) {
            return t.compare(QLatin1String("USUARIO"), Qt::CaseInsensitive) == 0;
        }))
        m_lastChangeUser = 0;
    // The dataset list is rebuilt only when the number of datasets ever created or the screen's
    // direct child count has changed, which spares a recursive findChildren on every save.
    if (m_dataSetsMade != MemoryDataSet::createdCount() || m_dataSetsChildren != children().size()) {
        m_dataSetsMade = MemoryDataSet::createdCount();
        m_dataSetsChildren = int(children().size());
        m_dataSets.clear();
        for (MemoryDataSet *ds : findChildren<MemoryDataSet *>())
            m_dataSets << ds;
    }
    // The loop runs over a copy, so a change to m_dataSets made by code that close or open runs
    // does not disturb it. QPointer leaves destroyed datasets null, and they are skipped.
    const QList<QPointer<MemoryDataSet>> dataSets = m_dataSets;
    for (const QPointer<MemoryDataSet> &ds : dataSets) {
        if (!ds || ds->tag() != 90)
            continue;
        if (written) {
            // A look-up over tables the save did not write reads the same rows again.
            if (const auto *q = qobject_cast<SqlQuery *>(ds); q && !NamesAnyTable(q, q->sqlText(), *written))
                continue;
        }
        // A dataset that was closed is closed again and left closed; only an open one is reopened.
        const bool wasOpen = ds->isActive();
        ds->close();
        if (wasOpen)
            ds->open();
    }
}

void TDlgDefault::BroadcastRefresh()
{
    // The main window gets its own saved notice before the screens are refreshed.
    if (Tdef_sysMain *main = MainWindow())
        PostServiceMessage(main, SERVICE_RECORD_SAVED);
    QStringList written;
    // The written tables are the master table plus the UpdateTable of each live detail, except tag
    // 999 and details with no table. An empty list becomes nullptr, which means a full reload.
    if (!defTable->TableName.isEmpty())
        written << defTable->TableName;
    for (const QPointer<TDetailQuery> &d : std::as_const(m_saver->Details))
        if (d && d->tag() != 999 && !d->UpdateTable.isEmpty())
            written << d->UpdateTable;
    const QList<TDlgDefault *> screens = liveScreens();
    // Each screen is caught on its own, so one failing look-up does not stop the others from
    // refreshing.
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
    // While searching or while a save is busy, the record actions are off. Locate is off only
    // while busy, because it is also the action that ends a search.
    const bool s = m_searching || busy;
    acNew->setEnabled(!s && browse && (r & accessright::Insert));
    acEdit->setEnabled(!s && hasRecord && browse && (r & accessright::Edit));
    acSave->setEnabled(!s && (st == DataSetState::Edit || st == DataSetState::Insert));
    // Delete needs a record and Save off. For example, in Edit state Save is on, so Delete and New
    // are off and Cancel is on.
    acDelete->setEnabled(!s && hasRecord && !acSave->isEnabled() && (r & accessright::Delete));
    acCancel->setEnabled(!s && acSave->isEnabled());
    acLocate->setEnabled(browse && !busy);
    acExecuteLocate->setEnabled(m_searching);
    // The twin actions copy the enabling just set, so this must come after every original is set.
    for (auto [twin, of] : {std::pair{acNew2, acNew}, {acEdit2, acEdit}, {acSave2, acSave}, {acDelete2, acDelete},
                            {acCancel2, acCancel}, {acLocate2, acLocate}, {acExecuteLocate2, acExecuteLocate}})
        twin->setEnabled(of->isEnabled());
}

void TDlgDefault::defDataSourceStateChange()
{
    // States not listed here leave the label as it was.
    switch (defTable->state()) {
    case DataSetState::Inactive: DBStatusLabel->setText(QStringLiteral("<Inativo>")); break;
    case DataSetState::Browse: DBStatusLabel->setText(QStringLiteral("<Consulta>")); break;
    case DataSetState::Edit: DBStatusLabel->setText(QStringLiteral("<Edição>")); break;
    case DataSetState::Insert: DBStatusLabel->setText(QStringLiteral("<Inclusão>")); break;
    default: break;
    }
    const DataSetState st = defTable->state();
    // Only the three working states refresh the actions, the last-change label and the messages.
    if (st == DataSetState::Browse || st == DataSetState::Edit || st == DataSetState::Insert) {
        UpdateActions();
        UpdateLastChange();
        ShowErrors();
    }
}

void TDlgDefault::UpdateLastChange()
{
    // An audit field name that the table lacks gives nullptr, and the label then reads
    // "Inexistente".
    const DataField *user = defTable->findField(defTable->AuditUserField);
    const DataField *time = defTable->findField(defTable->AuditTimeField);
    // An empty table, or a record with no change time, shows no last change.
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
    // An invalid time keeps the "Inexistente" text and name.
    if (when.isValid()) {
        // The text shows the date and the time to the second: the records saved within the
        // same second share it.
        static QDate formattedDate;
        static QTime formattedTime;
        static QString formatted;
        const QTime t = when.time();
        // Milliseconds are dropped, so 10:15:30.400 and 10:15:30.900 reuse the same text.
        const QTime toSecond(t.hour(), t.minute(), t.second());
        if (formatted.isEmpty() || when.date() != formattedDate || toSecond != formattedTime) {
            formatted = FormatChangeTime(when);
            formattedDate = when.date();
            formattedTime = toSecond;
        }
        text = formatted;
        name.clear();
        // One name is kept per screen; reloadTag90 resets m_lastChangeUser when the users' table
        // may have changed.
        if (userId > 0 && userId == m_lastChangeUser) {
            name = m_lastChangeName;
        } else {
            try {
                // With no user id or no data modules, the name stays empty and the tip reads "por
                // ()".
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
    // Both setters are skipped when the value is unchanged.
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
    // The view, the view action and the ignore action are all tied to whether any error is
    // pending.
    ErrorView->setVisible(visible);
    acViewError->setEnabled(visible);
    acIgnorarError->setEnabled(visible);
    if (!visible)
        return;
    // Repaints are held off while the list is rebuilt.
    ListViewErrors->setUpdatesEnabled(false);
    ListViewErrors->clear();
    TErrorList &errors = defTable->Errors();
    for (int i = 0; i < errors.Count(); ++i) {
        const TRecordError &e = errors.Items(i);
        // Errors whose message was ignored are left out, so list rows no longer line up with error
        // indexes.
        if (defTable->IgnoredErrors().IndexOfMessage(e.Message) >= 0)
            continue;
        auto *item = new QListWidgetItem(RegisterIcon(RecordErrorPicture(e.Kind, e.Ignorable)), e.Message);
        // The item keeps its index into Errors(), not its row, for the double-click jump.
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
    // The errors may have changed since the list was built, so the kept index is checked again.
    if (i < 0 || i >= defTable->Errors().Count())
        return;
    QWidget *control = defTable->Errors().Items(i).Control;
    if (!control || !control->isEnabled())
        return;
    // The page that holds the control comes forward first.
    for (int p = 0; p < PageControl->count(); ++p)
        if (PageControl->widget(p)->isAncestorOf(control) && PageControl->isTabVisible(p))
            PageControl->setCurrentIndex(p);
    // A control still not visible after the page change is not given the focus.
    if (control->isVisibleTo(this))
        control->setFocus(Qt::OtherFocusReason);
}

void TDlgDefault::CopyErrorToClipboard()
{
    QListWidgetItem *item = ListViewErrors->currentItem();
    if (!item)
        return;
    QGuiApplication::clipboard()->setText(item->text());
    // The message reads the clipboard back, so it shows what the clipboard now holds.
    ShowInfo(QStringLiteral("Mensagem de erro copiada para o clipboard...") + QStringLiteral("\n\n")
             + QGuiApplication::clipboard()->text());
}

void TDlgDefault::acViewErrorExecute()
{
    // Does nothing while the view is hidden; otherwise it focuses the list and selects the first
    // row.
    if (!ErrorView->isVisible())
        return;
    ListViewErrors->setFocus();
    if (ListViewErrors->count() > 0)
        ListViewErrors->setCurrentRow(0);
}

void TDlgDefault::SetErrorViewFloating(bool floating)
{
    // Moves the message view between the screen's vertical layout and a tool window of its own.
    if (floating == m_errorFloating)
        return;
    m_errorFloating = floating;
    const bool shown = defTable->PendingErrorCount() > 0;
    if (floating) {
        layout()->removeWidget(ErrorView);
        ErrorView->setParent(this, Qt::Tool);
        ErrorView->setWindowTitle(ErrorViewCaption->text());
        // Floating, the height limits are lifted and the window is at least 300 wide.
        ErrorView->setMinimumHeight(0);
        ErrorView->setMaximumHeight(QWIDGETSIZE_MAX);
        ErrorView->resize(qMax(width(), 300), 75 + ErrorViewCaption->sizeHint().height());
    } else {
        ErrorView->setParent(this, Qt::Widget);
        ErrorView->setFixedHeight(65 + ErrorViewCaption->sizeHint().height());
        // Docked, it goes back to position 2 of the screen's vertical layout, with a fixed height.
        static_cast<QVBoxLayout *>(layout())->insertWidget(2, ErrorView);
    }
    // setParent hides a widget, so the visibility is set again from the pending error count.
    ErrorView->setVisible(shown);
}

void TDlgDefault::SetLocateViewFloating(bool floating)
{
    if (floating == m_locateFloating)
        return;
    // The search page and its view must exist before either can be moved.
    EnsureSearchPage();
    m_locateFloating = floating;
    if (floating) {
        tabLocate->layout()->removeWidget(LocateView);
        LocateView->setParent(this, Qt::Tool);
        LocateView->show();
        gridLocate->setFocus();
    } else {
        LocateView->setParent(tabLocate, Qt::Widget);
        tabLocate->layout()->addWidget(LocateView);
        // Docked, the view shows only while a search is running.
        LocateView->setVisible(m_searching);
    }
}

bool TDlgDefault::eventFilter(QObject *watched, QEvent *e)
{
    // Returning true here keeps the key from the watched widget.
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (watched == ListViewErrors) {
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                // Enter on the message list jumps to the control as a double-click does, and F6
                // floats or docks the list.
                ListViewErrorsDblClick();
                return true;
            }
            if (k->key() == Qt::Key_F6) {
                SetErrorViewFloating(!m_errorFloating);
                return true;
            }
        } else if (watched == gridLocate) {
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                // Enter in the search grid picks the row through RunGuarded, so a failure is shown
                // and not thrown through the event loop.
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
            // Down from any of the range edits moves into the search grid.
            gridLocate->setFocus();
            return true;
        }
    } else if (e->type() == QEvent::Close) {
        if (watched == LocateView && m_locateFloating) {
            // Closing the search window ends the search.
            SetLocateViewFloating(false);
            if (m_searching)
                RunGuarded([this] { acLocateExecute(); });
            // The close event is consumed; the view has already been docked again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ------------------------------------------------------------------------- record actions

void TDlgDefault::acNewExecute()
{
    // The action can fire before the screen was shown, so it is made first.
    EnsureCreated();
    defTable->insert();
}

void TDlgDefault::acEditExecute() { EditRecord(); }

void TDlgDefault::EditRecord()
{
    // Does nothing unless the table is browsing a record.
    if (defTable->state() != DataSetState::Browse || defTable->isEmpty())
        return;
    defTable->edit();
    // When m_saver marks the data Stale, the table is refilled from the query right after edit,
    // with append false and detach true.
    if (m_saver->Stale)
        CopyQueryToTable(false, true);
}

void TDlgDefault::EditMaster() { EditRecord(); }

void TDlgDefault::FollowRecordEdits(TDetailQuery *detail)
{
    // Editing or inserting a detail line first puts the master record into edit. If the master did
    // not enter edit, SilentAbort stops the detail change, and RunGuarded swallows it without a
    // message.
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
    // An edit request on this source puts the master into edit, then appends the detail's single
    // row if there is none or edits it otherwise.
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
    // On failure the screen stays on the page and control where the error arose.
    if (!RunGuarded([this] { SaveRecord(); }))
        return;
    PageControl->setCurrentWidget(tabMain);
    focusNextChild();
    // ContinueInsert is set by defTableBeforePost only when the record was being inserted, so
    // saving a new record starts the next one.
    if (m_saver->ContinueInsert) {
        m_saver->ContinueInsert = false;
        RunGuarded([this] { defTable->insert(); });
    }
}

void TDlgDefault::acCancelExecute()
{
    // The question is asked only when the record has changes.
    if (defTable->Modified()
        && !Confirm(QStringLiteral("Confirma cancelamento das alterações efetuadas neste registro ?")))
        return;
    // Detail changes are dropped before the master is cancelled, and the details are then reopened
    // for the record now current.
    CancelDetailUpdates();
    defTable->cancel();
    ReopenDetails();
}

void TDlgDefault::acDeleteExecute()
{
    if (!Confirm(GetDeleteMessage()))
        return;
    // The delete and the reopening of details run in one guard, so a failed delete skips the
    // reopening.
    RunGuarded([this] {
        DeleteRecord();
        ReopenDetails();
    });
}

void TDlgDefault::acIgnorarErrorExecute()
{
    // The current errors become ignored, the list drops them, and the save is tried again,
    // continuing with an insert as Save does.
    defTable->IgnoreErrors();
    ShowErrors();
    if (RunGuarded([this] { SaveRecord(); }) && m_saver->ContinueInsert) {
        m_saver->ContinueInsert = false;
        RunGuarded([this] { defTable->insert(); });
    }
}

QString TDlgDefault::GetDeleteMessage() { return QStringLiteral("Confirma exclusão deste registro ?"); }

// Each call is qualified with RecordSaver, so RecordSaver's own version runs even if m_saver's
// type overrides it.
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
    // Starts a transaction only when none is open; Commit and Rollback below do nothing when none
    // is open.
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
    // A new record starts on the main page with its details reopened for it.
    PageControl->setCurrentWidget(tabMain);
    ReopenDetails();
}

void TDlgDefault::defTableBeforeEdit() { CheckRecordChanged(); }

// Read by the save and ignore actions after a successful save.
void TDlgDefault::defTableBeforePost() { m_saver->ContinueInsert = defTable->CommandState() == csInsert; }

// ------------------------------------------------------------------------- details

void TDlgDefault::ShowInspector(MemoryDataSet *dataSet, bool modal)
{
    // Only an inspector that was actually opened is kept, so FreeDataInspectors can delete it
    // later.
    if (TDlgDataInspector *i = OpenDataInspector(dataSet, defTable->AccessOptions(), this, modal))
        m_inspectors << i;
}

void TDlgDefault::FreeDataInspectors()
{
    // QPointer is null for inspectors already destroyed, so only live ones are deleted.
    for (const QPointer<TDlgDataInspector> &i : std::as_const(m_inspectors))
        if (i)
            delete i.data();
    m_inspectors.clear();
}

void TDlgDefault::AppendDetail(MemoryDataSet *dataSet)
{
    // Each detail change puts the master into edit first.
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
    // A new line goes through the insert procedure when one is given. Every other change, and an
    // insert without a procedure, goes through ApplyRecord.
    if (kind == UpdateKind::Insert && insertProc) {
        detail.InsertThrough(*insertProc);
        return;
    }
    detail.ApplyRecord(kind);
}

// ------------------------------------------------------------------------- closing

bool TDlgDefault::FormCloseQuery()
{
    // Returns whether the screen may close.
    if (m_saver->Busy())
        return false;   // a save is waiting for its next attempt
    // A record not in edit, or one with no change to the master or to a detail line, closes
    // without a question.
    if (!defTable->isEditing() || !(defTable->Modified() || DetailLineTyped()))
        return true;
    const int answer = ConfirmCancel(QStringLiteral("Os dados deste registro foram modificados.")
                                     + QStringLiteral("\n\n") + QStringLiteral("Deseja salvar as modificações ?"));
    if (answer == MessageBoxProvider::Cancel)
        return false;
    // "Yes" closes only if the save succeeded.
    if (answer == MessageBoxProvider::Yes)
        return RunGuarded([this] { SaveRecord(); });
    // "No" closes only if the cancel ran and the table left edit; refusing the cancel question
    // keeps the screen open.
    return RunGuarded([this] { acCancelExecute(); }) && !defTable->isEditing();
}

bool TDlgDefault::DetailLineTyped() const
{
    // Any detail dataset, at any depth, that is editing a changed line counts.
    for (const TDetailQuery *d : findChildren<TDetailQuery *>())
        if (d->isEditing() && d->isRecordModified())
            return true;
    return false;
}

void TDlgDefault::DropTypedLines()
{
    for (TDetailQuery *d : findChildren<TDetailQuery *>())
        if (d->isEditing())
            d->cancel();
}

void TDlgDefault::closeEvent(QCloseEvent *e)
{
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    // Open inspectors are deleted once the close is settled.
    FreeDataInspectors();
    // Hiding takes the focus from a grid, which would post the line it holds: a line the
    // closing question did not settle is not kept.
    DropTypedLines();
    QWidget::closeEvent(e);
    // AfterDockedFormClose runs only when the event is still accepted after the base handler.
    if (e->isAccepted())
        AfterDockedFormClose(MainWindow(), this);
}

void TDlgDefault::CutHandlers()
{
    // Runs once per screen; later calls return at once.
    if (m_handlersCut)
        return;
    m_handlersCut = true;
    // No part tells the screen anything any more (an edit losing its focus, a dataset moving).
    for (QObject *part : findChildren<QObject *>())
        part->disconnect(this);
    const QList<MemoryDataSet *> dataSets = findChildren<MemoryDataSet *>();
    for (MemoryDataSet *ds : dataSets) {
        // Every dataset callback is cleared, together with each field's change and validate hooks
        // and the detail update hook.
        for (auto *handler : {&ds->beforeOpenHandler, &ds->afterOpenHandler, &ds->beforeCloseHandler,
                              &ds->afterCloseHandler, &ds->beforeInsertHandler, &ds->afterInsertHandler,
                              &ds->beforeEditHandler, &ds->afterEditHandler, &ds->beforePostHandler,
                              &ds->afterPostHandler, &ds->beforeCancelHandler, &ds->afterCancelHandler,
                              &ds->beforeDeleteHandler, &ds->afterDeleteHandler, &ds->beforeScrollHandler,
                              &ds->afterScrollHandler, &ds->newRecordHandler})
            *handler = nullptr;
        for (int i = 0; i < ds->fieldCount(); ++i) {
            ds->field(i).onChange = nullptr;
            ds->field(i).onValidate = nullptr;
        }
        if (auto *detail = qobject_cast<TDetailQuery *>(ds))
            detail->OnUpdateRecord = nullptr;
    }
    for (TDataSource *source : findChildren<TDataSource *>()) {
        source->EditHandler = nullptr;
        // With AutoEdit off, typing in a control no longer starts an edit.
        source->AutoEdit = false;
    }
    for (EditGrid *grid : findChildren<EditGrid *>()) {
        grid->KeyHook = nullptr;
        grid->OnPostError = nullptr;
    }
    // Lines being typed go now, with nothing left to call: the record itself stays as it is.
    for (MemoryDataSet *ds : dataSets)
        if (ds != defTable && ds->isEditing()) {
            try {
                ds->cancel();
            } catch (const std::exception &) {
                // nothing is shown while the screen goes
            }
        }
}
