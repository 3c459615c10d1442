// The month totals: a fixture month of documents of every kind, on the days around the
// period cuts, in several states, CFOPs, classes and rates, with one document of the next
// month and one of another branch. After the month is computed, every reader of the totals
// must give exactly the sums this test works out itself from the same documents, by date
// range, region and class; and computing again after a deletion must lower them by exactly
// that document.

#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"
#include "tests/support/EntryDocument.h"

#include <gtest/gtest.h>

#include <QMap>
#include <array>
#include <map>
#include <tuple>

// The module's totals, compared and printed by the tests (outside the file's own namespace, where
// the comparisons of the test framework find them).
using Amounts = TsysDataModules_Fiscal::Totais;

// Two totals are equal only when all five amounts match exactly, so any rounding difference in one
// field fails the check; the tests also compare against a default Amounts to find an all-zero
// side.
static bool operator==(const Amounts &a, const Amounts &o)
{
    return a.base == o.base && a.imposto == o.imposto && a.isentas == o.isentas && a.outras == o.outras
           && a.contabil == o.contabil;
}

// Prints the five amounts in the order base, tax, exempt, other, accounting, so a failed EXPECT_EQ
// shows which field differs.
static std::ostream &operator<<(std::ostream &os, const Amounts &a)
{
    return os << "{" << a.base.toString().toStdString() << ", " << a.imposto.toString().toStdString() << ", "
              << a.isentas.toString().toStdString() << ", " << a.outras.toString().toStdString() << ", "
              << a.contabil.toString().toStdString() << "}";
}

