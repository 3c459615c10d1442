#include "framework/db/Connection.h"
#include "framework/db/ConnectionPrivate.h"
#include "framework/db/FbStatus.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/db/StatementBatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QRegularExpression>
#include <QFileInfo>
#include <QScopeGuard>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace db {

using namespace detail;



std::vector<unsigned char> detail::buildTpb(const TransactionOptions &o)
{
    FbStatus st;
    Firebird::IXpbBuilder *b = util()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
    check(st);
    if (o.isolation == TransactionOptions::Isolation::Snapshot) {
        b->insertTag(&st, isc_tpb_concurrency);
    } else {
        b->insertTag(&st, isc_tpb_read_committed);
        b->insertTag(&st, isc_tpb_rec_version);
    }
    b->insertTag(&st, o.readOnly ? isc_tpb_read : isc_tpb_write);
    if (o.wait) {
        b->insertTag(&st, isc_tpb_wait);
        if (o.lockTimeout > 0)
            b->insertInt(&st, isc_tpb_lock_timeout, o.lockTimeout);
    } else {
        b->insertTag(&st, isc_tpb_nowait);
    }
    check(st);
    const unsigned char *p = b->getBuffer(&st);
    std::vector<unsigned char> out(p, p + b->getBufferLength(&st));
    b->dispose();
    return out;
}


int PageCachePages(int pageCacheMb, const PageCacheSizing &sizing)
{
    if (pageCacheMb < 0 || sizing.pageSize <= 0)
        return 0;
    const qint64 page = sizing.pageSize;
    qint64 bytes = 0;
    if (pageCacheMb > 0) {
        bytes = qint64(pageCacheMb) * 1024 * 1024;
        if (sizing.physicalBytes > 0)
            bytes = std::min(bytes, sizing.physicalBytes / 2);
    } else {
        if (sizing.databaseBytes <= 0)
            return 0;
        bytes = std::min(sizing.databaseBytes / 2, qint64(kMaxAutoPageCacheMb) * 1024 * 1024);
        if (sizing.physicalBytes > 0)
            bytes = std::min(bytes, sizing.physicalBytes / 8);
        if (bytes / page <= kEngineDefaultPageBuffers)
            return 0;
    }
    return int(std::clamp<qint64>(bytes / page, 1, kMaxPageBuffers));
}

bool IsServerPath(const QString &database)
{
    // A one-letter prefix is a drive ("C:\\..."), not a host.
    return database.indexOf(QLatin1Char(':')) > 1;
}

PageCacheSizing PageCacheSizingOf(const QString &database)
{
    PageCacheSizing s;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageBytes > 0)
        s.physicalBytes = qint64(pages) * pageBytes;
    // "host:path" or "host/port:path" names a server; only one on this machine has a file we see.
    QString path = database;
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    if (IsServerPath(database)) {
        const QString host = database.left(colon).section(QLatin1Char('/'), 0, 0).toLower();
        if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") && host != QLatin1String("::1"))
            return s;
        path = database.mid(colon + 1);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;   // an alias, or a file this user may not read: the size stays unknown
    s.databaseBytes = f.size();
    // The header page: its type (1) in the first byte, the page size as a little-endian 16-bit
    // number at byte 16.
    const QByteArray head = f.read(18);
    if (head.size() == 18 && head[0] == 1) {
        const int size = quint8(head[16]) | (quint8(head[17]) << 8);
        if (size >= 1024 && size <= 32768 && (size & (size - 1)) == 0)
            s.pageSize = size;
    }
    return s;
}

Connection::Connection() : d(std::make_unique<Private>()) {}

Connection::~Connection()
{
    try {
        close();
    } catch (...) {
    }
    // Statements that outlive the connection become inert instead of touching freed memory.
    for (Statement *s : d->statements)
        s->connectionDestroyed();
}

