// The text pages of the books of entries, exits and services in both variants, from the same
// months: checked run by run against golden pages, with the rules the pages must keep spelled out
// (pages each month stores, the page's last row and its subtotal, the block kept on the page).

#include "tests/fiscal/books/BookGolden.h"
#include "tests/fiscal/books/LedgersTestDb.h"

#include "fiscal/books/MonthBookText.h"
#include "fiscal/books/ServiceTax.h"
#include "framework/routines/AmountCell.h"
#include "framework/textprint/TextPrinter.h"

#include <gtest/gtest.h>

using namespace books;

namespace {

// January: 60 rows (one document with ICMS codes 1, 2, 3 and an IPI line, and 56 more);
// February: 100 rows; March: 5; April: none.
class LedgerPages : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = new LedgersTestDb;
        db->seedThreeMonths();
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }

    struct Printed
    {
        std::vector<textprint::TextPage> pages;
        std::vector<int> monthPages;
    };

    static Printed print(LedgerKind kind, const MonthBookLayout &layout, bool grouped = false)
    {
        textprint::TRDprint tp;
        tp.TamanhoQteLinhas = layout.lines;
        tp.TamanhoQteColunas = layout.columns;
        tp.TamanhoQteLPP = layout.linesPerInch;
        tp.open();
        const BookHeading heading{1, "EMPRESA UM LTDA", 1, "MATRIZ", "12345678000195", "123456748"};
        MonthBookWriter w(tp, layout, heading, 2, 1);
        Printed out;
        for (int m = 1; m <= 4; ++m) {
            const std::vector<BookRow> rows = db->rows(kind, m, grouped);
            out.monthPages.push_back(w.printMonth(QDate(2024, m, 1), rows, SummarizeMonth(rows, LedgersTestDb::kIcms)));
        }
        tp.finish();
        out.pages = tp.pages();
        return out;
    }

    // The runs of a page that start at column 1 in 17 characters per inch on a line.
    static QString textAt(const textprint::TextPage &page, int line, int column = 1)
    {
        for (const textprint::TextRun &r : page.runs)
            if (r.line == line && r.column == column)
                return r.text;
        return {};
    }
    static int lastLine(const textprint::TextPage &page)
    {
        int last = 0;
        for (const textprint::TextRun &r : page.runs)
            last = std::max(last, r.line);
        return last;
    }

    static LedgersTestDb *db;
};

LedgersTestDb *LedgerPages::db = nullptr;

} // namespace

TEST_F(LedgerPages, EntriesSynthetic)
{
    const Printed p = print(LedgerKind::Entries, EntriesSyntheticLayout());
    EXPECT_EQ(p.monthPages, (std::vector<int>{2, 3, 1, 1}));
    ASSERT_EQ(p.pages.size(), 7u);
    // Book pages go on from month to month: the first page is 2.
    EXPECT_TRUE(textAt(p.pages[0], 4, 43).endsWith("0002/0001"));
    EXPECT_TRUE(textAt(p.pages[6], 4, 43).endsWith("0008/0001"));
    EXPECT_TRUE(textAt(p.pages[6], 5, 43).endsWith("Abril/2024"));
    // The row on line 58 is the page's last; its subtotal follows and the block ends on 66.
    EXPECT_TRUE(textAt(p.pages[0], 58).startsWith("|"));
    EXPECT_TRUE(textAt(p.pages[0], 60).contains("|SUB T|ICMS| 1 |"));
    EXPECT_EQ(lastLine(p.pages[0]), 66);
    EXPECT_TRUE(textAt(p.pages[1], 14).startsWith("|"));
    EXPECT_TRUE(textAt(p.pages[1], 13).startsWith("---"));
    // Codes 1, 2 and 3 each on a row; the document's value on every row of it.
    // (The tax column has room for 99.999.999,99: 11 characters.)
    EXPECT_TRUE(textAt(p.pages[0], 14).contains("|ICMS| 1 |    1.000,00|18,00|     180,00|"));
    EXPECT_TRUE(textAt(p.pages[0], 15).contains("|ICMS| 2 |      300,00|     |           |"));
    EXPECT_TRUE(textAt(p.pages[0], 16).contains("|ICMS| 3 |      200,00|"));
    EXPECT_TRUE(textAt(p.pages[0], 17).contains("|IPI | 1 |    1.000,00|10,00|     100,00|"));
    // The empty April: the TOTAL block under the heading.
    EXPECT_TRUE(textAt(p.pages[6], 15).contains("|TOTAL|ICMS| 1 |"));
    CompareGolden("entradas_sintetico.txt", p.pages);
}

