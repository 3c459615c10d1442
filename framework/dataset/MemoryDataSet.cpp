#include "framework/dataset/MemoryDataSet.h"
#include "framework/textprint/RecordSpool.h"

#include "framework/routines/DisplayFormats.h"
#include "framework/routines/NumberReading.h"

#include <QLocale>
#include <atomic>
#include <QMetaMethod>
#include <QMetaType>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QMetaType moneyType = QMetaType::fromType<Money>();

bool isMoney(const QVariant &v) { return v.metaType() == moneyType; }

QString invalidValue(const QString &label, const QString &text, FieldType t = FieldType::Unknown)
{
    QString message = display::invalidValueMessage(label, text);
    // The form a date is read in, so that the user knows what to type.
    if (t == FieldType::Date)
        message += QStringLiteral(" (informe a data como dd/mm/aaaa, ou ddmmaaaa)");
    else if (t == FieldType::DateTime)
        message += QStringLiteral(" (informe a data como dd/mm/aaaa, com a hora como hh:mm se for o caso)");
    return message;
}

// The integer limits of each integer field type.
void integerRange(FieldType t, qlonglong &lo, qlonglong &hi)
{
    switch (t) {
    case FieldType::SmallInt: lo = -32768; hi = 32767; break;
    case FieldType::Word: lo = 0; hi = 65535; break;
    case FieldType::LargeInt:
        lo = std::numeric_limits<qlonglong>::min();
        hi = std::numeric_limits<qlonglong>::max();
        break;
    default: lo = std::numeric_limits<int>::min(); hi = std::numeric_limits<int>::max(); break;
    }
}

QString trimmedMoneyText(Money m)
{
    QString s = m.toString(4);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

} // namespace

namespace fieldtypes {

bool isText(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString
        || t == FieldType::Memo || t == FieldType::FormattedMemo;
}
bool isInteger(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word
        || t == FieldType::AutoInc || t == FieldType::LargeInt;
}
bool isExact(FieldType t) { return t == FieldType::Currency || t == FieldType::Bcd; }
bool isFloatLike(FieldType t) { return t == FieldType::Float || isExact(t); }
bool isDateLike(FieldType t)
{
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime;
}
bool isBinary(FieldType t)
{
    return t == FieldType::Blob || t == FieldType::Graphic || t == FieldType::TypedBinary
        || t == FieldType::Bytes || t == FieldType::VarBytes;
}

bool sameName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    const QChar *x = a.constData();
    const QChar *y = b.constData();
    // Names are nearly always written as declared.
    if (std::memcmp(x, y, size_t(a.size()) * sizeof(QChar)) == 0)
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t p = x[i].unicode(), q = y[i].unicode();
        if (p == q)
            continue;
        if (p >= 128 || q >= 128)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        if (p >= 'a' && p <= 'z')
            p = char16_t(p - 32);
        if (q >= 'a' && q <= 'z')
            q = char16_t(q - 32);
        if (p != q)
            return false;
    }
    return true;
}

// The text read by the display form's parser of T; false, and out untouched, when it does not read.
template <class T>
bool parsedAs(bool (*parse)(const QString &, T &), const QString &text, QVariant &out)
{
    T value;
    if (!parse(text, value))
        return false;
    out = QVariant::fromValue(value);
    return true;
}

// typed: what a person typed ("1.500" groups thousands); otherwise a text the program set, whose
// lone '.' is the decimal point.
bool readText(FieldType t, const QString &text, QVariant &out, bool typed)
{
    if (isText(t)) {
        out = text;
        return true;
    }
    if (isBinary(t)) {
        out = text.toUtf8();
        return true;
    }
    const QString s = text.trimmed();
    if (s.isEmpty()) {
        out = QVariant();
        return true;
    }
    if (isInteger(t)) {
        qint64 v;
        qlonglong lo, hi;
        integerRange(t, lo, hi);
        if (!display::parseInteger(s, v) || v < lo || v > hi)
            return false;
        out = t == FieldType::LargeInt ? QVariant(v) : QVariant(int(v));
        return true;
    }
    switch (t) {
    case FieldType::Boolean: {
        const QString l = s.toLower();
        if (l == QLatin1String("true") || l == QLatin1String("1") || l == QLatin1String("s")
            || l == QLatin1String("t") || l == QLatin1String("sim"))
            out = true;
        else if (l == QLatin1String("false") || l == QLatin1String("0") || l == QLatin1String("n")
                 || l == QLatin1String("f") || l == QLatin1String("não"))
            out = false;
        else
            return false;
        return true;
    }
    case FieldType::Float: {
        display::DecimalNumber d;
        if (!(typed ? display::parseNumber(s, d) : display::parsePlainNumber(s, d)))
            return false;
        out = d.toDouble();
        return true;
    }
    case FieldType::Currency:
    case FieldType::Bcd:
    {
        Money m;
        if (!(typed ? display::parseAmount(s, m) : display::parsePlainAmount(s, m)))
            return false;
        out = QVariant::fromValue(m);
        return true;
    }
    case FieldType::Date:
        return parsedAs<QDate>(display::parseDate, s, out);
    case FieldType::Time:
        return parsedAs<QTime>(display::parseTime, s, out);
    case FieldType::DateTime:
        return parsedAs<QDateTime>(display::parseDateTime, s, out);
    default:
        return false;
    }
}

