// Saving records through the framework dataset: 10,000 records of a 20-column table, each
// validated by the table's commands (a repeated code refused by the table's unique key at the
// insert, as the register's save does) and written by the generated insert, all in one
// transaction; against the same rows written by a raw prepared insert of the database layer, in
// the same run, on a fresh embedded database.
// Last line: dataset_save_vs_raw_speed_ratio=<dataset rows/s ÷ raw rows/s for the same rows, the
// median of the rounds' own; higher is better>.
//
// The rows are a trading company's register of customers and suppliers: four in five are
// companies (a CNPJ with valid check digits, one in ten of a branch, and a state registration
// valid in the company's state), one in five are persons (a valid CPF, registration "ISENTO");
// the states are mixed as a company of São Paulo sees them (SP 40 %, MG 15 %, RJ, BA, PR, RS
// 10 % each, SC 5 %), one in seven has a remark; the five amounts are in cents (credit limit in
// whole reais, open balance, last purchase, average ticket, overdue amount, the last negative for
// the customers who hold a credit).
//
// Both paths first run a small unmeasured warm-up; then nine rounds alternate the order
// (CompareInRounds), each run into a table of its own; the ratio is the median of the rounds' own
// ratios, the two runs of a round following each other within a fraction of a second. Row counts
// and the sum of an amount column are checked after each run.
//
// An optional argument sets the records per run (default 10,000): small counts suit instruction
// counts under callgrind.

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "framework/routines/Money.h"
#include "framework/db/Connection.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/config/Configuration.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/RegisterTable.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDefaultRows = 10000;
constexpr int kWarmUp = 500;
constexpr int kRounds = 9;

struct BenchRow
{
    int id;
    QString codigo, nome, fantasia, cidade, uf, obs, cnpj, ie;
    QDate cadastro, validade;
    int grupo, prazo;
    std::array<Money, 5> v;
};

// "12.345.678/0001-95" and "123.456.789-09", as the register screens show them.
QString maskedCnpj(const QString &d)
{
    return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

QString maskedCpf(const QString &d)
{
    return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
}

std::vector<BenchRow> makeRows(int count)
{
    struct Place
    {
        const char *uf, *city;
        int weight;   // in twentieths
    };
    static const Place places[] = {{"SP", "São Paulo", 6}, {"SP", "Campinas", 2}, {"MG", "Belo Horizonte", 3},
                                   {"RJ", "Rio de Janeiro", 2}, {"BA", "Salvador", 2}, {"PR", "Curitiba", 2},
                                   {"RS", "Porto Alegre", 2}, {"SC", "Joinville", 1}};
    static const char *const trades[] = {"Comercial", "Distribuidora", "Atacadista", "Indústria", "Transportes",
                                         "Papelaria", "Materiais de Construção", "Alimentos"};
    static const char *const people[] = {"Maria", "José", "Ana", "João", "Antônio", "Francisca", "Carlos", "Luíza"};
    static const char *const surnames[] = {"Silva", "Santos", "Oliveira", "Souza", "Lima", "Pereira", "Conceição"};
    std::vector<BenchRow> rows;
    rows.reserve(size_t(count));
    const QDate base(2024, 1, 1);
    for (int i = 0; i < count; ++i) {
        BenchRow r;
        int pick = (i * 7) % 20;
        const Place *place = places;
        while (pick >= place->weight)
            pick -= (place++)->weight;
        const bool person = i % 5 == 4;
        r.id = i + 1;
        r.codigo = QStringLiteral("C%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        if (person) {
            r.nome = QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(people[i % 8]), QString::fromUtf8(surnames[i % 7]),
                                                    QString::fromUtf8(surnames[(i / 7) % 7]));
            r.fantasia = QString::fromUtf8(people[i % 8]);
            r.cnpj = maskedCpf(ValidCpf(100000000 + i * 37));
            r.ie = QStringLiteral("ISENTO");
        } else {
            const QString trade = QString::fromUtf8(trades[i % 8]);
            r.nome = QStringLiteral("%1 %2 %3 Ltda").arg(trade, QString::fromUtf8(surnames[i % 7])).arg(i);
            r.fantasia = QStringLiteral("%1 %2").arg(trade, QString::fromUtf8(surnames[(i / 8) % 7]));
            r.cnpj = maskedCnpj(ValidCnpj(10000000 + i, i % 10 == 3 ? 2 : 1));
            r.ie = ValidIe(place->uf, 1000 + i);
        }
        r.cidade = QString::fromUtf8(place->city);
        r.uf = QString::fromLatin1(place->uf);
        r.obs = i % 7 ? QString() : QStringLiteral("Observação");
        r.cadastro = base.addDays(i % 366);
        r.validade = r.cadastro.addYears(1);
        r.grupo = i % 12;
        r.prazo = 30 + i % 60;
        const int64_t cents[5] = {
            (5 + i % 96) * 100000LL,                  // credit limit, whole reais
            (int64_t(i) * 7919) % 4000000,            // open balance
            1990 + (int64_t(i) * 104729) % 2500000,   // last purchase
            (int64_t(i) * 15485863) % 800000,         // average ticket
            i % 9 == 0 ? -((int64_t(i) * 31) % 50000) : (int64_t(i) * 13) % 120000,   // overdue (a credit)
        };
        for (int k = 0; k < 5; ++k)
            r.v[size_t(k)] = Money::fromRaw(cents[k] * 100);   // cents as the four-decimal amount
        rows.push_back(std::move(r));
    }
    return rows;
}

