// The ICMS book of a decendial or fortnightly ICMS: the accounting value of a code adds the IPI and
// substitution lines of contributors' documents booked in the period's own days, never the
// month's (a monthly IPI keeps no decêndio in the month totals); a monthly ICMS adds the month's.

#include "fiscal/books/AssessmentBook.h"
#include "fiscal/core/datamodule/FiscalRules.h"
#include "tests/fiscal/books/BooksTestDb.h"

#include <gtest/gtest.h>

using namespace books;

namespace {


void computeMarch(BooksTestDb &db)
{
    const fiscal::MonthComputation m = fiscal::MonthComputationFor(QDate(2024, 3, 1), 0);
    db.call(QStringLiteral("SP_CALCULA_APURACAO"),
            {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PDT_INICIAL", m.inicial}, {"PDT_FINAL", m.final},
             {"PSERVICO1", m.servico1}, {"PDT_DECENDIO_1", m.decendio1}, {"PDT_DECENDIO_2", m.decendio2},
             {"PDT_QUINZENA", m.quinzena}, {"PTIPO_TRIMESTRE", m.tipoTrimestre}});
}

} // namespace

TEST(DecendialBook, EachPeriodAddsTheIpiAndSubstitutionOfItsOwnDays)
{
    BooksTestDb db(QStringLiteral("D"));   // ICMS decendial, IPI and substitution monthly
    const int icms = db.icms, ipi = db.ipi;
    // Contributor 1 on the 5th, 15th and 25th; non-contributor 2 on the 26th (its IPI never counts).
    db.addDocument('E', QDate(2024, 3, 5), 1, {{icms, "1.102", M("1000"), M("170"), M("17")}, {ipi, "1.102", M("1000"), M("100"), M("10")}});
    db.addDocument('E', QDate(2024, 3, 15), 1, {{icms, "1.102", M("2000"), M("340"), M("17")}, {ipi, "1.102", M("2000"), M("200"), M("10")}});
    db.addDocument('E', QDate(2024, 3, 25), 1, {{icms, "1.102", M("3000"), M("510"), M("17")}, {ipi, "1.102", M("3000"), M("300"), M("10")}});
    db.addDocument('E', QDate(2024, 3, 26), 2, {{icms, "1.102", M("500"), M("85"), M("17")}, {ipi, "1.102", M("500"), M("50"), M("10")}});
    db.addDocument('S', QDate(2024, 3, 12), 1, {{icms, "5.102", M("4000"), M("680"), M("17")}, {ipi, "5.102", M("4000"), M("400"), M("10")}});

    const struct { const char *kind; const char *periodo; const char *entries; const char *exits; } cases[] = {
        {"D", "1", "1100", "0"},            // 1.000 + its own IPI 100, not the month's 600
        {"D", "2", "2200", "4400"},
        {"D", "3", "3800", "0"},            // 3.000 + 300 + the non-contributor's 500 without its IPI
        {"Q", "1", "3300", "4400"},         // the 5th, 12th and 15th
        {"Q", "2", "3800", "0"},
        {"M", "1", "7100", "4400"},         // the month: 6.500 + 600
    };
    QString kind;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + c.periodo);
        if (kind != QLatin1String(c.kind)) {
            kind = QString::fromLatin1(c.kind);
            db.setTaxKind(icms, kind);
            computeMarch(db);
        }
        AssessmentBookData data(BookKind::of(BookKindId::Icms), db.conn());
        BookParams p;
        p.empresa = 1, p.filial = 1, p.imposto = icms, p.regime = db.regime;
        p.periodo = QString::fromLatin1(c.periodo);
        p.periodKind = kind.at(0);
        p.inicio = QDate(2024, 3, 1), p.fim = QDate(2024, 3, 31), p.ano = 2024;
        p.impostoIpi = ipi, p.impostoSubst = db.subst;
        data.fill(p);
        BookQuery &entries = *data.query(QStringLiteral("qryEntradaCodF_1"));
        BookQuery &exits = *data.query(QStringLiteral("qrySaidaCodF_5"));
        EXPECT_EQ(entries.sum(QStringLiteral("CF_CONTABIL_CALC")), M(c.entries));
        EXPECT_EQ(exits.sum(QStringLiteral("CF_CONTABIL_CALC")), M(c.exits));
        // The totals are the sums of their codes.
        EXPECT_EQ(data.query(QStringLiteral("qryEntradaTotal"))->money(0, QStringLiteral("CF_CONTABIL_CALC")), M(c.entries));
        EXPECT_EQ(data.query(QStringLiteral("qrySaidaTotal"))->money(0, QStringLiteral("CF_CONTABIL_CALC")), M(c.exits));
    }
}

// The days of a period: decêndios to the 10th and the 20th, fortnights to the 15th.
TEST(DecendialBook, PeriodDays)
{
    const QDate feb(2024, 2, 1);
    const struct { char kind; const char *periodo; QDate first, last; } cases[] = {
        {'D', "1", {2024, 2, 1}, {2024, 2, 10}}, {'D', "2", {2024, 2, 11}, {2024, 2, 20}},
        {'D', "3", {2024, 2, 21}, {2024, 2, 29}}, {'Q', "1", {2024, 2, 1}, {2024, 2, 15}},
        {'Q', "2", {2024, 2, 16}, {2024, 2, 29}}, {'M', "1", {2024, 2, 1}, {2024, 2, 29}},
    };
    for (const auto &c : cases) {
        const auto [first, last] = PeriodDays(feb, QLatin1Char(c.kind), QString::fromLatin1(c.periodo));
        EXPECT_EQ(first, c.first) << c.kind << c.periodo;
        EXPECT_EQ(last, c.last) << c.kind << c.periodo;
    }
}
