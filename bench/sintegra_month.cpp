// The SINTEGRA file of a busy branch month: 20,000 documents with 60,000 tax lines (invoices
// in and out with ICMS, IPI and substitution lines, consumer notes of series D1, fiscal printer
// days and transport documents; every amount in cents, each tax on its base rounded to the cent;
// persons with valid CNPJs and registrations of their states) written by SintegraWriter and, in
// the same run, the same lines read by a plain SELECT joined to their header, person,
// municipality and CFOP. The ICMS base of the file's records 50 is checked equal to the raw sum
// of the lines they stand for.
// Usage: sintegra_month [--size N] [output path]   (N documents, 20,000 by default, in the same
// shares; default path: sintegra_month.txt in the temporary folder); VT_BENCH_DIVISOR=n in the
// environment runs the n-th part of the month (for a profiler); VT_BENCH_SERVER, through a
// server (below). Before the ratio, the memory of
// one run of the writer: sintegra_write_added_mb= and sintegra_write_peak_mb= (the engine's page
// cache, told after them, fills during that first run).
// The import's survey reads the file back as a whole (repeated records, half notes, record 90's
// counts) and must take it.
// Then: sintegra_write_vs_raw_time_ratio=<system time ÷ raw time, the median of five rounds'
// own (CompareInRounds); lower is better>.
// VT_BENCH_SERVER=private starts a private loopback server (tools/fbserver.sh, on a free port, in
// the bench's temporary folder; stopped at the end, a failure included) on a copy of the database
// made before either is opened, and the writer writes the month embedded and through the server
// in turns (a round each way, every other round the server first). Each run's cost is CPU time:
// embedded, this process's (the engine runs in it); through the server, this process's plus the
// server process's. The requests a run sends to the server (round trips) are told beside it.
// Last line then: sintegra_server_vs_embedded_cpu_time_ratio=<the median of the rounds' own
// server ÷ embedded CPU ratios>. Before it, the raw SELECT's own ratio the same way
// (raw_select_server_vs_embedded_cpu_time_ratio=): what the server's protocol adds to reading
// those rows at all.

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "bench/BenchServer.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/common/ImportProblemList.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraImportSurvey.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "fiscal/declarations/SintegraWriter.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/Money.h"
#include "tests/fiscal/declarations/DeclarationIdentifiers.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kPersons = 200;
constexpr int kPrinters = 32;
constexpr int kIcms = 91, kIpi = 92, kSt = 93;

// A profile's smaller run: VT_BENCH_DIVISOR=n takes the n-th part of each group of documents.
const int kDivisor = std::max(1, qEnvironmentVariableIntValue("VT_BENCH_DIVISOR"));

// Document groups of the month, of the size given: 40 % purchases, 40 % sales, 10 % consumer
// notes, 5 % printer days and 5 % transport documents (three lines each).
int kEntries = 0, kExits = 0, kConsumerNotes = 0, kPrinterDays = 0, kTransports = 0;

void setMonthSize(int documents)
{
    const int n = std::max(20, documents / kDivisor);
    kEntries = n * 2 / 5;
    kExits = n * 2 / 5;
    kConsumerNotes = n / 10;
    kPrinterDays = n / 20;
    kTransports = n - kEntries - kExits - kConsumerNotes - kPrinterDays;
}

const char *kRawSql[2] = {
    "select l.id_lancamento, l.la_nota_fiscal, l.la_especie, l.la_serie, l.la_entrada, l.la_valor_contabil, "
    "r.re_cgc, r.re_cpf, r.re_inscricao_estadual, m.id_uf, im.im_tipo, cf.cf_classe_fiscal, i.id_imposto, "
    "i.id_codigo_fiscal, i.it_valor_base, i.it_aliquota, i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras "
    "from lancamento_entrada l "
    "join item_lancamento_entrada i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
    " and i.id_lancamento = l.id_lancamento "
    "join imposto im on im.id_imposto = i.id_imposto "
    "join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
    "join municipio m on m.id_municipio = r.id_municipio "
    "join codigo_fiscal cf on cf.id_codigo_fiscal = i.id_codigo_fiscal "
    "where l.id_empresa = 1 and l.id_filial = 1 and l.la_entrada between '2024-05-01' and '2024-05-31'",
    "select l.id_lancamento, l.la_nota_fiscal_inicial, l.la_especie, l.la_serie, l.la_saida, l.la_valor_contabil, "
    "r.re_cgc, r.re_cpf, r.re_inscricao_estadual, m.id_uf, im.im_tipo, cf.cf_classe_fiscal, i.id_imposto, "
    "i.id_codigo_fiscal, i.it_valor_base, i.it_aliquota, i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras "
    "from lancamento_saida l "
    "join item_lancamento_saida i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
    " and i.id_lancamento = l.id_lancamento "
    "join imposto im on im.id_imposto = i.id_imposto "
    "join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
    "join municipio m on m.id_municipio = r.id_municipio "
    "join codigo_fiscal cf on cf.id_codigo_fiscal = i.id_codigo_fiscal "
    "where l.id_empresa = 1 and l.id_filial = 1 and l.la_saida between '2024-05-01' and '2024-05-31'"};

