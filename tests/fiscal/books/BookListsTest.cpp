// The books' list procedures: rows in book order, one row per code of fiscal values on the
// entries, running totals where each document's value counts once, grouped ranges of exits and
// services, and the month summaries built from them.

#include "tests/fiscal/books/BookGolden.h"
#include "tests/fiscal/books/LedgersTestDb.h"
#include "tests/support/GoldenRows.h"

#include "framework/db/Statement.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

using books::LedgerKind;
using books::BookRow;

namespace {

class BookLists : public ::testing::Test
{
protected:
    LedgersTestDb db;
};

} // namespace

TEST_F(BookLists, EntriesSplitCodesAndCountEachDocumentOnce)
{
    const int a = db.addEntry(QDate(2024, 3, 5), 10, 1, "1430",
                              {{LedgersTestDb::kIcms, "1.102", "1000", "180", "200", "50", "18", "NOTA A"},
                               {db.kIpi, "1.102", "1000", "100", "0", "0", "10"},
                               {db.kSubst, "1.102", "300", "30"},
                               {LedgersTestDb::kDifAliq, "1.102", "40", "4"}});
    db.addEntry(QDate(2024, 3, 6), 11, 2, "500", {{LedgersTestDb::kIcms, "2.102", "500", "35", "0", "0", "7"}});
    db.addEntry(QDate(2024, 3, 7), 12, 1, "0", {{LedgersTestDb::kIcms, "1.102"}});
    db.addEntry(QDate(2024, 4, 1), 13, 1, "999", {{LedgersTestDb::kIcms, "1.102", "999"}});   // next month

    const std::vector<BookRow> rows = db.rows(LedgerKind::Entries, 3);
    ASSERT_EQ(rows.size(), 6u);
    const struct { const char *icmsIpi, *cod, *base, *imposto, *totContabil; } expected[] = {
        {"ICMS", "1", "1000", "180", "1430"}, {"ICMS", "2", "200", "0", "1430"}, {"ICMS", "3", "50", "0", "1430"},
        {"IPI", "1", "1000", "100", "1430"},  {"ICMS", "1", "500", "35", "1930"}, {"ICMS", "1", "0", "0", "1930"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].icmsIpi, expected[i].icmsIpi);
        EXPECT_EQ(rows[i].cod123, expected[i].cod);
        EXPECT_EQ(rows[i].base, M(expected[i].base));
        EXPECT_EQ(rows[i].valorImposto, M(expected[i].imposto));
        EXPECT_EQ(rows[i].isentas, Money());
        EXPECT_EQ(rows[i].outras, Money());
        EXPECT_EQ(rows[i].totContabil, M(expected[i].totContabil));
    }
    EXPECT_EQ(rows[0].idLancamento, a);
    EXPECT_EQ(rows[0].uf, "BA");
    EXPECT_EQ(rows[0].municipio, 1);
    EXPECT_EQ(rows[0].notaInicial, 10);
    EXPECT_EQ(rows[0].emissao, QDate(2024, 3, 4));
    EXPECT_EQ(rows[0].observacao, "NOTA A");
    EXPECT_EQ(rows[4].uf, "SP");
    EXPECT_EQ(rows[4].municipio, 2);

    // Running totals: the last row holds the month's.
    const BookRow &last = rows.back();
    EXPECT_EQ(last.totIcmsCod[0], M("1500"));
    EXPECT_EQ(last.totIcmsCod[1], M("200"));
    EXPECT_EQ(last.totIcmsCod[2], M("50"));
    EXPECT_EQ(last.totIcmsImpostoCod1, M("215"));
    EXPECT_EQ(last.totIpiCod[0], M("1000"));
    EXPECT_EQ(last.totIpiImpostoCod1, M("100"));
    EXPECT_EQ(rows[0].totIcmsCod[1], Money());   // code 2 comes on the second row
    EXPECT_EQ(last.baseSubst, M("300"));
    EXPECT_EQ(last.impostoSubst, M("30"));
    EXPECT_EQ(last.baseDifAliq, M("40"));
    EXPECT_EQ(last.impostoDifAliq, M("4"));

    // Summaries: two tax lines of one document add its value to the state once.
    const books::MonthSummary s = books::SummarizeMonth(rows, LedgersTestDb::kIcms);
    ASSERT_EQ(s.byState.size(), 2);
    EXPECT_EQ(s.byState[0], qMakePair(QString("BA"), M("1430")));
    EXPECT_EQ(s.byState[1], qMakePair(QString("SP"), M("500")));
    ASSERT_EQ(s.byCfop.size(), 2);
    EXPECT_EQ(s.byCfop[0], qMakePair(QString("1.102"), M("1380")));   // its lines with the IPI and ST of the document
    EXPECT_EQ(s.byCfop[1], qMakePair(QString("2.102"), M("500")));
    ASSERT_EQ(s.otherTaxes.size(), 1);   // one row per other tax, computed once for the month
    EXPECT_EQ(s.otherTaxes[0].imposto, db.kIpi);
    EXPECT_EQ(s.otherTaxes[0].base, M("1000"));
    EXPECT_EQ(s.otherTaxes[0].valorImposto, M("100"));
    EXPECT_EQ(s.otherTaxes[0].contabil, M("1430"));
}

