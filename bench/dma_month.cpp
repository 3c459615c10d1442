// The DMA file of a month for ten branches picked in the company and branch picker: one busy
// branch of activity 6010 (20,000 documents: purchases and sales of every fiscal class, from and
// to the state, other states and abroad, persons in two municipalities of the state) and nine
// small ones, all assessed in set-up. The system's path walks the selection and writes the file
// with DmaFile; the raw path, in the same run, sums the same tax lines with plain grouped queries
// into what the check compares: the file's "999" records and its records 30 and 31, checked equal
// to the raw sums. The raw path does not make the file's other records (the assessment's figures,
// the states', the classes' and regions' lines): the ratio tells what those cost beside the sums.
// Usage: dma_month [--size N] [output path]   (N: the busy branch's documents, default 20,000; the
// file: dma_month.txt in the temporary folder by default)
// Last line: dma_write_vs_raw_time_ratio=<system time ÷ raw time, the median of five rounds' own
// (CompareInRounds); lower is better>.

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/DeclarationRecords.h"
#include "fiscal/declarations/DmaFile.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/mainwin/CompanySelection.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/Money.h"
#include "tests/fiscal/declarations/DeclarationIdentifiers.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QTemporaryDir>

#include <array>
#include <cstdio>

namespace {

constexpr int kBranches = 10;
int kBusyDocuments = 20000;   // --size N gives another count
constexpr int kSmallDocuments = 40;
constexpr int kPersons = 120;
constexpr int kIcms = 91, kSt = 93, kDifAliq = 94, kCofins = 95;
const QDate kMonth(2024, 5, 1);

// Places of the persons: municipality id and state. 1 and 2 lie in the branch's state.
const struct { int id; const char *uf; } kPlaces[] = {{1, "BA"}, {2, "BA"}, {3, "SP"}, {4, "AM"}, {5, "RS"}, {6, "EX"}};

// CFOPs with the fiscal class each stands for, by movement.
const struct { const char *cfop, *cls, *tipo; } kCfops[] = {
    {"1.102", "00", "E"}, {"1.551", "01", "E"}, {"1.556", "02", "E"}, {"1.152", "03", "E"}, {"1.553", "04", "E"},
    {"1.557", "05", "E"}, {"1.202", "06", "E"}, {"1.353", "07", "E"}, {"1.252", "08", "E"}, {"1.302", "09", "E"},
    {"1.101", "10", "E"}, {"1.949", "11", "E"}, {"5.102", "00", "S"}, {"5.551", "01", "S"}, {"5.152", "03", "S"},
    {"5.553", "04", "S"}, {"5.557", "05", "S"}, {"5.202", "06", "S"}, {"5.353", "07", "S"}, {"5.252", "08", "S"},
    {"5.302", "09", "S"}, {"5.101", "10", "S"}, {"5.949", "11", "S"}};

// The branch's state registration (Bahia, nine digits), and the branch of one.
QString branchIe(int filial)
{
    return ValidIe("BA", filial, 9);
}
int branchOfIe(qint64 ie)
{
    static const QHash<qint64, int> branches = [] {
        QHash<qint64, int> h;
        for (int f = 1; f <= kBranches; ++f)
            h.insert(branchIe(f).toLongLong(), f);
        return h;
    }();
    return branches.value(ie);
}

class BenchCompanies : public CompanyListSource
{
public:
    QList<CompanyRow> Companies(int) override { return {CompanyRow{1, QStringLiteral("EMPRESA DE TESTE LTDA")}}; }
    QList<BranchRow> Branches(int, int companyId) override
    {
        QList<BranchRow> rows;
        for (int f = 1; f <= kBranches; ++f)
            rows.append(BranchRow{f, QStringLiteral("FILIAL %1").arg(f), companyId});
        return rows;
    }
};

int seed(db::Connection &c)
{
    c.executeImmediate("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA DE TESTE LTDA')");
    for (const auto &p : kPlaces)
        db::callProcedure(c, "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", p.id},
                                                     {"PMU_DESCRICAO", QStringLiteral("CIDADE %1").arg(p.id)},
                                                     {"PID_UF", p.uf}});
    for (const auto &f : kCfops)
        testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", f.cfop}, {"PCF_DESCRICAO", f.cfop},
                                                         {"PCF_CLASSE_FISCAL", f.cls}, {"PCF_TIPO", f.tipo}});
    // ICMS's base, exempt and other amounts all count in the accounting value.
    for (const auto &[id, name, tipo] : {std::tuple{kIcms, "ICMS", "02"}, {kSt, "ICMS ST", "00"},
                                         {kDifAliq, "DIF. ALIQUOTA", "01"}, {kCofins, "COFINS", "04"}})
        c.executeImmediate(QStringLiteral("insert into imposto (id_imposto, im_descricao, im_tipo, im_base, im_imposto, "
                                          "im_isentas, im_outras) values (%1, '%2', '%3', '3', '0', '3', '3')")
                               .arg(id).arg(QLatin1String(name), QLatin1String(tipo)));
    const int regime = InsertRegime(c, "NORMAL");
    for (int tax : {kIcms, kSt, kDifAliq, kCofins})
        SeedRegimeTax(c, regime, tax, "M", tax);
    for (int f = 1; f <= kBranches; ++f) {
        db::callProcedure(c, "SP_INSERT_FILIAL",
                          {{"PID_EMPRESA", 1}, {"PID_FILIAL", f}, {"PFL_EXERCICIO", QDate(2024, 1, 1)},
                           {"PID_MUNICIPIO", 1}, {"PID_REGIME", regime}, {"PFL_NOME", QStringLiteral("FILIAL %1").arg(f)},
                           {"PFL_MATRIZ", f == 1 ? "S" : "N"},
                           {"PPAR_ATIVIDADE_ESTADUAL", f == 1 ? "6010101" : "5010101"}});
        c.executeImmediate(QStringLiteral("update filial set fl_inscricaoestadual = '%1', "
                                          "fl_exercicio_abertura = '2024-01-01' where id_filial = %2")
                               .arg(branchIe(f)).arg(f));
    }
    c.executeImmediate("insert into contador (id_contador, co_nome, id_municipio, co_crc, co_cpf, co_endereco, "
                       "co_bairro, co_numero, co_telefone, co_cep) values (1, 'CONTADOR DE TESTE', 1, '12345', "
                       "'12345678909', 'RUA DOIS', 'CENTRO', '20', '7133334444', '40000000')");
    for (int p = 1; p <= kPersons; ++p) {
        const auto [cnpj, ie] = PartyIds(p, kPlaces[p % 6].uf);
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE",
                          {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p}, {"PID_MUNICIPIO", kPlaces[p % 6].id},
                           {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p)}, {"PRE_CGC", cnpj},
                           {"PRE_INSCRICAO_ESTADUAL", db::Value::textOrNull(ie)},
                           {"PRE_CONTRIBUINTE", p % 5 ? "S" : "N"}});
    }

    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    int lines = 0, number = 0;
    auto document = [&](int filial, int i) {
        const bool sale = i % 2;
        const int person = 1 + i % kPersons;
        const QDate date(2024, 5, 1 + i % 31);
        const Money base = Money::fromRaw(1000000 + int64_t(i % 9973) * 1234).rounded(2);
        // Entries take the twelve classes in turn, exits the eleven.
        const auto &cfop = sale ? kCfops[12 + (i / 2) % 11] : kCfops[(i / 2) % 12];
        db::ProcedureCall &header = sale ? saida : entrada;
        header.clear();
        header.set("PID_EMPRESA", 1);
        header.set("PID_FILIAL", filial);
        header.set("PID_REPRESENTANTE", person);
        header.set("PLA_ESPECIE", "NF");
        header.set("PLA_SERIE", "1");
        ++number;
        header.set(sale ? "PLA_NOTA_FISCAL_INICIAL" : "PLA_NOTA_FISCAL", number);
        if (sale) {
            header.set("PLA_NOTA_FISCAL_FINAL", number);
            header.set("PLA_SAIDA", date);
        } else {
            header.set("PLA_ENTRADA", date);
            header.set("PLA_EMISSAO", date);
        }
        header.set("PLA_VALOR_CONTABIL", base * 2);
        header.execute();
        const int id = int(header.output("RID_LANCAMENTO").toInt());
        db::ProcedureCall &item = sale ? itemSaida : itemEntrada;
        for (int l = 0; l < 2; ++l) {
            const Money rate = Money::fromInt(l ? 12 : 17);
            StartTaxLine(item, filial, id, cfop.cfop, kIcms, rate);
            const bool exempt = l && i % 3 == 0;
            item.set("PIT_VALOR_BASE", exempt ? Money() : base);
            item.set("PIT_VALOR_IMPOSTO", exempt ? Money() : base.percent(rate));
            item.set("PIT_VALOR_ISENTAS", exempt ? base : Money());
            item.set("PIT_VALOR_OUTRAS", Money::fromRaw(i % 3 * 100));
            item.execute();
            ++lines;
        }
    };
    int i = 0;
    for (int n = 0; n < kBusyDocuments; ++n)
        document(1, i++);
    for (int f = 2; f <= kBranches; ++f)
        for (int n = 0; n < kSmallDocuments; ++n)
            document(f, i++);
    c.commit();
    return lines;
}