int seed(db::Connection &c)
{
    SeedBusyMonthPlaces(c, QStringLiteral("EMPRESA DE TESTE LTDA"));
    for (const auto &[cfop, cls, tipo] : {std::tuple{"1.102", "00", "E"}, {"2.102", "00", "E"}, {"5.102", "00", "S"},
                                          {"6.102", "00", "S"}, {"5.352", "07", "S"}})
        testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", cfop}, {"PCF_DESCRICAO", cfop},
                                                         {"PCF_CLASSE_FISCAL", cls}, {"PCF_TIPO", tipo}});
    for (const auto &[id, name, tipo] : {std::tuple{kIcms, "ICMS", "02"}, {kIpi, "IPI", "03"}, {kSt, "ICMS ST", "00"}})
        c.executeImmediate(QStringLiteral("insert into imposto (id_imposto, im_descricao, im_tipo) values (%1, '%2', '%3')")
                               .arg(id).arg(QLatin1String(name), QLatin1String(tipo)));
    db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PFL_EXERCICIO", QDate(2024, 1, 1)},
                                              {"PID_MUNICIPIO", 1}, {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"}});
    c.executeImmediate("update filial set fl_cgc = '11444777000161', fl_inscricaoestadual = '12345663', "
                       "fl_endereco = 'RUA UM', fl_complemento = 'SALA 1', fl_bairro = 'CENTRO', fl_cep = '40000000', "
                       "fl_contato = 'MARIA', fl_tel = '7133334444', fl_fax = '7133334445'");
    const char *states[] = {"BA", "SP", "AM", "RS", "PE", "EX"};   // the places' states, as seeded
    for (int p = 1; p <= kPersons; ++p) {
        const auto [cnpj, ie] = PartyIds(p, states[p % 6]);
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE",
                          {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p}, {"PID_MUNICIPIO", 1 + p % 6},
                           {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p)}, {"PRE_CGC", cnpj},
                           {"PRE_INSCRICAO_ESTADUAL", db::Value::textOrNull(ie)}, {"PRE_CONTRIBUINTE", "S"}});
    }
    for (int e = 1; e <= kPrinters; ++e)
        db::callProcedure(c, "SP_INSERT_ECF", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_ECF", e},
                                               {"PECF_DESCRICAO", QStringLiteral("CAIXA %1").arg(e)},
                                               {"PECF_NUMERO", QString::number(e)},
                                               {"PECF_SERIE_FABRICACAO", QStringLiteral("BE%1").arg(e, 8, 10, QLatin1Char('0'))}});

    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    struct Line { int tax; const char *rate; bool exempt; const char *obs; };
    int lines = 0, number = 0;
    auto document = [&](bool sale, int i, const char *especie, const char *serie, const char *cfop,
                        std::initializer_list<Line> items, int ecf = 0) {
        const int person = 1 + i % kPersons;
        const QDate date(2024, 5, 1 + i % 31);
        const Money base = Money::fromRaw(1000000 + int64_t(i % 9973) * 1234).rounded(2);
        db::ProcedureCall &header = sale ? saida : entrada;
        header.clear();
        header.set("PID_EMPRESA", 1);
        header.set("PID_FILIAL", 1);
        header.set("PID_REPRESENTANTE", person);
        header.set("PLA_ESPECIE", especie);
        header.set("PLA_SERIE", serie);
        ++number;
        header.set(sale ? "PLA_NOTA_FISCAL_INICIAL" : "PLA_NOTA_FISCAL", number);
        if (sale) {
            header.set("PLA_NOTA_FISCAL_FINAL", number + (ecf ? 40 : 0));
            header.set("PLA_SAIDA", date);
            if (ecf)
                header.set("PID_ECF", ecf);
            if (QLatin1String(especie) == QLatin1String("CTR")) {
                header.set("PID_REMETENTE_DESTINATARIO", 1 + (i + 7) % kPersons);
                header.set("PLA_DATA_EMISSAO_CARGA", date);
                header.set("PLA_SERIE_CARGA", "1");
                header.set("PLA_NOTA_CARGA", 1000000 + i);
                header.set("PLA_VALOR_CARGA", base);
            }
        } else {
            header.set("PLA_ENTRADA", date);
            header.set("PLA_EMISSAO", date);
        }
        header.set("PLA_VALOR_CONTABIL", base * int64_t(items.size()));
        header.execute();
        const int id = int(header.output("RID_LANCAMENTO").toInt());
        db::ProcedureCall &item = sale ? itemSaida : itemEntrada;
        for (const Line &l : items) {
            const Money rate = Money::parse(QString::fromLatin1(l.rate));
            StartTaxLine(item, 1, id, cfop, l.tax, rate);
            item.set("PIT_VALOR_BASE", l.exempt ? Money() : base);
            item.set("PIT_VALOR_IMPOSTO", l.exempt ? Money() : base.percentInCents(rate));
            item.set("PIT_VALOR_ISENTAS", l.exempt ? base : Money());
            item.set("PIT_VALOR_OUTRAS", Money::fromRaw(i % 3 * 100));
            if (l.obs)
                item.set("PIT_OBSERVACAO", QStringLiteral("DESC.=1,50,CANC.=2,00,ISS.=3,00,GT=%1,00,Z=%2")
                                               .arg(100000 + i).arg(i % 999 + 1));
            item.execute();
            ++lines;
        }
    };
    int i = 0;
    for (int n = 0; n < kEntries; ++n, ++i)
        document(false, i, "NF", "1", i % 2 ? "1.102" : "2.102",
                 {{kIcms, "17", false, nullptr}, {kIcms, "12", false, nullptr}, {kIpi, "10", false, nullptr}});
    for (int n = 0; n < kExits; ++n, ++i)
        document(true, i, n % 4 ? "NF" : "NFE", "1", i % 2 ? "5.102" : "6.102",
                 {{kIcms, "17", false, nullptr}, {kIcms, "0", true, nullptr}, {kSt, "0", false, nullptr}});
    for (int n = 0; n < kConsumerNotes; ++n, ++i)
        document(true, i, "NF", "D1", "5.102",
                 {{kIcms, "7", false, nullptr}, {kIcms, "12", false, nullptr}, {kIcms, "17", false, nullptr}});
    for (int n = 0; n < kPrinterDays; ++n, ++i)
        document(true, i, "ECF", "", "5.102",
                 {{kIcms, "17", false, "x"}, {kIcms, "12", false, nullptr}, {kIcms, "0", true, nullptr}},
                 1 + n % kPrinters);
    for (int n = 0; n < kTransports; ++n, ++i)
        document(true, i, "CTR", "1", "5.352",
                 {{kIcms, "12", false, nullptr}, {kIcms, "7", false, nullptr}, {kIcms, "0", true, nullptr}});
    c.commit();
    return lines;
}

