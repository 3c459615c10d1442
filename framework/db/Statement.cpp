#include "framework/db/Statement.h"
#include "framework/db/StatementBatch.h"
#include "framework/db/StatementPrivate.h"
#include "framework/routines/Cp1252.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace db {

using namespace detail;

namespace {

// Firebird's dates count days from 1858-11-17 and times in 1/10000 s.
constexpr int64_t kFirebirdEpochJulianDay = 2400001;

constexpr int kCharsetOctets = 1;

int bytesPerChar(unsigned charset)
{
    switch (charset) {
    case 3: return 3;    // UNICODE_FSS
    case 4: return 4;    // UTF8
    case 59: return 4;   // GB18030
    case 5: case 6: case 8: case 44: case 56: case 57: case 67: case 68: return 2;
    default: return 1;
    }
}

bool isIdentStart(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool isIdentChar(QChar c)
{
    return isIdentStart(c) || (c >= u'0' && c <= u'9') || c == u'$';
}


// Walks a statement's text: text(piece) for everything outside a parameter marker (literals,
// quoted identifiers and comments whole), marker(name) for each marker: the upper-case name of
// ':NAME', or "" for a plain '?'.
template <class Text, class Marker>
void scanMarkers(const QString &sql, const Text &text, const Marker &marker)
{
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // A literal or a quoted identifier; a doubled quote stays inside.
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            text(QStringView(sql).mid(i, std::min(j + 1, n) - i));
            i = j + 1;
        } else if ((c == u'q' || c == u'Q') && i + 2 < n && sql[i + 1] == u'\''
                   && (i == 0 || !isIdentChar(sql[i - 1]))) {
            // q'{...}' literal: ends at the closing delimiter followed by a quote.
            QChar open = sql[i + 2];
            QChar close = open == u'{' ? u'}' : open == u'(' ? u')' : open == u'[' ? u']' : open == u'<' ? u'>' : open;
            int j = i + 3;
            while (j + 1 < n && !(sql[j] == close && sql[j + 1] == u'\''))
                ++j;
            const int end = std::min(j + 2, n);
            text(QStringView(sql).mid(i, end - i));
            i = end;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            int j = i;
            while (j < n && sql[j] != u'\n')
                ++j;
            text(QStringView(sql).mid(i, j - i));
            i = j;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int j = int(sql.indexOf(QLatin1String("*/"), i + 2));
            j = j < 0 ? n : j + 2;
            text(QStringView(sql).mid(i, j - i));
            i = j;
        } else if (c == u'?') {
            marker(QString());
            ++i;
        } else if (c == u':' && i + 1 < n && isIdentStart(sql[i + 1])) {
            int j = i + 1;
            while (j < n && isIdentChar(sql[j]))
                ++j;
            marker(sql.mid(i + 1, j - i - 1).toUpper());
            i = j;
        } else {
            text(QStringView(sql).mid(i, 1));
            ++i;
        }
    }
}

// Rewrites ':NAME' into '?' outside literals, quoted identifiers and comments.
// names gets one entry per marker: the upper-case name, or "" for a plain '?'.
QString rewriteParams(const QString &sql, std::vector<QString> &names)
{
    QString out;
    out.reserve(sql.size());
    scanMarkers(
        sql, [&](QStringView piece) { out += piece; },
        [&](QString name) {
            names.push_back(std::move(name));
            out += QLatin1Char('?');
        });
    return out;
}

ColumnInfo describe(const Slot &s, bool nullable)
{
    ColumnInfo c;
    c.nullable = nullable;
    c.length = int(s.length);
    const bool numeric = s.scale < 0;
    switch (s.type) {
    case SQL_SHORT: c.type = numeric ? ColumnInfo::Type::Numeric : ColumnInfo::Type::Smallint; break;
    case SQL_LONG: c.type = numeric ? ColumnInfo::Type::Numeric : ColumnInfo::Type::Integer; break;
    case SQL_INT64: c.type = numeric ? ColumnInfo::Type::Numeric : ColumnInfo::Type::Bigint; break;
    case SQL_FLOAT: c.type = ColumnInfo::Type::Float; break;
    case SQL_DOUBLE: case SQL_D_FLOAT: c.type = ColumnInfo::Type::Double; break;
    case SQL_TEXT: c.type = ColumnInfo::Type::Char; break;
    case SQL_VARYING: c.type = ColumnInfo::Type::Varchar; break;
    case SQL_TYPE_DATE: c.type = ColumnInfo::Type::Date; break;
    case SQL_TYPE_TIME: c.type = ColumnInfo::Type::Time; break;
    case SQL_TIMESTAMP: c.type = ColumnInfo::Type::Timestamp; break;
    case SQL_BLOB: c.type = s.subType == 1 ? ColumnInfo::Type::TextBlob : ColumnInfo::Type::Blob; break;
    case SQL_BOOLEAN: c.type = ColumnInfo::Type::Boolean; break;
    case SQL_NULL: c.type = ColumnInfo::Type::Null; break;
    default: c.type = ColumnInfo::Type::Other; break;
    }
    if (numeric)
        c.scale = -s.scale;
    if (s.type == SQL_TEXT || s.type == SQL_VARYING) {
        c.binaryText = s.charset == kCharsetOctets;
        c.length = int(s.length) / bytesPerChar(s.charset);
    }
    return c;
}