namespace {

// One tax line of a document, holding the amounts the test saves and later sums itself.
struct Line
{
    // Key into kTaxes; amountsOf and expectedRows look its rule up there.
    int tax;
    QString cfop;   // empty for services
    Money aliquota, base, imposto, isentas, outras, contabil;
    // Sent to the database only for sales ('S'); the sales summary counts the accounting value of
    // lines marked "S".
    QString subPis = "N";
};

// One fiscal document of the fixture, which insert saves and expected, expectedRows and the first
// test sum from.
struct Doc
{
    char movement;   // 'E' purchase, 'S' sale, 'V' service rendered, 'T' service taken
    int filial;
    QDate date;
    int person;
    QList<Line> lines;
    // "R" (and, in expected, "D" or "T") marks ISS as withheld; insert sends it only for 'V' and
    // 'T' documents.
    QString situacao = "P";
    // Set only on service documents ('V', 'T'); purchases and sales leave it at a zero Money.
    Money value;     // header accounting value
    // Filled by insert from the row the database creates; the deletion test uses it to delete that
    // document.
    int id = 0;
};

// What the test knows of the reference data.
struct Person { QString uf; bool contributor; };
// Persons 1 to 5: the state gives the region through regionOf, and the contributor flag decides
// whether IPI reaches the accounting value, both in insert and in amountsOf.
const QMap<int, Person> kPersons = {{1, {"BA", true}}, {2, {"SP", false}}, {3, {"AM", true}},
                                    {4, {"EX", false}}, {5, {"RS", true}}};
// CFOP to fiscal class; value() on a CFOP that is not listed gives an empty string, which no
// non-empty class filter matches.
const QMap<QString, QString> kClass = {{"1.102", "00"}, {"2.102", "00"}, {"3.102", "00"}, {"1.202", "06"},
                                       {"2.556", "02"}, {"1.352", "07"}, {"5.102", "00"}, {"6.102", "00"},
                                       {"7.102", "00"}, {"5.405", "00"}, {"6.152", "03"}, {"5.202", "06"}};
constexpr int kIpi = 40;
constexpr int kIssTomado = 41;
// Period kind and accounting flags (base, tax, exempt, other; "2"/"3" count) of each tax;
// the fiscal-class flags of IPI leave its tax out of the class value.
struct TaxRule { char kind; const char *flags; const char *classFlags; const char *type; };
// The kinds are those periodRange understands: 'D' three ten-day periods, 'Q' two halves, 'M' the
// month, 'T' the quarter. Flag positions 0 to 3 stand for base, tax, exempt and other; SetUp
// writes the same base flags into the database.
const QMap<int, TaxRule> kTaxes = {{fiscal::ImpostoIcms, {'D', "3033", "3033", "02"}},
                                   {fiscal::ImpostoPis, {'Q', "2000", "2000", "12"}},
                                   {fiscal::ImpostoCofins, {'M', "1000", "1000", "04"}},
                                   {kIpi, {'T', "0200", "0000", "03"}},
                                   {fiscal::ImpostoIss, {'M', "3033", "3033", "06"}},
                                   {kIssTomado, {'Q', "3000", "3000", "15"}}};

// Maps a person's state to a region letter: "X" abroad, "E" the branch's own state, "S" the listed
// south and southeast states, "N" anything else. Person 3 (AM) gives "N"; person 5 (RS) gives "S".
QString regionOf(int person)
{
    const QString uf = kPersons[person].uf;
    if (uf == "EX")
        return "X";
    if (uf == "BA")   // the branch's state
        return "E";
    return (uf == "SP" || uf == "RS" || uf == "MG" || uf == "RJ" || uf == "PR" || uf == "SC" || uf == "ES") ? "S" : "N";
}

// The combined regions are unions of the letters, so one document can count in several regions,
// for example a BA document in rgEstado and in rgEstadoExterior.
bool inRegion(const QString &r, fiscal::Region region)
{
    switch (region) {
    case fiscal::rgEstado: return r == "E";
    case fiscal::rgForaEstado: return r == "S" || r == "N";
    case fiscal::rgExterior: return r == "X";
    case fiscal::rgSulSudeste: return r == "S";
    case fiscal::rgNorteCentroOeste: return r == "N";
    case fiscal::rgEstadoExterior: return r == "E" || r == "X";
    }
    // Reached only for a value outside the listed regions.
    return false;
}

// Rebuilds a line's amounts from the tax's flags and ignores l.contabil. ICMS "3033" gives an
// accounting value of base+exempt+other; PIS "2000" gives the base; COFINS "1000" gives zero,
// because only '2' and '3' count; IPI "0200" gives the tax, but its class flags "0000" give zero.
Amounts amountsOf(const Line &l, int person, bool classValue)
{
    const TaxRule &rule = kTaxes[l.tax];
    const char *flags = classValue ? rule.classFlags : rule.flags;
    auto counts = [&](int i) { return flags[i] == '2' || flags[i] == '3'; };
    // The accounting value starts empty and is filled only when the rule below allows it.
    Amounts a{l.base, l.imposto, l.isentas, l.outras, Money()};
    const bool ipiOrSubst = QString(rule.type) == "03" || QString(rule.type) == "00";
    // For the IPI type "03", a non-contributor's line keeps a zero accounting value; the other
    // types always get the flag sum.
    if (!ipiOrSubst || kPersons[person].contributor)
        a.contabil = (counts(0) ? l.base : Money()) + (counts(1) ? l.imposto : Money())
                     + (counts(2) ? l.isentas : Money()) + (counts(3) ? l.outras : Money());
    return a;
}

// The dates a period covers: [from, to].
std::pair<QDate, QDate> periodRange(char kind, char period, const QDate &month, bool accumulated)
{
    // For a month kind both ends start as the whole month; accumulated leaves the end and moves
    // the start to January 1.
    const int y = month.year(), m = month.month();
    QDate from(y, m, 1), to(y, m, month.daysInMonth());
    if (kind == 'D') {
        // Indexed by period - '1', so period must be '1' to '3'. Period '2' of March gives March
        // 11 to 20.
        const int firstDay[] = {1, 11, 21}, lastDay[] = {10, 20, month.daysInMonth()};
        from = QDate(y, m, firstDay[period - '1']);
        to = QDate(y, m, lastDay[period - '1']);
    } else if (kind == 'Q') {
        // Period '2' of March gives March 16 to 31.
        from = QDate(y, m, period == '1' ? 1 : 16);
        to = QDate(y, m, period == '1' ? 15 : month.daysInMonth());
    } else if (kind == 'T') {
        // Starts two months earlier, so March gives January 1 to March 31, which takes in the
        // February documents.
        from = QDate(y, m, 1).addMonths(-2);
    }
    if (accumulated)
        from = QDate(y, 1, 1);
    return {from, to};
}

// The period a date falls in, matching periodRange: March 15 is 'D' '2' and 'Q' '1', March 16 is
// 'Q' '2', and February and March are both 'T' '1'. Month kinds always give '1'.
char periodOf(char kind, const QDate &d)
{
    if (kind == 'D')
        return d.day() <= 10 ? '1' : d.day() <= 20 ? '2' : '3';
    if (kind == 'Q')
        return d.day() <= 15 ? '1' : '2';
    if (kind == 'T')
        return char('1' + (d.month() - 1) / 3);
    return '1';
}

class MonthTotals : public ::testing::Test
{
protected:
    // Builds the reference data before the module loads the regime's taxes, and inserts the
    // documents only after that.
    void SetUp() override
    {
        db.seedWorld();
        // IPI and ISS taken are added with the type codes and base flags of kTaxes; IPI's
        // fiscal-class flag is then cleared, matching its class flags "0000".
        db.addTax(kIpi, "IPI", "03", "4", "0200");
        db.exec(QStringLiteral("update imposto set im_imposto_classe_fiscal='0' where id_imposto=%1").arg(kIpi));
        db.addTax(kIssTomado, "ISS TOMADO", "15", "5", "3000");
        // Makes the base flags of PIS ('2') and COFINS ('1') in the database agree with the first
        // flag of kTaxes, which amountsOf relies on.
        db.exec(QStringLiteral("update imposto set im_base='2' where id_imposto=%1").arg(fiscal::ImpostoPis));
        db.exec(QStringLiteral("update imposto set im_base='1' where id_imposto=%1").arg(fiscal::ImpostoCofins));
        const int regime = db.addRegime("NORMAL");
        int order = 1;
        // Each tax enters the regime with its period kind, in the key order of the QMap.
        for (auto it = kTaxes.begin(); it != kTaxes.end(); ++it)
            db.addRegimeTax(regime, it.key(), QString(QChar(it.value().kind)), order++);
        // Branches 1 and 2 share the regime; branch 2 holds one sale that every branch-1 reader
        // must leave out.
        db.addBranch(1, 1, regime);
        db.addBranch(1, 2, regime);
        module = std::make_unique<TsysDataModules_Fiscal>(nullptr, &db.dm, &db.ctl);
        module->LoadRegimeTaxes(regime, false);
        makeDocuments();
        // By reference: insert stores the id and the IPI accounting value back into each document
        // that the sums later read.
        for (Doc &d : docs)
            insert(d);
    }

    // The tax is base.percent of the rate. Only ICMS and ISS get an accounting value here
    // (base+exempt+other); IPI's is set in insert and the rest stay zero.
    Line line(int tax, const QString &cfop, const char *aliq, const Money &base, const Money &isentas,
              const Money &outras)
    {
        Line l{tax, cfop, M(aliq), base, base.percent(M(aliq)), isentas, outras, Money()};
        if (tax == fiscal::ImpostoIcms || tax == fiscal::ImpostoIss)
            l.contabil = base + isentas + outras;
        return l;
    }

