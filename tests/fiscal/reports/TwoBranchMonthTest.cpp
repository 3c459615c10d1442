// May 2024 of two branches in two states, branch 1 in Salvador (BA) and branch 2 in São Paulo (SP),
// both on the sample regime: purchases with IPI and with the ST a supplier withheld, a return of a
// sale made as ST substitute, sales to a contributor and to a non-contributor (the IPI inside the
// ICMS base), a sale as substitute, a transfer between branches, goods sent for repair, services
// rendered (own, cancelled, withheld by the customer) and a service taken with the ISS the branch
// withheld. The purchases and sales are typed through the entry engine, the services stated
// as the services rules state them, assessed by the sample formulas, and every tax due, guide and value per CFOP of the books, the ICMS book, SINTEGRA and
// the DMA is compared with the figures worked out by hand below.

#include "tests/support/SourceTree.h"
#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/books/BookRows.h"
#include "fiscal/books/ServiceTax.h"
#include "fiscal/declarations/DmaFile.h"
#include "fiscal/entry/DocumentRecord.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/dataset/AccessRights.h"
#include "framework/routines/Errors.h"
#include "fiscal/reports/GuideBuilder.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/fiscal/reports/MonthOutputs.h"
#include "tests/support/EntryDocument.h"
#include "tests/support/TestHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRegularExpression>
#include <map>

using namespace books;

