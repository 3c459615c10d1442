#include "framework/dataset/RegisterTable.h"

#include "framework/config/IniFile.h"
#include "framework/config/Configuration.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/WaitCursor.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QVarLengthArray>

#include <sys/stat.h>

namespace {

const QString DisplaySection = QStringLiteral("Display");
const QString OrderSection = QStringLiteral("OrderBy");
const QString DuplicatesSection = QStringLiteral("Duplicates");

// What a duplicate guard raises (database/scripts/0003_duplicate_guard.sql).
const QLatin1String GuardException("E_REGISTRO_DUPLICADO");

// A look-up's values, on the parameters of its statement (BuildSQLSelect's) in the order the
// builder bound them: company, branch, then the conditions; set in place.
void setLookupValues(SqlQuery &q, const CompanyScope &scope, const QVariantList &values)
{
    int p = 0;
    if (scope.multiEmpresa)
        q.setParamValue(p++, db::Value(scope.empresa));
    if (scope.multiFilial)
        q.setParamValue(p++, db::Value(scope.filial));
    for (const QVariant &v : values)
        q.setParamValue(p++, toDbValue(v));
}

// The settings files read, each with what the file system said of it then (its node, size and
// times of change): a screen reads its file when it opens (twice) and when it closes, and the
// file seldom changes between. A file this process writes is forgotten.
struct FileStamp
{
    quint64 node = 0;
    qint64 size = -1;
    qint64 modified = 0, changed = 0;   // in nanoseconds
    bool operator==(const FileStamp &o) const
    {
        return node == o.node && size == o.size && modified == o.modified && changed == o.changed;
    }
};

bool stampOf(const QString &fileName, FileStamp &out)
{
    struct stat st;
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return false;
    out.node = quint64(st.st_ino);
    out.size = qint64(st.st_size);
    out.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

struct KeptSettings
{
    FileStamp stamp;
    IniFile ini;
};

QMutex &keptSettingsMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, KeptSettings> &keptSettings()
{
    static QHash<QString, KeptSettings> kept;
    return kept;
}

void forgetSettings(const QString &fileName)
{
    QMutexLocker lock(&keptSettingsMutex());
    keptSettings().remove(fileName);
}

// A settings file that cannot be read counts as missing: the screen still opens.
IniFile loadSettings(const QString &fileName)
{
    FileStamp stamp;
    if (!stampOf(fileName, stamp)) {
        forgetSettings(fileName);
        return IniFile();
    }
    {
        QMutexLocker lock(&keptSettingsMutex());
        const auto it = keptSettings().constFind(fileName);
        if (it != keptSettings().cend() && it->stamp == stamp)
            return it->ini;
    }
    try {
        IniFile ini = IniFile::load(fileName);
        QMutexLocker lock(&keptSettingsMutex());
        keptSettings().insert(fileName, {stamp, ini});
        return ini;
    } catch (const IniFileError &) {
        forgetSettings(fileName);
        return IniFile();
    }
}

bool isCarriable(FieldType t)
{
    switch (t) {
    case FieldType::String:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Boolean:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
    case FieldType::FixedChar:
    case FieldType::WideString:
        return true;
    default:
        return false;
    }
}

bool isMoneyValue(const QVariant &v) { return v.metaType() == QMetaType::fromType<Money>(); }

// The engine's codes of an insert refused by a unique key: a primary key or unique constraint,
// and a unique index.
constexpr long kUniqueKeyViolation = 335544665;
constexpr long kDuplicateInUniqueIndex = 335544349;

} // namespace

// A duplicate or reference look-up runs once per command for every record saved: its statement
// is built once per shape (the table, the company scope, the columns) and only its values change;
// it reads the first row only, which is all the checks look at.
struct TSysTable::Lookups
{
    struct Shape
    {
        QString table;
        bool multiEmpresa = false;
        bool multiFilial = false;
        QStringList select;
        QStringList conditions;
        SqlCommand command;
        bool built = false;
    };
    SqlQuery query;
    std::vector<Shape> shapes;   // by command index
    // What each look-up asks for, written afresh for every record in lists that keep their room.
    QStringList selectFields, conditionFields;
    QVariantList conditionValues;
    int assigned = -1;   // the command whose statement the query holds
    // A command's guard sent with the insert: the procedure that refuses a duplicate, given
    // what the command's look-up finds; its statement built once per shape.
    struct Guard
    {
        QString table;
        bool multiEmpresa = false;
        bool multiFilial = false;
        QStringList conditions;
        std::unique_ptr<SqlQuery> query;
    };
    std::vector<Guard> guards;   // by command index
    db::Connection *guardless = nullptr;   // a connection whose database lacks the guard's procedure
};

// The unique keys of the table (their columns), read once per table and connection.
struct TSysTable::UniqueKeys
{
    db::Connection *connection = nullptr;
    QString table;
    std::vector<QStringList> keys;
    // Whether a key of them is exactly the company's columns asked for and one field: the
    // answer for each such set seen, since every record saved asks again.
    struct Covered
    {
        QString field;
        bool multiEmpresa, multiFilial, covered;
    };
    std::vector<Covered> covered;
};

TSysTable::TSysTable(QObject *parent) : MemoryDataSet(parent), m_commands(this) {}

TSysTable::~TSysTable() = default;

// ---------------------------------------------------------------- hooks

void TSysTable::doAfterCancel()
{
    MemoryDataSet::doAfterCancel();
    m_modified = false;
}

void TSysTable::doAfterDelete()
{
    MemoryDataSet::doAfterDelete();
    m_modified = true;
}

void TSysTable::doAfterEdit()
{
    MemoryDataSet::doAfterEdit();
    m_modified = false;
    SaveAudit();
}

void TSysTable::doAfterInsert()
{
    MemoryDataSet::doAfterInsert();
    SaveAudit();
    SetCompanyBranch();
    if (!Loading)
        ApplyDuplicates();
    m_modified = false;
}

void TSysTable::doAfterOpen()
{
    MemoryDataSet::doAfterOpen();
    BuildKeyFields();
}

void TSysTable::doBeforeDelete()
{
    if (!(AccessOptions() & accessright::Delete))
        RaiseSysError(QString::fromUtf8(sysmsg::AccessDenied));
    MemoryDataSet::doBeforeDelete();
}

void TSysTable::doBeforeEdit()
{
    if (!(AccessOptions() & accessright::Edit))
        RaiseSysError(QString::fromUtf8(sysmsg::AccessDenied));
    MemoryDataSet::doBeforeEdit();
}

void TSysTable::doBeforeInsert()
{
    if (!(AccessOptions() & accessright::Insert) && !Loading)
        RaiseSysError(QString::fromUtf8(sysmsg::AccessDenied));
    if (!Loading)
        CaptureDuplicates();
    MemoryDataSet::doBeforeInsert();
}

void TSysTable::doBeforePost()
{
    if (!Loading && !SkipValidation) {
        ValidateRecord();
        if (PendingErrorCount() > 0)
            throw SilentAbort();
    }
    MemoryDataSet::doBeforePost();
}

void TSysTable::dataEvent(DataEvent event, DataField *field)
{
    if (event == DataEvent::StateChange) {
        m_modified = false;
        if (isActive())
            SyncCommandState();
    } else if (event == DataEvent::FieldChange && isActive() && field
               && (field->kind() == FieldKind::Data || field->kind() == FieldKind::InternalCalc)
               && state() != DataSetState::SetKey) {
        m_modified = true;
    }
    MemoryDataSet::dataEvent(event, field);
}

void TSysTable::SyncCommandState()
{
    switch (state()) {
    case DataSetState::Browse: SetCommandState(csBrowse); break;
    case DataSetState::Insert: SetCommandState(csInsert); break;
    case DataSetState::Edit: SetCommandState(csEdit); break;
    default: break;
    }
}

void TSysTable::SetCommandState(int s)
{
    // Returning to browse always runs this, so messages never outlive a finished edit.
    if (s == m_commandState && s != csBrowse)
        return;
    m_commandState = s;
    m_commands.UpdateControls();
    ClearErrors();
    m_deferred.clear();
}

// ---------------------------------------------------------------- company, keys, audit

const TSysTable::OwnFields &TSysTable::ownFields() const
{
    if (m_own.structure != structureId() || m_own.timeName != AuditTimeField || m_own.userName != AuditUserField) {
        m_own.structure = structureId();
        m_own.timeName = AuditTimeField;
        m_own.userName = AuditUserField;
        m_own.time = findField(AuditTimeField);
        m_own.user = findField(AuditUserField);
        m_own.empresa = findField(QStringLiteral("ID_EMPRESA"));
        m_own.filial = findField(QStringLiteral("ID_FILIAL"));
    }
    return m_own;
}

void TSysTable::SetCompanyBranch()
{
    DataField *empresa = ownFields().empresa;
    if (!empresa || empresa->tag() < 0 || !sysControl)
        return;
    empresa->setValue(int(sysControl->Empresa));
    if (DataField *filial = ownFields().filial)
        filial->setValue(int(sysControl->Estabelecimento));
}

void TSysTable::BuildKeyFields()
{
    QStringList keys;
    int group = -1;
    for (int i = 0; i < m_commands.Count(); ++i) {
        const TValidCommand &c = m_commands.Items(i);
        if (c.has(voKey)) {
            keys << c.FieldName;
            if (c.GroupIndex > 0)
                group = c.GroupIndex;
        } else if (c.GroupIndex == group) {
            keys << c.FieldName;
        }
    }
    if (keys.isEmpty())
        return;
    KeyFields = keys;
    m_keyFieldsAssigned = true;
}

QVariantList TSysTable::GetKeyValues() const
{
    QVariantList values;
    for (const QString &k : KeyFields)
        values << fieldByName(k).value();
    return values;
}

void TSysTable::StampAudit()
{
    // The clock is read only for a table that keeps the time of its last change.
    StampAudit(ownFields().time ? QDateTime::currentDateTime() : QDateTime());
}

void TSysTable::StampAudit(const QDateTime &now)
{
    if (DataField *t = ownFields().time)
        t->setValue(now);
    if (DataField *u = ownFields().user)
        u->setValue(sysControl ? int(sysControl->UserId) : 0);
}

void TSysTable::SaveAudit()
{
    if (const DataField *t = ownFields().time)
        m_savedTime = t->value();
    if (const DataField *u = ownFields().user)
        m_savedUser = u->value();
}

void TSysTable::RestoreAudit()
{
    if (DataField *t = ownFields().time)
        t->setValue(m_savedTime);
    if (DataField *u = ownFields().user)
        u->setValue(m_savedUser);
}

void TSysTable::AddError(const QString &message, QWidget *control, bool ignorable, int kind)
{
    m_errors.AddError(message, control, ignorable, kind);
}

// ---------------------------------------------------------------- validation

QString TSysTable::DuplicateMessage(const TValidCommand &command) const
{
    QString labels;
    if (command.GroupIndex == 0) {
        labels = command.label();
    } else if (command.GroupIndex < 0) {
        labels = command.label() + QLatin1Char(',');
    } else {
        for (int i = 0; i < m_commands.Count(); ++i)
            if (m_commands.Items(i).GroupIndex == command.GroupIndex)
                labels += m_commands.Items(i).label() + QLatin1Char(',');
    }
    if (!IsBlank(labels) && labels.endsWith(QLatin1Char(',')))
        labels[labels.size() - 1] = QLatin1Char(' ');
    return FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {labels});
}