    void makeDocuments()
    {
        // The days fall on both sides of every cut: 10/11 and 20/21 for the ten-day periods, 15/16
        // for the halves, and 31 for the month's end.
        const int days[] = {10, 11, 15, 16, 20, 21, 31};
        const char *rates[] = {"7", "12", "17", "18"};
        for (int i = 0; i < 7; ++i) {
            const QDate d(2024, 3, days[i]);
            // The persons cycle 1 to 5, then 1 and 2, so every region and both contributor kinds
            // appear, and BA (person 1) falls on days 10 and 21.
            const int person = 1 + i % 5;
            const QString uf = kPersons[person].uf;
            const bool local = uf == "BA", abroad = uf == "EX";
            // Distinct amounts per day: i=0 gives a base of 1037.1311, with no exempt and no other
            // amounts; i=1 gives exempt 1.1111 and other 2.5005.
            const Money base = M("1000.1234") + M("37.0077") * (i + 1);
            const Money isentas = M("1.1111") * i, outras = M("2.5005") * (i % 3);

            Doc p{'E', 1, d, person, {}};
            const QString inA = local ? "1.102" : abroad ? "3.102" : "2.102";
            p.lines << line(fiscal::ImpostoIcms, inA, rates[i % 4], base, isentas, outras);
            // A second ICMS line, of class 06 in the state or class 02 outside it, for every
            // purchase except imports.
            if (!abroad)
                p.lines << line(fiscal::ImpostoIcms, local ? "1.202" : "2.556", "12", base.div(3), Money(), M("0.0001"));
            // Only i=5 (day 21, person 1) is local with an odd index, so only that purchase has
            // the class 07 line.
            if (local && i % 2)
                p.lines << line(fiscal::ImpostoIcms, "1.352", "17", M("99.9999"), Money(), Money());
            p.lines << line(fiscal::ImpostoPis, inA, "1.65", base, Money(), Money());
            p.lines << line(kIpi, inA, "10", base, Money(), M("3.3333"));
            docs << p;

            Doc s{'S', 1, d, person, {}};
            const QString outA = local ? "5.102" : abroad ? "7.102" : "6.102";
            s.lines << line(fiscal::ImpostoIcms, outA, rates[(i + 1) % 4], base * 2, isentas, outras);
            // The second ICMS line is a substitution CFOP in the state (5.405) or class 03 outside
            // it; imports (i=3) have none.
            if (!abroad)
                s.lines << line(fiscal::ImpostoIcms, local ? "5.405" : "6.152", "0", base.div(7), base.div(7), Money());
            // Marks the last ICMS line so far: the second one, or the first one for the import on
            // day 16. The flag alternates with the day.
            s.lines.last().subPis = i % 2 ? "S" : "N";
            s.lines << line(fiscal::ImpostoCofins, outA, "7.6", base * 2, Money(), Money());
            s.lines << line(kIpi, outA, "5", base, Money(), Money());
            docs << s;

            Doc v{'V', 1, d, person, {}};
            v.lines << line(fiscal::ImpostoIss, "", "5", base.div(2), M("0.5"), Money());
            v.lines << line(fiscal::ImpostoPis, "", "0.65", base.div(2), Money(), Money());
            // Odd days withhold the customer's ISS ("R"); the ISS taken documents below use the
            // opposite pattern, so both states occur on every kind of day.
            v.situacao = i % 2 ? "R" : "P";
            // Equals the ISS line's base plus its exempt 0.5, the amount the service summaries
            // sum.
            v.value = base.div(2) + M("0.5");
            docs << v;

            Doc t{'T', 1, d, person, {}};
            t.lines << line(kIssTomado, "", "2", base.div(4), Money(), Money());
            t.situacao = i % 2 ? "P" : "R";
            t.value = base.div(4);
            docs << t;
        }
        // February: counts in the accumulated totals and in the first quarter.
        Doc feb{'E', 1, QDate(2024, 2, 5), 1, {}};
        // A purchase on February 5, with ICMS and IPI, from the in-state contributor.
        feb.lines << line(fiscal::ImpostoIcms, "1.102", "18", M("500.5555"), Money(), Money())
                  << line(kIpi, "1.102", "10", M("500.5555"), Money(), Money());
        docs << feb;
        // A sale on February 29 to person 3 (AM, contributor) with ICMS only, so no IPI from it
        // reaches the quarter.
        Doc febSale{'S', 1, QDate(2024, 2, 29), 3, {}};
        febSale.lines << line(fiscal::ImpostoIcms, "6.102", "12", M("250.25"), Money(), Money());
        docs << febSale;
        // Out of the month, and another branch: both must stay out.
        Doc april{'S', 1, QDate(2024, 4, 1), 1, {}};
        // April 1 falls outside every March and first-quarter range used by the readers.
        april.lines << line(fiscal::ImpostoIcms, "5.102", "18", M("777777.7777"), Money(), Money());
        docs << april;
        // Dated inside the second ten-day period and the quarter, so only readers asked for branch
        // 2 or for all branches (0) may count it.
        Doc otherBranch{'S', 2, QDate(2024, 3, 15), 1, {}};
        otherBranch.lines << line(fiscal::ImpostoIcms, "5.102", "18", M("333.3333"), Money(), Money())
                          << line(kIpi, "5.102", "5", M("333.3333"), Money(), Money());
        docs << otherBranch;
    }

