// The book of entries adds up its rows' running totals itself: row by row they must be the
// TOT_ columns of SP_LIST_REGISTRO_ENTRADA, whatever the month holds.

#include "tests/fiscal/books/LedgersTestDb.h"

#include "framework/db/Statement.h"

#include <gtest/gtest.h>

using books::BookRow;
using books::LedgerKind;

TEST(EntriesTotals, EveryRowCarriesTheProceduresRunningTotals)
{
    LedgersTestDb db;
    db.seedThreeMonths();
    // March: codes 1, 2 and 3 of ICMS and IPI, a line with nothing but its other amount, a
    // document whose substitution and rate-difference lines come before its own, one with no
    // ICMS or IPI line (its sums never count) and one with an empty line.
    db.addEntry(QDate(2024, 3, 10), 501, 1, "2000",
                {{LedgersTestDb::kIcms, "1.102", "1000", "180", "300", "40", "18", "A"},
                 {db.kIpi, "1.102", "0", "0", "0", "250", "0"},
                 {db.kIpi, "1.102", "900", "90", "60", "0", "10"}});
    db.addEntry(QDate(2024, 3, 11), 502, 2, "777",
                {{db.kSubst, "1.403", "500", "50"}, {LedgersTestDb::kDifAliq, "2.102", "70", "7"},
                 {LedgersTestDb::kIcms, "2.102", "700", "49", "0", "0", "7"}});
    db.addEntry(QDate(2024, 3, 11), 503, 2, "99", {{db.kSubst, "1.403", "300", "30"}});
    db.addEntry(QDate(2024, 3, 12), 504, 1, "0", {{LedgersTestDb::kIcms, "1.102"}});

    for (int month : {1, 2, 3}) {
        SCOPED_TRACE(month);
        const std::vector<BookRow> rows = db.rows(LedgerKind::Entries, month);
        db::Statement st(db.conn(), QStringLiteral(
            "select TOT_VALOR_CONTABIL, TOT_ICMS_COD_1, TOT_ICMS_COD_2, TOT_ICMS_COD_3, TOT_ICMS_IMPOSTO_COD_1, "
            "TOT_IPI_COD_1, TOT_IPI_COD_2, TOT_IPI_COD_3, TOT_IPI_IMPOSTO_COD_1 "
            "from SP_LIST_REGISTRO_ENTRADA(1, 1, :inicio, :fim)"));
        const QDate first(2024, month, 1);
        st.bind("inicio", first);
        st.bind("fim", first.addMonths(1).addDays(-1));
        size_t i = 0;
        for (st.open(); st.next(); ++i) {
            ASSERT_LT(i, rows.size());
            const BookRow &r = rows[i];
            const Money ours[] = {r.totContabil,   r.totIcmsCod[0], r.totIcmsCod[1], r.totIcmsCod[2], r.totIcmsImpostoCod1,
                                  r.totIpiCod[0], r.totIpiCod[1],  r.totIpiCod[2],  r.totIpiImpostoCod1};
            for (int c = 0; c < 9; ++c)
                EXPECT_EQ(ours[c], st.value(c).toMoney()) << "row " << i << ", column " << qPrintable(st.columnName(c));
        }
        st.close();
        EXPECT_EQ(i, rows.size());
    }
}
