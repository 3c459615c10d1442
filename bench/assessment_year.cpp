// A year of a busy branch assessed: 12 months × 10,000 documents (a first argument gives another
// count per month, for instruction counts under callgrind), assessed by the sample formulas of the
// database scripts (ICMS and IPI by the lines of the assessment book, PIS and COFINS cumulative).
// The branch is a trading company of Salvador (BA), valid CNPJ and state registration. Its 200
// customers and suppliers are companies with valid CNPJs and state registrations of their states,
// a quarter in Bahia (CFOPs 1.102 / 5.102) and the rest in SP, PE and MG (2.102 / 6.102). Two
// sales for every purchase (in March purchases weigh more, leaving a credit balance). Each
// document has its ICMS line at the rate of its route (20,5 % within Bahia; sales to other states
// 12 %; purchases from SP and MG 7 %, from PE 12 %) and its IPI line at 5, 10 or 15 %; sales also
// carry PIS 0,65 % and COFINS 3 % (cumulative). Bases in cents, from R$ 50,00 to about
// R$ 12.300,00; each tax to the cent, as the document states it. Other ICMS credits and a credit
// reversal in every other month.
//
// System path: a year run of AssessmentRun (each month computed by the stored procedure, its totals
// loaded, each tax's formula run in the interpreter and its result stored).
// Raw path: per month one grouped SELECT of the lines and one of the adjustments, with the
// formulas' arithmetic done in C++. The lines are grouped by the keys the month's totals keep
// (movement, tax, person, CFOP, rate and, for sales, the substitution flags) with the five amounts
// of a total (base, tax, exempt, other, accounting value), as the month's computation must keep
// them for the books and declarations; the C++ then adds the groups up by movement and tax. The
// join is written as the month's computation writes it ("+ 0" keeps the optimizer from starting
// at the lines of the whole year). Both paths' results are checked equal for every month and tax.
// For reference a third path is timed too: the same arithmetic over lines grouped by movement and
// tax only (less than the month's totals need), told on its own line.
// Last line: assessment_year_vs_raw_time_ratio=<system time ÷ raw time, the median of the rounds'
// own; lower is better>.
//
// The raw and system paths run once unmeasured first (so neither finds the cache cold, and every
// measured system run computes months already computed once, as a second run of a year does),
// then five rounds of the two (CompareInRounds); the by-tax path is then compared with the system's
// in three rounds of its own.

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/Statement.h"
#include "framework/routines/Money.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

