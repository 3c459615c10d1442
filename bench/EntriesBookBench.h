#pragma once
// The book of entries' benchmarks: a month of 20,000 purchases of branch 1 (May 2024), each with
// an ICMS and an IPI line (about 40,000 book rows), the book "00" numbered, and the raw path's
// one SELECT of the same lines joined to their headers in book order.

#include "bench/BenchDatabase.h"
#include "tests/support/ReferenceRows.h"
#include "framework/db/Statement.h"

#include <QStringList>

namespace entriesbench {

constexpr int kDocuments = 20000;
constexpr int kPersons = 200;

inline QString Seed(db::Connection &c)
{
    SeedBusyMonthPlaces(c, QStringLiteral("EMPRESA DE TESTE"));
    SeedCfops(c, {{"1.102", "E"}, {"2.102", "E"}, {"3.102", "E"}});
    db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                              {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_MUNICIPIO", 1},
                                              {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"}});
    for (int p = 1; p <= kPersons; ++p)
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p},
                                                         {"PID_MUNICIPIO", 1 + p % 6},
                                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p)},
                                                         {"PRE_CONTRIBUINTE", "S"}});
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
    for (int i = 0; i < kDocuments; ++i) {
        BusyMonthDocument doc = BusyMonthDocumentOf(i, kPersons);
        doc.sale = false;
        const int id = InsertBusyMonthHeader(entrada, i, doc);
        const QString cfop = QStringLiteral("%1.102").arg(doc.cfopDigit());
        for (int tax : {5, ipi}) {
            item.clear();
            item.set("PID_EMPRESA", 1);
            item.set("PID_FILIAL", 1);
            item.set("PID_LANCAMENTO", id);
            item.set("PID_CODIGO_FISCAL", cfop);
            item.set("PID_IMPOSTO", tax);
            const Money rate = Money::fromInt(tax == 5 ? 18 : 10);
            item.set("PIT_ALIQUOTA", rate);
            item.set("PIT_VALOR_BASE", doc.base);
            item.set("PIT_VALOR_IMPOSTO", doc.base.percent(rate));
            item.set("PIT_VALOR_CONTABIL", doc.base);
            item.execute();
        }
    }
    c.commit();
    return QStringLiteral("%1 purchases with ICMS and IPI lines").arg(kDocuments);
}

// The raw path's rows: one SELECT of the month's ICMS and IPI lines joined to their headers and
// persons, in book order, each turned into the cells the book prints.
inline void ForEachRawRow(db::Connection &c, const std::function<void(const QStringList &)> &row)
{
    db::Statement q(c, QStringLiteral(
        "select l.la_entrada, l.la_especie, l.la_serie, l.la_nota_fiscal, l.la_emissao, l.id_representante, m.id_uf,"
        " l.la_valor_contabil, i.id_codigo_fiscal, t.im_tipo, i.it_valor_base, i.it_aliquota, i.it_valor_imposto,"
        " i.it_observacao from lancamento_entrada l"
        " join item_lancamento_entrada i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial"
        " and i.id_lancamento = l.id_lancamento"
        " join imposto t on t.id_imposto = i.id_imposto"
        " join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante"
        " join municipio m on m.id_municipio = r.id_municipio"
        " where l.id_empresa = 1 and l.id_filial = 1 and l.la_entrada between ? and ? and t.im_tipo in ('02', '03')"
        " order by l.la_entrada, l.la_nota_fiscal, l.id_lancamento, t.im_tipo, i.id_codigo_fiscal, i.it_aliquota"));
    q.bind(0, QDate(2024, 5, 1));
    q.bind(1, QDate(2024, 5, 31));
    for (q.open(); q.next();)
        row({q.value(0).toDate().toString(QStringLiteral("dd/MM/yyyy")), q.value(1).toString(), q.value(2).toString(),
             QString::number(q.value(3).toInt()).rightJustified(7, QLatin1Char('0')),
             q.value(4).toDate().toString(QStringLiteral("dd/MM/yyyy")),
             QString::number(q.value(5).toInt()).rightJustified(5, QLatin1Char('0')), q.value(6).toString(),
             q.value(7).toMoney().toBrString(), q.value(8).toString(),
             q.value(9).toString() == QLatin1String("02") ? QStringLiteral("ICMS") : QStringLiteral("IPI"),
             q.value(10).toMoney().toBrString(), q.value(11).toMoney().toBrString(), q.value(12).toMoney().toBrString(),
             q.value(13).toString()});
    q.close();
}

} // namespace entriesbench
