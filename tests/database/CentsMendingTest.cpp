// The one-off mending of documents stored with sub-cent amounts: lines, products and headers held
// in cents, each header total still the sum of the lines it adds, documents already in cents left
// alone, and the months changed sent back to be assessed.

#include "database/CentsMending.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/Money.h"
#include "tests/support/DbFixture.h"
#include "tests/support/EntryDocument.h"
#include "tests/support/ReferenceRows.h"
#include "tests/support/MoneyText.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// The fixture seeds one company, its main branch, a municipality, one representative and two
// fiscal codes. It then marks February, March and April as assessed, so each test can see which
// months the mending sends back.
class CentsMending : public DbTest
{
protected:
    void exec(const QString &sql) { conn().executeImmediate(sql); }
    // Reads the first column of the first row as Money, or a default Money when the query returns
    // no row.
    Money money(const QString &sql)
    {
        db::Statement q(conn(), sql);
        q.open();
        return q.next() ? q.value(0).toMoney() : Money();
    }
    // Asks the procedure for a month's assessment state of company 1, branch 1, with operation P,
    // where SetUp writes the state with operation U.
    QString status(int month)
    {
        return db::callProcedure(conn(), "SP_SITUACAO_APURACAO",
                                 {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PEXERCICIO", QDate(2024, month, 1)},
                                  {"PST_APURADO", "0"}, {"POPERACAO", "P"}})
            .value("RST_APURADO").toString();
    }
    void SetUp() override
    {
        DbTest::SetUp();
        exec("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA')");
        db::callProcedure(conn(), "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                       {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PFL_NOME", "MATRIZ"},
                                                       {"PFL_MATRIZ", "S"}});
        db::callProcedure(conn(), "SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", 1}, {"PMU_DESCRICAO", "ARACAJU"}, {"PID_UF", "SE"}});
        db::callProcedure(conn(), "SP_INSERT_REPRESENTANTE",
                          {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 1}, {"PID_MUNICIPIO", 1},
                           {"PRE_RAZAO_SOCIAL", "FORNECEDOR"}, {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "S"}});
        // The first digit of each code picks its type: 1.102 gets type E and 5.102 gets type S.
        for (const char *cfop : {"1.102", "5.102"})
            testrows::PutCodigoFiscal(conn(), {{"PID_CODIGO_FISCAL", cfop}, {"PCF_DESCRICAO", cfop},
                                               {"PCF_CLASSE_FISCAL", "00"}, {"PCF_TIPO", cfop[0] == '1' ? "E" : "S"}});
        // The IPI line's tax id is read as the lowest one of type 03 in the seeded table, instead
        // of being fixed.
        db::Statement t(conn(), "select min(id_imposto) from imposto where im_tipo = '03'");
        t.open();
        t.next();
        ipi = t.value(0).toInt32();
        // Each month is written as assessed with state 2, so a later 0 can only come from the
        // mending.
        for (int m = 2; m <= 4; ++m)
            db::callProcedure(conn(), "SP_SITUACAO_APURACAO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                               {"PEXERCICIO", QDate(2024, m, 1)}, {"PST_APURADO", "2"},
                                                               {"POPERACAO", "U"}});
    }
    int ipi = 0;
};

} // namespace

