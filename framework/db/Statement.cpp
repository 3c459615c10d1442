#include "framework/db/Statement.h"
#include "framework/db/StatementBatch.h"
#include "framework/db/ConnectionPrivate.h"
#include "framework/db/FbStatus.h"
#include "framework/routines/Cp1252.h"

#include <QScopeGuard>
#include <QHash>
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

struct Slot
{
    unsigned type = 0;
    int subType = 0;
    int scale = 0;   // Firebird's (negative for decimals)
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned charset = 0;
};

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



// The BLR description of a message item of the statement's own metadata, and where that item
// lies in a message laid out as Firebird lays out BLR messages (each item at its type's
// alignment, its NULL indicator after it); false for a type not described here (blobs).
bool blrItem(const Slot &s, std::vector<unsigned char> &blr, unsigned &offset)
{
    unsigned align = 1, size = s.length;
    const auto word = [&blr](unsigned v) {
        blr.push_back(static_cast<unsigned char>(v & 0xFF));
        blr.push_back(static_cast<unsigned char>(v >> 8));
    };
    switch (s.type) {
    case SQL_VARYING: blr.push_back(blr_varying2); word(s.charset); word(s.length); align = 2; size = s.length + 2; break;
    case SQL_TEXT: blr.push_back(blr_text2); word(s.charset); word(s.length); break;
    case SQL_SHORT: blr.insert(blr.end(), {blr_short, static_cast<unsigned char>(s.scale)}); align = size = 2; break;
    case SQL_LONG: blr.insert(blr.end(), {blr_long, static_cast<unsigned char>(s.scale)}); align = size = 4; break;
    case SQL_INT64: blr.insert(blr.end(), {blr_int64, static_cast<unsigned char>(s.scale)}); align = size = 8; break;
    case SQL_FLOAT: blr.push_back(blr_float); align = size = 4; break;
    case SQL_DOUBLE: blr.push_back(blr_double); align = size = 8; break;
    case SQL_TYPE_DATE: blr.push_back(blr_sql_date); align = size = 4; break;
    case SQL_TYPE_TIME: blr.push_back(blr_sql_time); align = size = 4; break;
    case SQL_TIMESTAMP: blr.push_back(blr_timestamp); align = 4; size = 8; break;
    case SQL_BOOLEAN: blr.push_back(blr_bool); size = 1; break;
    default: return false;
    }
    blr.insert(blr.end(), {blr_short, 0});   // the NULL indicator
    offset = (offset + align - 1) / align * align;
    if (offset != s.offset || s.length > 0xFFFF)
        return false;
    offset = (offset + size + 1) / 2 * 2;
    if (offset != s.nullOffset)
        return false;
    offset += 2;
    return true;
}

// A stored name as BLR writes it (a byte of length, then the name); false for a name that is
// no plain identifier.
bool blrName(const QString &name, std::vector<unsigned char> &blr)
{
    const QByteArray n = name.toUpper().toLatin1();
    if (n.isEmpty() || n.size() > 63)
        return false;
    for (char c : n)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    blr.push_back(static_cast<unsigned char>(n.size()));
    blr.insert(blr.end(), n.begin(), n.end());
    return true;
}

} // namespace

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

// What a batch keeps of one statement's text: its pieces between markers and its parameters'
// declarations (empty when one cannot be declared: the statement then runs alone).
struct StatementShape
{
    QStringList pieces;
    QStringList types;
    QStringList outputs;   // a procedure's outputs: PSQL takes them into variables of their types
    bool usable = false;
};

struct Statement::Private
{
    Connection &conn;
    bool connGone = false;
    QString sql;
    QString prepared;
    Kind kind = Kind::Other;

    Firebird::IStatement *stmt = nullptr;
    Firebird::IMessageMetadata *inMeta = nullptr;
    Firebird::IMessageMetadata *outMeta = nullptr;
    std::vector<Slot> in, out;
    std::vector<uint64_t> inStore, outStore;   // 8-byte aligned message buffers
    std::vector<ColumnInfo> inInfo, cols;
    QHash<QString, int> colIndex;   // upper-case name -> first column with it
    QHash<QString, QVector<int>> paramPositions;
    QStringList paramNames;
    std::vector<int> blobParams;
    std::vector<std::optional<QByteArray>> blobIn;
    bool hasBlobOut = false;

    Firebird::IResultSet *rs = nullptr;
    Firebird::ITransaction *tra = nullptr;