void Connection::open(const ConnectParams &params)
{
    if (d->att)
        usage(QStringLiteral("A conexão já está aberta (%1).").arg(d->params.database));
    const QByteArray path = params.database.toUtf8();
    std::vector<unsigned char> dpb = d->dpb(params, nullptr, -1, true);
    Firebird::IAttachment *att = provider()->attachDatabase(&d->status, path.constData(), unsigned(dpb.size()), dpb.data());
    if (d->status.failed()) {
        // A page cache the engine would not set (a read-only file, a user who may not change the
        // database's settings) must not keep the database closed: once more without asking.
        const DbError e = makeError(d->status.get(), {}, QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(params.database));
        const std::vector<unsigned char> plain = d->dpb(params, nullptr);
        if (plain == dpb || e.isDatabaseMissing() || e.isLoginFailed() || e.isDatabaseInUse())
            throw e;
        att = provider()->attachDatabase(&d->status, path.constData(), unsigned(plain.size()), plain.data());
        if (d->status.failed())
            raise(d->status.get(), {}, QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(params.database));
    }
    d->att = att;
    d->params = params;
}

void Connection::create(const ConnectParams &params, const CreateOptions &options)
{
    if (d->att)
        usage(QStringLiteral("A conexão já está aberta (%1).").arg(d->params.database));
    const std::vector<unsigned char> dpb = d->dpb(params, &options);
    const QByteArray path = params.database.toUtf8();
    Firebird::IAttachment *att = provider()->createDatabase(&d->status, path.constData(), unsigned(dpb.size()), dpb.data());
    if (d->status.failed())
        raise(d->status.get(), {}, QStringLiteral("Não foi possível criar o banco de dados %1.").arg(params.database));
    d->att = att;
    d->params = params;
}

void Connection::setForcedWrites(const ConnectParams &params, bool on)
{
    if (d->att)
        usage(QStringLiteral("A conexão já está aberta (%1).").arg(d->params.database));
    const std::vector<unsigned char> dpb = d->dpb(params, nullptr, on ? 1 : 0);
    const QByteArray path = params.database.toUtf8();
    Firebird::IAttachment *att = provider()->attachDatabase(&d->status, path.constData(), unsigned(dpb.size()), dpb.data());
    if (d->status.failed())
        raise(d->status.get(), {}, QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(params.database));
    att->detach(&d->status);
    if (d->status.failed()) {
        DbError e = makeError(d->status.get());
        att->release();
        throw e;
    }
}

void Connection::close()
{
    d->linkLost = false;
    if (!d->att)
        return;
    if (d->waiting)
        d->waiting->clear();
    d->releaseAttachmentState();
    d->att->detach(&d->status);
    if (d->status.failed()) {
        // The attachment is gone either way (a broken link); let go of the handle.
        DbError e = makeError(d->status.get());
        d->att->release();
        d->att = nullptr;
        throw e;
    }
    d->att = nullptr;
}

void Connection::reviveLinkIfLost()
{
    // Inside a transaction the link is the transaction's: a lost one fails it, and the caller
    // rolls back before anything else reaches the server.
    if (inTransaction())
        return;
    if (d->linkLost) {
        reattach();
        return;
    }
    const unsigned lost = detail::lostLinks.load();
    if (!d->att || d->seenLostLinks == lost)
        return;
    d->seenLostLinks = lost;
    if (!isRemote())
        return;
    d->att->ping(&d->status);
    if (!d->status.failed())
        return;
    // Gone: what hung on the attachment is let go of without asking the server, and every
    // statement takes a new handle when it runs next.
    if (d->waiting)
        d->waiting->clear();
    for (Statement *s : d->statements)
        s->linkLost();
    d->releaseAttachmentState();
    d->att->release();
    d->att = nullptr;
    d->linkLost = true;
    reattach();
}

void Connection::reattach()
{
    const ConnectParams params = d->params;
    try {
        open(params);
    } catch (const DbError &e) {
        // Still out of reach: told as the lost link it is, and tried again at the next action.
        throw DbError(DbError::Kind::ConnectionLost, ConnectionLostMessage() + QLatin1Char(' ') + e.message(), {},
                      e.sqlCode(), e.gdsCodes());
    }
    d->linkLost = false;
    d->seenLostLinks = detail::lostLinks.load();
}

void Connection::dropDatabase()
{
    if (!d->att)
        usage(QStringLiteral("A conexão não está aberta."));
    d->releaseAttachmentState();
    d->att->dropDatabase(&d->status);
    if (d->status.failed()) {
        DbError e = makeError(d->status.get());
        throw e;
    }
    d->att = nullptr;
}

// A connection whose link was lost is still open: it attaches again at its next action.
bool Connection::isOpen() const { return d->att != nullptr || d->linkLost; }

