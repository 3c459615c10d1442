// The fiscal export of a busy branch month: 20,000 documents (half purchases, half sales) with
// 60,000 tax lines, written by FiscalExport into its fixed-width file and, in the same run, read
// by one plain SELECT of the same lines and columns. The base amounts read back from the file and
// summed by the raw query are checked equal.
// Last line: export_vs_raw_ratio=<export time ÷ raw select time>.
//
// Each path runs once unmeasured (cold cache), then raw, export, export, raw.

#include "bench/BenchDatabase.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/exchange/FiscalExport.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/FixedWidth.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kDocuments = 20000;
constexpr int kLinesPerDocument = 3;
constexpr int kPersons = 200;

// The same lines and columns the export reads, straight from the tables.
const char *kRawSql =
    "select l.id_lancamento, l.la_especie, l.la_serie, l.la_nota_fiscal, l.la_emissao, l.la_entrada, l.la_tipo, "
    "       r.re_razao_social, m.id_uf, t.im_tipo, t.im_titulo, i.id_codigo_fiscal, i.it_aliquota, i.it_valor_base, "
    "       i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, i.it_observacao, i.id_detalhe_fiscal "
    "  from lancamento_entrada l join item_lancamento_entrada i on i.id_empresa = l.id_empresa "
    "   and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento "
    "  join imposto t on t.id_imposto = i.id_imposto "
    "  join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
    "  join municipio m on m.id_municipio = r.id_municipio "
    " where l.id_empresa = 1 and l.id_filial = 1 and l.la_entrada between '2024-05-01' and '2024-05-31' "
    "union all "
    "select l.id_lancamento, l.la_especie, l.la_serie, l.la_nota_fiscal_inicial, l.la_saida, l.la_saida, l.la_tipo, "
    "       r.re_razao_social, m.id_uf, t.im_tipo, t.im_titulo, i.id_codigo_fiscal, i.it_aliquota, i.it_valor_base, "
    "       i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, i.it_observacao, i.id_detalhe_fiscal "
    "  from lancamento_saida l join item_lancamento_saida i on i.id_empresa = l.id_empresa "
    "   and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento "
    "  join imposto t on t.id_imposto = i.id_imposto "
    "  join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
    "  join municipio m on m.id_municipio = r.id_municipio "
    " where l.id_empresa = 1 and l.id_filial = 1 and l.la_saida between '2024-05-01' and '2024-05-31'";

void seed(db::Connection &c)
{
    c.executeImmediate("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA')");
    const char *states[] = {"BA", "SP", "AM", "RS", "PE", "EX"};
    for (int m = 0; m < 6; ++m)
        db::callProcedure(c, "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", m + 1},
                                                     {"PMU_DESCRICAO", QStringLiteral("CIDADE %1").arg(m + 1)},
                                                     {"PID_UF", states[m]}});
    for (const auto &[cfop, tipo] : {std::pair{"1.102", "E"}, {"2.102", "E"}, {"3.102", "E"}, {"5.102", "S"},
                                     {"6.102", "S"}, {"7.102", "S"}})
        db::callProcedure(c, "SP_INSERT_CODIGO_FISCAL", {{"PID_CODIGO_FISCAL", cfop}, {"PCF_DESCRICAO", cfop},
                                                         {"PCF_CLASSE_FISCAL", "00"}, {"PCF_TIPO", tipo}});
    db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                              {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_MUNICIPIO", 1},
                                              {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"}});
    for (int p = 1; p <= kPersons; ++p)
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p},
                                                         {"PID_MUNICIPIO", 1 + p % 6},
                                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p)},
                                                         {"PRE_CONTRIBUINTE", p % 3 ? "S" : "N"}});
    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    const char *rates[] = {"7", "12", "17", "18"};
    for (int i = 0; i < kDocuments; ++i) {
        const BusyMonthDocument doc = BusyMonthDocumentOf(i, kPersons);
        const bool sale = doc.sale;
        const int place = doc.place;
        const Money base = doc.base;
        const int id = InsertBusyMonthHeader(sale ? saida : entrada, i, doc);
        const QString cfop = QStringLiteral("%1.102").arg((sale ? 5 : 1) + (place == 0 ? 0 : place == 5 ? 2 : 1));
        db::ProcedureCall &item = sale ? itemSaida : itemEntrada;
        const struct { int tax; const char *rate; } lines[kLinesPerDocument] = {{5, rates[i % 4]}, {13, "1.65"}, {2, "7.6"}};
        for (const auto &l : lines) {
            item.clear();
            item.set("PID_EMPRESA", 1);
            item.set("PID_FILIAL", 1);
            item.set("PID_LANCAMENTO", id);
            item.set("PID_CODIGO_FISCAL", cfop);
            item.set("PID_IMPOSTO", l.tax);
            item.set("PIT_ALIQUOTA", Money::parse(QString::fromLatin1(l.rate)));
            item.set("PIT_VALOR_BASE", base);
            item.set("PIT_VALOR_IMPOSTO", base.percent(Money::parse(QString::fromLatin1(l.rate))));
            item.set("PIT_VALOR_ISENTAS", Money::fromRaw(i % 5 * 10001));
            item.set("PIT_VALOR_OUTRAS", Money::fromRaw(i % 3 * 7));
            item.execute();
        }
    }
    c.commit();
}

