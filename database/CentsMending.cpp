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

// A type list "'02'" keeps those types; "!'00', '02'" keeps every other type.
bool typeKept(const QString &types, const QString &type)
{
    const bool others = types.startsWith(QLatin1Char('!'));
    bool listed = false;
    for (const QString &t : types.mid(others ? 1 : 0).split(QLatin1Char(',')))
        if (t.trimmed().remove(QLatin1Char('\'')) == type)
            listed = true;
    return others ? !listed : listed;
}

// One tax line read: its key and its amounts (a NULL amount stays NULL).
struct Line
{
    db::Value tax, rate, cfop;
    QString type;
    QList<db::Value> amounts;   // as Kind::lineAmounts
    QList<Money> mended;        // the same in cents
};

} // namespace

CentsSplit SplitInCents(const QList<Money> &lines, Money header)
{
    CentsSplit out;
    Money sum;
    for (const Money &l : lines)
        sum += l;
    if (header == header.inCents() && sum.inCents() == header) {
        // Already right: each line down to its cent, and the cents still missing to the lines
        // that lost the most (the earlier line first on a tie).
        constexpr int64_t cent = Money::Scale / 100;
        QList<int64_t> floors;
        QList<int> order;
        int64_t floorSum = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const int64_t raw = lines[i].raw();
            const int64_t f = raw >= 0 ? raw / cent : -((-raw + cent - 1) / cent);
            floors << f;
            floorSum += f;
            order << i;
        }
        const int64_t missing = header.raw() / cent - floorSum;
        if (missing >= 0 && missing <= lines.size()) {
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return lines[a].raw() - floors[a] * cent > lines[b].raw() - floors[b] * cent;
            });
            for (int j = 0; j < missing; ++j)
                ++floors[order[j]];
            for (int64_t f : std::as_const(floors))
                out.lines << Money::fromRaw(f * cent);
            out.total = header;
            return out;
        }
    }
    Money rounded;
    for (const Money &l : lines) {
        out.lines << l.inCents();
        rounded += l.inCents();
    }
    // The header moves with its lines only where it was their unrounded sum.
    out.total = header == sum ? rounded : header.inCents();
    return out;
}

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

        // The documents to mend and their months, before anything changes.
        const bool goods = !QString::fromLatin1(k.lines).contains(QLatin1String("SERVICO"));
        QStringList read{QStringLiteral("h.id_empresa"), QStringLiteral("h.id_filial"), QStringLiteral("h.id_lancamento"),
                         QStringLiteral("h.") + QLatin1String(k.date), QStringLiteral("r.re_contribuinte")};
        for (const QString &c : headerAmounts.mid(0, 1 + k.totals.size()))
            read << QStringLiteral("h.") + c;
        struct Doc
        {
            db::Value company, branch, id;
            bool contributor = false;
            QList<Money> totals;   // LA_VALOR_CONTABIL, then k.totals
        };
        QList<Doc> docs;
        db::Statement m(conn, QStringLiteral("select %1 from %2 h left join representante r on r.id_empresa = h.id_empresa"
                                             " and r.id_representante = h.id_representante where %3")
                                  .arg(read.join(QStringLiteral(", ")), QLatin1String(k.header), affected));
        for (m.open(); m.next();) {
            const QDate d = m.value(3).toDate();
            if (d.isValid())
                months.insert({{int(m.value(0).toInt()), int(m.value(1).toInt())}, QDate(d.year(), d.month(), 1)});
            Doc doc{m.value(0), m.value(1), m.value(2), m.value(4).toString() == QLatin1String("S"), {}};
            for (int i = 5; i < read.size(); ++i)
                doc.totals << (m.value(i).isNull() ? Money() : m.value(i).toMoney());
            docs << doc;
            ++result.documents;
        }

        // Each document: its lines in cents, each total's lines split so that they add up to a
        // header already right, or the header moved with them where it was their unrounded sum.
        QStringList lineRead{QStringLiteral("i.id_imposto"), QStringLiteral("i.it_aliquota"),
                             goods ? QStringLiteral("i.id_codigo_fiscal") : QStringLiteral("null"),
                             QStringLiteral("coalesce(t.im_tipo, '')")};
        QStringList lineSet;
        for (const QString &c : k.lineAmounts) {
            lineRead << QStringLiteral("i.") + c;
            lineSet << c + QStringLiteral(" = ?");
        }
        const QString docKey = QStringLiteral("id_empresa = ? and id_filial = ? and id_lancamento = ?");
        db::Statement lines(conn, QStringLiteral("select %1 from %2 i left join imposto t on t.id_imposto = i.id_imposto"
                                                 " where i.%3 order by i.id_imposto, i.it_aliquota%4")
                                      .arg(lineRead.join(QStringLiteral(", ")), QLatin1String(k.lines),
                                           QString(docKey).replace(QLatin1String(" and "), QLatin1String(" and i.")),
                                           goods ? QStringLiteral(", i.id_codigo_fiscal") : QString()));
        db::Statement writeLine(conn, QStringLiteral("update %1 set %2 where %3 and id_imposto = ? and it_aliquota = ?%4")
                                          .arg(QLatin1String(k.lines), lineSet.join(QStringLiteral(", ")), docKey,
                                               goods ? QStringLiteral(" and id_codigo_fiscal = ?") : QString()));
        QStringList headerSet;
        for (const QString &c : headerAmounts.mid(0, 1 + k.totals.size()))
            headerSet << c + QStringLiteral(" = ?");
        for (const QString &c : k.headerOthers)
            headerSet << QStringLiteral("%1 = round(%1, 2)").arg(c);
        db::Statement writeHeader(conn, QStringLiteral("update %1 set %2 where %3")
                                            .arg(QLatin1String(k.header), headerSet.join(QStringLiteral(", ")), docKey));
        const int contabil = int(k.lineAmounts.indexOf(QStringLiteral("IT_VALOR_CONTABIL")));
        const int tax = int(k.lineAmounts.indexOf(QStringLiteral("IT_VALOR_IMPOSTO")));
        for (const Doc &doc : docs) {
            QList<Line> ls;
            int p = 0;
            const auto bindDoc = [&](db::Statement &st) {
                st.bind(p++, doc.company);
                st.bind(p++, doc.branch);
                st.bind(p++, doc.id);
            };
            bindDoc(lines);
            for (lines.open(); lines.next();) {
                Line l{lines.value(0), lines.value(1), lines.value(2), lines.value(3).toString(), {}, {}};
                for (int c = 0; c < k.lineAmounts.size(); ++c) {
                    l.amounts << lines.value(4 + c);
                    l.mended << (l.amounts.last().isNull() ? Money() : l.amounts.last().toMoney().inCents());
                }
                ls << l;
            }
            // Each header total over the amount column of the lines it adds up.
            QList<Money> totals = doc.totals;
            for (int t = 0; t < totals.size(); ++t) {
                const int column = t == 0 ? contabil : tax;
                QList<int> members;
                QList<Money> amounts;
                for (int i = 0; i < ls.size(); ++i) {
                    const bool counted = t == 0 ? ((ls[i].type != QLatin1String("00") && ls[i].type != QLatin1String("03")) || doc.contributor)
                                                : typeKept(k.totals[t - 1].second, ls[i].type);
                    if (!counted || ls[i].amounts[column].isNull())
                        continue;
                    members << i;
                    amounts << ls[i].amounts[column].toMoney();
                }
                const CentsSplit split = SplitInCents(amounts, totals[t]);
                for (int j = 0; j < members.size(); ++j)
                    ls[members[j]].mended[column] = split.lines[j];
                totals[t] = split.total;
            }
            for (const Line &l : ls) {
                bool changed = false;
                for (int c = 0; c < l.amounts.size(); ++c)
                    changed = changed || (!l.amounts[c].isNull() && l.amounts[c].toMoney() != l.mended[c]);
                if (!changed)
                    continue;
                p = 0;
                for (int c = 0; c < l.amounts.size(); ++c)
                    writeLine.bind(p++, l.amounts[c].isNull() ? db::Value() : db::Value(l.mended[c]));
                bindDoc(writeLine);
                writeLine.bind(p++, l.tax);
                writeLine.bind(p++, l.rate);
                if (goods)
                    writeLine.bind(p++, l.cfop);
                writeLine.execute();
                ++result.lines;
            }
            p = 0;
            for (const Money &total : std::as_const(totals))
                writeHeader.bind(p++, total);
            bindDoc(writeHeader);
            writeHeader.execute();
        }

        // The products and the rest of the document, in cents.
        auto roundTable = [&](const QString &table, const QStringList &columns) {
            QStringList s;
            for (const QString &c : columns)
                s << QStringLiteral("%1 = round(%1, 2)").arg(c);
            db::Statement u(conn, QStringLiteral("update %1 x set %2 where %3")
                                      .arg(table, s.join(QStringLiteral(", ")), anySubCent(QStringLiteral("x"), columns)));
            u.execute();
        };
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
