// NF-e import: 1,000 generated NF-e 4.00 files (10 items over 3 CFOP and rate pairs, ST and IPI on
// some, 200 issuers; "--size N" for another count) imported as the screen does it, one press of
// "Importar" each (NfeImport::Run: the file read, a TLoadNfe made, the entry CFOPs proposed and
// taken, the invoice booked in its own transaction), against raw
// prepared calls of the insert procedures writing the same headers and merged lines, each file read
// by a plain pass of its XML and its lines merged inside the clock, one
// transaction per invoice, in the same run. The totals of both must agree. Also prints how
// many files per second the reader alone gets through, and the booking's memory.
//
// The first 200 files (one of each issuer, which the system's import registers) go through both
// paths unmeasured; the rest side by side in eight blocks, a block through each path, the order
// turning each block (CompareInRounds).
// Last line: nfe_import_vs_raw_time_ratio=R (system time ÷ raw time, the median of the blocks' own;
// lower is better).

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/exchange/NfeImportDialog.h"
#include "fiscal/exchange/NfePosting.h"
#include "fiscal/exchange/NfeReader.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/exchange/NfeSamples.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kIssuers = 200, kItems = 10;
int kFiles = 1000;   // a first argument gives fewer (for a profiler's run)
const QString kBranch = QStringLiteral("12345678000195");

// A CNPJ of twelve digits and its two check digits.
QString cnpjOf(qint64 root)
{
    QString d = QString::number(root).rightJustified(12, u'0');
    for (int pass = 0; pass < 2; ++pass) {
        int sum = 0, weight = 2;
        for (int i = d.size() - 1; i >= 0; --i) {
            sum += d.at(i).digitValue() * weight;
            weight = weight == 9 ? 2 : weight + 1;
        }
        const int r = sum % 11;
        d += QString::number(r < 2 ? 0 : 11 - r);
    }
    return d;
}

NfeSample sampleOf(int i)
{
    NfeSample s;
    s.issuer = cnpjOf(110000000000LL + (i % kIssuers) * 10001LL);
    s.issuerName = QStringLiteral("FORNECEDOR %1 LTDA").arg(i % kIssuers);
    s.recipient = kBranch;
    s.numero = 1000 + i;
    s.emissao = QDate(2024, 3, 1 + i % 28);
    // The suppliers' sales, which the branch books as purchases (1.102, 2.102).
    const struct { const char *cfop, *rate; } pairs[] = {{"5102", "18"}, {"5102", "12"}, {"6102", "7"}};
    for (int n = 0; n < kItems; ++n) {
        const auto &p = pairs[(i + n) % 3];
        NfeSampleItem it;
        it.cfop = QString::fromLatin1(p.cfop);
        it.base = Money::fromRaw(1000000 + int64_t((i * 31 + n * 7) % 997) * 100);
        it.rate = Money::parse(QString::fromLatin1(p.rate));
        it.icms = it.base.percent(it.rate).rounded(2);
        if (n % 4 == 0) {
            it.stBase = it.base + it.base.percent(Money::fromInt(40)).rounded(2);
            it.stRate = Money::fromInt(18);
            it.st = it.stBase.percent(it.stRate).rounded(2) - it.icms;
        }
        if (n % 3 == 0) {
            it.ipiBase = it.base;
            it.ipiRate = Money::fromInt(5);
            it.ipi = it.base.percent(it.ipiRate).rounded(2);
        }
        s.items.append(it);
    }
    return s;
}

// The merged lines of an invoice as the raw path writes them: key tax;CFOP;rate.
struct RawLine
{
    int imposto;
    QString cfop;
    Money aliquota, base, imposto_, outras, contabil;
};