// UTF-16 to UTF-8 straight into the message buffer; false when it does not fit.
bool encodeUtf8(const QString &s, unsigned char *dst, unsigned capacity, unsigned &written)
{
    // constData, not utf16: that one copies a literal text to end it with a zero.
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    unsigned w = 0;
    for (qsizetype i = 0; i < n; ++i) {
        uint32_t cp = p[i];
        if (cp < 0x80) {
            if (w + 1 > capacity)
                return false;
            dst[w++] = uint8_t(cp);
            continue;
        }
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;   // a lone surrogate
        }
        if (cp < 0x800) {
            if (w + 2 > capacity)
                return false;
            dst[w++] = uint8_t(0xC0 | (cp >> 6));
            dst[w++] = uint8_t(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            if (w + 3 > capacity)
                return false;
            dst[w++] = uint8_t(0xE0 | (cp >> 12));
            dst[w++] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
            dst[w++] = uint8_t(0x80 | (cp & 0x3F));
        } else {
            if (w + 4 > capacity)
                return false;
            dst[w++] = uint8_t(0xF0 | (cp >> 18));
            dst[w++] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
            dst[w++] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
            dst[w++] = uint8_t(0x80 | (cp & 0x3F));
        }
    }
    written = w;
    return true;
}

ISC_DATE encodeDate(const QDate &d)
{
    return ISC_DATE(d.toJulianDay() - kFirebirdEpochJulianDay);
}

ISC_TIME encodeTime(const QTime &t)
{
    return ISC_TIME(t.msecsSinceStartOfDay()) * 10;
}

QDate decodeDate(ISC_DATE d)
{
    return QDate::fromJulianDay(int64_t(d) + kFirebirdEpochJulianDay);
}

QTime decodeTime(ISC_TIME t)
{
    return QTime::fromMSecsSinceStartOfDay(int(t / 10));
}



} // namespace

QStringList detail::cutAtMarkers(const QString &sql)
{
    QStringList pieces;
    QString cur;
    scanMarkers(
        sql, [&](QStringView piece) { cur += piece; },
        [&](const QString &) {
            pieces << cur;
            cur.clear();
        });
    pieces << cur;
    return pieces;
}

// First word(s) of the statement, upper case, after blanks and comments.
QString detail::leadingWords(const QString &sql, int count)
{
    QString out;
    int i = 0;
    const int n = int(sql.size());
    int words = 0;
    while (i < n && words < count) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else if (isIdentChar(c)) {
            const int start = i;
            while (i < n && isIdentChar(sql[i]))
                ++i;
            if (!out.isEmpty())
                out += QLatin1Char(' ');
            out += sql.mid(start, i - start).toUpper();
            ++words;
        } else {
            break;
        }
    }
    return out;
}

void Statement::Private::reviveIfLinkLost()
{
    if (connGone)
        return;
    if (!conn.inTransaction())
        conn.reviveLinkIfLost();
    if (!revive || stmt || !conn.attachment())
        return;
    const std::vector<uint64_t> bound = inStore;
    const std::vector<std::optional<QByteArray>> boundBlobs = blobIn;
    in.clear();
    inInfo.clear();
    blobParams.clear();
    out.clear();
    cols.clear();
    colIndex.clear();
    outStore.clear();
    blobCache.clear();
    hasBlobOut = false;
    stmt = conn.d->prepareStatement(prepared, sql);
    setUpInputs();
    setUpOutputs();
    if (bound.size() == inStore.size()) {
        inStore = bound;
        blobIn = boundBlobs;
    }
    revive = false;
}