// The raw path: every line of the month read once, as the writer reads them.
Money rawRun(db::Connection &c, int *rows)
{
    Money base50;
    int n = 0;
    for (const char *sql : kRawSql) {
        db::Statement q(c, QString::fromLatin1(sql));
        for (q.open(); q.next(); ++n) {
            const QString especie = q.value(2).toString().trimmed();
            // The lines record 50 stands for: ICMS of invoices, outside transport, not of series D.
            if (q.value(10).toString() == u"02" && q.value(11).toString() != u"07"
                && (especie == u"NF" || especie == u"NFE") && !q.value(3).toString().contains(u'D'))
                base50 += q.value(14).toMoney();
            for (int col = 15; col < 19; ++col)
                q.value(col).toMoney();
        }
    }
    *rows = n;
    return base50;
}

// The system's path: the file written. With check, the file's lines (read back) give record 50's base.
Money systemRun(TsysDataModules_Fiscal &fiscal, db::Connection &c, const QString &path, int *lines, bool check,
                const QStringList &fileLines = {})
{
    SintegraWriter w(c, fiscal);
    SintegraOptions o;
    o.empresa = 1;
    o.filial = 1;
    o.inicio = QDate(2024, 5, 1);
    o.fim = QDate(2024, 5, 31);
    o.fileName = path;
    if (w.Write(o) != SintegraWriter::Result::Done)
        return Money::fromInt(-1);
    *lines = w.TotalLines();
    Money base50;
    if (!check)
        return base50;
    const auto &layout = sintegra::Layout50();
    for (const QString &line : fileLines)
        if (line.startsWith(u"50"))
            base50 += layout.read(line).amount(QStringLiteral("BASE_ICMS"));
    return base50;
}