namespace {

using monthoutputs::Br;

using Line = monthoutputs::EngineLine;

// The figures worked out by hand, per branch.
struct Expected
{
    int filial;
    const char *icms, *st, *ipi, *iss, *issTomado, *pis, *cofins;
    std::map<QString, const char *> entriesByCfop, exitsByCfop;
    const char *entriesTotal, *exitsTotal, *servicesRevenue;
    // SINTEGRA: record 50 total per CFOP, record 51 total per CFOP, record 53 base and tax per CFOP.
    std::map<QString, const char *> r50, r51;
    std::map<QString, std::pair<const char *, const char *>> r53;
};

class TwoBranchMonth : public monthoutputs::WholeMonthTest<TwoBranchMonth>
{
protected:
    static void SetUpTestSuite()
    {
        db = monthoutputs::OpenSampleMonth(5);
        db->addBranch(1, 2, db->regime, 2);   // São Paulo
        for (int filial : {1, 2})
            for (const char *code : {"00", "01", "02", "03", "04", "05"})
                db->addBook(QString::fromLatin1(code), 1, 1, {}, filial);
        monthoutputs::SetUpDeclaringBranch(*db);
        db->exec("update filial set fl_cgc = '11444777000242', fl_inscricaoestadual = '110042490114', "
                 "fl_endereco = 'AVENIDA PAULISTA', fl_bairro = 'BELA VISTA', fl_cep = '01310100', fl_tel = '1133334444', "
                 "fl_exercicio_abertura = '2020-01-01' where id_empresa = 1 and id_filial = 2");
        issTomado = int(db->scalar("select min(id_imposto) from imposto where im_tipo = '15'").toInt32());
        const int icms = db->icms, ipi = db->ipi, st = db->subst;
        const QDate d(2024, 5, 10);
        // Persons: 1 contributor in BA, 2 non-contributor in SP, 3 contributor in AM.

        // ---- branch 1, Salvador (BA)
        post(1, 'E', 1, d, 1, {{icms, "1.102", "18", "1000.00"}, {ipi, "1.102", "10", "1000.00"}});
        post(1, 'E', 2, d, 1, {{icms, "1.403", "0", "0", "0", "1999.99"},
                               {st, "1.403", "18", "1999.99", "0", "0", "30", "360.00"}});
        post(1, 'E', 3, d, 1, {{icms, "1.411", "18", "400.00"}, {st, "1.411", "18", "400.00", "0", "0", nullptr, nullptr, "50.00"}});
        // An import from a supplier abroad registered as a contributor: its ICMS base holds the
        // goods, the import tax and the IPI (1.000,00 + 100,00 + 110,00, "por dentro" at 18 %).
        db->exec("update representante set re_contribuinte = 'S' where id_empresa = 1 and id_representante = 4");
        post(1, 'E', 13, d, 4, {{icms, "3.102", "18", "1475.61"}, {ipi, "3.102", "10", "1100.00"}});
        // A purchase from another state with IPI: its value by state in the DMA is the book's.
        post(1, 'E', 14, d, 3, {{icms, "2.102", "12", "500.00"}, {ipi, "2.102", "10", "500.00"}});
        post(1, 'S', 4, d, 1, {{icms, "5.102", "18", "5000.00"}, {ipi, "5.102", "10", "5000.00"}});
        post(1, 'S', 5, d, 2, {{icms, "6.102", "12", "2200.00"}, {ipi, "6.102", "10", "2000.00"}});
        post(1, 'S', 6, d, 1, {{icms, "5.403", "18", "1000.00"}, {st, "5.403", "18", "1000.00", "0", "0", "30", "180.00"}});
        post(1, 'S', 7, d, 3, {{icms, "6.152", "12", "3000.00"}});
        post(1, 'S', 8, d, 1, {{icms, "5.915", "0", "0", "0", "800.00"}});
        post(1, 'V', 9, d, 1, {{kIss, "", "5", "1000.00"}}, "P");
        post(1, 'V', 10, d, 1, {{kIss, "", "5", "400.00"}}, "C");
        post(1, 'V', 11, d, 3, {{kIss, "", "2", "3000.00"}}, "R");
        post(1, 'T', 12, d, 1, {{issTomado, "", "2", "1500.00"}}, "R");

        // ---- branch 2, São Paulo (SP)
        post(2, 'E', 21, d, 1, {{icms, "2.102", "12", "2000.00"}, {ipi, "2.102", "5", "2000.00"}});
        post(2, 'S', 22, d, 2, {{icms, "5.102", "18", "1100.00"}, {ipi, "5.102", "10", "1000.00"}});
        post(2, 'S', 23, d, 1, {{icms, "6.152", "12", "1500.00"}});
        post(2, 'V', 24, d, 2, {{kIss, "", "5", "2000.00"}}, "P");
        post(2, 'V', 25, d, 2, {{kIss, "", "5", "500.00"}}, "R");

        for (int filial : {1, 2}) {
            assessment::AssessmentRun run(*db->fiscal, db->snapshot(filial));
            run.RunSelection(assessment::AssessmentRun::Selection::root());
        }
    }

