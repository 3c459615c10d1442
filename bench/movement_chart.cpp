// The movement chart of a busy branch year: 240,000 documents (20,000 a month over entries,
// exits and services). The chart's 18 answers (3 movements x month, quarter, half-year x value,
// count) through the statistics procedures as the screen calls them and, in the same run,
// through plain grouped SELECTs on the same rows, checked equal period by period. Also the time
// of one "Gerar" of the screen: the query, the chart's picture and the PDF page.
// Usage: movement_chart [--size N]   (N: documents a month, default 20,000)
// Last line: movement_chart_vs_raw_time_ratio=<system time ÷ raw time, the median of five rounds'
// own (CompareInRounds); lower is better>.
//
// The documents are a trading company's: half of them sales (R$ 50 to R$ 5,000), 35 %
// purchases (R$ 500 to R$ 20,000) and 15 % services rendered (R$ 200 to R$ 3,000), amounts in
// cents, spread over every day of each month, among 60 persons of six states with valid CNPJs
// and state registrations (none abroad).

#include "tests/support/SourceTree.h"
#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "fiscal/reports/MovementChart.h"
#include "fiscal/reports/MovementStatistics.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/report/Report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>

using movement::Movement;
using movement::PeriodKind;

namespace {

constexpr int kYear = 2024;
int kPerMonth = 20000;   // over the three movements; --size N gives another count

struct Table { const char *table, *date; };
const Table kTables[] = {{"LANCAMENTO_ENTRADA", "LA_ENTRADA"}, {"LANCAMENTO_SAIDA", "LA_SAIDA"},
                         {"LANCAMENTO_SERVICO", "LA_SAIDA"}};

constexpr int kPersons = 60;

void seed(db::Connection &c)
{
    c.executeImmediate("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA')");
    const char *states[] = {"BA", "SP", "MG", "PE", "RS", "PR"};
    for (int m = 0; m < 6; ++m)
        db::callProcedure(c, "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", m + 1},
                                                     {"PMU_DESCRICAO", QStringLiteral("CIDADE %1").arg(m + 1)},
                                                     {"PID_UF", states[m]}});
    for (int p = 1; p <= kPersons; ++p) {
        const auto [cnpj, ie] = PartyIds(p, states[p % 6]);
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p},
                                                         {"PID_MUNICIPIO", 1 + p % 6},
                                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1 LTDA").arg(p)},
                                                         {"PRE_CGC", cnpj}, {"PRE_INSCRICAO_ESTADUAL", ie},
                                                         {"PRE_CONTRIBUINTE", "S"}});
    }
    c.startTransaction();
    db::Statement entrada(c, "insert into lancamento_entrada (id_empresa, id_filial, id_lancamento, la_especie, la_serie, "
                             "la_nota_fiscal, id_representante, la_emissao, la_entrada, la_valor_contabil) "
                             "values (1, 1, ?, 'NF', '1', ?, ?, ?, ?, ?)");
    db::Statement saida(c, "insert into lancamento_saida (id_empresa, id_filial, id_lancamento, la_especie, la_serie, "
                           "la_nota_fiscal_inicial, la_nota_fiscal_final, id_representante, la_saida, la_valor_contabil) "
                           "values (1, 1, ?, 'NF', '1', ?, ?, ?, ?, ?)");
    db::Statement servico(c, "insert into lancamento_servico (id_empresa, id_filial, id_lancamento, la_especie, la_serie, "
                             "la_nota_fiscal_inicial, la_nota_fiscal_final, id_representante, la_saida, la_valor_contabil) "
                             "values (1, 1, ?, 'NFS', '1', ?, ?, ?, ?, ?)");
    int id = 0;
    for (int month = 1; month <= 12; ++month) {
        const QDate first(kYear, month, 1);
        for (int i = 0; i < kPerMonth; ++i) {
            ++id;
            const QDate day = first.addDays(i % first.daysInMonth());
            const int person = 1 + id % kPersons;
            const int kind = i % 20;   // 0..9 sales, 10..16 purchases, 17..19 services
            // Cents within the kind's range, varying from document to document.
            const int64_t spread = int64_t(id % 9973) * 7919 % 1000003;
            if (kind < 10) {
                saida.setInt(0, id); saida.setInt(1, id); saida.setInt(2, id); saida.setInt(3, person);
                saida.setDate(4, day); saida.setMoney(5, Money::fromRaw((5000 + spread % 495001) * 100));
                saida.execute();
            } else if (kind < 17) {
                entrada.setInt(0, id); entrada.setInt(1, id); entrada.setInt(2, person); entrada.setDate(3, day);
                entrada.setDate(4, day); entrada.setMoney(5, Money::fromRaw((50000 + spread % 1950001) * 100));
                entrada.execute();
            } else {
                servico.setInt(0, id); servico.setInt(1, id); servico.setInt(2, id); servico.setInt(3, person);
                servico.setDate(4, day); servico.setMoney(5, Money::fromRaw((20000 + spread % 280001) * 100));
                servico.execute();
            }
        }
    }
    c.commit();
}