Firebird::IAttachment *Statement::Private::att() const
{
    Firebird::IAttachment *a = connGone ? nullptr : conn.attachment();
    if (!a || !stmt)
        usage(QStringLiteral("O comando não pode ser usado: a conexão foi fechada."), sql);
    return a;
}

void Statement::Private::prepare()
{
    Firebird::IAttachment *a = conn.attachment();
    if (!a)
        usage(QStringLiteral("A conexão não está aberta."), sql);
    const QString lead = leadingWords(sql, 2);
    const bool body = lead.startsWith(QLatin1String("CREATE")) || lead.startsWith(QLatin1String("ALTER"))
                      || lead.startsWith(QLatin1String("RECREATE")) || lead == QLatin1String("EXECUTE BLOCK");
    std::vector<QString> markers;
    prepared = body ? sql : rewriteParams(sql, markers);

    stmt = conn.d->prepareStatement(prepared, sql);

    switch (stmt->getType(&st)) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd: kind = Kind::Select; break;
    case isc_info_sql_stmt_insert: kind = Kind::Insert; break;
    case isc_info_sql_stmt_update: kind = Kind::Update; break;
    case isc_info_sql_stmt_delete: kind = Kind::Delete; break;
    case isc_info_sql_stmt_exec_procedure: kind = Kind::ExecProcedure; break;
    case isc_info_sql_stmt_ddl:
    case isc_info_sql_stmt_set_generator: kind = Kind::Ddl; break;
    default: kind = Kind::Other; break;
    }

    setUpInputs();
    setUpOutputs();

    if (!body) {
        if (markers.size() != in.size())
            usage(QStringLiteral("Parâmetros do comando não reconhecidos (%1 marcas, %2 parâmetros).")
                      .arg(markers.size()).arg(in.size()), sql);
        for (int i = 0; i < int(markers.size()); ++i) {
            if (markers[i].isEmpty())
                continue;
            auto it = paramPositions.find(markers[i]);
            if (it == paramPositions.end()) {
                paramNames.append(markers[i]);
                paramPositions.insert(markers[i], {i});
            } else {
                it->append(i);
            }
        }
    }
}

void Statement::Private::readSlots(Firebird::IMessageMetadata *m, std::vector<Slot> &list, std::vector<ColumnInfo> *info)
{
    const unsigned n = m->getCount(&st);
    check(st, sql);
    list.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        Slot &s = list[i];
        s.type = m->getType(&st, i);
        s.subType = m->getSubType(&st, i);
        s.scale = m->getScale(&st, i);
        s.length = m->getLength(&st, i);
        s.offset = m->getOffset(&st, i);
        s.nullOffset = m->getNullOffset(&st, i);
        s.charset = m->getCharSet(&st, i);
        check(st, sql);
        if (info) {
            ColumnInfo c = describe(s, m->isNullable(&st, i));
            c.field = QString::fromUtf8(m->getField(&st, i));
            c.relation = QString::fromUtf8(m->getRelation(&st, i));
            const QString alias = QString::fromUtf8(m->getAlias(&st, i));
            c.name = alias.isEmpty() ? c.field : alias;
            check(st, sql);
            info->push_back(c);
        }
    }
}

void Statement::Private::setUpInputs()
{
    Firebird::IMessageMetadata *m = stmt->getInputMetadata(&st);
    check(st, sql);
    const unsigned n = m->getCount(&st);
    bool hasText = false;
    for (unsigned i = 0; i < n; ++i)
        hasText = hasText || m->getType(&st, i) == SQL_TEXT;
    if (hasText) {
        // CHAR parameters are sent as VARCHAR: no padding to the byte length of the
        // multi-byte connection character set, and the server pads as the column says.
        Firebird::IMetadataBuilder *b = m->getBuilder(&st);
        check(st, sql);
        for (unsigned i = 0; i < n; ++i) {
            if (m->getType(&st, i) == SQL_TEXT)
                b->setType(&st, i, SQL_VARYING);
        }
        Firebird::IMessageMetadata *m2 = b->getMetadata(&st);
        b->release();
        check(st, sql);
        m->release();
        m = m2;
    }
    inMeta = m;
    readSlots(m, in, &inInfo);
    const unsigned len = m->getMessageLength(&st);
    check(st, sql);
    inStore.assign((len + 7) / 8 + 1, 0);
    blobIn.assign(n, std::nullopt);
    for (unsigned i = 0; i < n; ++i) {
        if (in[i].type == SQL_BLOB)
            blobParams.push_back(int(i));
        setNullFlag(int(i));
    }
}