    void insert(Doc &d)
    {
        // An IPI line outside the ICMS base carries its tax into its document's value, as the
        // entry engine saves it; a non-contributor's carries nothing.
        for (Line &l : d.lines)
            if (l.tax == kIpi)
                l.contabil = kPersons[d.person].contributor && !l.cfop.startsWith(u'3') ? l.imposto : Money();
        // Purchases go through the entry-document builder; every other movement goes through the
        // stored procedures below.
        if (d.movement == 'E') {
            testrows::EntryDocument doc;
            doc.branch(d.filial).person(d.person).set("LA_SERIE", "1").amount(d.value).entered(d.date);
            for (const Line &l : d.lines)
                doc.line(testrows::EntryLine(l.tax, l.cfop).rate(l.aliquota).base(l.base).tax(l.imposto)
                             .exempt(l.isentas).other(l.outras).amount(l.contabil));
            d.id = doc.post(db.conn());
            return;
        }
        // Every header is saved under company 1. Whatever the movement, the date goes in
        // PLA_SAIDA.
        QHash<QString, db::Value> h = {{"PID_EMPRESA", 1}, {"PID_FILIAL", d.filial}, {"PID_REPRESENTANTE", d.person},
                                       {"PLA_SERIE", "1"}, {"PLA_VALOR_CONTABIL", d.value}};
        const char *procedure = nullptr;
        switch (d.movement) {
        case 'S':
            procedure = "SP_INSERT_LANCAMENTO_SAIDA";
            h.insert("PLA_SAIDA", d.date);
            break;
        case 'V':
            procedure = "SP_INSERT_LANCAMENTO_SERVICO";
            h.insert("PLA_SAIDA", d.date);
            h.insert("PLA_SITUACAO", d.situacao);
            break;
        // Any movement other than 'S' and 'V' is saved as a service taken.
        default:
            procedure = "SP_INSERT_LANCAMENTO_SERVICO_EN";
            h.insert("PLA_SAIDA", d.date);
            h.insert("PLA_SITUACAO", d.situacao);
            break;
        }
        // The new document's id comes back in RID_LANCAMENTO; the item procedures need it to link
        // their lines.
        d.id = int(db.call(procedure, h).value("RID_LANCAMENTO").toInt());
        const char *lineProcedure = d.movement == 'S' ? "SP_INSERT_ITEM_SAIDA"
                                    : d.movement == 'V' ? "SP_INSERT_ITEM_SERVICO"
                                                        : "SP_INSERT_ITEM_SERVICO_EN";
        for (const Line &l : d.lines) {
            QHash<QString, db::Value> in = {{"PID_EMPRESA", 1}, {"PID_FILIAL", d.filial}, {"PID_LANCAMENTO", d.id},
                                            {"PID_IMPOSTO", l.tax}, {"PIT_ALIQUOTA", l.aliquota},
                                            {"PIT_VALOR_BASE", l.base}, {"PIT_VALOR_IMPOSTO", l.imposto},
                                            {"PIT_VALOR_ISENTAS", l.isentas}, {"PIT_VALOR_OUTRAS", l.outras},
                                            {"PIT_VALOR_CONTABIL", l.contabil}};
            // Service lines have no CFOP, and the parameter is then left out entirely.
            if (!l.cfop.isEmpty())
                in.insert("PID_CODIGO_FISCAL", l.cfop);
            if (d.movement == 'S')
                in.insert("PIT_SUB_PIS", l.subPis);
            db.call(lineProcedure, in);
        }
    }

    // January to March for branch 1, so the accumulated and quarterly reads find every month from
    // January computed; branch 2 is computed only for March.
    void computeMonths()
    {
        for (int m : {1, 2, 3})
            module->Calcula_Apuracao(1, 1, QDate(2024, m, 1));
        module->Calcula_Apuracao(1, 2, QDate(2024, 3, 1));
    }

    // Sum of the lines of branch 1 of the movements, tax, dates and filter.
    template <typename Filter>
    Amounts expected(const QString &movements, int tax, const QDate &from, const QDate &to, Filter keep,
                     bool classValue = false, int filial = 1)
    {
        // A default Amounts starts at zero in every field and takes each line through operator+=.
        Amounts a;
        for (const Doc &d : docs) {
            // A filial of 0 means every branch. Both range ends are inclusive.
            if ((filial != 0 && d.filial != filial) || !movements.contains(QChar(d.movement)) || d.date < from
                || d.date > to)
                continue;
            for (const Line &l : d.lines)
                if (l.tax == tax && keep(d, l)) {
                    Amounts line = amountsOf(l, d.person, classValue);
                    // The ISS a customer withheld is the customer's to pay: none of it is due here.
                    const bool withheld = d.situacao == "R" || d.situacao == "D" || d.situacao == "T";
                    // Example: day 11 is odd, so its rendered service is "R" and adds no ISS tax,
                    // while its taken service is "P" and adds no ISS taken tax.
                    if (d.movement == 'V' && tax == fiscal::ImpostoIss && withheld)
                        line.imposto = Money();
                    // The ISS of a service taken is due here only where the branch withheld it;
                    // a provider who pays his own ("ISS Próprio") leaves nothing to the taker.
                    if (d.movement == 'T' && tax == kIssTomado && !withheld)
                        line.imposto = Money();
                    a += line;
                }
        }
        return a;
    }

    Amounts procedureTotals(const char *procedure, int tax, const QDate &month, char period, bool accumulated)
    {
        // The year start goes in PAP_ANO and is what accumulated totals run from; the RAP_ outputs
        // are mapped back in Amounts' field order.
        const db::ProcedureResult r =
            db.call(procedure, {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_IMPOSTO", tax},
                                {"PAP_EXERCICIO", month}, {"PAP_PERIODO", QString(QChar(period))},
                                {"PACUMULADO", accumulated ? "S" : "N"}, {"PAP_ANO", QDate(2024, 1, 1)}});
        return {r.value("RAP_BASE").toMoney(), r.value("RAP_IMPOSTO").toMoney(), r.value("RAP_ISENTAS").toMoney(),
                r.value("RAP_OUTRAS").toMoney(), r.value("RAP_VALOR_CONTABIL").toMoney()};
    }

