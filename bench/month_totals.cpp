// The month's totals of a busy branch: 20,000 documents with 60,000 tax lines in one month,
// computed by the fiscal data module (Calcula_Apuracao, the stored procedure's one pass) and,
// in the same run, summed by one plain query over the same lines (joined to their header
// and the person's state, grouped by tax, CFOP, state and rate). Both paths' grand totals are
// checked equal to the last decimal.
// Last line: month_totals_vs_raw_sum_time_ratio=<system time ÷ raw time, the median of five
// rounds' own (CompareInRounds); lower is better>.

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/routines/Money.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int kDocuments = 20000;   // --size N gives another count
constexpr int kLinesPerDocument = 3;
constexpr int kPersons = 200;

const char *kRawSql =
    "select id_imposto, id_codigo_fiscal, id_uf, it_aliquota, sum(it_valor_base), sum(it_valor_imposto), "
    "sum(it_valor_isentas), sum(it_valor_outras), sum(it_valor_contabil) "
    "from (select i.id_imposto, i.id_codigo_fiscal, m.id_uf, i.it_aliquota, i.it_valor_base, i.it_valor_imposto, "
    "             i.it_valor_isentas, i.it_valor_outras, i.it_valor_contabil "
    "        from lancamento_entrada l "
    "        join item_lancamento_entrada i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
    "                                      and i.id_lancamento = l.id_lancamento "
    "        join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
    "        join municipio m on m.id_municipio = r.id_municipio "
    "       where l.id_empresa = 1 and l.id_filial = 1 and l.la_entrada between '2024-05-01' and '2024-05-31' "
    "      union all "
    "      select i.id_imposto, i.id_codigo_fiscal, m.id_uf, i.it_aliquota, i.it_valor_base, i.it_valor_imposto, "
    "             i.it_valor_isentas, i.it_valor_outras, i.it_valor_contabil "
    "        from lancamento_saida l "
    "        join item_lancamento_saida i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
    "                                    and i.id_lancamento = l.id_lancamento "
    "        join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
    "        join municipio m on m.id_municipio = r.id_municipio "
    "       where l.id_empresa = 1 and l.id_filial = 1 and l.la_saida between '2024-05-01' and '2024-05-31') x "
    "group by id_imposto, id_codigo_fiscal, id_uf, it_aliquota";

struct Fixture
{
    QTemporaryDir dir;
    db::ConnectParams params;
};

void seed(db::Connection &c)
{
    // Half purchases, half sales, each with ICMS, PIS and COFINS lines, spread over the month.
    SeedBusyMonthWithTaxes(c, kDocuments, kPersons);
}

Money rawRun(db::Connection &c, int *groups)
{
    db::Statement q(c, QString::fromLatin1(kRawSql));
    Money base;
    int n = 0;
    for (q.open(); q.next(); ++n)
        base += q.value(4).toMoney();
    *groups = n;
    return base;
}

Money systemRun(TsysDataModules_Fiscal &fiscal, db::Connection &c)
{
    fiscal.Calcula_Apuracao(1, 1, QDate(2024, 5, 1));
    db::Statement q(c, "select sum(ad_base) from apuracao_detalhe where id_empresa=1 and id_filial=1 "
                       "and ad_exercicio='2024-05-01'");
    q.open();
    const Money base = q.next() ? q.value(0).toMoney() : Money();
    q.close();
    return base;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    kDocuments = ParseBenchArgs(argc, argv, kDocuments).size;
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("month_totals.fdb"), [](db::Connection &c) {
        seed(c);
        return QStringLiteral("%1 documents, %2 tax lines").arg(kDocuments).arg(kDocuments * kLinesPerDocument);
    });

    BenchProgram program(params);
    TsysDataModules_Fiscal &fiscal = *program.fiscal;
    db::Connection &c = program.dm.conn();

    int groups = 0;
    const Money rawBase = rawRun(c, &groups);
    const Money systemBase = systemRun(fiscal, c);
    if (rawBase != systemBase) {
        std::printf("totals differ: raw %s, system %s\n", qPrintable(rawBase.toString()),
                    qPrintable(systemBase.toString()));
        return 1;
    }
    std::printf("base of the month %s in %d groups (raw) - equal in both paths\n", qPrintable(rawBase.toString()),
                groups);

    Money base;
    const PeakMemory memory;
    const auto same = [&] { return base == rawBase; };
    const RoundsComparison rounds = CompareInRounds(
        5, [&] { return Measured([&] { base = systemRun(fiscal, c); }, std::nullopt, same); },
        [&] { return Measured([&] { base = rawRun(c, &groups); }, std::nullopt, same); });
    if (rounds.failed)
        return 1;
    std::printf("raw query: %.1f ms a run (the rounds' median)\n", rounds.rawMs());
    std::printf("Calcula_Apuracao: %.1f ms a run\n", rounds.systemMs());
    memory.print("month_totals");
    program.dm.ValtriServer->Close();
    std::printf("month_totals_vs_raw_sum_time_ratio=%.2f\n", rounds.timeRatio());
    return 0;
}