TEST_F(CentsMending, LinesHeadersAndMonthsHeldInCents)
{
    // March: 17 % of 3.863,47 kept as 656,7899; 12 % of 5.569,41 as 668,3292 with 0,005 of other;
    // an IPI of 100,0049; the header the sums of those (1.325,1191 of ICMS, 9.432,885 of value).
    testrows::EntryDocument(1)
        .person(1).entered(QDate(2024, 3, 5)).amount(M("9432.885")).set("LA_TOT_ICMS", M("1325.1191"))
        .set("LA_TOT_IPI", M("100.0049"))
        .line(testrows::EntryLine(5, "1.102").rate(17).base(M("3863.47")).tax(M("656.7899")).amount(M("3863.47")))
        .line(testrows::EntryLine(5, "1.102").rate(12).base(M("5569.41")).tax(M("668.3292")).other(M("0.005"))
                  .amount(M("5569.415")))
        .line(testrows::EntryLine(ipi, "1.102").rate(10).base(M("1000.049")).tax(M("100.0049")))
        .insert(conn());
    // A document in cents already; a sale whose product line alone has a fourth place; a service
    // with its ISS of 15,0049.
    testrows::EntryDocument(2)
        .person(1).entered(QDate(2024, 2, 10)).amount(100).set("LA_TOT_ICMS", 17)
        .line(testrows::EntryLine(5, "1.102").rate(17).base(100).tax(17).amount(100))
        .insert(conn());
    // The sale and the service go in by plain SQL, dated in March like document 1, so every
    // changed document falls in one month.
    exec("insert into lancamento_saida (id_empresa, id_filial, id_lancamento, id_representante, la_saida, "
         "la_valor_contabil) values (1, 1, 3, 1, '2024-03-20', 400)");
    exec("insert into produto (id_empresa, id_produto, pr_nome) values (1, 1, 'PRODUTO')");
    exec("insert into item_saida (id_empresa, id_filial, id_lancamento, id_produto, it_valor, it_base_pis, it_valor_pis) "
         "values (1, 1, 3, 1, 400, 400, 6.6045)");
    exec("insert into lancamento_servico (id_empresa, id_filial, id_lancamento, id_representante, la_saida, "
         "la_valor_contabil, la_tot_iss) values (1, 1, 4, 1, '2024-03-25', 300, 15.0049)");
    exec("insert into item_lancamento_servico (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
         "it_valor_base, it_valor_imposto, it_valor_contabil) values (1, 1, 4, 12, 5.0016, 300, 15.0049, 300)");

    // Three documents are counted, 1, 3 and 4, since document 2 was already in cents. Only March
    // is reported, as the month of every changed document.
    const CentsMendingResult r = MendSubCentAmounts(conn());
    EXPECT_EQ(r.documents, 3);
    EXPECT_EQ(r.lines, 4);
    EXPECT_EQ(r.months, QList<QDate>{QDate(2024, 3, 1)});

    // Traced: 656,7899 and 668,3292 round to 656,79 and 668,33, whose sum 1325,12 replaces the
    // header's 1325,1191. 0,005 goes half away from zero to 0,01, and 5569,415 to 5569,42, so the
    // header value is 3863,47 + 5569,42 = 9432,89. The IPI of 100,0049 falls to 100,00.
    const struct { const char *sql, *want; } cases[] = {
        {"select it_valor_imposto from item_lancamento_entrada where id_lancamento = 1 and it_aliquota = 17", "656.79"},
        {"select it_valor_imposto from item_lancamento_entrada where id_lancamento = 1 and it_aliquota = 12", "668.33"},
        {"select it_valor_outras from item_lancamento_entrada where id_lancamento = 1 and it_aliquota = 12", "0.01"},
        {"select it_valor_contabil from item_lancamento_entrada where id_lancamento = 1 and it_aliquota = 12", "5569.42"},
        {"select it_valor_base from item_lancamento_entrada where id_lancamento = 1 and it_aliquota = 10", "1000.05"},
        // The header totals are the sums of the lines as they now stand.
        {"select la_tot_icms from lancamento_entrada where id_lancamento = 1", "1325.12"},
        {"select la_tot_ipi from lancamento_entrada where id_lancamento = 1", "100"},
        {"select la_valor_contabil from lancamento_entrada where id_lancamento = 1", "9432.89"},
        {"select la_valor_contabil from lancamento_entrada where id_lancamento = 2", "100"},
        {"select it_valor_pis from item_saida where id_lancamento = 3", "6.60"},
        {"select it_valor_imposto from item_lancamento_servico where id_lancamento = 4", "15"},
        {"select la_tot_iss from lancamento_servico where id_lancamento = 4", "15"},
        {"select it_aliquota from item_lancamento_servico where id_lancamento = 4", "5.0016"},   // a rate keeps its places
    };
    // Values compare as Money, so a stored 100 matches 100.00 and a stored 6.6 matches 6.60.
    for (const auto &c : cases)
        EXPECT_EQ(money(QString::fromLatin1(c.sql)), M(c.want)) << c.sql;
    // March and the later months go back to be assessed; February stays assessed.
    EXPECT_EQ(status(2), "2");
    // April is sent back too, although no April document changed.
    EXPECT_EQ(status(3), "0");
    EXPECT_EQ(status(4), "0");

    // Run again: nothing is left to mend.
    const CentsMendingResult again = MendSubCentAmounts(conn());
    // A second run finds nothing, since every amount now has at most two places.
    EXPECT_EQ(again.documents, 0);
    EXPECT_EQ(again.lines, 0);
}

