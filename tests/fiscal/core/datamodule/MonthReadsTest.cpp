// The procedures that read a month of documents read each document and line a few times at
// most, whatever the optimizer would rather start from (MonthReadsDb counts the reads).

#include "tests/support/SourceTree.h"
#include "tests/fiscal/core/datamodule/MonthReads.h"
#include "tests/support/GoldenRows.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <iostream>

// The tests live in the namespace of their database, whose names they use throughout.
namespace monthreads {
namespace {

// One procedure as the system calls it: the statement (parameters by name, bound from the
// month of branch 1), the kinds of documents it reads, and whether it reads the whole year.
struct Call
{
    const char *procedure;
    const char *sql;
    const char *kinds;
    bool year = false;
    // Reads allowed per record held. The month's computation sums the lines into a work table
    // and reads those sums once per tax and per movement, so it is allowed more.
    int readsPerRecord = kListReadsPerRecord;
};

const Call kCalls[] = {
    // The month's computation (TsysDataModules_Fiscal::Calcula_Apuracao).
    {"SP_CALCULA_APURACAO",
     "EXECUTE PROCEDURE SP_CALCULA_APURACAO(:EMPRESA, :FILIAL, :INICIAL, :FINAL, :SERVICO1, :DECENDIO1, "
     ":DECENDIO2, :QUINZENA, :TRIMESTRE)",
     "ESVT", false, 12},
    // The books (BookRows).
    {"SP_LIST_REGISTRO_SAIDA", "SELECT * FROM SP_LIST_REGISTRO_SAIDA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S"},
    // The grouped exits read each document's lines of a CFOP once more, by key, for the CFOP's
    // accounting value.
    {"SP_LIST_REGISTRO_SAIDA_AGRUPADO",
     "SELECT * FROM SP_LIST_REGISTRO_SAIDA_AGRUPADO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S", false, 8},
    {"SP_LIST_REGISTRO_SERVICO", "SELECT * FROM SP_LIST_REGISTRO_SERVICO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "V"},
    {"SP_LIST_REGISTRO_ISS_AGRUPADO",
     "SELECT * FROM SP_LIST_REGISTRO_ISS_AGRUPADO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "V"},
    // The export file's document lines (FiscalExport::WriteDocumentLines).
    {"SP_LIST_COMPRASEMAGRUPAMENTO",
     "SELECT * FROM SP_LIST_COMPRASEMAGRUPAMENTO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "E"},
    {"SP_LIST_VENDASEMAGRUPAMENTO", "SELECT * FROM SP_LIST_VENDASEMAGRUPAMENTO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)",
     "S"},
    // The conference reports' totals per day (ConferenceQueries).
    {"SP_LIST_TOTAL_DIA_ENTRADA", "SELECT * FROM SP_LIST_TOTAL_DIA_ENTRADA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "E"},
    {"SP_LIST_TOTAL_DIA_SAIDA", "SELECT * FROM SP_LIST_TOTAL_DIA_SAIDA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S"},
    {"SP_LIST_TOTAL_DIA_SERVICO", "SELECT * FROM SP_LIST_TOTAL_DIA_SERVICO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "V"},
    {"SP_LIST_TOTAL_DIA_SERVICO_TOM",
     "SELECT * FROM SP_LIST_TOTAL_DIA_SERVICO_TOM(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "T"},
    // The listings of missing numbers (MonthListings).
    {"SP_LIST_NOTA_FALTANTE", "SELECT * FROM SP_LIST_NOTA_FALTANTE(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S"},
    {"SP_LIST_NOTA_FALTANTE_SERVICO", "SELECT * FROM SP_LIST_NOTA_FALTANTE_SERVICO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)",
     "V"},
    // The movement statistics of a year (MovementStatistics), by value and by count.
    {"SP_ESTATISTICA_LANCA_ENTRADA",
     "SELECT * FROM SP_ESTATISTICA_LANCA_ENTRADA(:EMPRESA, :FILIAL, '2024', '29', '0', '0')", "E", true},
    {"SP_ESTATISTICA_LANCA_SAIDA",
     "SELECT * FROM SP_ESTATISTICA_LANCA_SAIDA(:EMPRESA, :FILIAL, '2024', '29', '0', '1')", "S", true},
    {"SP_ESTATISTICA_LANCA_SERVICO",
     "SELECT * FROM SP_ESTATISTICA_LANCA_SERVICO(:EMPRESA, :FILIAL, '2024', '29', '1', '0')", "V", true},
};

class MonthReads : public ::testing::Test
{
protected:
    qint64 recordsHeld(const Call &c) { return m.recordsHeld(QLatin1String(c.kinds), c.year); }

    // Every row of a call for branch 1 over a period, each column as text, in the order given.
    QStringList rowsOf(const QString &sql, const QDate &from, const QDate &to)
    {
        QStringList rows;
        db::Statement q(m.db.conn(), sql);
        q.bind(QStringLiteral("EMPRESA"), 1);
        q.bind(QStringLiteral("FILIAL"), 1);
        q.bind(QStringLiteral("INICIAL"), from);
        q.bind(QStringLiteral("FINAL"), to);
        for (q.open(); q.next();) {
            QStringList row;
            for (int i = 0; i < q.columnCount(); ++i)
                row << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << row.join(QLatin1Char('|'));
        }
        q.close();
        return rows;
    }

    MonthReadsDb m;
};

// Each procedure twice: with the indexes' statistics as the scripts left them (a new database)
// and after they are brought up to date (as a restored or maintained one has them), since the
// optimizer may choose its plan differently on either.
TEST_F(MonthReads, EachProcedureReadsTheMonthAFewTimesAtMost)
{
    QStringList faults;
    for (const char *statistics : {"as created", "up to date"}) {
        if (QLatin1String(statistics) == QLatin1String("up to date"))
            m.refreshIndexStatistics();
        for (const Call &c : kCalls) {
            const qint64 held = recordsHeld(c);
            ASSERT_GT(held, 0) << c.procedure;
            const Reads r = m.readsOf(QLatin1String(c.sql));
            std::cout << c.procedure << " (statistics " << statistics << "): read " << r.all << ", held " << held
                      << "; " << r.busiest().toStdString() << "\n";
            const QString fault = m.overreadOf(QLatin1String(c.procedure), r, held, c.readsPerRecord);
            if (!fault.isEmpty())
                faults << fault + QStringLiteral(" (index statistics %1)").arg(QLatin1String(statistics));
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}


// The lists' rows for the month and for the year against their golden rows: the first rows
// column by column, and every row by a digest and a count (a year holds thousands). The mended
// lists read only the month asked for (EachProcedureReadsTheMonthAFewTimesAtMost); this holds
// what they give. VT_UPDATE_GOLDEN=1 writes the golden rows again.
TEST_F(MonthReads, TheListsGiveTheirGoldenRows)
{
    const char *const lists[] = {"SP_LIST_REGISTRO_SAIDA", "SP_LIST_REGISTRO_SAIDA_AGRUPADO", "SP_LIST_REGISTRO_SERVICO",
                                 "SP_LIST_REGISTRO_ISS_AGRUPADO", "SP_LIST_COMPRASEMAGRUPAMENTO",
                                 "SP_LIST_VENDASEMAGRUPAMENTO"};
    QStringList actual;
    for (const char *name : lists) {
        const Call *c = std::find_if(std::begin(kCalls), std::end(kCalls),
                                     [&](const Call &k) { return QLatin1String(k.procedure) == QLatin1String(name); });
        ASSERT_NE(c, std::end(kCalls)) << name;
        for (const auto &[from, to] : {std::pair{kMonth, kMonth.addMonths(1).addDays(-1)},
                                       std::pair{QDate(2024, 1, 1), QDate(2024, 12, 31)}}) {
            const QStringList rows = rowsOf(QLatin1String(c->sql), from, to);
            EXPECT_FALSE(rows.isEmpty()) << name;
            actual << QStringLiteral("%1 %2 %3: %4 rows, digest %5")
                          .arg(QLatin1String(name), from.toString(Qt::ISODate), to.toString(Qt::ISODate))
                          .arg(rows.size())
                          .arg(QString::fromLatin1(
                              QCryptographicHash::hash(rows.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1)
                                  .toHex()));
            actual << rows.mid(0, 12);
        }
    }
    CompareGoldenRows(SourcePath("/tests/fiscal/core/datamodule/golden/month_lists.txt"), actual);
}

} // namespace
} // namespace monthreads