    // A document: purchases and sales through the entry engine; services as the services rules
    // state them (each line's value by its tax's flags, the header their sum, nothing of a
    // cancelled one), written by statements.
    static void post(int filial, char kind, int id, const QDate &date, int person, std::initializer_list<Line> lines,
                     const char *situacao = nullptr)
    {
        if (kind == 'E' || kind == 'S') {
            monthoutputs::PostThroughEngine(*db, filial, kind, id, date, person, lines);
            return;
        }
        const bool contributor = monthoutputs::IsContributor(*db, person);
        const bool cancelled = fiscal::CancelledSituation(QString::fromLatin1(situacao));
        struct Stated { Line l; Money base, tax, isentas, outras, contabil; };
        QList<Stated> stated;
        Money contabil, iss;
        for (const Line &l : lines) {
            Stated s{l, M(l.base), Money(), M(l.isentas), M(l.outras), Money()};
            s.tax = l.typedTax ? M(l.typedTax) : entry::LineTax(s.base, M(l.rate));
            const monthoutputs::LineValue v = monthoutputs::ValueAsStated(*db, l.tax, s.base, s.tax, s.isentas, s.outras,
                                                                          contributor);
            s.contabil = cancelled ? Money() : v.contabil;
            if (v.counts)
                contabil += s.contabil;
            if (v.type == fiscal::taxtype::Iss || v.type == fiscal::taxtype::IssTomado)
                iss += s.tax;
            stated << s;
        }
        const QString values = QStringLiteral("%1, %2, %3, '%4', %5").arg(filial).arg(id).arg(person)
                                   .arg(date.toString(Qt::ISODate), contabil.toString(2));
        const bool taken = kind == 'T';
        const QString item = taken ? QStringLiteral("item_lancamento_servico_ent") : QStringLiteral("item_lancamento_servico");
        db->exec(QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_representante, la_saida, "
                                "la_valor_contabil, la_nota_fiscal_inicial, la_nota_fiscal_final, la_especie, la_serie, "
                                "la_situacao, la_tot_iss) values (1, %2, %3, %3, 'NFS', '1', '%4', %5)")
                     .arg(taken ? QStringLiteral("lancamento_servico_ent") : QStringLiteral("lancamento_servico"), values)
                     .arg(1000 + id)
                     .arg(QLatin1String(situacao), iss.toString(2)));
        for (const Stated &st : stated)
            db->exec(QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
                                    "it_valor_base, it_valor_imposto, it_valor_isentas, it_valor_outras, it_valor_contabil) "
                                    "values (1, %2, %3, %4, %5, %6, %7, %8, %9, %10)")
                         .arg(item).arg(filial).arg(id).arg(st.l.tax).arg(M(st.l.rate).toString(2))
                         .arg(st.base.toString(2), st.tax.toString(2), st.isentas.toString(2), st.outras.toString(2),
                              st.contabil.toString(2)));
    }

    static int taxOfType(const char *type)
    {
        return int(db->scalar(QStringLiteral("select min(id_imposto) from imposto where im_tipo = '%1'")
                                  .arg(QLatin1String(type)))
                       .toInt32());
    }

    static const Expected kExpected[2];
    static constexpr int kIss = 12;
    static inline int issTomado = 0;
};

// Branch 1:
//   ICMS: debits 900,00 + 264,00 + 180,00 + 360,00 = 1.704,00; credits 180,00 + 72,00 (the ST
//         purchase books its ICMS as other) + 265,61 (the import: 1.475,61 x 18 %) + 60,00 (the
//         purchase from Amazonas) = 577,61; due 1.126,39.
//   ST: the automatic calculation of the purchase, (1.999,99 x 1,30) x 18 % - 360,00 = 108,00, is no
//       credit of the buyer; debits 54,00 ((1.000,00 x 1,30) x 18 % - 180,00), credits 50,00 (the
//       customer's return); due 4,00.
//   IPI: 500,00 + 200,00 - 100,00 - 110,00 (the import's) - 50,00 = 440,00.  ISS: 50,00 (the
//   cancelled and the withheld out).
//   ISS taken: 1.500,00 x 2 % = 30,00.
//   Revenue: 5.000,00 + (2.200,00 - 200,00 of IPI inside the base) + 1.000,00 + services 1.000,00
//   + 3.000,00 = 12.000,00: PIS 78,00, COFINS 360,00 (no transfer, repair, return or cancelled).
//   Accounting values: 1.102 1.000,00 + 100,00; 1.403 1.999,99 + 108,00; 1.411 400,00 + 50,00;
//   2.102 500,00 + 50,00; 3.102 1.475,61 (the import's IPI is inside its ICMS base, counted once);
//   5.102 5.000,00 + 500,00; 6.102 2.200,00 (the IPI of a non-contributor is inside);
//   5.403 1.000,00 + 54,00; 6.152 3.000,00; 5.915 800,00.
// Branch 2:
//   ICMS: 198,00 + 180,00 - 240,00 = 138,00.  IPI: 100,00 - 100,00 = 0.  ISS: 100,00.
//   Revenue: (1.100,00 - 100,00) + 2.000,00 + 500,00 = 3.500,00: PIS 22,75, COFINS 105,00.
const Expected TwoBranchMonth::kExpected[2] = {
    {1, "1126.39", "4.00", "440.00", "50.00", "30.00", "78.00", "360.00",
     {{"1.102", "1100.00"}, {"1.403", "2107.99"}, {"1.411", "450.00"}, {"2.102", "550.00"}, {"3.102", "1475.61"}},
     {{"5.102", "5500.00"}, {"6.102", "2200.00"}, {"5.403", "1054.00"}, {"6.152", "3000.00"}, {"5.915", "800.00"}},
     "5683.60", "12554.00", "4000.00",
     {{"1102", "1100.00"}, {"1403", "2107.99"}, {"1411", "450.00"}, {"2102", "550.00"}, {"3102", "1475.61"},
      {"5102", "5500.00"},
      {"6102", "2200.00"}, {"5403", "1054.00"}, {"6152", "3000.00"}, {"5915", "800.00"}},
     {{"1102", "1100.00"}, {"2102", "550.00"}, {"3102", "1475.61"}, {"5102", "5500.00"}, {"6102", "2200.00"}},
     {{"1403", {"2599.99", "108.00"}}, {"1411", {"400.00", "50.00"}}, {"5403", {"1300.00", "54.00"}}}},
    {2, "138.00", "0", "0", "100.00", "0", "22.75", "105.00",
     {{"2.102", "2100.00"}},
     {{"5.102", "1100.00"}, {"6.152", "1500.00"}},
     "2100.00", "2600.00", "2500.00",
     {{"2102", "2100.00"}, {"5102", "1100.00"}, {"6152", "1500.00"}},
     {{"2102", "2100.00"}, {"5102", "1100.00"}},
     {}},
};

} // namespace