namespace {

int documentsPerMonth = 10000;   // a first argument gives another count
constexpr int kPersons = 200;
constexpr int kIcms = 5;
constexpr int kPis = 13;
constexpr int kCofins = 2;

// Person p lives in kStates[p % 4], in its capital (the municipality's id as the reference data
// gives it).
const char *const kStates[] = {"BA", "SP", "PE", "MG"};
const int kCapitals[] = {27400, 3550308, 2611606, 3106200};

struct Result
{
    Money valor, saldo;
    bool operator==(const Result &o) const { return valor == o.valor && saldo == o.saldo; }
};
using Results = std::map<std::pair<int, int>, Result>;   // (month, tax)

// The ICMS rate of a document's route: within Bahia 20,5 %; sales to other states 12 %;
// purchases from the South-East (SP, MG) 7 %, from the North-East (PE) 12 %.
const char *icmsRate(bool sale, int state)
{
    if (state == 0)
        return "20.5";
    return sale || state == 2 ? "12" : "7";   // kStates[2] is PE
}

int seed(db::Connection &c)
{
    const int ipi = ScalarInt(c, "select min(id_imposto) from imposto where im_tipo='03'");
    c.executeImmediate("insert into empresa (id_empresa, em_nomerazao) values (1, 'COMERCIAL BAHIA LTDA')");
    SeedCfops(c, {{"1.102", "E"}, {"2.102", "E"}, {"5.102", "S"}, {"6.102", "S"}});
    const int regime = InsertRegime(c, "BENCH");
    const std::pair<int, const char *> taxes[] = {{kIcms, "APURAÇÃO DO ICMS (MODELO)"},
                                                  {ipi, "APURAÇÃO DO ICMS ST E DO IPI (MODELO)"},
                                                  {kPis, "APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)"},
                                                  {kCofins, "APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)"}};
    int order = 1;
    for (const auto &[tax, formula] : taxes) {
        db::Statement f(c, "select id_formula from formula where fo_descricao=:d");
        f.bind("d", QString::fromUtf8(formula));
        f.open();
        f.next();
        const int id = int(f.value(0).toInt());
        f.close();
        db::callProcedure(c, "SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime}, {"PID_IMPOSTO", tax},
                                                          {"PIR_VIGORA", QDate(2000, 1, 1)}, {"PIR_PERIODO", "M"},
                                                          {"PID_FORMULA", id}, {"PIR_DEPENDE", order++}});
    }
    db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                              {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_REGIME", regime},
                                              {"PID_MUNICIPIO", kCapitals[0]}, {"PFL_NOME", "MATRIZ"},
                                              {"PFL_MATRIZ", "S"}, {"PFL_CGC", ValidCnpj(34567890)},
                                              {"PFL_INSCRICAOESTADUAL", ValidIe("BA", 77)}});
    for (int p = 1; p <= kPersons; ++p) {
        const auto [cnpj, ie] = PartyIds(p, kStates[p % 4]);
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p},
                                                         {"PID_MUNICIPIO", kCapitals[p % 4]},
                                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1 LTDA").arg(p)},
                                                         {"PRE_CGC", cnpj}, {"PRE_INSCRICAO_ESTADUAL", ie},
                                                         {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "S"}});
    }

    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    for (int m = 1; m <= 12; ++m) {
        for (int i = 0; i < documentsPerMonth; ++i) {
            // Two sales for every purchase; in March purchases weigh more, leaving a credit balance.
            const bool sale = m == 3 ? i % 3 == 0 : i % 3 != 0;
            const int person = 1 + i % kPersons;
            const int state = person % 4;
            const QDate date(2024, m, 1 + i % QDate(2024, m, 1).daysInMonth());
            const Money base = Money::fromRaw((5000 + int64_t(i % 9973) * 123 + m * 7 + i % 7) * 100);
            db::ProcedureCall &header = sale ? saida : entrada;
            header.clear();
            header.set("PID_EMPRESA", 1);
            header.set("PID_FILIAL", 1);
            header.set("PID_REPRESENTANTE", person);
            header.set("PLA_SERIE", "1");
            header.set(sale ? "PLA_NOTA_FISCAL_INICIAL" : "PLA_NOTA_FISCAL", m * 100000 + i + 1);
            header.set(sale ? "PLA_SAIDA" : "PLA_ENTRADA", date);
            header.set("PLA_VALOR_CONTABIL", base);
            header.execute();
            const int id = int(header.output("RID_LANCAMENTO").toInt());
            db::ProcedureCall &item = sale ? itemSaida : itemEntrada;
            const QString cfop = QString::fromLatin1(sale ? (state == 0 ? "5.102" : "6.102")
                                                          : (state == 0 ? "1.102" : "2.102"));
            static const char *const ipiRates[] = {"5", "10", "15"};
            const struct { int tax; const char *rate; } lines[] = {
                {kIcms, icmsRate(sale, state)}, {ipi, ipiRates[i % 3]}, {kPis, "0.65"}, {kCofins, "3"}};
            for (const auto &l : lines) {
                // PIS and COFINS are cumulative: only sales carry them.
                if (!sale && (l.tax == kPis || l.tax == kCofins))
                    continue;
                const Money rate = Money::parse(QString::fromLatin1(l.rate));
                StartTaxLine(item, 1, id, cfop, l.tax, rate);
                item.set("PIT_VALOR_BASE", base);
                item.set("PIT_VALOR_IMPOSTO", base.percentInCents(rate));
                item.set("PIT_VALOR_CONTABIL", base);
                item.execute();
            }
        }
        // Other credits of ICMS and a credit reversal in every other month.
        if (m % 2 == 0)
            db::callProcedure(c, "SP_OUTRO_DEB_CRE", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_IMPOSTO", kIcms},
                                                      {"PDC_PERIODO", "1"}, {"PDC_EXERCICIO", QDate(2024, m, 1)},
                                                      {"PDC_VAL_CREDITO1", Money::fromInt(1000 * m)},
                                                      {"PDC_VAL_ESTORNO_CREDITO1", Money::parse("123.45")}});
    }
    c.commit();
    return ipi;
}

Money maxZero(Money m)
{
    return m > Money() ? m : Money();
}