// The first ICMS row of each CFOP of a purchase carries that CFOP's accounting value, by the
// rule the assessment book and the SINTEGRA file share (SP_VALOR_CONTABIL_CFOP): a contributor's
// IPI and ST count, a non-contributor's do not, a tax of another kind counts by its flags, and
// exempt and other amounts count where their flags say so; every other row carries 0.
TEST_F(BookLists, EntriesCarryEachCfopValueOnItsFirstIcmsRow)
{
    db.addTax(40, "COFINS ENTRADA", "04", "1", "3300");
    const QList<BookLine> lines = {{LedgersTestDb::kIcms, "1.102", "1000", "180", "200", "50", "18"},
                                   {LedgersTestDb::kIcms, "1.102", "400", "28", "0", "0", "7"},
                                   {LedgersTestDb::kIcms, "2.102", "300", "36", "0", "0", "12"},
                                   {db.kIpi, "1.102", "1000", "100", "0", "0", "10"},
                                   {db.kSubst, "1.102", "300", "30"},
                                   {db.kSubst, "2.102", "90", "9"},
                                   {40, "1.102", "1000", "30", "0", "0", "3"},
                                   {40, "2.102", "300", "9", "0", "0", "3"}};
    db.addEntry(QDate(2024, 3, 5), 10, 1, "2000", lines);   // contributor
    db.addEntry(QDate(2024, 3, 5), 11, 2, "2000", lines);   // non-contributor
    db.addEntry(QDate(2024, 3, 6), 12, 2, "70", {{LedgersTestDb::kIcms, "1.102", "0", "0", "0", "70"}});

    const std::vector<BookRow> rows = db.rows(LedgerKind::Entries, 3);
    ASSERT_EQ(rows.size(), 13u);
    QSet<QString> seen;
    QHash<int, Money> byDocument;
    for (const BookRow &r : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4").arg(r.notaInicial).arg(r.icmsIpi, r.cfop, r.cod123).toStdString());
        const QString key = QStringLiteral("%1 %2").arg(r.idLancamento).arg(r.cfop);
        const bool first = r.imposto == LedgersTestDb::kIcms && !seen.contains(key);
        if (first)
            seen.insert(key);
        const Money shared = db.scalar("select rvalor_contabil from sp_valor_contabil_cfop('E', 1, 1, :id, :cfop)",
                                       {{"id", r.idLancamento}, {"cfop", r.cfop}})
                                 .toMoney();
        EXPECT_EQ(r.cfContabil, first ? shared : Money());
        byDocument[int(r.notaInicial)] += r.cfContabil;
    }
    // ICMS by base, exempt and other, IPI and ST by their tax, the other kind by base and tax:
    // 1.102 gives 1650 + 100 + 30 + 1030, 2.102 gives 300 + 9 + 309; the non-contributor's
    // lose the IPI and ST (139). A line of other amounts alone gives its row (code "3") the value.
    EXPECT_EQ(byDocument.value(10), M("3428"));
    EXPECT_EQ(byDocument.value(11), M("3289"));
    EXPECT_EQ(byDocument.value(12), M("70"));
}

