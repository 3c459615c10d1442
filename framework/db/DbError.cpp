/*
 * Builds DbError from Firebird status vectors and gives the process one shared set of the
 * library's entry points. makeError walks the vector for GDS codes, OS error numbers and the
 * number of a conflicting transaction. It then formats the engine's text, derives the SQL code and
 * chooses a kind, putting a Portuguese sentence before the engine's text for several kinds. raise,
 * usage and conversion throw the result, and lostLinks counts lost-connection errors for every
 * connection.
 */
#include "framework/db/DbError.h"
#include "framework/db/FbStatus.h"

#include <QByteArray>
#include <atomic>
#include <cerrno>
#include <vector>

namespace db {

DbError::DbError(Kind kind, const QString &message, const QString &sql, int sqlCode, QVector<long> gdsCodes)
    : std::runtime_error(message.toStdString()),
      m_kind(kind),
      m_message(message),
      m_sql(sql),
      m_sqlCode(sqlCode),
      m_gds(std::move(gdsCodes))
{
}

// isc_not_valid counts as a violation here, although ReadConstraintRefusal gives it no kind of its
// own.
bool DbError::isConstraintViolation() const
{
    for (long c : m_gds) {
        if (c == isc_unique_key_violation || c == isc_no_dup || c == isc_foreign_key
            || c == isc_check_constraint || c == isc_not_valid)
            return true;
    }
    return false;
}

bool DbError::isUserException() const
{
    return hasGdsCode(isc_except);
}

// The copy keeps the kind, message and codes; only the SQL text changes.
DbError DbError::withSql(const QString &sql) const
{
    return DbError(m_kind, m_message, sql, m_sqlCode, m_gds);
}

// The three conflict kinds get a fixed sentence in place of the engine's text; every other kind
// returns the message makeError composed.
QString DbError::userMessage() const
{
    switch (m_kind) {
    case Kind::LockConflict:
        return QStringLiteral("O registro está sendo alterado por outro usuário e não pôde ser gravado. "
                              "Tente gravar novamente em alguns instantes.");
    case Kind::Deadlock:
        return QStringLiteral("A gravação entrou em conflito com a de outro usuário. "
                              "Tente gravar novamente em alguns instantes.");
    case Kind::UpdateConflict:
        return QStringLiteral("O registro foi alterado por outro usuário ao mesmo tempo e não pôde ser gravado. "
                              "Tente gravar novamente.");
    case Kind::ConnectionLost:
        return ConnectionLostMessage();
    default:
        return m_message;
    }
}

QString ConnectionLostMessage()
{
    return QStringLiteral("A conexão com o servidor do banco de dados foi perdida e a operação não foi concluída: "
                          "nada dela foi gravado. A conexão será aberta de novo na próxima ação; tente novamente.");
}

namespace detail {

// makeError raises it on each lost-connection error; connections compare it with the count they
// saw last (seenLostLinks) to know they must check their own link.
std::atomic<unsigned> lostLinks{0};

namespace {
// The members are set up in declaration order, and util and provider both need master, so master
// must stay first.
struct MasterHolder
{
    Firebird::IMaster *master = Firebird::fb_get_master_interface();
    Firebird::IUtil *util = master->getUtilInterface();
    Firebird::IProvider *provider = master->getDispatcher();
};
MasterHolder &holder()
{
    // A function-local static, built once on first use and thread-safe under C++11.
    static MasterHolder h;
    return h;
}
} // namespace

Firebird::IMaster *master() { return holder().master; }
Firebird::IUtil *util() { return holder().util; }
Firebird::IProvider *provider() { return holder().provider; }

namespace {
// Whether a transaction is still running, from the database's list of active transactions.
bool transactionActive(Firebird::IAttachment *att, int64_t id)
{
    const unsigned char items[] = {isc_info_active_transactions, isc_info_end};
    // The remote protocol carries the buffer length in 16 bits.
    std::vector<unsigned char> buf(32000);
    FbStatus st;
    att->getInfo(&st, sizeof items, items, unsigned(buf.size()), buf.data());
    if (st.failed())
        return false;
    // Each entry is a tag byte, a two-byte length, then the value: a 4-byte id advances seven
    // bytes. The walk stops at any other tag (isc_info_end) or a length running past the buffer. A
    // failed getInfo answers false, which makes makeError choose UpdateConflict.
    for (size_t i = 0; i + 3 <= buf.size();) {
        const unsigned char item = buf[i];
        if (item != isc_info_active_transactions)
            break;
        const int len = int(isc_portable_integer(&buf[i + 1], 2));
        if (i + 3 + size_t(len) > buf.size())
            break;
        if (int64_t(isc_portable_integer(&buf[i + 3], short(len))) == id)
            return true;
        i += 3 + size_t(len);
    }
    return false;
}
} // namespace

DbError makeError(Firebird::CheckStatusWrapper *status, const QString &sql, const QString &context,
                  Firebird::IAttachment *att)
{
    QVector<long> gds;
    QVector<long> osErrors;
    int64_t concurrentTransaction = -1;
    const intptr_t *v = status->getErrors();
    // Entries are mostly type and value pairs, but isc_arg_cstring takes three slots (type,
    // length, pointer). After a GDS code the walk steps only two, so the code's own arguments are
    // met next as entries of their own.
    for (int i = 0; v[i] != isc_arg_end;) {
        const intptr_t arg = v[i];
        if (arg == isc_arg_gds) {
            gds.append(long(v[i + 1]));
            // The number comes as a number or, being 48 bits wide, as text.
            if (v[i + 1] == isc_concurrent_transaction && v[i + 2] == isc_arg_number)
                concurrentTransaction = int64_t(v[i + 3]);
            else if (v[i + 1] == isc_concurrent_transaction && v[i + 2] == isc_arg_string)
                concurrentTransaction = QByteArray(reinterpret_cast<const char *>(v[i + 3])).toLongLong();
            i += 2;
        } else if (arg == isc_arg_cstring) {
            i += 3;
        } else {
            if (arg == isc_arg_unix)
                osErrors.append(long(v[i + 1]));
            i += 2;
        }
    }

    char buffer[2048];
    // n is the length written; each line of the engine's text becomes a "; "-separated part of one
    // line.
    const unsigned n = util()->formatStatus(buffer, sizeof buffer, status);
    QString fbText = QString::fromUtf8(buffer, int(n)).trimmed();
    fbText.replace(QLatin1Char('\n'), QLatin1String("; "));

    // Copy the vector into the legacy array that isc_sqlcode reads.
    ISC_STATUS_ARRAY legacy = {};
    {
        int i = 0;
        // At most ISC_STATUS_LENGTH - 1 entries are copied, and an end marker always follows, so a
        // longer vector is cut rather than overrun.
        for (; i < ISC_STATUS_LENGTH - 1 && v[i] != isc_arg_end; ++i)
            legacy[i] = v[i];
        legacy[i] = isc_arg_end;
    }
    const int sqlCode = int(isc_sqlcode(legacy));

    // The branches below are tried in order and the first match wins.
    auto has = [&](long c) { return gds.contains(c); };
    DbError::Kind kind = DbError::Kind::General;
    QString ours = context;
    // A lock time-out also lists "deadlock" and "update conflict": the lock is the cause.
    if (has(isc_lock_conflict) || has(isc_lock_timeout)) {
        kind = DbError::Kind::LockConflict;
    } else if (has(isc_update_conflict)) {
        // Firebird 3 gives the same codes whether the other transaction still holds the row
        // (we waited the lock timeout, or did not wait) or committed a newer version of it.
        kind = att && concurrentTransaction >= 0 && transactionActive(att, concurrentTransaction)
                   ? DbError::Kind::LockConflict
                   : DbError::Kind::UpdateConflict;
    } else if (has(isc_deadlock)) {
        kind = DbError::Kind::Deadlock;
    } else if (has(isc_network_error) || has(isc_net_read_err) || has(isc_net_write_err) || has(isc_conn_lost)
               || has(isc_lost_db_connection) || has(isc_att_shutdown) || has(isc_shutdown)) {
        kind = DbError::Kind::ConnectionLost;
        if (ours.isEmpty())   // an open that failed keeps its own sentence
            ours = ConnectionLostMessage();
        // Every connection to a server asks at its next action whether its link is the one
        // that broke (Connection.h, "A lost link").
        ++lostLinks;
    } else if (has(isc_login)) {
        kind = DbError::Kind::LoginFailed;
        ours = QStringLiteral("Usuário ou senha do banco de dados inválidos.");
    } else if (has(isc_io_error) && osErrors.contains(ENOENT)) {
        kind = DbError::Kind::DatabaseMissing;
        ours = QStringLiteral("Banco de dados não encontrado.");
    } else if (has(isc_transliteration_failed)) {
        // A text outside code page 1252 that some path let through: said in Portuguese too.
        kind = DbError::Kind::Conversion;
        ours = QStringLiteral("Um texto tem caracteres que o banco de dados não aceita (fora da página de código 1252).");
    } else if (fbText.contains(QLatin1String("already opened"), Qt::CaseInsensitive)) {
        kind = DbError::Kind::DatabaseInUse;
        ours = QStringLiteral("O banco de dados está em uso por outro programa.");
    }

    // With a sentence of our own, the engine's text follows it, as in "Banco de dados não
    // encontrado. I/O error ..."; with neither a sentence nor a context, the engine's text stands
    // alone.
    QString message = ours.isEmpty() ? fbText : ours + QLatin1Char(' ') + fbText;
    return DbError(kind, message, sql, sqlCode, gds);
}

void raise(Firebird::CheckStatusWrapper *status, const QString &sql, const QString &context,
           Firebird::IAttachment *att)
{
    throw makeError(status, sql, context, att);
}

void usage(const QString &message, const QString &sql)
{
    throw DbError(DbError::Kind::Usage, message, sql);
}

void conversion(const QString &message, const QString &sql)
{
    throw DbError(DbError::Kind::Conversion, message, sql);
}

} // namespace detail
} // namespace db