// The raw path reads every column of every line, as the export does, and sums the bases in cents.
Money rawRun(db::Connection &c, int *rows)
{
    db::Statement q(c, QString::fromLatin1(kRawSql));
    Money base;
    int n = 0;
    QString sink;
    for (q.open(); q.next(); ++n) {
        for (int col = 0; col < q.columnCount(); ++col)
            if (col != 13)
                sink = q.value(col).toString();
        base += q.value(13).toMoney().rounded(2);
    }
    *rows = n;
    return base;
}

// The bases read back from the written file (not timed).
Money fileBases(const ExportOptions &options, int *rows)
{
    Money base;
    int n = 0;
    for (const QString &line : fixedwidth::readLines(options.path)) {
        const QString type = line.left(2);
        if (type != QLatin1String("01") && type != QLatin1String("02"))
            continue;
        base += exportlayout::Document().read(line).amount(QStringLiteral("IT_VALOR_BASE"));
        ++n;
    }
    *rows = n;
    return base;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("exchange.fdb"), [](db::Connection &c) {
        seed(c);
        return QStringLiteral("%1 documents, %2 tax lines").arg(kDocuments).arg(kDocuments * kLinesPerDocument);
    });

    TsysDataModules dm;
    dm.ValtriServer->Open(params);
    TsysControl ctl;
    TsysDataModules_Fiscal fiscal(nullptr, &dm, &ctl);
    db::Connection &c = dm.conn();
    FiscalExport exporter(dm, fiscal);
    ExportOptions options;
    options.branches = {{1, 1, QStringLiteral("EMPRESA"), QStringLiteral("1 - MATRIZ")}};
    options.inicial = QDate(2024, 5, 1);
    options.final = QDate(2024, 5, 31);
    options.today = QDate(2024, 6, 3);
    options.servico = options.servicoTomado = options.apuracao = false;
    options.path = dir.filePath(QStringLiteral("Pelmora.exp"));

    int rawRows = 0, exportRows = 0;
    const Money rawBase = rawRun(c, &rawRows);
    exporter.RunExport(options);
    const Money exportBase = fileBases(options, &exportRows);
    if (rawBase != exportBase || rawRows != exportRows) {
        std::printf("paths differ: raw %s in %d rows, export %s in %d lines\n", qPrintable(rawBase.toString()), rawRows,
                    qPrintable(exportBase.toString()), exportRows);
        return 1;
    }
    std::printf("bases %s over %d lines - equal in both paths\n", qPrintable(rawBase.toString(2)), rawRows);

    qint64 rawNs = 0, exportNs = 0;
    QElapsedTimer t;
    for (int round = 0; round < 4; ++round) {
        const bool raw = round == 0 || round == 3;
        t.start();
        int rows = 0;
        Money base;
        if (raw) {
            base = rawRun(c, &rows);
            rawNs += t.nsecsElapsed();
        } else {
            exporter.RunExport(options);
            exportNs += t.nsecsElapsed();
            base = fileBases(options, &rows);
        }
        if (base != rawBase) {
            std::printf("totals changed between runs\n");
            return 1;
        }
    }
    const double rawMs = rawNs / 2e6, exportMs = exportNs / 2e6;
    std::printf("raw select: %.1f ms per run\n", rawMs);
    std::printf("export: %.1f ms per run\n", exportMs);
    dm.ValtriServer->Close();
    std::printf("export_vs_raw_ratio=%.2f\n", exportMs / rawMs);
    return 0;
}
