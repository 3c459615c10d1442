#pragma once
// The book of entries' benchmarks: a trading company of Salvador (BA) buying goods for resale,
// its month of May 2024 in branch 1 (valid CNPJ and Bahia registration): 20,000 purchase
// invoices (species "NF", series 1, issued up to three days before entry) from 200 suppliers with
// valid CNPJs and state registrations, a sixth each in BA, SP, AM, RS, PE and abroad (EX, no
// registration). CFOPs by origin: 1.102 from Bahia, 2.102 from another state, 3.102 imports.
// Every invoice has an ICMS line at its origin's rate (18 % in the state and on imports, 7 % from
// SP and RS, 12 % from AM and PE); three invoices in five come from manufacturers and add an IPI
// line at 5, 10 or 15 %, the other two in five a second ICMS line of goods at a reduced rate
// (7 % in the state, 4 % for imported goods from other states and abroad). Bases in cents from
// R$ 150,00 to about R$ 12.000,00, taxes rounded to the cent, the accounting value the bases plus
// the IPI: about 40,000 book rows. The book "00" numbered, and the raw path's one SELECT of the
// same lines joined to their headers in book order.

#include "bench/BenchDatabase.h"
#include "tests/support/ReferenceRows.h"
#include "framework/db/Statement.h"
#include "framework/routines/DisplayFormats.h"

#include <QStringList>

namespace entriesbench {

constexpr int kDocuments = 20000;
constexpr int kPersons = 200;
// The busy month's six places: BA (the branch's state), SP, AM, RS, PE and EX (abroad).
const char *const kPlaces[] = {"BA", "SP", "AM", "RS", "PE", "EX"};

// The i-th invoice's origin (a place of kPlaces) and ICMS rates: the main goods' and the reduced
// goods' rate.
inline Money MainRate(int place) { return Money::fromInt(place == 0 || place == 5 ? 18 : place == 1 || place == 3 ? 7 : 12); }
inline Money ReducedRate(int place) { return Money::fromInt(place == 0 ? 7 : 4); }

// Documents of the month (the bench's size; a first argument may give fewer, for profiling).
inline int &Documents()
{
    static int documents = kDocuments;
    return documents;
}

inline QString Seed(db::Connection &c)
{
    SeedBusyMonthPlaces(c, QStringLiteral("EMPRESA DE TESTE"));
    SeedCfops(c, {{"1.102", "E"}, {"2.102", "E"}, {"3.102", "E"}});
    db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                              {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_MUNICIPIO", 1},
                                              {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"},
                                              {"PFL_CGC", ValidCnpj(34567890)}, {"PFL_INSCRICAOESTADUAL", ValidIe("BA", 77)}});
    for (int p = 1; p <= kPersons; ++p) {
        const auto [cnpj, ie] = PartyIds(p, kPlaces[p % 6]);
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p},
                                                         {"PID_MUNICIPIO", 1 + p % 6},
                                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("FORNECEDOR %1 LTDA").arg(p)},
                                                         {"PRE_CGC", cnpj}, {"PRE_INSCRICAO_ESTADUAL", ie},
                                                         {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "S"}});
    }
    c.executeImmediate("insert into livro_fiscal (id_empresa, id_filial, id_livro, lv_descricao, lv_tipo) "
                       "values (1, 1, 1, 'ENTRADAS', '00')");
    c.executeImmediate("insert into numero_fiscal (id_empresa, id_filial, id_livro, lv_ano, lv_numero, lv_inicial) "
                       "values (1, 1, 1, 2024, 1, 1)");
    db::Statement ipiId(c, "select min(id_imposto) from imposto where im_tipo = '03'");
    ipiId.open();
    ipiId.next();
    const int ipi = ipiId.value(0).toInt32();
    ipiId.close();

    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), item(c, "SP_INSERT_ITEM_ENTRADA");
    auto line = [&](int id, const QString &cfop, int tax, Money rate, Money base) {
        StartTaxLine(item, 1, id, cfop, tax, rate);
        item.set("PIT_VALOR_BASE", base);
        item.set("PIT_VALOR_IMPOSTO", base.percentInCents(rate));
        item.set("PIT_VALOR_CONTABIL", base);
        item.execute();
    };
    for (int i = 0; i < Documents(); ++i) {
        const int person = 1 + i % kPersons;
        const int place = person % 6;
        const QDate entry(2024, 5, 1 + i % 31);
        // Cents: R$ 150,00 and up, varying from invoice to invoice.
        const Money base = Money::fromRaw((15000 + int64_t(i) * 7919 % 1185001) * 100);
        const bool manufacturer = i % 5 < 3;
        const Money ipiRate = Money::fromInt(5 * (1 + i % 3));
        // The reduced goods take about a third of the invoice.
        const Money reduced = manufacturer ? Money() : Money::fromRaw(base.raw() / 300 * 100);
        const Money main = base - reduced;
        const Money contabil = base + (manufacturer ? base.percentInCents(ipiRate) : Money());
        entrada.clear();
        entrada.set("PID_EMPRESA", 1);
        entrada.set("PID_FILIAL", 1);
        entrada.set("PID_REPRESENTANTE", person);
        entrada.set("PLA_ESPECIE", "NF");
        entrada.set("PLA_SERIE", "1");
        entrada.set("PLA_NOTA_FISCAL", i + 1);
        entrada.set("PLA_EMISSAO", entry.addDays(-(i % 4)));
        entrada.set("PLA_ENTRADA", entry);
        entrada.set("PLA_VALOR_CONTABIL", contabil);
        entrada.execute();
        const int id = int(entrada.output("RID_LANCAMENTO").toInt());
        const QString cfop = QStringLiteral("%1.102").arg(place == 0 ? 1 : place == 5 ? 3 : 2);
        line(id, cfop, 5, MainRate(place), main);
        if (manufacturer)
            line(id, cfop, ipi, ipiRate, base);
        else
            line(id, cfop, 5, ReducedRate(place), reduced);
    }
    c.commit();
    return QStringLiteral("%1 purchases of %2 suppliers, with ICMS and IPI lines").arg(Documents()).arg(kPersons);
}