void Statement::Private::setUpOutputs()
{
    Firebird::IMessageMetadata *m = stmt->getOutputMetadata(&st);
    check(st, sql);
    const unsigned n = m->getCount(&st);
    if (n == 0) {
        m->release();
        return;
    }
    outMeta = m;
    readSlots(m, out, &cols);
    const unsigned len = m->getMessageLength(&st);
    check(st, sql);
    outStore.assign((len + 7) / 8 + 1, 0);
    blobCache.assign(n, std::nullopt);
    for (int i = 0; i < int(n); ++i) {
        hasBlobOut = hasBlobOut || out[i].type == SQL_BLOB;
        const QString key = cols[i].name.toUpper();
        if (!colIndex.contains(key))
            colIndex.insert(key, i);
    }
}

void Statement::Private::setNullFlag(int i)
{
    *reinterpret_cast<short *>(inBuf() + in[i].nullOffset) = -1;
    if (in[i].type == SQL_BLOB)
        blobIn[i].reset();
}

void Statement::Private::checkIndex(int i) const
{
    if (i < 0 || i >= int(in.size()))
        usage(QStringLiteral("Parâmetro %1 não existe no comando (há %2).").arg(i).arg(in.size()), sql);
}

void Statement::Private::doesNotFit(int i, const QString &what) const
{
    conversion(QStringLiteral("Parâmetro %1: %2").arg(i).arg(what), sql);
}

void Statement::Private::putInt(int i, int64_t v)
{
    const Slot &s = in[i];
    unsigned char *p = inBuf() + s.offset;
    int64_t scaled = v;
    if (s.scale < 0) {
        if (s.type == SQL_SHORT || s.type == SQL_LONG || s.type == SQL_INT64) {
            putDecimal(i, Decimal{v, 0});
            return;
        }
    }
    switch (s.type) {
    case SQL_SHORT:
        if (scaled < std::numeric_limits<int16_t>::min() || scaled > std::numeric_limits<int16_t>::max())
            doesNotFit(i, QStringLiteral("valor %1 fora da faixa").arg(v));
        *reinterpret_cast<int16_t *>(p) = int16_t(scaled);
        break;
    case SQL_LONG:
        if (scaled < std::numeric_limits<int32_t>::min() || scaled > std::numeric_limits<int32_t>::max())
            doesNotFit(i, QStringLiteral("valor %1 fora da faixa").arg(v));
        *reinterpret_cast<int32_t *>(p) = int32_t(scaled);
        break;
    case SQL_INT64: *reinterpret_cast<int64_t *>(p) = scaled; break;
    default: put(i, Value(v)); return;
    }
    *reinterpret_cast<short *>(inBuf() + s.nullOffset) = 0;
}

void Statement::Private::putDecimal(int i, const Decimal &d)
{
    const Slot &s = in[i];
    if (s.scale == 0 && (s.type == SQL_SHORT || s.type == SQL_LONG || s.type == SQL_INT64)) {
        putInt(i, Value(d).toInt());
        return;
    }
    const Decimal r = d.rescaled(-s.scale);
    unsigned char *p = inBuf() + s.offset;
    switch (s.type) {
    case SQL_SHORT:
        if (r.value < std::numeric_limits<int16_t>::min() || r.value > std::numeric_limits<int16_t>::max())
            doesNotFit(i, QStringLiteral("valor %1 fora da faixa").arg(d.toString()));
        *reinterpret_cast<int16_t *>(p) = int16_t(r.value);
        break;
    case SQL_LONG:
        if (r.value < std::numeric_limits<int32_t>::min() || r.value > std::numeric_limits<int32_t>::max())
            doesNotFit(i, QStringLiteral("valor %1 fora da faixa").arg(d.toString()));
        *reinterpret_cast<int32_t *>(p) = int32_t(r.value);
        break;
    case SQL_INT64: *reinterpret_cast<int64_t *>(p) = r.value; break;
    default: put(i, Value(d)); return;
    }
    *reinterpret_cast<short *>(inBuf() + s.nullOffset) = 0;
}

QString Statement::Private::paramLabel(int i) const
{
    for (auto it = paramPositions.constBegin(); it != paramPositions.constEnd(); ++it)
        if (it.value().contains(i))
            return it.key();
    return QStringLiteral("parâmetro %1").arg(i + 1);
}

