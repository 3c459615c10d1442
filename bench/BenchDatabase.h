#pragma once
// CreateSchemaDatabase: the database of a benchmark over the fiscal schema: a new file in a
// temporary folder, without forced writes (the figures are about the program, not the disk), with
// the repository's scripts applied, then seeded by the benchmark (timed and told). The busy month's
// seeds, BenchProgram (the program's modules on that database) and the two ways the benchmarks
// time the system's pages against the raw path's (ComparePages).

#include "tests/support/SourceTree.h"
#include "bench/BenchOptions.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/Statement.h"
#include "framework/routines/Money.h"
#include "tests/support/ReferenceRows.h"
#include "tests/support/ValidIdentifiers.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

// Not as root, the embedded engine keeps its lock files in a folder of the user's own (as the
// tests set it), unless the environment names one already.
inline void UseOwnFirebirdLock()
{
    if (geteuid() != 0 && qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        const QString lock = QDir::tempPath() + QStringLiteral("/vt-firebird-lock-%1").arg(geteuid());
        QDir().mkpath(lock);
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    }
}

// seed fills the database and says what it put there ("20000 documents, 60000 tax lines").
inline db::ConnectParams CreateSchemaDatabase(const QTemporaryDir &dir, const QString &file,
                                              const std::function<QString(db::Connection &)> &seed)
{
    db::ConnectParams params;
    params.database = dir.filePath(file);
    params.user = QStringLiteral("SYSDBA");
    db::Connection c;
    db::CreateOptions options;
    options.forcedWrites = false;
    c.create(params, options);
    db::SchemaInstaller(c).apply(SourcePath("/database/scripts"));
    QElapsedTimer t;
    t.start();
    const QString what = seed(c);
    std::printf("seeded %s in %.1f s\n", qPrintable(what), t.elapsed() / 1000.0);
    c.close();
    return params;
}

// Company 1 (the name given) and the busy month's six municipalities "CIDADE 1".."CIDADE 6", one
// each in BA (the branch's state), SP, AM, RS, PE and EX (abroad).
inline void SeedBusyMonthPlaces(db::Connection &c, const QString &company)
{
    db::Statement e(c, QStringLiteral("insert into empresa (id_empresa, em_nomerazao) values (1, ?)"));
    e.bind(0, company);
    e.execute();
    const char *states[] = {"BA", "SP", "AM", "RS", "PE", "EX"};
    for (int m = 0; m < 6; ++m)
        db::callProcedure(c, "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", m + 1},
                                                     {"PMU_DESCRICAO", QStringLiteral("CIDADE %1").arg(m + 1)},
                                                     {"PID_UF", states[m]}});
}

// A person's CNPJ and state registration, both valid, the registration of the state of the
// person's municipality (none abroad, "EX"): the files written of the month pass the validators'
// checks.
inline std::pair<QString, QString> PartyIds(int person, const char *state)
{
    const bool abroad = QByteArray(state) == "EX";
    return {ValidCnpj(10000000 + person), abroad ? QString() : ValidIe(state, person)};
}

// Fiscal codes of class "00", each with its type ("E" entries, "S" exits), put over the seeded
// table's rows.
inline void SeedCfops(db::Connection &c, std::initializer_list<std::pair<const char *, const char *>> cfops)
{
    for (const auto &[cfop, tipo] : cfops)
        testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", cfop}, {"PCF_DESCRICAO", cfop},
                                      {"PCF_CLASSE_FISCAL", "00"}, {"PCF_TIPO", tipo}});
}

// A new tax regime; its id.
inline int InsertRegime(db::Connection &c, const char *name)
{
    return int(db::callProcedure(c, "SP_INSERT_REGIME_TRIBUTARIO", {{"PRE_DESCRICAO", name}}).value("RID_REGIME").toInt());
}

// A tax of the regime, in force since 2000, assessed by period ("M" monthly, "D" ten-daily), in
// the order given.
inline void SeedRegimeTax(db::Connection &c, int regime, int tax, const char *period, int order)
{
    db::callProcedure(c, "SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime}, {"PID_IMPOSTO", tax},
                                                      {"PIR_VIGORA", QDate(2000, 1, 1)}, {"PIR_PERIODO", period},
                                                      {"PIR_DEPENDE", order}});
}

// The i-th document of a busy month (May 2024) of branch 1 of company 1: purchases and sales by
// turns, persons in turn, spread over the month's days, amounts that vary.
struct BusyMonthDocument
{
    bool sale;
    int person;
    int place;   // the person's municipality - 1 (0 is the branch's state, 5 abroad)
    QDate date;
    Money base;
    // The first digit of its CFOPs: entries 1, 2, 3 and exits 5, 6, 7 for the branch's state,
    // another state and abroad.
    int cfopDigit() const { return (sale ? 5 : 1) + (place == 0 ? 0 : place == 5 ? 2 : 1); }
};