// Per branch: the "999" sums of entries and exits (accounting value, base, exempt, other) and the
// sums of records 30 and 31 (base, exempt, other).
struct BranchSums
{
    std::array<Money, 4> entries999, exits999;
    std::array<Money, 3> entries30, exits31;
    bool operator==(const BranchSums &o) const
    {
        return entries999 == o.entries999 && exits999 == o.exits999 && entries30 == o.entries30
               && exits31 == o.exits31;
    }
};

// The raw path: the month's ICMS lines summed as the file's "999" records and records 30 and 31
// add them up, by statements as plain as the file's own and no worse: per branch and movement one
// grouped statement, the month's documents driving it through their date index (the "+ 0" keeps
// the lines from driving it) and their lines summed by person, tax and CFOP (a tax named in the
// statement lets the engine start at that tax's lines of every month and branch), the CFOP's
// class then looked up once per sum in a table read once a run. (An earlier raw path joined every line to its person, municipality and CFOP over all the
// branches at once, a slower statement than the file's.)
QMap<int, BranchSums> rawRun(db::Connection &c)
{
    QHash<QString, QString> classOf;   // a CFOP's fiscal class
    db::Statement cfops(c, QStringLiteral("select id_codigo_fiscal, cf_classe_fiscal from codigo_fiscal"));
    for (cfops.open(); cfops.next();)
        classOf.insert(cfops.value(0).toString(), cfops.value(1).toString());

    QMap<int, BranchSums> sums;
    const char *tables[2][3] = {{"lancamento_entrada", "item_lancamento_entrada", "la_entrada"},
                                {"lancamento_saida", "item_lancamento_saida", "la_saida"}};
    for (int mv = 0; mv < 2; ++mv) {
        db::Statement q(c, QStringLiteral(
            "select l.id_representante, i.id_imposto, i.id_codigo_fiscal, sum(i.it_valor_base), "
            "sum(i.it_valor_isentas), sum(i.it_valor_outras) "
            "from %1 l join %2 i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
            " and i.id_lancamento = l.id_lancamento + 0 "
            "where l.id_empresa = :empresa and l.id_filial = :filial and l.%3 between :inicio and :fim "
            "group by 1, 2, 3")
                                 .arg(QLatin1String(tables[mv][0]), QLatin1String(tables[mv][1]),
                                      QLatin1String(tables[mv][2])));
        for (int f = 1; f <= kBranches; ++f) {
            q.bind(QStringLiteral("filial"), f);
            q.bind(QStringLiteral("inicio"), kMonth);
            q.bind(QStringLiteral("fim"), kMonth.addMonths(1).addDays(-1));
            q.bind(QStringLiteral("empresa"), 1);
            for (q.open(); q.next();) {
                if (q.value(1).toInt() != kIcms)
                    continue;
                const QString klass = classOf.value(q.value(2).toString());
                const Money b = q.value(3).toMoney(), e = q.value(4).toMoney(), o = q.value(5).toMoney();
                // By class and region: the "999" sums; the exits have no class "02".
                if (!(mv == 1 && klass == u"02")) {
                    std::array<Money, 4> &s = mv ? sums[f].exits999 : sums[f].entries999;
                    s[0] += b + e + o;
                    s[1] += b;
                    s[2] += e;
                    s[3] += o;
                }
                // By municipality, for the activity that declares it (branch 1), outside the
                // classes "02" and "10".
                if (f == 1 && klass != u"02" && klass != u"10") {
                    std::array<Money, 3> &s = mv ? sums[1].exits31 : sums[1].entries30;
                    s[0] += b;
                    s[1] += e;
                    s[2] += o;
                }
            }
            q.close();
        }
    }
    return sums;
}