namespace {
// One number of the attachment's information items (isc_info_...): item, 2-byte length, then the
// value, little-endian whatever the machine.
qint64 attachmentNumber(Firebird::IAttachment *att, detail::FbStatus &status, unsigned char item)
{
    const unsigned char items[] = {item, isc_info_end};
    unsigned char buf[64] = {};
    att->getInfo(&status, sizeof items, items, sizeof buf, buf);
    check(status);
    if (buf[0] != item)
        return 0;
    const int length = buf[1] | (buf[2] << 8);
    qint64 v = 0;
    for (int i = std::min(length, 8) - 1; i >= 0; --i)
        v = (v << 8) | buf[3 + i];
    return v;
}
} // namespace

int Connection::pageBuffers()
{
    if (!d->att)
        usage(QStringLiteral("A conexão não está aberta."));
    return int(attachmentNumber(d->att, d->status, isc_info_num_buffers));
}

bool Connection::forcedWrites()
{
    if (!d->att)
        usage(QStringLiteral("A conexão não está aberta."));
    return attachmentNumber(d->att, d->status, isc_info_forced_writes) != 0;
}

QStringList Connection::validate(const ConnectParams &params)
{
    detail::FbStatus st;
    const auto builder = [&](unsigned kind) {
        Firebird::IXpbBuilder *b = detail::util()->getXpbBuilder(&st, kind, nullptr, 0);
        check(st);
        return b;
    };
    Firebird::IXpbBuilder *attach = builder(Firebird::IXpbBuilder::SPB_ATTACH);
    if (!params.user.isEmpty())
        attach->insertString(&st, isc_spb_user_name, params.user.toUtf8().constData());
    if (!params.password.isEmpty())
        attach->insertString(&st, isc_spb_password, params.password.toUtf8().constData());
    check(st);
    Firebird::IService *svc = provider()->attachServiceManager(
        &st, "service_mgr", attach->getBufferLength(&st), attach->getBuffer(&st));
    attach->dispose();
    if (st.failed())
        raise(st.get(), {}, QStringLiteral("Não foi possível validar o banco de dados %1.").arg(params.database));
    const auto release = qScopeGuard([&] {
        detail::FbStatus quiet;
        svc->detach(&quiet);
        if (quiet.failed())
            svc->release();
    });
    Firebird::IXpbBuilder *start = builder(Firebird::IXpbBuilder::SPB_START);
    start->insertTag(&st, isc_action_svc_repair);
    start->insertString(&st, isc_spb_dbname, params.database.toUtf8().constData());
    start->insertInt(&st, isc_spb_options, isc_spb_rpr_validate_db | isc_spb_rpr_full);
    check(st);
    // A run that found faults ends with an error of the validation's own messages (those of
    // gfix, facility 3 of the engine's codes: "Summary of validation errors", the counts): its
    // parts are the findings. Any other error is the validation's own failure.
    QStringList lines;
    const auto findings = [&] {
        const DbError e = makeError(st.get(), {}, QStringLiteral("Não foi possível validar o banco de dados %1.")
                                                      .arg(params.database));
        bool found = false;
        for (const auto code : e.gdsCodes())
            found = found || (long(code) & ~0xFFFFL) == 0x14030000L;
        if (!found)
            throw e;
        for (QString part : makeError(st.get()).message().split(QLatin1Char(';'))) {
            part = part.trimmed();
            while (part.startsWith(QLatin1Char('-')))
                part = part.mid(1).trimmed();
            if (!part.isEmpty())
                lines.append(part.simplified());
        }
        return lines;
    };
    // The embedded engine validates within the start; a server, while the report is read.
    svc->start(&st, start->getBufferLength(&st), start->getBuffer(&st));
    start->dispose();
    if (st.failed())
        return findings();
    // The report, a line a query, until an empty line says it ended.
    const unsigned char items[] = {isc_info_svc_line};
    for (;;) {
        unsigned char buf[4096] = {};
        svc->query(&st, 0, nullptr, sizeof items, items, sizeof buf, buf);
        if (st.failed())
            return findings();
        if (buf[0] != isc_info_svc_line)
            break;
        const int length = buf[1] | (buf[2] << 8);
        if (length == 0)
            break;
        const QString line = QString::fromUtf8(reinterpret_cast<const char *>(buf + 3), std::min(length, int(sizeof buf) - 3)).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString Connection::database() const { return d->params.database; }
const ConnectParams &Connection::params() const { return d->params; }
bool Connection::inTransaction() const { return d->tra != nullptr || d->traPending; }

bool Connection::isRemoteDatabase(const QString &database)
{
    // A local path is "/dir/file" or "C:\dir\file"; a server's names its host before a colon
    // ("host:", "host/port:", "inet://host/..." and "\\host\..." alike).
    const QString d = database.trimmed();
    if (d.startsWith(QLatin1String("\\\\"))
        || (d.startsWith(QLatin1String("inet"), Qt::CaseInsensitive) && d.contains(QLatin1String("://"))))
        return true;
    if (d.startsWith(QLatin1Char('/')))
        return false;
    const qsizetype colon = d.indexOf(QLatin1Char(':'));
    return colon > 1 && !d.left(colon).contains(QLatin1Char('\\'));
}

bool Connection::isRemote() const { return isRemoteDatabase(d->params.database); }

int64_t Connection::nextKeyOf(const QString &generator)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Z][A-Z0-9_$]{0,62}$"));
    if (!plainName.match(generator).hasMatch())
        usage(QStringLiteral("Nome de gerador inválido: %1").arg(generator));
    auto it = d->keysAhead.find(generator);
    if (it != d->keysAhead.end() && it->first <= it->second)
        return it->first++;
    reviveLinkIfLost();
    const int step = isRemote() ? kKeysAhead : 1;
    // A generator is outside transactions: over a server, with no transaction of this
    // connection's on the server yet, the numbers are asked for in the kept one (one request),
    // the writes waiting left waiting (the numbers do not depend on them), and a save that
    // wanted them stays a single request.
    const bool kept = isRemote() && !d->tra && d->keepWriteThrough({});
    StatementBatch *waitingWrites = nullptr;
    if (kept) {
        d->tra = d->writeThrough;
        waitingWrites = std::exchange(d->waiting, nullptr);
    }
    const auto back = qScopeGuard([&] {
        if (kept) {
            d->tra = nullptr;
            d->waiting = waitingWrites;
        }
    });
    Statement take(*this, QStringLiteral("SELECT GEN_ID(%1, %2) FROM RDB$DATABASE").arg(generator).arg(step));
    take.open();
    if (!take.next())
        usage(QStringLiteral("O gerador %1 não deu número.").arg(generator));
    const int64_t last = take.value(0).toInt();
    take.close();
    if (step > 1)
        d->keysAhead.insert(generator, {last - step + 2, last});
    return last - step + 1;
}

