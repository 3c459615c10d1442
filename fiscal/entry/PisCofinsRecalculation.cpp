/*
 * Applies one product's PIS and COFINS rates and situation codes to the service documents of a
 * company, branch and date range with set-based statements. Each public step runs its private
 * counterpart for taken services (the _ent tables) when Tomados is set and then for issued
 * services when Prestados is set, naming the tables through a Direction. Run creates missing items
 * before applying rates, so items created in the same run are priced too. All statements share the
 * e, f, d1 and d2 placeholders bound by bindRange.
 */
#include "fiscal/entry/PisCofinsRecalculation.h"

#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/db/Statement.h"

// Table names are pasted into the SQL text; the rates and codes stay empty for item creation,
// which does not read them.
struct TsysRecalcularPisCofinsClass::Direction
{
    const char *header;   // the document headers
    const char *lines;    // their tax lines
    const char *items;    // their service items
    Money pis, cofins;
    QString cstPis, cstCofins;
};

namespace {

// The run's documents, by the headers' date index.
QString documents(const char *header)
{
    // The range is inclusive at both ends, since between includes d1 and d2.
    return QStringLiteral("select l.id_empresa, l.id_filial, l.id_lancamento from %1 l"
                          " where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2")
        .arg(QLatin1String(header));
}

void bindRange(db::Statement &st, const TsysRecalcularPisCofinsClass &r)
{
    st.bind(QStringLiteral("e"), r.Empresa);
    st.bind(QStringLiteral("f"), r.Filial);
    st.bind(QStringLiteral("d1"), r.DataInicial);
    st.bind(QStringLiteral("d2"), r.DataFinal);
}

// Every statement that uses it must alias the items as i and the headers as l.
const QString SameDocument = QStringLiteral(
    "i.id_empresa = l.id_empresa and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento");

} // namespace

TsysRecalcularPisCofinsClass::TsysRecalcularPisCofinsClass(db::Connection &conn) : m_conn(conn) {}

void TsysRecalcularPisCofinsClass::createMissingItems(const Direction &d)
{
    // Deleting first means a document whose only service items were the product's has none left,
    // so the insert below gives it a fresh item.
    if (Substituir) {
        db::Statement del(m_conn, QStringLiteral("merge into %1 i using (%2) l on (%3 and i.id_produto = :p)"
                                                 " when matched then delete")
                                      .arg(QLatin1String(d.items), documents(d.header), SameDocument));
        bindRange(del, *this);
        del.bind(QStringLiteral("p"), Produto);
        del.execute();
    }
    // The not exists test looks at any item of the document, not only the product's, so a document
    // with another product's item gets no new one. Only tax lines of fiscal::ImpostoIss are
    // joined, and the inner join skips documents without them. Example: two such lines with bases
    // 100.00 and 50.00 give one item with value and both bases 150.00, and zero rates until
    // applyRates.
    db::Statement ins(
        m_conn,
        QStringLiteral(
            "insert into %1 (id_empresa, id_filial, id_lancamento, id_produto, it_valor, it_base_pis,"
            " it_base_cofins, it_aliq_pis, it_valor_pis, it_aliq_cofins, it_valor_cofins)"
            " select l.id_empresa, l.id_filial, l.id_lancamento, :p, sum(coalesce(t.it_valor_base, 0)),"
            " sum(coalesce(t.it_valor_base, 0)), sum(coalesce(t.it_valor_base, 0)), 0, 0, 0, 0"
            " from %2 l join %3 t on (t.id_empresa = l.id_empresa and t.id_filial = l.id_filial"
            " and t.id_lancamento = l.id_lancamento and t.id_imposto = :tax)"
            " where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2"
            " and not exists (select 1 from %1 i where %4)"
            " group by l.id_empresa, l.id_filial, l.id_lancamento")
            .arg(QLatin1String(d.items), QLatin1String(d.header), QLatin1String(d.lines), SameDocument));
    bindRange(ins, *this);
    ins.bind(QStringLiteral("p"), Produto);
    ins.bind(QStringLiteral("tax"), fiscal::ImpostoIss);
    ins.execute();
}

