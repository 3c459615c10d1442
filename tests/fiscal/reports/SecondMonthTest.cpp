// May and June 2024 of branch 1 in Salvador (BA), on the sample regime, typed through the entry
// engine: a fixed asset bought in May (its ICMS credited in forty-eighths from May, prorated by
// the month's taxed exits), an import (proposed the state's internal rate), an ST purchase whose
// withheld tax is no credit, a customer's return whose ST credit is carried from May into June,
// and an export in June (counted as a taxed exit for the asset's credit). The taxes due and the
// ST book of both months are compared with the figures worked out by hand below; the ST book must
// print what the assessment took and carried, and June's must open with May's carried credit.

#include "tests/support/SourceTree.h"
#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/reports/FixedAssetCreditListing.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/fiscal/reports/MonthOutputs.h"
#include "tests/support/MoneyText.h"

#include <QComboBox>
#include <QCheckBox>
#include <QRegularExpression>

using namespace books;

namespace {

using monthoutputs::Br;
using monthoutputs::EngineLine;

class SecondMonth : public monthoutputs::WholeMonthTest<SecondMonth>
{
protected:
    static void SetUpTestSuite()
    {
        db = monthoutputs::OpenSampleMonth(5);
        db->addBook(QStringLiteral("04"), 1, 1, {}, 1);
        const int icms = db->icms, st = db->subst;
        const auto post = [](int number, char kind, const QDate &d, int person, std::initializer_list<EngineLine> lines) {
            return monthoutputs::PostThroughEngine(*db, 1, kind, number, d, person, lines);
        };
        // Persons: 1 a contributor in Bahia, 4 a supplier and customer abroad.
        const QDate may(2024, 5, 10), june(2024, 6, 10);

        // ---- May
        post(1, 'E', may, 1, {{icms, "1.403", "0", "0", "0", "1999.99"},
                              {st, "1.403", "18", "1999.99", "0", "0", "30", "360.00"}});
        post(2, 'E', may, 1, {{icms, "1.411", "18", "400.00"},
                              {st, "1.411", "18", "400.00", "0", "0", nullptr, nullptr, "136.00"}});
        post(3, 'E', may, 4, {{icms, "3.102", nullptr, "1000.00"}});   // the rate the engine proposes
        // A fixed asset bought on 20 May: 32.000,00 x 18 % = 5.760,00 of credit, which the entry
        // engine splits in the 48 instalments of the general parameter.
        db->exec("update parametro_geral set par_imobilizado = 48");
        post(4, 'E', QDate(2024, 5, 20), 1, {{icms, "1.551", "18", "0", "0", "32000.00"}});
        post(5, 'S', may, 1, {{icms, "5.102", "18", "5000.00"}});
        post(6, 'S', may, 1, {{icms, "5.403", "18", "1000.00"}, {st, "5.403", "18", "1000.00", "0", "0", "30", "180.00"}});
        post(7, 'S', may, 1, {{icms, "5.915", "0", "0", "0", "800.00"}});

        // ---- June, the working month moved on as the user moves it
        db->ctl.Mes = 6;
        post(8, 'S', june, 1, {{icms, "5.102", "18", "2000.00"}});
        post(9, 'S', june, 1, {{icms, "5.403", "18", "1000.00"}, {st, "5.403", "18", "1000.00", "0", "0", "30", "180.00"}});
        post(10, 'S', june, 4, {{icms, "7.102", nullptr, "0", "0", "1000.00"}});

        assessment::AssessmentRun run(*db->fiscal, db->snapshot(1));
        run.RunSelection(assessment::AssessmentRun::Selection::root());
    }

    // The amount printed at the end of the ST book's row that holds the caption.
    Money printedLine(int month, const QString &caption)
    {
        TRpt_ApuracaoLivro form(BookKindId::Subst, env());
        form.def_cboMes->setCurrentIndex(month - 1);
        form.chkModoTexto->setChecked(true);
        form.chkModoTextoClick();
        printed.clear();
        form.def_btnVisualizarClick();
        EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
        static const QRegularExpression amount(QStringLiteral("([\\d.]+,\\d\\d)\\s*\\|?\\s*$"));
        for (const QString &row : printedRows())
            if (row.contains(caption)) {
                const QRegularExpressionMatch m = amount.match(row);
                return m.hasMatch() ? Br(m.captured(1)) : Money();
            }
        ADD_FAILURE() << "no row " << caption.toStdString();
        return Money();
    }
};

} // namespace