// Each case gives the stated header, its lines, and the total and lines expected back.
TEST(CentsSplit, LinesAddUpToARightHeaderAndMoveOnlyAnUnroundedSum)
{
    const struct
    {
        const char *header;
        QList<const char *> lines;
        const char *total;
        QList<const char *> want;
    } cases[] = {
        // Right already: the cents go to the largest remainders, the header stays.
        {"100.00", {"33.3333", "33.3333", "33.3334"}, "100.00", {"33.33", "33.33", "33.34"}},
        {"100.00", {"33.3350", "33.3350", "33.3300"}, "100.00", {"33.34", "33.33", "33.33"}},
        {"10.00", {"3.3333", "3.3333", "3.3333", "0.0001"}, "10.00", {"3.34", "3.33", "3.33", "0.00"}},
        {"-100.00", {"-33.3333", "-33.3333", "-33.3334"}, "-100.00", {"-33.33", "-33.33", "-33.34"}},
        {"656.79", {"656.7899"}, "656.79", {"656.79"}},
        {"50.00", {"20.00", "30.00"}, "50.00", {"20.00", "30.00"}},
        {"0.00", {}, "0.00", {}},
        // The header was the unrounded sum: it follows the lines rounded half away from zero.
        {"1325.1191", {"656.7899", "668.3292"}, "1325.12", {"656.79", "668.33"}},
        {"0.015", {"0.005", "0.005", "0.005"}, "0.03", {"0.01", "0.01", "0.01"}},
        // Neither: the lines rounded, the header rounded on its own and not moved.
        {"120.00", {"33.3333", "33.3333", "33.3334"}, "120.00", {"33.33", "33.33", "33.33"}},
        {"99.995", {"50.0049"}, "100.00", {"50.00"}},
    };
    // Traced: in the first case the lines add up to 100,0000, equal to the header, and round to
    // 33,33 each, or 99,99. The missing cent goes to the largest remainder, 0,0034 of the third
    // line. In the second case the remainders tie at 0,0050 and the first line takes the cent. In
    // the 0,015 case each 0,005 rounds to 0,01, and the header follows to 0,03 rather than to its
    // own 0,02.
    for (const auto &c : cases) {
        QList<Money> lines;
        for (const char *l : c.lines)
            lines << M(l);
        // Both the returned total and every line, in order, are compared, so a cent moved to the
        // wrong line fails.
        const CentsSplit split = SplitInCents(lines, M(c.header));
        QList<Money> want;
        for (const char *w : c.want)
            want << M(w);
        EXPECT_EQ(split.total, M(c.total)) << c.header;
        EXPECT_EQ(split.lines, want) << c.header;
    }
}

TEST_F(CentsMending, ARightHeaderKeepsItsTotalAndItsLinesAddUpToIt)
{
    // 100,00 stated, three lines of a third kept with four places.
    exec("insert into lancamento_servico (id_empresa, id_filial, id_lancamento, id_representante, la_saida, "
         "la_valor_contabil, la_tot_iss) values (1, 1, 7, 1, '2024-03-25', 100, 5)");
    const char *rates[] = {"5", "5.5", "6"};
    const char *values[] = {"33.3333", "33.3333", "33.3334"};
    // The three values add up to exactly 100, the header. The rates differ so each row can be
    // picked out by it_aliquota.
    for (int i = 0; i < 3; ++i)
        exec(QStringLiteral("insert into item_lancamento_servico (id_empresa, id_filial, id_lancamento, id_imposto, "
                            "it_aliquota, it_valor_base, it_valor_imposto, it_valor_contabil) values "
                            "(1, 1, 7, 12, %1, %2, %3, %2)")
                 .arg(QString::fromLatin1(rates[i]), QString::fromLatin1(values[i]), QStringLiteral("1.6667")));
    // One document with three lines, all from this insert, since nothing else in the fixture holds
    // sub-cent amounts.
    const CentsMendingResult r = MendSubCentAmounts(conn());
    EXPECT_EQ(r.documents, 1);
    EXPECT_EQ(r.lines, 3);
    EXPECT_EQ(money("select la_valor_contabil from lancamento_servico where id_lancamento = 7"), M("100"));
    EXPECT_EQ(money("select sum(it_valor_contabil) from item_lancamento_servico where id_lancamento = 7"), M("100"));
    // The rate 6 line has the largest remainder, 0,0034 over 33,33, so it takes the cent and
    // becomes 33,34.
    EXPECT_EQ(money("select it_valor_contabil from item_lancamento_servico where id_lancamento = 7 and it_aliquota = 6"),
              M("33.34"));
    // 5,00 of ISS over 1,6667 x 3 (5,0001): right too, the lines give 1,67 + 1,67 + 1,66.
    EXPECT_EQ(money("select la_tot_iss from lancamento_servico where id_lancamento = 7"), M("5"));
    // A header counts as right when it equals the line sum rounded to cents: 5,0001 rounds to
    // 5,00, so the header stays and the lines are pulled to it.
    EXPECT_EQ(money("select sum(it_valor_imposto) from item_lancamento_servico where id_lancamento = 7"), M("5"));
}