bool parseText(FieldType t, const QString &text, QVariant &out)
{
    return readText(t, text, out, false);
}

bool keptAsIs(FieldType t, const QVariant &v)
{
    // Read from the variant's own header: for these types (none a pointer) "null" is the
    // header's flag alone, as QVariant::isNull has it, and their type needs no look-up.
    const QVariant::DataPtr &d = v.data_ptr();
    if (d.is_null)
        return false;
    const QMetaType type = d.type();
    switch (t) {
    case FieldType::SmallInt:
    case FieldType::Word:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (type != QMetaType::fromType<int>())
            return false;
        qlonglong lo, hi;   // a whole number in the field's range is what coerce would make of it
        integerRange(t, lo, hi);
        const int n = d.get<int>();
        return n >= lo && n <= hi;
    }
    case FieldType::Currency:
    case FieldType::Bcd: return type == moneyType;
    case FieldType::Date: return type == QMetaType::fromType<QDate>();
    default: return isText(t) && type == QMetaType::fromType<QString>();
    }
}

QVariant coerce(FieldType t, const QVariant &v, const QString &label)
{
    // A value already of the field's own kind is kept as it is (the common case: a screen or a
    // query sets a text, a number, an amount or a date into a field of that type).
    if (keptAsIs(t, v))
        return v;
    if (!v.isValid() || v.isNull())
        return QVariant();
    const int id = v.typeId();
    if (id == QMetaType::QString) {
        QVariant out;
        if (!parseText(t, v.toString(), out))
            throw DataSetError(invalidValue(label, v.toString(), t));
        return out;
    }
    if (isText(t)) {
        if (isMoney(v))
            return trimmedMoneyText(v.value<Money>());
        if (id == QMetaType::QDate)
            return display::dateText(v.toDate());
        return v.toString();
    }
    if (isInteger(t)) {
        qlonglong n = 0;
        bool ok = true;
        if (isMoney(v)) {
            const Money m = v.value<Money>();
            ok = m.raw() % Money::Scale == 0;
            n = m.raw() / Money::Scale;
        } else if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = v.toDouble();
            ok = std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18;
            n = ok ? qlonglong(d) : 0;
        } else if (id == QMetaType::Bool) {
            n = v.toBool() ? 1 : 0;
        } else if (id == QMetaType::Int) {
            n = *static_cast<const int *>(v.constData());
        } else {
            n = v.toLongLong(&ok);
        }
        qlonglong lo, hi;
        integerRange(t, lo, hi);
        if (!ok || n < lo || n > hi)
            throw DataSetError(invalidValue(label, v.toString(), t));
        return t == FieldType::LargeInt ? QVariant(n) : QVariant(int(n));
    }
    switch (t) {
    case FieldType::Boolean:
        if (isMoney(v))
            return !v.value<Money>().isZero();
        return v.toBool();
    case FieldType::Float:
        if (isMoney(v))
            return double(v.value<Money>().raw()) / double(Money::Scale);
        {
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (!ok)
                throw DataSetError(invalidValue(label, v.toString(), t));
            return d;
        }
    case FieldType::Currency:
    case FieldType::Bcd: {
        if (isMoney(v))
            return v;
        if (id == QMetaType::Double || id == QMetaType::Float) {
            // A float reaching an amount field is rounded to four decimals through its text.
            Money m;
            if (!Money::tryParse(QString::number(v.toDouble(), 'f', 4), m))
                throw DataSetError(invalidValue(label, v.toString(), t));
            return QVariant::fromValue(m);
        }
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok)
            throw DataSetError(invalidValue(label, v.toString(), t));
        try {
            return QVariant::fromValue(Money::fromInt(n));
        } catch (const MoneyError &) {
            throw DataSetError(invalidValue(label, v.toString(), t));
        }
    }
    case FieldType::Date:
        if (id == QMetaType::QDate)
            return v;
        if (id == QMetaType::QDateTime)
            return v.toDateTime().date();
        break;
    case FieldType::Time:
        if (id == QMetaType::QTime)
            return v;
        if (id == QMetaType::QDateTime)
            return v.toDateTime().time();
        break;
    case FieldType::DateTime:
        if (id == QMetaType::QDateTime)
            return v;
        if (id == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        break;
    default:
        if (isBinary(t))
            return v.toByteArray();
        break;
    }
    throw DataSetError(invalidValue(label, v.toString()));
}

} // namespace fieldtypes

// ---------------------------------------------------------------- DataField

DataField::DataField(MemoryDataSet *owner, int index, const QString &name, FieldType type,
                     int size, FieldKind kind)
    : m_owner(owner), m_index(index), m_name(name), m_type(type), m_size(size), m_kind(kind)
{
    if (fieldtypes::isExact(type))
        m_scale = 2;
}

void DataField::setVisible(bool v)
{
    if (m_visible == v)
        return;
    m_visible = v;
    emit m_owner->structureChanged();
}

void DataField::setDisplayLabel(const QString &l)
{
    m_label = l;
    emit m_owner->structureChanged();
}

