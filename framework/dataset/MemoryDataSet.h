#pragma once
// MemoryDataSet, the in-memory dataset of every screen: the register's record, the detail grids
// (with their cached changes), the search results and the data-aware controls.
//
// A dataset has fields (name, type, Tag, visibility...), rows held in memory, a current row
// and a state (inactive, browse, edit, insert). Editing happens in place on the current row;
// cancel restores the row as it was. With cached updates on, every posted change is kept in
// a change log (inserted, modified, deleted rows with their original values) until the
// owner writes it to the database (applyUpdates) and, once the transaction has committed,
// forgets it (commitUpdates).
//
// Values are QVariants of one type per field type: QString for texts, int for the small
// integer types, qlonglong for large integers, bool, double for float columns, Money for
// exact amounts (currency and BCD), QDate, QTime, QDateTime and QByteArray. An invalid
// QVariant is NULL.
//
// Before/after hooks are virtual (derived datasets override them and call the base, which
// runs the assignable handler, if any). Throwing SilentAbort from a before-hook stops the
// operation without a message; the dataset stays as it was.

#include "framework/routines/Money.h"
#include "framework/routines/Errors.h"

#include <initializer_list>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVector>
#include <array>
#include <functional>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

enum class FieldType {
    Unknown,
    String, FixedChar, WideString, Memo, FormattedMemo,
    SmallInt, Integer, Word, LargeInt, AutoInc,
    Boolean,
    Float, Currency, Bcd,
    Date, Time, DateTime,
    Blob, Graphic, TypedBinary, Bytes, VarBytes,
};

enum class FieldKind { Data, Calculated, InternalCalc, Lookup };

enum class DataSetState { Inactive, Browse, Edit, Insert, SetKey };

enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

enum class UpdateKind { Modify, Insert, Delete };

enum class DataEvent { FieldChange, RecordChange, DataSetChange, StateChange, Scroll };

// Misuse of a dataset or a value that does not fit a field ("Valor inválido ...").
class DataSetError : public SysError
{
public:
    using SysError::SysError;
};

namespace fieldtypes {
bool isText(FieldType t);        // String, FixedChar, WideString, Memo, FormattedMemo
bool isInteger(FieldType t);     // SmallInt, Integer, Word, AutoInc, LargeInt
bool isExact(FieldType t);       // Currency, Bcd
bool isFloatLike(FieldType t);   // Float, Currency, Bcd
bool isDateLike(FieldType t);    // Date, Time, DateTime
bool isBinary(FieldType t);
// Converts a value to the storage type of the field type. NULL stays NULL; an empty text
// for a non-text type is NULL. A value that cannot be converted exactly raises DataSetError
// naming the field label.
QVariant coerce(FieldType t, const QVariant &v, const QString &label);
// Whether coerce gives the value itself: not NULL, and already the field's own kind (a whole
// number in the range of an integer type but LargeInt, Money for Currency/Bcd, a date for Date,
// a text for a text).
bool keptAsIs(FieldType t, const QVariant &v);
// Two names (of fields, columns, tables) alike without regard to case: plain ASCII names are
// compared letter by letter, any other by Qt's comparison.
bool sameName(const QString &a, const QString &b);
// Reads a typed text strictly ("abc" for an integer, "31/02/2024" for a date are refused).
// Numbers accept "," or "." as decimal mark; dates dd/MM/yyyy, dd/MM/yy or yyyy-MM-dd.
bool parseText(FieldType t, const QString &text, QVariant &out);
} // namespace fieldtypes

class MemoryDataSet;
class RecordSpool;

class DataField
{
public:
    DataField(MemoryDataSet *owner, int index, const QString &name, FieldType type, int size,
              FieldKind kind);