bool TSysTable::IsSameRecord(const SqlQuery &found) const
{
    if (state() == DataSetState::Insert)
        return true;
    for (int i = 0; i < m_commands.Count(); ++i) {
        const TValidCommand &c = m_commands.Items(i);
        if (!c.has(voKey))
            continue;
        const DataField *mine = findField(c.FieldName);
        const DataField *theirs = found.findField(c.FieldName);
        if (!mine || !theirs)
            return false;
        QVariant a = mine->value();
        QVariant b = theirs->value();
        try {
            b = fieldtypes::coerce(mine->dataType(), b, mine->displayLabel());
        } catch (const DataSetError &) {
            return false;
        }
        if (a != b)
            return false;
    }
    return true;
}

void TSysTable::ValidateRecord()
{
    Errors().Clear();
    // A text the database could not store is told here, on its control, instead of failing the
    // save with the database's own words; such a value is not looked up either (the database
    // would refuse the look-up itself).
    QStringList faulty;
    for (int i = 0; i < fieldCount(); ++i) {
        const DataField &f = field(i);
        if (!fieldtypes::isText(f.dataType()) || f.kind() != FieldKind::Data)
            continue;   // only texts can hold what the database cannot store
        const QString fault = TextValueFault(f, fieldValueRef(i));
        if (fault.isEmpty())
            continue;
        faulty << f.fieldName();
        const int at = m_commands.IndexOfField(this, f.fieldName());
        AddError(fault, at >= 0 ? m_commands.Items(at).Control() : nullptr, false, rekDatabase);
    }
    m_deferred.clear();
    bool queryCleared = false;
    for (int i = 0; i < m_commands.Count(); ++i) {
        TValidCommand &c = m_commands.Items(i);
        DataField *f = c.field();
        if (!f || (f->dataSet() == this && faulty.contains(f->fieldName())))
            continue;
        if (OnValidate) {
            bool accept = true;
            OnValidate(c, accept, veValidate);
            if (!accept)
                continue;
        }
        // The field's caption, read only for a message (most records raise none).
        const auto label = [f] { return f->displayLabel(); };

        const FieldType t = f->dataType();
        if ((t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word)
            && c.MinValue != c.MaxValue) {
            const int v = f->asInteger();
            if (v < c.MinValue)
                AddError(FormatMessage(QString::fromUtf8(sysmsg::BelowMinimum), {label(), c.MinValue}),
                         c.Control(), false, rekBelowMinimum);
            if (v > c.MaxValue)
                AddError(FormatMessage(QString::fromUtf8(sysmsg::AboveMaximum), {label(), c.MaxValue}),
                         c.Control(), false, rekAboveMaximum);
        }

        const bool empty = IsFieldEmpty(*f);
        if (empty) {
            if (c.has(voNotEmpty))
                AddError(FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {label()}), c.Control(),
                         false, rekEmptyField);
            else if (c.has(voAlertEmpty))
                AddError(FormatMessage(QString::fromUtf8(sysmsg::FieldAdvisable), {label()}), c.Control(),
                         true, rekEmptyField);
        }

        SqlQuery *q = Query();
        if (!q)
            continue;
        if (!queryCleared) {
            q->clearSql();
            queryCleared = true;
        }
        if (empty || !(c.has(voCheckDuplic) || c.has(voForeign)))
            continue;
        if (LeftToInsert(c, *f)) {
            // The insert refuses the same duplicate: the look-up runs only when the record is
            // not going to be inserted after all (it has messages) or the insert was refused.
            m_deferred.push_back({i, Errors().Count()});
            continue;
        }
        if (GuardedByRequest(c, *f)) {
            // A duplicate already ignored gives no message: nothing to look for.
            if (IgnoredErrors().Count() == 0 || IgnoredErrors().IndexOfMessage(DuplicateMessage(c)) < 0)
                m_deferred.push_back({i, Errors().Count(), true});
            continue;
        }
        LookUp(i, c, *f);
    }
    if (Errors().Count() > 0)
        RunDeferredLookups();
}