TEST_F(BookLists, ExitsRunningTotalsAndGroupedRanges)
{
    // 101, 102 and the range 103-150 of one day, state, CFOP and rate merge into one row; 152
    // (a gap), another CFOP and a nine-digit number stay alone.
    const int d101 = db.addExit(QDate(2024, 3, 2), 101, 101, 1, "100",
                                {{LedgersTestDb::kIcms, "5.102", "100", "18", "0", "0", "18"},
                                 {db.kIpi, "5.102", "100", "5", "0", "0", "5"}});
    db.addExit(QDate(2024, 3, 2), 102, 102, 1, "200", {{LedgersTestDb::kIcms, "5.102", "200", "36", "0", "0", "18"}});
    const int d103 = db.addExit(QDate(2024, 3, 2), 103, 150, 1, "300",
                                {{LedgersTestDb::kIcms, "5.102", "300", "54", "0", "0", "18"},
                                 {db.kSubst, "5.405", "80", "8"}});
    db.addExit(QDate(2024, 3, 2), 152, 152, 1, "10", {{LedgersTestDb::kIcms, "5.102", "10", "1.8", "0", "0", "18"}});
    db.addExit(QDate(2024, 3, 2), 153, 153, 1, "20", {{LedgersTestDb::kIcms, "5.933", "0", "0", "20", "0", "0"}});
    db.addExit(QDate(2024, 3, 3), 123456789, 123456789, 2, "40",
               {{LedgersTestDb::kIcms, "6.102", "40", "2.8", "0", "0", "7"}});
    db.addExit(QDate(2024, 3, 3), 123456790, 123456790, 2, "50",
               {{LedgersTestDb::kIcms, "6.102", "50", "3.5", "0", "0", "7"}});

    const std::vector<BookRow> plain = db.rows(LedgerKind::Exits, 3);
    ASSERT_EQ(plain.size(), 8u);
    EXPECT_EQ(plain[0].idLancamento, d101);
    EXPECT_EQ(plain[1].icmsIpi, "IPI");
    EXPECT_EQ(plain[0].totContabil, M("100"));
    EXPECT_EQ(plain[1].totContabil, M("100"));   // the IPI line of the same document
    EXPECT_EQ(plain.back().totContabil, M("720"));
    EXPECT_EQ(plain.back().totIcmsBase, M("700"));
    EXPECT_EQ(plain.back().totIcmsIsentas, M("20"));
    EXPECT_EQ(plain.back().totIpiImposto, M("5"));
    EXPECT_EQ(plain.back().baseSubst, M("80"));
    EXPECT_EQ(plain[3].notaInicial, 103);
    EXPECT_EQ(plain[3].notaFinal, 150);

    const std::vector<BookRow> grouped = db.rows(LedgerKind::Exits, 3, true);
    QStringList numbers;
    for (const BookRow &r : grouped)
        numbers << r.icmsIpi + " " + r.cfop + " " + books::DocumentNumberText(r.notaInicial, r.notaFinal);
    EXPECT_EQ(numbers, QStringList({"ICMS 5.102 000101 A 000150", "ICMS 5.102 000152", "ICMS 5.933 000153",
                                    "IPI 5.102 000101", "ICMS 6.102 123456789", "ICMS 6.102 123456790"}));
    EXPECT_EQ(grouped[0].base, M("600"));
    EXPECT_EQ(grouped[0].valorImposto, M("108"));
    EXPECT_EQ(grouped[0].valorContabil, M("600"));
    EXPECT_EQ(grouped[0].idLancamento, d103);   // the last document of the range
    // Each document's value once in the running total, whichever group holds its first line.
    EXPECT_EQ(grouped[3].totContabil, M("630"));
    EXPECT_EQ(grouped.back().totContabil, M("720"));
    EXPECT_EQ(grouped.back().totIcmsBase, M("700"));
    EXPECT_EQ(grouped.back().baseSubst, M("80"));

    const books::MonthSummary s = books::SummarizeMonth(grouped, LedgersTestDb::kIcms);
    ASSERT_EQ(s.byState.size(), 2);
    EXPECT_EQ(s.byState[0].second, M("630"));
    EXPECT_EQ(s.byState[1].second, M("90"));
}

