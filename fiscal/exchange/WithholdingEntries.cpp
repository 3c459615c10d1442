#include "fiscal/exchange/WithholdingEntries.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/exchange/MonthReopener.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ConflictRetry.h"
#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"

#include <QDate>

namespace {

// Below this sum of ISS bases in the period a customer withholds no social contribution, PIS,
// COFINS or INSS.
const Money kMinimumBase = Money::fromInt(5000);

// The service documents of the period with their ISS line, by customer and date; the last row
// of a customer is its latest document.
const char *const kItemSql =
    "SELECT L.ID_LANCAMENTO, L.ID_REPRESENTANTE, L.LA_SAIDA, I.IT_VALOR_BASE\n"
    "FROM LANCAMENTO_SERVICO L\n"
    "INNER JOIN ITEM_LANCAMENTO_SERVICO I ON (I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL\n"
    "  AND I.ID_LANCAMENTO = L.ID_LANCAMENTO)\n"
    "WHERE L.ID_EMPRESA = :ID_EMPRESA AND L.ID_FILIAL = :ID_FILIAL AND I.ID_IMPOSTO = :ID_IMPOSTO\n"
    "  AND L.LA_SAIDA >= :DT_INICIAL AND L.LA_SAIDA <= :DT_FINAL\n"
    "ORDER BY L.ID_EMPRESA, L.ID_FILIAL, L.ID_REPRESENTANTE, L.LA_SAIDA, L.ID_LANCAMENTO";

struct ItemRow
{
    int lancamento = 0, representante = 0;
    Money base;
};

QList<ItemRow> readItems(db::Connection &c, const WithholdingRequest &r, int iss)
{
    db::Statement q(c, QString::fromLatin1(kItemSql));
    q.bind(QStringLiteral("ID_EMPRESA"), r.empresa);
    q.bind(QStringLiteral("ID_FILIAL"), r.filial);
    q.bind(QStringLiteral("ID_IMPOSTO"), iss);
    q.bind(QStringLiteral("DT_INICIAL"), QDate(r.ano, r.mesInicial, 1));
    q.bind(QStringLiteral("DT_FINAL"), QDate(r.ano, r.mesFinal, 1).addMonths(1).addDays(-1));
    QList<ItemRow> rows;
    for (q.open(); q.next();)
        rows.append({int(q.value(0).toInt()), int(q.value(1).toInt()), q.value(3).toMoney()});
    return rows;
}

} // namespace

WithholdingRates WithholdingEntries::LoadRates(TsysDataModules &dm)
{
    WithholdingRates rates;
    db::Statement q(dm.conn(), QStringLiteral(
        "SELECT PAR_PERC_IRRF, PAR_PERC_CSLL, PAR_PERC_PIS, PAR_PERC_COFINS, PAR_PERC_INSS, PAR_IMOBILIZADO "
        "FROM PARAMETRO_GERAL"));
    q.open();
    if (q.next()) {
        rates.irrf = q.value(0).toMoney();
        rates.contSocial = q.value(1).toMoney();
        rates.pis = q.value(2).toMoney();
        rates.cofins = q.value(3).toMoney();
        rates.inss = q.value(4).toMoney();
        rates.parcelaImobilizado = int(q.value(5).toInt());
    }
    return rates;
}

void WithholdingEntries::SaveRates(TsysDataModules &dm, const WithholdingRates &rates)
{
    dm.RunWork([&] {
        db::Statement u(dm.conn(), QStringLiteral(
            "UPDATE PARAMETRO_GERAL SET PAR_PERC_CSLL = :CSLL, PAR_PERC_COFINS = :COFINS, PAR_PERC_PIS = :PIS, "
            "PAR_PERC_IRRF = :IRRF, PAR_PERC_INSS = :INSS, PAR_IMOBILIZADO = :PAR_IMOBILIZADO, PAR_MATERIA_PRIMA = 0"));
        u.bind(QStringLiteral("CSLL"), rates.contSocial);
        u.bind(QStringLiteral("COFINS"), rates.cofins);
        u.bind(QStringLiteral("PIS"), rates.pis);
        u.bind(QStringLiteral("IRRF"), rates.irrf);
        u.bind(QStringLiteral("INSS"), rates.inss);
        u.bind(QStringLiteral("PAR_IMOBILIZADO"), rates.parcelaImobilizado);
        u.execute();
    });
}