QList<RawLine> mergedLines(const NfeSample &s, int icms, int st, int ipi)
{
    QMap<QString, RawLine> lines;
    auto add = [&](int tax, const QString &cfop, Money rate, Money base, Money value, Money outras, Money contabil) {
        const QString key = QStringLiteral("%1;%2;%3").arg(tax).arg(cfop, rate.toString());
        auto it = lines.find(key);
        if (it == lines.end()) {
            lines.insert(key, {tax, cfop, rate, base, value, outras, contabil});
            return;
        }
        it->base += base;
        it->imposto_ += value;
        it->outras += outras;
        it->contabil += contabil;
    };
    for (const NfeSampleItem &i : s.items) {
        const QString cfop = TLoadNfe::EntryCfop(i.cfop.left(1) + u'.' + i.cfop.mid(1));
        // The ST and IPI lines count their tax in the accounting value of a contributor's
        // document, so the items' ST and IPI leave nothing among the ICMS line's other amounts;
        // the document's value is still vNF.
        add(icms, cfop, i.rate, i.base, i.icms, Money(), i.base + i.st + i.ipi);
        // The substitution line books the ST base as its base (at rate 0, one line per CFOP).
        if (i.st > Money())
            add(st, cfop, Money(), i.stBase, i.st, Money(), Money());
        if (i.ipi > Money())
            add(ipi, cfop, i.ipiRate, i.ipiBase, i.ipi, Money(), Money());
    }
    return lines.values();
}

// The raw path's reading of a file: one plain pass of the XML taking what its inserts need (the
// issuer, number and date, each item's CFOP and its ICMS, ST and IPI amounts), no checks.
bool rawRead(const QString &file, NfeSample &s)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    s = NfeSample();
    QXmlStreamReader x(&f);
    enum { Other, Emit, Ide, Icms, Ipi } in = Other;
    auto amount = [&x] { return Money::parse(x.readElementText()); };
    while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement()) {
            const QStringView n = x.name();
            if (n == u"emit" || n == u"ide" || n == u"ICMS" || n == u"IPI")
                in = Other;
            continue;
        }
        if (!x.isStartElement())
            continue;
        const QStringView n = x.name();
        if (n == u"emit")
            in = Emit;
        else if (n == u"ide")
            in = Ide;
        else if (n == u"ICMS")
            in = Icms;
        else if (n == u"IPI")
            in = Ipi;
        else if (n == u"det")
            s.items.append(NfeSampleItem());
        else if (in == Emit && n == u"CNPJ")
            s.issuer = x.readElementText();
        else if (in == Ide && n == u"nNF")
            s.numero = x.readElementText().toLongLong();
        else if (in == Ide && n == u"dhEmi")
            s.emissao = QDate::fromString(x.readElementText().left(10), Qt::ISODate);
        else if (n == u"CFOP" && !s.items.isEmpty())
            s.items.last().cfop = x.readElementText();
        else if (in == Icms && !s.items.isEmpty()) {
            NfeSampleItem &i = s.items.last();
            if (n == u"vBC") i.base = amount();
            else if (n == u"pICMS") i.rate = amount();
            else if (n == u"vICMS") i.icms = amount();
            else if (n == u"vBCST") i.stBase = amount();
            else if (n == u"vICMSST") i.st = amount();
        } else if (in == Ipi && !s.items.isEmpty()) {
            NfeSampleItem &i = s.items.last();
            if (n == u"vBC") i.ipiBase = amount();
            else if (n == u"pIPI") i.ipiRate = amount();
            else if (n == u"vIPI") i.ipi = amount();
        }
    }
    return !x.hasError();
}

struct Totals
{
    int headers = 0, lines = 0;
    Money base, imposto, outras, contabil;
    bool operator==(const Totals &o) const
    {
        return headers == o.headers && lines == o.lines && base == o.base && imposto == o.imposto &&
               outras == o.outras && contabil == o.contabil;
    }
};