TEST_F(LedgerPages, EntriesAnalytic)
{
    const Printed p = print(LedgerKind::Entries, EntriesAnalyticLayout());
    EXPECT_EQ(p.monthPages, (std::vector<int>{1, 2, 1, 1}));
    for (const textprint::TextPage &page : p.pages)
        EXPECT_LE(lastLine(page), 88);
    CompareGolden("entradas_analitico.txt", p.pages);
}

TEST_F(LedgerPages, ExitsBothVariantsAndGrouped)
{
    const Printed s = print(LedgerKind::Exits, ExitsSyntheticLayout());
    EXPECT_EQ(s.monthPages, (std::vector<int>{2, 3, 1, 1}));
    EXPECT_TRUE(textAt(s.pages[0], 68).contains("|SUB T|ICMS|"));
    CompareGolden("saidas_sintetico.txt", s.pages);
    const Printed a = print(LedgerKind::Exits, ExitsAnalyticLayout());
    for (const textprint::TextPage &page : a.pages)
        EXPECT_LE(lastLine(page), 55);
    CompareGolden("saidas_analitico.txt", a.pages);
    const Printed g = print(LedgerKind::Exits, ExitsSyntheticLayout(), true);
    CompareGolden("saidas_agrupado_sintetico.txt", g.pages);
}

TEST_F(LedgerPages, ServicesBlockStaysOnThePage)
{
    const IssRate fixed{true, Money::fromInt(5)};
    const Printed s = print(LedgerKind::Services, ServicesSyntheticLayout(fixed));
    // The last row of a full page is on line 53 and the month block fills 54 to 66.
    EXPECT_TRUE(textAt(s.pages[0], 53).startsWith("|"));
    EXPECT_TRUE(textAt(s.pages[0], 58).contains("ALIQUOTA DO ISS =        5,00 %"));
    EXPECT_EQ(lastLine(s.pages[0]), 66);
    CompareGolden("servicos_sintetico.txt", s.pages);
    const Printed a = print(LedgerKind::Services, ServicesAnalyticLayout(IssRate{}));
    EXPECT_TRUE(textAt(a.pages[0], 45).startsWith("|"));
    EXPECT_TRUE(textAt(a.pages[0], 50).contains("ALIQUOTA DO ISS =       VARIADA"));
    EXPECT_EQ(lastLine(a.pages[0]), 58);
    CompareGolden("servicos_analitico.txt", a.pages);
}

TEST_F(LedgerPages, ServicesFixedRateOnTheRevenue)
{
    LedgersTestDb one;
    one.addService(QDate(2024, 3, 1), 1, "1000", "2", "20");
    textprint::TRDprint tp;
    tp.open();
    MonthBookWriter w(tp, ServicesSyntheticLayout(IssRate{true, Money::fromInt(5)}), BookHeading{}, 1, 1);
    w.printMonth(QDate(2024, 3, 1), one.rows(LedgerKind::Services, 3), {});
    tp.finish();
    EXPECT_EQ(textAt(tp.pages()[0], 17), "|PAGAMENTO DOS IMPOSTO - RECEITA BRUTA =      1.000,00");
    EXPECT_EQ(textAt(tp.pages()[0], 18), "|                      ALIQUOTA DO ISS =        5,00 %");
    EXPECT_EQ(textAt(tp.pages()[0], 19), "|                       VALOR PARA ISS =         50,00");
}

TEST_F(LedgerPages, AnAmountTooWideStopsNamingBookPageLineAndField)
{
    BookRow r;
    r.data = QDate(2024, 3, 1);
    r.valorContabil = Money::fromInt(1234567890);   // "1234567890,00" is 13 wide: no cell of 12 holds it
    textprint::TRDprint tp;
    tp.open();
    MonthBookWriter w(tp, EntriesSyntheticLayout(), BookHeading{}, 5, 1);
    try {
        w.printMonth(QDate(2024, 3, 1), {r}, {});
        FAIL() << "printed";
    } catch (const AmountTooWideError &e) {
        EXPECT_EQ(e.place().book, "Livro de Registro de Entradas");
        EXPECT_EQ(e.place().page, 5);
        EXPECT_EQ(e.place().line, "14");
        EXPECT_EQ(e.place().field, "LA_VALOR_CONTABIL");
    }
    // Too wide only with its separators: printed without them.
    r.valorContabil = Money::fromInt(123456789);
    MonthBookWriter w2(tp, EntriesSyntheticLayout(), BookHeading{}, 5, 1);
    w2.printMonth(QDate(2024, 3, 1), {r}, {});
    EXPECT_TRUE(textAt(tp.pages().back(), 14).contains("|123456789,00|"));
}

