// Statement::useFirstRowRequest: a SELECT that a caller reads only the first row of, run as a
// request compiled from BLR that stops at the first row the same index search finds, instead of a
// cursor. Measured (embedded, 50,000 rows, a look-up by an indexed pair of columns, 7 rounds of
// 20,000, medians): in the connection's transaction 12.3 us a look-up against 17.0 us by the cursor
// (1.39 times faster, about 5 us saved); in a short transaction of its own 376 against 421 us, the
// transaction's own cost dominating (1.12, within the rounds' spread). No benchmark of bench/ reaches
// it: the register saves send their duplicate checks with the insert, and the look-ups it serves
// (an edited record's duplicate check) come once per save, whose milliseconds hide the 5 us.
//
// VT_FIRST_ROW_REQUEST=0 in the environment turns it off (every such SELECT runs as a cursor), to
// measure it again.

#include "framework/db/StatementPrivate.h"

#include <QByteArray>

namespace db {

using namespace detail;

namespace {

// Read once: whether the requests are compiled at all (VT_FIRST_ROW_REQUEST=0: never).
bool firstRowRequestsOn()
{
    static const bool on = qEnvironmentVariable("VT_FIRST_ROW_REQUEST") != QLatin1String("0");
    return on;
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

bool Statement::useFirstRowRequest(const QString &table, const QStringList &paramColumns)
{
    if (d->firstRow || d->firstRowTried)
        return d->firstRow != nullptr;
    d->firstRowTried = true;
    if (!firstRowRequestsOn())
        return false;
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

} // namespace db