// The system's path: the picker's ten branches walked and the file written.
void systemRun(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal, const CompanyBranchSelection &selection,
               const QString &path, int *lines)
{
    TDMA node;
    node.IdIcms = kIcms;
    node.IdSubst = kSt;
    node.IdDifAliq = kDifAliq;
    node.IdCofins = kCofins;
    node.Mes = 5;
    const QList<DeclarationBranch> branches = LoadDeclarationBranches(fiscal, &selection, 1, 1, kMonth);
    DmaFile file(dm, fiscal);
    file.Write(node, 2024, branches, LoadAccountants(dm), path);
    *lines = file.LineCount();
}

// The file's sums read back through the record tables, by branch (found by its registration).
QMap<int, BranchSums> fileSums(const QString &path)
{
    QMap<int, BranchSums> sums;
    for (const QString &line : fixedwidth::readLines(path)) {
        const QString type = line.left(2);
        const fixedwidth::RecordLayout *layout = DmaLayoutOf(type);
        if (!layout || type == u"00" || type == u"99")
            continue;
        const fixedwidth::Record r = layout->read(line);
        const int branch = branchOfIe(r.number(QStringLiteral("INSCRICAO_ESTADUAL")));
        BranchSums &s = sums[branch];
        if ((type == u"10" || type == u"11") && r.number(QStringLiteral("REGIAO")) == 9) {
            std::array<Money, 4> &t = type == u"10" ? s.entries999 : s.exits999;
            t = {r.amount(QStringLiteral("VALOR_CONTABIL")), r.amount(QStringLiteral("BASE")),
                 r.amount(QStringLiteral("ISENTAS")), r.amount(QStringLiteral("OUTRAS"))};
        } else if (type == u"30" || type == u"31") {
            std::array<Money, 3> &t = type == u"30" ? s.entries30 : s.exits31;
            t[0] += r.amount(QStringLiteral("BASE"));
            t[1] += r.amount(QStringLiteral("ISENTAS"));
            t[2] += r.amount(QStringLiteral("OUTRAS"));
        }
    }
    return sums;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args = ParseBenchArgs(argc, argv, kBusyDocuments);
    kBusyDocuments = args.size;
    const QString path = !args.positional.isEmpty() ? args.positional.first() : QDir::temp().filePath("dma_month.txt");
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("dma_month.fdb"), [](db::Connection &c) {
        const int lines = seed(c);
        return QStringLiteral("%1 documents, %2 tax lines in %3 branches")
            .arg(kBusyDocuments + (kBranches - 1) * kSmallDocuments)
            .arg(lines)
            .arg(kBranches);
    });

    BenchProgram program(params, true);
    TsysDataModules &dm = program.dm;
    TsysDataModules_Fiscal &fiscal = *program.fiscal;
    QElapsedTimer t;
    t.start();
    for (int f = 1; f <= kBranches; ++f) {
        fiscal.Calcula_Apuracao(1, f, kMonth);
        fiscal.Set_SituacaoApuracao(1, f, kMonth, QLatin1Char('2'));
        DeclarationRecord dma(DmaFields());
        ApplyDmaDefaults(dma, kMonth.addMonths(1).addDays(-1));
        for (const auto &k : DmaKey(1, f, kMonth, QLatin1Char('1')))
            dma.SetValue(k.first, k.second);
        dma.SetValue(QStringLiteral("ID_CONTADOR"), 1);
        StoreDeclaration(dm, QStringLiteral("SP_DMA"), dma);
    }
    std::printf("assessed the %d branches in %.1f s\n", kBranches, t.elapsed() / 1000.0);

    BenchCompanies companies;
    CompanyBranchSelection selection;
    selection.Load(companies, 1, 1, 1);
    for (int i = 0; i < selection.Items().size(); ++i)
        if (selection.Items()[i].isBranch)
            selection.SetChecked(i, true);

    int lines = 0;
    const QMap<int, BranchSums> raw = rawRun(dm.conn());
    systemRun(dm, fiscal, selection, path, &lines);
    const QMap<int, BranchSums> file = fileSums(path);
    if (raw.keys() != file.keys() || !(raw == file)) {
        for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
            const BranchSums f = file.value(it.key());
            std::printf("branch %d: 999 E raw %s file %s; 999 S raw %s file %s; 30 raw %s file %s; 31 raw %s file %s\n",
                        it.key(), qPrintable(it->entries999[1].toString(2)), qPrintable(f.entries999[1].toString(2)),
                        qPrintable(it->exits999[1].toString(2)), qPrintable(f.exits999[1].toString(2)),
                        qPrintable(it->entries30[0].toString(2)), qPrintable(f.entries30[0].toString(2)),
                        qPrintable(it->exits31[0].toString(2)), qPrintable(f.exits31[0].toString(2)));
        }
        std::printf("the file's sums differ from the raw sums\n");
        return 1;
    }
    std::printf("file of %d records at %s; the \"999\", 30 and 31 sums of the %d branches equal the raw sums "
                "(branch 1 entries base %s)\n",
                lines, qPrintable(path), int(raw.size()), qPrintable(raw.value(1).entries999[1].toString(2)));
    // Every identifier of the file passes the state validator's checks.
    const QStringList faults = DmaIdentifierFaults(fixedwidth::readLines(path));
    if (!faults.isEmpty()) {
        std::printf("%lld identifiers refused, the first: %s\n", qint64(faults.size()), qPrintable(faults.first()));
        return 1;
    }
    std::printf("the accountant's CPF and every state registration of the file valid\n");

    QMap<int, BranchSums> again;
    const PeakMemory memory;
    const RoundsComparison rounds = CompareInRounds(
        5, [&] { return Measured([&] { systemRun(dm, fiscal, selection, path, &lines); }); },
        [&] { return Measured([&] { again = rawRun(dm.conn()); }, std::nullopt, [&] { return again == raw; }); });
    if (rounds.failed)
        return 1;
    std::printf("raw grouped queries of the lines: %.1f ms a run (the rounds' median)\n", rounds.rawMs());
    std::printf("DmaFile, the whole file of %d branches: %.1f ms a run\n", kBranches, rounds.systemMs());
    memory.print("dma_write");
    dm.ValtriServer->Close();
    std::printf("dma_write_vs_raw_time_ratio=%.2f\n", rounds.timeRatio());
    return 0;
}