void Statement::Private::requireCodePage(int i, const QString &text) const
{
    // The parameter's name is looked for only for a text refused.
    if (cp1252::canEncode(text))
        return;
    const QString fault = cp1252::fieldFault(text, paramLabel(i));
    if (!fault.isEmpty())
        conversion(fault, sql);
}

void Statement::Private::putText(int i, const QString &text)
{
    const Slot &s = in[i];
    requireCodePage(i, text);
    if (s.type != SQL_VARYING) {
        put(i, Value(text));
        return;
    }
    unsigned char *p = inBuf() + s.offset;
    unsigned written = 0;
    if (!encodeUtf8(text, p + 2, s.length, written))
        doesNotFit(i, QStringLiteral("texto com mais de %1 caracteres").arg(s.length / bytesPerChar(s.charset)));
    *reinterpret_cast<uint16_t *>(p) = uint16_t(written);
    *reinterpret_cast<short *>(inBuf() + s.nullOffset) = 0;
}

void Statement::Private::put(int i, const Value &v)
{
    if (v.isNull()) {
        setNullFlag(i);
        return;
    }
    const Slot &s = in[i];
    unsigned char *p = inBuf() + s.offset;
    switch (s.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (v.type() == Value::Type::Decimal || (s.scale < 0 && v.type() == Value::Type::String))
            putDecimal(i, v.toDecimal());
        else
            putInt(i, v.toInt());
        return;
    case SQL_FLOAT: *reinterpret_cast<float *>(p) = float(v.toDouble()); break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: *reinterpret_cast<double *>(p) = v.toDouble(); break;
    case SQL_VARYING:
        if (s.charset == kCharsetOctets) {
            const QByteArray b = v.toBytes();
            if (unsigned(b.size()) > s.length)
                doesNotFit(i, QStringLiteral("dado com mais de %1 bytes").arg(s.length));
            std::memcpy(p + 2, b.constData(), size_t(b.size()));
            *reinterpret_cast<uint16_t *>(p) = uint16_t(b.size());
            break;
        }
        if (v.type() == Value::Type::String) {
            putText(i, std::get<QString>(v.raw()));
            return;
        }
        putText(i, v.toString());
        return;
    case SQL_TYPE_DATE: {
        const QDate d = v.toDate();
        if (!d.isValid())
            doesNotFit(i, QStringLiteral("data inválida"));
        *reinterpret_cast<ISC_DATE *>(p) = encodeDate(d);
        break;
    }
    case SQL_TYPE_TIME: {
        const QTime t = v.toTime();
        if (!t.isValid())
            doesNotFit(i, QStringLiteral("hora inválida"));
        *reinterpret_cast<ISC_TIME *>(p) = encodeTime(t);
        break;
    }
    case SQL_TIMESTAMP: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            doesNotFit(i, QStringLiteral("data e hora inválidas"));
        auto *ts = reinterpret_cast<ISC_TIMESTAMP *>(p);
        ts->timestamp_date = encodeDate(dt.date());
        ts->timestamp_time = encodeTime(dt.time());
        break;
    }
    case SQL_BOOLEAN: *reinterpret_cast<FB_BOOLEAN *>(p) = v.toBool() ? FB_TRUE : FB_FALSE; break;
    case SQL_BLOB:
        if (s.subType == 1 && v.type() != Value::Type::Bytes) {
            const QString text = v.toString();
            requireCodePage(i, text);
            blobIn[i] = text.toUtf8();
        } else {
            blobIn[i] = v.toBytes();
        }
        break;
    case SQL_NULL:
        // "? IS NULL": only the indicator travels.
        break;
    default:
        doesNotFit(i, QStringLiteral("tipo de parâmetro não suportado (%1)").arg(s.type));
    }
    *reinterpret_cast<short *>(inBuf() + s.nullOffset) = 0;
}

void Statement::Private::beginTransaction()
{
    Firebird::IAttachment *a = att();
    if (Firebird::ITransaction *t = conn.transaction()) {
        tra = t;
        ownTra = false;
        return;
    }
    const auto &tpb = conn.d->autoTpb;
    tra = a->startTransaction(&st, unsigned(tpb.size()), tpb.data());
    check(st, sql);
    ownTra = true;
}

void Statement::Private::endTransaction(bool commit)
{
    if (ownTra && tra) {
        if (commit) {
            tra->commit(&st);
            if (st.failed()) {
                DbError e = makeError(st.get(), sql);
                releaseQuietly(tra, false);
                ownTra = false;
                throw e;
            }
            tra = nullptr;
        } else {
            releaseQuietly(tra, false);
        }
    }
    tra = nullptr;
    ownTra = false;
}