// The month's lines grouped by the keys of the month's totals: movement, tax, then the amounts
// (base, tax, exempt, other, accounting value) of each person, CFOP, rate and substitution flags.
const char *const kLinesByTotals =
    "select 'E', i.id_imposto, sum(i.it_valor_base), sum(i.it_valor_imposto), sum(i.it_valor_isentas),"
    "       sum(i.it_valor_outras), sum(i.it_valor_contabil), l.id_representante, i.id_codigo_fiscal,"
    "       i.it_aliquota"
    "  from lancamento_entrada l join item_lancamento_entrada i"
    "    on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial"
    "   and i.id_lancamento = l.id_lancamento + 0"
    " where l.id_empresa = 1 and l.id_filial = 1 and l.la_entrada between :d1 and :d2"
    " group by 2, 8, 9, 10"
    " union all"
    " select 'S', i.id_imposto, sum(i.it_valor_base), sum(i.it_valor_imposto), sum(i.it_valor_isentas),"
    "       sum(i.it_valor_outras), sum(i.it_valor_contabil), l.id_representante, i.id_codigo_fiscal,"
    "       i.it_aliquota"
    "  from lancamento_saida l join item_lancamento_saida i"
    "    on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial"
    "   and i.id_lancamento = l.id_lancamento + 0"
    " where l.id_empresa = 1 and l.id_filial = 1 and l.la_saida between :d1 and :d2"
    " group by 2, 8, 9, 10, i.it_sub_pis, i.it_sub_cofins, i.it_sub_ipi";

// The lines grouped by movement and tax only (the reference path).
const char *const kLinesByTax =
    "select movimento, id_imposto, sum(base), sum(imposto) from ("
    " select 'E' as movimento, i.id_imposto, i.it_valor_base as base, i.it_valor_imposto as imposto"
    "   from lancamento_entrada l join item_lancamento_entrada i"
    "     on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial"
    "    and i.id_lancamento = l.id_lancamento + 0"
    "  where l.id_empresa = 1 and l.id_filial = 1 and l.la_entrada between :d1 and :d2"
    " union all"
    " select 'S', i.id_imposto, i.it_valor_base, i.it_valor_imposto"
    "   from lancamento_saida l join item_lancamento_saida i"
    "     on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial"
    "    and i.id_lancamento = l.id_lancamento + 0"
    "  where l.id_empresa = 1 and l.id_filial = 1 and l.la_saida between :d1 and :d2) x"
    " group by movimento, id_imposto";

// The formulas' arithmetic over one grouped query of the lines (columns: movement, tax, base,
// tax amount, ...) and one of the adjustments a month.
Results rawRun(db::Connection &c, int ipi, const char *linesSql)
{
    db::Statement lines(c, QString::fromLatin1(linesSql));
    db::Statement adjustments(c, "select id_imposto, "
                                 " coalesce(dc_val_credito1,0)+coalesce(dc_val_credito2,0)+coalesce(dc_val_credito3,0)"
                                 " +coalesce(dc_val_estorno_debito1,0)+coalesce(dc_val_estorno_debito2,0)"
                                 " +coalesce(dc_val_estorno_debito3,0),"
                                 " coalesce(dc_val_debito1,0)+coalesce(dc_val_debito2,0)+coalesce(dc_val_debito3,0)"
                                 " +coalesce(dc_val_estorno_credito1,0)+coalesce(dc_val_estorno_credito2,0)"
                                 " +coalesce(dc_val_estorno_credito3,0)"
                                 " from outro_deb_cre where id_empresa = 1 and id_filial = 1 and dc_exercicio = :d"
                                 " and dc_periodo = '1'");
    Results out;
    std::map<int, Money> balance;
    for (int m = 1; m <= 12; ++m) {
        const QDate d1(2024, m, 1), d2(2024, m, d1.daysInMonth());
        std::map<int, Money> debits, credits, revenue;
        lines.bind("d1", d1);
        lines.bind("d2", d2);
        for (lines.open(); lines.next();) {
            const bool sale = lines.value(0).toString() == QLatin1String("S");
            const int tax = int(lines.value(1).toInt());
            (sale ? debits : credits)[tax] += lines.value(3).toMoney();
            if (sale)
                revenue[tax] += lines.value(2).toMoney();
        }
        adjustments.bind("d", d1);
        for (adjustments.open(); adjustments.next();) {
            const int tax = int(adjustments.value(0).toInt());
            credits[tax] += adjustments.value(1).toMoney();
            debits[tax] += adjustments.value(2).toMoney();
        }
        for (int tax : {kIcms, ipi}) {
            const Money valor = maxZero(debits[tax] - credits[tax] - balance[tax]).rounded(2);
            const Money saldo = maxZero(credits[tax] + balance[tax] - debits[tax]).rounded(2);
            out[{m, tax}] = {valor, saldo};
            balance[tax] = saldo;
        }
        // The formula's steps: revenue × rate (to four decimals), then / 100 to the cent.
        for (const auto &[tax, rate] : {std::pair{kPis, "0.65"}, {kCofins, "3"}}) {
            const int64_t p = revenue[tax].mul(Money::parse(QString::fromLatin1(rate))).raw();
            const int64_t cents = (p >= 0 ? p + 5000 : p - 5000) / 10000;
            out[{m, tax}] = {Money::fromRaw(cents * 100), Money()};
        }
    }
    return out;
}

