#include "database/CentsMending.h"

#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"

#include <QSet>
#include <algorithm>
#include <QStringList>

namespace {

// One kind of document: its tables, date column and the amount columns of each.
struct Kind
{
    const char *header, *lines, *products, *date;
    QStringList lineAmounts;                  // of the tax lines
    QStringList productAmounts;               // of the product lines
    QStringList headerOthers;                 // header amounts held in cents without a line delta
    QList<QPair<QString, QString>> totals;    // header total -> the tax types whose lines it adds
    QList<QPair<QString, QStringList>> details;   // further tables and their amounts
};

const QList<Kind> &kinds()
{
    const QStringList goodsLines{"IT_VALOR_BASE", "IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS",
                                 "IT_VALOR_ICMS", "IT_VALOR_CONTABIL"};
    const QStringList serviceLines{"IT_VALOR_BASE", "IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS",
                                   "IT_VALOR_CONTABIL"};
    const QStringList goodsProducts{"IT_VALOR", "IT_VALOR_DESCONTO", "IT_BASE_PIS", "IT_VALOR_PIS", "IT_BASE_COFINS",
                                    "IT_VALOR_COFINS"};
    const QStringList serviceProducts{"IT_VALOR", "IT_BASE_PIS", "IT_VALOR_PIS", "IT_BASE_COFINS", "IT_VALOR_COFINS"};
    const QStringList serviceHeader{"LA_TOT_IRPF", "LA_TOT_OUTRO", "LA_VALOR_PIS", "LA_VALOR_COFINS", "LA_BASE_PIS",
                                    "LA_BASE_COFINS", "LA_VALOR_PIS_RET", "LA_VALOR_COFINS_RET"};
    // The goods' totals as the entry screens add them: ICMS "02", substitution "00", IPI "03";
    // the other taxes into LA_TOT_OUTRO (on purchases the rate difference "01" is no other tax).
    static const QList<Kind> list = {
        {"LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", "ITEM_ENTRADA", "LA_ENTRADA", goodsLines, goodsProducts, {"LA_VALOR_CARGA"},
         {{"LA_TOT_ICMS", "'02'"}, {"LA_TOT_SUBST", "'00'"}, {"LA_TOT_IPI", "'03'"},
          {"LA_TOT_OUTRO", "!'00', '01', '02', '03'"}},
         {{"PARCELA_IMOBILIZADO", {"PI_VALOR", "PI_VALOR_TOTAL_PARCELA"}}}},
        {"LANCAMENTO_SAIDA", "ITEM_LANCAMENTO_SAIDA", "ITEM_SAIDA", "LA_SAIDA", goodsLines, goodsProducts, {"LA_VALOR_CARGA"},
         {{"LA_TOT_ICMS", "'02'"}, {"LA_TOT_SUBST", "'00'"}, {"LA_TOT_IPI", "'03'"},
          {"LA_TOT_OUTRO", "!'00', '02', '03'"}},
         {}},
        {"LANCAMENTO_SERVICO", "ITEM_LANCAMENTO_SERVICO", "ITEM_SERVICO", "LA_SAIDA", serviceLines, serviceProducts,
         serviceHeader, {{"LA_TOT_ISS", "'06'"}},
         {{"PARCELA_SERVICO", {"PR_VALOR"}}, {"LANCAMENTO_SERVICO_RATEIO", {"LA_VALOR_CONTABIL"}}}},
        {"LANCAMENTO_SERVICO_ENT", "ITEM_LANCAMENTO_SERVICO_ENT", "ITEM_SERVICO_ENT", "LA_SAIDA", serviceLines,
         serviceProducts, serviceHeader, {{"LA_TOT_ISS", "'15'"}}, {{"LANCAMENTO_SERVICO_ENT_RATEIO", {"LA_VALOR_CONTABIL"}}}},
    };
    return list;
}

QString subCent(const QString &column)
{
    return QStringLiteral("coalesce(%1, 0) <> round(coalesce(%1, 0), 2)").arg(column);
}

QString anySubCent(const QString &alias, const QStringList &columns)
{
    QStringList parts;
    for (const QString &c : columns)
        parts << subCent(alias + QLatin1Char('.') + c);
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

QString sameDocument(const QString &alias)
{
    return QStringLiteral("%1.id_empresa = h.id_empresa and %1.id_filial = h.id_filial and "
                          "%1.id_lancamento = h.id_lancamento").arg(alias);
}

// What rounding moves the lines of the document that the condition keeps.
QString lineDelta(const Kind &k, const QString &column, const QString &condition)
{
    return QStringLiteral("coalesce((select sum(round(coalesce(i.%1, 0), 2) - coalesce(i.%1, 0)) from %2 i "
                          "left join imposto t on t.id_imposto = i.id_imposto "
                          "left join representante r on r.id_empresa = h.id_empresa and r.id_representante = h.id_representante "
                          "where %3 and (%4)), 0)")
        .arg(column, QLatin1String(k.lines), sameDocument(QStringLiteral("i")), condition);
}

// A type list "'02'" keeps those types; "!'00', '02'" keeps every other type.
QString typeCondition(const QString &types)
{
    if (types.startsWith(QLatin1Char('!')))
        return QStringLiteral("coalesce(t.im_tipo, '') not in (%1)").arg(types.mid(1));
    return QStringLiteral("t.im_tipo in (%1)").arg(types);
}

} // namespace

CentsMendingResult MendSubCentAmounts(db::Connection &conn)
{
    CentsMendingResult result;
    db::TransactionScope work(conn);
    QSet<QPair<QPair<int, int>, QDate>> months;
    for (const Kind &k : kinds()) {
        QStringList headerAmounts{QStringLiteral("LA_VALOR_CONTABIL")};
        for (const auto &t : k.totals)
            headerAmounts << t.first;
        headerAmounts << k.headerOthers;
        QString affected = QStringLiteral("(%1 or exists (select 1 from %2 i where %3 and %4) "
                                          "or exists (select 1 from %5 p where %6 and %7)")
                               .arg(anySubCent(QStringLiteral("h"), headerAmounts), QLatin1String(k.lines),
                                    sameDocument(QStringLiteral("i")), anySubCent(QStringLiteral("i"), k.lineAmounts),
                                    QLatin1String(k.products), sameDocument(QStringLiteral("p")),
                                    anySubCent(QStringLiteral("p"), k.productAmounts));
        for (const auto &d : k.details)
            affected += QStringLiteral(" or exists (select 1 from %1 x where %2 and %3)")
                            .arg(d.first, sameDocument(QStringLiteral("x")), anySubCent(QStringLiteral("x"), d.second));
        affected += QLatin1Char(')');

        // The months of the documents to mend, before anything changes.
        db::Statement m(conn, QStringLiteral("select h.id_empresa, h.id_filial, h.%1 from %2 h where %3")
                                  .arg(QLatin1String(k.date), QLatin1String(k.header), affected));
        for (m.open(); m.next();) {
            const QDate d = m.value(2).toDate();
            if (d.isValid())
                months.insert({{int(m.value(0).toInt()), int(m.value(1).toInt())}, QDate(d.year(), d.month(), 1)});
            ++result.documents;
        }

        // The header totals move by what the rounding moves the lines they add up; then every
        // header amount is held in cents.
        QStringList sets;
        sets << QStringLiteral("la_valor_contabil = round(coalesce(h.la_valor_contabil, 0) + %1, 2)")
                    .arg(lineDelta(k, QStringLiteral("it_valor_contabil"),
                                   QStringLiteral("coalesce(t.im_tipo, '') not in ('00', '03') or r.re_contribuinte = 'S'")));
        for (const auto &t : k.totals)
            sets << QStringLiteral("%1 = round(coalesce(h.%1, 0) + %2, 2)")
                        .arg(t.first, lineDelta(k, QStringLiteral("it_valor_imposto"), typeCondition(t.second)));
        for (const QString &c : k.headerOthers)
            sets << QStringLiteral("%1 = round(h.%1, 2)").arg(c);
        db::Statement h(conn, QStringLiteral("update %1 h set %2 where %3")
                                  .arg(QLatin1String(k.header), sets.join(QStringLiteral(", ")), affected));
        h.execute();

        // The lines, products and the rest of the document, in cents.
        auto roundTable = [&](const QString &table, const QStringList &columns) {
            QStringList s;
            for (const QString &c : columns)
                s << QStringLiteral("%1 = round(%1, 2)").arg(c);
            db::Statement u(conn, QStringLiteral("update %1 x set %2 where %3")
                                      .arg(table, s.join(QStringLiteral(", ")), anySubCent(QStringLiteral("x"), columns)));
            u.execute();
            return int(u.rowsAffected());
        };
        result.lines += roundTable(QLatin1String(k.lines), k.lineAmounts);
        roundTable(QLatin1String(k.products), k.productAmounts);
        for (const auto &d : k.details)
            roundTable(d.first, d.second);
    }
    // The months changed go back to be assessed (and the later months of their years with them).
    for (const auto &key : months) {
        db::callProcedure(conn, QStringLiteral("SP_SITUACAO_APURACAO"),
                          {{QStringLiteral("PID_EMPRESA"), key.first.first},
                           {QStringLiteral("PID_FILIAL"), key.first.second},
                           {QStringLiteral("PEXERCICIO"), key.second},
                           {QStringLiteral("PST_APURADO"), QStringLiteral("0")},
                           {QStringLiteral("POPERACAO"), QStringLiteral("U")}});
        result.months << key.second;
    }
    std::sort(result.months.begin(), result.months.end());
    work.commit();
    return result;
}