void Statement::Private::closeCursorQuietly()
{
    if (rs) {
        FbStatus s2;
        rs->close(&s2);
        if (s2.failed())
            rs->release();
        rs = nullptr;
    }
    hasRow = false;
}

void Statement::Private::writeBlobs()
{
    for (int i : blobParams) {
        if (!blobIn[i])
            continue;
        const QByteArray &data = *blobIn[i];
        auto *id = reinterpret_cast<ISC_QUAD *>(inBuf() + in[i].offset);
        Firebird::IBlob *b = att()->createBlob(&st, tra, id, 0, nullptr);
        check(st, sql);
        const char *p = data.constData();
        qsizetype left = data.size();
        while (left > 0) {
            const unsigned chunk = unsigned(std::min<qsizetype>(left, 32768));
            b->putSegment(&st, chunk, p);
            if (st.failed()) {
                DbError e = makeError(st.get(), sql);
                FbStatus s2;
                b->cancel(&s2);
                if (s2.failed())
                    b->release();
                throw e;
            }
            p += chunk;
            left -= chunk;
        }
        b->close(&st);
        check(st, sql);
    }
}

QByteArray Statement::Private::readBlob(int i) const
{
    auto *id = reinterpret_cast<ISC_QUAD *>(outBuf() + out[i].offset);
    if (!tra)
        usage(QStringLiteral("O campo binário %1 só pode ser lido dentro da transação.").arg(cols[i].name), sql);
    Firebird::IBlob *b = conn.attachment()->openBlob(&st, tra, id, 0, nullptr);
    check(st, sql);
    QByteArray data;
    char buffer[32768];
    for (;;) {
        unsigned got = 0;
        const int r = b->getSegment(&st, sizeof buffer, buffer, &got);
        if (st.failed()) {
            DbError e = makeError(st.get(), sql);
            FbStatus s2;
            b->close(&s2);
            if (s2.failed())
                b->release();
            throw e;
        }
        if (r == Firebird::IStatus::RESULT_NO_DATA)
            break;
        data.append(buffer, int(got));
    }
    b->close(&st);
    if (st.failed())
        b->release();
    return data;
}

void Statement::Private::loadBlobs()
{
    for (size_t i = 0; i < out.size(); ++i) {
        blobCache[i].reset();
        if (out[i].type == SQL_BLOB && *reinterpret_cast<short *>(outBuf() + out[i].nullOffset) == 0)
            blobCache[i] = readBlob(int(i));
    }
}

void Statement::Private::checkColumn(int i) const
{
    if (!hasRow)
        usage(QStringLiteral("Não há linha corrente para ler."), sql);
    if (i < 0 || i >= int(out.size()))
        usage(QStringLiteral("Coluna %1 não existe no resultado (há %2).").arg(i).arg(out.size()), sql);
}

Value Statement::Private::read(int i) const
{
    checkColumn(i);
    const Slot &s = out[i];
    const unsigned char *buf = outBuf();
    if (*reinterpret_cast<const short *>(buf + s.nullOffset))
        return Value();
    const unsigned char *p = buf + s.offset;
    switch (s.type) {
    case SQL_SHORT: {
        const int64_t v = *reinterpret_cast<const int16_t *>(p);
        return s.scale < 0 ? Value(Decimal{v, -s.scale}) : Value(v);
    }
    case SQL_LONG: {
        const int64_t v = *reinterpret_cast<const int32_t *>(p);
        return s.scale < 0 ? Value(Decimal{v, -s.scale}) : Value(v);
    }
    case SQL_INT64: {
        const int64_t v = *reinterpret_cast<const int64_t *>(p);
        return s.scale < 0 ? Value(Decimal{v, -s.scale}) : Value(v);
    }
    case SQL_FLOAT: return Value(double(*reinterpret_cast<const float *>(p)));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Value(*reinterpret_cast<const double *>(p));
    case SQL_TEXT: {
        if (s.charset == kCharsetOctets)
            return Value(QByteArray(reinterpret_cast<const char *>(p), int(s.length)));
        // CHAR comes padded to its byte length; the blanks at the end are padding.
        int len = int(s.length);
        while (len > 0 && p[len - 1] == ' ')
            --len;
        return Value(QString::fromUtf8(reinterpret_cast<const char *>(p), len));
    }
    case SQL_VARYING: {
        const uint16_t len = *reinterpret_cast<const uint16_t *>(p);
        if (s.charset == kCharsetOctets)
            return Value(QByteArray(reinterpret_cast<const char *>(p + 2), len));
        return Value(QString::fromUtf8(reinterpret_cast<const char *>(p + 2), len));
    }
    case SQL_TYPE_DATE: return Value(decodeDate(*reinterpret_cast<const ISC_DATE *>(p)));
    case SQL_TYPE_TIME: return Value(decodeTime(*reinterpret_cast<const ISC_TIME *>(p)));
    case SQL_TIMESTAMP: {
        const auto *ts = reinterpret_cast<const ISC_TIMESTAMP *>(p);
        return Value(QDateTime(decodeDate(ts->timestamp_date), decodeTime(ts->timestamp_time)));
    }
    case SQL_BOOLEAN: return Value(*reinterpret_cast<const FB_BOOLEAN *>(p) != FB_FALSE);
    case SQL_BLOB: {
        if (!blobCache[i])
            blobCache[i] = readBlob(i);
        if (s.subType == 1)
            return Value(QString::fromUtf8(*blobCache[i]));
        return Value(*blobCache[i]);
    }
    case SQL_NULL: return Value();
    default:
        conversion(QStringLiteral("Coluna %1: tipo não suportado (%2)").arg(cols[i].name).arg(s.type), sql);
    }
}

