#include "framework/db/StatementBatch.h"
#include "framework/db/StatementPrivate.h"

#include <QScopeGuard>
#include <cstring>
#include <map>

namespace db {

using namespace detail;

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
    if (m_queue.empty() || m_sending || &p.conn != &m_conn || p.connGone || !p.stmt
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