    void checkPeriodTotals()
    {
        const QDate march(2024, 3, 1);
        // Each procedure reads its own movements; the service procedure covers both rendered and
        // taken services.
        const struct { const char *procedure; const char *movements; } procedures[] = {
            {"SP_APURACAO_ENTRADA", "E"}, {"SP_APURACAO_SAIDA", "S"}, {"SP_APURACAO_SERVICO", "VT"}};
        for (const auto &p : procedures) {
            for (auto it = kTaxes.begin(); it != kTaxes.end(); ++it) {
                const char kind = it.value().kind;
                // Every period of the tax's kind is checked, with and without accumulation. Taxes
                // a movement lacks must come back zero, which is checked as well.
                const QString periods = kind == 'D' ? "123" : kind == 'Q' ? "12" : "1";
                for (QChar period : periods) {
                    for (bool accumulated : {false, true}) {
                        SCOPED_TRACE(QStringLiteral("%1 tax %2 kind %3 period %4%5")
                                         .arg(p.procedure).arg(it.key()).arg(kind).arg(period)
                                         .arg(accumulated ? " accumulated" : "").toStdString());
                        // For ICMS period '2' this is March 11 to 20 (days 11, 15, 16 and 20).
                        // Accumulated, it is January 1 to March 20 and also takes in February.
                        const auto [from, to] = periodRange(kind, period.toLatin1(), march, accumulated);
                        const Amounts want = expected(p.movements, it.key(), from, to,
                                                      [](const Doc &, const Line &) { return true; });
                        EXPECT_EQ(procedureTotals(p.procedure, it.key(), march, period.toLatin1(), accumulated),
                                  want);
                    }
                }
            }
        }
    }

    void checkClassRegionTotals()
    {
        const QDate march(2024, 3, 1);
        // The empty class means no class filter: the expected sum keeps every line, and textOrNull
        // is what goes to the procedure.
        const QStringList classes = {"", "00", "02", "03", "06", "07"};
        const struct { const char *procedure; const char *movements; bool withClass; } procedures[] = {
            {"SP_TOTAL_ACF_ENTRADA", "E", true}, {"SP_TOTAL_ACF_SAIDA", "S", true},
            {"SP_TOTAL_ACF_SERVICO", "VT", false}};
        for (const auto &p : procedures) {
            for (auto it = kTaxes.begin(); it != kTaxes.end(); ++it) {
                // The services procedure takes no class, so it is read once, with the empty class.
                for (const QString &cls : p.withClass ? classes : QStringList{""}) {
                    QHash<QString, db::Value> in = {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_IMPOSTO", it.key()},
                                                    {"PAC_EXERCICIO", march}, {"PACUMULADO", "N"},
                                                    {"PAC_PERIODO", db::Value()}, {"PANO", QDate(2024, 1, 1)}};
                    if (p.withClass)
                        in.insert("PAC_CLASSE_FISCAL", db::Value::textOrNull(cls));
                    const db::ProcedureResult r = db.call(p.procedure, in);
                    const auto [from, to] = periodRange(it.value().kind, '1', march, false);
                    // A quarterly tax is summed from the quarter's first day; the other kinds from
                    // March 1, always up to March 31.
                    const QDate monthStart = it.value().kind == 'T' ? from : march;
                    // Walks the region enum from rgEstado to rgEstadoExterior, which assumes those
                    // values are consecutive; the suffix picks that region's output columns.
                    for (int region = fiscal::rgEstado; region <= fiscal::rgEstadoExterior; ++region) {
                        const QString s = fiscal::RegionSuffix(fiscal::Region(region));
                        SCOPED_TRACE(QStringLiteral("%1 tax %2 class [%3] %4").arg(p.procedure).arg(it.key()).arg(cls, s)
                                         .toStdString());
                        const Amounts want = expected(
                            p.movements, it.key(), monthStart, QDate(2024, 3, 31),
                            [&](const Doc &d, const Line &l) {
                                return inRegion(regionOf(d.person), fiscal::Region(region))
                                       && (cls.isEmpty() || kClass.value(l.cfop) == cls);
                            },
                            true);
                        const Amounts got{r.value("RAC_BASE" + s).toMoney(), r.value("RAC_IMPOSTO" + s).toMoney(),
                                          r.value("RAC_ISENTAS" + s).toMoney(), r.value("RAC_OUTRAS" + s).toMoney(),
                                          r.value("RAC_CONTABIL" + s).toMoney()};
                        EXPECT_EQ(got, want);
                        // The view of the same movements holds the month's rows the procedure
                        // summed (a quarterly tax's quarter is dated on its last month).
                        const QString view = QString(p.procedure).replace("SP_TOTAL_", "");
                        const QString where = QStringLiteral(" FROM %1 WHERE ID_EMPRESA = 1 AND ID_FILIAL = 1 AND "
                                                             "ID_IMPOSTO = :T AND AC_EXERCICIO = :M%2")
                                                  .arg(view, cls.isEmpty() ? "" : " AND AC_CLASSE_FISCAL = :C");
                        QHash<QString, db::Value> at = {{"T", it.key()}, {"M", march}};
                        if (!cls.isEmpty())
                            at.insert("C", cls);
                        const auto sum = [&](const char *amount) {
                            // COALESCE turns an empty selection into zero, so regions and classes
                            // with no rows still compare equal to zero totals.
                            return db.scalar(QStringLiteral("SELECT COALESCE(SUM(AC_%1%2), 0)").arg(amount, s) + where, at)
                                .toMoney();
                        };
                        const Amounts inView{sum("BASE"), sum("IMPOSTO"), sum("ISENTAS"), sum("OUTRAS"), sum("CONTABIL")};
                        EXPECT_EQ(inView, got) << view.toStdString();
                    }
                }
            }
        }
    }