void TSysTable::LookUp(int i, TValidCommand &c, DataField &field)
{
    DataField *f = &field;
    const auto label = [f] { return f->displayLabel(); };
    if (!m_lookups)
        m_lookups = std::make_unique<Lookups>();
    QStringList &conditionFields = m_lookups->conditionFields;
    QVariantList &conditionValues = m_lookups->conditionValues;
    QStringList &selectFields = m_lookups->selectFields;
    lookupConditions(c, *f, conditionFields, &conditionValues);
    selectFields.clear();
    if (c.GroupIndex == 0) {
        if (c.has(voCheckDuplic)) {
            for (const QString &k : KeyFields)
                selectFields << k;
            if (IndexOfName(c.FieldName, selectFields) < 0)
                selectFields << c.FieldName;
        } else {
            // A look-up in another table can only select the field itself.
            selectFields << c.FieldName;
        }
    } else if (c.has(voCheckDuplic)) {
        for (const QString &k : KeyFields)
            selectFields << k;
    }
    const bool found = RunLookup(i, c, selectFields, conditionFields, conditionValues);
    const SqlQuery &lookup = m_lookups->query;

    if (!found && c.has(voForeign))
        AddError(FormatMessage(QString::fromUtf8(sysmsg::ReferenceMissing), {label()}), c.Control(),
                 false, rekReferenceMissing);

    if (found && c.has(voCheckDuplic)) {
        const bool inserting = state() == DataSetState::Insert;
        if ((!inserting || c.has(voAutoIncrement)) && IsSameRecord(lookup)) {
            if (inserting && c.has(voAutoIncrement)) {
                const QString oldValue = f->asString();
                if (c.GenerateCode()) {
                    if (c.has(voDisplayAuto))
                        AddError(FormatMessage(QString::fromUtf8(sysmsg::CodeReplaced),
                                               {label(), oldValue, f->asString()}),
                                 c.Control(), true, rekCodeReplaced);
                } else {
                    AddError(DuplicateMessage(c), c.Control(), false, rekDuplicate);
                }
            }
        } else {
            AddError(DuplicateMessage(c), c.Control(), c.has(voCanIgnore) && !c.has(voKey),
                     rekDuplicate);
        }
    }
}