// May:
//   Asset: 5.760,00 / 48 = 120,00 from May (LC 87/96, art. 20, § 5º, I). Taxed exits 5.000,00 +
//     1.000,00 of 6.800,00 (the 800,00 sent for repair is not taxed): 120,00 x 6.000 / 6.800 =
//     105,88.
//   ICMS: debits 900,00 + 180,00 = 1.080,00; credits 72,00 (the return) + 205,00 (the import,
//     1.000,00 at Bahia's internal 20,5 %) + 105,88 = 382,88; due 697,12.
//   ST: the 108,00 withheld by the supplier ((1.999,99 x 1,30) x 18 % - 360,00) is no credit;
//     debits 54,00 ((1.000,00 x 1,30) x 18 % - 180,00), credits 136,00 (the return): 82,00 carried.
// June:
//   Asset: taxed exits 2.000,00 + 1.000,00 + the export's 1.000,00 (taxed by item III) of 4.000,00:
//     the whole 120,00.  ICMS: 360,00 + 180,00 - 120,00 = 420,00.
//   ST: debits 54,00 against the 82,00 carried: nothing due, 28,00 carried on.
TEST_F(SecondMonth, TaxesDueAndCreditsCarriedAsWorkedOutByHand)
{
    const struct
    {
        int month;
        const char *icms, *ciap, *stDue, *stCarried;
    } months[] = {{5, "697.12", "105.88", "0", "82.00"}, {6, "420.00", "120.00", "0", "28.00"}};
    for (const auto &m : months) {
        SCOPED_TRACE(m.month);
        EXPECT_EQ(db->monthStatus(m.month), QLatin1Char('2'));
        EXPECT_EQ(db->stored(m.month, db->icms).first, M(m.icms));
        EXPECT_EQ(db->scalar(QStringLiteral("select dc_val_credito3 from outro_deb_cre where id_empresa = 1 and "
                                            "id_filial = 1 and id_imposto = %1 and dc_exercicio = '2024-%2-01'")
                                 .arg(db->icms)
                                 .arg(m.month, 2, 10, QLatin1Char('0')))
                      .toMoney(),
                  M(m.ciap));
        EXPECT_EQ(db->stored(m.month, db->subst), std::make_pair(M(m.stDue), M(m.stCarried)));
    }
    // The import was proposed Bahia's internal rate, not the 0 % of "EX".
    EXPECT_EQ(db->scalar(QStringLiteral("select i.it_aliquota from item_lancamento_entrada i where "
                                        "i.id_codigo_fiscal = '3.102'"))
                  .toMoney(),
              M("20.5"));
}

// The ST book prints the assessment's figures in both months: 009 the credit carried in, 013 the
// tax due, 014 the credit carried out; June opens with May's 82,00.
TEST_F(SecondMonth, TheStBookIsTheAssessmentInBothMonths)
{
    const struct
    {
        int month;
        const char *l009, *l013, *l014;
    } months[] = {{5, "0", "0", "82.00"}, {6, "82.00", "0", "28.00"}};
    for (const auto &m : months) {
        SCOPED_TRACE(m.month);
        const std::pair<Money, Money> stored = db->stored(m.month, db->subst);
        EXPECT_EQ(printedLine(m.month, QStringLiteral("009-SALDO CREDOR DO PERIODO ANTERIOR")), M(m.l009));
        EXPECT_EQ(printedLine(m.month, QStringLiteral("013-IMPOSTO A RECOLHER")), stored.first);
        EXPECT_EQ(printedLine(m.month, QStringLiteral("014-SALDO CREDOR")), stored.second);
        EXPECT_EQ(stored.first, M(m.l013));
        EXPECT_EQ(stored.second, M(m.l014));
    }
}

// The instalment listing shows what the assessment credited in each month.
TEST_F(SecondMonth, TheInstalmentListingShowsTheCreditTaken)
{
    // The entry wrote 48 instalments of 120,00, the first due in May.
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from parcela_imobilizado where pi_valor = 120")).toInt32(), 48);
    EXPECT_EQ(db->scalar(QStringLiteral("select min(pi_vencimento) from parcela_imobilizado")).toDate(), QDate(2024, 5, 1));
    conference::FixedAssetRange r{1, 1, QDate(2024, 5, 1), QDate(2024, 6, 30)};
    const conference::FixedAssetListing l = conference::LoadFixedAssetListing(db->conn(), r);
    EXPECT_EQ(l.months[4].creditado, M("105.88"));
    EXPECT_EQ(l.months[5].creditado, M("120.00"));
    EXPECT_EQ(l.months[6].creditado, Money());   // outside the listing's months
}