using Answer = QMap<int, Money>;   // period index -> value or count

int stepOf(PeriodKind k)
{
    return k == PeriodKind::Month ? 1 : k == PeriodKind::Quarter ? 3 : 6;
}

// The system's path: the procedure through the call the screen makes.
Answer systemAnswer(db::Connection &c, Movement m, PeriodKind k, bool byValue)
{
    Answer a;
    for (const movement::StatisticsRow &r : movement::RunStatistics(c, m, {1, 1, kYear, k, byValue}))
        a.insert((r.mes.month() - 1) / stepOf(k), r.valor);
    return a;
}

// The raw path: one grouped SELECT on the same rows (the step is a constant of this program).
Answer rawAnswer(db::Connection &c, Movement m, PeriodKind k, bool byValue)
{
    const Table &t = kTables[int(m)];
    const QString period = QStringLiteral("(extract(month from %1) - 1) / %2").arg(QLatin1String(t.date)).arg(stepOf(k));
    db::Statement q(c, QStringLiteral("select %1, %2 from %3 where id_empresa = 1 and id_filial = 1 "
                                      "and %4 between :d1 and :d2 group by 1")
                           .arg(period, byValue ? QStringLiteral("sum(la_valor_contabil)") : QStringLiteral("count(*)"),
                                QLatin1String(t.table), QLatin1String(t.date)));
    q.bind(QStringLiteral("d1"), QDate(kYear, 1, 1));
    q.bind(QStringLiteral("d2"), QDate(kYear, 12, 31));
    Answer a;
    for (q.open(); q.next();)
        a.insert(int(q.value(0).toInt()), byValue ? q.value(1).toMoney() : Money::fromInt(q.value(1).toInt()));
    return a;
}

// The 18 answers; their grand sum, to check the runs agree.
QList<Answer> allAnswers(db::Connection &c, bool raw)
{
    QList<Answer> out;
    for (Movement m : {Movement::Entries, Movement::Exits, Movement::Services})
        for (PeriodKind k : {PeriodKind::Month, PeriodKind::Quarter, PeriodKind::Half})
            for (bool byValue : {true, false})
                out << (raw ? rawAnswer(c, m, k, byValue) : systemAnswer(c, m, k, byValue));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kPerMonth = ParseBenchArgs(argc, argv, kPerMonth).size;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("movement_chart.fdb"), [](db::Connection &c) {
        seed(c);
        return QStringLiteral("%1 documents of one branch year").arg(kPerMonth * 12);
    });

    TsysDataModules dm;
    dm.ValtriServer->Open(params);
    TsysControl ctl;
    ctl.Empresa = 1;
    ctl.Estabelecimento = 1;
    ctl.Ano = kYear;
    ctl.Mes = 1;
    ctl.Reports = SourcePath("/reports/");
    TsysControl *savedControl = sysControl;
    sysControl = &ctl;
    db::Connection &c = dm.conn();

    const PeakMemory memory;
    const QList<Answer> raw = allAnswers(c, true);
    const QList<Answer> system = allAnswers(c, false);
    if (raw != system) {
        for (int i = 0; i < raw.size(); ++i)
            if (raw[i] != system[i])
                std::printf("answer %d differs\n", i + 1);
        return 1;
    }
    int periods = 0;
    for (const Answer &a : raw)
        periods += a.size();
    std::printf("18 answers, %d periods - equal in both paths\n", periods);

    auto answersOf = [&](bool isRaw) {
        QList<Answer> answers;
        return Measured([&] { answers = allAnswers(c, isRaw); }, std::nullopt, [&] { return answers == raw; });
    };
    const RoundsComparison rounds = CompareInRounds(5, [&] { return answersOf(false); }, [&] { return answersOf(true); });
    if (rounds.failed)
        return 1;
    QElapsedTimer t;

    // One "Gerar" of the screen: monthly values, bars, the page written as PDF.
    TsysFormGrafMovimento::ChartByValue = true;
    TsysFormGrafMovimento form(books::BookEnv{&dm, nullptr, &ctl});
    form.ppReport1->setDeviceType(QStringLiteral("PDFFile"));
    const QString pdf = dir.filePath(QStringLiteral("grafico.pdf"));
    form.ppReport1->setTextFileName(pdf);
    t.start();
    form.BitBtn1Click();
    const double chartMs = t.nsecsElapsed() / 1e6;
    if (!QFile::exists(pdf)) {
        std::printf("the chart's PDF was not written\n");
        return 1;
    }

    std::printf("raw grouped SELECTs: %.1f ms for the 18 answers (the rounds' median)\n", rounds.rawMs());
    std::printf("statistics procedures: %.1f ms for the 18 answers\n", rounds.systemMs());
    std::printf("chart and PDF (one Gerar, query included): %.1f ms\n", chartMs);
    sysControl = savedControl;
    dm.ValtriServer->Close();
    memory.print("movement_chart");
    std::printf("movement_chart_vs_raw_time_ratio=%.2f\n", rounds.timeRatio());
    return 0;
}
