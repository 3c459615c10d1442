/*
 * Builds a books test database holding a conference month and keeps each inserted fixture document
 * in `docs`. The constructor adds an IPI tax when none is set, a Campinas municipality, three
 * persons and two cost centres. `seedConferenceMonth` passes every fixture to `addDoc`, which
 * writes the document and its lines to the tables of its kind and then records it. `monthDocs`
 * filters `docs` the way a March run of branch 1 should, so tests can derive expected rows.
 * `screen` opens the report form of a kind with its period set, so it reads whatever has been
 * seeded by then.
 */
#include "tests/fiscal/reports/ConferenceTestDb.h"

#include "framework/db/Statement.h"
#include "tests/support/EntryDocument.h"

#include <QDateEdit>

using conference::KindId;

ConferenceTestDb::ConferenceTestDb()
{
    // `addTax` returns the new tax id, stored in the inherited `ipi`, which the purchase and sale
    // lines below use as their IPI tax.
    if (ipi <= 0)
        ipi = addTax(30, QStringLiteral("IPI"), QStringLiteral("03"), QStringLiteral("0"), QStringLiteral("3033"));
    call("SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", 6}, {"PMU_DESCRICAO", "CAMPINAS"}, {"PID_UF", "SP"}});
    // Person 7 is inserted in companies 1 and 2 with different municipalities (1 and 2), so
    // reports must match on company as well as person.
    const struct { int empresa, id, municipio; const char *tipo; const char *nome; } persons[] = {
        {1, 7, 1, "0", "JOÃO DA CONFERÊNCIA LTDA"}, {1, 9, 6, "0", "MARIA DE CAMPINAS"},
        {2, 7, 2, "0", "OUTRA EMPRESA PESSOA 7"}};
    for (const auto &p : persons)
        call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", p.empresa},
                                         {"PID_REPRESENTANTE", p.id},
                                         {"PID_MUNICIPIO", p.municipio},
                                         {"PRE_RAZAO_SOCIAL", QString::fromUtf8(p.nome)},
                                         {"PRE_TIPO", p.tipo},
                                         {"PRE_CONTRIBUINTE", "N"}});
    // Only company 1 municipalities are kept, so 7 maps to 1, not 2. A person missing here maps to
    // 0 through `QHash::value`.
    personMunicipality = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 1}, {9, 6}};
    exec("update or insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 1, 'ADMINISTRACAO') "
         "matching (id_empresa, id_custo)");
    exec("update or insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 2, 'VENDAS') "
         "matching (id_empresa, id_custo)");
}

QString ConferenceTestDb::stateOf(int person) const
{
    // A municipality not in this table, including 0 for an unknown person, yields an empty string.
    // For example, person 9 gives municipality 6, which gives "SP".
    static const QHash<int, QString> uf{{1, "BA"}, {2, "SP"}, {3, "AM"}, {4, "EX"}, {5, "RS"}, {6, "SP"}};
    return uf.value(municipalityOf(person));
}