    MemoryDataSet *dataSet() const { return m_owner; }
    int index() const { return m_index; }
    const QString &fieldName() const { return m_name; }
    FieldType dataType() const { return m_type; }
    FieldKind kind() const { return m_kind; }
    int size() const { return m_size; }          // characters for texts
    int scale() const { return m_scale; }        // decimals shown for numbers
    void setScale(int s) { m_scale = s; }
    // Decimals an amount set into the field keeps (typed or set by the program), rounded half
    // away from zero: 2 for the amounts a document states in cents; -1 (the default) keeps all.
    // Values read from the database are held as read.
    int heldDecimals() const { return m_held; }
    void setHeldDecimals(int d) { m_held = d; }
    bool required() const { return m_required; }
    void setRequired(bool r) { m_required = r; }
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool v);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool r) { m_readOnly = r; }
    // The caption of the field; its name when none was given.
    const QString &displayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void setDisplayLabel(const QString &l);

    // Value of the current row (of the row being applied, inside applyUpdates).
    QVariant value() const;
    // Coerces to the field's type; the dataset must be in edit or insert.
    void setValue(const QVariant &v);
    void clear() { setValue(QVariant()); }
    bool isNull() const;
    // Value the row had when loaded or last written (cached updates: before the pending change).
    QVariant oldValue() const;
    // Value being written by applyUpdates (the current value everywhere else).
    QVariant newValue() const { return value(); }

    QString asString() const;      // textOf(value()); NULL is ""
    int asInteger() const;         // NULL is 0; raises DataSetError when not a whole number
    qlonglong asLargeInt() const;
    Money asMoney() const;         // NULL is 0
    double asFloat() const;        // NULL is 0
    bool asBoolean() const;        // NULL is false
    QDate asDate() const;
    QTime asTime() const;
    QDateTime asDateTime() const;
    // Brazilian display: "1.234,56", "dd/MM/yyyy".
    QString displayText() const;
    QString displayTextOf(const QVariant &v) const;
    // The text form asString gives, for any value: numbers with ',' and no grouping
    // ("1,5"), dates dd/MM/yyyy, times HH:mm:ss; setAsString reads it back.
    static QString textOf(const QVariant &v);

    void setAsString(const QString &text);   // strict parse (see fieldtypes::parseText)

    // Assignable per-field handlers (the widget binding and screens use them).
    std::function<void(DataField &)> onChange;
    std::function<void(DataField &, const QVariant &)> onValidate;   // may throw to refuse

private:
    friend class MemoryDataSet;
    MemoryDataSet *m_owner;
    int m_index;
    QString m_name;
    FieldType m_type;
    int m_size;
    int m_scale = 2;
    int m_held = -1;
    FieldKind m_kind;
    bool m_required = false;
    int m_tag = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    QString m_label;
};

// A field of a table as a screen declares it: name, type, size and the label it shows.
struct LabelledField
{
    const char *name;   // Latin-1
    FieldType type;
    int size;
    const char *label;  // UTF-8
};

class MemoryDataSet : public QObject
{
    Q_OBJECT
public:
    explicit MemoryDataSet(QObject *parent = nullptr);
    ~MemoryDataSet() override;

