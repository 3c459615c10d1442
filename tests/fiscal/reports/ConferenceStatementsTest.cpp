// The conference statements on the fixture month: which documents each choice lists, in which
// order, with which lines, and totals and group totals equal to the sums of what is listed.

#include "fiscal/reports/ConferenceData.h"
#include "tests/fiscal/reports/ConferenceTestDb.h"

#include <gtest/gtest.h>
#include <functional>

using namespace conference;

namespace {

// One statement case: choose edits the base options, and documents lists the ids the listing must
// give, in that order.
struct StatementCase
{
    const char *name;
    KindId kind;
    std::function<void(ConferenceOptions &, const ConferenceTestDb &)> choose;
    QList<int> documents;   // in listing order
};

// A line counts when its tax, compared as decimal text, is among the chosen taxes and its CFOP is
// among the chosen CFOPs. An empty list filters nothing, and every other choice filters whole
// documents, not lines.
bool lineMatches(const FixtureLine &l, const ConferenceOptions &o)
{
    if (!o.taxes.isEmpty() && !o.taxes.contains(QString::number(l.tax)))
        return false;
    if (!o.cfops.isEmpty() && !o.cfops.contains(l.cfop))
        return false;
    return true;
}

// Sums the base, tax, exempt and other values of each matching line of each document that in
// accepts. Without in, every document counts.
ConferenceTotals expectedTotals(const QList<FixtureDoc> &docs, const ConferenceOptions &o,
                                const std::function<bool(const FixtureDoc &)> &in = {})
{
    ConferenceTotals t;
    for (const FixtureDoc &d : docs) {
        if (in && !in(d))
            continue;
        for (const FixtureLine &l : d.lines)
            if (lineMatches(l, o)) {
                t.base += l.base;
                t.tax += l.imposto;
                t.exempt += l.isentas;
                t.other += l.outras;
            }
    }
    return t;
}

// Compares the four totals one by one, so a failure names the total that differs together with
// what was summed.
void expectTotals(const ConferenceTotals &got, const ConferenceTotals &want, const QString &what)
{
    EXPECT_EQ(got.base, want.base) << what.toStdString();
    EXPECT_EQ(got.tax, want.tax) << what.toStdString();
    EXPECT_EQ(got.exempt, want.exempt) << what.toStdString();
    EXPECT_EQ(got.other, want.other) << what.toStdString();
}

} // namespace