inline BusyMonthDocument BusyMonthDocumentOf(int i, int persons)
{
    BusyMonthDocument d;
    d.sale = i % 2;
    d.person = 1 + i % persons;
    d.place = d.person % 6;
    d.date = QDate(2024, 5, 1 + i % 31);
    d.base = Money::fromRaw(1000000 + int64_t(i % 9973) * 1234 + i % 7);
    return d;
}

// Branch 1 of company 1 ("MATRIZ", the head office, in municipality 1) under the regime, and the
// busy month's persons 1..persons: municipality 1 + p % 6 (1 the branch's state, 6 abroad),
// taxpayers but every third.
inline void SeedBusyMonthBranch(db::Connection &c, int regime, int persons)
{
    db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                              {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_REGIME", regime},
                                              {"PID_MUNICIPIO", 1}, {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"}});
    for (int p = 1; p <= persons; ++p)
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p},
                                                         {"PID_MUNICIPIO", 1 + p % 6},
                                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p)},
                                                         {"PRE_CONTRIBUINTE", p % 3 ? "S" : "N"}});
}

// Starts a tax line of document `id` of the company's branch: its keys, CFOP, tax and rate; the
// caller sets the amounts and executes it.
template <typename Cfop, typename Rate>
inline void StartTaxLine(db::ProcedureCall &item, int branch, int id, const Cfop &cfop, int tax, const Rate &rate)
{
    item.clear();
    item.set("PID_EMPRESA", 1);
    item.set("PID_FILIAL", branch);
    item.set("PID_LANCAMENTO", id);
    item.set("PID_CODIGO_FISCAL", cfop);
    item.set("PID_IMPOSTO", tax);
    item.set("PIT_ALIQUOTA", rate);
}

// The first column of a query's first row as a whole number (0 without a row).
inline int ScalarInt(db::Connection &c, const QString &sql)
{
    db::Statement q(c, sql);
    q.open();
    const int v = q.next() ? int(q.value(0).toInt()) : 0;
    q.close();
    return v;
}

// Writes a tax line of the i-th document through its insert procedure: the rate's tax on the
// base, exempt and other amounts that vary with i, and the accounting value when one is given.
inline void InsertBusyMonthLine(db::ProcedureCall &item, int id, int i, const QString &cfop, int tax, Money rate,
                                Money base, std::optional<Money> contabil)
{
    StartTaxLine(item, 1, id, cfop, tax, rate);
    item.set("PIT_VALOR_BASE", base);
    item.set("PIT_VALOR_IMPOSTO", base.percent(rate));
    item.set("PIT_VALOR_ISENTAS", Money::fromRaw(i % 5 * 10001));
    item.set("PIT_VALOR_OUTRAS", Money::fromRaw(i % 3 * 7));
    if (contabil)
        item.set("PIT_VALOR_CONTABIL", *contabil);
    item.execute();
}

// Writes the document's header through its insert procedure (number i + 1); its id.
inline int InsertBusyMonthHeader(db::ProcedureCall &header, int i, const BusyMonthDocument &d)
{
    header.clear();
    header.set("PID_EMPRESA", 1);
    header.set("PID_FILIAL", 1);
    header.set("PID_REPRESENTANTE", d.person);
    header.set("PLA_SERIE", "1");
    header.set(d.sale ? "PLA_NOTA_FISCAL_INICIAL" : "PLA_NOTA_FISCAL", i + 1);
    header.set(d.sale ? "PLA_SAIDA" : "PLA_ENTRADA", d.date);
    header.set("PLA_VALOR_CONTABIL", d.base);
    header.execute();
    return int(header.output("RID_LANCAMENTO").toInt());
}

// The program's data modules on a bench database, with the fiscal module. The context stays
// empty, for paths that name company, branch and month themselves; with busyMonth it is the one
// the books' screens work on: company 1, branch 1, May 2024, the repository's templates, and it
// is the program's context (sysControl) while the bench lives.
struct BenchProgram
{
    explicit BenchProgram(const db::ConnectParams &params, bool busyMonth = false)
    {
        dm.ValtriServer->Open(params);
        if (busyMonth) {
            ctl.Empresa = 1;
            ctl.Estabelecimento = 1;
            ctl.Ano = 2024;
            ctl.Mes = 5;
            ctl.Reports = SourcePath("/reports/");
            sysControl = &ctl;
        }
        fiscal = std::make_unique<TsysDataModules_Fiscal>(nullptr, &dm, &ctl);
    }
    ~BenchProgram()
    {
        fiscal.reset();
        if (sysControl == &ctl)
            sysControl = nullptr;
    }
    BenchProgram(const BenchProgram &) = delete;
    BenchProgram &operator=(const BenchProgram &) = delete;