QString WithholdingEntries::Validate(const WithholdingRequest &r)
{
    if (!r.irrf && !r.contSocial && !r.pis && !r.cofins && !r.inss)
        return QStringLiteral("Selecione um imposto a lançar!");
    if (r.mesFinal < r.mesInicial)
        return QStringLiteral("Mês inicial maior que mês final!");
    return {};
}

Money WithholdingEntries::Withheld(Money base, Money percentage)
{
    return base.percentInCents(percentage);
}

WithholdingEntries::Taxes WithholdingEntries::lookUpTaxes() const
{
    return {m_fiscal.GetImpostoByTipo(fiscal::taxtype::Irrf), m_fiscal.GetImpostoByTipo(fiscal::taxtype::ContSocial),
            m_fiscal.GetImpostoByTipo(fiscal::taxtype::Pis), m_fiscal.GetImpostoByTipo(fiscal::taxtype::Cofins),
            m_fiscal.GetImpostoByTipo(fiscal::taxtype::Inss), m_fiscal.GetImpostoByTipo(fiscal::taxtype::Iss)};
}

void WithholdingEntries::step(int position, int maximum)
{
    if (Progress)
        Progress(position, maximum);
    if (CancelConfirmed && CancelConfirmed())
        throw UserAborted();
}

void WithholdingEntries::removeLines(const WithholdingRequest &r, const Taxes &t)
{
    QList<int> taxes;
    const std::pair<bool, int> checked[] = {
        {r.irrf, t.irrf}, {r.contSocial, t.contSocial}, {r.pis, t.pis}, {r.cofins, t.cofins}, {r.inss, t.inss}};
    for (const auto &[on, id] : checked)
        if (on && id)
            taxes << id;
    db::Connection &c = m_dm.conn();
    const QList<ItemRow> rows = readItems(c, r, t.iss);
    if (Progress)
        Progress(0, int(rows.size()));
    if (!taxes.isEmpty()) {
        QStringList sql{QStringLiteral("DELETE FROM ITEM_LANCAMENTO_SERVICO"),
                        QStringLiteral("WHERE ID_EMPRESA = :EMPRESA AND ID_FILIAL = :FILIAL AND ID_LANCAMENTO = :LANCAMENTO"),
                        QStringLiteral("AND (")};
        for (int i = 0; i < taxes.size(); ++i)
            sql << QStringLiteral("ID_IMPOSTO = :IMPOSTO%1").arg(i) + (i + 1 < taxes.size() ? QStringLiteral(" OR") : QString());
        sql << QStringLiteral(")");
        db::Statement del(c, sql.join(QLatin1Char('\n')));
        del.bind(QStringLiteral("EMPRESA"), r.empresa);
        del.bind(QStringLiteral("FILIAL"), r.filial);
        for (int i = 0; i < taxes.size(); ++i)
            del.bind(QStringLiteral("IMPOSTO%1").arg(i), taxes[i]);
        for (int i = 0; i < rows.size(); ++i) {
            del.bind(QStringLiteral("LANCAMENTO"), rows[i].lancamento);
            del.execute();
            step(i + 1, int(rows.size()));
        }
    }
    MonthReopener reopen;
    reopen.AddRange(r.empresa, r.filial, QDate(r.ano, r.mesInicial, 1), QDate(r.ano, r.mesFinal, 1));
    reopen.Apply(m_fiscal);
}

void WithholdingEntries::ExcluirRetencoes(const WithholdingRequest &r)
{
    const QString refusal = Validate(r);
    if (!refusal.isEmpty())
        throw WithholdingRefused(refusal);
    const Taxes t = lookUpTaxes();
    if (!t.iss)
        throw WithholdingRefused(QStringLiteral("ISS não configurado para serviço!"));
    // Tried again after another user's conflicting transaction on the documents.
    db::RunRetryingConflicts(m_dm.conn(), m_fiscal.WriteOptions(), [&] { removeLines(r, t); }, m_fiscal.Retry);
}