void TSysTable::lookupConditions(const TValidCommand &c, const DataField &f, QStringList &fields,
                                 QVariantList *values) const
{
    fields.clear();
    if (values)
        values->clear();
    if (c.GroupIndex == 0) {
        fields << c.FieldName;
        if (values)
            *values << f.value();
        return;
    }
    for (int j = 0; j < m_commands.Count(); ++j) {
        const TValidCommand &g = m_commands.Items(j);
        if (g.GroupIndex != c.GroupIndex)
            continue;
        const DataField *gf = findField(g.FieldName);
        if (gf && !IsFieldEmpty(*gf)) {
            fields << g.FieldName;
            if (values)
                *values << gf->value();
        }
    }
}

bool TSysTable::LeftToInsert(const TValidCommand &c, const DataField &f)
{
    // Only a new record that the generated insert writes into this very table, and only a
    // refusal that is neither ignorable nor mended here (a code numbered again) nor a reference
    // to look for.
    if (!InsertGuardsUniqueKeys || state() != DataSetState::Insert || !c.has(voCheckDuplic)
        || c.has(voForeign) || c.has(voAutoIncrement) || (c.has(voCanIgnore) && !c.has(voKey))
        || f.dataSet() != this || c.ValidTable.isEmpty()
        || c.ValidTable.compare(TableName, Qt::CaseInsensitive) != 0 || !Query() || !Query()->connection())
        return false;
    // The look-up's columns: the company (and branch) it is restricted to, which must be the
    // record's own, and the conditions, every one of them a column the insert writes.
    const CompanyScope scope = CompanyScope::current(c.has(voMultiEmpresa), c.has(voMultiFilial));
    const auto written = [](const DataField *d) {
        return d && d->kind() == FieldKind::Data && d->tag() >= 0 && !d->isNull();
    };
    const auto ownScope = [&written](const DataField *s, int value) { return written(s) && s->asInteger() == value; };
    if (scope.multiEmpresa && !ownScope(ownFields().empresa, scope.empresa))
        return false;
    if (scope.multiFilial && !ownScope(ownFields().filial, scope.filial))
        return false;
    const std::vector<QStringList> &keys = uniqueKeys();
    // The company (and branch) columns the look-up is restricted to, named when a key is sought.
    const auto scopeColumns = [&scope] {
        QStringList columns;
        if (scope.multiEmpresa)
            columns << QStringLiteral("ID_EMPRESA");
        if (scope.multiFilial)
            columns << QStringLiteral("ID_FILIAL");
        return columns;
    };
    const auto keyOn = [&keys](const QStringList &names) {
        // A unique key of the table on exactly those columns.
        for (const QStringList &key : keys) {
            if (key.size() != names.size())
                continue;
            bool same = true;
            for (const QString &column : names)
                same = same && IndexOfName(column, key) >= 0;
            if (same)
                return true;
        }
        return false;
    };
    if (c.GroupIndex == 0) {
        // One condition, the command's own field: which columns that makes depends only on the
        // field's name and the scope asked for.
        if (!written(&f))
            return false;
        std::vector<UniqueKeys::Covered> &known = m_uniqueKeys->covered;
        for (const UniqueKeys::Covered &k : known)
            if (k.multiEmpresa == scope.multiEmpresa && k.multiFilial == scope.multiFilial && k.field == c.FieldName)
                return k.covered;
        QStringList columns = scopeColumns();
        const bool covered = IndexOfName(c.FieldName, columns) < 0 && keyOn(columns << c.FieldName);
        known.push_back({c.FieldName, scope.multiEmpresa, scope.multiFilial, covered});
        return covered;
    }
    if (!m_lookups)
        m_lookups = std::make_unique<Lookups>();
    QStringList &conditions = m_lookups->conditionFields;
    lookupConditions(c, f, conditions, nullptr);
    QStringList columns = scopeColumns();
    for (const QString &name : std::as_const(conditions)) {
        if (!written(findField(name)) || IndexOfName(name, columns) >= 0)
            return false;
        columns << name;
    }
    return keyOn(columns);
}

bool TSysTable::GuardedByRequest(const TValidCommand &c, const DataField &f) const
{
    // A duplicate of the record's own values in its own table: the look-up reads no row of the
    // record itself (it is not stored yet), so a row found is a duplicate.
    return InsertGuardedByRequest && state() == DataSetState::Insert && c.has(voCheckDuplic) && !c.has(voForeign)
           && !c.has(voAutoIncrement) && f.dataSet() == this && !c.ValidTable.isEmpty()
           && c.ValidTable.compare(TableName, Qt::CaseInsensitive) == 0 && Query() && Query()->connection();
}