void Statement::Private::releaseAll()
{
    closeCursorQuietly();
    if (ownTra)
        releaseQuietly(tra, true);
    tra = nullptr;
    ownTra = false;
    conn.d->keepStatement(prepared, stmt);
    if (inMeta) {
        inMeta->release();
        inMeta = nullptr;
    }
    if (outMeta) {
        outMeta->release();
        outMeta = nullptr;
    }
}

Statement::Statement(Connection &c, const QString &sql) : d(std::make_unique<Private>(c))
{
    d->sql = sql;
    try {
        if (!c.inTransaction())
            c.reviveLinkIfLost();
        d->prepare();
    } catch (...) {
        d->releaseAll();
        throw;
    }
    c.d->statements.push_back(this);
}

Statement::~Statement()
{
    if (d->connGone)
        return;
    auto &list = d->conn.d->statements;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    try {
        if (d->rs)
            close();
    } catch (...) {
    }
    d->releaseAll();
}

QString Statement::sql() const { return d->sql; }
QString Statement::preparedSql() const { return d->prepared; }
Statement::Kind Statement::kind() const { return d->kind; }

int Statement::paramCount() const { return int(d->in.size()); }
const QStringList &Statement::paramNames() const { return d->paramNames; }
bool Statement::hasParam(const QString &name) const { return d->paramPositions.contains(name.toUpper()); }

const ColumnInfo &Statement::paramInfo(int index) const
{
    d->checkIndex(index);
    return d->inInfo[index];
}

const std::vector<ColumnInfo> &Statement::paramInfos() const { return d->inInfo; }

void Statement::bind(int index, const Value &v)
{
    d->checkIndex(index);
    d->put(index, v);
}

void Statement::bind(const QString &name, const Value &v)
{
    auto it = d->paramPositions.constFind(name.toUpper());
    if (it == d->paramPositions.constEnd())
        usage(QStringLiteral("Parâmetro :%1 não existe no comando.").arg(name), d->sql);
    for (int pos : *it)
        d->put(pos, v);
}

void Statement::setNull(int index)
{
    d->checkIndex(index);
    d->setNullFlag(index);
}

void Statement::setInt(int index, int64_t v)
{
    d->checkIndex(index);
    d->putInt(index, v);
}

void Statement::setMoney(int index, Money v)
{
    d->checkIndex(index);
    d->putDecimal(index, Decimal::fromMoney(v));
}

void Statement::setString(int index, const QString &v)
{
    d->checkIndex(index);
    d->putText(index, v);
}

void Statement::setDate(int index, const QDate &v)
{
    d->checkIndex(index);
    d->put(index, Value(v));
}

void Statement::clearBindings()
{
    for (int i = 0; i < int(d->in.size()); ++i)
        d->setNullFlag(i);
}