    // Tag of the dataset (screens mark look-up datasets and plain detail queries with it).
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }

    // --- structure (only while inactive) ---
    DataField &addField(const QString &name, FieldType type, int size = 0,
                        FieldKind kind = FieldKind::Data);
    // The fields in order, each with its display label.
    void addFields(std::initializer_list<LabelledField> fields);
    void clearFields();
    int fieldCount() const { return int(m_fields.size()); }
    DataField &field(int i) const { return *m_fields[size_t(i)]; }
    // Case-insensitive look-up; nullptr when absent.
    DataField *findField(const QString &name) const;
    // The same for a name the code writes as a Latin-1 literal: no QString is made for it.
    DataField *findField(QLatin1StringView name) const;
    // Raises DataSetError "Campo [%s] não encontrado" when absent.
    DataField &fieldByName(const QString &name) const;
    DataField &fieldByName(QLatin1StringView name) const;
    QStringList fieldNames() const;
    // Changes whenever fields are added or removed; unique among all datasets of the run
    // (builders key their caches on it).
    quint64 structureId() const { return m_structureId; }
    // How many datasets the run has made so far: a list of datasets found among an object's
    // children stays complete while it does not change.
    static quint64 createdCount();

    // --- life cycle ---
    void open();
    void close();
    // Closes and opens again (whileClosed runs in between, e.g. to set a statement's
    // parameters), with the same before/after hooks; the controls and grids are told once, as
    // by one open: one dataReset, and no state change when it ends open as it began.
    void reopen(const std::function<void()> &whileClosed = {});
    bool isActive() const { return m_state != DataSetState::Inactive; }
    DataSetState state() const { return m_state; }
    bool isEditing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }

    // --- navigation (moving posts or cancels a pending edit first) ---
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    int currentRow() const { return m_current; }   // -1 when empty
    // The field whose new value is being announced (fieldValueChanged, then rowChanged of the
    // same change); null at any other time.
    const DataField *changingField() const { return m_changingField; }
    void setCurrentRow(int row);
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    // Moves to the first row whose field equals the value (texts compared exactly).
    bool locate(const QString &fieldName, const QVariant &value);

    // --- editing ---
    void insert();   // a new row before the current one
    void append();   // a new row at the end
    void edit();
    void post();
    void cancel();
    void remove();   // deletes the current row
    // Posts when the row was changed, cancels when it was not (a pending edit is never lost silently).
    void checkBrowseMode();
    // Bound controls (framework/register/FieldControls.h) and grids (DataSetModel) wait while a
    // batch of changes runs (a new row taking its defaults, a save stamping detail rows, a screen
    // posting many rows): held, they are not shown the steps; when the last hold ends
    // (controlsReleased), each shows the dataset once. Holds nest; ControlsHold below takes and
    // ends one. While held, the batch's steps are told once, when the last hold ends and just
    // before controlsReleased: each row changed (rowChanged; rows moved by an insertion or
    // removal in between are told at their new places), then the current row (currentRowChanged)
    // if the batch moved it, then the state (stateChanged) if it differs from the state the
    // batch began in (an edit posted within the batch is no change of state). Values
    // (fieldValueChanged), insertions, removals and wholesale reloads are told as they happen.
    void holdControls()
    {
        if (m_controlHolds++ == 0)
            m_heldFromState = m_state;
    }
    void releaseControls();
    bool controlsHeld() const { return m_controlHolds > 0; }
    bool isRecordModified() const { return m_recordModified; }
    // Drops every row and the change log (the dataset stays open).
    void emptyTable();
    // Forgets, in browse, the rows other than the current one that hold no pending change (the
    // records a screen has moved on from and no longer shows): no hooks run, the current row
    // stays current with its values, each row forgotten is told as removed. Returns how many.
    int forgetOtherRows();
    // Fast load for query results and copies: appends a whole row without hooks or change log.
    void appendLoadedRow(QVector<QVariant> values);
    // The same for a batch of rows read after the open (the next rows of a query read as a grid
    // scrolls): told once, as the rows appended at the end (rowsAboutToBeAppended, rowsAppended).
    void appendLoadedRows(std::vector<QVector<QVariant>> rows);
    // Rows a dataset has still to read (a query that reads as a grid needs): whether there are
    // any, and reading the next batch of them (the number read; 0 when none was left). Until
    // read they are not among recordCount(), and navigation stops at the last row read. The
    // base holds every row from the open: nothing is left.
    virtual bool canFetchMore() const { return false; }
    virtual int fetchMore() { return 0; }
    // Every value of the current row, in field order.
    QVector<QVariant> rowValues() const;
    // A list read as a grid scrolls (the search list of a large register) keeps the values of
    // about `rows` rows in memory, not of every row read: each row read is also written to a
    // temporary file, and the values of the rows looked at longest ago are let go and read back
    // from there when asked for again. Only for rows that are read, not changed: an edit, an
    // insertion, a removal or cached updates first read every row back and end the window.
    // 0 (the default) keeps every row.
    void setRowWindow(int rows);
    int rowWindow() const { return m_window; }
    // Rows whose values are in memory now (every row without a window).
    int residentRows() const;

    // --- cached updates ---
    bool cachedUpdates() const { return m_cached; }
    void setCachedUpdates(bool on);
    bool updatesPending() const;
    UpdateStatus updateStatus() const;   // of the current row (of the applied row inside applyUpdates)
    int insertedCount() const;           // rows inserted since the last commitUpdates
    // Calls the writer once per pending change: deletions first, then changes, then new rows,
    // each in row order. While the writer runs, the fields read the row being written
    // (value/newValue the new values, oldValue the original ones). Nothing is forgotten here:
    // call commitUpdates after the transaction commits, cancelUpdates to throw the changes away.
    void applyUpdates(const std::function<void(UpdateKind)> &writer);
    void commitUpdates();
    void cancelUpdates();

    // --- assignable handlers (run by the default hooks) ---
    std::function<void(MemoryDataSet &)> beforeOpenHandler, afterOpenHandler, beforeCloseHandler,
        afterCloseHandler, beforeInsertHandler, afterInsertHandler, beforeEditHandler,
        afterEditHandler, beforePostHandler, afterPostHandler, beforeCancelHandler,
        afterCancelHandler, beforeDeleteHandler, afterDeleteHandler, beforeScrollHandler,
        afterScrollHandler, newRecordHandler;

    // For the fields.
    QVariant fieldValue(int index) const;
    // The same without a copy: valid until the row changes (NULL when there is no such value).
    const QVariant &fieldValueRef(int index) const;
    QVariant fieldOldValue(int index) const;
    bool fieldIsNull(int index) const;
    // Value of any row without moving to it (for grids).
    QVariant valueAt(int row, int index) const;
    // The same without a copy (rules that walk every row): valid until the rows change (with a
    // row window, until another row is read back); NULL outside the rows and fields.
    const QVariant &valueRefAt(int row, int index) const;
    // An amount of any row read in place, as valueRefAt reads it (NULL, and what lies outside the
    // rows and fields, is 0): a value held as an amount is taken without a conversion.
    Money moneyAt(int row, int index) const;
    void setFieldValue(int index, const QVariant &v);