    // The compiled first-row request (useFirstRowRequest): its message lengths, where its
    // "found" flag lies in the output message, and the row it read, waiting for next().
    Firebird::IRequest *firstRow = nullptr;
    bool firstRowTried = false;
    unsigned firstRowInLength = 0, firstRowOutLength = 0, firstRowFound = 0;
    bool firstRowPending = false;
    bool ownTra = false;
    bool hasRow = false;
    // Its handle went with a lost link (Connection.h): prepared again at the next run.
    bool revive = false;
    mutable std::vector<std::optional<QByteArray>> blobCache;
    mutable FbStatus st;
    std::shared_ptr<const StatementShape> batchShape;   // made by the first StatementBatch::add

    explicit Private(Connection &c) : conn(c) {}

    unsigned char *inBuf() { return reinterpret_cast<unsigned char *>(inStore.data()); }
    unsigned char *outBuf() const { return reinterpret_cast<unsigned char *>(const_cast<uint64_t *>(outStore.data())); }

    // A statement whose handle went with a lost link takes a new one from its text on the
    // attachment made again; the same text on the same database describes the same messages, so
    // what was bound stays bound.
    void reviveIfLinkLost()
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

    Firebird::IAttachment *att() const
    {
        Firebird::IAttachment *a = connGone ? nullptr : conn.attachment();
        if (!a || !stmt)
            usage(QStringLiteral("O comando não pode ser usado: a conexão foi fechada."), sql);
        return a;
    }

    void prepare()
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

    void readSlots(Firebird::IMessageMetadata *m, std::vector<Slot> &list, std::vector<ColumnInfo> *info)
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

    void setUpInputs()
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

    void setUpOutputs()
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

    void setNullFlag(int i)
    {
        *reinterpret_cast<short *>(inBuf() + in[i].nullOffset) = -1;
        if (in[i].type == SQL_BLOB)
            blobIn[i].reset();
    }

    void checkIndex(int i) const
    {
        if (i < 0 || i >= int(in.size()))
            usage(QStringLiteral("Parâmetro %1 não existe no comando (há %2).").arg(i).arg(in.size()), sql);
    }

    [[noreturn]] void doesNotFit(int i, const QString &what) const
    {
        conversion(QStringLiteral("Parâmetro %1: %2").arg(i).arg(what), sql);
    }

    void putInt(int i, int64_t v)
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

    void putDecimal(int i, const Decimal &d)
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

    // The name a refused value is told by: the parameter's, or its place for a "?".
    QString paramLabel(int i) const
    {
        for (auto it = paramPositions.constBegin(); it != paramPositions.constEnd(); ++it)
            if (it.value().contains(i))
                return it.key();
        return QStringLiteral("parâmetro %1").arg(i + 1);
    }

    // The database's texts are code page 1252: a character outside it is refused here, in
    // Portuguese, before the engine would answer "Cannot transliterate character". The screens
    // check their typed texts first, naming the field; this is the last guard of every value.
    void requireCodePage(int i, const QString &text) const
    {
        // The parameter's name is looked for only for a text refused.
        if (cp1252::canEncode(text))
            return;
        const QString fault = cp1252::fieldFault(text, paramLabel(i));
        if (!fault.isEmpty())
            conversion(fault, sql);
    }

    void putText(int i, const QString &text)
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

    void put(int i, const Value &v)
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

    void beginTransaction()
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

    // Ends the statement's own short transaction; the connection's is left alone.
    void endTransaction(bool commit)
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

    void closeCursorQuietly()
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

    void writeBlobs()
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

    QByteArray readBlob(int i) const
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

    void loadBlobs()
    {
        for (size_t i = 0; i < out.size(); ++i) {
            blobCache[i].reset();
            if (out[i].type == SQL_BLOB && *reinterpret_cast<short *>(outBuf() + out[i].nullOffset) == 0)
                blobCache[i] = readBlob(int(i));
        }
    }

    void checkColumn(int i) const
    {
        if (!hasRow)
            usage(QStringLiteral("Não há linha corrente para ler."), sql);
        if (i < 0 || i >= int(out.size()))
            usage(QStringLiteral("Coluna %1 não existe no resultado (há %2).").arg(i).arg(out.size()), sql);
    }

    Value read(int i) const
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