// One line of the raw path as the database gives it: the document, its person's state and the
// line's CFOP, tax kind, base, rate and tax.
struct RawLine
{
    int document = 0;
    QDate entrada, emissao;
    QString especie, serie, uf, cfop, observacao;
    int nota = 0, pessoa = 0;
    Money valorContabil, base, aliquota, imposto;
    bool icms = true;   // else IPI
};

// The raw path's lines: one SELECT of the month's ICMS and IPI lines joined to their headers and
// persons, in book order.
inline void ForEachRawLine(db::Connection &c, const std::function<void(const RawLine &)> &line)
{
    db::Statement q(c, QStringLiteral(
        "select l.la_entrada, l.la_especie, l.la_serie, l.la_nota_fiscal, l.la_emissao, l.id_representante, m.id_uf,"
        " l.la_valor_contabil, i.id_codigo_fiscal, t.im_tipo, i.it_valor_base, i.it_aliquota, i.it_valor_imposto,"
        " i.it_observacao, l.id_lancamento from lancamento_entrada l"
        " join item_lancamento_entrada i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial"
        " and i.id_lancamento = l.id_lancamento"
        " join imposto t on t.id_imposto = i.id_imposto"
        " join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante"
        " join municipio m on m.id_municipio = r.id_municipio"
        " where l.id_empresa = 1 and l.id_filial = 1 and l.la_entrada between ? and ? and t.im_tipo in ('02', '03')"
        " order by l.la_entrada, l.la_nota_fiscal, l.id_lancamento, t.im_tipo, i.id_codigo_fiscal, i.it_aliquota"));
    q.bind(0, QDate(2024, 5, 1));
    q.bind(1, QDate(2024, 5, 31));
    RawLine r;
    for (q.open(); q.next();) {
        r.entrada = q.value(0).toDate();
        r.especie = q.value(1).toString().trimmed();
        r.serie = q.value(2).toString().trimmed();
        r.nota = int(q.value(3).toInt());
        r.emissao = q.value(4).toDate();
        r.pessoa = int(q.value(5).toInt());
        r.uf = q.value(6).toString().trimmed();
        r.valorContabil = q.value(7).toMoney();
        r.cfop = q.value(8).toString().trimmed();
        r.icms = q.value(9).toString() == QLatin1String("02");
        r.base = q.value(10).toMoney();
        r.aliquota = q.value(11).toMoney();
        r.imposto = q.value(12).toMoney();
        r.observacao = q.value(13).toString();
        r.document = int(q.value(14).toInt());
        line(r);
    }
    q.close();
}

// The raw path's rows for the PDF: each line turned into the cells the book prints.
inline void ForEachRawRow(db::Connection &c, const std::function<void(const QStringList &)> &row)
{
    ForEachRawLine(c, [&](const RawLine &r) {
        row({display::dateText(r.entrada), r.especie, r.serie, QString::number(r.nota).rightJustified(7, QLatin1Char('0')),
             display::dateText(r.emissao), QString::number(r.pessoa).rightJustified(5, QLatin1Char('0')), r.uf,
             r.valorContabil.toBrString(), r.cfop, r.icms ? QStringLiteral("ICMS") : QStringLiteral("IPI"),
             r.base.toBrString(), r.aliquota.toBrString(), r.imposto.toBrString(), r.observacao});
    });
}

} // namespace entriesbench
