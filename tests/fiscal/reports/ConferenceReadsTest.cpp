// The conference reports' statements read a month of documents a few times at most, on a new
// database's index statistics and on statistics brought up to date, with branch 1 holding a
// year: joined to the persons and municipalities as inner joins, the documents' listing was
// read once per person, and the totals, joined to the lines as well, read every month. The
// listing with its lines, which the report reads as it prints, reads each document and line once.

#include "fiscal/reports/ConferenceData.h"
#include "fiscal/reports/ConferenceQueries.h"
#include "tests/fiscal/core/datamodule/MonthReads.h"

#include <gtest/gtest.h>

using namespace conference;
using namespace monthreads;

namespace {

TEST(ConferenceReads, TheListingAndTotalsReadTheMonthAFewTimesAtMost)
{
    MonthReadsDb m;
    const struct
    {
        KindId kind;
        const char *kinds;
    } cases[] = {{KindId::Purchases, "E"}, {KindId::Sales, "S"}, {KindId::Services, "V"}, {KindId::ServicesTaken, "T"}};
    QStringList faults;
    for (const char *statistics : {"as created", "up to date"}) {
        if (QLatin1String(statistics) == QLatin1String("up to date"))
            m.refreshIndexStatistics();
        for (const auto &c : cases) {
            ConferenceOptions o;
            o.company = 1;
            o.branch = 1;
            o.start = kMonth;
            o.end = kMonth.addMonths(1).addDays(-1);
            const ConferenceKind &kind = ConferenceKind::of(c.kind);
            const ConferenceQueries q(kind, o);
            const qint64 held = m.recordsHeld(QLatin1String(c.kinds));
            ASSERT_GT(held, 0);
            const struct
            {
                const char *name;
                BoundQuery query;
            } statements[] = {{"listing", q.master()}, {"listing with its lines", q.listing()}, {"totals", q.totals()}};
            for (const auto &s : statements) {
                const Reads r = m.readsAround([&] { RunQuery(m.db.conn(), s.query); });
                const QString fault =
                    m.overreadOf(QStringLiteral("%1 %2").arg(kind.caption, QLatin1String(s.name)), r, held);
                if (!fault.isEmpty())
                    faults << fault + QStringLiteral(" (index statistics %1)").arg(QLatin1String(statistics));
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