TEST(ConferenceStatements, ListingLinesTotalsAndGroupTotalsAgreeWithTheFixture)
{
    ConferenceTestDb db;
    db.seedConferenceMonth();
    using O = ConferenceOptions;
    using Db = ConferenceTestDb;
    // The tax and CFOP filters narrow lines, not documents, so those cases, the quoted CFOP among
    // them, still list all three purchases. Grouping orders by group before date, which is why
    // sales by state list 12, 11, 13. A state filter narrows documents for services taken, and a
    // state with a quote matches none.
    const StatementCase cases[] = {
        {"no filter", KindId::Purchases, [](O &, const Db &) {}, {1, 2, 3}},
        {"persons 7 and 9", KindId::Purchases, [](O &o, const Db &) { o.persons = {"7", "9"}; }, {1, 3}},
        {"a tax keeps every document", KindId::Purchases, [](O &o, const Db &db) { o.taxes = {QString::number(db.ipi)}; }, {1, 2, 3}},
        {"CFOP 1.102 as a text", KindId::Purchases, [](O &o, const Db &) { o.cfops = {"1.102"}; }, {1, 2, 3}},
        {"states only narrow nothing", KindId::Purchases, [](O &o, const Db &) { o.states = {"SP"}; }, {1, 2, 3}},
        {"municipalities", KindId::Purchases, [](O &o, const Db &) { o.municipalities = {"6", "2"}; }, {2, 3}},
        {"by state", KindId::Purchases, [](O &o, const Db &) { o.byState = true; }, {1, 2, 3}},
        {"by municipality", KindId::Purchases, [](O &o, const Db &) { o.byMunicipality = true; }, {1, 2, 3}},
        {"species order", KindId::Purchases, [](O &o, const Db &) { o.dateOrder = false; }, {1, 2, 3}},
        {"a key with a quote", KindId::Purchases, [](O &o, const Db &) { o.cfops = {"1'02"}; }, {1, 2, 3}},
        {"sales, no filter", KindId::Sales, [](O &, const Db &) {}, {11, 12, 13}},
        {"sales by state", KindId::Sales, [](O &o, const Db &) { o.byState = true; }, {12, 11, 13}},
        {"sales by municipality", KindId::Sales, [](O &o, const Db &) { o.byMunicipality = true; }, {12, 13, 11}},
        {"services list the one without cost centre", KindId::Services, [](O &, const Db &) {}, {22, 21, 23}},
        {"services, cost centres", KindId::Services, [](O &o, const Db &) { o.costCentres = {"2", "1"}; }, {22, 23}},
        {"services, municipalities and cost centres", KindId::Services,
         [](O &o, const Db &) { o.municipalities = {"6"}; o.costCentres = {"1", "2"}; }, {22}},
        {"services, a tax", KindId::Services, [](O &o, const Db &) { o.taxes = {"13"}; }, {22, 21, 23}},
        {"services taken, states filter documents", KindId::ServicesTaken, [](O &o, const Db &) { o.states = {"SP"}; }, {31, 33}},
        {"services taken, a state with a quote", KindId::ServicesTaken, [](O &o, const Db &) { o.states = {"S'"}; }, {}},
        {"services taken, persons", KindId::ServicesTaken, [](O &o, const Db &) { o.persons = {"7"}; }, {32}},
    };
    for (const StatementCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ConferenceKind &kind = ConferenceKind::of(c.kind);
        // db.march() gives the base options, which each case then edits.
        ConferenceOptions o = db.march();
        c.choose(o, db);
        ConferenceData data(db.conn(), kind, o);
        const QueryRows docs = data.documents();
        QList<int> ids;
        for (int r = 0; r < docs.size(); ++r)
            ids << docs.at(r, "ID_LANCAMENTO").toInt();
        EXPECT_EQ(ids, c.documents);

        // Collects the fixture's documents of this kind in the listing's order, so listed[r] is
        // the fixture for listing row r.
        QList<FixtureDoc> listed;
        for (int id : ids)
            for (const FixtureDoc &d : db.docs)
                if (d.kind == c.kind && d.id == id)
                    listed << d;
        // Each document with only its matching lines; the listing's cursor gives the listing's
        // documents, each with the rows its own statement reads, in the same order.
        const std::unique_ptr<DocumentCursor> cursor = data.cursor();
        EXPECT_EQ(cursor->documentFields(), docs.fields);
        for (int pass = 0; pass < 2; ++pass) {   // a second open reads it all again
            cursor->open();
            for (int r = 0; r < docs.size(); ++r) {
                // Each document's own statement returns only its matching lines, e.g. just the IPI
                // lines when the IPI tax is chosen.
                const QueryRows lines = data.linesOf(docs.rowMap(r));
                int want = 0;
                for (const FixtureLine &l : listed[r].lines)
                    want += lineMatches(l, o) ? 1 : 0;
                EXPECT_EQ(lines.size(), want) << "document " << ids[r];
                ASSERT_TRUE(cursor->next()) << "document " << ids[r];
                // The cursor's current document must be the listing row itself, and its lines must
                // be the rows the document's statement reads.
                EXPECT_TRUE(cursor->document().rows.front() == docs.rows[size_t(r)]) << "document " << ids[r];
                EXPECT_TRUE(cursor->isCurrent(docs.rowMap(r))) << "document " << ids[r];
                EXPECT_EQ(cursor->lineFields(), lines.fields) << "document " << ids[r];
                EXPECT_TRUE(cursor->lines().rows == lines.rows) << "document " << ids[r];
            }
            // After the last document the cursor gives no more.
            EXPECT_FALSE(cursor->next());
        }
        // The totals cover only the matching lines of the listed documents.
        expectTotals(data.totals(), expectedTotals(listed, o), QStringLiteral("totals"));
        // Each group footer sums its own group.
        if (o.byState || o.byMunicipality) {
            // Sums the value of each listed document in the row's group. States are compared
            // trimmed; municipalities are compared as numbers.
            auto groupValue = [&](const QVariantMap &row) {
                Money value;
                for (const FixtureDoc &d : listed)
                    if (o.byState ? db.stateOf(d.person) == row.value("ID_UF").toString().trimmed()
                                  : db.municipalityOf(d.person) == row.value("ID_MUNICIPIO").toInt())
                        value += d.value;
                return value;
            };
            for (int r = 0; r < docs.size(); ++r) {
                const QVariantMap row = docs.rowMap(r);
                const auto sameGroup = [&](const FixtureDoc &d) {
                    return o.byState ? db.stateOf(d.person) == row.value("ID_UF").toString().trimmed()
                                     : db.municipalityOf(d.person) == row.value("ID_MUNICIPIO").toInt();
                };
                // Each row's group totals must equal the sums over the matching lines of that
                // group's documents.
                expectTotals(data.groupTotals(o.byState, row), expectedTotals(listed, o, sameGroup),
                             QStringLiteral("group of document %1").arg(ids[r]));
                // The group's accounting value counts each document once, whatever its lines.
                EXPECT_EQ(GroupAccounting(docs, o.byState, o.byState ? row.value("ID_UF") : row.value("ID_MUNICIPIO")),
                          groupValue(row))
                    << "group of document " << ids[r];
            }
            // The listing's pipeline adds the same as the rows pass: at every break (and past the
            // last row) the group that ended has its documents' value and its lines' totals.
            ListingPipeline pipeline(QStringLiteral("plListing"), docs.fields);
            // The pipeline reads from a fresh cursor, so the checks above leave it nothing to
            // share.
            pipeline.reset(data.cursor());
            pipeline.open({});
            const QString key = o.byState ? QStringLiteral("ID_UF") : QStringLiteral("ID_MUNICIPIO");
            int breaks = 0;
            // The first read has no earlier row to compare with. After that, a break is a change
            // of the key or the end of the rows, and previousValue names the group that just
            // ended.
            for (bool first = true;; first = false) {
                const bool more = pipeline.next();
                if (!first && (!more || pipeline.value(key) != pipeline.previousValue(key))) {
                    ++breaks;
                    QVariantMap previous;
                    previous.insert(key, pipeline.previousValue(key));
                    EXPECT_EQ(pipeline.groupAccountingBefore(o.byState), groupValue(previous))
                        << "group " << previous.value(key).toString().toStdString();
                    expectTotals(pipeline.groupTotalsBefore(o.byState),
                                 expectedTotals(listed, o, [&](const FixtureDoc &d) {
                                     return o.byState ? db.stateOf(d.person) == previous.value(key).toString().trimmed()
                                                      : db.municipalityOf(d.person) == previous.value(key).toInt();
                                 }),
                                 QStringLiteral("lines of group ") + previous.value(key).toString());
                }
                if (!more)
                    break;
            }
            // Each grouped case spans at least two groups, so breaks are checked both between
            // groups and after the last one.
            EXPECT_GE(breaks, 2);
        }
        // The per-day totals hold the documents the listing holds (the persons, municipalities,
        // states and cost centres picked), each document's value once and all its lines.
        const QueryRows days = RunQuery(db.conn(), data.queries().perDay());
        Money dayValue, dayBase, dayTax;
        for (int r = 0; r < days.size(); ++r) {
            dayValue += days.money(r, "VAL_CONTABIL");
            dayBase += days.money(r, "VAL_BASE");
            dayTax += days.money(r, "VAL_IMPOSTO");
        }
        Money value, base, tax;
        // Unlike the filtered totals above, base and tax here count every line of each listed
        // document, while the value counts once per document.
        for (const FixtureDoc &d : listed) {
            value += d.value;
            for (const FixtureLine &l : d.lines)
                base += l.base, tax += l.imposto;
        }
        EXPECT_EQ(dayValue, value) << "per day";
        EXPECT_EQ(dayBase, base) << "per day";
        EXPECT_EQ(dayTax, tax) << "per day";
    }
}

