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

    // Earlier bodies of the lists, kept beside this test.
    static QString earlierText(const char *name)
    {
        QFile script(QStringLiteral(VT_SOURCE_DIR "/tests/fiscal/core/datamodule/earlier/") + QLatin1String(name));
        return script.open(QIODevice::ReadOnly) ? QString::fromUtf8(script.readAll()) : QString();
    }

    // The procedure's body in a script, created again as SP_OLD_...; the call to it, or "" when
    // the script does not hold the procedure.
    QString createEarlier(const QString &script, const Call &c)
    {
        const QString procedure = QLatin1String(c.procedure);
        const QRegularExpression body(QStringLiteral("CREATE (OR ALTER )?PROCEDURE %1 \\(.*?\\nEND\\^").arg(procedure),
                                      QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch found = body.match(script);
        if (!found.hasMatch())
            return {};
        QString old = found.captured(0);
        old.chop(1);   // the script's terminator
        const QString oldName = QString(procedure).replace(QLatin1String("SP_LIST_"), QLatin1String("SP_OLD_"));
        old.replace(QStringLiteral("PROCEDURE %1 ").arg(procedure), QStringLiteral("PROCEDURE %1 ").arg(oldName));
        m.db.exec(old);
        return QString(QLatin1String(c.sql)).replace(procedure, oldName);
    }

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

// The books' lists as they were first written: the person and municipality joined as inner
// joins and the line key hidden behind "+ 0", so the optimizer read the month once per person
// and every line of the branch once per document. Their rows were right; their reads were not.
TEST_F(MonthReads, TheFirstBookListsReadFarTooMuch)
{
    // They read every line of the branch once per document: two months are enough to show it
    // (a year would take minutes).
    m.keepTwoMonths();
    const QString text = earlierText("book_lists_first.sql");
    ASSERT_FALSE(text.isEmpty());
    int checked = 0;
    for (const Call &c : kCalls) {
        const QString procedure = QLatin1String(c.procedure);
        const QString earlier = createEarlier(text, c);
        if (earlier.isEmpty())
            continue;
        ++checked;
        const qint64 held = recordsHeld(c);
        const Reads now = m.readsOf(QLatin1String(c.sql));
        const Reads before = m.readsOf(earlier);
        std::cout << procedure.toStdString() << ": now " << now.all << ", first written " << before.all << "\n";
        EXPECT_TRUE(m.overreadOf(procedure, now, held, c.readsPerRecord).isEmpty());
        EXPECT_FALSE(m.overreadOf(procedure, before, held).isEmpty()) << earlier.toStdString();
    }
    EXPECT_EQ(checked, 4);
}

// The lists mended to read only the month asked for give the rows their earlier bodies gave, in
// the same order, for the month and for the year; the earlier bodies, on the statistics a new
// database has, read every month of the branch.
TEST_F(MonthReads, TheListsReadingByMonthGiveTheEarlierRows)
{
    int checked = 0;
    for (const char *file : {"book_lists_one_pass.sql", "exchange_document_lines.sql"}) {
        const QString text = earlierText(file);
        ASSERT_FALSE(text.isEmpty()) << file;
        for (const Call &c : kCalls) {
            const QString earlier = createEarlier(text, c);
            if (earlier.isEmpty())
                continue;
            ++checked;
            const QString procedure = QLatin1String(c.procedure);
            for (const auto &[from, to] : {std::pair{kMonth, kMonth.addMonths(1).addDays(-1)},
                                           std::pair{QDate(2024, 1, 1), QDate(2024, 12, 31)}}) {
                const QStringList now = rowsOf(QLatin1String(c.sql), from, to);
                EXPECT_FALSE(now.isEmpty()) << c.procedure;
                // The columns the earlier bodies gave; outputs added since come after them. The
                // services book has since left a withheld ISS out of the tax due (and says so in
                // the note): there the documents, their bases and rates are the earlier ones.
                const bool servicesBook = procedure == QLatin1String("SP_LIST_REGISTRO_SERVICO");
                QStringList before = rowsOf(earlier, from, to), shared;
                for (qsizetype i = 0; i < now.size(); ++i) {
                    const int last = i < before.size() ? (servicesBook ? 9 : int(before[i].count(u'|'))) : 1000;
                    shared << now[i].section(u'|', 0, last);
                    if (servicesBook && i < before.size())
                        before[i] = before[i].section(u'|', 0, last);
                }
                EXPECT_EQ(shared, before) << c.procedure << " from " << from.toString(Qt::ISODate).toStdString();
            }
            const qint64 held = recordsHeld(c);
            const Reads before = m.readsOf(earlier), now = m.readsOf(QLatin1String(c.sql));
            std::cout << c.procedure << ": now " << now.all << ", before " << before.all << "\n";
            EXPECT_FALSE(m.overreadOf(procedure, before, held).isEmpty()) << earlier.toStdString();
            EXPECT_TRUE(m.overreadOf(procedure, now, held, c.readsPerRecord).isEmpty());
        }
    }
    EXPECT_EQ(checked, 6);
}

} // namespace