bool TSysTable::SendDuplicateGuards()
{
    const int before = PendingErrorCount();
    for (const Deferred &d : m_deferred) {
        if (!d.guarded)
            continue;
        TValidCommand &c = m_commands.Items(d.command);
        DataField *f = c.field();
        if (!f)
            continue;
        if (!m_lookups)
            m_lookups = std::make_unique<Lookups>();
        db::Connection *conn = Query()->connection();
        if (m_lookups->guardless == conn) {
            // A database without the guard's procedure: the look-up itself, as before.
            LookUp(d.command, c, *f);
            continue;
        }
        QStringList &conditions = m_lookups->conditionFields;
        QVariantList &values = m_lookups->conditionValues;
        lookupConditions(c, *f, conditions, &values);
        const CompanyScope scope = CompanyScope::current(c.has(voMultiEmpresa), c.has(voMultiFilial));
        if (m_lookups->guards.size() <= size_t(d.command))
            m_lookups->guards.resize(size_t(d.command) + 1);
        Lookups::Guard &g = m_lookups->guards[size_t(d.command)];
        if (!g.query || g.query->connection() != conn || g.table != c.ValidTable || g.multiEmpresa != scope.multiEmpresa
            || g.multiFilial != scope.multiFilial || g.conditions != conditions) {
            // The look-up's own search, its values bound as the look-up binds them.
            const SqlCommand search = BuildSQLSelect(c.ValidTable, scope, conditions, conditions, values);
            SqlCommand guard;
            guard.params = search.params;
            guard.joined = QStringLiteral("EXECUTE PROCEDURE SP_RECUSA_DUPLICADO((SELECT 1 FROM RDB$DATABASE WHERE EXISTS(\n")
                           + search.text() + QStringLiteral("\n)))");
            g.query = std::make_unique<SqlQuery>(conn);
            guard.assignTo(*g.query);
            try {
                g.query->statement();   // prepared now: a database without the procedure refuses it
            } catch (const db::DbError &) {
                g.query.reset();
                m_lookups->guardless = conn;
                LookUp(d.command, c, *f);
                continue;
            }
            g.table = c.ValidTable;
            g.multiEmpresa = scope.multiEmpresa;
            g.multiFilial = scope.multiFilial;
            g.conditions = conditions;
        } else {
            setLookupValues(*g.query, scope, values);
        }
        g.query->execSQLLater();
    }
    return PendingErrorCount() > before;
}

const std::vector<QStringList> &TSysTable::uniqueKeys()
{
    db::Connection *conn = Query()->connection();
    if (!m_uniqueKeys)
        m_uniqueKeys = std::make_unique<UniqueKeys>();
    UniqueKeys &u = *m_uniqueKeys;
    if (u.connection == conn && u.table == TableName)
        return u.keys;
    u.connection = conn;
    u.table = TableName;
    u.keys.clear();
    u.covered.clear();
    // Active unique indexes on plain columns (a primary key and a unique constraint have one).
    try {
        db::Statement st(*conn, QStringLiteral(
            "select i.rdb$index_name, s.rdb$field_name from rdb$indices i"
            " join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
            " where i.rdb$relation_name = ? and i.rdb$unique_flag = 1"
            " and coalesce(i.rdb$index_inactive, 0) = 0 and i.rdb$expression_blr is null"
            " order by i.rdb$index_name, s.rdb$field_position"));
        st.bind(0, db::Value(TableName.toUpper()));
        st.open();
        QString index;
        while (st.next()) {
            const QString name = st.value(0).toString().trimmed();
            if (name != index || u.keys.empty()) {
                u.keys.emplace_back();
                index = name;
            }
            u.keys.back() << st.value(1).toString().trimmed();
        }
        st.close();
    } catch (const db::DbError &) {
        // Keys that cannot be read are none: every look-up runs before the insert.
        u.keys.clear();
    }
    return u.keys;
}

void TSysTable::RunDeferredLookups()
{
    if (m_deferred.empty())
        return;
    const std::vector<Deferred> deferred = std::move(m_deferred);
    m_deferred.clear();
    // The messages are listed again in the order the validation would have given them, the
    // look-ups' own at their places: a message already standing before a place is not
    // repeated, one standing after it moves up to it, as if listed in one pass.
    const QVector<TRecordError> listed = [this] {
        QVector<TRecordError> items;
        for (int i = 0; i < Errors().Count(); ++i)
            items << Errors().Items(i);
        return items;
    }();
    Errors().Clear();
    size_t next = 0;
    for (int at = 0; at <= listed.size(); ++at) {
        for (; next < deferred.size() && (deferred[next].position <= at || at == listed.size()); ++next) {
            TValidCommand &c = m_commands.Items(deferred[next].command);
            if (DataField *f = c.field())
                LookUp(deferred[next].command, c, *f);
        }
        if (at < listed.size()) {
            const TRecordError &e = listed[at];
            AddError(e.Message, e.Control.data(), e.Ignorable, e.Kind);
        }
    }
}

bool TSysTable::ListDuplicatesRefused(const db::DbError &e)
{
    const bool guardRefused = e.isUserException() && e.message().contains(GuardException);
    if (m_deferred.empty()
        || !(guardRefused || e.hasGdsCode(kUniqueKeyViolation) || e.hasGdsCode(kDuplicateInUniqueIndex)))
        return false;
    const int before = PendingErrorCount();
    RunDeferredLookups();
    return PendingErrorCount() > before;
}