    TsysDataModules dm;
    TsysControl ctl;
    std::unique_ptr<TsysDataModules_Fiscal> fiscal;
};

// The system's pages against the raw path's pages of the same rows, compared by CompareInRounds
// (each path once unmeasured first, then `rounds` rounds). A run gets its clock already started
// (it may restart it after what it does not want measured) and returns the pages it made; with
// tellRounds every run is told, the first (unmeasured) ones included. The ratios are in time for the same rows, whatever page count
// each path made; told as "<what>: n pages in s; raw: ...".
struct PageComparison
{
    RoundsComparison rounds;
    int systemPages = 0, rawPages = 0;
};

inline PageComparison ComparePages(const char *what, int rounds, const std::function<int(CostClock &)> &system,
                                   const std::function<int(CostClock &)> &raw, bool tellRounds = false)
{
    PageComparison p;
    auto measured = [&](const std::function<int(CostClock &)> &run, int &pages) {
        return [&, run] {
            CostClock clock;
            pages = run(clock);
            return clock.cost();
        };
    };
    auto told = [&](const std::function<RunCost()> &run, bool isRaw) {
        return [&, run, isRaw] {
            const RunCost c = run();
            if (tellRounds)
                std::printf("%s: %d pages in %.2f s (CPU %.2f s)\n", isRaw ? "raw" : what,
                            isRaw ? p.rawPages : p.systemPages, c.ms / 1e3, c.cpuMs / 1e3);
            return c;
        };
    };
    p.rounds = CompareInRounds(rounds, told(measured(system, p.systemPages), false), told(measured(raw, p.rawPages), true));
    std::printf("%s: %d pages in %.3f s (the rounds' median); raw: %d pages in %.3f s; the same rows on both; "
                "time ratio %.2f, CPU time ratio %.2f (the rounds' medians)\n",
                what, p.systemPages, p.rounds.systemMs() / 1e3, p.rawPages, p.rounds.rawMs() / 1e3,
                p.rounds.timeRatio(), p.rounds.cpuTimeRatio());
    return p;
}

// The PDF file of a raw path: A4 portrait at 300 dots per inch with equal margins (mm), its
// painter set in DejaVu Sans of the size given; mm is a millimetre in the painter's units.
struct RawPdf
{
    RawPdf(const QString &file, double margin, double pointSize) : pdf(file)
    {
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter));
        pdf.setResolution(300);
        painter.begin(&pdf);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(pointSize);
        painter.setFont(font);
        mm = pdf.resolution() / 25.4;
    }

    QPdfWriter pdf;
    QPainter painter;
    double mm = 0;
};

// A busy month of `documents` purchases and sales (half each), `persons` parties, each document
// with an ICMS line (at 7, 12, 17 or 18 % in turn), a PIS and a COFINS line, on a regime that
// assesses ICMS ten-daily and PIS and COFINS monthly. The tax lines written.
inline int SeedBusyMonthWithTaxes(db::Connection &c, int documents, int persons)
{
    SeedBusyMonthPlaces(c, QStringLiteral("EMPRESA"));
    SeedCfops(c, {{"1.102", "E"}, {"2.102", "E"}, {"3.102", "E"}, {"5.102", "S"}, {"6.102", "S"}, {"7.102", "S"}});
    const int regime = InsertRegime(c, "NORMAL");
    int order = 1;
    for (const auto &[tax, kind] : {std::pair{5, "D"}, {13, "M"}, {2, "M"}})
        SeedRegimeTax(c, regime, tax, kind, order++);
    SeedBusyMonthBranch(c, regime, persons);
    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    const char *rates[] = {"7", "12", "17", "18"};
    int written = 0;
    for (int i = 0; i < documents; ++i) {
        const BusyMonthDocument doc = BusyMonthDocumentOf(i, persons);
        const int id = InsertBusyMonthHeader(doc.sale ? saida : entrada, i, doc);
        const QString cfop = QStringLiteral("%1.102").arg(doc.cfopDigit());
        const struct { int tax; const char *rate; } lines[] = {{5, rates[i % 4]}, {13, "1.65"}, {2, "7.6"}};
        for (const auto &l : lines) {
            InsertBusyMonthLine(doc.sale ? itemSaida : itemEntrada, id, i, cfop, l.tax,
                                Money::parse(QString::fromLatin1(l.rate)), doc.base,
                                l.tax == 5 ? doc.base : Money());
            ++written;
        }
    }
    c.commit();
    return written;
}