void TsysRecalcularPisCofinsClass::applyRates(const Direction &d)
{
    // With neither tax chosen the documents' totals are left as they are too.
    if (!FazPis && !FazCofins)
        return;
    // Values as the screens compute them: base x rate / 100, two decimals half away from zero.
    QStringList set;
    // Each chosen tax adds its own set fragment and only its placeholders are bound below, so a
    // single tax leaves the other's rate, value and code untouched. Example: base 1234.56 at rate
    // 1.65 gives 20.37024, stored as 20.37.
    if (FazPis)
        set << QStringLiteral("it_aliq_pis = cast(:ap as numeric(9,4)),"
                              " it_valor_pis = round(cast(i.it_base_pis as numeric(18,2))"
                              " * cast(:ap as numeric(9,4)) / 100, 2),"
                              " it_situacao_trib_pis = :cp");
    if (FazCofins)
        set << QStringLiteral("it_aliq_cofins = cast(:ac as numeric(9,4)),"
                              " it_valor_cofins = round(cast(i.it_base_cofins as numeric(18,2))"
                              " * cast(:ac as numeric(9,4)) / 100, 2),"
                              " it_situacao_trib_cofins = :cc");
    db::Statement upd(m_conn, QStringLiteral("merge into %1 i using (%2) l on (%3 and i.id_produto = :p)"
                                             " when matched then update set %4")
                                  .arg(QLatin1String(d.items), documents(d.header), SameDocument,
                                       set.join(QStringLiteral(", "))));
    bindRange(upd, *this);
    upd.bind(QStringLiteral("p"), Produto);
    if (FazPis) {
        upd.bind(QStringLiteral("ap"), d.pis);
        upd.bind(QStringLiteral("cp"), db::Value::textOrNull(d.cstPis));
    }
    if (FazCofins) {
        upd.bind(QStringLiteral("ac"), d.cofins);
        upd.bind(QStringLiteral("cc"), db::Value::textOrNull(d.cstCofins));
    }
    upd.execute();

    // The totals of the documents that hold the product, over all their items.
    db::Statement tot(
        m_conn,
        QStringLiteral(
            "merge into %1 h using (select l.id_empresa, l.id_filial, l.id_lancamento,"
            " sum(coalesce(i.it_base_pis, 0)) bp, sum(coalesce(i.it_valor_pis, 0)) vp,"
            " sum(coalesce(i.it_base_cofins, 0)) bc, sum(coalesce(i.it_valor_cofins, 0)) vc"
            " from %1 l join %2 i on (%3)"
            " where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2"
            " group by l.id_empresa, l.id_filial, l.id_lancamento"
            " having max(case when i.id_produto = :p then 1 else 0 end) = 1) s"
            " on (h.id_empresa = s.id_empresa and h.id_filial = s.id_filial and h.id_lancamento = s.id_lancamento)"
            " when matched then update set la_base_pis = s.bp, la_valor_pis = s.vp,"
            " la_base_cofins = s.bc, la_valor_cofins = s.vc")
            .arg(QLatin1String(d.header), QLatin1String(d.items), SameDocument));
    // The having clause keeps only documents with an item of the product, and the sums take all
    // their items, nulls as zero, after the update above, so other products' items count in the
    // totals too.
    bindRange(tot, *this);
    tot.bind(QStringLiteral("p"), Produto);
    tot.execute();
}

void TsysRecalcularPisCofinsClass::CreateMissingItems()
{
    // Taken services come before issued services; the empty braces leave rates and codes unset.
    if (Tomados)
        createMissingItems({"lancamento_servico_ent", "item_lancamento_servico_ent", "item_servico_ent", {}, {}, {}, {}});
    if (Prestados)
        createMissingItems({"lancamento_servico", "item_lancamento_servico", "item_servico", {}, {}, {}, {}});
}

void TsysRecalcularPisCofinsClass::ApplyRates()
{
    if (Tomados)
        applyRates({"lancamento_servico_ent", "item_lancamento_servico_ent", "item_servico_ent", PisEntrada,
                    CofinsEntrada, CstPisEntrada, CstCofinsEntrada});
    if (Prestados)
        applyRates({"lancamento_servico", "item_lancamento_servico", "item_servico", PisSaida, CofinsSaida,
                    CstPisSaida, CstCofinsSaida});
}

void TsysRecalcularPisCofinsClass::Run()
{
    // No transaction is opened here: if ApplyRates fails, the items made by the first step are
    // left to the caller's rollback.
    CreateMissingItems();
    ApplyRates();
}