QVariant DataField::value() const { return m_owner->fieldValue(m_index); }
void DataField::setValue(const QVariant &v) { m_owner->setFieldValue(m_index, v); }
bool DataField::isNull() const { return m_owner->fieldIsNull(m_index); }
QVariant DataField::oldValue() const { return m_owner->fieldOldValue(m_index); }

// The readers below read the value in place (no copy of it, nor of the label, per value
// read): the screens' rules read the amounts of every line at each change.
QString DataField::asString() const { return textOf(m_owner->fieldValueRef(m_index)); }

QString DataField::textOf(const QVariant &v)
{
    if (!v.isValid())
        return QString();
    if (isMoney(v))
        return trimmedMoneyText(v.value<Money>()).replace(QLatin1Char('.'), QLatin1Char(','));
    switch (v.typeId()) {
    case QMetaType::Double: {
        QString s = QString::number(v.toDouble(), 'g', 15);
        return s.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate: return display::dateText(*static_cast<const QDate *>(v.constData()));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime:
        return display::dateTimeText(*static_cast<const QDateTime *>(v.constData()));
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

namespace {
// The value itself when it is stored as a T already (nothing to convert); nullptr otherwise.
template <typename T>
const T *storedAs(const QVariant &v)
{
    return !v.data_ptr().is_null && v.metaType() == QMetaType::fromType<T>() ? static_cast<const T *>(v.constData())
                                                                              : nullptr;
}
} // namespace

int DataField::asInteger() const
{
    const QVariant &v = m_owner->fieldValueRef(m_index);
    if (const int *stored = storedAs<int>(v))
        return *stored;
    const QVariant c = fieldtypes::coerce(FieldType::Integer, v, displayLabel());
    return c.isValid() ? c.toInt() : 0;
}

qlonglong DataField::asLargeInt() const
{
    const QVariant c = fieldtypes::coerce(FieldType::LargeInt, m_owner->fieldValueRef(m_index), displayLabel());
    return c.isValid() ? c.toLongLong() : 0;
}

Money DataField::asMoney() const
{
    const QVariant &v = m_owner->fieldValueRef(m_index);
    if (const Money *stored = storedAs<Money>(v))
        return *stored;
    const QVariant c = fieldtypes::coerce(FieldType::Bcd, v, displayLabel());
    return c.isValid() ? c.value<Money>() : Money();
}

double DataField::asFloat() const
{
    const QVariant c = fieldtypes::coerce(FieldType::Float, m_owner->fieldValueRef(m_index), displayLabel());
    return c.isValid() ? c.toDouble() : 0.0;
}

bool DataField::asBoolean() const
{
    const QVariant c = fieldtypes::coerce(FieldType::Boolean, m_owner->fieldValueRef(m_index), displayLabel());
    return c.isValid() && c.toBool();
}

QDate DataField::asDate() const
{
    const QVariant &v = m_owner->fieldValueRef(m_index);
    if (const QDate *stored = storedAs<QDate>(v))
        return *stored;
    return fieldtypes::coerce(FieldType::Date, v, displayLabel()).toDate();
}

QTime DataField::asTime() const
{
    return fieldtypes::coerce(FieldType::Time, m_owner->fieldValueRef(m_index), displayLabel()).toTime();
}

QDateTime DataField::asDateTime() const
{
    return fieldtypes::coerce(FieldType::DateTime, m_owner->fieldValueRef(m_index), displayLabel()).toDateTime();
}

QString DataField::displayText() const { return displayTextOf(value()); }

QString DataField::displayTextOf(const QVariant &v) const
{
    if (!v.isValid())
        return QString();
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    if (isMoney(v)) {
        const int decimals = m_scale < 0 ? 0 : (m_scale > 4 ? 4 : m_scale);
        return v.value<Money>().toBrString(decimals);
    }
    if (v.typeId() == QMetaType::Double)
        return br.toString(v.toDouble(), 'f', m_scale);
    return textOf(v);
}

void DataField::setAsString(const QString &text)
{
    QVariant out;
    if (!fieldtypes::readText(m_type, text, out, true))
        throw DataSetError(invalidValue(displayLabel(), text, m_type));
    setValue(out);
}

// ---------------------------------------------------------------- MemoryDataSet

namespace {
quint64 nextStructureId()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}
} // namespace

namespace {
std::atomic<quint64> g_created{0};
} // namespace

MemoryDataSet::MemoryDataSet(QObject *parent) : QObject(parent) { ++g_created; }

quint64 MemoryDataSet::createdCount() { return g_created.load(std::memory_order_relaxed); }

MemoryDataSet::~MemoryDataSet() = default;

DataField &MemoryDataSet::addField(const QString &name, FieldType type, int size, FieldKind kind)
{
    if (isActive())
        throw DataSetError(QStringLiteral("Não é possível alterar os campos de um conjunto de dados aberto"));
    if (findField(name))
        throw DataSetError(QStringLiteral("Campo [%1] duplicado").arg(name));
    m_fieldIndex.insert(name.toUpper(), int(m_fields.size()));
    m_declaredIndex.insert(name, int(m_fields.size()));
    m_fields.push_back(std::make_unique<DataField>(this, int(m_fields.size()), name, type, size, kind));
    m_structureId = nextStructureId();
    emit structureChanged();
    return *m_fields.back();
}

void MemoryDataSet::addFields(std::initializer_list<LabelledField> fields)
{
    for (const LabelledField &f : fields)
        addField(QString::fromLatin1(f.name), f.type, f.size).setDisplayLabel(QString::fromUtf8(f.label));
}

void MemoryDataSet::clearFields()
{
    if (isActive())
        throw DataSetError(QStringLiteral("Não é possível alterar os campos de um conjunto de dados aberto"));
    m_fields.clear();
    m_fieldIndex.clear();
    m_declaredIndex.clear();
    m_structureId = nextStructureId();
    emit structureChanged();
}

DataField *MemoryDataSet::findField(const QString &name) const
{
    // The same characters asked for before: one comparison with the field found then (declared
    // names differ from one another, so an equal one is the field the table below would give).
    const QChar *chars = name.constData();
    if (!m_nameHints)
        m_nameHints = std::make_unique<std::array<NameHint, kNameHintSlots>>();
    NameHint *pair = m_nameHints->data() + ((quint64(quintptr(chars)) * 0x9E3779B97F4A7C15ULL) >> (64 - kNameHintPairBits)) * 2;
    for (int k = 0; k < 2; ++k) {
        const NameHint &hint = pair[k];
        if (!chars || hint.chars != chars || hint.index < 0 || hint.index >= fieldCount())
            continue;
        DataField *f = m_fields[size_t(hint.index)].get();
        if (f->m_name.size() == name.size()
            && std::memcmp(f->m_name.constData(), chars, size_t(name.size()) * sizeof(QChar)) == 0)
            return f;
    }
    // Names are nearly always written as declared; any other case goes through the upper-case copy.
    auto it = m_declaredIndex.constFind(name);
    if (it == m_declaredIndex.constEnd()) {
        it = m_fieldIndex.constFind(name.toUpper());
        if (it == m_fieldIndex.constEnd())
            return nullptr;
    } else {
        pair[1] = pair[0];   // the older of the two gives way
        pair[0] = {chars, *it};
    }
    return m_fields[size_t(*it)].get();
}

DataField *MemoryDataSet::findField(QLatin1StringView name) const
{
    // As above, by the address of the literal's bytes; the field's name is compared with them.
    const char *chars = name.data();
    if (!m_latinHints)
        m_latinHints = std::make_unique<std::array<NameHint, kNameHintSlots>>();
    NameHint *pair = m_latinHints->data() + ((quint64(quintptr(chars)) * 0x9E3779B97F4A7C15ULL) >> (64 - kNameHintPairBits)) * 2;
    for (int k = 0; k < 2; ++k) {
        const NameHint &hint = pair[k];
        if (!chars || hint.chars != chars || hint.index < 0 || hint.index >= fieldCount())
            continue;
        DataField *f = m_fields[size_t(hint.index)].get();
        if (f->m_name.size() == name.size() && f->m_name == name)
            return f;
    }
    const QString text(name);
    auto it = m_declaredIndex.constFind(text);
    if (it == m_declaredIndex.constEnd()) {
        it = m_fieldIndex.constFind(text.toUpper());
        if (it == m_fieldIndex.constEnd())
            return nullptr;
    } else {
        pair[1] = pair[0];
        pair[0] = {chars, *it};
    }
    return m_fields[size_t(*it)].get();
}

DataField &MemoryDataSet::fieldByName(const QString &name) const
{
    DataField *f = findField(name);
    if (!f)
        throw DataSetError(QStringLiteral("Campo [%1] não encontrado").arg(name));
    return *f;
}

DataField &MemoryDataSet::fieldByName(QLatin1StringView name) const
{
    DataField *f = findField(name);
    if (!f)
        throw DataSetError(QStringLiteral("Campo [%1] não encontrado").arg(name));
    return *f;
}

QStringList MemoryDataSet::fieldNames() const
{
    QStringList l;
    for (const auto &f : m_fields)
        l << f->fieldName();
    return l;
}

// --- hooks

#define RUN_HANDLER(h) \
    if (h)             \
        h(*this);

void MemoryDataSet::doBeforeOpen() { RUN_HANDLER(beforeOpenHandler) }
void MemoryDataSet::doAfterOpen() { RUN_HANDLER(afterOpenHandler) }
void MemoryDataSet::doBeforeClose() { RUN_HANDLER(beforeCloseHandler) }
void MemoryDataSet::doAfterClose() { RUN_HANDLER(afterCloseHandler) }
void MemoryDataSet::doBeforeInsert() { RUN_HANDLER(beforeInsertHandler) }
void MemoryDataSet::doAfterInsert() { RUN_HANDLER(afterInsertHandler) }
void MemoryDataSet::doOnNewRecord() { RUN_HANDLER(newRecordHandler) }
void MemoryDataSet::doBeforeEdit() { RUN_HANDLER(beforeEditHandler) }
void MemoryDataSet::doAfterEdit() { RUN_HANDLER(afterEditHandler) }
void MemoryDataSet::doBeforePost() { RUN_HANDLER(beforePostHandler) }
void MemoryDataSet::doAfterPost() { RUN_HANDLER(afterPostHandler) }
void MemoryDataSet::doBeforeCancel() { RUN_HANDLER(beforeCancelHandler) }
void MemoryDataSet::doAfterCancel() { RUN_HANDLER(afterCancelHandler) }
void MemoryDataSet::doBeforeDelete() { RUN_HANDLER(beforeDeleteHandler) }
void MemoryDataSet::doAfterDelete() { RUN_HANDLER(afterDeleteHandler) }
void MemoryDataSet::doBeforeScroll() { RUN_HANDLER(beforeScrollHandler) }
void MemoryDataSet::doAfterScroll() { RUN_HANDLER(afterScrollHandler) }

#undef RUN_HANDLER

void MemoryDataSet::dataEvent(DataEvent, DataField *) {}

void MemoryDataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    m_recordModified = false;
    dataEvent(DataEvent::StateChange, nullptr);
    if (m_watched && m_controlHolds == 0)
        emit stateChanged(s);
}

void MemoryDataSet::connectNotify(const QMetaMethod &signal)
{
    // Never reset: a connection that is gone again costs only the emits it would have had.
    m_watched = true;
    QObject::connectNotify(signal);
}

void MemoryDataSet::requireActive() const
{
    if (!isActive())
        throw DataSetError(QStringLiteral("Operação não permitida em um conjunto de dados fechado"));
}

void MemoryDataSet::requireEditing() const
{
    if (!isEditing())
        throw DataSetError(QStringLiteral("O conjunto de dados não está em edição ou inclusão"));
}

// --- life cycle

void MemoryDataSet::open()
{
    if (isActive())
        return;
    doBeforeOpen();
    m_rows.clear();
    m_deleted.clear();
    clearRowWindow();
    openData();
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    setState(DataSetState::Browse);
    m_heldFirst = m_heldLast = -1;   // every row is read again
    if (m_watched)
        emit dataReset();
    doAfterOpen();
}

void MemoryDataSet::close()
{
    if (!isActive())
        return;
    doBeforeClose();
    m_rows.clear();
    m_deleted.clear();
    clearRowWindow();
    m_current = -1;
    m_bof = m_eof = true;
    setState(DataSetState::Inactive);
    m_heldFirst = m_heldLast = -1;   // every row is read again
    if (m_watched && !m_quietClose)
        emit dataReset();
    doAfterClose();
}

void MemoryDataSet::reopen(const std::function<void()> &whileClosed)
{
    const ControlsHold hold(*this);
    if (isActive()) {
        m_quietClose = true;
        try {
            close();
        } catch (...) {
            m_quietClose = false;
            if (m_watched)
                emit dataReset();
            throw;
        }
        m_quietClose = false;
    }
    try {
        if (whileClosed)
            whileClosed();
        open();
    } catch (...) {
        if (!isActive() && m_watched)
            emit dataReset();   // closed: the rows the controls showed are gone
        throw;
    }
}

// --- navigation

void MemoryDataSet::moveTo(int row)
{
    if (row == m_current)
        return;
    checkBrowseMode();
    doBeforeScroll();
    m_current = row;
    dataEvent(DataEvent::Scroll, nullptr);
    announceMove();
    doAfterScroll();
}

void MemoryDataSet::setCurrentRow(int row)
{
    requireActive();
    if (row < 0 || row >= recordCount())
        throw DataSetError(QStringLiteral("Registro %1 fora do conjunto de dados").arg(row));
    moveTo(row);
    m_bof = m_eof = false;
}

void MemoryDataSet::first()
{
    requireActive();
    checkBrowseMode();
    if (!m_rows.empty())
        moveTo(0);
    m_bof = true;
    m_eof = m_rows.empty();
}

void MemoryDataSet::last()
{
    requireActive();
    checkBrowseMode();
    if (!m_rows.empty())
        moveTo(recordCount() - 1);
    m_eof = true;
    m_bof = m_rows.empty();
}

void MemoryDataSet::next()
{
    requireActive();
    checkBrowseMode();
    if (m_current + 1 < recordCount()) {
        moveTo(m_current + 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void MemoryDataSet::prior()
{
    requireActive();
    checkBrowseMode();
    if (m_current > 0) {
        moveTo(m_current - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

bool MemoryDataSet::locate(const QString &fieldName, const QVariant &value)
{
    requireActive();
    const DataField &f = fieldByName(fieldName);
    const QVariant want = fieldtypes::coerce(f.dataType(), value, f.displayLabel());
    for (int i = 0; i < recordCount(); ++i) {
        if (valueRefAt(i, f.index()) == want) {
            setCurrentRow(i);
            return true;
        }
    }
    return false;
}

// --- editing

MemoryDataSet::Row *MemoryDataSet::activeRow() const
{
    if (m_current < 0 || m_current >= recordCount())
        return nullptr;
    return const_cast<Row *>(&rowAt(m_current));
}

const QVariant &MemoryDataSet::fieldValueRef(int index) const
{
    static const QVariant null;
    const Row *r = m_applyRow ? m_applyRow : activeRow();
    return r && index >= 0 && index < r->values.size() ? r->values.at(index) : null;
}

QVariant MemoryDataSet::fieldValue(int index) const
{
    if (m_applyRow)
        return m_applyRow->values.value(index);
    const Row *r = activeRow();
    return r ? r->values.value(index) : QVariant();
}

bool MemoryDataSet::fieldIsNull(int index) const
{
    const Row *r = m_applyRow ? m_applyRow : activeRow();
    return !r || index >= r->values.size() || !r->values[index].isValid();
}

QVariant MemoryDataSet::valueAt(int row, int index) const
{
    if (row < 0 || row >= recordCount())
        return QVariant();
    return rowAt(row).values.value(index);
}

const QVariant &MemoryDataSet::valueRefAt(int row, int index) const
{
    static const QVariant null;
    if (row < 0 || row >= recordCount())
        return null;
    const QVector<QVariant> &values = rowAt(row).values;
    return index >= 0 && index < values.size() ? values.at(index) : null;
}

Money MemoryDataSet::moneyAt(int row, int index) const
{
    const QVariant &v = valueRefAt(row, index);
    if (const Money *stored = storedAs<Money>(v))
        return *stored;
    return v.isNull() ? Money() : v.value<Money>();
}

QVariant MemoryDataSet::fieldOldValue(int index) const
{
    if (m_applyRow)
        return m_applyRow->original.value(index);
    const Row *r = activeRow();
    return r ? r->original.value(index) : QVariant();
}

void MemoryDataSet::setFieldValue(int index, const QVariant &v)
{
    requireEditing();
    DataField &f = field(index);
    // An amount already within the decimals the field holds is kept as it is, as any value
    // already of the field's own kind: what coerce and the rounding would give, without their copies.
    const auto held = [&f, &v] {
        if (f.m_held < 0 || f.m_held >= Money::Decimals)
            return true;
        const Money m = *static_cast<const Money *>(v.constData());
        return m.rounded(f.m_held) == m;
    };
    if (!f.onValidate && fieldtypes::keptAsIs(f.dataType(), v)
        && (f.m_held < 0 || !fieldtypes::isExact(f.dataType()) || held())) {
        activeRow()->values[index] = v;
    } else {
        const QString &label = f.displayLabel();   // no copy per value set
        QVariant value = fieldtypes::coerce(f.dataType(), v, label);
        if (f.m_held >= 0 && f.m_held < Money::Decimals && isMoney(value))
            value = QVariant::fromValue(value.value<Money>().rounded(f.m_held));
        if (f.onValidate)
            f.onValidate(f, value);
        activeRow()->values[index] = std::move(value);
    }
    m_recordModified = true;
    if (f.onChange)
        f.onChange(f);
    dataEvent(DataEvent::FieldChange, &f);
    if (!m_watched)
        return;
    const DataField *outer = m_changingField;
    m_changingField = &f;
    try {
        emit fieldValueChanged(&f);
        announceRowChanged(m_current);
    } catch (...) {
        m_changingField = outer;
        throw;
    }
    m_changingField = outer;
}

void MemoryDataSet::announceMove()
{
    if (!m_watched)
        return;
    if (m_controlHolds > 0)
        m_heldMoved = true;
    else
        emit currentRowChanged(m_current);
}

void MemoryDataSet::announceRowChanged(int row)
{
    if (!m_watched)
        return;
    if (m_controlHolds > 0 && row >= 0) {
        m_heldFirst = m_heldFirst < 0 ? row : std::min(m_heldFirst, row);
        m_heldLast = std::max(m_heldLast, row);
        return;
    }
    emit rowChanged(row);
}

// A row inserted at `row` moves the noted rows from there on one place down.
void MemoryDataSet::heldRowsInserted(int row)
{
    if (m_heldFirst < 0 || row > m_heldLast)
        return;
    if (row <= m_heldFirst)
        ++m_heldFirst;
    ++m_heldLast;
}

// A row removed at `row` moves the noted rows after it one place up; a noted row removed is
// no longer told.
void MemoryDataSet::heldRowsRemoved(int row)
{
    if (m_heldFirst < 0 || row > m_heldLast)
        return;
    if (row < m_heldFirst)
        --m_heldFirst;
    if (--m_heldLast < m_heldFirst)
        m_heldFirst = m_heldLast = -1;
}

void MemoryDataSet::releaseControls()
{
    if (m_controlHolds <= 0)
        return;
    struct Release
    {
        MemoryDataSet &ds;
        ~Release() { --ds.m_controlHolds; }
    };
    {
        // The rows changed in the batch are told while the controls are still held: each
        // listener notes them, and the controls and grids show them once, below.
        const Release release{*this};
        if (m_controlHolds == 1) {
            const int first = m_heldFirst, last = std::min(m_heldLast, recordCount() - 1);
            const bool moved = m_heldMoved;
            m_heldFirst = m_heldLast = -1;
            m_heldMoved = false;
            if (m_watched) {
                if (first >= 0)
                    for (int row = first; row <= last; ++row)
                        emit rowChanged(row);
                if (moved)
                    emit currentRowChanged(m_current);
                if (m_state != m_heldFromState)
                    emit stateChanged(m_state);
            }
        }
    }
    if (m_controlHolds == 0 && m_watched)
        emit controlsReleased();
}

void MemoryDataSet::startInsert(int position)
{
    requireActive();
    checkBrowseMode();
    endRowWindow();
    // The controls show the new row once it has its defaults: shown at each step, every one
    // would be cleared and filled again, and each new text laid out twice.
    const ControlsHold hold(*this);
    doBeforeInsert();
    doBeforeScroll();
    Row row;
    row.values.resize(fieldCount());
    // A new row has no original values: left empty, each reads as NULL (fieldOldValue), and
    // posting gives it its values.
    row.status = UpdateStatus::Inserted;
    if (m_watched)
        emit rowAboutToBeInserted(position);
    m_rows.insert(m_rows.begin() + position, std::move(row));
    heldRowsInserted(position);
    m_current = position;
    m_bof = m_eof = false;
    if (m_watched)
        emit rowInserted(position);
    announceMove();
    setState(DataSetState::Insert);
    doOnNewRecord();
    m_recordModified = false;
    dataEvent(DataEvent::DataSetChange, nullptr);
    doAfterInsert();
    doAfterScroll();
}

void MemoryDataSet::insert()
{
    requireActive();
    checkBrowseMode();
    startInsert(m_current < 0 ? 0 : m_current);
}

void MemoryDataSet::append()
{
    requireActive();
    checkBrowseMode();
    startInsert(recordCount());
}

void MemoryDataSet::edit()
{
    if (isEditing())
        return;
    requireActive();
    endRowWindow();
    if (m_rows.empty()) {
        insert();   // editing an empty dataset starts a new row, as the platform did
        return;
    }
    doBeforeEdit();
    Row *r = activeRow();
    m_editBackup = r->values;
    m_editBackupStatus = r->status;
    setState(DataSetState::Edit);
    dataEvent(DataEvent::RecordChange, nullptr);
    doAfterEdit();
}

void MemoryDataSet::post()
{
    requireEditing();
    {
        // The values the before-post rules set, the posted row and the state it returns to are
        // shown once: shown at each step, bound controls were refreshed for the state and again
        // for the row.
        const ControlsHold hold(*this);
        doBeforePost();
        Row *r = activeRow();
        if (m_state == DataSetState::Insert) {
            if (m_cached) {
                r->status = UpdateStatus::Inserted;
            } else {
                r->original = r->values;
                r->status = UpdateStatus::Unmodified;
            }
        } else if (m_cached) {
            if (r->status != UpdateStatus::Inserted)
                r->status = r->values == r->original ? UpdateStatus::Unmodified : UpdateStatus::Modified;
        } else {
            r->original = r->values;
            r->status = UpdateStatus::Unmodified;
        }
        m_editBackup.clear();
        setState(DataSetState::Browse);
        announceRowChanged(m_current);
    }
    doAfterPost();
}

void MemoryDataSet::cancel()
{
    if (!isEditing())
        return;
    doBeforeCancel();
    if (m_state == DataSetState::Insert) {
        const int pos = m_current;
        if (m_watched)
            emit rowAboutToBeRemoved(pos);
        m_rows.erase(m_rows.begin() + pos);
        heldRowsRemoved(pos);
        if (m_watched)
            emit rowRemoved(pos);
        m_current = m_rows.empty() ? -1 : std::min(pos, recordCount() - 1);
        m_eof = m_bof = m_rows.empty();
        announceMove();
    } else {
        Row *r = activeRow();
        r->values = m_editBackup;
        r->status = m_editBackupStatus;
        announceRowChanged(m_current);
    }
    m_editBackup.clear();
    setState(DataSetState::Browse);
    doAfterCancel();
}

void MemoryDataSet::remove()
{
    requireActive();
    endRowWindow();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty())
        throw DataSetError(QStringLiteral("Operação não permitida em um conjunto de dados vazio"));
    doBeforeDelete();
    doBeforeScroll();
    if (m_state == DataSetState::Edit) {
        Row *r = activeRow();
        r->values = m_editBackup;
        r->status = m_editBackupStatus;
        m_editBackup.clear();
    }
    const int pos = m_current;
    Row &r = m_rows[size_t(pos)];
    if (m_cached && r.status != UpdateStatus::Inserted) {
        Row gone;
        gone.values = r.original;
        gone.original = r.original;
        gone.status = UpdateStatus::Deleted;
        m_deleted.push_back(std::move(gone));
    }
    if (m_watched)
        emit rowAboutToBeRemoved(pos);
    m_rows.erase(m_rows.begin() + pos);
    heldRowsRemoved(pos);
    if (m_watched)
        emit rowRemoved(pos);
    m_current = m_rows.empty() ? -1 : std::min(pos, recordCount() - 1);
    m_eof = m_bof = m_rows.empty();
    announceMove();
    setState(DataSetState::Browse);
    doAfterDelete();
    doAfterScroll();
}

void MemoryDataSet::checkBrowseMode()
{
    if (!isEditing())
        return;
    if (m_recordModified)
        post();
    else
        cancel();
}

void MemoryDataSet::emptyTable()
{
    if (isEditing())
        cancel();
    m_rows.clear();
    m_deleted.clear();
    clearRowWindow();
    m_current = -1;
    m_bof = m_eof = true;
    m_heldFirst = m_heldLast = -1;   // every row is read again
    if (m_watched)
        emit dataReset();
}

int MemoryDataSet::forgetOtherRows()
{
    if (m_state != DataSetState::Browse)
        return 0;
    endRowWindow();
    int forgotten = 0;
    for (int i = recordCount() - 1; i >= 0; --i) {
        if (i == m_current || m_rows[size_t(i)].status != UpdateStatus::Unmodified)
            continue;
        if (m_watched)
            emit rowAboutToBeRemoved(i);
        m_rows.erase(m_rows.begin() + i);
        heldRowsRemoved(i);
        if (i < m_current)
            --m_current;
        if (m_watched)
            emit rowRemoved(i);
        ++forgotten;
    }
    return forgotten;
}

void MemoryDataSet::appendLoadedRow(QVector<QVariant> values)
{
    values.resize(fieldCount());
    Row r;
    r.original = values;
    r.values = std::move(values);
    const bool windowed = m_window > 0 && spoolRow(r);
    if (isActive() && m_watched)
        emit rowAboutToBeInserted(recordCount());
    m_rows.push_back(std::move(r));
    if (windowed) {
        m_resident.push_back(recordCount() - 1);
        letGoRows(-1);
    }
    if (m_current < 0) {
        m_current = 0;
        m_bof = true;
    }
    m_eof = false;
    if (isActive() && m_watched)   // rows read while opening are announced once, by dataReset
        emit rowInserted(recordCount() - 1);
}

void MemoryDataSet::appendLoadedRows(std::vector<QVector<QVariant>> rows)
{
    if (rows.empty())
        return;
    const int first = recordCount();
    const int last = first + int(rows.size()) - 1;
    const bool tell = isActive() && m_watched;
    if (tell)
        emit rowsAboutToBeAppended(first, last);
    // Grown by doubling: a list read 200 rows at a time to its end would otherwise move every row
    // at each read, and hold the old rows and the new ones at once each time.
    if (m_rows.capacity() < m_rows.size() + rows.size())
        m_rows.reserve(std::max(m_rows.size() + rows.size(), m_rows.capacity() * 2));
    for (QVector<QVariant> &values : rows) {
        values.resize(fieldCount());
        Row r;
        r.original = values;
        r.values = std::move(values);
        if (m_window > 0 && spoolRow(r))
            m_resident.push_back(recordCount());
        m_rows.push_back(std::move(r));
    }
    if (m_window > 0)
        letGoRows(-1);
    if (m_current < 0) {
        m_current = 0;
        m_bof = true;
    }
    m_eof = false;
    if (tell)
        emit rowsAppended(first, last);
}

// A row, read back from the window's file first when it is away. Here, by the dataset's
// readers, so that the common case (the row in memory) stays a test and a return.
const MemoryDataSet::Row &MemoryDataSet::rowAt(int row) const
{
    const Row &r = m_rows[size_t(row)];
    if (!r.away)
        return r;
    readBack(row);
    m_resident.push_back(row);
    letGoRows(row);
    return r;
}

QVector<QVariant> MemoryDataSet::rowValues() const
{
    const Row *r = m_applyRow ? m_applyRow : activeRow();
    return r ? r->values : QVector<QVariant>(fieldCount());
}

// --- cached updates

void MemoryDataSet::setCachedUpdates(bool on)
{
    if (m_cached == on)
        return;
    if (on)
        endRowWindow();
    if (!on)
        commitUpdates();
    m_cached = on;
}

bool MemoryDataSet::updatesPending() const
{
    if (!m_deleted.empty())
        return true;
    for (const Row &r : m_rows)
        if (r.status != UpdateStatus::Unmodified)
            return true;
    return false;
}

UpdateStatus MemoryDataSet::updateStatus() const
{
    const Row *r = m_applyRow ? m_applyRow : activeRow();
    return r ? r->status : UpdateStatus::Unmodified;
}

void MemoryDataSet::applyUpdates(const std::function<void(UpdateKind)> &writer)
{
    requireActive();
    checkBrowseMode();
    struct Reset
    {
        const Row *&p;
        ~Reset() { p = nullptr; }
    } reset{m_applyRow};
    for (const Row &r : m_deleted) {
        m_applyRow = &r;
        writer(UpdateKind::Delete);
    }
    for (const Row &r : m_rows) {
        if (r.status == UpdateStatus::Modified) {
            m_applyRow = &r;
            writer(UpdateKind::Modify);
        }
    }
    for (const Row &r : m_rows) {
        if (r.status == UpdateStatus::Inserted) {
            m_applyRow = &r;
            writer(UpdateKind::Insert);
        }
    }
}

int MemoryDataSet::insertedCount() const
{
    int n = 0;
    for (const Row &r : m_rows)
        n += r.status == UpdateStatus::Inserted ? 1 : 0;
    return n;
}

void MemoryDataSet::commitUpdates()
{
    for (Row &r : m_rows) {
        r.original = r.values;
        r.status = UpdateStatus::Unmodified;
    }
    m_deleted.clear();
}

void MemoryDataSet::cancelUpdates()
{
    if (isEditing())
        cancel();
    std::vector<Row> kept;
    kept.reserve(m_rows.size() + m_deleted.size());
    for (Row &r : m_rows) {
        if (r.status == UpdateStatus::Inserted)
            continue;
        r.values = r.original;
        r.status = UpdateStatus::Unmodified;
        kept.push_back(std::move(r));
    }
    for (Row &r : m_deleted) {
        r.status = UpdateStatus::Unmodified;
        kept.push_back(std::move(r));
    }
    m_rows = std::move(kept);
    m_deleted.clear();
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_heldFirst = m_heldLast = -1;   // every row is read again
    if (m_watched)
        emit dataReset();
}