    using RowKey = std::tuple<QString, int, QChar, QString, QString, QString>;   // movement, tax, period, a, b, c

    // The per-CFOP rows (by contributor) and the per-state-and-rate rows of purchases and
    // sales, as this test groups the lines.
    std::map<RowKey, Amounts> expectedRows(bool byCfop)
    {
        // Groups the lines as the per-CFOP and per-rate tables are expected to hold them; the keys
        // order the std::map, so both sides compare as sorted sequences.
        std::map<RowKey, Amounts> rows;
        for (const Doc &d : docs) {
            // Only branch 1 purchases and sales; services have no such rows.
            if (d.filial != 1 || (d.movement != 'E' && d.movement != 'S'))
                continue;
            for (const Line &l : d.lines) {
                const char kind = kTaxes[l.tax].kind;
                // A quarterly tax takes January to March, which brings in the February IPI. Every
                // other kind takes March only, which leaves out February and April.
                const bool inQuarter = kind == 'T' && d.date >= QDate(2024, 1, 1) && d.date <= QDate(2024, 3, 31);
                const bool inMonth = kind != 'T' && d.date.year() == 2024 && d.date.month() == 3;
                if (!inQuarter && !inMonth)
                    continue;
                const QChar period = QChar(periodOf(kind, d.date));
                const QString contributor = kPersons[d.person].contributor ? "S" : "N";
                Amounts a = amountsOf(l, d.person, false);
                if (byCfop) {
                    // The contributor flag takes the key's fifth slot and the sixth is left empty,
                    // the same shape checkRows builds.
                    rows[{QString(QChar(d.movement)), l.tax, period, l.cfop, contributor, ""}] += a;
                } else {
                    // contributor and non-contributor side by side: the accounting value is kept
                    // under the side, the rest summed; the key carries the side
                    rows[{QString(QChar(d.movement)), l.tax, period, kPersons[d.person].uf,
                          l.aliquota.toString(), contributor}] += a;
                }
            }
        }
        return rows;
    }

    void checkRows()
    {
        std::map<RowKey, Amounts> got;
        for (const char *movement : {"E", "S"}) {
            // The per-CFOP rows of March, keyed by the first character of the period column, the
            // same shape expectedRows(true) builds.
            db::Statement q(db.conn(), QStringLiteral(
                "select id_imposto, cf_periodo, id_codigo_fiscal, cf_contribuinte, cf_base, cf_imposto, "
                "cf_isentas, cf_outras, cf_contabil from %1 where id_empresa=1 and id_filial=1 and "
                "cf_exercicio='2024-03-01'").arg(QString(movement) == "E" ? "rcf_entrada" : "rcf_saida"));
            for (q.open(); q.next();)
                got[{movement, int(q.value(0).toInt()), q.value(1).toString().at(0), q.value(2).toString(),
                     q.value(3).toString(), ""}] = {q.value(4).toMoney(), q.value(5).toMoney(), q.value(6).toMoney(),
                                                    q.value(7).toMoney(), q.value(8).toMoney()};
        }
        EXPECT_EQ(got, expectedRows(true));

        std::map<RowKey, Amounts> rates;
        for (const char *movement : {"E", "S"}) {
            db::Statement q(db.conn(), QStringLiteral(
                "select id_imposto, ap_periodo, id_uf, ap_aliquota, "
                "ap_base_contribuinte, ap_imposto_contribuinte, ap_isentas_contribuinte, ap_outras_contribuinte, "
                "ap_valor_contabil_contribuinte, ap_base_ncontribuinte, ap_imposto_ncontribuinte, "
                "ap_isentas_ncontribuinte, ap_outras_ncontribuinte, ap_valor_contabil_ncontribuinte from %1 "
                "where id_empresa=1 and id_filial=1 and ap_exercicio='2024-03-01'")
                .arg(QString(movement) == "E" ? "apuracao_aliq_entrada" : "apuracao_aliq_saida"));
            // The rate is turned back into text through Money's own formatting, so it matches
            // l.aliquota.toString() in the expected keys.
            for (q.open(); q.next();) {
                const RowKey base{movement, int(q.value(0).toInt()), q.value(1).toString().at(0), q.value(2).toString(),
                                  q.value(3).toMoney().toString(), ""};
                const Amounts contributor{q.value(4).toMoney(), q.value(5).toMoney(), q.value(6).toMoney(),
                                          q.value(7).toMoney(), q.value(8).toMoney()};
                const Amounts other{q.value(9).toMoney(), q.value(10).toMoney(), q.value(11).toMoney(),
                                    q.value(12).toMoney(), q.value(13).toMoney()};
                // A state holds contributors or not in this fixture; empty sides are left out.
                if (!(contributor == Amounts{}))
                    rates[{std::get<0>(base), std::get<1>(base), std::get<2>(base), std::get<3>(base),
                           std::get<4>(base), "S"}] = contributor;
                // Rows whose non-contributor amounts are all zero are dropped, as are zero
                // contributor amounts above.
                if (!(other == Amounts{}))
                    rates[{std::get<0>(base), std::get<1>(base), std::get<2>(base), std::get<3>(base),
                           std::get<4>(base), "N"}] = other;
            }
        }
        std::map<RowKey, Amounts> want;
        // All-zero groups are dropped here too, so neither side keeps a zero entry the other
        // lacks.
        for (const auto &[k, v] : expectedRows(false))
            if (!(v == Amounts{}))
                want[k] = v;
        EXPECT_EQ(rates, want);
    }

