/*
 * Builds the data rows for tax payment guides, one row per guide. For each selected branch, Build
 * keeps only branches where the tax is in force and its period kind matches. appendGuide then
 * fills a QVariantMap keyed by GuideFields from the options, the branch accumulators and the
 * assessment queries. A guide split into quotas gives one row per quota. GuideQueries owns the
 * named queries, and Reopen rebinds them from each row by parameter name, so the row must be
 * filled before the queries are rebound. GuidePipeline hands the rows to the report in GuideFields
 * order, and ForwardPipeline shows one pipeline's values under the combined field names of two.
 */
#include "fiscal/reports/GuideBuilder.h"

#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/common/MultiSelectionPicker.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/db/Statement.h"

using books::BookQuery;
using GuideRules::GuideType;

namespace guides {

const QStringList &AccumulatorFields()
{
    // A label's position in this list is the SD_TIPO code it stands for; appendGuide relies on
    // that when it fills the accumulators.
    static const QStringList f{
        QStringLiteral("Acumulador - Grande Total, Redução Z ( Anual )"),
        QStringLiteral("Acumulador - Compras/Aquisições Acumuladas ( SIMBAHIA )"),
        QStringLiteral("Acumulador - Receita Bruta Acumulada ( SIMBAHIA )"),
        QStringLiteral("Acumulador - Alíquota/Valor SIMBAHIA Receita Bruta Ajustada"),
        QStringLiteral("Acumulador - Dedução Emprego SIMBAHIA"),
        QStringLiteral("Acumulador - Alíquota/Receita Bruta ( SIMPLES )"),
        QStringLiteral("Acumulador - Faturamento Bruto do Ano Anterior")};
    return f;
}

const QStringList &GuideFields()
{
    // Built once, this list is the column order of GuidePipeline; SetRows and next() both walk it
    // by position.
    static const QStringList f = [] {
        QStringList l{QStringLiteral("Id_Empresa"), QStringLiteral("Id_Filial"), QStringLiteral("Id_Imposto"),
                      QStringLiteral("Periodo"), QStringLiteral("Exercicio"), QStringLiteral("Id_Regime"),
                      QStringLiteral("Id_Receita"), QStringLiteral("Receita_Bruta"),
                      QStringLiteral("Compra_Aquis_Acumulada"), QStringLiteral("Deducao_Emprego"),
                      QStringLiteral("Aliquota"), QStringLiteral("Imposto_Devido"), QStringLiteral("Minimo"),
                      QStringLiteral("Final_Mes"), QStringLiteral("Cota"), QStringLiteral("Parcela")};
        // observacao1..4 and valor1..5 match the loops in appendGuide that fill them from the
        // options.
        for (int i = 1; i <= 4; ++i)
            l << QStringLiteral("observacao%1").arg(i);
        for (int i = 1; i <= 5; ++i)
            l << QStringLiteral("valor%1").arg(i);
        l << QStringLiteral("ValorTotal") << QStringLiteral("data1") << AccumulatorFields()
          << QStringLiteral("datainicial") << QStringLiteral("datafinal") << QStringLiteral("Re_descricao")
          // The quota this guide is (1 for a guide without instalments) and the value the total
          // rests on, for the template and the tests.
          << QStringLiteral("NumeroParcela") << QStringLiteral("Valor");
        return l;
    }();
    return f;
}

QDate GuideOptions::endDate() const
{
    const QDate first(year, finalMonth, 1);
    // Last day of the final month. Example: year 2023, month 4 gives 1 April plus 29 days, which
    // is 30 April.
    return first.addDays(first.daysInMonth() - 1);
}

// ---------------------------------------------------------------- queries

GuideQueries::GuideQueries(db::Connection &c) : conn(c)
{
    // Every query is created on the same connection under its report name.
    auto q = [&c](const char *name, const char *sql) {
        return std::make_unique<BookQuery>(QString::fromLatin1(name), c, QString::fromLatin1(sql));
    };
    qryValor_Imposto = q("qryValor_Imposto",
                         "select * from apuracao_imposto where id_empresa=:id_empresa and id_filial=:id_filial and "
                         "Id_Imposto=:Id_Imposto and ap_exercicio=:exercicio and ap_periodo=:periodo");
    // Unlike the plain assessment query, this stored procedure also takes the guide's minimum.
    qryValor_ImpostoDarf = q("plValor_ImpostoDarf", "select * from sp_saldo_imposto_acumulado(:id_empresa,:id_filial, "
                                                     ":Id_Imposto, :exercicio, :periodo, :minimo )");
    // Sums the year's assessments per period; appendGuide adds up the ones that match the guide's
    // period.
    QryimpostoD = q("ppImpostoD", "select ap_exercicio,ap_periodo, sum(ap_valor)as ap_valor from apuracao_imposto "
                                   "where id_empresa = :id_empresa and id_imposto = :id_Imposto and "
                                   "id_filial = :id_filial and ap_exercicio = :exercicio "
                                   "group by ap_exercicio,ap_periodo order by ap_exercicio,ap_periodo");
    // The tax on service entries whose date falls in the guide's own date range.
    QryPeriodoValor_Imposto = q("plPeriodoValor",
                                "select sum(it.it_valor_imposto) as AP_VALOR from lancamento_servico_ent ls "
                                "join item_lancamento_servico_ent it on it.id_empresa = ls.id_empresa "
                                "and it.id_filial = ls.id_filial and it.id_lancamento = ls.id_lancamento "
                                "where ls.id_empresa = :id_empresa and ls.id_filial = :id_filial "
                                "and it.id_imposto = :Id_Imposto and ls.la_saida between :datainicial and :datafinal");
    qryApuracao_Servico = q("plApuracao_Servico", "select * from sp_apuracao_servico(:id_empresa,:id_filial, "
                                                   ":Id_Imposto, :exercicio, :periodo, :acumulado,:ano)");
    // Guide rows have no "acumulado" key, so Reopen leaves this fixed value alone.
    qryApuracao_Servico->setParam(QStringLiteral("acumulado"), QStringLiteral("N"));
    // The accumulator kind is a bound value like the others (a double-quoted "01" would be an
    // identifier to the server and the statement would fail).
    const char *simbahia = "select * from saldo_filial where id_empresa = :id_empresa and id_filial = :id_filial and "
                           "sd_tipo = :sd_tipo and sd_exercicio=:exercicio";
    qryFat_BrutoEntradaSIMBAHIA = q("qryFat_BrutoEntradaSIMBAHIA", simbahia);
    qryFat_BrutoSaidaSIMBAHIA = q("qryFat_BrutoSaidaSIMBAHIA", simbahia);
    qryAliqSIMBAHIA = q("qryAliqSIMBAHIA", simbahia);
    qryDeduc_EmpregoSIMBAHIA = q("qryDeduc_EmpregoSIMBAHIA", simbahia);
    // Kinds 1..4 become "01".."04", matching Simbahia(kind); guide rows carry no sd_tipo key, so
    // Reopen never replaces these.
    for (int kind = 1; kind <= 4; ++kind)
        Simbahia(kind)->setParam(QStringLiteral("sd_tipo"), QStringLiteral("0%1").arg(kind));
    qryAcumulador = q("qryAcumulador", "select SD_ALIQUOTA, SD_VALOR, SD_TIPO from saldo_filial where "
                                       "ID_EMPRESA =:id_empresa and ID_FILIAL =:id_filial and "
                                       "SD_EXERCICIO=:exercicio order by SD_TIPO");
    qrySimbahia = q("qrySimbahia", "select sum(ap_valor) ap_agrupado from apuracao_imposto where "
                                   "id_empresa=:id_empresa and id_Imposto=:Id_Imposto and ap_exercicio=:exercicio and "
                                   "ap_periodo=:periodo");
    // The complement to the minimum, empty at or above it.
    qrySimbahia->addCalcField(QStringLiteral("AP_VALOR"), [](const BookQuery &query, int row) -> QVariant {
        // A null sum counts as 0 before the complement rule is applied.
        const int f = query.fieldIndex(QStringLiteral("AP_AGRUPADO"));
        const QVariant v = query.rawAt(row, f);
        const std::optional<Money> c = GuideRules::SimbahiaComplement(v.isNull() ? Money() : v.value<Money>());
        // With no complement the field is null, not 0.
        return c ? QVariant::fromValue(*c) : QVariant();
    });
    qryReceita = q("plReceita", "select * from receita");
    tbImposto = q("plImposto", "select * from imposto order by id_imposto");
}

GuideQueries::~GuideQueries() = default;

QList<BookQuery *> GuideQueries::PerGuide() const
{
    // The queries rebound for each guide; qryReceita and tbImposto are not rebound because they
    // take no guide values.
    return {qryValor_Imposto.get(), qryFat_BrutoEntradaSIMBAHIA.get(), qryFat_BrutoSaidaSIMBAHIA.get(),
            qryAliqSIMBAHIA.get(), qryDeduc_EmpregoSIMBAHIA.get(), qryValor_ImpostoDarf.get(), QryimpostoD.get(),
            QryPeriodoValor_Imposto.get(), qryApuracao_Servico.get(), qryAcumulador.get(), qrySimbahia.get()};
}

void GuideQueries::Reopen(BookQuery &q, const QVariantMap &row)
{
    q.close();
    // Parameters the row does not name keep their earlier values; keys that match no parameter are
    // skipped.
    for (auto it = row.begin(); it != row.end(); ++it)
        if (q.hasParam(it.key()))
            q.setParam(it.key(), it.value());
    // "exercicio", "periodo", "minimo": the row's Exercicio, Periodo, Minimo by name (case apart).
}

BookQuery *GuideQueries::Simbahia(int kind) const
{
    switch (kind) {
    case 1: return qryFat_BrutoEntradaSIMBAHIA.get();
    case 2: return qryFat_BrutoSaidaSIMBAHIA.get();
    case 3: return qryAliqSIMBAHIA.get();
    case 4: return qryDeduc_EmpregoSIMBAHIA.get();
    }
    // A kind outside 1..4 gives a null pointer.
    return nullptr;
}

QString GuideQueries::RevenueDescription(const QString &code, bool *found)
{
    // A linear scan that compares both codes trimmed; the first match wins.
    for (int r = 0; r < qryReceita->rowCount(); ++r)
        if (qryReceita->at(r, QStringLiteral("ID_RECEITA")).toString().trimmed() == code.trimmed()) {
            if (found)
                *found = true;
            return qryReceita->at(r, QStringLiteral("RE_DESCRICAO")).toString();
        }
    // found is optional; without it, an empty result cannot be told apart from an empty
    // description.
    if (found)
        *found = false;
    return QString();
}

Money PersonsTotal(db::Connection &conn, const QStringList &persons, int empresa, int filial, int taxId,
                   const QDate &start, const QDate &end)
{
    // The person filter adds SQL lines and named keys that are bound as integers below.
    const SelManyFilterGroup group = BuildSelManyFilter(persons, QStringLiteral("(lc.id_representante = "),
                                                        QStringLiteral("PESSOA"));
    QStringList sql{QStringLiteral("select sum(it.it_valor_imposto) as AP_VALOR from item_lancamento_servico_ent it"),
                    QStringLiteral("inner join lancamento_servico_ent lc on it.id_empresa = lc.id_empresa"),
                    QStringLiteral("and it.id_filial = lc.id_filial and it.id_lancamento = lc.id_lancamento"),
                    QStringLiteral("where lc.id_empresa = :empresa and lc.id_filial = :filial"),
                    QStringLiteral("and it.id_imposto = :imposto and lc.la_saida between :dt_inicio and :dt_fim")};
    sql << group.lines;
    db::Statement st(conn, sql.join(QLatin1Char('\n')));
    st.bind(QStringLiteral("empresa"), empresa);
    st.bind(QStringLiteral("filial"), filial);
    st.bind(QStringLiteral("imposto"), taxId);
    st.bind(QStringLiteral("dt_inicio"), start);
    st.bind(QStringLiteral("dt_fim"), end);
    for (const auto &[name, key] : group.params)
        st.bind(name, key.toInt());
    st.open();
    // No row or a null sum gives 0.
    const Money total = st.next() && !st.value(0).isNull() ? st.value(0).toMoney() : Money();
    st.close();
    return total;
}

// ---------------------------------------------------------------- builder

namespace {

// AP_VALOR of the first row of a query (0 for none or null).
Money firstValue(BookQuery &q, const QString &field = QStringLiteral("AP_VALOR"))
{
    return q.rowCount() > 0 ? books::MoneyOf(q.at(0, field)) : Money();
}

} // namespace

GuideBuilder::GuideBuilder(TsysDataModules_Fiscal &fiscal, GuideQueries &queries) : m_fiscal(fiscal), m_q(queries) {}

GuideRun GuideBuilder::Build(const GuideOptions &o, const CompanyBranchSelection *selection, int currentCompany,
                             int currentBranch)
{
    GuideRun run;
    run.personsFilterOn = !o.persons.isEmpty();
    int position = 0, empresa = 0, filial = 0;
    const QDate end = o.endDate();
    // Walks the selection one company and branch at a time; the current ones are passed for when
    // there is no selection.
    while (NextSelectedBranch(selection, position, empresa, filial, currentCompany, currentBranch)) {
        // The regime is the branch's regime on the first day of the final month.
        const int regime = m_fiscal.Get_Filial(empresa, filial, QDate(o.year, o.finalMonth, 1), QStringLiteral("ID_REGIME"), 0,
                                               true)
                               .toInt();
        // A branch whose regime has no in-force date for the tax at the end date gets no guide.
        if (!m_fiscal.Get_ImpostoRegime(regime, o.taxId, end, QStringLiteral("IR_VIGORA"), QVariant()).toDate().isValid())
            continue;
        const QString kind = m_fiscal.Get_ImpostoRegime(regime, o.taxId, end, QStringLiteral("IR_PERIODO"), QString())
                                 .toString();
        // Only regimes whose period kind for the tax equals the chosen kind continue.
        if (kind != QString(o.periodKind))
            continue;
        if (run.personsFilterOn)
            run.personsTotals.insert({empresa, filial},
                                     PersonsTotal(m_q.conn, o.persons, empresa, filial, o.taxId, o.perInicial, o.perFinal));
        if (GuideRules::IsInstalment(o.type, o.taxType, o.quotas)) {
            const QList<QDate> dues = GuideRules::QuotaDueDates(o.vencimento, o.quotas);
            // One guide per quota due date; both ends of its range are that date and the quota
            // number starts at 1.
            for (int k = 0; k < dues.size(); ++k)
                appendGuide(run, o, empresa, filial, regime, dues[k], dues[k], k + 1);
        } else {
            // A single guide covers the chosen period and counts as quota 1.
            appendGuide(run, o, empresa, filial, regime, o.perInicial, o.perFinal, 1);
        }
    }
    return run;
}

bool GuideBuilder::appendGuide(GuideRun &run, const GuideOptions &o, int empresa, int filial, int regime,
                               const QDate &from, const QDate &to, int quota)
{
    QVariantMap row;
    row[QStringLiteral("Id_Empresa")] = empresa;
    row[QStringLiteral("Id_Filial")] = filial;
    row[QStringLiteral("Id_Imposto")] = o.taxId;
    // Only the first character of the period is stored; the same character selects the period rows
    // below.
    row[QStringLiteral("Periodo")] = o.periodo.left(1);
    row[QStringLiteral("Exercicio")] = o.startDate();
    row[QStringLiteral("Id_Regime")] = regime;
    row[QStringLiteral("Id_Receita")] = o.receita;
    for (const char *f : {"Receita_Bruta", "Compra_Aquis_Acumulada", "Deducao_Emprego", "Aliquota", "Imposto_Devido"})
        row[QString::fromLatin1(f)] = QVariant::fromValue(Money());
    row[QStringLiteral("Minimo")] = QVariant::fromValue(o.minimo);
    row[QStringLiteral("Final_Mes")] = o.byPeriod ? o.perFinal : o.endDate();
    row[QStringLiteral("Cota")] = o.cota;
    row[QStringLiteral("Parcela")] = o.parcela;
    for (int i = 0; i < 4; ++i)
        row[QStringLiteral("observacao%1").arg(i + 1)] = o.observacoes.value(i);
    for (int i = 0; i < 5; ++i)
        row[QStringLiteral("valor%1").arg(i + 1)] = QVariant::fromValue(o.valores[size_t(i)]);
    row[QStringLiteral("data1")] = o.data1;
    row[QStringLiteral("datainicial")] = from;
    row[QStringLiteral("datafinal")] = to;
    row[QStringLiteral("Re_descricao")] = o.receitaDescricao;
    row[QStringLiteral("NumeroParcela")] = quota;

    // (a) the accumulators of the branch, by kind.
    for (const QString &f : AccumulatorFields())
        row[f] = QVariant::fromValue(Money());
    GuideQueries::Reopen(*m_q.qryAcumulador, row);
    for (int r = 0; r < m_q.qryAcumulador->rowCount(); ++r) {
        bool ok = false;
        const int kind = m_q.qryAcumulador->at(r, QStringLiteral("SD_TIPO")).toString().trimmed().toInt(&ok);
        // The code must parse and fall inside the label list. Example: SD_TIPO "03" fills
        // "Acumulador - Alíquota/Valor SIMBAHIA Receita Bruta Ajustada".
        if (ok && kind >= 0 && kind < AccumulatorFields().size())
            row[AccumulatorFields()[kind]] = QVariant::fromValue(m_q.qryAcumulador->money(r, QStringLiteral("SD_VALOR")));
    }
    // (b) the guide's values: the assessed value of its own period, the month's periods, the
    // taken services of its date range.
    for (BookQuery *q : {m_q.qryValor_Imposto.get(), m_q.qryValor_ImpostoDarf.get(), m_q.QryimpostoD.get(),
                         m_q.QryPeriodoValor_Imposto.get()})
        GuideQueries::Reopen(*q, row);
    const Money assessed = firstValue(*m_q.qryValor_Imposto);
    Money ownPeriod;
    // An empty period sums every period of the year; otherwise only the rows of the matching
    // period are added.
    for (int r = 0; r < m_q.QryimpostoD->rowCount(); ++r)
        if (o.periodo.isEmpty() || m_q.QryimpostoD->at(r, QStringLiteral("AP_PERIODO")).toString().trimmed() == o.periodo.left(1))
            ownPeriod += m_q.QryimpostoD->money(r, QStringLiteral("AP_VALOR"));
    const Money periodValue = firstValue(*m_q.QryPeriodoValor_Imposto);
    // (c) the zero test, on this guide's own values.
    if (GuideRules::SkipsZeroGuide(o.type, o.forceZero, {ownPeriod, assessed, periodValue}))
        return false;

    // byPeriod uses the services of the date range; otherwise the period's assessments are used.
    // The person filter then replaces either with the branch's persons total.
    Money value = o.byPeriod ? periodValue : ownPeriod;
    if (run.personsFilterOn)
        value = run.personsTotals.value({empresa, filial});
    // The total built from the first typed value, the guide value and the second typed value; a
    // quota replaces it with its own share just below.
    Money total = GuideRules::GuideTotal(o.valores[0], value, o.valores[1]);
    if (GuideRules::IsInstalment(o.type, o.taxType, o.quotas)) {
        // A quota prints its own share of the principal, the fine and the interest (boxes 07 to
        // 09), which make its total (10).
        const GuideRules::QuotaShare share = GuideRules::QuotaShareOf(value, o.valores[0], o.valores[1], o.quotas, quota);
        value = share.principal;
        row[QStringLiteral("valor1")] = QVariant::fromValue(share.fine);
        row[QStringLiteral("valor2")] = QVariant::fromValue(share.interest);
        total = share.total;
    }
    row[QStringLiteral("Valor")] = QVariant::fromValue(value);
    row[QStringLiteral("ValorTotal")] = QVariant::fromValue(total);

    // (e) the remaining queries get the row's values, closed; (f) the SIMBAHIA step.
    for (BookQuery *q : {m_q.qryFat_BrutoEntradaSIMBAHIA.get(), m_q.qryFat_BrutoSaidaSIMBAHIA.get(),
                         m_q.qryAliqSIMBAHIA.get(), m_q.qryDeduc_EmpregoSIMBAHIA.get(), m_q.qryApuracao_Servico.get(),
                         m_q.qrySimbahia.get()})
        GuideQueries::Reopen(*q, row);
    if (o.taxType == fiscal::taxtype::Simbahia)
        simbahiaStep(row, o);
    // Only rows that passed the zero test are appended; the false return above means the guide was
    // skipped.
    run.rows.append(row);
    return true;
}

void GuideBuilder::simbahiaStep(QVariantMap &row, const GuideOptions &o)
{
    auto money = [](Money m) { return QVariant::fromValue(m); };
    // A complementary guide shows a gross revenue of 0.01, zero purchases, deduction and rate, and
    // a due amount taken from the grouped assessment.
    if (o.simbahiaComplement) {
        row[QStringLiteral("Receita_Bruta")] = money(Money::parse(QStringLiteral("0.01")));
        row[QStringLiteral("Compra_Aquis_Acumulada")] = money(Money());
        row[QStringLiteral("Deducao_Emprego")] = money(Money());
        row[QStringLiteral("Aliquota")] = money(Money());
        row[QStringLiteral("Imposto_Devido")] =
            money(GuideRules::SimbahiaComplementaryDue(firstValue(*m_q.qrySimbahia, QStringLiteral("AP_AGRUPADO"))));
        return;
    }
    auto kindValue = [this](int kind, const char *field) {
        BookQuery *q = m_q.Simbahia(kind);
        // The first row of the kind's query, or 0 when it has none.
        return q->rowCount() > 0 ? q->money(0, QString::fromLatin1(field)) : Money();
    };
    // Kinds: 1 purchases, 2 gross revenue, 3 rate from SD_ALIQUOTA, 4 employment deduction, which
    // also reduces the due amount.
    const Money deducao = kindValue(4, "SD_VALOR");
    row[QStringLiteral("Receita_Bruta")] = money(kindValue(2, "SD_VALOR"));
    row[QStringLiteral("Compra_Aquis_Acumulada")] = money(kindValue(1, "SD_VALOR"));
    row[QStringLiteral("Deducao_Emprego")] = money(deducao);
    row[QStringLiteral("Aliquota")] = money(kindValue(3, "SD_ALIQUOTA"));
    row[QStringLiteral("Imposto_Devido")] = money(GuideRules::SimbahiaNormalDue(firstValue(*m_q.qryValor_Imposto), deducao));
}

RevenueFound FindRevenue(TsysDataModules_Fiscal &fiscal, GuideQueries &queries, int taxId, int year, int startMonth,
                         const QDate &endDate, const CompanyBranchSelection *selection, int currentCompany,
                         int currentBranch)
{
    RevenueFound out;
    int position = 0, empresa = 0, filial = 0;
    // Stops at the first branch whose regime gives a nonempty revenue code. Branches with no code
    // are passed over, and each one resets the result.
    while (NextSelectedBranch(selection, position, empresa, filial, currentCompany, currentBranch)) {
        const int regime =
            fiscal.Get_Filial(empresa, filial, QDate(year, startMonth, 1), QStringLiteral("ID_REGIME"), 0, true).toInt();
        const QString code =
            fiscal.Get_ImpostoRegime(regime, taxId, endDate, QStringLiteral("ID_RECEITA"), QString()).toString().trimmed();
        const int dueDay = fiscal.Get_ImpostoRegime(regime, taxId, endDate, QStringLiteral("IR_VENCIMENTO"), 0).toInt();
        bool found = false;
        // An empty code skips the lookup, so found stays false.
        const QString description = code.isEmpty() ? QString() : queries.RevenueDescription(code, &found);
        if (found) {
            out.code = code;
            out.description = description;
            out.found = true;
            // A due day the month lacks (31 in April) falls on the month's last day.
            out.dueDate = GuideRules::DueDate(year, startMonth, dueDay);
        } else {
            // A code missing from the revenue table clears any earlier result, but the loop still
            // stops at this branch.
            out = RevenueFound();
        }
        if (!code.isEmpty())
            break;
    }
    return out;
}

// ---------------------------------------------------------------- pipelines

GuidePipeline::GuidePipeline(QString name) : report::MemoryPipeline(std::move(name), GuideFields()) {}

void GuidePipeline::SetRows(const QList<QVariantMap> &rows)
{
    // Each call replaces the earlier rows; a key a row lacks becomes a null value in its column.
    clear();
    for (const QVariantMap &r : rows) {
        QVariantList values;
        for (const QString &f : GuideFields())
            values << r.value(f);
        appendRow(values);
    }
}

bool GuidePipeline::next()
{
    // At the end of the rows there is no callback and m_current keeps the last row.
    if (!report::MemoryPipeline::next())
        return false;
    // The row now current: the pass may be a subset, so find it by its values.
    QVariantMap row;
    for (int i = 0; i < GuideFields().size(); ++i)
        row.insert(GuideFields()[i], value(i));
    m_current = row;
    if (OnRecordPositionChange)
        OnRecordPositionChange(row);
    return true;
}

ForwardPipeline::ForwardPipeline(QString name, report::Pipeline *target, report::Pipeline *other)
    : report::Pipeline(std::move(name)), m_target(target)
{
    // The target's fields come first, then the other pipeline's names the target lacks, compared
    // case-insensitively.
    m_fields = target->fieldNames();
    for (const QString &f : other->fieldNames())
        if (!m_fields.contains(f, Qt::CaseInsensitive))
            m_fields << f;
}

QVariant ForwardPipeline::value(int field) const
{
    const int i = m_target->fieldIndex(m_fields.value(field));
    // Values always come from the target by name; a name the target lacks gives an empty value.
    return i >= 0 ? m_target->value(i) : QVariant();
}

} // namespace guides