void Connection::startTransaction(const TransactionOptions &options)
{
    reviveLinkIfLost();
    if (!d->att)
        usage(QStringLiteral("A conexão não está aberta."));
    if (inTransaction())
        usage(QStringLiteral("Já existe uma transação aberta nesta conexão."));
    d->writesWaitingInTransaction = false;
    if (isRemote() && options.isolation == TransactionOptions::Isolation::ReadCommitted && !options.readOnly) {
        if (options.committedAsItRuns) {
            // Reads may go in the saves' kept transaction: it differs from theirs only in failing
            // at once on a locked row instead of waiting for it, and a read meets no lock.
            TransactionOptions noWait = options;
            noWait.wait = false;
            const std::vector<unsigned char> alike = buildTpb(noWait);
            if (d->keepWriteThrough(buildTpb(options), &alike)) {
                d->tra = d->writeThrough;
                d->traKept = true;
                return;
            }
        }
        // It reaches the server with its first statement; a save whose writes all wait for
        // the commit never sends it (see commit()).
        d->traPending = true;
        d->pendingOptions = options;
        return;
    }
    const std::vector<unsigned char> tpb = buildTpb(options);
    Firebird::ITransaction *t = d->att->startTransaction(&d->status, unsigned(tpb.size()), tpb.data());
    check(d->status);
    d->tra = t;
}

