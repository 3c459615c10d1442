// Insert speed through a stored procedure: 100,000 rows of 15 columns (5 amounts) in one
// transaction, through the framework's database layer and through Firebird's own API, on a
// fresh embedded database. Every amount column's sum is checked to the last decimal.
// Usage: db_insert [--size N]   (N: rows, default 100,000)
// Last line: db_layer_vs_raw_speed_ratio=<layer rows/s ÷ raw rows/s for the same rows, the median
// of the rounds' own; higher is better>.
//
// Whichever path runs second finds the engine warm and wins by a wide margin, so both paths
// first run a small unmeasured warm-up, then five rounds alternate the order (CompareInRounds),
// each run into a table of its own.
// The database is created without forced writes: the figure is about the layer, not the disk.

#include "bench/BenchOptions.h"
#include "framework/routines/Money.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/ScriptRunner.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <firebird/Interface.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Default row count; main clamps it to at least 10 before makeRows reads it, and the warm-up takes
// the first tenth of it.
int kRows = 100000;   // --size N gives another count
constexpr int kAmounts = 5;

// One row of input, with fields in the same order as the procedure's parameters; the five amounts
// are kept as Money so the sums can be compared exactly.
struct Row
{
    int id;
    QString doc, serie, uf, cnpj, descricao, obs;
    QDate emissao, entrada;
    int cfop;
    std::array<Money, kAmounts> v;
};

