/*
 * Runs one pass per document kind: it selects every line whose accounting value is null or zero,
 * together with its header's situation, its tax's flags and the person's contributor mark, and
 * computes each share. It collects the non-zero shares, closes the reader and then writes each
 * share back with one UPDATE keyed on the line's own columns.
 */
#pragma once
// PutLineShares: each purchase, sale and service line written by a test without its share of the
// document's value (IT_VALOR_CONTABIL null or 0) gets the share the entry engine would have
// saved (fiscal::LineShare; nothing on a cancelled service document), so that rows written by
// plain statements hold what the screens and imports hold.

#include "fiscal/core/datamodule/AccountingValue.h"
#include "framework/db/Connection.h"
#include "framework/db/Statement.h"

#include <QList>

inline void PutLineShares(db::Connection &c)
{
    struct Kind
    {
        const char *header, *lines, *cfop, *situacao;
    };
    // The cfop and situacao fragments fill %3 and %4. Goods tables have a CFOP but no situation,
    // and service tables the reverse, so typed NULL casts keep both at columns 4 and 11 for every
    // kind.
    const Kind kinds[] = {{"LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", "I.ID_CODIGO_FISCAL", "CAST(NULL AS CHAR(1))"},
                          {"LANCAMENTO_SAIDA", "ITEM_LANCAMENTO_SAIDA", "I.ID_CODIGO_FISCAL", "CAST(NULL AS CHAR(1))"},
                          {"LANCAMENTO_SERVICO", "ITEM_LANCAMENTO_SERVICO", "CAST(NULL AS CHAR(5))", "L.LA_SITUACAO"},
                          {"LANCAMENTO_SERVICO_ENT", "ITEM_LANCAMENTO_SERVICO_ENT", "CAST(NULL AS CHAR(5))",
                           "L.LA_SITUACAO"}};
    for (const Kind &k : kinds) {
        db::Statement q(c, QStringLiteral(
            "SELECT I.ID_EMPRESA, I.ID_FILIAL, I.ID_LANCAMENTO, I.ID_IMPOSTO, %3, T.IM_TIPO, T.IM_BASE, T.IM_IMPOSTO,"
            " T.IM_ISENTAS, T.IM_OUTRAS, R.RE_CONTRIBUINTE, %4, I.IT_VALOR_BASE, I.IT_VALOR_IMPOSTO,"
            " I.IT_VALOR_ISENTAS, I.IT_VALOR_OUTRAS, I.IT_ALIQUOTA"
            " FROM %2 I JOIN %1 L ON L.ID_EMPRESA = I.ID_EMPRESA AND L.ID_FILIAL = I.ID_FILIAL"
            "  AND L.ID_LANCAMENTO = I.ID_LANCAMENTO"
            " LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = I.ID_IMPOSTO"
            " LEFT JOIN REPRESENTANTE R ON R.ID_EMPRESA = L.ID_EMPRESA AND R.ID_REPRESENTANTE = L.ID_REPRESENTANTE"
            " WHERE COALESCE(I.IT_VALOR_CONTABIL, 0) = 0")
                                       .arg(QLatin1String(k.header), QLatin1String(k.lines), QLatin1String(k.cfop),
                                            QLatin1String(k.situacao)));
        struct Update
        {
            QList<db::Value> key;
            Money share;
        };
        QList<Update> updates;
        // A NULL amount column becomes Money() instead of whatever toMoney would make of a null
        // value.
        auto m = [&](int i) { return q.isNull(i) ? Money() : q.value(i).toMoney(); };
        for (q.open(); q.next();) {
            const QString cfop = q.value(4).toString();
            const fiscal::AccountingFlags flags{q.value(6).toString(), q.value(7).toString(), q.value(8).toString(),
                                                q.value(9).toString()};
            const fiscal::LineAmounts amounts{m(12), m(13), m(14), m(15)};
            const Money share = fiscal::CancelledSituation(q.value(11).toString())
                                    ? Money()
                                    : fiscal::LineShare(q.value(5).toString(), q.value(10).toString(), cfop, amounts, flags);
            // The key keeps column 4 (the CFOP or its NULL) and column 16 (the rate), so the
            // UPDATE finds the same line. Zero shares are not written.
            if (!share.isZero())
                updates.append({{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(16)}, share});
        }
        // All shares are gathered and the cursor closed before any UPDATE touches the table it was
        // reading.
        q.close();
        // This is true only for purchases and sales, whose fragment names the real CFOP column.
        const bool goods = QLatin1String(k.cfop) == QLatin1String("I.ID_CODIGO_FISCAL");
        for (Update &u : updates) {
            // Dropping the NULL CFOP slot makes the bindings fit: goods bind 7 values (the share
            // and 6 keys), services bind 6.
            if (!goods)
                u.key.removeAt(4);
            db::Statement w(c, QStringLiteral("UPDATE %1 SET IT_VALOR_CONTABIL = ? WHERE ID_EMPRESA = ? AND ID_FILIAL = ?"
                                                   " AND ID_LANCAMENTO = ? AND ID_IMPOSTO = ?%2"
                                                   " AND IT_ALIQUOTA IS NOT DISTINCT FROM ?")
                                        .arg(QLatin1String(k.lines),
                                             goods ? QStringLiteral(" AND ID_CODIGO_FISCAL = ?") : QString()));
            w.bind(0, u.share);
            for (int i = 0; i < u.key.size(); ++i)
                w.bind(i + 1, u.key[i]);
            w.execute();
        }
    }
}