signals:
    void stateChanged(DataSetState state);
    void currentRowChanged(int row);
    void fieldValueChanged(DataField *field);
    // Each insertion and removal is announced before and after it happens (for item models).
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void dataReset();           // rows replaced wholesale (open, close, empty, cancel updates)
    // Rows first to last appended at the end by appendLoadedRows, before and after.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended(int first, int last);
    void controlsReleased();    // the last holdControls ended
    void structureChanged();    // fields added, removed or shown/hidden

protected:
    // Hooks, in the order the platform runs them. The base versions run the handlers.
    virtual void doBeforeOpen();
    virtual void doAfterOpen();
    virtual void doBeforeClose();
    virtual void doAfterClose();
    virtual void doBeforeInsert();
    virtual void doAfterInsert();
    virtual void doOnNewRecord();
    virtual void doBeforeEdit();
    virtual void doAfterEdit();
    virtual void doBeforePost();
    virtual void doAfterPost();
    virtual void doBeforeCancel();
    virtual void doAfterCancel();
    virtual void doBeforeDelete();
    virtual void doAfterDelete();
    virtual void doBeforeScroll();
    virtual void doAfterScroll();
    // Field changes and state changes pass here (field is null for non-field events).
    virtual void dataEvent(DataEvent event, DataField *field);
    // Open of a derived dataset (a query fetches its rows here). The base does nothing.
    virtual void openData() {}

    void setState(DataSetState s);
    // Tells rowChanged now, or, while the controls are held, notes the row to tell when the
    // last hold ends.
    void announceRowChanged(int row);
    // A dataset nobody has connected to (a look-up, a record saved by code) announces nothing:
    // its signals are emitted only once something connects to one of them.
    void connectNotify(const QMetaMethod &signal) override;
    bool watched() const { return m_watched; }