// Builds the same rows on every call, since every field depends only on i. For example, i = 0
// gives id 1, doc "100000", uf "MG" (0 % 3 is 0), obs "Observação", cfop 2102, emissao 2024-01-01
// and entrada 2024-01-02.
std::vector<Row> makeRows()
{
    std::vector<Row> rows;
    rows.reserve(kRows);
    const QDate base(2024, 1, 1);
    for (int i = 0; i < kRows; ++i) {
        Row r;
        r.id = i + 1;
        r.doc = QString::number(100000 + i);
        r.serie = QStringLiteral("1");
        r.uf = i % 3 ? QStringLiteral("SP") : QStringLiteral("MG");
        r.cnpj = QStringLiteral("12.345.678/%1-90").arg(i % 10000, 4, 10, QLatin1Char('0'));
        r.descricao = QStringLiteral("Nota fiscal de entrada nº %1 – mercadoria").arg(i);
        // For every i that is not a multiple of 7, obs stays a null QString, so both paths must
        // bind SQL NULL for it: textOrNull in the layer, the null flag in the raw path.
        r.obs = i % 7 ? QString() : QStringLiteral("Observação");
        r.emissao = base.addDays(i % 366);
        r.entrada = r.emissao.addDays(1);
        r.cfop = i % 2 ? 1102 : 2102;
        // For i = 0 and k = 1 the raw value is 104729 * 2 - 250000000 = -249790542, which is how
        // some amounts come out negative. Even 100,000 rows times 7919 stays well inside int64.
        for (int k = 0; k < kAmounts; ++k) {
            // Amounts down to the last decimal, some negative, some large.
            const int64_t raw = (int64_t(i) * 7919 + k * 104729) % 1000000007LL * (k + 1) - 250000000LL * k;
            r.v[size_t(k)] = Money::fromRaw(raw);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// %1 is replaced by the table name, so each table gets its own procedure. The SET TERM lines let
// the script runner pass the procedure body, with its semicolons, as a single statement.
const char *kSchema = R"(
CREATE TABLE BENCH_%1 (
  ID INTEGER NOT NULL PRIMARY KEY, DOC VARCHAR(20), SERIE CHAR(3), EMISSAO DATE, ENTRADA DATE,
  CFOP INTEGER, UF CHAR(2), CNPJ VARCHAR(18), DESCRICAO VARCHAR(60), OBS VARCHAR(40),
  V1 NUMERIC(18,4), V2 NUMERIC(18,4), V3 NUMERIC(18,4), V4 NUMERIC(18,4), V5 NUMERIC(18,4));
SET TERM ^ ;
CREATE PROCEDURE SP_BENCH_%1 (PID INTEGER, PDOC VARCHAR(20), PSERIE CHAR(3), PEMISSAO DATE,
  PENTRADA DATE, PCFOP INTEGER, PUF CHAR(2), PCNPJ VARCHAR(18), PDESCRICAO VARCHAR(60),
  POBS VARCHAR(40), PV1 NUMERIC(18,4), PV2 NUMERIC(18,4), PV3 NUMERIC(18,4), PV4 NUMERIC(18,4),
  PV5 NUMERIC(18,4))
AS
BEGIN
  INSERT INTO BENCH_%1 VALUES (:PID, :PDOC, :PSERIE, :PEMISSAO, :PENTRADA, :PCFOP, :PUF, :PCNPJ,
    :PDESCRICAO, :POBS, :PV1, :PV2, :PV3, :PV4, :PV5);
END^
SET TERM ; ^
)";

// The timer starts before the ProcedureCall is built, so preparing the call is measured, just as
// the raw path's prepare is. All the rows go in one transaction, and the commit is timed too.
qint64 viaLayer(db::Connection &c, const std::vector<Row> &rows, const QString &table)
{
    QElapsedTimer t;
    t.start();
    db::ProcedureCall sp(c, QStringLiteral("SP_BENCH_") + table);
    const QString amountNames[kAmounts] = {QStringLiteral("PV1"), QStringLiteral("PV2"), QStringLiteral("PV3"),
                                           QStringLiteral("PV4"), QStringLiteral("PV5")};
    c.startTransaction();
    for (const Row &r : rows) {
        sp.set(QStringLiteral("PID"), r.id);
        sp.set(QStringLiteral("PDOC"), r.doc);
        sp.set(QStringLiteral("PSERIE"), r.serie);
        sp.set(QStringLiteral("PEMISSAO"), r.emissao);
        sp.set(QStringLiteral("PENTRADA"), r.entrada);
        sp.set(QStringLiteral("PCFOP"), r.cfop);
        sp.set(QStringLiteral("PUF"), r.uf);
        sp.set(QStringLiteral("PCNPJ"), r.cnpj);
        sp.set(QStringLiteral("PDESCRICAO"), r.descricao);
        sp.set(QStringLiteral("POBS"), db::Value::textOrNull(r.obs));
        for (int k = 0; k < kAmounts; ++k)
            sp.set(amountNames[k], r.v[size_t(k)]);
        sp.execute();
    }
    c.commit();
    return t.nsecsElapsed();
}

// The same work written straight against Firebird's API: one prepared statement, one message
// buffer laid out from the statement's metadata.
qint64 viaRawApi(db::Connection &c, const std::vector<Row> &rows, const QString &table)
{
    using namespace Firebird;
    QElapsedTimer t;
    t.start();
    IMaster *master = fb_get_master_interface();
    // With this status wrapper, any failing Firebird call throws instead of returning an error
    // code to check.
    ThrowStatusWrapper st(master->getStatus());
    IAttachment *att = c.attachment();
    // The same transaction options as the layer's default.
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_write,
                                 isc_tpb_wait, isc_tpb_lock_timeout, 4, 10, 0, 0, 0};
    // The raw path runs on the layer's own attachment, so both paths write to the same database.
    ITransaction *tra = att->startTransaction(&st, sizeof tpb, tpb);
    // The fifteen placeholders take the procedure's fifteen parameters in declaration order, and
    // the loop below fills them by index 0 to 14.
    const QByteArray sql = "EXECUTE PROCEDURE SP_BENCH_" + table.toLatin1() + "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // Dialect 3 is used, and the metadata is fetched together with the prepare.
    IStatement *stmt = att->prepare(&st, tra, 0, sql.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata *in = stmt->getInputMetadata(&st);
    // CHAR parameters as VARCHAR, so no padding is needed.
    IMetadataBuilder *b = in->getBuilder(&st);
    // This changes PSERIE and PUF from CHAR to VARCHAR in the message, so text() can write a
    // length and the bytes without padding them.
    for (unsigned i = 0; i < in->getCount(&st); ++i)
        if (in->getType(&st, i) == SQL_TEXT)
            b->setType(&st, i, SQL_VARYING);
    IMessageMetadata *meta = b->getMetadata(&st);
    b->release();
    in->release();
    const unsigned n = meta->getCount(&st);
    std::vector<unsigned> off(n), nul(n);
    for (unsigned i = 0; i < n; ++i) {
        off[i] = meta->getOffset(&st, i);
        nul[i] = meta->getNullOffset(&st, i);
    }
    // The buffer is held in uint64_t words to get 8-byte alignment, with two spare words. A
    // 100-byte message, for example, gets 14 words, or 112 bytes.
    std::vector<uint64_t> store(meta->getMessageLength(&st) / 8 + 2);
    unsigned char *buf = reinterpret_cast<unsigned char *>(store.data());
    // For a null string it sets only the null flag to -1. Otherwise it writes a 2-byte length,
    // then the UTF-8 bytes, then clears the flag.
    auto text = [&](unsigned i, const QString &s) {
        if (s.isNull()) {
            *reinterpret_cast<short *>(buf + nul[i]) = -1;
            return;
        }
        const QByteArray u = s.toUtf8();
        *reinterpret_cast<uint16_t *>(buf + off[i]) = uint16_t(u.size());
        std::memcpy(buf + off[i] + 2, u.constData(), size_t(u.size()));
        *reinterpret_cast<short *>(buf + nul[i]) = 0;
    };
    // A Firebird date counts days from 1858-11-17, which is Julian day 2400001. So 2024-01-01,
    // Julian day 2460311, is stored as 60310.
    auto date = [&](unsigned i, const QDate &d) {
        *reinterpret_cast<ISC_DATE *>(buf + off[i]) = ISC_DATE(d.toJulianDay() - 2400001);
        *reinterpret_cast<short *>(buf + nul[i]) = 0;
    };
    auto integer = [&](unsigned i, int v) {
        *reinterpret_cast<int32_t *>(buf + off[i]) = v;
        *reinterpret_cast<short *>(buf + nul[i]) = 0;
    };
    // The same buffer is reused for every row, so every field and its null flag is written again
    // each time. Otherwise a null obs would carry over into the next row.
    for (const Row &r : rows) {
        integer(0, r.id);
        text(1, r.doc);
        text(2, r.serie);
        date(3, r.emissao);
        date(4, r.entrada);
        integer(5, r.cfop);
        text(6, r.uf);
        text(7, r.cnpj);
        text(8, r.descricao);
        text(9, r.obs);
        // The scaled integer is copied unchanged, because Money's raw value and the column have
        // the same scale.
        for (unsigned k = 0; k < kAmounts; ++k) {
            *reinterpret_cast<int64_t *>(buf + off[10 + k]) = r.v[k].raw();   // NUMERIC(18,4): scale 4
            *reinterpret_cast<short *>(buf + nul[10 + k]) = 0;
        }
        stmt->execute(&st, tra, meta, buf, nullptr, nullptr);
    }
    // The commit is inside the timed span, just as it is in viaLayer.
    tra->commit(&st);
    stmt->free(&st);
    meta->release();
    st.dispose();
    return t.nsecsElapsed();
}

// Sums each amount column in memory with Money and compares the total with the database's SUM,
// after checking the row count. Each mismatch is printed, and checking goes on through all five
// columns.
bool sumsExact(db::Connection &c, const QString &table, const std::vector<Row> &rows)
{
    std::array<Money, kAmounts> expected{};
    for (const Row &r : rows)
        for (int k = 0; k < kAmounts; ++k)
            expected[size_t(k)] += r.v[size_t(k)];
    db::Statement q(c, QStringLiteral("SELECT COUNT(*), SUM(V1), SUM(V2), SUM(V3), SUM(V4), SUM(V5) FROM BENCH_") + table);
    q.open();
    q.next();
    bool ok = q.value(0).toInt() == int64_t(rows.size());
    if (!ok)
        std::printf("%s: %lld rows, expected %zu\n", qPrintable(table), (long long)q.value(0).toInt(), rows.size());
    for (int k = 0; k < kAmounts; ++k) {
        const Money got = q.value(k + 1).toMoney();
        if (got != expected[size_t(k)]) {
            std::printf("%s: SUM(V%d) = %s, expected %s\n", qPrintable(table), k + 1, qPrintable(got.toString()),
                        qPrintable(expected[size_t(k)].toString()));
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // The minimum of 10 makes sure the warm-up slice, kRows / 10, has at least one row.
    kRows = std::max(10, ParseBenchArgs(argc, argv, kRows).size);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    db::Connection c;
    db::ConnectParams p;
    p.database = dir.filePath(QStringLiteral("bench.fdb"));
    db::CreateOptions options;
    // Without forced writes, disk flushes weigh less in the timings, so the figures reflect the
    // two paths rather than the disk.
    options.forcedWrites = false;
    c.create(p, options);
    db::ScriptRunner runner(c);
    constexpr int kRounds = 5;
    // Twelve tables are made: two for the warm-up, then RAW1, LAYER1 and so on up to 5. All of
    // them are created before any timing starts.
    QStringList tables{QStringLiteral("WARM_RAW"), QStringLiteral("WARM_LAYER")};
    for (int r = 1; r <= kRounds; ++r)
        tables << QStringLiteral("RAW%1").arg(r) << QStringLiteral("LAYER%1").arg(r);
    for (const QString &table : tables)
        runner.runText(QString::fromLatin1(kSchema).arg(table));

    const PeakMemory memory;
    const std::vector<Row> rows = makeRows();
    // With the default size, the warm-up inserts the first 10,000 rows into tables of their own.
    const std::vector<Row> warmUp(rows.begin(), rows.begin() + kRows / 10);
    viaRawApi(c, warmUp, QStringLiteral("WARM_RAW"));
    viaLayer(c, warmUp, QStringLiteral("WARM_LAYER"));

    // Each lambda increments its own counter, so the n-th call of a path writes to that path's
    // n-th table.
    int rawRuns = 0, layerRuns = 0;
    // Turns nanoseconds into the milliseconds that RunCost holds.
    auto cost = [](qint64 ns) {
        RunCost c;
        c.ms = ns / 1e6;
        return c;
    };
    const RoundsComparison rounds = CompareInRounds(
        kRounds, [&] { return cost(viaLayer(c, rows, QStringLiteral("LAYER%1").arg(++layerRuns))); },
        [&] { return cost(viaRawApi(c, rows, QStringLiteral("RAW%1").arg(++rawRuns))); }, 0);

    bool ok = true;
    // The loop starts at 2 to skip the warm-up tables, which hold only a slice of the rows.
    // Putting sumsExact first in the expression means every table is checked even after one has
    // failed.
    for (int t = 2; t < tables.size(); ++t)
        ok = sumsExact(c, tables[t], rows) && ok;
    std::printf("rows=%d columns=15 amounts=%d rounds=%d\n", kRows, kAmounts, kRounds);
    // Rows per second is kRows divided by the median seconds; for example, 100,000 rows in 2000 ms
    // gives 50,000 rows/s.
    std::printf("layer_rows_per_s=%.0f\n", kRows / (rounds.systemMs() / 1e3));
    std::printf("raw_rows_per_s=%.0f\n", kRows / (rounds.rawMs() / 1e3));
    std::printf("sums_exact=%s\n", ok ? "yes" : "NO");
    memory.print("db_insert");
    std::printf("db_layer_vs_raw_speed_ratio=%.3f\n", rounds.speedRatio());
    // A non-zero exit code reports a wrong sum or row count, whatever the speed.
    return ok ? 0 : 1;
}