TEST_F(TwoBranchMonth, TaxesDueAsWorkedOutByHand)
{
    for (const Expected &e : kExpected) {
        SCOPED_TRACE(e.filial);
        EXPECT_EQ(db->monthStatus(5, e.filial), QLatin1Char('2'));
        const auto due = [&](int tax) { return db->stored(5, tax, QLatin1Char('1'), e.filial).first; };
        EXPECT_EQ(due(db->icms), M(e.icms));
        EXPECT_EQ(due(db->subst), M(e.st));
        EXPECT_EQ(due(db->ipi), M(e.ipi));
        EXPECT_EQ(due(kIss), M(e.iss));
        EXPECT_EQ(due(issTomado), M(e.issTomado));
        EXPECT_EQ(due(taxOfType("12")), M(e.pis));
        EXPECT_EQ(due(taxOfType("04")), M(e.cofins));
    }
}

TEST_F(TwoBranchMonth, GuidesCarryTheTaxDue)
{
    const struct { int filial; GuideRules::GuideType type; int tax; const char *taxType, *value; } cases[] = {
        {1, GuideRules::GuideType::Dae, db->icms, "02", "1126.39"},
        {2, GuideRules::GuideType::Dae, db->icms, "02", "138.00"},
        {1, GuideRules::GuideType::Dam, kIss, "06", "50.00"},
        {2, GuideRules::GuideType::Dam, kIss, "06", "100.00"},
        {1, GuideRules::GuideType::Dam, issTomado, "15", "30.00"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(k.filial).arg(QLatin1String(k.taxType)).toStdString());
        guides::GuideQueries queries(db->conn());
        guides::GuideBuilder builder(*db->fiscal, queries);
        const guides::GuideRun run = builder.Build(
            monthoutputs::MonthGuide(k.type, k.tax, QString::fromLatin1(k.taxType), 2024, 5, QDate(2024, 6, 10)), nullptr,
            1, k.filial);
        ASSERT_EQ(run.rows.size(), 1);
        EXPECT_EQ(run.rows[0].value(QStringLiteral("Valor")).value<Money>(), M(k.value));
    }
}