void WithholdingEntries::LancarRetencoes(const WithholdingRequest &r)
{
    const QString refusal = Validate(r);
    if (!refusal.isEmpty())
        throw WithholdingRefused(refusal);
    const Taxes t = lookUpTaxes();
    const std::tuple<bool, int, const char *> needed[] = {
        {r.irrf, t.irrf, "IRRF"}, {r.contSocial, t.contSocial, "Contribuição Social"}, {r.pis, t.pis, "PIS"},
        {r.cofins, t.cofins, "COFINS"}, {r.inss, t.inss, "INSS"}};
    for (const auto &[on, id, name] : needed)
        if (on && !id)
            throw WithholdingRefused(QString::fromUtf8(name) + QStringLiteral(" não configurado para serviço!"));
    if (!t.iss)
        throw WithholdingRefused(QStringLiteral("ISS não configurado para serviço!"));

    // Tried again after another user's conflicting transaction on the documents.
    db::RunRetryingConflicts(m_dm.conn(), m_fiscal.WriteOptions(), [&] {
        removeLines(r, t);
        postLines(r, t);
    }, m_fiscal.Retry);
}

void WithholdingEntries::postLines(const WithholdingRequest &r, const Taxes &t)
{
    db::Connection &c = m_dm.conn();
    const QList<ItemRow> rows = readItems(c, r, t.iss);
    if (Progress)
        Progress(0, int(rows.size()));

    db::Statement has(c, QStringLiteral(
        "SELECT COUNT(*) FROM ITEM_LANCAMENTO_SERVICO WHERE ID_EMPRESA = :EMPRESA AND ID_FILIAL = :FILIAL "
        "AND ID_LANCAMENTO = :LANCAMENTO AND ID_IMPOSTO = :IMPOSTO"));
    auto hasLine = [&](int lancamento, int imposto) {
        has.bind(QStringLiteral("EMPRESA"), r.empresa);
        has.bind(QStringLiteral("FILIAL"), r.filial);
        has.bind(QStringLiteral("LANCAMENTO"), lancamento);
        has.bind(QStringLiteral("IMPOSTO"), imposto);
        has.open();
        const bool found = has.next() && has.value(0).toInt() > 0;
        has.close();
        return found;
    };
    // The lines are written through the poster, the one writer of the books' lines.
    entry::DocumentPoster poster(c, r.empresa, r.filial, 0);
    auto insert = [&](int lancamento, int imposto, Money rate, Money base) {
        entry::ImportedLine line;
        line.imposto = imposto;
        line.aliquota = rate;
        line.base = base;
        line.valorImposto = Withheld(base, rate);
        line.observacao = QString();
        poster.InsertLine(entry::Book::ServicoPrestado, lancamento, line);
    };

    // A customer's social contribution, PIS, COFINS and INSS go on its latest document, over
    // the sum of its ISS bases in the period.
    int participant = -1, lastDocument = 0;
    Money accumulated;
    auto postParticipant = [&] {
        if (participant < 0 || accumulated < kMinimumBase)
            return;
        const std::tuple<bool, int, Money> perCustomer[] = {{r.contSocial, t.contSocial, r.rates.contSocial},
                                                            {r.pis, t.pis, r.rates.pis},
                                                            {r.cofins, t.cofins, r.rates.cofins},
                                                            {r.inss, t.inss, r.rates.inss}};
        for (const auto &[on, imposto, rate] : perCustomer)
            if (on && rate > Money() && !hasLine(lastDocument, imposto))
                insert(lastDocument, imposto, rate, accumulated);
    };

    for (int i = 0; i < rows.size(); ++i) {
        const ItemRow &row = rows[i];
        if (participant >= 0 && row.representante != participant) {
            postParticipant();
            accumulated = Money();
        }
        participant = row.representante;
        lastDocument = row.lancamento;
        accumulated += row.base;
        if (r.irrf && r.rates.irrf > Money() && !hasLine(row.lancamento, t.irrf))
            insert(row.lancamento, t.irrf, r.rates.irrf, row.base);
        step(i + 1, int(rows.size()));
    }
    postParticipant();
}