// The file's bytes, to tell that two runs wrote the same.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The writer embedded and through a private server, in turns, CPU time each way (above). False
// (told) when the server does not start or the two write other files.
bool compareWithServer(BenchProgram &embedded, const QString &serverFolder, const QString &copy, const QString &path,
                       int rounds)
{
    benchserver::PrivateServer server(serverFolder);
    if (!server.started()) {
        std::printf("the private server did not start: %s\n", qPrintable(server.output()));
        return false;
    }
    const std::optional<clockid_t> serverClock = server.cpuClock();
    if (!serverClock) {
        std::printf("the server's CPU clock cannot be read\n");
        return false;
    }
    BenchProgram remote(server.params(copy));
    const QString serverPath = path + QStringLiteral(".server");
    int lines = 0;
    // Once each way unmeasured (statement and page caches warm), the files compared.
    systemRun(*embedded.fiscal, embedded.dm.conn(), path, &lines, false);
    systemRun(*remote.fiscal, remote.dm.conn(), serverPath, &lines, false);
    if (fileBytes(path) != fileBytes(serverPath)) {
        std::printf("the file written through the server differs from the embedded one\n");
        return false;
    }
    // Through the server the bench's CPU and the server's count (Measured with its clock);
    // embedded, the bench's, where the engine runs.
    const qint64 sent = requestsSentTo(server.port());
    std::vector<double> serverShare;   // the server process's part of each run through it
    const RoundsComparison turns = CompareInRounds(
        rounds,
        [&] {
            const double before = CpuMs(*serverClock);
            const RunCost c = Measured([&] { systemRun(*remote.fiscal, remote.dm.conn(), serverPath, &lines, false); }, serverClock);
            serverShare.push_back(CpuMs(*serverClock) - before);
            return c;
        },
        [&] { return Measured([&] { systemRun(*embedded.fiscal, embedded.dm.conn(), path, &lines, false); }); }, 0);
    if (turns.failed)
        return false;
    std::printf("through the server: %lld requests to it a run; medians: embedded %.0f ms of CPU (%.0f ms of wall time), "
                "through the server %.0f ms of CPU here and in the server (%.0f in the server; %.0f ms of wall time)\n",
                (requestsSentTo(server.port()) - sent) / rounds, turns.rawCpuMs(), turns.rawMs(), turns.systemCpuMs(),
                MedianOf(serverShare), turns.systemMs());
    // The floor the server sets: the raw SELECT of the lines, the same two ways in turns. What a
    // row costs to send and to take does not depend on what the reader does with it.
    int rows = 0;
    Money remoteBase, embeddedBase;
    const RoundsComparison rawTurns = CompareInRounds(
        rounds, [&] { return Measured([&] { remoteBase = rawRun(remote.dm.conn(), &rows); }, serverClock); },
        [&] { return Measured([&] { embeddedBase = rawRun(embedded.dm.conn(), &rows); }); }, 0);
    if (rawTurns.failed || remoteBase != embeddedBase) {
        std::printf("the raw SELECT through the server read another sum\n");
        return false;
    }
    std::printf("the raw SELECT through the server: %.0f ms of CPU here and in the server against %.0f ms embedded; "
                "raw_select_server_vs_embedded_cpu_time_ratio=%.2f\n",
                rawTurns.systemCpuMs(), rawTurns.rawCpuMs(), rawTurns.cpuTimeRatio());
    remote.dm.ValtriServer->Close();
    QFile::remove(serverPath);
    std::printf("sintegra_server_vs_embedded_cpu_time_ratio=%.2f\n", turns.cpuTimeRatio());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args = ParseBenchArgs(argc, argv, 20000);
    setMonthSize(args.size);
    const QString path = args.positional.value(0, QDir::temp().filePath("sintegra_month.txt"));
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("sintegra_month.fdb"), [](db::Connection &c) {
        const int lines = seed(c);
        return QStringLiteral("%1 documents, %2 tax lines")
            .arg(kEntries + kExits + kConsumerNotes + kPrinterDays + kTransports)
            .arg(lines);
    });

    // VT_BENCH_SERVER="host/port" (and VT_FBSERVER_PASSWORD) runs both paths through a server
    // on the database just made, as several users work (tools/fbserver.sh starts a private one).
    db::ConnectParams run = params;
    const QString server = qEnvironmentVariable("VT_BENCH_SERVER");
    const bool privateServer = server == u"private";
    // The private server's copy, made while no one has the file open.
    const QString serverCopy = dir.filePath(QStringLiteral("server_sintegra_month.fdb"));
    if (privateServer && !QFile::copy(params.database, serverCopy)) {
        std::printf("could not copy the database for the server\n");
        return 1;
    }
    if (!server.isEmpty() && !privateServer) {
        run.database = server + u':' + params.database;
        run.password = qEnvironmentVariable("VT_FBSERVER_PASSWORD");
        std::printf("through the server at %s\n", qPrintable(server));
    }
    // VT_BENCH_PAGE_CACHE_MB=n asks the engine for a page cache of n MB instead of the one sized
    // from the database, to tell the writer's own memory from the cache's.
    if (const int mb = qEnvironmentVariableIntValue("VT_BENCH_PAGE_CACHE_MB"); mb > 0)
        run.pageCacheMb = mb;
    BenchProgram program(run);
    TsysDataModules_Fiscal &fiscal = *program.fiscal;
    db::Connection &c = program.dm.conn();

    int rows = 0, lines = 0;
    // The writer's memory over a run of its own (the checks below hold the file's lines).
    {
        PeakMemory memory;
        systemRun(fiscal, c, path, &lines, false);
        memory.print("sintegra_write");
    }
    // The engine's page cache (half the database, within limits) fills as the month is first
    // read, and counts in the memory above.
    std::printf("engine page cache: %d pages\n", c.pageBuffers());
    const Money rawBase = rawRun(c, &rows);
    const QStringList fileLines = fixedwidth::readLines(path);
    const Money systemBase = systemRun(fiscal, c, path, &lines, true, fileLines);
    if (rawBase != systemBase) {
        std::printf("record 50's ICMS base differs: raw %s, file %s\n", qPrintable(rawBase.toString()),
                    qPrintable(systemBase.toString()));
        return 1;
    }
    std::printf("%d lines read; file of %d records at %s; record 50's ICMS base %s in both paths\n", rows, lines,
                qPrintable(path), qPrintable(rawBase.toString(2)));
    // Every identifier of the file passes the state validator's checks.
    const QStringList faults = SintegraIdentifierFaults(fileLines);
    if (!faults.isEmpty()) {
        std::printf("%lld identifiers refused, the first: %s\n", qint64(faults.size()), qPrintable(faults.first()));
        return 1;
    }
    std::printf("every CNPJ, CPF and state registration of the file valid\n");
    // The import takes the file as a whole: no record repeated, no half note, record 90's counts.
    {
        ImportProblemList problems;
        sintegra::FileSurvey survey(fileLines.value(0).mid(2, 14), problems);
        TLoadSintegra::ReadEach(path, [&](const TLoadSintegra::Line &l) {
            survey.Take(l);
            return true;
        });
        survey.Finish();
        if (problems.ErrorCount() > 0) {
            std::printf("the import refuses the file: %d problems, the first: %s\n", problems.ErrorCount(),
                        qPrintable(problems.Lines().first().text));
            return 1;
        }
        std::printf("the import takes the file whole\n");
    }

    Money base;
    const RoundsComparison rounds = CompareInRounds(
        5, [&] { return Measured([&] { systemRun(fiscal, c, path, &lines, false); }); },
        [&] { return Measured([&] { base = rawRun(c, &rows); }, std::nullopt, [&] { return base == rawBase; }); });
    if (rounds.failed)
        return 1;
    std::printf("raw SELECT of the lines: %.1f ms a run (the rounds' median)\n", rounds.rawMs());
    std::printf("SintegraWriter, the whole file: %.1f ms a run\n", rounds.systemMs());
    std::printf("sintegra_write_vs_raw_time_ratio=%.2f\n", rounds.timeRatio());
    if (privateServer && !compareWithServer(program, dir.filePath(QStringLiteral("server")), serverCopy, path, 7))
        return 1;
    program.dm.ValtriServer->Close();
    return 0;
}