void TSysTable::AddTextFaults(const MemoryDataSet &rows, QWidget *control)
{
    // Only a text column can hold a fault: those are picked once, and every row's value of them
    // is read in place.
    QVarLengthArray<int, 32> texts;
    for (int i = 0; i < rows.fieldCount(); ++i) {
        const DataField &f = rows.field(i);
        if (fieldtypes::isText(f.dataType()) && f.kind() == FieldKind::Data)
            texts.append(i);
    }
    if (texts.isEmpty())
        return;
    for (int row = 0; row < rows.recordCount(); ++row)
        for (const int i : texts) {
            const QString fault = TextValueFault(rows.field(i), rows.valueRefAt(row, i));
            if (!fault.isEmpty())
                AddError(fault, control, false, rekDatabase);
        }
}

QString TextValueFault(const DataField &field, const QVariant &value)
{
    if (!fieldtypes::isText(field.dataType()) || !value.isValid() || field.kind() != FieldKind::Data)
        return {};
    // A text value is read in place (no copy per field of every record saved).
    const bool isString = value.typeId() == QMetaType::QString;
    const QString converted = isString ? QString() : value.toString();
    const QString &text = isString ? *static_cast<const QString *>(value.constData()) : converted;
    if (field.size() > 0 && text.size() > field.size())
        return FormatMessage(QString::fromUtf8(sysmsg::TextTooLong), {field.displayLabel(), field.size()});
    return cp1252::fieldFault(text, field.displayLabel());
}

bool TSysTable::RunLookup(int command, const TValidCommand &c, const QStringList &selectFields,
                          const QStringList &conditionFields, const QVariantList &conditionValues)
{
    WaitCursor wait;
    SqlQuery &q = m_lookups->query;
    q.close();
    q.setConnection(Query()->connection());
    if (m_lookups->shapes.size() <= size_t(command))
        m_lookups->shapes.resize(size_t(command) + 1);
    Lookups::Shape &s = m_lookups->shapes[size_t(command)];
    const CompanyScope scope = CompanyScope::current(c.has(voMultiEmpresa), c.has(voMultiFilial));
    if (!s.built || s.table != c.ValidTable || s.multiEmpresa != scope.multiEmpresa
        || s.multiFilial != scope.multiFilial || s.select != selectFields || s.conditions != conditionFields) {
        s = {c.ValidTable, scope.multiEmpresa, scope.multiFilial, selectFields, conditionFields,
             BuildSQLSelect(c.ValidTable, scope, selectFields, conditionFields, conditionValues), true};
        s.command.joined = s.command.text();
        s.command.assignTo(q);
        m_lookups->assigned = command;
    } else {
        if (m_lookups->assigned != command) {
            s.command.assignTo(q);
            m_lookups->assigned = command;
        }
        setLookupValues(q, scope, conditionValues);
    }
    q.openFirstRow();
    return !q.isEmpty();
}

void TSysTable::CheckReferences()
{
    for (int i = 0; i < m_commands.Count(); ++i)
        m_commands.Items(i).CheckReferenceItems();
}

bool TSysTable::GeneratorExists(SqlQuery &q, const QString &name)
{
    const QString key = name.toUpper();
    auto it = m_generators.constFind(key);
    if (it != m_generators.constEnd())
        return *it;
    q.clearSql();
    q.sql() << QStringLiteral("select 1 from rdb$generators where rdb$generator_name = :NOME");
    q.setParam(QStringLiteral("NOME"), db::Value(key));
    q.open();
    const bool exists = !q.isEmpty();
    q.clearSql();
    m_generators.insert(key, exists);
    return exists;
}

// ---------------------------------------------------------------- values of the settings file

bool TSysTable::ValueFitsField(const DataField &field, const QVariant &value) const
{
    if (!value.isValid())
        return false;
    const FieldType t = field.dataType();
    const int id = value.typeId();
    if (fieldtypes::isText(t))
        return id == QMetaType::QString;
    if (t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word
        || t == FieldType::LargeInt || t == FieldType::AutoInc)
        return id == QMetaType::Int || id == QMetaType::Short || id == QMetaType::UChar
            || id == QMetaType::Float || id == QMetaType::LongLong;
    if (t == FieldType::Boolean)
        return id == QMetaType::Bool;
    if (fieldtypes::isFloatLike(t))
        return id == QMetaType::Double || isMoneyValue(value);
    if (fieldtypes::isDateLike(t))
        return id == QMetaType::QDate || id == QMetaType::QTime || id == QMetaType::QDateTime;
    return false;
}

QVariant TSysTable::EmptyValue(const DataField &field) const
{
    const FieldType t = field.dataType();
    if (fieldtypes::isText(t))
        return QString();
    if (t == FieldType::Boolean)
        return false;
    if (fieldtypes::isExact(t))
        return QVariant::fromValue(Money());
    if (t == FieldType::Float)
        return 0.0;
    // Integers, and dates too: the platform's empty date was the number 0, which is not a
    // date, so no standard date is written for it.
    return 0;
}

QVariant TSysTable::ParseValue(const DataField &field, const QString &text) const
{
    const FieldType t = field.dataType();
    if (fieldtypes::isText(t))
        return text;
    if (t == FieldType::Boolean)
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    if (fieldtypes::isInteger(t) || fieldtypes::isFloatLike(t)) {
        QVariant v;
        if (!fieldtypes::parseText(t, text, v) || !v.isValid())
            throw SysError(QStringLiteral("'%1' não é um valor válido para o campo [%2]")
                               .arg(text, field.displayLabel()));
        return v;
    }
    if (fieldtypes::isDateLike(t)) {
        QVariant v;
        if (fieldtypes::parseText(t, text, v) && v.isValid())
            return v;
        if (t == FieldType::Date)
            return QDate::currentDate();
        if (t == FieldType::Time)
            return QTime::currentTime();
        return QDateTime::currentDateTime();
    }
    return QVariant();
}