// Each key becomes its own clause with a parameter numbered from 1 in key order, the clauses are
// joined by OR, and the group is wrapped in "AND (" … ")". An empty key list adds no lines.
TEST(ConferenceStatements, FilterGroupBindsEveryKey)
{
    QStringList lines;
    QVariantMap params;
    AddFilterGroup(lines, params, {"7", "9"}, "(Lancamento_Entrada.ID_REPRESENTANTE = ", "PESSOA");
    EXPECT_EQ(lines, (QStringList{"AND (", "(Lancamento_Entrada.ID_REPRESENTANTE = :PESSOA1) OR",
                                  "(Lancamento_Entrada.ID_REPRESENTANTE = :PESSOA2)", ")"}));
    EXPECT_EQ(params.value("PESSOA1").toString(), "7");
    EXPECT_EQ(params.value("PESSOA2").toString(), "9");
    lines.clear();
    // params is not cleared; the empty call must add nothing to lines.
    AddFilterGroup(lines, params, {}, "(X = ", "NADA");
    EXPECT_TRUE(lines.isEmpty());
}

// DefaultTemplate picks from analytic, per-day and cost centres, and ChosenTemplate then applies
// the grouping. Municipality grouping wins over per-day, and Services by state or Services Taken
// by municipality keep the plain template. A named template stands when no grouping applies.
TEST(ConferenceStatements, TemplateChoice)
{
    struct Case { KindId kind; bool analytic, byState, byMunicipality, perDay, costCentres; const char *rpt, *file; };
    const Case cases[] = {
        {KindId::Purchases, false, false, false, false, false, nullptr, "ConfEntrada.rtm"},
        {KindId::Purchases, true, false, false, false, false, nullptr, "ConfEntrada2.rtm"},
        {KindId::Purchases, true, true, false, false, false, nullptr, "ConfEntrada_agrupado_uf.rtm"},
        {KindId::Purchases, false, false, true, false, false, nullptr, "ConfEntrada_agrupado.rtm"},
        {KindId::Purchases, false, false, false, true, false, nullptr, "ConfEntradaTotDia.rtm"},
        {KindId::Purchases, false, false, true, true, false, nullptr, "ConfEntrada_agrupado.rtm"},
        {KindId::Purchases, false, false, false, false, false, "Meu.rtm", "Meu.rtm"},
        {KindId::Sales, false, true, false, false, false, nullptr, "ConfSaida_agrupado_uf.rtm"},
        {KindId::Sales, false, false, false, true, false, nullptr, "ConfSAIDATotDia.rtm"},
        {KindId::Services, false, true, false, false, false, nullptr, "ConfServico.rtm"},
        {KindId::Services, true, false, false, false, true, nullptr, "ConfServicoCentroCusto.rtm"},
        {KindId::Services, false, false, true, false, false, nullptr, "ConfServico_agrupado.rtm"},
        {KindId::ServicesTaken, false, false, true, false, false, nullptr, "ConfServicoTomado.rtm"},
        {KindId::ServicesTaken, false, false, false, false, true, nullptr, "ConfServicoTomadoCentroCusto.rtm"},
        {KindId::ServicesTaken, false, false, false, true, false, nullptr, "ConfServicoTomadoTotDia.rtm"},
    };
    for (const Case &c : cases) {
        const ConferenceKind &k = ConferenceKind::of(c.kind);
        ConferenceOptions o;
        o.byState = c.byState;
        o.byMunicipality = c.byMunicipality;
        // A named template replaces the default entirely.
        const QString rpt = c.rpt ? QString::fromLatin1(c.rpt) : DefaultTemplate(k, c.analytic, c.perDay, c.costCentres);
        EXPECT_EQ(ChosenTemplate(k, o, rpt), QString::fromLatin1(c.file)) << c.file;
    }
}