const char *kColumns =
    "ID_EMPRESA, ID_ITEM, IT_CODIGO, IT_NOME, IT_FANTASIA, IT_CIDADE, IT_UF, IT_OBS, IT_CNPJ, IT_IE,"
    " IT_CADASTRO, IT_VALIDADE, IT_GRUPO, IT_PRAZO, IT_V1, IT_V2, IT_V3, IT_V4, IT_V5, ID_USUARIO";

void createTable(db::Connection &c, const QString &name)
{
    c.executeImmediate(QStringLiteral(
        "CREATE TABLE %1 (ID_EMPRESA SMALLINT NOT NULL, ID_ITEM INTEGER NOT NULL, IT_CODIGO VARCHAR(10),"
        " IT_NOME VARCHAR(60), IT_FANTASIA VARCHAR(40), IT_CIDADE VARCHAR(40), IT_UF CHAR(2),"
        " IT_OBS VARCHAR(40), IT_CNPJ VARCHAR(18), IT_IE VARCHAR(20), IT_CADASTRO DATE, IT_VALIDADE DATE,"
        " IT_GRUPO INTEGER, IT_PRAZO INTEGER, IT_V1 NUMERIC(18,4), IT_V2 NUMERIC(18,4),"
        " IT_V3 NUMERIC(18,4), IT_V4 NUMERIC(18,4), IT_V5 NUMERIC(18,4), ID_USUARIO SMALLINT,"
        " PRIMARY KEY (ID_EMPRESA, ID_ITEM))").arg(name));
    c.executeImmediate(QStringLiteral("CREATE UNIQUE INDEX UX_%1 ON %1 (ID_EMPRESA, IT_CODIGO)").arg(name));
}