void Connection::commit()
{
    if (!inTransaction())
        usage(QStringLiteral("Não há transação aberta para confirmar."));
    if (d->traKept) {
        // Its statements committed themselves; what waits goes now and does the same.
        sendWaitingWrites();   // a failure leaves the transaction open, for the caller to roll back
        d->endStatementsOf(d->tra);
        d->transactionEnded();
        return;
    }
    if (d->traPending) {
        // Nothing of it has reached the server: its writes waiting, if any, go in one request
        // that commits them; when they cannot, it starts the ordinary way.
        if (!d->waiting || d->commitThroughKept()) {
            d->transactionEnded();
            return;
        }
        d->activeTransaction();
    }
    sendWaitingWrites();   // a failure leaves the transaction open, for the caller to roll back
    d->endStatementsOf(d->tra);
    d->tra->commit(&d->status);
    // A failed commit leaves the transaction open: the caller decides to roll it back.
    check(d->status);
    d->transactionEnded();
}

void Connection::rollback()
{
    if (!inTransaction())
        usage(QStringLiteral("Não há transação aberta para desfazer."));
    if (d->waiting)
        d->waiting->clear();
    if (d->traPending) {
        d->transactionEnded();   // nothing of it reached the server
        return;
    }
    if (d->traKept) {
        // What ran is committed; the kept transaction ends with whatever it may still hold.
        d->endStatementsOf(d->tra);
        d->transactionEnded();
        d->endWriteThrough(false);
        return;
    }
    d->endStatementsOf(d->tra);
    d->tra->rollback(&d->status);
    if (d->status.failed()) {
        // The server has lost the transaction (a broken link): forget it all the same.
        DbError e = makeError(d->status.get());
        d->tra->release();
        d->transactionEnded();
        throw e;
    }
    d->transactionEnded();
}

void Connection::setAutoTransactionOptions(const TransactionOptions &options)
{
    d->autoTpb = buildTpb(options);
    d->autoOptions = options;
}

const TransactionOptions &Connection::autoTransactionOptions() const { return d->autoOptions; }