TEST_F(BookLists, ServicesGiveMonthTotalsAndGroupConsecutiveNumbers)
{
    db.addService(QDate(2024, 3, 4), 7, "1000", "5", "50", "OBRA");
    db.addService(QDate(2024, 3, 4), 8, "500", "5", "25");
    db.addService(QDate(2024, 3, 4), 9, "200", "2", "4");
    db.addService(QDate(2024, 3, 5), 10, "100", "2", "2");

    const std::vector<BookRow> plain = db.rows(LedgerKind::Services, 3);
    ASSERT_EQ(plain.size(), 4u);
    for (const BookRow &r : plain) {
        EXPECT_EQ(r.totContabil, M("1800"));
        EXPECT_EQ(r.totImposto, M("81"));
    }
    EXPECT_EQ(plain[0].observacao, "OBRA");
    EXPECT_EQ(plain[0].aliquota, M("5"));

    const std::vector<BookRow> grouped = db.rows(LedgerKind::Services, 3, true);
    ASSERT_EQ(grouped.size(), 3u);
    EXPECT_EQ(books::DocumentNumberText(grouped[0].notaInicial, grouped[0].notaFinal), "000007 A 000008");
    EXPECT_EQ(grouped[0].valorContabil, M("1500"));
    EXPECT_EQ(grouped[0].valorImposto, M("75"));
    EXPECT_EQ(books::DocumentNumberText(grouped[1].notaInicial, grouped[1].notaFinal), "000009");
    EXPECT_EQ(grouped[2].totContabil, M("1800"));
}

TEST(DocumentNumberText, RangesOnlyWithinSixDigits)
{
    const struct { qint64 a, b; const char *text; } cases[] = {
        {101, 150, "000101 A 000150"}, {101, 101, "000101"}, {101, 0, "000101"},
        {123456789, 123456789, "123456789"}, {999999, 1000000, "999999"}, {1, 999999, "000001 A 999999"}};
    for (const auto &c : cases)
        EXPECT_EQ(books::DocumentNumberText(c.a, c.b), c.text) << c.a << " " << c.b;
}