// ---------------------------------------------------------------- the settings file

QString TSysTable::SettingsFileName() const
{
    return TsysControl::configFolders().user + TableName + QStringLiteral(".def");
}

void TSysTable::showSaveFailure() const
{
    const QString caption = sysControl && !sysControl->Title.isEmpty() ? sysControl->Title
                                                                       : QCoreApplication::applicationName();
    messageBoxProvider().notify(MessageBoxProvider::Icon::Information, caption,
                                QStringLiteral("Não foi possível salvar o arquivo de configurações [")
                                    + SettingsFileName() + QStringLiteral("] !\r\n")
                                    + QStringLiteral(" Verifique se o disco não está protegido ou se é FAT16."));
}

void TSysTable::LoadDisplays()
{
    const IniFile ini = loadSettings(SettingsFileName());
    const int listed = int(ini.keys(DisplaySection).size());
    if (!isActive())
        RaiseSysError(QString::fromUtf8(sysmsg::LoadDisplaysNotOpen));
    QStringList display;
    for (int i = 0; i < fieldCount(); ++i) {
        const DataField &f = field(i);
        const bool shown = ini.readBool(DisplaySection, f.fieldName(), listed == 0);
        if (shown && f.isVisible() && f.kind() == FieldKind::Data)
            display << f.fieldName().toLower();
    }
    DisplayFields = display;
    QStringList order;
    for (int i = 0; i < fieldCount(); ++i) {
        const DataField &f = field(i);
        const QString lower = f.fieldName().toLower();
        if (ini.readBool(OrderSection, f.fieldName(), false) && f.isVisible()
            && f.kind() == FieldKind::Data && DisplayFields.contains(lower))
            order << lower;
    }
    OrderFields = order;
}

void TSysTable::SaveDisplays()
{
    const QString fileName = SettingsFileName();
    try {
        IniFile ini = loadSettings(fileName);
        const QByteArray before = ini.toBytes();
        ini.eraseSection(DisplaySection);
        for (const QString &name : DisplayFields)
            ini.writeBool(DisplaySection, name.toLower(), true);
        ini.eraseSection(OrderSection);
        for (const QString &name : OrderFields)
            ini.writeBool(OrderSection, name.toLower(), true);
        // A screen closed as it was opened leaves its file as it is (no write, no flush to disk).
        if (ini.toBytes() == before && QFileInfo::exists(fileName))
            return;
        QString error;
        if (!IniFile::makeFolderFor(fileName, &error))
            throw IniFileError(error);
        ini.save(fileName);
        forgetSettings(fileName);
    } catch (const IniFileError &) {
        showSaveFailure();
    }
}