void ConferenceTestDb::addDoc(const FixtureDoc &d)
{
    // Purchases go through the entry builder with a fixed rate of 10 and the note "OBSERVAÇÃO
    // <id>", the same values the other kinds write by hand below.
    if (d.kind == KindId::Purchases) {
        testrows::EntryDocument purchase(d.id);
        purchase.branch(d.branch).kind(d.especie, d.serie).person(d.person).amount(d.value).set("LA_TIPO", "1")
            .number(d.numero).entered(d.date).issued(d.date);
        for (const FixtureLine &l : d.lines)
            purchase.line(testrows::EntryLine(l.tax, l.cfop).rate(10).base(l.base).tax(l.imposto).exempt(l.isentas)
                              .other(l.outras).note(QStringLiteral("OBSERVAÇÃO %1").arg(d.id)));
        purchase.insert(conn());
        docs << d;
        return;
    }
    // Sales and the two kinds of services, numbered from the first to the last invoice.
    static const char *docTable[] = {"LANCAMENTO_SAIDA", "LANCAMENTO_SERVICO", "LANCAMENTO_SERVICO_ENT"};
    static const char *itemTable[] = {"ITEM_LANCAMENTO_SAIDA", "ITEM_LANCAMENTO_SERVICO", "ITEM_LANCAMENTO_SERVICO_ENT"};
    // `k` indexes both table arrays, so Sales, Services and ServicesTaken must be consecutive enum
    // values in that order. Purchases never reach here.
    const int k = int(d.kind) - int(KindId::Sales);
    // Service tables take cost centre, note type and situation columns, while sale items take a
    // CFOP instead.
    const bool services = d.kind == KindId::Services || d.kind == KindId::ServicesTaken;
    QString cols = QStringLiteral("ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, LA_ESPECIE, LA_SERIE, ID_REPRESENTANTE, "
                                  "LA_VALOR_CONTABIL, LA_TIPO, LA_NOTA_FISCAL_INICIAL, LA_NOTA_FISCAL_FINAL, LA_SAIDA");
    QString vals = QStringLiteral("1, :F, :ID, :ESP, :SER, :P, :V, '1', :N, :NF, :D");
    if (services) {
        cols += QStringLiteral(", ID_CUSTO, LA_TIPO_NOTA, LA_SITUACAO");
        vals += QStringLiteral(", :C, :TN, :S");
    }
    db::Statement st(conn(), QStringLiteral("insert into %1 (%2) values (%3)").arg(QLatin1String(docTable[k]), cols, vals));
    st.bind("F", d.branch);
    st.bind("ID", d.id);
    st.bind("ESP", d.especie);
    st.bind("SER", d.serie);
    st.bind("P", d.person);
    st.bind("V", d.value);
    st.bind("N", d.numero);
    // A final number of 0 means a single invoice, so the range ends at its first number. Sale 11
    // of the seed covers 1011 to 1014.
    st.bind("NF", d.numeroFinal ? d.numeroFinal : d.numero);
    st.bind("D", d.date);
    if (services) {
        st.bind("C", d.custo);
        st.bind("TN", d.tipoNota);
        st.bind("S", d.situacao);
    }
    st.execute();
    for (const FixtureLine &l : d.lines) {
        // The item columns mirror the header split: `ID_CODIGO_FISCAL` only for sales, with `:CF`
        // bound only then.
        const QString icols = services ? QStringLiteral("ID_IMPOSTO, IT_ALIQUOTA, IT_VALOR_BASE, IT_VALOR_IMPOSTO, "
                                                        "IT_VALOR_ISENTAS, IT_VALOR_OUTRAS, IT_OBSERVACAO")
                                       : QStringLiteral("ID_IMPOSTO, IT_ALIQUOTA, IT_VALOR_BASE, IT_VALOR_IMPOSTO, "
                                                        "IT_VALOR_ISENTAS, IT_VALOR_OUTRAS, IT_OBSERVACAO, ID_CODIGO_FISCAL");
        const QString ivals = services ? QStringLiteral(":T, 10, :B, :I, :ISE, :O, :OBS")
                                       : QStringLiteral(":T, 10, :B, :I, :ISE, :O, :OBS, :CF");
        db::Statement it(conn(), QStringLiteral("insert into %1 (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, %2) values (1, :F, :ID, %3)")
                                     .arg(QLatin1String(itemTable[k]), icols, ivals));
        it.bind("F", d.branch);
        it.bind("ID", d.id);
        it.bind("T", l.tax);
        it.bind("B", l.base);
        it.bind("I", l.imposto);
        it.bind("ISE", l.isentas);
        it.bind("O", l.outras);
        it.bind("OBS", QStringLiteral("OBSERVAÇÃO %1").arg(d.id));
        if (!services)
            it.bind("CF", l.cfop);
        it.execute();
    }
    // The document is recorded only after its header and every item have executed.
    docs << d;
}

