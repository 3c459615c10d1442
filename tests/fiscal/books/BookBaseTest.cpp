// The book base: the fiscal page numbering (first page of a month and of a period, stores that
// keep what others stored), the period combo of a tax, the month rows and the base's messages.

#include "fiscal/books/BookBase.h"
#include "fiscal/books/BookNumbering.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/report/ReportEngine.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/support/TestHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

using books::BookNumbering;

namespace {

// Each test gets its own BooksTestDb and TestHooks, so books and numbering rows added in one test
// are not seen by the next.
class BookBase : public ::testing::Test
{
protected:
    BooksTestDb db{QStringLiteral("D")};
    TestHooks hooks;
};

} // namespace

TEST_F(BookBase, FirstPageOfAMonthAndOfAPeriod)
{
    // The case table shows that the second argument is the book's first page, the third is its
    // number, and the list holds January's and February's page counts.
    const int icms = db.addBook(QStringLiteral("03"), 1, 7, {4, 2});
    const int entradas = db.addBook(QStringLiteral("00"), 5, 2, {4, 2});
    struct Case { const char *what; QString book; int month; QChar period; QList<int> storedPeriods; int first; };
    // Worked example for book 03: March begins at 1 + 4 + 2 = 7, and the third decendio adds the
    // first two decendios. With none stored each counts 2 pages (7 + 2 + 2 = 11); with 2 and 3
    // stored it is 7 + 2 + 3 = 12. Book 00 starts at 5, so its March is 5 + 4 + 2 = 11.
    const Case cases[] = {
        {"third decendio, none stored: two pages each", QStringLiteral("03"), 3, u'3', {}, 11},
        {"third decendio after periods of 2 and 3 pages", QStringLiteral("03"), 3, u'3', {2, 3}, 12},
        {"first decendio", QStringLiteral("03"), 3, u'1', {2, 3}, 7},
        {"January", QStringLiteral("03"), 1, u'1', {}, 1},
        {"January, second decendio", QStringLiteral("03"), 1, u'2', {}, 3},
        {"a book printed by month", QStringLiteral("00"), 3, QChar(), {}, 11},
    };
    for (const Case &c : cases) {
        // The table is emptied before each case, so one case's stored periods never change another
        // case's first page.
        db.exec(QStringLiteral("delete from numero_fiscal_periodo"));
        // Row i is stored as period i + 1, so {2, 3} are the first and second decendios of the
        // month under test.
        for (int i = 0; i < c.storedPeriods.size(); ++i)
            db.exec(QStringLiteral("insert into numero_fiscal_periodo (id_empresa, id_filial, id_livro, lv_ano, lv_mes, lv_periodo, lv_paginas) "
                                   "values (1, 1, %1, 2024, %2, '%3', %4)")
                        .arg(icms).arg(c.month).arg(i + 1).arg(c.storedPeriods[i]));
        BookNumbering n(db.dm);
        n.load(1, 1, c.book, 2024, c.month, c.period);
        EXPECT_EQ(n.firstPage(), c.first) << c.what;
        EXPECT_EQ(n.bookNumber(), c.book == QLatin1String("03") ? 7 : 2) << c.what;
    }
    BookNumbering n(db.dm);
    n.load(1, 1, QStringLiteral("03"), 2024, 3, u'3');
    // With nothing stored, March's third decendio starts at 11, so its third page is 11 + 3 - 1 =
    // 13, padded to four digits.
    EXPECT_EQ(n.bookPageText(3), QStringLiteral("0013"));
    (void)entradas;
}

TEST_F(BookBase, AStoreWritesOnlyItsMonthAndPeriod)
{
    // January and February start with 4 and 2 pages; the assertions below show that storing March
    // leaves them alone.
    const int livro = db.addBook(QStringLiteral("03"), 1, 1, {4, 2, 0, 0});
    BookNumbering mine(db.dm);
    mine.load(1, 1, QStringLiteral("03"), 2024, 3, u'2');

    // Meanwhile another workstation prints April and the first decendio of March.
    TsysDataModules other;
    // A second connection opened with the fixture's parameters writes rows that `mine` did not see
    // when it loaded.
    other.ValtriServer->Open(db.fixture.params());
    BookNumbering theirs(other);
    theirs.load(1, 1, QStringLiteral("03"), 2024, 4, u'1');
    theirs.store(5);
    BookNumbering first(other);
    first.load(1, 1, QStringLiteral("03"), 2024, 3, u'1');
    first.store(3);
    other.ValtriServer->Close();

    // The month total is summed from every stored period at store time, so the 3 pages written by
    // the other connection are kept: 3 + 4 = 7.
    mine.store(4);
    EXPECT_EQ(db.monthPages(livro, 1), 4);
    EXPECT_EQ(db.monthPages(livro, 2), 2);
    EXPECT_EQ(db.monthPages(livro, 3), 7);   // the periods' sum: 3 + 4
    EXPECT_EQ(db.monthPages(livro, 4), 5);

    // Printing a period again replaces its own count only.
    mine.store(2);
    EXPECT_EQ(db.monthPages(livro, 3), 5);

    // A book printed by month stores its month column directly.
    const int special = db.addBook(QStringLiteral("06"), 1, 1);
    BookNumbering esp(db.dm);
    esp.load(1, 1, QStringLiteral("06"), 2024, 3);
    esp.store(6);
    EXPECT_EQ(db.monthPages(special, 3), 6);
    // Only the stored month gets a value; February of this book stays null.
    EXPECT_FALSE(db.monthPages(special, 2).isValid());
}