class Record : public TSysTable
{
public:
    Record(db::Connection &c, const QString &table) : query(&c), writer(&c)
    {
        TableName = table;
        MultiEmpresa = true;
        SetQuery(&query);
        AccessItem = &rights;
        const std::pair<const char *, FieldType> fields[] = {
            {"ID_EMPRESA", FieldType::SmallInt}, {"ID_ITEM", FieldType::Integer},
            {"IT_CODIGO", FieldType::String},    {"IT_NOME", FieldType::String},
            {"IT_FANTASIA", FieldType::String},  {"IT_CIDADE", FieldType::String},
            {"IT_UF", FieldType::String},        {"IT_OBS", FieldType::String},
            {"IT_CNPJ", FieldType::String},      {"IT_IE", FieldType::String},
            {"IT_CADASTRO", FieldType::Date},    {"IT_VALIDADE", FieldType::Date},
            {"IT_GRUPO", FieldType::Integer},    {"IT_PRAZO", FieldType::Integer},
            {"IT_V1", FieldType::Bcd},           {"IT_V2", FieldType::Bcd},
            {"IT_V3", FieldType::Bcd},           {"IT_V4", FieldType::Bcd},
            {"IT_V5", FieldType::Bcd},           {"ID_USUARIO", FieldType::SmallInt},
        };
        for (const auto &[name, type] : fields)
            addField(QLatin1String(name), type, 60);
        // The key is numbered by the caller; the code is checked for duplicates in the company.
        add("ID_ITEM", {voKey, voCanIgnore, voMultiEmpresa});
        add("IT_CODIGO", {voCheckDuplic, voNotEmpty, voMultiEmpresa});
        add("IT_NOME", {voNotEmpty});
        add("IT_UF", {voNotEmpty});
        add("IT_CNPJ", {voAlertEmpty});
        add("IT_PRAZO", {}).MaxValue = 365;
        open();
    }
    TValidCommand &add(const char *field, TValidOptions o)
    {
        TValidCommand &c = Commands().Add();
        c.FieldName = QLatin1String(field);
        c.DataSet = this;
        c.ValidTable = TableName;
        c.SetValidOptions(o);
        return c;
    }
    void save(const BenchRow &r)
    {
        emptyTable();
        append();
        fieldByName(QStringLiteral("ID_ITEM")).setValue(r.id);
        fieldByName(QStringLiteral("IT_CODIGO")).setValue(r.codigo);
        fieldByName(QStringLiteral("IT_NOME")).setValue(r.nome);
        fieldByName(QStringLiteral("IT_FANTASIA")).setValue(r.fantasia);
        fieldByName(QStringLiteral("IT_CIDADE")).setValue(r.cidade);
        fieldByName(QStringLiteral("IT_UF")).setValue(r.uf);
        fieldByName(QStringLiteral("IT_OBS")).setValue(r.obs.isEmpty() ? QVariant() : QVariant(r.obs));
        fieldByName(QStringLiteral("IT_CNPJ")).setValue(r.cnpj);
        fieldByName(QStringLiteral("IT_IE")).setValue(r.ie);
        fieldByName(QStringLiteral("IT_CADASTRO")).setValue(r.cadastro);
        fieldByName(QStringLiteral("IT_VALIDADE")).setValue(r.validade);
        fieldByName(QStringLiteral("IT_GRUPO")).setValue(r.grupo);
        fieldByName(QStringLiteral("IT_PRAZO")).setValue(r.prazo);
        for (int k = 0; k < 5; ++k)
            field(14 + k).setValue(QVariant::fromValue(r.v[size_t(k)]));
        StampAudit();
        // As the register's save: validated, written by the generated insert (the code's unique
        // key refuses a duplicate there, the look-up left to it), then posted here.
        InsertGuardsUniqueKeys = true;
        ValidateRecord();
        InsertGuardsUniqueKeys = false;
        if (PendingErrorCount() > 0)
            throw SilentAbort();
        try {
            CreateSQLInsert(writer, TableName, *this);
        } catch (const db::DbError &e) {
            if (ListDuplicatesRefused(e))
                throw SilentAbort();
            throw;
        }
        SkipValidation = true;
        post();
        SkipValidation = false;
    }
    SqlQuery query;
    SqlQuery writer;
    FixedAccessRights rights{31};
};

void saveRaw(db::Connection &c, const QString &table, const std::vector<BenchRow> &rows, int count)
{
    db::Statement ins(c, QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                                        " ?, ?, ?, ?, ?, ?)")
                             .arg(table, QLatin1String(kColumns)));
    for (int i = 0; i < count; ++i) {
        const BenchRow &r = rows[size_t(i)];
        ins.setInt(0, 1);
        ins.setInt(1, r.id);
        ins.setString(2, r.codigo);
        ins.setString(3, r.nome);
        ins.setString(4, r.fantasia);
        ins.setString(5, r.cidade);
        ins.setString(6, r.uf);
        if (r.obs.isEmpty())
            ins.setNull(7);
        else
            ins.setString(7, r.obs);
        ins.setString(8, r.cnpj);
        ins.setString(9, r.ie);
        ins.setDate(10, r.cadastro);
        ins.setDate(11, r.validade);
        ins.setInt(12, r.grupo);
        ins.setInt(13, r.prazo);
        for (int k = 0; k < 5; ++k)
            ins.setMoney(14 + k, r.v[size_t(k)]);
        ins.setInt(19, 1);
        ins.execute();
    }
}

