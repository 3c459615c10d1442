// The row window of MemoryDataSet: a long list keeps only its last rows looked at in memory
// (setRowWindow), and every row read is written once to a temporary file (RecordSpool), from
// which a row let go is read back when it is looked at again. A row with a change, the current
// row and the one just read back always stay. The file holds a row as plain bytes (packRow /
// unpackRow below) and lives and dies with the list; a value it cannot hold ends the window and
// every row stays in memory, as without one.

#include "framework/dataset/MemoryDataSet.h"
#include "framework/textprint/RecordSpool.h"

#include <QDataStream>
#include <algorithm>
#include <cstring>

namespace {

// A row's values in the window's file, as plain bytes in the machine's order (the file lives and
// dies with the list): a tag a value, then its bytes. Texts, whole numbers, amounts (Money, which
// has no stream operators, as its scaled integer), dates and bytes are written directly, as every
// row of a long list passes here; any other value (times, moments, floats) as Qt streams it.
enum class Packed : char { Null, Text, NullText, Int, LongLong, Money, Date, Bytes, Bool, Streamed };

template <typename T>
void put(QByteArray &out, const T &v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

template <typename T>
bool take(const char *&at, const char *end, T &v)
{
    if (end - at < qsizetype(sizeof v))
        return false;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return true;
}

QByteArray packRow(const QVector<QVariant> &values)
{
    QByteArray out;
    out.reserve(values.size() * 16);
    put(out, qint32(values.size()));
    for (const QVariant &v : values) {
        const int type = v.metaType().id();
        if (!v.isValid()) {
            out.append(char(Packed::Null));
        } else if (type == QMetaType::QString) {
            const QString &t = *static_cast<const QString *>(v.constData());
            if (t.isNull()) {
                out.append(char(Packed::NullText));
                continue;
            }
            out.append(char(Packed::Text));
            put(out, qint32(t.size()));
            out.append(reinterpret_cast<const char *>(t.constData()), t.size() * qsizetype(sizeof(QChar)));
        } else if (type == QMetaType::Int) {
            out.append(char(Packed::Int));
            put(out, qint32(v.toInt()));
        } else if (type == QMetaType::LongLong) {
            out.append(char(Packed::LongLong));
            put(out, qint64(v.toLongLong()));
        } else if (v.metaType() == QMetaType::fromType<Money>()) {
            out.append(char(Packed::Money));
            put(out, qint64(v.value<Money>().raw()));
        } else if (type == QMetaType::QDate) {
            out.append(char(Packed::Date));
            put(out, qint64(v.toDate().toJulianDay()));
        } else if (type == QMetaType::QByteArray) {
            const QByteArray &b = *static_cast<const QByteArray *>(v.constData());
            out.append(char(Packed::Bytes));
            put(out, qint32(b.size()));
            out.append(b);
        } else if (type == QMetaType::Bool) {
            out.append(char(Packed::Bool));
            out.append(char(v.toBool() ? 1 : 0));
        } else if (v.metaType().hasRegisteredDataStreamOperators()) {
            QByteArray streamed;
            {
                QDataStream s(&streamed, QIODevice::WriteOnly);
                s << v;
            }
            out.append(char(Packed::Streamed));
            put(out, qint32(streamed.size()));
            out.append(streamed);
        } else {
            return {};   // a value the file cannot hold
        }
    }
    return out;
}

bool unpackRow(const QByteArray &bytes, QVector<QVariant> &values)
{
    const char *at = bytes.constData(), *end = at + bytes.size();
    qint32 n = 0;
    if (!take(at, end, n) || n < 0)
        return false;
    values.resize(n);
    for (QVariant &v : values) {
        if (at >= end)
            return false;
        const Packed tag = Packed(*at++);
        switch (tag) {
        case Packed::Null:
            v = QVariant();
            break;
        case Packed::NullText:
            v = QString();
            break;
        case Packed::Text: {
            qint32 size = 0;
            if (!take(at, end, size) || size < 0 || end - at < qsizetype(size) * qsizetype(sizeof(QChar)))
                return false;
            v = QString(reinterpret_cast<const QChar *>(at), size);
            at += qsizetype(size) * qsizetype(sizeof(QChar));
            break;
        }
        case Packed::Int: {
            qint32 i = 0;
            if (!take(at, end, i))
                return false;
            v = int(i);
            break;
        }
        case Packed::LongLong: {
            qint64 i = 0;
            if (!take(at, end, i))
                return false;
            v = qlonglong(i);
            break;
        }
        case Packed::Money: {
            qint64 raw = 0;
            if (!take(at, end, raw))
                return false;
            v = QVariant::fromValue(Money::fromRaw(raw));
            break;
        }
        case Packed::Date: {
            qint64 day = 0;
            if (!take(at, end, day))
                return false;
            v = QDate::fromJulianDay(day);
            break;
        }
        case Packed::Bytes: {
            qint32 size = 0;
            if (!take(at, end, size) || size < 0 || end - at < size)
                return false;
            v = QByteArray(at, size);
            at += size;
            break;
        }
        case Packed::Bool:
            if (at >= end)
                return false;
            v = *at++ != 0;
            break;
        case Packed::Streamed: {
            qint32 size = 0;
            if (!take(at, end, size) || size < 0 || end - at < size)
                return false;
            QDataStream s(QByteArray::fromRawData(at, size));
            s >> v;
            at += size;
            if (s.status() != QDataStream::Ok)
                return false;
            break;
        }
        default:
            return false;
        }
    }
    return at == end;
}

} // namespace

void MemoryDataSet::setRowWindow(int rows)
{
    rows = std::max(0, rows);
    if (rows == m_window)
        return;
    if (rows == 0) {
        endRowWindow();
        return;
    }
    const bool starting = m_window == 0;
    m_window = rows;
    if (starting) {
        // The rows already read go to the file first, so that its records stay in row order.
        for (int i = 0; i < recordCount(); ++i) {
            if (!spoolRow(m_rows[size_t(i)]))
                return;
            m_resident.push_back(i);
        }
    }
    letGoRows(-1);
}

int MemoryDataSet::residentRows() const
{
    return m_window > 0 ? int(m_resident.size()) : recordCount();
}

bool MemoryDataSet::spoolRow(const Row &r)
{
    const QByteArray bytes = packRow(r.values);
    if (bytes.isEmpty()) {
        // A value the file cannot hold: every row stays in memory, as without a window.
        endRowWindow();
        return false;
    }
    if (!m_spool)
        m_spool = std::make_unique<RecordSpool>();
    if (!m_spool->append(bytes))
        throw DataSetError(QStringLiteral("Não foi possível gravar o arquivo temporário da lista: %1").arg(m_spool->errorString()));
    return true;
}

void MemoryDataSet::readBack(int row) const
{
    Row &r = const_cast<Row &>(m_rows[size_t(row)]);
    QByteArray bytes;
    if (!m_spool->read(row, bytes) || !unpackRow(bytes, r.values))
        throw DataSetError(QStringLiteral("Não foi possível ler o arquivo temporário da lista: %1").arg(m_spool->errorString()));
    r.original = r.values;
    r.away = false;
}

void MemoryDataSet::letGoRows(int keep) const
{
    if (m_window == 0)
        return;
    // The rows looked at longest ago go first; the current row, the one just read back and a
    // row with a change stay (each passed over once, so the loop ends).
    size_t passes = m_resident.size();
    while (m_resident.size() > size_t(m_window) && passes-- > 0) {
        const int i = m_resident.front();
        m_resident.pop_front();
        Row &r = const_cast<Row &>(m_rows[size_t(i)]);
        if (i == keep || i == m_current || r.status != UpdateStatus::Unmodified) {
            m_resident.push_back(i);
            continue;
        }
        r.values = QVector<QVariant>();
        r.original = QVector<QVariant>();
        r.away = true;
    }
}

void MemoryDataSet::endRowWindow()
{
    if (m_window == 0)
        return;
    for (int i = 0; i < recordCount(); ++i)
        if (m_rows[size_t(i)].away)
            readBack(i);
    m_window = 0;
    clearRowWindow();
}

void MemoryDataSet::clearRowWindow()
{
    m_spool.reset();
    m_resident.clear();
}