void ConferenceTestDb::seedConferenceMonth()
{
    // The April date and the branch 2 documents put rows outside both `monthDocs` and the
    // `march()` period.
    const QDate d1(2024, 3, 1), d15(2024, 3, 15), d31(2024, 3, 31), april(2024, 4, 1);
    auto line = [](int tax, const char *cfop, const char *b, const char *i, const char *e = "0", const char *o = "0") {
        return FixtureLine{tax, QString::fromLatin1(cfop), M(b), M(i), M(e), M(o)};
    };
    const int icmsTax = icms, ipiTax = ipi;
    auto doc = [&](KindId k, int id, QDate date, int person, const char *value, QList<FixtureLine> lines, int branch = 1) {
        // The initial number is 1000 + id. For every kind but purchases the final number is 1003 +
        // id, so id 12 spans 1012 to 1015, while purchases keep 0 and therefore a single number.
        FixtureDoc d{k, id, branch, date, person, M(value), QStringLiteral("NF"), QStringLiteral("1"), 1000 + id};
        d.numeroFinal = k == KindId::Purchases ? 0 : 1003 + id;
        d.lines = lines;
        return d;
    };
    // Purchases.
    addDoc(doc(KindId::Purchases, 1, d1, 7, "1100", {line(icmsTax, "1.102", "1000", "180"), line(ipiTax, "1.102", "1000", "100")}));
    addDoc(doc(KindId::Purchases, 2, d15, 2, "575", {line(icmsTax, "2.102", "500", "60", "10", "5")}));
    addDoc(doc(KindId::Purchases, 3, d31, 9, "200", {line(icmsTax, "2.102", "200", "24"), line(icmsTax, "1.102", "50", "6", "0", "1")}));
    addDoc(doc(KindId::Purchases, 4, april, 7, "999", {line(icmsTax, "1.102", "999", "99")}));
    addDoc(doc(KindId::Purchases, 5, d15, 7, "888", {line(icmsTax, "1.102", "888", "88")}, 2));
    // Sales.
    addDoc(doc(KindId::Sales, 11, d1, 9, "300", {line(icmsTax, "5.102", "300", "54")}));
    addDoc(doc(KindId::Sales, 12, d15, 7, "400", {line(icmsTax, "5.102", "400", "72"), line(ipiTax, "5.102", "400", "40")}));
    addDoc(doc(KindId::Sales, 13, d31, 2, "120", {line(icmsTax, "5.102", "100", "18", "20")}));
    addDoc(doc(KindId::Sales, 14, april, 2, "50", {line(icmsTax, "5.102", "50", "9")}));
    // Services: 21 has no cost centre (0).
    FixtureDoc s21 = doc(KindId::Services, 21, d15, 7, "300", {line(12, "", "300", "15")});
    // No `centro_custo` row has id 0, since only 1 and 2 are inserted, so this service has no cost
    // centre to join.
    s21.custo = 0;
    s21.tipoNota = "01";
    s21.situacao = "P";
    addDoc(s21);
    FixtureDoc s22 = doc(KindId::Services, 22, d1, 9, "100", {line(12, "", "100", "5"), line(13, "", "100", "0.65")});
    s22.custo = 1;
    s22.tipoNota = "02";
    s22.situacao = "R";
    addDoc(s22);
    FixtureDoc s23 = doc(KindId::Services, 23, d31, 2, "80", {line(12, "", "80", "4")});
    s23.custo = 2;
    s23.tipoNota = "77";
    s23.situacao = "X";
    addDoc(s23);
    // Doc 24 keeps the defaults: cost centre 0 and empty note type and situation.
    addDoc(doc(KindId::Services, 24, april, 2, "80", {line(12, "", "80", "4")}));
    // Services taken.
    FixtureDoc t31 = doc(KindId::ServicesTaken, 31, d15, 9, "50", {line(12, "", "50", "2.5")});
    t31.custo = 1;
    addDoc(t31);
    FixtureDoc t32 = doc(KindId::ServicesTaken, 32, d1, 7, "80", {line(12, "", "80", "4"), line(2, "", "80", "2.4")});
    t32.custo = 2;
    addDoc(t32);
    FixtureDoc t33 = doc(KindId::ServicesTaken, 33, d31, 2, "10", {line(12, "", "10", "0.5")});
    addDoc(t33);
    // Branch 2 on a March day keeps this document out of `monthDocs` despite its date.
    addDoc(doc(KindId::ServicesTaken, 34, d15, 2, "10", {line(12, "", "10", "0.5")}, 2));
}

QList<FixtureDoc> ConferenceTestDb::monthDocs(KindId kind) const
{
    QList<FixtureDoc> out;
    // Only the month is compared, not the year. Every seeded date is in 2024, so March 2024 is
    // what matches.
    for (const FixtureDoc &d : docs)
        if (d.kind == kind && d.branch == 1 && d.date.month() == 3)
            out << d;
    return out;
}

conference::ConferenceOptions ConferenceTestDb::march() const
{
    conference::ConferenceOptions o;
    o.company = 1;
    o.branch = 1;
    o.start = QDate(2024, 3, 1);
    o.end = QDate(2024, 3, 31);
    return o;
}

// Both dates are set as given, with no check that the start precedes the end. Tests pass a
// reversed period to get an empty run.
std::unique_ptr<TRpt_Conferencia> ConferenceTestDb::screen(KindId kind, QDate start, QDate end)
{
    // The environment points at the inherited data members, so every form reads the same
    // connection that `addDoc` wrote to.
    const books::BookEnv env{&dm, fiscal.get(), &ctl};
    std::unique_ptr<TRpt_Conferencia> f;
    switch (kind) {
    case KindId::Purchases: f = std::make_unique<TRpt_ConfEntrada>(env); break;
    case KindId::Sales: f = std::make_unique<TRpt_ConfSaida>(env); break;
    case KindId::Services: f = std::make_unique<TRpt_ConfServico>(env); break;
    case KindId::ServicesTaken: f = std::make_unique<TRpt_ConfServicoTomado>(env); break;
    }
    f->per_Inicial->setDate(start);
    f->per_Final->setDate(end);
    return f;
}