MemoryDataSet *TSysTable::findOwnedDataSet(const QString &name) const
{
    if (objectName().compare(name, Qt::CaseInsensitive) == 0)
        return const_cast<TSysTable *>(this);
    if (!parent())
        return nullptr;
    for (MemoryDataSet *ds : parent()->findChildren<MemoryDataSet *>())
        if (ds->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return ds;
    return nullptr;
}

void TSysTable::LoadDuplicates()
{
    if (!LoadFromFile)
        return;
    const IniFile ini = loadSettings(SettingsFileName());
    MemoryDataSet *ds = nullptr;
    QString dsName;
    for (const QString &key : ini.keys(DuplicatesSection)) {
        const QString lower = key.toLower();
        if (lower.contains(QLatin1String("default")) || lower.contains(QLatin1String("checked")))
            continue;
        const int sep = key.indexOf(QLatin1Char('_'));
        if (sep < 0)
            continue;
        const QString name = key.left(sep);
        const QString fieldName = key.mid(sep + 1);
        if (!ds || dsName.compare(name, Qt::CaseInsensitive) != 0) {
            ds = findOwnedDataSet(name);
            dsName = name;
        }
        DataField *f = ds ? ds->findField(fieldName) : nullptr;
        if (!f)
            continue;

        const bool useDefault = ini.readBool(DuplicatesSection, key + QStringLiteral("_Default"), false);
        const bool isCarried = ini.readBool(DuplicatesSection, key + QStringLiteral("_Checked"), false);
        const FieldType t = f->dataType();
        const QString text = ini.readString(DuplicatesSection, key);
        QVariant value;
        if (t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString) {
            value = text;
        } else if (t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word) {
            value = ini.readInteger(DuplicatesSection, key, 0);
        } else if (t == FieldType::Boolean) {
            value = ini.readBool(DuplicatesSection, key, false);
        } else if (fieldtypes::isFloatLike(t)) {
            // Numbers were written in the machine's regional form ("1,5"); both marks are read.
            QVariant v;
            if (!fieldtypes::parseText(t, text, v) || !v.isValid())
                v = t == FieldType::Float ? QVariant(0.0) : QVariant::fromValue(Money());
            value = v;
        } else if (fieldtypes::isDateLike(t)) {
            QVariant v;
            if (!fieldtypes::parseText(t, text, v) || !v.isValid()) {
                if (t == FieldType::Date)
                    v = QDate::currentDate();
                else if (t == FieldType::Time)
                    v = QTime::currentTime();
                else
                    v = QDateTime::currentDateTime();
            }
            value = v;
        }

        const int idx = m_commands.IndexOfField(ds, fieldName);
        TValidCommand &c = idx < 0 ? m_commands.Add() : m_commands.Items(idx);
        c.DataSet = ds;
        c.FieldName = f->fieldName();
        if (idx < 0 || !c.Reserved)
            c.SetValidOptions(TValidOptions(c.ValidOptions()).add(voDuplicate));
        c.SetUseDefault(useDefault);
        c.DefaultValue = value;
        c.Reserved = false;
        c.SetCarried(isCarried);
    }
    DuplicatesChanged = false;
}

void TSysTable::SaveDuplicates()
{
    if (!LoadFromFile || !DuplicatesChanged)
        return;
    const QString fileName = SettingsFileName();
    // The file is written anew from the commands (the display sections follow, SaveDisplays).
    IniFile ini;
    for (int i = 0; i < m_commands.Count(); ++i) {
        TValidCommand &c = m_commands.Items(i);
        const DataField *f = c.field();
        if (c.Reserved || !f)
            continue;
        try {
            const QString key = c.DataSet->objectName() + QLatin1Char('_') + c.FieldName;
            ini.writeBool(DuplicatesSection, key + QStringLiteral("_Default"), c.UseDefault());
            ini.writeBool(DuplicatesSection, key + QStringLiteral("_Checked"), c.Carried());
            if (!c.UseDefault())
                c.DefaultValue = EmptyValue(*f);
            const FieldType t = f->dataType();
            const QVariant &v = c.DefaultValue;
            if (fieldtypes::isText(t)) {
                ini.writeString(DuplicatesSection, key, v.toString());
            } else if (fieldtypes::isInteger(t)) {
                ini.writeInteger(DuplicatesSection, key, v.toInt());
            } else if (t == FieldType::Boolean) {
                ini.writeBool(DuplicatesSection, key, v.toBool());
            } else if (fieldtypes::isFloatLike(t)) {
                // Always "1,5": the settings files of existing installations hold amounts with a
                // decimal comma, and the same file must read alike on every machine.
                ini.writeString(DuplicatesSection, key,
                                DataField::textOf(fieldtypes::coerce(t, v, f->displayLabel())));
            } else if (fieldtypes::isDateLike(t) && ValueFitsField(*f, v)) {
                ini.writeString(DuplicatesSection, key,
                                DataField::textOf(fieldtypes::coerce(t, v, f->displayLabel())));
            }
        } catch (const std::exception &) {
            // One command that cannot be written skips the rest of its keys only.
        }
    }
    try {
        QString error;
        if (!IniFile::makeFolderFor(fileName, &error))
            throw IniFileError(error);
        ini.save(fileName);
        forgetSettings(fileName);
    } catch (const IniFileError &) {
        showSaveFailure();
    }
}

void TSysTable::CaptureDuplicates()
{
    // With no record shown there is nothing to carry: the commands keep their defaults.
    if (state() != DataSetState::Browse || isEmpty())
        return;
    for (int i = 0; i < m_commands.Count(); ++i) {
        TValidCommand &c = m_commands.Items(i);
        if (!carried(c) || c.UseDefault())
            continue;
        const DataField *f = c.field();
        c.DefaultValue = f ? f->value() : QVariant();
    }
}

void TSysTable::ApplyDuplicates()
{
    if (state() != DataSetState::Insert)
        return;
    for (int i = 0; i < m_commands.Count(); ++i) {
        TValidCommand &c = m_commands.Items(i);
        if (carried(c)) {
            DataField *f = c.field();
            if (f && ValueFitsField(*f, c.DefaultValue)) {
                try {
                    f->setValue(c.DefaultValue);
                } catch (const std::exception &) {
                    f->clear();
                }
            }
        } else if (c.has(voAutoIncrement)) {
            c.GenerateCode();
        }
    }
}

std::vector<TSysTable::DuplicateChoice> TSysTable::DuplicateChoices()
{
    std::vector<DuplicateChoice> choices;
    // Adding the commands the choices stand for is no change of the settings file yet.
    const bool changed = DuplicatesChanged;
    for (int i = 0; i < fieldCount(); ++i) {
        const DataField &f = field(i);
        if ((!f.isVisible() && f.tag() != 9999) || f.kind() != FieldKind::Data
            || !isCarriable(f.dataType()))
            continue;
        int idx = m_commands.IndexOfField(this, f.fieldName());
        if (idx < 0) {
            TValidCommand &c = m_commands.Add();
            c.FieldName = f.fieldName();
            c.DataSet = this;
            c.SetValidOptions({voDuplicate});
            c.Reserved = false;
            c.SetCarried(false);
            idx = m_commands.Count() - 1;
        }
        TValidCommand &c = m_commands.Items(idx);
        if (c.Reserved)
            continue;
        choices.push_back({f.displayLabel(), c.UseDefault() ? DataField::textOf(c.DefaultValue) : QString(),
                           c.Carried(), &c});
    }
    DuplicatesChanged = changed;
    return choices;
}

void TSysTable::ApplyDuplicateChoices(const std::vector<DuplicateChoice> &answers)
{
    std::vector<QVariant> values(answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        if (IsBlank(answers[i].value))
            continue;
        if (const DataField *f = answers[i].command->field())
            values[i] = ParseValue(*f, answers[i].value);
    }
    for (size_t i = 0; i < answers.size(); ++i) {
        TValidCommand *c = answers[i].command;
        c->SetCarried(answers[i].carried);
        c->SetUseDefault(!IsBlank(answers[i].value));
        if (c->UseDefault() && c->field())
            c->DefaultValue = values[i];
    }
}