void Connection::executeImmediate(const QString &sql)
{
    reviveLinkIfLost();
    if (!d->att)
        usage(QStringLiteral("A conexão não está aberta."), sql);
    sendWaitingWrites();
    const QByteArray text = sql.toUtf8();
    const bool changesObjects = detail::StatementPool::changesObjects(sql);
    if (changesObjects)
        d->objectsChanging();   // and again once it has run (below)
    const auto changed = qScopeGuard([changesObjects] {
        if (changesObjects)
            detail::StatementPool::objectsChanged();
    });
    if (Firebird::ITransaction *tra = d->activeTransaction()) {
        d->att->execute(&d->status, tra, unsigned(text.size()), text.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        check(d->status, sql, {}, d->att);
        return;
    }
    Firebird::ITransaction *t = d->att->startTransaction(&d->status, unsigned(d->autoTpb.size()), d->autoTpb.data());
    check(d->status, sql);
    // A failed statement or commit takes its own transaction back (the handle let go of when the
    // rollback fails too).
    const auto abandon = [t] {
        FbStatus st2;
        t->rollback(&st2);
        if (st2.failed())
            t->release();
    };
    d->att->execute(&d->status, t, unsigned(text.size()), text.constData(), 3, nullptr, nullptr, nullptr, nullptr);
    if (d->status.failed()) {
        DbError e = makeError(d->status.get(), sql, {}, d->att);
        abandon();
        throw e;
    }
    t->commit(&d->status);
    if (d->status.failed()) {
        DbError e = makeError(d->status.get(), sql);
        abandon();
        throw e;
    }
}

const ProcedureInfo &Connection::procedureInfo(const QString &name)
{
    return *sharedProcedureInfo(name);
}

std::shared_ptr<const ProcedureInfo> Connection::sharedProcedureInfo(const QString &name)
{
    const QString key = name.trimmed().toUpper();
    auto it = d->procedures.find(key);
    if (it != d->procedures.end())
        return it->second;
    auto info = std::make_shared<ProcedureInfo>();
    {
        Statement q(*this,
                    QStringLiteral("SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_TYPE FROM RDB$PROCEDURES "
                                   "WHERE UPPER(TRIM(RDB$PROCEDURE_NAME)) = ? AND RDB$PACKAGE_NAME IS NULL"));
        q.bind(0, key);
        q.open();
        if (!q.next())
            usage(QStringLiteral("Procedimento não encontrado no banco de dados: %1").arg(name));
        info->name = q.value(0).toString();
        info->selectable = q.value(1).toInt() == 1;
        q.close();
    }
    {
        Statement q(*this,
                    QStringLiteral(
                        "SELECT PP.RDB$PARAMETER_NAME, PP.RDB$PARAMETER_TYPE, PP.RDB$PARAMETER_NUMBER, "
                        "F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_SCALE, F.RDB$FIELD_LENGTH, "
                        "F.RDB$CHARACTER_LENGTH, COALESCE(PP.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0), "
                        "F.RDB$CHARACTER_SET_ID "
                        "FROM RDB$PROCEDURE_PARAMETERS PP "
                        "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE "
                        "WHERE PP.RDB$PROCEDURE_NAME = ? AND PP.RDB$PACKAGE_NAME IS NULL "
                        "ORDER BY PP.RDB$PARAMETER_TYPE, PP.RDB$PARAMETER_NUMBER"));
        q.bind(0, info->name);
        for (q.open(); q.next();) {
            ProcedureParam p;
            p.name = q.value(0).toString();
            ColumnInfo &c = p.type;
            c.name = p.name;
            c.field = p.name;
            c.relation = info->name;
            const int64_t ftype = q.value(3).toInt();
            const int64_t sub = q.value(4).toInt();
            const int scale = -int(q.value(5).toInt());
            c.length = int(q.value(6).toInt());
            c.nullable = q.value(8).toInt() == 0;
            switch (ftype) {
            case 7: c.type = scale > 0 ? ColumnInfo::Type::Numeric : ColumnInfo::Type::Smallint; break;
            case 8: c.type = scale > 0 ? ColumnInfo::Type::Numeric : ColumnInfo::Type::Integer; break;
            case 16: c.type = scale > 0 ? ColumnInfo::Type::Numeric : ColumnInfo::Type::Bigint; break;
            case 10: c.type = ColumnInfo::Type::Float; break;
            case 27: c.type = ColumnInfo::Type::Double; break;
            case 14: c.type = ColumnInfo::Type::Char; break;
            case 37: c.type = ColumnInfo::Type::Varchar; break;
            case 12: c.type = ColumnInfo::Type::Date; break;
            case 13: c.type = ColumnInfo::Type::Time; break;
            case 35: c.type = ColumnInfo::Type::Timestamp; break;
            case 23: c.type = ColumnInfo::Type::Boolean; break;
            case 261: c.type = sub == 1 ? ColumnInfo::Type::TextBlob : ColumnInfo::Type::Blob; break;
            default: c.type = ColumnInfo::Type::Other; break;
            }
            if (c.type == ColumnInfo::Type::Numeric)
                c.scale = scale;
            if (c.type == ColumnInfo::Type::Char || c.type == ColumnInfo::Type::Varchar) {
                if (!q.value(7).isNull())
                    c.length = int(q.value(7).toInt());
                c.binaryText = q.value(9).toInt() == 1;
            }
            const bool output = q.value(1).toInt() == 1;
            QList<ProcedureParam> &list = output ? info->outputs : info->inputs;
            p.position = int(list.size());
            list.append(p);
        }
    }
    auto [pos, _] = d->procedures.emplace(key, std::move(info));
    return pos->second;
}

void Connection::clearProcedureCache()
{
    d->calls.clear();
    d->procedures.clear();
    detail::StatementPool::objectsChanged();
    d->statementPool.clear();
    d->shapes.clear();
}

ProcedureCall &Connection::keptProcedureCall(const QString &name)
{
    // The name as kept (trimmed, upper case) is found as it is; another spelling is made so first.
    auto it = d->calls.find(name);
    if (it != d->calls.end())
        return *it->second;
    const QString key = name.trimmed().toUpper();
    it = d->calls.find(key);
    if (it == d->calls.end())
        it = d->calls.emplace(key, std::make_shared<ProcedureCall>(*this, name)).first;
    return *it->second;
}

Firebird::IStatement *Connection::Private::prepareStatement(const QString &text, const QString &sql)
{
    if (StatementPool::changesObjects(text))
        objectsChanging();
    else if (Firebird::IStatement *kept = statementPool.take(text)) {
        statementPool.handOut(kept);
        return kept;
    }
    const QByteArray utf8 = text.toUtf8();
    FbStatus st;
    Firebird::ITransaction *own = nullptr;
    activeTransaction();   // a pending transaction prepares in itself
    if (!tra) {
        // A read-only transaction leaves nothing to write at its end.
        static const std::vector<unsigned char> tpb = [] {
            TransactionOptions o;
            o.readOnly = true;
            return buildTpb(o);
        }();
        own = att->startTransaction(&st, unsigned(tpb.size()), tpb.data());
        check(st, sql);
    }
    Firebird::IStatement *s = att->prepare(&st, own ? own : tra, unsigned(utf8.size()), utf8.constData(), 3,
                                           Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    if (st.failed()) {
        DbError e = makeError(st.get(), sql);
        releaseQuietly(own, false);
        throw e;
    }
    releaseQuietly(own, true);
    statementPool.handOut(s);
    return s;
}

void Connection::Private::keepStatement(const QString &text, Firebird::IStatement *&statement)
{
    if (!att) {
        freeQuietly(statement);
        return;
    }
    Firebird::IStatement *s = std::exchange(statement, nullptr);
    if (s)
        statementPool.keep(text, s);
}

Firebird::IAttachment *Connection::attachment() const { return d->att; }
Firebird::ITransaction *Connection::transaction() const { return d->activeTransaction(); }

bool Connection::Private::keepWriteThrough(std::vector<unsigned char> tpb, const std::vector<unsigned char> *readAlike)
{
    const bool spent = writeThrough && (writeThroughAge.hasExpired(kWriteThroughMs) || writeThroughUses >= kWriteThroughUses);
    const bool other = writeThrough && !tpb.empty() && tpb != writeThroughTpb
                       && !(readAlike && *readAlike == writeThroughTpb);
    if (other && !spent && readAlike)
        return false;
    if (spent || other)
        endWriteThrough();
    if (writeThrough)
        return true;
    if (tpb.empty())
        tpb = buildTpb(traPending ? pendingOptions : autoOptions);
    std::vector<unsigned char> committing = tpb;
    committing.push_back(isc_tpb_autocommit);
    FbStatus st;
    Firebird::ITransaction *t = att->startTransaction(&st, unsigned(committing.size()), committing.data());
    if (st.failed())
        return false;
    writeThrough = t;
    writeThroughTpb = std::move(tpb);
    writeThroughAge.start();
    writeThroughUses = 0;
    // Ended after a while by the program's event loop (the main thread's); without one, at its
    // next use past that time, or with the connection.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!writeThroughTimer && app && app->thread() == QThread::currentThread()) {
        writeThroughTimer = std::make_unique<QTimer>();
        writeThroughTimer->setSingleShot(true);
        QObject::connect(writeThroughTimer.get(), &QTimer::timeout, [this] {
            if (tra != writeThrough)
                endWriteThrough();
        });
    }
    if (writeThroughTimer)
        writeThroughTimer->start(kWriteThroughMs);
    return true;
}

bool Connection::Private::commitThroughKept()
{
    if (!waiting->fitsOneRequest() || !keepWriteThrough(buildTpb(pendingOptions)))
        return false;
    // The batch's statements run in the explicit transaction: for this one request, the kept one.
    tra = writeThrough;
    const auto back = qScopeGuard([this] { tra = nullptr; });
    ++writeThroughUses;
    if (waiting->sendAtOnce())
        return true;

    // The engine undid the failed request; the kept transaction goes all the same.
    endWriteThrough(false);
    return false;
}
Firebird::IMaster *Connection::master() { return detail::master(); }
Firebird::IUtil *Connection::util() { return detail::util(); }

// ---------------------------------------------------------------------------

TransactionScope::TransactionScope(Connection &c, const TransactionOptions &options) : m_c(c)
{
    if (!c.inTransaction()) {
        c.startTransaction(options);
        m_owns = true;
    }
}

TransactionScope::~TransactionScope()
{
    if (m_owns && !m_done && m_c.inTransaction()) {
        try {
            m_c.rollback();
        } catch (...) {
        }
    }
}

void TransactionScope::commit()
{
    if (m_done)
        return;
    if (m_owns) {
        m_c.commit();   // when it fails the destructor rolls back
    }
    m_done = true;
}

void TransactionScope::rollback()
{
    if (m_done)
        return;
    m_done = true;
    if (m_owns)
        m_c.rollback();
}

} // namespace db