TEST_F(BookLists, OtherRevenuesAndYearOfResults)
{
    db.call("SP_OUTRA_RECEITA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"POR_EXERCICIO", QDate(2024, 2, 1)},
                                 {"POR_PER_MERCADORIA", M("8")}, {"POR_VAL_MERCADORIA", M("1000")},
                                 {"POR_VAL_DEVOLUCAO_COMPRA", M("12")}});
    db.call("SP_OUTRA_RECEITA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"POR_EXERCICIO", QDate(2024, 5, 1)},
                                 {"POR_VAL_SERVICO1", M("300")}});
    db::Statement q(db.conn(), "select * from sp_list_outras_receitas(1, 1, :i, :f)");
    q.bind("i", QDate(2024, 1, 15));
    q.bind("f", QDate(2024, 3, 31));
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.columnCount(), 16);
    EXPECT_EQ(q.value("ROR_EXERCICIO").toDate(), QDate(2024, 2, 1));
    EXPECT_EQ(q.value("ROR_PER_MERCADORIA").toMoney(), M("8"));
    EXPECT_EQ(q.value("ROR_VAL_MERCADORIA").toMoney(), M("1000"));
    EXPECT_EQ(q.value("ROR_VAL_DEVOLUCAO_COMPRA").toMoney(), M("12"));
    EXPECT_EQ(q.value("ROR_VAL_SERVICO1").toMoney(), Money());
    EXPECT_FALSE(q.next());   // May lies outside the range; January has no row
    q.close();

    const int regime = db.addRegime("REGIME");
    db.addRegimeTax(regime, LedgersTestDb::kIss, "M", 2);
    db.addRegimeTax(regime, LedgersTestDb::kIcms, "D", 1);
    db.exec("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_valor) "
            "values (1, 1, 5, '2024-03-01', '1', 10)");
    db.exec("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_valor) "
            "values (1, 1, 5, '2024-03-01', '2', 5.5)");
    db.exec("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_valor) "
            "values (1, 1, 5, '2024-12-01', '1', 1)");
    db.exec("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_valor) "
            "values (1, 1, 5, '2023-12-01', '1', 99)");
    db::Statement y(db.conn(), "select * from SP_LIST_APURACAO_IMPOSTO_MES(1, 1, :r, 2024)");
    y.bind("r", regime);
    y.open();
    ASSERT_TRUE(y.next());
    EXPECT_EQ(y.value("RID_IMPOSTO").toInt(), LedgersTestDb::kIcms);   // the regime's order
    EXPECT_EQ(y.value("RDESCRICAO").toString(), "ICMS");
    EXPECT_EQ(y.value("RMARCO").toMoney(), M("15.5"));
    EXPECT_EQ(y.value("RDEZEMBRO").toMoney(), M("1"));
    EXPECT_EQ(y.value("RJANEIRO").toMoney(), Money());
    EXPECT_EQ(y.value("RTOTAL").toMoney(), M("16.5"));
    ASSERT_TRUE(y.next());
    EXPECT_EQ(y.value("RDESCRICAO").toString(), "ISS");
    EXPECT_EQ(y.value("RTOTAL").toMoney(), Money());
    EXPECT_FALSE(y.next());
    y.close();
}