Results systemRun(TsysDataModules_Fiscal &fiscal, db::Connection &c, int ipi)
{
    assessment::AssessmentSnapshot snap;
    snap.empresa = 1;
    snap.filial = 1;
    snap.ano = 2024;
    snap.companyAccess = [](int, int) { return true; };
    assessment::AssessmentRun run(fiscal, snap);
    run.RunSelection(assessment::AssessmentRun::Selection::root());
    Results out;
    db::Statement q(c, "select extract(month from ap_exercicio), id_imposto, ap_valor, ap_saldo from apuracao_imposto "
                       "where id_empresa = 1 and id_filial = 1 and ap_exercicio between '2024-01-01' and '2024-12-01'");
    for (q.open(); q.next();)
        out[{int(q.value(0).toInt()), int(q.value(1).toInt())}] = {q.value(2).toMoney(), q.value(3).toMoney()};
    (void)ipi;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // "--size N" or a first argument: the documents of a month.
    const BenchArgs args = ParseBenchArgs(argc, argv, documentsPerMonth);
    documentsPerMonth = !args.positional.isEmpty() ? std::max(1, args.positional.first().toInt()) : args.size;
    QTemporaryDir dir;
    int ipi = 0;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("assessment_year.fdb"), [&](db::Connection &c) {
        ipi = seed(c);
        return QStringLiteral("%1 documents, %2 tax lines")
            .arg(ScalarInt(c, "select (select count(*) from lancamento_entrada) + (select count(*) from "
                              "lancamento_saida) from rdb$database"))
            .arg(ScalarInt(c, "select (select count(*) from item_lancamento_entrada) + (select count(*) from "
                              "item_lancamento_saida) from rdb$database"));
    });

    BenchProgram program(params);
    TsysDataModules &dm = program.dm;
    TsysDataModules_Fiscal &fiscal = *program.fiscal;
    db::Connection &c = dm.conn();

    const Results expected = rawRun(c, ipi, kLinesByTotals);   // warms the cache, unmeasured
    const PeakMemory memory;
    // A run whose results differ from the first ones stops the bench, told.
    auto run = [&](const char *name, const std::function<Results()> &path) {
        return [&, name, path] {
            Results r;
            return Measured([&] { r = path(); }, std::nullopt, [&] {
                if (r == expected)
                    return true;
                std::printf("results differ (%s path)\n", name);
                for (const auto &[key, e] : expected) {
                    const auto it = r.find(key);
                    const Result got = it == r.end() ? Result{} : it->second;
                    if (!(got == e))
                        std::printf("  month %d tax %d: expected %s / %s, got %s / %s\n", key.first, key.second,
                                    qPrintable(e.valor.toString(2)), qPrintable(e.saldo.toString(2)),
                                    qPrintable(got.valor.toString(2)), qPrintable(got.saldo.toString(2)));
                }
                return false;
            });
        };
    };
    const auto system = run("system", [&] { return systemRun(fiscal, c, ipi); });
    const RoundsComparison rounds =
        CompareInRounds(5, system, run("raw", [&] { return rawRun(c, ipi, kLinesByTotals); }));
    if (rounds.failed)
        return 1;
    const RoundsComparison byTax =
        CompareInRounds(3, system, run("by-tax", [&] { return rawRun(c, ipi, kLinesByTax); }), 0);
    if (byTax.failed)
        return 1;
    std::printf("%zu results of 12 months equal in both paths\n", expected.size());
    std::printf("raw queries and arithmetic: %.1f ms per year (the rounds' median)\n", rounds.rawMs());
    std::printf("raw with the lines grouped by movement and tax only: %.1f ms per year (system / it: %.2f)\n",
                byTax.rawMs(), byTax.timeRatio());
    std::printf("year run of AssessmentRun: %.1f ms per year\n", rounds.systemMs());
    memory.print("assessment_year");
    dm.ValtriServer->Close();
    std::printf("assessment_year_vs_raw_time_ratio=%.2f\n", rounds.timeRatio());
    return 0;
}