// The books of entries, exits and services of each branch, and the ICMS book's text pages: the
// same accounting value per CFOP, the documents' totals.
TEST_F(TwoBranchMonth, BooksGiveOneAccountingValuePerCfop)
{
    for (const Expected &e : kExpected) {
        SCOPED_TRACE(e.filial);
        for (const bool entries : {true, false}) {
            const auto rows = ReadBookMonth(db->conn(), entries ? LedgerKind::Entries : LedgerKind::Exits, false, 1,
                                            e.filial, QDate(2024, 5, 1), QDate(2024, 5, 31));
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back().totContabil, M(entries ? e.entriesTotal : e.exitsTotal));
            const MonthSummary s = SummarizeMonth(rows, db->icms);
            const auto &want = entries ? e.entriesByCfop : e.exitsByCfop;
            ASSERT_EQ(s.byCfop.size(), int(want.size()));
            for (const auto &[cfop, value] : s.byCfop)
                EXPECT_EQ(value, M(want.at(cfop))) << cfop.toStdString();
        }
        // The grouped book of exits sums the same values by CFOP.
        const MonthSummary grouped = SummarizeMonth(ReadBookMonth(db->conn(), LedgerKind::Exits, true, 1, e.filial,
                                                                  QDate(2024, 5, 1), QDate(2024, 5, 31)),
                                                    db->icms);
        for (const auto &[cfop, value] : grouped.byCfop)
            EXPECT_EQ(value, M(e.exitsByCfop.at(cfop))) << "grouped " << cfop.toStdString();
        const auto services = ReadBookMonth(db->conn(), LedgerKind::Services, false, 1, e.filial, QDate(2024, 5, 1),
                                            QDate(2024, 5, 31));
        ASSERT_FALSE(services.empty());
        EXPECT_EQ(services.back().totContabil, M(e.servicesRevenue));
        EXPECT_EQ(services.back().totImposto, M(e.iss));
        // A fixed rate of 5 % applies to the revenue the provider owes on: 1.000,00 and 2.000,00.
        const IssRate fixed{true, M("5")};
        EXPECT_EQ(fixed.taxDue(services.back().totContabil - services.back().totRetido, services.back().totImposto),
                  M(e.filial == 1 ? "50.00" : "100.00"));

        // The ICMS book (text pages) and the grouped ICMS book: the code rows' accounting value.
        db->ctl.Estabelecimento = quint16(e.filial);
        for (const BookKindId kind : {BookKindId::Icms, BookKindId::Grouped}) {
            SCOPED_TRACE(int(kind));
            TRpt_ApuracaoLivro form(kind, env());
            form.def_cboMes->setCurrentIndex(4);
            if (kind == BookKindId::Grouped)
                form.def_cboMesFinal->setCurrentIndex(4);
            form.chkModoTexto->setChecked(true);
            form.chkModoTextoClick();
            printed.clear();
            form.def_btnVisualizarClick();
            ASSERT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join('|').toStdString();
            std::map<QString, Money> codes;
            for (const QString &row : printedRows()) {
                const QStringList c = row.split(QLatin1Char('|'));
                if (c.size() >= 8 && QRegularExpression(QStringLiteral("^\\s*\\d\\.\\d{3}\\s*$")).match(c[2]).hasMatch())
                    codes[c[2].trimmed()] = Br(c[3]);
            }
            EXPECT_EQ(codes.size(), e.entriesByCfop.size() + e.exitsByCfop.size());
            for (const auto &[cfop, value] : codes) {
                const auto in = e.entriesByCfop.find(cfop);
                EXPECT_EQ(value, M(in != e.entriesByCfop.end() ? in->second : e.exitsByCfop.at(cfop))) << cfop.toStdString();
            }
        }
        db->ctl.Estabelecimento = 1;
    }
}