    // Runs every reader against the current docs list, so it can run again after docs changes.
    void checkAll()
    {
        checkPeriodTotals();
        checkClassRegionTotals();
        checkRows();
    }

    FiscalTestDb db;
    std::unique_ptr<TsysDataModules_Fiscal> module;
    QList<Doc> docs;
};

} // namespace

TEST_F(MonthTotals, EveryReaderGivesTheSumsOfTheDocuments)
{
    // The month's totals must be computed before any reader is checked.
    computeMonths();
    checkAll();

    // The month's summaries: sales by substitution flags (ICMS lines), services by
    // withholding, and the other revenues that come from the documents.
    Money salesSubst, salesOwn, salesSubPis, goods, returns, services, withheld;
    for (const Doc &d : docs) {
        // Branch 1 in March only, which leaves out the February documents and the April one.
        if (d.filial != 1 || d.date.month() != 3)
            continue;
        if (d.movement == 'V') {
            services += d.value;
            if (d.situacao == "R")
                withheld += d.value;
        }
        for (const Line &l : d.lines) {
            if (l.tax != fiscal::ImpostoIcms)
                continue;
            if (d.movement == 'S') {
                (l.cfop.mid(2, 1) == "4" ? salesSubst : salesOwn) += l.contabil;
                if (l.subPis == "S")
                    salesSubPis += l.contabil;
                if (kClass.value(l.cfop) == "00")
                    goods += l.contabil;
            }
            // Returns are the purchases' class 06 lines (1.202), which only in-state purchases
            // have.
            if (d.movement == 'E' && kClass.value(l.cfop) == "06")
                returns += l.contabil;
        }
    }
    auto money = [&](const QString &sql) { return db.scalar(sql).toMoney(); };
    EXPECT_EQ(money("select sum(ap_valor) from apuracao_imposto_mes where ap_exercicio='2024-03-01' and id_filial=1 "
                    "and ap_sub_icms='S'"), salesSubst);
    EXPECT_EQ(money("select sum(ap_valor) from apuracao_imposto_mes where ap_exercicio='2024-03-01' and id_filial=1 "
                    "and ap_sub_icms='N'"), salesOwn);
    EXPECT_EQ(money("select sum(ap_valor) from apuracao_imposto_mes where ap_exercicio='2024-03-01' and id_filial=1 "
                    "and ap_sub_pis='S'"), salesSubPis);
    EXPECT_EQ(money("select ap_valor from apuracao_servico_retencao where ap_exercicio='2024-03-01' and "
                    "id_filial=1 and ap_retencao_iss='S'"), withheld);
    EXPECT_EQ(money("select ap_valor from apuracao_servico where ap_exercicio='2024-03-01' and id_filial=1"), services);
    EXPECT_EQ(money("select or_val_mercadoria from outra_receita where or_exercicio='2024-03-01' and id_filial=1"), goods);
    EXPECT_EQ(money("select or_val_devolucao_venda from outra_receita where or_exercicio='2024-03-01' and id_filial=1"),
              returns);
    EXPECT_EQ(money("select or_val_servico1 from outra_receita where or_exercicio='2024-03-01' and id_filial=1"), services);
    // Every period of the regime's taxes is marked computed.
    EXPECT_EQ(module->Get_SituacaoImposto(1, 1, fiscal::ImpostoIcms, QDate(2024, 3, 1), '3'), QLatin1Char('1'));
    EXPECT_EQ(module->Get_SituacaoImposto(1, 1, kIpi, QDate(2024, 3, 1), '1'), QLatin1Char('1'));
    EXPECT_EQ(module->Get_SituacaoImposto(1, 1, kIpi, QDate(2024, 2, 1), '1'), QLatin1Char('0'));
}