private:
    struct Row
    {
        QVector<QVariant> values;
        QVector<QVariant> original;
        UpdateStatus status = UpdateStatus::Unmodified;
        bool away = false;   // its values let go: in the window's file, under the row's number
    };
    // The row with its values in memory (read back from the window's file when let go).
    const Row &rowAt(int row) const;
    bool spoolRow(const Row &r);   // false: the row cannot be written, the window ended
    void readBack(int row) const;
    void letGoRows(int keep) const;
    void endRowWindow();      // every row read back, the file dropped
    void clearRowWindow();    // the rows are gone: the file goes with them
    void requireActive() const;
    void requireEditing() const;
    void startInsert(int position);
    void moveTo(int row);
    Row *activeRow() const;

    std::vector<std::unique_ptr<DataField>> m_fields;
    QHash<QString, int> m_fieldIndex;      // upper-case name -> index
    QHash<QString, int> m_declaredIndex;   // name as declared -> index
    // Where a name was last found, by the address of its characters: a screen or a register asks
    // for the same names (literals, its commands' names) record after record. Only a hint: a
    // field is taken from it only when its declared name equals the name asked for.
    struct NameHint
    {
        const void *chars = nullptr;   // QChar (QString names) or char (Latin-1 literals)
        int index = -1;
    };
    // Two places per hash slot: the top bits of a hash pick the pair; room for the names a
    // screen's header asks for (dozens) without one pushing another out. Made on the first
    // look-up; QString names and Latin-1 literals keep apart.
    static constexpr int kNameHintPairBits = 6;
    static constexpr int kNameHintSlots = 2 << kNameHintPairBits;
    mutable std::unique_ptr<std::array<NameHint, kNameHintSlots>> m_nameHints;
    mutable std::unique_ptr<std::array<NameHint, kNameHintSlots>> m_latinHints;
    std::vector<Row> m_rows;
    std::vector<Row> m_deleted;   // cached deletions, original values
    int m_window = 0;
    std::unique_ptr<RecordSpool> m_spool;   // with a window: every row read, in row order
    mutable std::deque<int> m_resident;     // with a window: rows in memory, oldest first
    DataSetState m_state = DataSetState::Inactive;
    int m_current = -1;
    const DataField *m_changingField = nullptr;
    bool m_bof = true;
    bool m_eof = true;
    bool m_cached = false;
    bool m_recordModified = false;
    QVector<QVariant> m_editBackup;
    UpdateStatus m_editBackupStatus = UpdateStatus::Unmodified;
    const Row *m_applyRow = nullptr;
    int m_tag = 0;
    quint64 m_structureId = 0;
    bool m_watched = false;
    int m_controlHolds = 0;
    bool m_quietClose = false;   // reopen: the close's reset is told by the open that follows
    int m_heldFirst = -1, m_heldLast = -1;   // rows changed while held, not told yet
    bool m_heldMoved = false;                // the current row moved while held
    DataSetState m_heldFromState = DataSetState::Inactive;   // the state when the hold began
    void announceMove();
    void heldRowsInserted(int row);
    void heldRowsRemoved(int row);
};

// Holds a dataset's controls for a scope (MemoryDataSet::holdControls), released however the
// scope ends.
class ControlsHold
{
public:
    explicit ControlsHold(MemoryDataSet &ds) : m_ds(ds) { m_ds.holdControls(); }
    ~ControlsHold() { m_ds.releaseControls(); }
    ControlsHold(const ControlsHold &) = delete;
    ControlsHold &operator=(const ControlsHold &) = delete;

private:
    MemoryDataSet &m_ds;
};