void Statement::execute()
{
    if (d->kind == Kind::Select) {
        open();
        return;
    }
    d->reviveIfLinkLost();
    if (!d->connGone) {
        // Writes a batch keeps waiting go first: with a procedure's call, in its request.
        if (StatementBatch *waiting = d->conn.d->waiting; waiting && waiting->sendWith(*this))
            return;
        d->conn.sendWaitingWrites();
    }
    close();
    Firebird::IAttachment *a = d->att();
    (void)a;
    d->beginTransaction();
    try {
        d->writeBlobs();
        d->stmt->execute(&d->st, d->tra, d->inMeta, d->inBuf(), d->outMeta, d->outMeta ? d->outBuf() : nullptr);
        check(d->st, d->sql, {}, d->conn.attachment());
        d->hasRow = d->outMeta != nullptr;
        if (d->hasRow && d->hasBlobOut)
            d->loadBlobs();   // before the short transaction ends
        d->endTransaction(true);
    } catch (...) {
        d->hasRow = false;
        d->endTransaction(false);
        throw;
    }
}

void Statement::executeLater()
{
    Connection &c = d->conn;
    if (d->connGone || !c.inTransaction() || !c.isRemote()) {
        execute();
        return;
    }
    if (!c.d->later)
        c.d->later = std::make_unique<StatementBatch>(c);
    c.d->later->add(*this);   // at once when it cannot wait
}

void Statement::open()
{
    d->reviveIfLinkLost();
    if (!d->connGone)
        d->conn.sendWaitingWrites();   // writes a batch keeps waiting go first
    close();
    d->att();
    if (!d->outMeta)
        usage(QStringLiteral("O comando não devolve linhas; use execute()."), d->sql);
    d->beginTransaction();
    try {
        d->writeBlobs();
        d->rs = d->stmt->openCursor(&d->st, d->tra, d->inMeta, d->inBuf(), d->outMeta, 0);
        check(d->st, d->sql, {}, d->conn.attachment());
    } catch (...) {
        d->rs = nullptr;
        d->endTransaction(false);
        throw;
    }
    d->hasRow = false;
}

bool Statement::next()
{
    if (!d->rs) {
        d->hasRow = false;
        return false;
    }
    const int r = d->rs->fetchNext(&d->st, d->outBuf());
    if (d->st.failed()) {
        DbError e = makeError(d->st.get(), d->sql, {}, d->conn.attachment());
        d->closeCursorQuietly();
        d->endTransaction(false);
        throw e;
    }
    if (r == Firebird::IStatus::RESULT_OK) {
        d->hasRow = true;
        if (d->hasBlobOut) {
            for (auto &b : d->blobCache)
                b.reset();
        }
        return true;
    }
    close();
    return false;
}

void Statement::close()
{
    if (d->rs) {
        d->rs->close(&d->st);
        if (d->st.failed()) {
            DbError e = makeError(d->st.get(), d->sql);
            d->rs->release();
            d->rs = nullptr;
            d->hasRow = false;
            d->endTransaction(false);
            throw e;
        }
        d->rs = nullptr;
        d->endTransaction(true);
    }
    d->hasRow = false;
}

bool Statement::isActive() const { return d->rs != nullptr; }

int64_t Statement::rowsAffected() const
{
    if (!d->stmt || d->connGone)
        return 0;
    const ISC_UINT64 n = d->stmt->getAffectedRecords(&d->st);
    check(d->st, d->sql);
    return int64_t(n);
}

int Statement::columnCount() const { return int(d->out.size()); }

QString Statement::columnName(int index) const { return column(index).name; }

const ColumnInfo &Statement::column(int index) const
{
    if (index < 0 || index >= int(d->cols.size()))
        usage(QStringLiteral("Coluna %1 não existe no resultado (há %2).").arg(index).arg(d->cols.size()), d->sql);
    return d->cols[index];
}

int Statement::columnIndex(const QString &name) const
{
    return d->colIndex.value(name.toUpper(), -1);
}

Value Statement::value(int index) const { return d->read(index); }

Value Statement::value(const QString &name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        usage(QStringLiteral("Coluna %1 não existe no resultado.").arg(name), d->sql);
    return d->read(i);
}

bool Statement::isNull(int index) const
{
    d->checkColumn(index);
    return *reinterpret_cast<const short *>(d->outBuf() + d->out[index].nullOffset) != 0;
}

void Statement::releaseHandles()
{
    d->releaseAll();
    d->hasRow = false;
}

void Statement::linkLost()
{
    d->revive = true;
    d->releaseAll();
    d->hasRow = false;
}

void Statement::connectionDestroyed()
{
    d->connGone = true;
}

void Statement::transactionEnding(void *tra)
{
    if (d->rs && !d->ownTra && d->tra == tra) {
        d->closeCursorQuietly();
        d->tra = nullptr;
    }
}

} // namespace db
