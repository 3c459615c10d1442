// The procedures that read a month of documents read each document and line a few times at
// most, whatever the optimizer would rather start from (MonthReadsDb counts the reads).

#include "tests/fiscal/core/datamodule/MonthReads.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

using namespace monthreads;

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
    // Called once per document of the month (bound as :DOCUMENTO) rather than once.
    bool perDocument = false;
};

const Call kCalls[] = {
    // The month's computation (TsysDataModules_Fiscal::Calcula_Apuracao).
    {"SP_CALCULA_APURACAO",
     "EXECUTE PROCEDURE SP_CALCULA_APURACAO(:EMPRESA, :FILIAL, :INICIAL, :FINAL, :SERVICO1, :DECENDIO1, "
     ":DECENDIO2, :QUINZENA, :TRIMESTRE)",
     "ESVT", false, 12},
    // The books (BookRows).
    {"SP_LIST_REGISTRO_ENTRADA", "SELECT * FROM SP_LIST_REGISTRO_ENTRADA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "E"},
    {"SP_LIST_REGISTRO_SAIDA", "SELECT * FROM SP_LIST_REGISTRO_SAIDA(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S"},
    {"SP_LIST_REGISTRO_SAIDA_AGRUPADO",
     "SELECT * FROM SP_LIST_REGISTRO_SAIDA_AGRUPADO(:EMPRESA, :FILIAL, :INICIAL, :FINAL)", "S"},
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
    // SINTEGRA's record 61A, once per printer document of the month (SintegraWriter).
    {"SP_LIST_REGISTRO_61A", "SELECT * FROM SP_LIST_REGISTRO_61A(:EMPRESA, :FILIAL, :DOCUMENTO)", "S", false,
     kListReadsPerRecord, true},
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
    qint64 recordsHeld(const Call &c) { return m.recordsHeld(QLatin1String(c.kinds), c.year, c.perDocument); }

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
            const Reads r = m.readsOf(QLatin1String(c.sql), c.perDocument);
            std::cout << c.procedure << " (statistics " << statistics << "): read " << r.all << ", held " << held
                      << "; " << r.busiest().toStdString() << "\n";
            const QString fault = m.overreadOf(QLatin1String(c.procedure), r, held, c.readsPerRecord);
            if (!fault.isEmpty())
                faults << fault + QStringLiteral(" (index statistics %1)").arg(QLatin1String(statistics));
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The books' lists as they were first written: the person and municipality joined as inner
// joins and the line key hidden behind "+ 0", so the optimizer read the month once per person
// and every line of the branch once per document. Their rows were right; their reads were not.
TEST_F(MonthReads, TheFirstBookListsReadFarTooMuch)
{
    const auto scriptText = [](const char *name) {
        QFile script(DbFixture::scriptsDir() + QLatin1Char('/') + QLatin1String(name));
        return script.open(QIODevice::ReadOnly) ? QString::fromUtf8(script.readAll()) : QString();
    };
    const QString text = scriptText("0460_book_lists.sql");
    const QString mended = scriptText("0461_book_lists_one_pass.sql");
    ASSERT_FALSE(text.isEmpty());
    int checked = 0;
    for (const Call &c : kCalls) {
        const QString procedure = QLatin1String(c.procedure);
        const QRegularExpression body(
            QStringLiteral("CREATE PROCEDURE %1 \\(.*?\\nEND\\^").arg(procedure),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch found = body.match(text);
        if (!found.hasMatch() || !mended.contains(QStringLiteral("PROCEDURE %1 ").arg(procedure)))
            continue;
        ++checked;
        QString old = found.captured(0);
        old.chop(1);   // the script's terminator
        const QString oldName = QString(procedure).replace(QLatin1String("SP_LIST_"), QLatin1String("SP_OLD_"));
        old.replace(QStringLiteral("PROCEDURE %1 ").arg(procedure), QStringLiteral("PROCEDURE %1 ").arg(oldName));
        m.db.exec(old);
        const qint64 held = recordsHeld(c);
        const Reads now = m.readsOf(QLatin1String(c.sql));
        const Reads before = m.readsOf(QString(QLatin1String(c.sql)).replace(procedure, oldName));
        std::cout << procedure.toStdString() << ": now " << now.all << ", first written " << before.all << "\n";
        EXPECT_TRUE(m.overreadOf(procedure, now, held).isEmpty());
        EXPECT_FALSE(m.overreadOf(oldName, before, held).isEmpty()) << oldName.toStdString();
    }
    EXPECT_EQ(checked, 4);
}

} // namespace
