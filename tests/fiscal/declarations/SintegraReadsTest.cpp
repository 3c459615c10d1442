// SINTEGRA's purchases and sales statements (sintegra::DocumentsStatement, LinesStatement) read
// the month's documents and lines a few times at most, counted by Firebird's record counters around it on
// MonthReadsDb's busy months with branch 1 holding a year, with the index statistics as the
// scripts leave them and brought up to date. Its earlier forms gave the same rows but, on a
// database whose statistics were never computed, started from the lines of the branch (the
// first form from a small table, then the lines) and read every month the branch holds on each
// run: they fail the same measure.

#include "fiscal/declarations/SintegraMonthReader.h"
#include "tests/fiscal/core/datamodule/MonthReads.h"

#include <gtest/gtest.h>
#include <iostream>

// The tests live in the namespace of their database, whose names they use throughout.
namespace monthreads {
namespace {

class SintegraReads : public ::testing::Test
{
protected:
    // The reads of one run of the statement over branch 1's month, every row fetched.
    Reads readsOf(const QString &sql)
    {
        return m.readsAround([&] {
            db::Statement q(m.db.conn(), sql);
            q.bind(QStringLiteral("e"), 1);
            q.bind(QStringLiteral("f"), 1);
            q.bind(QStringLiteral("d1"), kMonth);
            q.bind(QStringLiteral("d2"), kMonth.addMonths(1).addDays(-1));
            for (q.open(); q.next();) {
            }
            q.close();
        });
    }

    MonthReadsDb m;
};

} // namespace

TEST_F(SintegraReads, PurchasesAndSalesReadTheMonthOnce)
{
    QStringList faults;
    for (const char *statistics : {"as created", "up to date"}) {
        const bool created = QLatin1String(statistics) == QLatin1String("as created");
        if (!created)
            m.refreshIndexStatistics();
        for (const bool exits : {false, true}) {
            const QString name = exits ? QStringLiteral("SINTEGRA sales") : QStringLiteral("SINTEGRA purchases");
            const qint64 held = m.recordsHeld(exits ? QStringLiteral("S") : QStringLiteral("E"));
            for (const QString &sql : {sintegra::DocumentsStatement(exits), sintegra::LinesStatement(exits)}) {
                const Reads r = readsOf(sql);
                std::cout << name.toStdString() << " (statistics " << statistics << "): read " << r.all << ", held "
                          << held << "; " << r.busiest().toStdString() << "\n";
                const QString fault = m.overreadOf(name, r, held);
                if (!fault.isEmpty())
                    faults << fault + QStringLiteral(" (index statistics %1)").arg(QLatin1String(statistics));
            }
            if (!created)
                continue;
            // The earlier forms of the lines: as an inner join, and every join inner.
            const QString sql = sintegra::LinesStatement(exits);
            const QString linesInner = QString(sql).replace(QStringLiteral("left join item_"), QStringLiteral("join item_"));
            const QString allInner = QString(sql).replace(QStringLiteral("left join"), QStringLiteral("join"));
            for (const QString &earlier : {linesInner, allInner}) {
                const Reads e = readsOf(earlier);
                std::cout << "  an earlier form: read " << e.all << "; " << e.busiest().toStdString() << "\n";
                EXPECT_FALSE(m.overreadOf(name, e, held).isEmpty()) << name.toStdString() << ": " << earlier.toStdString();
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace monthreads