// SINTEGRA: records 50 and 51 tell the documents' total per CFOP, record 53 the ST base raised by
// its margin.
TEST_F(TwoBranchMonth, SintegraTellsTheDocumentsTotals)
{
    for (const Expected &e : kExpected) {
        SCOPED_TRACE(e.filial);
        std::map<QString, Money> r50, r51;
        std::map<QString, std::pair<Money, Money>> r53;
        const auto amount = [](const QString &line, int from) { return Money::fromScaled(line.mid(from - 1, 13).toLongLong(), 2); };
        for (const QString &line : monthoutputs::SintegraLines(*db, e.filial, QDate(2024, 5, 1), QDate(2024, 5, 31))) {
            // Positions of the public layout: records 50 and 53 the CFOP at 52 and the total (the ST
            // base) at 57, the retained ICMS at 70; record 51 the CFOP at 50 and the total at 54.
            if (line.startsWith(QLatin1String("50")))
                r50[line.mid(51, 4)] += amount(line, 57);
            else if (line.startsWith(QLatin1String("51")))
                r51[line.mid(49, 4)] += amount(line, 54);
            else if (line.startsWith(QLatin1String("53"))) {
                auto &[base, tax] = r53[line.mid(51, 4)];
                base += amount(line, 57);
                tax += amount(line, 70);
            }
        }
        EXPECT_EQ(r50.size(), e.r50.size());
        for (const auto &[cfop, value] : e.r50)
            EXPECT_EQ(r50[cfop], M(value)) << "50 " << cfop.toStdString();
        EXPECT_EQ(r51.size(), e.r51.size());
        for (const auto &[cfop, value] : e.r51)
            EXPECT_EQ(r51[cfop], M(value)) << "51 " << cfop.toStdString();
        EXPECT_EQ(r53.size(), e.r53.size());
        for (const auto &[cfop, bt] : e.r53)
            EXPECT_EQ(r53[cfop], std::make_pair(M(bt.first), M(bt.second))) << "53 " << cfop.toStdString();
    }
}

// The DMA of the branch in Bahia: its balance is the ICMS due worked out by hand.
TEST_F(TwoBranchMonth, DmaCarriesTheTaxDue)
{
    const QList<monthoutputs::DmaBalance> dma = monthoutputs::DmaBalances(*db, 2024, 5);
    EXPECT_FALSE(dma.isEmpty());
    for (const monthoutputs::DmaBalance &r : dma) {
        EXPECT_EQ(r.debits, M("1704.00"));
        EXPECT_EQ(r.credits, M("577.61"));
        EXPECT_EQ(r.balance, M("1126.39"));
    }
}

// The DMA's entries by state (record 08) and by region and line (record 10) give the book of
// entries' values: the purchase from Amazonas with its IPI, 550,00, in both (a purchase's IPI and
// ST once went into record 10 only).
TEST_F(TwoBranchMonth, DmaStatesAndRegionsAgreeWithTheBookOfEntries)
{
    Money byState, outOfState, abroad;
    for (const QString &line : monthoutputs::DmaLines(*db, 2024, 5)) {
        const QString type = line.left(2);
        if (type == u"08") {
            const fixedwidth::Record r = DmaLayoutOf(type)->read(line);
            if (r.text(QStringLiteral("UF")) != u"ZZ")
                byState += r.amount(QStringLiteral("VALOR_CONTABIL"));
        } else if (type == u"10") {
            const fixedwidth::Record r = DmaLayoutOf(type)->read(line);
            if (r.number(QStringLiteral("REGIAO")) == 1)
                outOfState += r.amount(QStringLiteral("VALOR_CONTABIL"));
            else if (r.number(QStringLiteral("REGIAO")) == 2)
                abroad += r.amount(QStringLiteral("VALOR_CONTABIL"));
        }
    }
    EXPECT_EQ(byState, M("550.00"));
    EXPECT_EQ(outOfState, M("550.00"));
    EXPECT_EQ(abroad, M("1475.61"));
}