// Checks the module's readers against the same sums: all branches together, period figures, and
// the class totals that add the contributors' IPI.
TEST_F(MonthTotals, DataModuleSumsBranchesAndAddsContributorsTax)
{
    computeMonths();
    const QDate march(2024, 3, 1);
    auto all = [](const Doc &, const Line &) { return true; };
    // Branch 0: every branch of the company.
    EXPECT_EQ((Amounts{module->Get_SaldoApurado(1, 0, fiscal::ImpostoIcms, march, '2', fiscal::mvSaida, false).base}),
              (Amounts{expected("S", fiscal::ImpostoIcms, QDate(2024, 3, 11), QDate(2024, 3, 20), all, false, 0).base}));
    // ISS taken is 'Q', so accumulated period '1' runs from January 1 to March 15; only the base
    // is compared.
    const auto services = module->Get_SaldoApurado(1, 1, kIssTomado, march, '1', fiscal::mvServico, true);
    EXPECT_EQ(services.base, expected("VT", kIssTomado, QDate(2024, 1, 1), QDate(2024, 3, 15), all).base);
    // The period's figures read together: each movement's totals of the period, not accumulated.
    for (int filial : {1, 2}) {
        SCOPED_TRACE(filial);
        const auto period = module->Get_TotaisPeriodo(1, filial, fiscal::ImpostoIcms, march, 'D', '2');
        const char *const movements[] = {"E", "S", "VT"};
        // movements is indexed by the enum value, so it lines up with mvEntrada, mvSaida and
        // mvServico in that order. For branch 2, only the sales side is non-zero.
        for (int mv = fiscal::mvEntrada; mv <= fiscal::mvServico; ++mv) {
            const auto &got = period.movimentos[size_t(mv)];
            EXPECT_EQ((Amounts{got.base, got.imposto, got.isentas, got.outras, got.contabil}),
                      expected(movements[mv], fiscal::ImpostoIcms, QDate(2024, 3, 11), QDate(2024, 3, 20), all, false,
                               filial))
                << movements[mv];
        }
    }

    // Total_Acf: classes "0003", in the state and abroad, the first decêndio; its accounting
    // value adds the contributors' IPI of the same classes and regions (IPI is quarterly: the
    // whole quarter's).
    const fiscal::RegionSet regions = fiscal::Regions({fiscal::rgEstado, fiscal::rgExterior});
    auto chosen = [&](const Doc &d, const Line &l) {
        const QString r = regionOf(d.person);
        return (r == "E" || r == "X") && (kClass.value(l.cfop) == "00" || kClass.value(l.cfop) == "03");
    };
    // For branch 0, the ICMS sums are unchanged, since branch 2's sale falls outside March 1 to
    // 10. Its IPI to contributor 1 (class 00, in the state) lies inside the quarter, so it raises
    // only the accounting value.
    for (int filial : {1, 0}) {
        SCOPED_TRACE(filial);
        const auto got = module->Total_Acf(1, filial, fiscal::ImpostoIcms, fiscal::mvSaida, "0003", march, regions,
                                           false, '1');
        Amounts want = expected("S", fiscal::ImpostoIcms, march, QDate(2024, 3, 10), chosen, true, filial);
        const Amounts ipi = expected("S", kIpi, QDate(2024, 1, 1), QDate(2024, 3, 31),
                                     [&](const Doc &d, const Line &l) {
                                         return chosen(d, l) && kPersons[d.person].contributor;
                                     },
                                     false, filial);
        // Only the IPI tax is added, to the accounting value; base, tax, exempt and other stay
        // those of ICMS.
        want.contabil += ipi.imposto;
        EXPECT_EQ((Amounts{got.base, got.imposto, got.isentas, got.outras, got.contabil}), want);
    }

    // Total_AcfClasses: the same figures class by class and region by region, all in one read;
    // "" is every class.
    const auto byClass = module->Total_AcfClasses(1, 1, fiscal::ImpostoIcms, fiscal::mvSaida, {"03", "", "00"}, march,
                                                  false, '1', QDate(2024, 1, 1));
    // One entry per class asked for; "" is its own key and means every class.
    ASSERT_EQ(byClass.size(), 3);
    for (const QString code : {"00", "03", ""})
        for (int region = fiscal::rgEstado; region <= fiscal::rgEstadoExterior; ++region) {
            SCOPED_TRACE(QStringLiteral("class [%1], region %2").arg(code).arg(region).toStdString());
            auto one = [&](const Doc &d, const Line &l) {
                return inRegion(regionOf(d.person), fiscal::Region(region))
                       && (code.isEmpty() || kClass.value(l.cfop) == code);
            };
            Amounts want = expected("S", fiscal::ImpostoIcms, march, QDate(2024, 3, 10), one, true, 1);
            want.contabil += expected("S", kIpi, QDate(2024, 1, 1), QDate(2024, 3, 31),
                                      [&](const Doc &d, const Line &l) {
                                          return one(d, l) && kPersons[d.person].contributor;
                                      },
                                      false, 1)
                                 .imposto;
            // Each class maps to an array indexed by region, read with the same enum value the
            // loop walks.
            const auto got = byClass.value(code)[size_t(region)];
            EXPECT_EQ((Amounts{got.base, got.imposto, got.isentas, got.outras, got.contabil}), want);
        }
}

TEST_F(MonthTotals, ComputingAgainAfterADeletionLowersTheTotalsByThatDocument)
{
    computeMonths();
    const QDate march(2024, 3, 1);
    // Taken after the first computation, for the second ten-day period of sales.
    const Amounts before = procedureTotals("SP_APURACAO_SAIDA", fiscal::ImpostoIcms, march, '2', false);

    // The sale of the 15th goes; the month is computed again.
    int index = -1;
    for (int i = 0; i < docs.size(); ++i)
        if (docs[i].movement == 'S' && docs[i].date == QDate(2024, 3, 15) && docs[i].filial == 1)
            index = i;
    ASSERT_GE(index, 0);
    // Taking it out of docs makes every later expected sum leave it out as well.
    const Doc gone = docs.takeAt(index);
    db.exec(QStringLiteral("delete from lancamento_saida where id_empresa=1 and id_filial=1 and id_lancamento=%1")
                .arg(gone.id));
    // Only March is computed again; the document never belonged to any other month.
    module->Calcula_Apuracao(1, 1, march);

    // Rebuilt with amountsOf, the same way the expected sums count the document.
    Amounts removed;
    for (const Line &l : gone.lines)
        if (l.tax == fiscal::ImpostoIcms)
            removed += amountsOf(l, gone.person, false);
    const Amounts after = procedureTotals("SP_APURACAO_SAIDA", fiscal::ImpostoIcms, march, '2', false);
    EXPECT_EQ(before.base - after.base, removed.base);
    EXPECT_EQ(before.imposto - after.imposto, removed.imposto);
    EXPECT_EQ(before.contabil - after.contabil, removed.contabil);
    // Rules out a match that removed nothing, where every difference would be zero.
    EXPECT_GT(removed.base, Money());
    // After the new computation, every reader must agree with the documents that remain.
    checkAll();
}