Totals totalsOf(db::Connection &c, int filial)
{
    Totals t;
    db::Statement h(c, QStringLiteral("select count(*), sum(la_valor_contabil) from lancamento_entrada where id_filial = %1")
                           .arg(filial));
    h.open();
    h.next();
    t.headers = int(h.value(0).toInt());
    t.contabil = h.value(1).toMoney();
    h.close();
    db::Statement l(c, QStringLiteral("select count(*), sum(it_valor_base), sum(it_valor_imposto), sum(it_valor_outras) "
                                      "from item_lancamento_entrada where id_filial = %1").arg(filial));
    l.open();
    l.next();
    t.lines = int(l.value(0).toInt());
    t.base = l.value(1).toMoney();
    t.imposto = l.value(2).toMoney();
    t.outras = l.value(3).toMoney();
    l.close();
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // "--size N" or a first argument: the files of the run.
    const BenchArgs args = ParseBenchArgs(argc, argv, kFiles);
    kFiles = !args.positional.isEmpty() && args.positional.first().toInt() > 0 ? args.positional.first().toInt() : args.size;
    QTemporaryDir dir;
    int regime = 0;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("nfe_import.fdb"), [&](db::Connection &c) {
        c.executeImmediate("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA DE TESTE LTDA')");
        db::callProcedure(c, "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", 1}, {"PMU_DESCRICAO", "SALVADOR"},
                                                     {"PID_UF", "BA"}, {"PMU_CODIGO_IBGE", 2927408}});
        db::callProcedure(c, "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", 2}, {"PMU_DESCRICAO", "SAO PAULO"},
                                                     {"PID_UF", "SP"}, {"PMU_CODIGO_IBGE", 3550308}});
        for (const char *cfop : {"1.102", "2.102"})
            testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", cfop}, {"PCF_DESCRICAO", cfop},
                                                             {"PCF_CLASSE_FISCAL", "00"}, {"PCF_TIPO", "E"}});
        regime = db::callProcedure(c, "SP_INSERT_REGIME_TRIBUTARIO", {{"PRE_DESCRICAO", "NORMAL"}})
                     .value("RID_REGIME").toInt32();
        int order = 1;
        for (const char *tipo : {"02", "00", "03"}) {
            db::Statement q(c, QStringLiteral("select first 1 id_imposto from imposto where im_tipo = '%1'")
                                   .arg(QLatin1String(tipo)));
            SeedRegimeTax(c, regime, entry::FirstInt(q), "M", order++);
        }
        for (int f : {1, 2, 3})
            db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", f},
                                                      {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_REGIME", regime},
                                                      {"PID_MUNICIPIO", 1}, {"PFL_NOME", QStringLiteral("FILIAL %1").arg(f)},
                                                      {"PFL_MATRIZ", f == 1 ? "S" : "N"}});
        c.executeImmediate("update filial set fl_cgc = '12345678000195' where id_filial = 1");
        c.executeImmediate("update filial set fl_cgc = '11444777000161' where id_filial = 2");
        c.executeImmediate("update filial set fl_cgc = '11222333000181' where id_filial = 3");
        return QStringLiteral("a company, two branches, a regime with ICMS, ICMS ST and IPI");
    });

    // The files, generated before any timing.
    QStringList files;
    QList<NfeSample> samples;
    qint64 bytes = 0;
    for (int i = 0; i < kFiles; ++i) {
        samples.append(sampleOf(i));
        const QString name = dir.filePath(QStringLiteral("nfe_%1.xml").arg(i, 4, 10, QLatin1Char('0')));
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray xml = samples.last().Xml();
        bytes += xml.size();
        f.write(xml);
        files.append(name);
    }
    std::printf("%d files of %d items, %d issuers, %.1f KiB each on average\n", kFiles, kItems, kIssuers,
                bytes / 1024.0 / kFiles);

    BenchProgram program(params);
    TsysDataModules &dm = program.dm;
    TsysDataModules_Fiscal &fiscal = *program.fiscal;
    fiscal.LoadRegimeTaxes(regime, false);
    db::Connection &c = dm.conn();

    QElapsedTimer t;
    t.start();
    for (const QString &file : files) {
        NfeDocument doc;
        if (!NfeReader::LoadXML(file, doc).ok)
            return 1;
    }
    const qint64 readerNs = t.nsecsElapsed();
    std::printf("NfeReader alone: %.0f files/s\n", kFiles / (readerNs / 1e9));

    // The system's path: a press of "Importar" per file, as the screen makes it (a new NfeImport
    // and TLoadNfe each, the screen's session kept, the entry CFOPs shown and taken as proposed, one transaction each).
    const PeakMemory memory;
    t.start();
    NfeSession screen(fiscal, 1, 1, 1);   // the screen's, open for the run
    const qint64 sessionNs = t.nsecsElapsed();
    auto systemBlock = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const QString &file = files[i];
            NfeImport run(fiscal, 1, 1, 1, &screen);
            run.regimeNovos = regime;
            run.chooseEntryCfops = [](QList<TLoadNfe::EntryChoice> &) { return true; };
            const NfeImportResult r = run.Run(file);
            if (r.kind != NfeImportResult::Posted) {
                std::printf("%s\n", qPrintable(r.message));
                std::exit(1);
            }
        }
    };

    // The raw path: the same headers and merged lines through the prepared insert procedures,
    // into branch 2, with the persons the system's import registered.
    const int icms = fiscal.GetImpostoByTipo(QStringLiteral("02")), st = fiscal.GetImpostoByTipo(QStringLiteral("00")),
              ipi = fiscal.GetImpostoByTipo(QStringLiteral("03"));
    QHash<QString, int> persons;
    auto readPersons = [&] {
        db::Statement q(c, QStringLiteral("select re_cgc, id_representante from representante where id_empresa = 1"));
        for (q.open(); q.next();)
            persons.insert(q.value(0).toString(), int(q.value(1).toInt()));
    };
    QList<QList<RawLine>> premerged;
    for (const NfeSample &s : samples)
        premerged.append(mergedLines(s, icms, st, ipi));
    db::ProcedureCall header(c, QStringLiteral("SP_INSERT_LANCAMENTO_ENTRADA")),
        line(c, QStringLiteral("SP_INSERT_ITEM_ENTRADA"));
    // Each file read and its lines merged inside the clock, as the import must (an earlier raw
    // path took them from memory, ready merged: "from memory" below).
    auto rawRun = [&](int branch, bool fromFiles, int from, int to) {
    for (int i = from; i < to; ++i) {
        NfeSample read;
        if (fromFiles && !rawRead(files[i], read)) {
            std::printf("%s: not read\n", qPrintable(files[i]));
            std::exit(1);
        }
        const NfeSample &s = fromFiles ? read : samples[i];
        const QList<RawLine> merged = fromFiles ? mergedLines(s, icms, st, ipi) : premerged[i];
        Money contabil, totIcms, totSt, totIpi;
        for (const RawLine &l : merged)
            contabil += l.contabil;
        for (const NfeSampleItem &it : s.items) {
            totIcms += it.icms;
            totSt += it.st;
            totIpi += it.ipi;
        }
        c.startTransaction();
        header.clear();
        header.set("PID_EMPRESA", 1);
        header.set("PID_FILIAL", branch);
        header.set("PLA_NOTA_FISCAL", int(s.numero));
        header.set("PLA_ESPECIE", "NFE");
        header.set("PLA_SERIE", "1");
        header.set("PID_REPRESENTANTE", persons.value(s.issuer));
        header.set("PLA_EMISSAO", s.emissao);
        header.set("PLA_ENTRADA", s.emissao);
        header.set("PLA_VALOR_CONTABIL", contabil);
        header.set("PLA_TIPO", "1");
        header.set("PID_USUARIO", 1);
        header.set("PDT_UPDATE", QDateTime::currentDateTime());
        header.set("PLA_TOT_ICMS", totIcms);
        header.set("PLA_TOT_SUBST", totSt);
        header.set("PLA_TOT_IPI", totIpi);
        header.set("PLA_IMPORTACAO", "S");
        header.execute();
        const int id = header.output("RID_LANCAMENTO").toInt32();
        for (const RawLine &l : merged) {
            line.clear();
            line.set("PID_EMPRESA", 1);
            line.set("PID_FILIAL", branch);
            line.set("PID_LANCAMENTO", id);
            line.set("PID_CODIGO_FISCAL", l.cfop);
            line.set("PID_IMPOSTO", l.imposto);
            line.set("PIT_VALOR_BASE", l.base);
            line.set("PIT_ALIQUOTA", l.aliquota);
            line.set("PIT_VALOR_IMPOSTO", l.imposto_);
            line.set("PIT_VALOR_OUTRAS", l.outras);
            line.set("PIT_VALOR_CONTABIL", l.contabil);
            line.execute();
        }
        c.commit();
    }
    };
    // First the files of the first turn of issuers, the system's import and then the raw path's
    // (it takes the persons the system's import registered, read outside the clock): they register
    // the issuers, which the raw path does not do. Then the rest side by side, in blocks of files,
    // a block through each path, the order turning each block (CompareInRounds), so that a spell
    // in which a core of a shared machine runs slower or faster weighs on both alike.
    const int registering = std::min(kFiles, kIssuers);
    t.start();
    systemBlock(0, registering);
    const qint64 registeringNs = t.nsecsElapsed();
    readPersons();
    rawRun(2, true, 0, registering);
    const int block = std::max(1, (kFiles - registering) / 8);
    int systemFrom = registering, rawFrom = registering;
    auto blockOf = [&](int &from, const std::function<void(int, int)> &run) {
        const int to = std::min(kFiles, from + block);
        const RunCost cost = Measured([&] { run(from, to); });
        from = to;
        return cost;
    };
    const RoundsComparison rounds = CompareInRounds(
        (kFiles - registering + block - 1) / block, [&] { return blockOf(systemFrom, systemBlock); },
        [&] { return blockOf(rawFrom, [&](int from, int to) { rawRun(2, true, from, to); }); }, 0);
    double systemNs = 0, rawNs = 0;
    for (size_t r = 0; r < rounds.system.size(); ++r) {
        systemNs += rounds.system[r].ms * 1e6;
        rawNs += rounds.raw[r].ms * 1e6;
    }
    t.start();
    rawRun(3, false, 0, kFiles);
    const qint64 fromMemoryNs = t.nsecsElapsed();

    const Totals system = totalsOf(c, 1), raw = totalsOf(c, 2);
    if (!(system == raw) || !(totalsOf(c, 3) == raw)) {
        std::printf("totals differ: system %d documents, %d lines, base %s, tax %s; raw %d, %d, %s, %s\n",
                    system.headers, system.lines, qPrintable(system.base.toString(2)), qPrintable(system.imposto.toString(2)),
                    raw.headers, raw.lines, qPrintable(raw.base.toString(2)), qPrintable(raw.imposto.toString(2)));
        return 1;
    }
    std::printf("%d documents, %d merged lines, base %s, tax %s, accounting value %s in both paths\n", system.headers,
                system.lines, qPrintable(system.base.toBrString()), qPrintable(system.imposto.toBrString()),
                qPrintable(system.contabil.toBrString()));
    const int compared = kFiles - registering;
    std::printf("the screen's session opened in %.1f ms; the first %d files, their issuers registered, imported in "
                "%.1f ms\n",
                sessionNs / 1e6, registering, registeringNs / 1e6);
    std::printf("the other %d files imported (NfeImport::Run per file): %.1f ms, %.0f invoices/s\n", compared,
                systemNs / 1e6, compared / (systemNs / 1e9));
    std::printf("raw (files read, lines merged, prepared inserts): %.1f ms, %.0f invoices/s\n", rawNs / 1e6,
                compared / (rawNs / 1e9));
    std::printf("raw from memory (the earlier raw path), all %d files: %.1f ms\n", kFiles, fromMemoryNs / 1e6);
    memory.print("nfe_import");
    dm.ValtriServer->Close();
    if (rounds.ratios.empty()) {
        std::printf("no files past the first %d to compare: give --size above it\n", registering);
        return 1;
    }
    const auto [lowest, highest] = std::minmax_element(rounds.ratios.begin(), rounds.ratios.end());
    std::printf("blocks of %d files: system ÷ raw from %.2f to %.2f\n", block, *lowest, *highest);
    std::printf("nfe_import_vs_raw_time_ratio=%.2f\n", rounds.timeRatio());
    return 0;
}