void saveDataset(db::Connection &c, const QString &table, const std::vector<BenchRow> &rows, int count)
{
    Record rec(c, table);
    for (int i = 0; i < count; ++i)
        rec.save(rows[size_t(i)]);
}

// Times one run in one transaction and checks what it wrote.
qint64 run(db::Connection &c, const QString &table, const std::vector<BenchRow> &rows, int count, bool dataset,
           bool &ok)
{
    createTable(c, table);
    QElapsedTimer timer;
    timer.start();
    c.startTransaction();
    if (dataset)
        saveDataset(c, table, rows, count);
    else
        saveRaw(c, table, rows, count);
    c.commit();
    const qint64 ns = timer.nsecsElapsed();

    Money expected;
    for (int i = 0; i < count; ++i)
        expected += rows[size_t(i)].v[2];
    db::Statement check(c, QStringLiteral("SELECT COUNT(*), SUM(IT_V3) FROM %1").arg(table));
    check.open();
    check.next();
    const bool good = check.value(0).toInt() == count && check.value(1).toMoney() == expected;
    check.close();
    if (!good)
        std::fprintf(stderr, "%s: rows or sums differ\n", qPrintable(table));
    ok = ok && good;
    return ns;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UseOwnFirebirdLock();
    QTemporaryDir dir;
    db::Connection c;
    db::CreateOptions options;
    options.forcedWrites = false;   // the figure is about the framework, not the disk
    c.create({dir.filePath(QStringLiteral("bench.fdb"))}, options);
    CreateSysControl();
    sysControl->Empresa = 1;
    sysControl->UserId = 1;

    // "--size N" or a first argument: the records of a run.
    const BenchArgs args = ParseBenchArgs(argc, argv, kDefaultRows);
    const int perRun = !args.positional.isEmpty() ? std::max(1, args.positional.first().toInt()) : args.size;
    const std::vector<BenchRow> rows = makeRows(std::max(perRun, kWarmUp));
    bool ok = true;
    const PeakMemory memory;
    run(c, QStringLiteral("WARM_RAW"), rows, kWarmUp, false, ok);
    run(c, QStringLiteral("WARM_DS"), rows, kWarmUp, true, ok);
    int rawRuns = 0, dsRuns = 0;
    auto measured = [&](bool dataset) {
        const QString table = (dataset ? QStringLiteral("DS_%1").arg(++dsRuns) : QStringLiteral("RAW_%1").arg(++rawRuns));
        RunCost cost;
        cost.ms = run(c, table, rows, perRun, dataset, ok) / 1e6;
        return cost;
    };
    const RoundsComparison rounds =
        CompareInRounds(kRounds, [&] { return measured(true); }, [&] { return measured(false); }, 0);
    const auto [lowest, highest] = std::minmax_element(rounds.ratios.begin(), rounds.ratios.end());
    std::printf("raw prepared insert: %.0f rows/s (the rounds' median)\n", perRun / (rounds.rawMs() / 1e3));
    std::printf("dataset (validate, generated insert): %.0f rows/s\n", perRun / (rounds.systemMs() / 1e3));
    std::printf("dataset ÷ raw time of the rounds from %.2f to %.2f\n", *lowest, *highest);
    if (!ok) {
        std::printf("check failed\n");
        FreeSysControl(false);
        return 1;
    }
    memory.print("dataset_save");
    std::printf("dataset_save_vs_raw_speed_ratio=%.2f\n", rounds.speedRatio());
    FreeSysControl(false);
    return 0;
}