// A month whose totals outgrow their cells (three documents of R$ 900 million): the total rows
// give the amounts the room of the cells beside them that are blank on a total row, every line
// keeping its length; the documents' own rows are as always. Past every room the rule stays:
// the run stops naming the field.
TEST_F(LedgerPages, MonthTotalsTooWideTakeTheBlankCellsBesideThem)
{
    LedgersTestDb one;
    for (int i = 0; i < 3; ++i) {
        one.addEntry(QDate(2024, 3, 5 + i), 10 + i, 1, "900000000", {{LedgersTestDb::kIcms, "1.102", "900000000", "90000000", "0", "0", "10"}});
        one.addExit(QDate(2024, 3, 5 + i), 10 + i, 10 + i, 1, "900000000", {{LedgersTestDb::kIcms, "5.102", "900000000", "90000000", "0", "0", "10"}});
    }
    one.addEntry(QDate(2024, 4, 5), 20, 1, "900", {{LedgersTestDb::kIcms, "1.102", "900", "90", "0", "0", "10"}});
    one.addExit(QDate(2024, 4, 5), 20, 20, 1, "900", {{LedgersTestDb::kIcms, "5.102", "900", "90", "0", "0", "10"}});

    struct Case { LedgerKind kind; MonthBookLayout layout; int blockLines; };
    const Case cases[] = {{LedgerKind::Entries, EntriesSyntheticLayout(), 7}, {LedgerKind::Exits, ExitsSyntheticLayout(), 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout.book.toStdString());
        auto printMonth = [&](int month) {
            textprint::TRDprint tp;
            tp.TamanhoQteLinhas = c.layout.lines;
            tp.TamanhoQteColunas = c.layout.columns;
            tp.open();
            MonthBookWriter w(tp, c.layout, BookHeading{}, 1, 1);
            const std::vector<BookRow> rows = one.rows(c.kind, month);
            w.printMonth(QDate(2024, month, 1), rows, SummarizeMonth(rows, LedgersTestDb::kIcms));
            tp.finish();
            return tp.pages();
        };
        const std::vector<textprint::TextPage> huge = printMonth(3), normal = printMonth(4);
        ASSERT_EQ(huge.size(), 1u);
        // The block follows the rows: 3 rows from line 14 in March, 1 in April.
        QString block;
        for (int i = 0; i < c.blockLines; ++i) {
            const QString wide = textAt(huge[0], 17 + i), plain = textAt(normal[0], 15 + i);
            EXPECT_EQ(wide.size(), plain.size()) << "line " << 17 + i << "\n" << wide.toStdString() << "\n" << plain.toStdString();
            block += wide + QLatin1Char('\n');
        }
        EXPECT_FALSE(block.contains(QLatin1Char('*')));
        // The accounting value over the document's blank cells, the base and the tax over the rate.
        EXPECT_TRUE(block.contains("|2.700.000.000,00|TOTAL|ICMS|")) << block.toStdString();
        EXPECT_TRUE(block.contains(" 2.700.000.000,00|270000000,00|")) << block.toStdString();
        // The summaries by state and CFOP widen their cell too.
        int summaries = 0;
        for (const textprint::TextRun &r : huge[0].runs)
            summaries += r.line > 17 + c.blockLines && r.text.contains("2.700.000.000,00") ? 1 : 0;
        EXPECT_EQ(summaries, 2);
        // The rows of the documents keep their cells.
        EXPECT_TRUE(textAt(huge[0], 14).contains("900000000,00|")) << textAt(huge[0], 14).toStdString();
    }

    BookRow r;
    r.data = QDate(2024, 3, 1);
    // 18 wide each without separators: the two cells and the rate between them hold 29.
    r.totIcmsCod[0] = Money::fromInt(900000000000000LL);
    r.totIcmsImpostoCod1 = Money::fromInt(900000000000000LL);
    textprint::TRDprint tp;
    tp.open();
    MonthBookWriter w(tp, EntriesSyntheticLayout(), BookHeading{}, 5, 1);
    try {
        w.printMonth(QDate(2024, 3, 1), {r}, {});
        FAIL() << "printed";
    } catch (const AmountTooWideError &e) {
        EXPECT_EQ(e.place().field, "TOT_ICMS_COD_1");
        EXPECT_EQ(e.place().line, "16");
    }
}