    void releaseAll()
    {
        closeCursorQuietly();
        firstRowPending = false;
        freeQuietly(firstRow);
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
};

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
    if (d->firstRow) {
        openFirstRow();
        return;
    }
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

void Statement::openFirstRow()
{
    d->beginTransaction();
    try {
        d->firstRow->startAndSend(&d->st, d->tra, 0, 0, d->firstRowInLength, d->inBuf());
        check(d->st, d->sql, {}, d->conn.attachment());
        d->firstRow->receive(&d->st, 0, 1, d->firstRowOutLength, d->outBuf());
        check(d->st, d->sql, {}, d->conn.attachment());
    } catch (...) {
        FbStatus s2;
        d->firstRow->unwind(&s2, 0);   // a failed request is never left running in the transaction
        d->endTransaction(false);
        throw;
    }
    // The request has ended: nothing is left to read in the statement's own transaction.
    d->endTransaction(true);
    d->firstRowPending = *reinterpret_cast<const short *>(d->outBuf() + d->firstRowFound) != 0;
    d->hasRow = false;
}

bool Statement::next()
{
    if (!d->rs) {
        d->hasRow = d->firstRowPending;
        d->firstRowPending = false;
        return d->hasRow;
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
    d->firstRowPending = false;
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

bool Statement::isActive() const { return d->rs != nullptr || d->firstRowPending; }

bool Statement::useFirstRowRequest(const QString &table, const QStringList &paramColumns)
{
    if (d->firstRow || d->firstRowTried)
        return d->firstRow != nullptr;
    d->firstRowTried = true;
    Firebird::IAttachment *a = d->connGone ? nullptr : d->conn.attachment();
    if (!a || !d->stmt || d->kind != Kind::Select || !d->outMeta || d->hasBlobOut || d->in.empty()
        || paramColumns.size() != qsizetype(d->in.size()) || d->in.size() > 0x7FFF || d->out.size() > 0x7FFF)
        return false;
    const auto word = [](std::vector<unsigned char> &b, unsigned v) {
        b.push_back(static_cast<unsigned char>(v & 0xFF));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    std::vector<unsigned char> tableName;
    if (!blrName(table, tableName))
        return false;

    // Message 0: the statement's parameters as it describes them (value, NULL indicator).
    // Message 1: its columns alike, then the "found" flag.
    std::vector<unsigned char> blr{blr_version5, blr_begin, blr_message, 0};
    word(blr, unsigned(d->in.size() * 2));
    unsigned inLength = 0;
    for (const Slot &s : d->in)
        if (!blrItem(s, blr, inLength))
            return false;
    blr.insert(blr.end(), {blr_message, 1});
    word(blr, unsigned(d->out.size() * 2 + 1));
    unsigned outLength = 0;
    for (const Slot &s : d->out)
        if (!blrItem(s, blr, outLength))
            return false;
    const unsigned found = outLength;
    blr.insert(blr.end(), {blr_short, 0});
    const unsigned foundParam = unsigned(d->out.size() * 2);

    blr.insert(blr.end(), {blr_receive, 0, blr_begin, blr_assignment, blr_literal, blr_short, 0, 0, 0,
                           blr_parameter, 1});
    word(blr, foundParam);
    // FOR the rows of the table WITH every column equal to its value ...
    blr.insert(blr.end(), {blr_label, 0, blr_for, blr_rse, 1, blr_relation});
    blr.insert(blr.end(), tableName.begin(), tableName.end());
    blr.insert(blr.end(), {0, blr_boolean});
    for (int i = 0; i < paramColumns.size(); ++i) {
        if (i + 1 < paramColumns.size())
            blr.push_back(blr_and);
        blr.insert(blr.end(), {blr_eql, blr_field, 0});
        if (!blrName(paramColumns[i], blr))
            return false;
        // ... the value taken as the column's own type, character set and collation, as the
        // statement's parameter is: the same comparison, the same index.
        blr.insert(blr.end(), {blr_cast, blr_column_name, blr_domain_type_of});
        blr.insert(blr.end(), tableName.begin(), tableName.end());
        if (!blrName(paramColumns[i], blr))
            return false;
        blr.insert(blr.end(), {blr_parameter2, 0});
        word(blr, unsigned(i * 2));
        word(blr, unsigned(i * 2 + 1));
    }
    blr.insert(blr.end(), {blr_end, blr_begin});
    // ... the first row's columns go out, and the search stops there.
    for (size_t j = 0; j < d->out.size(); ++j) {
        const ColumnInfo &c = d->cols[j];
        if (c.field.isEmpty() || c.relation.compare(table, Qt::CaseInsensitive) != 0)
            return false;
        blr.insert(blr.end(), {blr_assignment, blr_field, 0});
        if (!blrName(c.field, blr))
            return false;
        blr.insert(blr.end(), {blr_parameter2, 1});
        word(blr, unsigned(j * 2));
        word(blr, unsigned(j * 2 + 1));
    }
    blr.insert(blr.end(), {blr_assignment, blr_literal, blr_short, 0, 1, 0, blr_parameter, 1});
    word(blr, foundParam);
    blr.insert(blr.end(), {blr_leave, 0, blr_end, blr_send, 1, blr_begin, blr_end, blr_end, blr_end, blr_eoc});

    FbStatus st;
    Firebird::IRequest *r = a->compileRequest(&st, unsigned(blr.size()), blr.data());
    if (st.failed() || !r)
        return false;   // the cursor stays: same rows, only slower
    d->firstRow = r;
    d->firstRowInLength = inLength;
    d->firstRowOutLength = found + 2;
    d->firstRowFound = found;
    const size_t words = (d->firstRowOutLength + 7) / 8 + 1;
    if (d->outStore.size() < words)
        d->outStore.resize(words, 0);
    return true;
}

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


// ---------------------------------------------------------------- StatementBatch

namespace {

// The declaration of a block's parameter of the slot's very type ("" when it has none we can
// declare exactly: blobs, arrays and the like run alone).
QString declaredType(const Slot &s)
{
    const auto charsetOf = [](unsigned id, int &bytesPerChar) -> const char * {
        bytesPerChar = 1;
        switch (id & 0xFF) {
        case 0: return "NONE";
        case 1: return "OCTETS";
        case 2: return "ASCII";
        case 3: bytesPerChar = 3; return "UNICODE_FSS";
        case 4: bytesPerChar = 4; return "UTF8";
        case 21: return "ISO8859_1";
        case 52: return "WIN1252";
        default: return nullptr;
        }
    };
    const auto numeric = [&](int digits, const char *plain) {
        return s.scale < 0 ? QStringLiteral("NUMERIC(%1,%2)").arg(digits).arg(-s.scale) : QString::fromLatin1(plain);
    };
    switch (s.type) {
    case SQL_SHORT: return numeric(4, "SMALLINT");
    case SQL_LONG: return numeric(9, "INTEGER");
    case SQL_INT64: return numeric(18, "BIGINT");
    case SQL_FLOAT: return QStringLiteral("FLOAT");
    case SQL_DOUBLE: return QStringLiteral("DOUBLE PRECISION");
    case SQL_TYPE_DATE: return QStringLiteral("DATE");
    case SQL_TYPE_TIME: return QStringLiteral("TIME");
    case SQL_TIMESTAMP: return QStringLiteral("TIMESTAMP");
    case SQL_BOOLEAN: return QStringLiteral("BOOLEAN");
    case SQL_VARYING:
    case SQL_TEXT: {
        int bytes = 1;
        const char *cs = charsetOf(s.charset, bytes);
        if (!cs || s.length == 0 || s.length % unsigned(bytes) != 0)
            return {};
        return QStringLiteral("%1(%2) CHARACTER SET %3")
            .arg(s.type == SQL_VARYING ? QLatin1String("VARCHAR") : QLatin1String("CHAR"))
            .arg(s.length / unsigned(bytes))
            .arg(QLatin1String(cs));
    }
    default: return {};
    }
}

bool sameSlot(const Slot &a, const Slot &b)
{
    return a.type == b.type && a.subType == b.subType && a.scale == b.scale && a.length == b.length
           && (a.type != SQL_VARYING && a.type != SQL_TEXT ? true : (a.charset & 0xFF) == (b.charset & 0xFF));
}

// The bytes a parameter's value takes in a message (a VARCHAR's two length bytes included).
unsigned valueBytes(const Slot &s) { return s.type == SQL_VARYING ? s.length + 2 : s.length; }

// A statement's text cut at its '?' markers (outside literals, quoted names and comments).
QStringList cutAtMarkers(const QString &sql)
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

// Limits of one block: the engine takes statements and messages of up to 64 KB.
constexpr qsizetype kBlockTextMax = 30000;
constexpr unsigned kBlockMessageMax = 30000;
constexpr size_t kBlockParamsMax = 600;
constexpr int kBlocksKept = 64;

// What statements add to a block, against its limits: their text (with a declaration per
// parameter), their input messages and their parameters.
struct BlockLoad
{
    qsizetype text = 0;
    unsigned message = 0;
    size_t params = 0;

    BlockLoad &operator+=(const BlockLoad &o)
    {
        text += o.text;
        message += o.message;
        params += o.params;
        return *this;
    }
    bool within() const { return text <= kBlockTextMax && message <= kBlockMessageMax && params <= kBlockParamsMax; }
};

// A statement's text cut at its markers with its parameters' (and a procedure's outputs')
// declarations, made once per text and connection.
template <class StatementPrivate>
std::shared_ptr<const StatementShape> shapeOf(StatementPrivate &p,
                                              std::map<QString, std::shared_ptr<const StatementShape>> &known)
{
    if (!p.batchShape) {
        if (auto it = known.find(p.prepared); it != known.end()) {
            p.batchShape = it->second;
            return p.batchShape;
        }
        auto sh = std::make_shared<StatementShape>();
        sh->pieces = cutAtMarkers(p.prepared);
        sh->usable = sh->pieces.size() == qsizetype(p.in.size()) + 1;
        for (const Slot &slot : p.in) {
            const QString t = declaredType(slot);
            sh->usable = sh->usable && !t.isEmpty();
            sh->types << t;
        }
        if (p.kind == Statement::Kind::ExecProcedure)
            for (const Slot &slot : p.out) {
                const QString t = declaredType(slot);
                sh->usable = sh->usable && !t.isEmpty();
                sh->outputs << t;
            }
        // Kept while the connection is open; a few hundred texts at most.
        if (known.size() >= 512)
            known.clear();
        known.emplace(p.prepared, sh);
        p.batchShape = std::move(sh);
    }
    return p.batchShape;
}

} // namespace

struct StatementBatch::Entry
{
    QString sql;                        // as given: a run alone is the statement itself
    std::shared_ptr<const StatementShape> shape;
    std::vector<Slot> params;
    std::vector<uint64_t> bytes;        // the input message as bound
    unsigned messageLength = 0;
    // Left waiting under a WritesWait: told of this write's failure before it is raised.
    std::shared_ptr<const WritesWait::Failed> failed;

    BlockLoad load() const { return {sql.size() + qsizetype(params.size()) * 48, messageLength, params.size()}; }
};

struct StatementBatch::Shape
{
    std::vector<std::shared_ptr<const StatementShape>> parts;   // kept: the key holds their addresses
    std::shared_ptr<Statement> block;   // null: the engine described it otherwise, run alone
};

StatementBatch::StatementBatch(Connection &c) : m_conn(c) {}

StatementBatch::~StatementBatch()
{
    // Only a batch with writes waiting is known to the connection.
    if (!m_queue.empty() && m_conn.d && m_conn.d->waiting == this)
        m_conn.d->waiting = nullptr;
}

int StatementBatch::waiting() const { return int(m_queue.size()); }

void StatementBatch::clear()
{
    m_queue.clear();
    if (m_conn.d->waiting == this)
        m_conn.d->waiting = nullptr;
}

void StatementBatch::add(Statement &s)
{
    Statement::Private &p = *s.d;
    const bool canWait = &p.conn == &m_conn && !p.connGone && p.stmt && m_conn.inTransaction() && !m_sending
                         && p.blobParams.empty() && !p.in.empty()
                         && ((p.kind == Statement::Kind::ExecProcedure)
                             || ((p.kind == Statement::Kind::Insert || p.kind == Statement::Kind::Update
                                  || p.kind == Statement::Kind::Delete)
                                 && !p.outMeta));
    std::shared_ptr<const StatementShape> shape;
    if (canWait)
        shape = shapeOf(p, m_conn.d->shapes);
    if (!shape || !shape->usable) {
        flush();
        s.execute();
        return;
    }
    if (StatementBatch *other = m_conn.d->waiting; other && other != this) {
        // What another batch keeps waiting goes ahead of this one's executions, in its request.
        if (m_queue.empty() && !other->m_sending) {
            m_queue = std::move(other->m_queue);
            other->m_queue.clear();
            m_conn.d->waiting = nullptr;
        } else {
            other->flush();
        }
    }
    Entry e;
    e.sql = p.sql;
    e.shape = std::move(shape);
    e.params = p.in;
    e.bytes = p.inStore;
    e.messageLength = unsigned(p.inStore.size() * sizeof(uint64_t));
    // A write belongs to the WritesWait it was made under, and to no other: the writes another
    // part of the save left waiting (the header's insert, the change log) keep theirs when they
    // join this batch's request, so that a refused header is never told as a tax line's fault.
    if (m_conn.d->writesWait > 0)
        e.failed = m_conn.d->writesWaitFailed;
    m_queue.push_back(std::move(e));
    m_conn.d->waiting = this;
}

void StatementBatch::send()
{
    if (m_queue.empty() || m_sending)
        return;
    Connection::Private &c = *m_conn.d;
    // Under a WritesWait over a server the writes move to the connection's own waiting writes
    // (this batch's owner may clear it at once): they go with the next request, this batch's or
    // another's. Once a WritesWait left writes waiting in a transaction, the sends after it in
    // the same transaction wait as well (the next parts of the same save): they all reach the
    // server together with the first request that is not a write, the commit's at the latest.
    // Only the batch whose writes are the ones waiting can move them without changing their order.
    if ((c.writesWait > 0 || c.writesWaitingInTransaction) && m_conn.inTransaction() && m_conn.isRemote()
        && c.later.get() != this && c.waiting == this
        && !(c.later && (c.later->m_sending || !c.later->m_queue.empty()))) {
        if (!c.later)
            c.later = std::make_unique<StatementBatch>(m_conn);
        StatementBatch &later = *c.later;
        for (Entry &e : m_queue)
            later.m_queue.push_back(std::move(e));
        m_queue.clear();
        c.waiting = &later;
        c.writesWaitingInTransaction = true;
        return;
    }
    flush();
}

void StatementBatch::flush()
{
    if (m_queue.empty() || m_sending)
        return;
    m_sending = true;
    if (m_conn.d->waiting == this)
        m_conn.d->waiting = nullptr;
    try {
        size_t from = 0;
        while (from < m_queue.size()) {
            size_t to = from;
            BlockLoad load;
            while (to < m_queue.size()) {
                BlockLoad more = load;
                more += m_queue[to].load();
                if (to > from && !more.within())
                    break;
                load = more;
                ++to;
            }
            sendRange(from, to);
            from = to;
        }
    } catch (...) {
        m_queue.clear();
        m_sending = false;
        throw;
    }
    m_queue.clear();
    m_sending = false;
}

Statement &StatementBatch::single(const QString &sql)
{
    auto it = m_singles.find(sql);
    if (it == m_singles.end()) {
        if (m_singles.size() > kBlocksKept)
            m_singles.clear();
        it = m_singles.insert(sql, std::make_shared<Statement>(m_conn, sql));
    }
    return **it;
}

Statement &StatementBatch::boundAlone(const Entry &e)
{
    Statement &s = single(e.sql);
    if (s.d->inStore.size() != e.bytes.size())
        throw DbError(DbError::Kind::Usage, QStringLiteral("O comando mudou de parâmetros."), e.sql);
    s.d->inStore = e.bytes;
    return s;
}

void StatementBatch::runAlone(const Entry &e)
{
    Statement &s = boundAlone(e);
    ++m_requests;
    try {
        s.execute();
    } catch (const DbError &error) {
        if (e.failed && *e.failed)
            (*e.failed)(error);
        // Sent while a WritesWait of another part is on: the part running now did not make it.
        if (m_conn.d->writesWait > 0 && e.failed != m_conn.d->writesWaitFailed)
            throw error.asEarlierWrite();
        throw;
    }
}

namespace {

// The text of an EXECUTE BLOCK made of statements in their order: each statement's pieces with
// its parameters named P<k> (the block's inputs) and its outputs returned into variables O<o>,
// or, for the statement whose outputs the block hands back, into the block's outputs R<j>.
struct BlockText
{
    QString declarations, variables, body, returns;
    int inputs = 0;
    int kept = 0;

    void add(const StatementShape &sh, bool returned)
    {
        for (qsizetype j = 0; j < sh.types.size(); ++j) {
            if (inputs > 0)
                declarations += QLatin1String(", ");
            declarations += QStringLiteral("P%1 %2 = ?").arg(inputs).arg(sh.types[j]);
            body += sh.pieces[j];
            body += QStringLiteral(":P%1").arg(inputs);
            ++inputs;
        }
        body += sh.pieces.last();
        for (qsizetype j = 0; j < sh.outputs.size(); ++j) {
            QString name;
            if (returned) {
                name = QStringLiteral("R%1").arg(j);
                returns += (j ? QStringLiteral(", ") : QString()) + name + QLatin1Char(' ') + sh.outputs[j];
            } else {
                name = QStringLiteral("O%1").arg(kept++);
                variables += QStringLiteral("DECLARE VARIABLE %1 %2;\n").arg(name, sh.outputs[j]);
            }
            body += (j == 0 ? QStringLiteral(" RETURNING_VALUES :") : QStringLiteral(", :")) + name;
        }
        body += QLatin1String(";\n");
    }
};

} // namespace

void StatementBatch::sendRange(size_t from, size_t to)
{
    if (to - from == 1) {
        runAlone(m_queue[from]);
        return;
    }
    Statement *block = blockOf(from, to);
    if (!block) {
        for (size_t i = from; i < to; ++i)
            runAlone(m_queue[i]);
        return;
    }
    try {
        ++m_requests;
        block->execute();
    } catch (const DbError &) {
        // The failed block left nothing done: run them one by one, the failing one telling its
        // own error.
        for (size_t i = from; i < to; ++i)
            runAlone(m_queue[i]);
    }
}

bool StatementBatch::fitsOneRequest() const
{
    if (m_queue.empty() || m_sending)
        return false;
    BlockLoad load;
    for (const Entry &e : m_queue)
        load += e.load();
    return m_queue.size() == 1 || load.within();
}

bool StatementBatch::sendAtOnce()
{
    if (!fitsOneRequest())
        return false;
    m_sending = true;   // what the statement's own run would send first is this
    const auto sent = qScopeGuard([this] { m_sending = false; });
    try {
        Statement *target = m_queue.size() == 1 ? &boundAlone(m_queue.front()) : blockOf(0, m_queue.size());
        if (!target)
            return false;
        ++m_requests;
        target->execute();
    } catch (const DbError &) {
        return false;
    }
    m_queue.clear();
    if (m_conn.d->waiting == this)
        m_conn.d->waiting = nullptr;
    return true;
}

Statement *StatementBatch::blockOf(size_t from, size_t to)
{
    // A block is known by the statements it runs, in their order: the same ones make the same
    // text (the statements' shapes live as long as a block that names them).
    QByteArray key;
    key.reserve(qsizetype((to - from) * sizeof(void *)));
    for (size_t i = from; i < to; ++i) {
        const StatementShape *sh = m_queue[i].shape.get();
        key.append(reinterpret_cast<const char *>(&sh), sizeof sh);
    }
    auto it = m_blocks.find(key);
    if (it == m_blocks.end()) {
        BlockText t;
        auto shape = std::make_shared<Shape>();
        for (size_t i = from; i < to; ++i) {
            shape->parts.push_back(m_queue[i].shape);
            t.add(*m_queue[i].shape, false);
        }
        const int k = t.inputs;
        const QString text = QStringLiteral("EXECUTE BLOCK (") + t.declarations + QStringLiteral(")\nAS\n") + t.variables
                             + QStringLiteral("BEGIN\n") + t.body + QStringLiteral("END");
        if (m_blocks.size() >= kBlocksKept)
            m_blocks.clear();
        try {
            auto block = std::make_shared<Statement>(m_conn, text);
            ++m_requests;
            // Only a block whose parameters the engine describes as the statements' own takes
            // their bytes as they are.
            bool same = block->d->in.size() == size_t(k) && block->d->blobParams.empty();
            size_t at = 0;
            for (size_t i = from; i < to && same; ++i)
                for (const Slot &s : m_queue[i].params)
                    same = same && sameSlot(s, block->d->in[at++]);
            if (same)
                shape->block = std::move(block);
        } catch (const DbError &) {
            // Not made into a block (a statement PSQL does not take): they run alone.
        }
        it = m_blocks.insert(key, std::move(shape));
    }
    Statement *block = (*it)->block.get();
    if (!block)
        return nullptr;
    Statement::Private &b = *block->d;
    unsigned char *dst = b.inBuf();
    size_t at = 0;
    for (size_t i = from; i < to; ++i) {
        const Entry &e = m_queue[i];
        const auto *src = reinterpret_cast<const unsigned char *>(e.bytes.data());
        for (const Slot &s : e.params) {
            const Slot &t = b.in[at++];
            std::memcpy(dst + t.nullOffset, src + s.nullOffset, sizeof(short));
            std::memcpy(dst + t.offset, src + s.offset, valueBytes(s));
        }
    }
    return block;
}

bool StatementBatch::sendWith(Statement &s)
{
    Statement::Private &p = *s.d;
    if (m_queue.empty() || m_sending || &p.conn != &m_conn || p.connGone || !p.stmt || p.firstRow
        || p.kind != Statement::Kind::ExecProcedure || !m_conn.inTransaction() || !p.blobParams.empty() || p.hasBlobOut
        || (p.outMeta && p.out.empty()))
        return false;
    const std::shared_ptr<const StatementShape> tail = shapeOf(p, m_conn.d->shapes);
    if (!tail || !tail->usable)
        return false;
    // It goes along only when all of it fits in one block.
    BlockLoad load{p.sql.size() + qsizetype(p.in.size() + p.out.size()) * 48,
                   unsigned(p.inStore.size() * sizeof(uint64_t)), p.in.size()};
    for (const Entry &e : m_queue)
        load += e.load();
    if (!load.within())
        return false;

    m_sending = true;
    if (m_conn.d->waiting == this)
        m_conn.d->waiting = nullptr;
    struct Done
    {
        StatementBatch &b;
        ~Done()
        {
            b.m_queue.clear();
            b.m_sending = false;
        }
    } done{*this};

    // Known by the statements it runs, the call's last (its outputs are the block's).
    QByteArray key;
    for (const Entry &e : m_queue) {
        const StatementShape *sh = e.shape.get();
        key.append(reinterpret_cast<const char *>(&sh), sizeof sh);
    }
    key.append('>');
    {
        const StatementShape *sh = tail.get();
        key.append(reinterpret_cast<const char *>(&sh), sizeof sh);
    }
    auto it = m_blocks.find(key);
    if (it == m_blocks.end()) {
        BlockText t;
        auto shape = std::make_shared<Shape>();
        for (const Entry &e : m_queue) {
            shape->parts.push_back(e.shape);
            t.add(*e.shape, false);
        }
        shape->parts.push_back(tail);
        t.add(*tail, true);
        const int k = t.inputs;
        const QString &returns = t.returns;
        QString blockText = QStringLiteral("EXECUTE BLOCK (") + t.declarations + QStringLiteral(")\n");
        if (!returns.isEmpty())
            blockText += QStringLiteral("RETURNS (") + returns + QStringLiteral(")\n");
        // A block with outputs is a cursor: its one row is the call's outputs.
        blockText += QStringLiteral("AS\n") + t.variables + QStringLiteral("BEGIN\n") + t.body
                     + (returns.isEmpty() ? QString() : QStringLiteral("SUSPEND;\n")) + QStringLiteral("END");
        if (m_blocks.size() >= kBlocksKept)
            m_blocks.clear();
        try {
            auto block = std::make_shared<Statement>(m_conn, blockText);
            ++m_requests;
            // Only a block whose parameters and outputs the engine describes as the statements'
            // own takes and gives their bytes as they are.
            bool same = block->d->in.size() == size_t(k) && block->d->blobParams.empty()
                        && block->d->out.size() == p.out.size() && !block->d->hasBlobOut;
            size_t at = 0;
            for (size_t i = 0; i < m_queue.size() && same; ++i)
                for (const Slot &sl : m_queue[i].params)
                    same = same && sameSlot(sl, block->d->in[at++]);
            for (size_t i = 0; i < p.in.size() && same; ++i)
                same = sameSlot(p.in[i], block->d->in[at++]);
            for (size_t i = 0; i < p.out.size() && same; ++i)
                same = sameSlot(p.out[i], block->d->out[i]);
            if (same)
                shape->block = std::move(block);
        } catch (const DbError &) {
            // Not made into a block: what waits runs alone, then the call.
        }
        it = m_blocks.insert(key, std::move(shape));
    }
    Statement *block = (*it)->block.get();
    bool sent = false;
    if (block) {
        Statement::Private &b = *block->d;
        unsigned char *dst = b.inBuf();
        size_t at = 0;
        auto copyIn = [&](const std::vector<Slot> &slotList, const unsigned char *src) {
            for (const Slot &sl : slotList) {
                const Slot &t = b.in[at++];
                std::memcpy(dst + t.nullOffset, src + sl.nullOffset, sizeof(short));
                std::memcpy(dst + t.offset, src + sl.offset, valueBytes(sl));
            }
        };
        for (const Entry &e : m_queue)
            copyIn(e.params, reinterpret_cast<const unsigned char *>(e.bytes.data()));
        copyIn(p.in, p.inBuf());
        try {
            ++m_requests;
            if (block->kind() == Statement::Kind::Select) {
                block->open();
                const bool row = block->next();
                for (size_t i = 0; i < p.out.size(); ++i) {
                    const Slot &from = b.out[i], &to = p.out[i];
                    if (row) {
                        std::memcpy(p.outBuf() + to.nullOffset, b.outBuf() + from.nullOffset, sizeof(short));
                        std::memcpy(p.outBuf() + to.offset, b.outBuf() + from.offset, valueBytes(to));
                    } else {
                        *reinterpret_cast<short *>(p.outBuf() + to.nullOffset) = -1;
                    }
                }
                // The writes are done once the block has run, a row or not.
                sent = true;
                block->close();
            } else {
                block->execute();
                sent = true;
            }
        } catch (const DbError &) {
            // The failed block left nothing done: each runs by itself below.
        }
        if (sent) {
            for (auto &c : p.blobCache)
                c.reset();
            p.hasRow = p.outMeta != nullptr;
            return true;
        }
    }
    for (const Entry &e : m_queue)
        runAlone(e);
    return false;
}

void Connection::sendWaitingWrites()
{
    if (d && d->waiting && !d->waiting->m_sending)
        d->waiting->flush();
}

WritesWait::WritesWait(Connection &c, Failed failed) : m_conn(c), m_previous(c.d->writesWaitFailed)
{
    ++c.d->writesWait;
    if (failed)
        c.d->writesWaitFailed = std::make_shared<const Failed>(std::move(failed));
}

WritesWait::~WritesWait()
{
    if (!m_conn.d)
        return;
    --m_conn.d->writesWait;
    m_conn.d->writesWaitFailed = std::move(m_previous);
}

} // namespace db