// The book of entries' rows, column for column, against its golden rows over months with every
// case of the rules: codes 1, 2 and 3, a line without amounts, substitution and rate-difference
// lines (also of a document with no ICMS or IPI line, whose sums are dropped), a document
// without lines, contributors and not (a non-contributor's IPI and substitution hold no share of
// its CFOP's value), a tax of another kind in a CFOP's value, two documents of one number and
// months of ordinary documents. VT_UPDATE_GOLDEN=1 writes the golden rows again.
TEST_F(BookLists, EntriesRowsAreTheGoldenRows)
{
    db.seedThreeMonths();
    db.addTax(40, "COFINS ENTRADA", "04", "1", "3300");
    const QList<BookLine> lines = {{LedgersTestDb::kIcms, "1.102", "1000", "180", "200", "50", "18", "NOTA A"},
                                   {LedgersTestDb::kIcms, "1.102", "400", "28", "0", "0", "7"},
                                   {LedgersTestDb::kIcms, "2.102", "300", "36", "0", "0", "12"},
                                   {LedgersTestDb::kIcms, "1.949", "0", "0", "0", "80"},
                                   {LedgersTestDb::kIcms, "1.949", "0", "0", "25", "0", "1"},
                                   {db.kIpi, "1.102", "1000", "100", "0", "30", "10"},
                                   {db.kSubst, "1.102", "300", "30"},
                                   {db.kSubst, "2.102", "90", "9"},
                                   {LedgersTestDb::kDifAliq, "1.102", "40", "4"},
                                   {40, "1.102", "1000", "30", "0", "0", "3"},
                                   {40, "1.301", "500", "15", "0", "0", "3"}};
    db.addEntry(QDate(2024, 3, 5), 10, 1, "2000", lines);   // contributor
    db.addEntry(QDate(2024, 3, 5), 10, 2, "2000", lines);   // non-contributor, the same number
    db.addEntry(QDate(2024, 3, 6), 12, 2, "70", {{LedgersTestDb::kIcms, "1.102", "0", "0", "0", "70"}});
    db.addEntry(QDate(2024, 3, 6), 13, 1, "55", {{db.kSubst, "1.102", "50", "5"}, {40, "1.102", "5", "1"}});
    db.addEntry(QDate(2024, 3, 7), 14, 1, "90", {});
    db.addEntry(QDate(2024, 3, 8), 15, 2, "0", {{LedgersTestDb::kIcms, "1.102"}, {db.kIpi, "1.102"}});
    db.addEntry(QDate(2024, 3, 9), 16, 1, "300", {{LedgersTestDb::kDifAliq, "2.102", "100", "10"},
                                                  {LedgersTestDb::kIcms, "2.102", "300", "21", "0", "0", "7"}});

    const auto cents = [](Money m) { return QString::number(m.raw()); };
    QStringList actual = {QStringLiteral(
        "ID_LANCAMENTO|LA_ENTRADA|LA_ESPECIE|LA_SERIE|LA_NOTA_FISCAL|LA_EMISSAO|ID_REPRESENTANTE|ID_UF|ID_MUNICIPIO|"
        "ID_CODIGO_FISCAL|ID_IMPOSTO|IT_ICMS_IPI|IT_COD123|IT_OBSERVACAO|LA_VALOR_CONTABIL|IT_VALOR_BASE|IT_ALIQUOTA|"
        "IT_VALOR_IMPOSTO|IT_VALOR_ISENTAS|IT_VALOR_OUTRAS|IT_BASE_SUBST|IT_IMPOSTO_SUBST|IT_BASE_DIF_ALIQ|"
        "IT_IMPOSTO_DIF_ALIQ|TOT_VALOR_CONTABIL|TOT_ICMS_COD_1|TOT_ICMS_COD_2|TOT_ICMS_COD_3|TOT_ICMS_IMPOSTO_COD_1|"
        "TOT_IPI_COD_1|TOT_IPI_COD_2|TOT_IPI_COD_3|TOT_IPI_IMPOSTO_COD_1|CF_VALOR_CONTABIL")};
    int march = 0;
    for (int month = 1; month <= 4; ++month) {
        actual << QStringLiteral("month %1").arg(month);
        for (const BookRow &r : db.rows(LedgerKind::Entries, month)) {
            EXPECT_EQ(r.notaFinal, r.notaInicial);
            EXPECT_TRUE(r.hasCfContabil);
            QStringList row = {QString::number(r.idLancamento), r.data.toString(Qt::ISODate), r.especie, r.serie,
                               QString::number(r.notaInicial), r.emissao.toString(Qt::ISODate), QString::number(r.pessoa),
                               r.uf, QString::number(r.municipio), r.cfop, QString::number(r.imposto), r.icmsIpi,
                               r.cod123, r.observacao.trimmed()};
            for (Money m : {r.valorContabil, r.base, r.aliquota, r.valorImposto, r.isentas, r.outras, r.baseSubst,
                            r.impostoSubst, r.baseDifAliq, r.impostoDifAliq, r.totContabil, r.totIcmsCod[0],
                            r.totIcmsCod[1], r.totIcmsCod[2], r.totIcmsImpostoCod1, r.totIpiCod[0], r.totIpiCod[1],
                            r.totIpiCod[2], r.totIpiImpostoCod1, r.cfContabil})
                row << cents(m);
            actual << row.join(QLatin1Char('|'));
            march += month == 3;
        }
    }
    EXPECT_GT(march, 25);
    CompareGoldenRows(GoldenPath(QStringLiteral("entries_rows.txt")), actual, true);
}