TEST(ConferenceStatements, NoteTypeAndSituationTexts)
{
    // Known codes give their text, and an unknown code such as "77" or "X" gives an empty string.
    EXPECT_EQ(NoteTypeText("01"), QStringLiteral("Prestação de Serviços"));
    EXPECT_EQ(NoteTypeText("09"), QStringLiteral("Prestação de Serviço Avulsa"));
    EXPECT_EQ(NoteTypeText("77"), QString());
    EXPECT_EQ(SituationText("R"), QStringLiteral("ISS Retido por Terceiro"));
    EXPECT_EQ(SituationText("X"), QString());
}

// The listing's statement orders the documents only; a document's lines come as the engine
// reads them (by their key: tax, rate, CFOP) and the cursor puts them in the lines' order (tax,
// CFOP, rate), the order of the document's own statement.
TEST(ConferenceStatements, TheCursorPutsADocumentsLinesInTheLinesOrder)
{
    ConferenceTestDb db;
    db.seedConferenceMonth();
    // April's purchase 4 holds ICMS 1.102 at 10 %; ICMS 2.102 at 4 % comes before it by key.
    db::Statement st(db.conn(), QStringLiteral("insert into item_lancamento_entrada (id_empresa, id_filial, id_lancamento, "
                                               "id_imposto, it_aliquota, id_codigo_fiscal, it_valor_base, it_valor_imposto) "
                                               "values (1, 1, 4, ?, 4, '2.102', 100, 4)"));
    st.bind(0, db.icms);
    st.execute();
    ConferenceOptions o = db.march();
    // April's range lists document 4 alone.
    o.start = QDate(2024, 4, 1);
    o.end = QDate(2024, 4, 30);
    ConferenceData data(db.conn(), ConferenceKind::of(KindId::Purchases), o);
    const std::unique_ptr<DocumentCursor> cursor = data.cursor();
    cursor->open();
    ASSERT_TRUE(cursor->next());
    const QueryRows lines = data.linesOf(cursor->document().rowMap(0));
    // The cursor has both lines, with 1.102 before 2.102, the same rows in the same order as the
    // document's own statement.
    ASSERT_EQ(cursor->lines().size(), 2);
    EXPECT_EQ(cursor->lines().text(0, "ID_CODIGO_FISCAL"), "1.102");
    EXPECT_EQ(cursor->lines().text(1, "ID_CODIGO_FISCAL"), "2.102");
    EXPECT_TRUE(cursor->lines().rows == lines.rows);
    // April lists one document only.
    EXPECT_FALSE(cursor->next());
}