TEST_F(BookBase, NoNumberingStopsThePrint)
{
    BookNumbering n(db.dm);
    try {
        // No numbering exists for book 05, so load throws, and the object stays unloaded and
        // refuses to store.
        n.load(1, 1, QStringLiteral("05"), 2024, 3);
        FAIL();
    } catch (const books::BookNumberingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nao existe numeração fiscal para este relatório !\r\nVerifique no \"Cadastro de Numeração Fiscal\"."));
    }
    EXPECT_FALSE(n.loaded());
    EXPECT_THROW(n.store(2), books::BookNumberingError);
}

TEST_F(BookBase, PeriodComboFollowsTheTaxKind)
{
    TRpt_Registro form(books::BookEnv{&db.dm, db.fiscal.get(), &db.ctl});
    form.TaxId = db.icms;
    QComboBox combo;
    struct Case { const char *kind; int month; QStringList items; int index; bool enabled; };
    const Case cases[] = {
        {"T", 5, {}, -1, false},
        {"T", 9, {"1º Trimestre", "2º Trimestre", "3º Trimestre", "4º Trimestre"}, 2, false},
        {"M", 5, {"Mensal"}, 0, false},
        {"D", 5, {"1º Decendio", "2º Decendio", "3º Decendio"}, 0, true},
        {"Q", 2, {"1º Quinzena", "2º Quinzena"}, 0, true},
    };
    // The quarterly kind fills nothing for May but lists all four quarters for September,
    // selecting the third. Both quarterly and monthly leave the combo disabled; decendio and
    // fortnight leave it enabled at the first period.
    for (const Case &c : cases) {
        db.setTaxKind(db.icms, QString::fromLatin1(c.kind));
        form.def_cboMes->setCurrentIndex(c.month - 1);
        form.FillPeriods(&combo);
        QStringList items;
        for (int i = 0; i < combo.count(); ++i)
            items << combo.itemText(i);
        EXPECT_EQ(items, c.items) << c.kind << c.month;
        EXPECT_EQ(combo.currentIndex(), c.index) << c.kind << c.month;
        EXPECT_EQ(combo.isEnabled(), c.enabled) << c.kind << c.month;
        EXPECT_EQ(form.PeriodKind, QLatin1Char(c.kind[0]));
    }
    // The last case left the fortnight combo at index 0, which reads as period "1".
    EXPECT_EQ(form.PeriodText(), QStringLiteral("1"));
    // A tax type with no tax gives -1.
    EXPECT_EQ(form.TaxIdByType(QStringLiteral("17")), -1);
    EXPECT_EQ(form.TaxIdByType(QStringLiteral("02")), db.icms);
}

TEST_F(BookBase, MonthRowsAndTheMonthCheck)
{
    TRpt_Registro form(books::BookEnv{&db.dm, db.fiscal.get(), &db.ctl});
    // Text mode is set because the base has no template to print with.
    form.chkModoTexto->setChecked(true);   // no template for the base
    form.def_GroupBoxMesFinal->setVisible(true);
    // Indexes are months minus one, so 3 to 5 is April to June, giving one row per month from its
    // first day to its last.
    form.def_cboMes->setCurrentIndex(3);
    form.def_cboMesFinal->setCurrentIndex(5);
    form.PrepareReport();
    MemoryDataSet &rows = *form.def_memRegistro;
    ASSERT_EQ(rows.recordCount(), 3);
    const int ini = rows.fieldByName(QStringLiteral("DT_INICIAL")).index();
    const int fim = rows.fieldByName(QStringLiteral("DT_FINAL")).index();
    EXPECT_EQ(rows.valueAt(0, ini).toDate(), QDate(2024, 4, 1));
    EXPECT_EQ(rows.valueAt(0, fim).toDate(), QDate(2024, 4, 30));
    EXPECT_EQ(rows.valueAt(2, fim).toDate(), QDate(2024, 6, 30));
    EXPECT_EQ(form.BranchField(QStringLiteral("RID_FILIAL")).toInt(), 1);
    EXPECT_EQ(form.EndDate(), QDate(2024, 6, 30));

    form.def_cboMes->setCurrentIndex(1);
    form.def_cboMesFinal->setCurrentIndex(1);
    form.PrepareReport();
    ASSERT_EQ(rows.recordCount(), 1);
    // February 2024 is a leap month, so it ends on the 29th.
    EXPECT_EQ(rows.valueAt(0, fim).toDate(), QDate(2024, 2, 29));

    // A start of May against an end still at February must throw with the month message.
    form.def_cboMes->setCurrentIndex(4);
    try {
        form.PrepareReport();
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Mês inicial deve ser menor ou igual ao mês final !"));
    }

    // Hidden, the final month follows the start month.
    form.def_GroupBoxMesFinal->setVisible(false);
    // With the final-month box hidden, May alone is printed even though the final combo still says
    // February.
    form.PrepareReport();
    ASSERT_EQ(rows.recordCount(), 1);
    EXPECT_EQ(form.EndDate(), QDate(2024, 5, 31));
}
