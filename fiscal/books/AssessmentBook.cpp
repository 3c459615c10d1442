/*
 * Gathers the figures of the tax assessment books (ICMS, ICMS substitution, IPI, grouped ICMS and
 * the special credits book) for the report engine and for code that reads them directly.
 * BookKind::of keeps one fixed descriptor per book. The AssessmentBookData constructor builds the
 * SQL queries that the book needs, each under a "pl…" pipeline name, next to three in-memory
 * pipelines. fill binds every query to one company, branch, tax and period and drops the cached
 * summary. After that, section, adjustments, taxList and servicesRevenue read query rows into
 * plain structures, and summary combines totals, stored balances and adjustments once per fill.
 */
#include "fiscal/books/AssessmentBook.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalRules.h"
#include "framework/db/Statement.h"
#include "framework/report/Report.h"

#include <QHash>

namespace books {

// ---------------------------------------------------------------- descriptors

const BookKind &BookKind::of(BookKindId id)
{
    // The entries are in the order of BookKindId, because of() indexes this array by int(id).
    // Inserting a kind anywhere but at the end shifts every lookup.
    static const BookKind kinds[] = {
        {BookKindId::Icms, fiscal::taxtype::Icms, QStringLiteral("ICMS"), QStringLiteral("03"),
         QStringLiteral("Registro de ICMS"), QStringLiteral("Livro de Apuração do ICMS Modelo P9"),
         QStringLiteral("LIVRO DE REGISTROS DE APURACAO DO ICMS (MENSAL)"), QStringLiteral("RegICMSP9.rtm"),
         QStringLiteral("RegICMSP92.rtm"), QStringLiteral("plRegistroICMS"), SectionSource::CfopGroups,
         true, true, true, true, false, false, true},
        {BookKindId::Subst, fiscal::taxtype::Subst, QStringLiteral("ICMS SUBSTITUTO"), QStringLiteral("04"),
         QStringLiteral("Registro de ICMS SUBSTITUIDO"), QStringLiteral("Livro de Apuração do ICMS SUBSTITUIDO Modelo P9"),
         QStringLiteral("LIVRO DE REGISTROS DE APURACAO DO ICMS SUBST. (MENSAL)"), QStringLiteral("RegSUBSTP9.rtm"),
         QStringLiteral("RegSUBSTP92.rtm"), QStringLiteral("plRegistroICMS"), SectionSource::States,
         false, false, false, true, false, false, true, true},
        {BookKindId::Ipi, fiscal::taxtype::Ipi, QStringLiteral("IPI"), QStringLiteral("05"),
         QStringLiteral("Registro de IPI"), QStringLiteral("Livro de Apuração do IPI"),
         QStringLiteral("LIVRO DE REGISTROS DE APURACAO DO IPI (MENSAL)"), QStringLiteral("RegIPIP9.rtm"),
         QStringLiteral("RegIPIP92.rtm"), QStringLiteral("plRegistroICMS"), SectionSource::CfopGroups,
         false, false, false, true, false, false, true},
        {BookKindId::Grouped, fiscal::taxtype::Icms, QStringLiteral("ICMS"), QString(),
         QStringLiteral("Livro de Registro de ICMS Agrupado"), QStringLiteral("Livro de Registro de ICMS Agrupado"),
         QStringLiteral("LIVRO DE REGISTROS DE APURACAO DO ICMS (MENSAL)"), QStringLiteral("RegICMSP9Agrupado.rtm"),
         QStringLiteral("RegICMSP9Agrupado2.rtm"), QStringLiteral("plRegistroICMSAgrupado"), SectionSource::CfopGroups,
         false, false, false, false, true, false, true},
        {BookKindId::Special, fiscal::taxtype::Icms, QStringLiteral("ICMS"), QStringLiteral("06"),
         QStringLiteral("Livro Especial de Créditos Acumulados"), QStringLiteral("Livro Especial de Créditos Acumulados"),
         QString(), QStringLiteral("LivroEspCredito.rtm"), QString(), QStringLiteral("plRegistroICMS"),
         SectionSource::CfopGroups, false, false, false, true, false, true, false},
    };
    // There is no range check, so id must be one of the five kinds listed above.
    return kinds[int(id)];
}

// %1 is the kind's taxName, for example "ICMS SUBSTITUTO" for the substitution book.
QString BookKind::missingTaxMessage() const
{
    // Line feed before carriage return, as the message has always been written.
    return QStringLiteral("Não foi encontrado o imposto do tipo %1 na lista de impostos !\n\rVerifique no cadastro de regime tributário ")
        .arg(taxName);
}

// Accumulates the five money columns and leaves code untouched. section() uses it to build each
// group's sum from its rows.
void SectionRow::add(const SectionRow &r)
{
    contabil += r.contabil;
    base += r.base;
    imposto += r.imposto;
    isentas += r.isentas;
    outras += r.outras;
}

// ---------------------------------------------------------------- queries

namespace {

// The order matters: fill puts its values in this same order, so value i becomes column i of the
// master row and also the bound parameter named after field i.
const QStringList kRowFields = {QStringLiteral("GROUP"), QStringLiteral("Id_Empresa"), QStringLiteral("Id_Filial"),
                                QStringLiteral("Id_Imposto"), QStringLiteral("Dc_Periodo"), QStringLiteral("Dc_Exercicio"),
                                QStringLiteral("Dt_Inicial"), QStringLiteral("Dt_Final"), QStringLiteral("Id_Regime"),
                                QStringLiteral("Ano")};

// The per-code queries and the section totals share these sums and conditions, so the total covers
// the same rows as its groups and differs only in the CFOP filter.
const char *const kSums = "sum(cf_base) as cf_base, sum(cf_imposto) as cf_imposto, sum(cf_isentas) as cf_isentas, "
                          "sum(cf_outras) as cf_outras, sum(cf_contabil) as cf_contabil";
const char *const kConditions = "id_empresa=:id_empresa and id_filial=:id_filial and id_imposto=:id_imposto and "
                                "cf_exercicio >= :dt_inicial and cf_exercicio <= :dt_final and cf_periodo = :dc_periodo";

// The CFOP condition of a group (first digit) or of the section total (all three), with the
// patterns bound: "1.%" in the books, the two transfer codes x.601 and x.602 in the special book.
QString codeCondition(const QList<int> &digits, bool special)
{
    // For digits {1,2} in the books this gives "(id_codigo_fiscal like :cod1 or id_codigo_fiscal
    // like :cod2)". For {5} in the special book it gives "(id_codigo_fiscal = :cod5a or
    // id_codigo_fiscal = :cod5b)".
    QStringList parts;
    for (int d : digits) {
        if (special) {
            parts << QStringLiteral("id_codigo_fiscal = :cod%1a").arg(d) << QStringLiteral("id_codigo_fiscal = :cod%1b").arg(d);
        } else {
            parts << QStringLiteral("id_codigo_fiscal like :cod%1").arg(d);
        }
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

// The parameter names must match the ones codeCondition writes. For d=5 this binds cod5 to "5.%",
// or in the special book cod5a to "5.601" and cod5b to "5.602".
void bindCodes(BookQuery &q, const QList<int> &digits, bool special)
{
    for (int d : digits) {
        if (special) {
            q.setParam(QStringLiteral("cod%1a").arg(d), QStringLiteral("%1.601").arg(d));
            q.setParam(QStringLiteral("cod%1b").arg(d), QStringLiteral("%1.602").arg(d));
        } else {
            q.setParam(QStringLiteral("cod%1").arg(d), QStringLiteral("%1.%").arg(d));
        }
    }
}

// The IPI and substitution lines of contributors' documents booked in a range of days, their
// shares of the documents' values (IT_VALOR_CONTABIL, fiscal/core/datamodule/AccountingValue.h:
// nothing of an IPI inside the ICMS base) summed per CFOP:
// what a decêndio or fortnight of the ICMS book adds to its codes. The month totals keep the lines
// of a monthly IPI under the month alone, so the days are read from the documents.
QString periodExtraSql(bool entries)
{
    const QString header = entries ? QStringLiteral("lancamento_entrada") : QStringLiteral("lancamento_saida");
    const QString lines = entries ? QStringLiteral("item_lancamento_entrada") : QStringLiteral("item_lancamento_saida");
    const QString date = entries ? QStringLiteral("la_entrada") : QStringLiteral("la_saida");
    // The condition on r.re_contribuinte in the where clause keeps only documents whose
    // representative is marked 'S'.
    return QStringLiteral(
               "select i.id_codigo_fiscal, sum(coalesce(i.it_valor_contabil, 0)) as cf_contabil "
               "from %1 l join %2 i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
               "and i.id_lancamento = l.id_lancamento + 0 "
               "left join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
               "where l.id_empresa = :id_empresa and l.id_filial = :id_filial and "
               "l.%3 between :dt_periodo_inicial and :dt_periodo_final and "
               "(i.id_imposto = :id_imposto_ipi or i.id_imposto = :id_imposto_subst) and r.re_contribuinte = 'S' "
               "group by i.id_codigo_fiscal")
        .arg(header, lines, date);
}

// A query's pipeline takes its name with "pl" for "qry" (qryEntradaTotal: plEntradaTotal).
QString pipelineName(const QString &name)
{
    // The prefix test ignores case, so "QRYSaida" also becomes "plSaida". A name without the
    // prefix, such as "plSaida", is kept as it is, which lets query() accept either form.
    return name.startsWith(QLatin1String("qry"), Qt::CaseInsensitive) ? QStringLiteral("pl") + name.mid(3) : name;
}

} // namespace

AssessmentBookData::AssessmentBookData(const BookKind &kind, db::Connection &conn)
    : m_kind(kind), m_conn(conn)
{
    // The master row pipeline takes the kind's name and all of kRowFields. The exit and summary
    // pipelines carry only a GROUP column.
    m_row = std::make_unique<report::MemoryPipeline>(kind.masterPipeline, kRowFields);
    m_saida = std::make_unique<report::MemoryPipeline>(QStringLiteral("plRegistroSaida"), QStringList{QStringLiteral("GROUP")});
    m_resumo = std::make_unique<report::MemoryPipeline>(QStringLiteral("plResumoApuracao"), QStringList{QStringLiteral("GROUP")});
    const bool special = kind.specialCodes;

    // CFOP books get three per-digit queries per side (entries 1, 2, 3; exits 5, 6, 7) plus a
    // total over all three digits. section(), summary() and the calc fields below look them up by
    // exactly these names.
    if (kind.source == SectionSource::CfopGroups) {
        for (bool entries : {true, false}) {
            const QString view = entries ? QStringLiteral("rcf_entrada") : QStringLiteral("rcf_saida");
            const QList<int> digits = entries ? QList<int>{1, 2, 3} : QList<int>{5, 6, 7};
            for (int d : digits) {
                BookQuery *q = add((entries ? QStringLiteral("qryEntradaCodF_%1") : QStringLiteral("qrySaidaCodF_%1")).arg(d),
                                   QStringLiteral("select id_codigo_fiscal, %1 from %2 where %3 and %4 "
                                                  "group by id_empresa, id_filial, id_imposto, id_codigo_fiscal order by id_codigo_fiscal")
                                       .arg(QLatin1String(kSums), view, QLatin1String(kConditions), codeCondition({d}, special)));
                bindCodes(*q, {d}, special);
            }
            // The total has no group by, so it returns a single row, and section() and summary()
            // read row 0 of it.
            BookQuery *t = add(entries ? QStringLiteral("qryEntradaTotal") : QStringLiteral("qrySaidaTotal"),
                               QStringLiteral("select %1 from %2 where %3 and %4")
                                   .arg(QLatin1String(kSums), view, QLatin1String(kConditions), codeCondition(digits, special)));
            bindCodes(*t, digits, special);
        }
    } else {
        // The state-based book sums the contributor and non-contributor columns into ap_* aliases,
        // so section() reads the same names from the state rows and from the total.
        for (bool entries : {true, false}) {
            const QString view = entries ? QStringLiteral("apuracao_aliq_entrada") : QStringLiteral("apuracao_aliq_saida");
            const QString sums = QStringLiteral(
                "sum(ap_base_contribuinte+ap_base_ncontribuinte) as ap_base, "
                "sum(ap_imposto_contribuinte+ap_imposto_ncontribuinte) as ap_imposto, "
                "sum(ap_isentas_contribuinte+ap_isentas_ncontribuinte) as ap_isentas, "
                "sum(ap_outras_contribuinte+ap_outras_ncontribuinte) as ap_outras, "
                "sum(ap_valor_contabil_contribuinte+ap_valor_contabil_ncontribuinte) as ap_valor_contabil");
            const QString where = QStringLiteral("id_empresa=:id_empresa and id_filial =:id_filial and id_imposto=:id_imposto and "
                                                 "ap_exercicio >= :dt_inicial and ap_exercicio <= :dt_final and ap_periodo =:dc_periodo");
            add(entries ? QStringLiteral("qryEntrada") : QStringLiteral("qrySaida"),
                QStringLiteral("select id_uf, %1 from %2 where %3 group by id_empresa, id_filial, id_imposto, id_uf order by id_uf")
                    .arg(sums, view, where));
            add(entries ? QStringLiteral("qryEntradaTotal") : QStringLiteral("qrySaidaTotal"),
                QStringLiteral("select %1 from %2 where %3").arg(sums, view, where));
        }
    }
    // The grouped book gets neither query. For it, adjustments() returns default slots and
    // servicesRevenue() returns zero, because query() yields null.
    if (kind.id != BookKindId::Grouped) {
        add(QStringLiteral("qryOutros_Deb_Cre"),
            QStringLiteral("select * from sp_locate_outro_deb_cre( :id_empresa, :id_filial, :id_imposto, :dc_periodo, :dc_exercicio)"));
        // Only the ICMS and special books pass :ano to the other-revenue procedure.
        const bool withYear = kind.id == BookKindId::Icms || kind.id == BookKindId::Special;
        BookQuery *r = add(QStringLiteral("qryOutra_Receita"),
                           withYear ? QStringLiteral("select * from sp_locate_outra_receita( :id_empresa, :id_filial,  :dc_exercicio, :acumulado, :ano)")
                                    : QStringLiteral("select * from sp_locate_outra_receita( :id_empresa, :id_filial,  :dc_exercicio, :acumulado)"));
        // acumulado is bound once here, with the fixed value "N". fill binds the other parameters
        // on every print.
        r->setParam(QStringLiteral("acumulado"), QStringLiteral("N"));
    }
    // The substitution and grouped books get no balance query, so taxList() returns an empty list
    // for them.
    if (kind.id == BookKindId::Icms || kind.id == BookKindId::Special) {
        BookQuery *v = add(QStringLiteral("qryValor_Imposto"),
                           QStringLiteral("select * from sp_list_saldo_imposto( :id_empresa, :id_filial,  :id_regime, :dc_exercicio, :dt_final, :ret_zero)"));
        v->setParam(QStringLiteral("ret_zero"), QStringLiteral("N"));
    } else if (kind.id == BookKindId::Ipi) {
        // The five-argument call: PRET_ZERO takes its default "N".
        add(QStringLiteral("qryValor_Imposto"),
            QStringLiteral("select * from sp_list_saldo_imposto( :id_empresa, :id_filial,  :id_regime, :dc_exercicio, :dt_final)"));
    }

    // Only the ICMS and grouped books add the IPI and ST lines to their codes' accounting value.
    if (kind.id == BookKindId::Icms || kind.id == BookKindId::Grouped) {
        // The accounting value of a code adds the IPI and substitution lines of contributors'
        // documents of the same code: one grouped query per section, read once per print. So the
        // code's value is the documents' total (goods, IPI, ST and expenses) that the books of
        // entries and exits and the SINTEGRA file give, in the templates and the text pages alike.
        for (bool entries : {true, false}) {
            // This query covers the whole range of the book, from dt_inicial to dt_final, grouped
            // by code.
            BookQuery *c = add(entries ? QStringLiteral("qryCodigoFiscalEntrada") : QStringLiteral("qryCodigoFiscalSaida"),
                               QStringLiteral("select id_codigo_fiscal, sum(cf_contabil) as cf_contabil from %1 "
                                              "where id_empresa=:id_empresa and id_filial=:id_filial and "
                                              "(id_imposto=:id_imposto_ipi or id_imposto=:id_imposto_subst) and cf_contribuinte = 'S' and "
                                              "cf_exercicio >= :dt_inicial and cf_exercicio <= :dt_final group by id_codigo_fiscal")
                                   .arg(entries ? QStringLiteral("rcf_entrada") : QStringLiteral("rcf_saida")));
            const QStringList codeQueries = entries ? QStringList{QStringLiteral("qryEntradaCodF_1"), QStringLiteral("qryEntradaCodF_2"),
                                                                  QStringLiteral("qryEntradaCodF_3")}
                                                    : QStringList{QStringLiteral("qrySaidaCodF_5"), QStringLiteral("qrySaidaCodF_6"),
                                                                  QStringLiteral("qrySaidaCodF_7")};
            // A decêndio or a fortnight adds only the lines of its own days.
            BookQuery *days = add(entries ? QStringLiteral("qryCodigoFiscalEntradaDias") : QStringLiteral("qryCodigoFiscalSaidaDias"),
                                  periodExtraSql(entries));
            // The lambda captures this, so it reads m_params at the time the calc field is
            // evaluated, after fill. It picks the days query for a decêndio or fortnight and the
            // range query otherwise. It scans that query's rows for the code and returns zero when
            // the code is absent.
            auto extra = [this, c, days](const QString &code) {
                BookQuery *q = PeriodHasDays(m_params.periodKind) ? days : c;
                for (int r = 0; r < q->rowCount(); ++r)
                    if (q->at(r, QStringLiteral("ID_CODIGO_FISCAL")).toString() == code)
                        return q->money(r, QStringLiteral("CF_CONTABIL"));
                return Money();
            };
            for (const QString &name : codeQueries)
                query(name)->addCalcField(QStringLiteral("CF_CONTABIL_CALC"), [extra](const BookQuery &q, int row) {
                    const int code = q.fieldIndex(QStringLiteral("ID_CODIGO_FISCAL"));
                    const int contabil = q.fieldIndex(QStringLiteral("CF_CONTABIL"));
                    return QVariant::fromValue(MoneyOf(q.rawAt(row, contabil)) + extra(q.rawAt(row, code).toString()));
                });
            // The total is the sum of its codes, so it holds the book's period only.
            query(entries ? QStringLiteral("qryEntradaTotal") : QStringLiteral("qrySaidaTotal"))
                ->addCalcField(QStringLiteral("CF_CONTABIL_CALC"), [this, codeQueries](const BookQuery &, int) {
                    Money total;
                    for (const QString &name : codeQueries)
                        total += query(name)->sum(QStringLiteral("CF_CONTABIL_CALC"));
                    return QVariant::fromValue(total);
                });
        }
    }
}

AssessmentBookData::~AssessmentBookData() = default;

BookQuery *AssessmentBookData::add(const QString &name, const QString &sql)
{
    // Every query is stored and named as a pipeline, in the order of creation, which is also the
    // order in which addPipelines hands them to the report.
    m_queries.push_back(std::make_unique<BookQuery>(pipelineName(name), m_conn, sql));
    return m_queries.back().get();
}

BookQuery *AssessmentBookData::query(const QString &name) const
{
    const QString pl = pipelineName(name);
    for (const auto &q : m_queries)
        if (q->name().compare(pl, Qt::CaseInsensitive) == 0)
            return q.get();
    // Returns null for an unknown name. section() and summary() dereference the result without a
    // check, so they rely on the constructor having added that name for this book's kind.
    return nullptr;
}

void AssessmentBookData::addPipelines(report::Report *report)
{
    // The three fixed pipelines come first, then every query in constructor order.
    report->addPipeline(m_row.get());
    report->addPipeline(m_saida.get());
    report->addPipeline(m_resumo.get());
    for (const auto &q : m_queries)
        report->addPipeline(q.get());
}

void AssessmentBookData::fill(const BookParams &p)
{
    // Clearing the flag makes the next summary() call compute the figures for these parameters
    // instead of returning the previous print's result.
    m_params = p;
    m_summaryReady = false;
    // The values follow kRowFields: GROUP is null. Dc_Exercicio and Dt_Inicial both hold the start
    // date at midnight, Dt_Final holds the end date, and Ano becomes 1 January of the year.
    const QVariantList values = {QVariant(), p.empresa, p.filial, p.imposto, p.periodo, QDateTime(p.inicio, QTime(0, 0)),
                                 QDateTime(p.inicio, QTime(0, 0)), QDateTime(p.fim, QTime(0, 0)), p.regime,
                                 QDateTime(QDate(p.ano, 1, 1), QTime(0, 0))};
    m_row->clear();
    m_row->appendRow(values);
    QVariantMap row;
    // The field names double as parameter names, so the same map binds :id_empresa, :dc_periodo,
    // :dt_final and the rest in every query.
    for (int i = 0; i < kRowFields.size(); ++i)
        row.insert(kRowFields[i], values[i]);
    // Every query receives the full set of parameters, including the IPI and ST tax ids and the
    // period's first and last days that only some queries use.
    for (const auto &q : m_queries) {
        q->close();
        q->setParams(row);
        q->setParam(QStringLiteral("id_imposto_ipi"), p.impostoIpi);
        q->setParam(QStringLiteral("id_imposto_subst"), p.impostoSubst);
        const auto [first, last] = PeriodDays(p.inicio, p.periodKind, p.periodo);
        q->setParam(QStringLiteral("dt_periodo_inicial"), first);
        q->setParam(QStringLiteral("dt_periodo_final"), last);
    }
}

bool PeriodHasDays(QChar kind)
{
    // 'D' splits the month into three decêndios and 'Q' into two fortnights. Any other kind covers
    // the whole month.
    return kind == QLatin1Char('D') || kind == QLatin1Char('Q');
}

std::pair<QDate, QDate> PeriodDays(const QDate &month, QChar kind, const QString &periodo)
{
    // An invalid month falls back to a fixed date, so MonthComputationFor always receives a valid
    // one.
    const fiscal::MonthComputation m = fiscal::MonthComputationFor(month.isValid() ? month : QDate(2000, 1, 1), 0);
    // For a decêndio, "1" runs from the first day to decendio1, "2" from the following day to
    // decendio2, and any other value from the day after decendio2 to the month's last day.
    if (kind == QLatin1Char('D')) {
        if (periodo == QLatin1String("1"))
            return {m.inicial, m.decendio1};
        if (periodo == QLatin1String("2"))
            return {m.decendio1.addDays(1), m.decendio2};
        return {m.decendio2.addDays(1), m.final};
    }
    if (kind == QLatin1Char('Q'))
        return periodo == QLatin1String("1") ? std::pair{m.inicial, m.quinzena} : std::pair{m.quinzena.addDays(1), m.final};
    return {m.inicial, m.final};
}

Section AssessmentBookData::section(bool entries)
{
    Section s;
    // rowOf maps a query row onto SectionRow. State queries use the AP_* columns. CFOP queries
    // prefer CF_CONTABIL_CALC when the query has it (the ICMS and grouped books) and fall back to
    // CF_CONTABIL.
    auto rowOf = [&](BookQuery &q, int r, const QString &codeField) {
        const bool states = m_kind.source == SectionSource::States;
        SectionRow row;
        row.code = q.at(r, codeField).toString();
        // The codes' accounting value with the documents' IPI and ST where the book adds them.
        const QString contabil = states ? QStringLiteral("AP_VALOR_CONTABIL")
                                 : q.fieldIndex(QStringLiteral("CF_CONTABIL_CALC")) >= 0 ? QStringLiteral("CF_CONTABIL_CALC")
                                                                                         : QStringLiteral("CF_CONTABIL");
        row.contabil = q.money(r, contabil);
        row.base = q.money(r, states ? QStringLiteral("AP_BASE") : QStringLiteral("CF_BASE"));
        row.imposto = q.money(r, states ? QStringLiteral("AP_IMPOSTO") : QStringLiteral("CF_IMPOSTO"));
        row.isentas = q.money(r, states ? QStringLiteral("AP_ISENTAS") : QStringLiteral("CF_ISENTAS"));
        row.outras = q.money(r, states ? QStringLiteral("AP_OUTRAS") : QStringLiteral("CF_OUTRAS"));
        return row;
    };
    if (m_kind.source == SectionSource::CfopGroups) {
        // Each digit yields a group coded "1.0", "2.0" and so on, even when it has no rows.
        // hasRecords turns true as soon as any group has a row.
        for (int d : entries ? QList<int>{1, 2, 3} : QList<int>{5, 6, 7}) {
            BookQuery &q = *query((entries ? QStringLiteral("qryEntradaCodF_%1") : QStringLiteral("qrySaidaCodF_%1")).arg(d));
            SectionGroup g;
            g.code = QStringLiteral("%1.0").arg(d);
            for (int r = 0; r < q.rowCount(); ++r) {
                g.rows.push_back(rowOf(q, r, QStringLiteral("ID_CODIGO_FISCAL")));
                g.sum.add(g.rows.back());
            }
            s.hasRecords = s.hasRecords || !g.rows.empty();
            s.groups.push_back(std::move(g));
        }
    } else {
        // The state-based book has a single group with an empty code and one row per state.
        BookQuery &q = *query(entries ? QStringLiteral("qryEntrada") : QStringLiteral("qrySaida"));
        SectionGroup g;
        for (int r = 0; r < q.rowCount(); ++r) {
            g.rows.push_back(rowOf(q, r, QStringLiteral("ID_UF")));
            g.sum.add(g.rows.back());
        }
        s.hasRecords = !g.rows.empty();
        s.groups.push_back(std::move(g));
    }
    // The total is read only when some row exists; otherwise s.total keeps its default zeros. The
    // total row's code field name is empty.
    if (s.hasRecords) {
        BookQuery &t = *query(entries ? QStringLiteral("qryEntradaTotal") : QStringLiteral("qrySaidaTotal"));
        if (t.rowCount() > 0)
            s.total = rowOf(t, 0, QString());
    }
    return s;
}

AdjustmentSlots AssessmentBookData::adjustments()
{
    AdjustmentSlots a;
    BookQuery *q = query(QStringLiteral("qryOutros_Deb_Cre"));
    // A missing query, as for the grouped book, or a period with no adjustment row gives default,
    // empty slots.
    if (!q || q->rowCount() == 0)
        return a;
    // The special book reads its own columns. For slot 1, debits come from RDC_ESP_DESC_DEBITO1
    // and RDC_ESP_VAL_DEBITO1 instead of RDC_DESC_DEBITO1 and RDC_VAL_DEBITO1.
    const QString esp = m_kind.specialCodes ? QStringLiteral("ESP_") : QString();
    // Each of the four kinds has three numbered slots, 1 to 3, all read from the first row.
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        auto desc = [&](const char *kind) { return q->at(0, QStringLiteral("RDC_") + esp + QStringLiteral("DESC_") + QLatin1String(kind) + n).toString(); };
        auto val = [&](const char *kind) { return q->money(0, QStringLiteral("RDC_") + esp + QStringLiteral("VAL_") + QLatin1String(kind) + n); };
        a.descDebito[i] = desc("DEBITO");
        a.debito[i] = val("DEBITO");
        a.descEstornoCredito[i] = desc("ESTORNO_CREDITO");
        a.estornoCredito[i] = val("ESTORNO_CREDITO");
        a.descCredito[i] = desc("CREDITO");
        a.credito[i] = val("CREDITO");
        a.descEstornoDebito[i] = desc("ESTORNO_DEBITO");
        a.estornoDebito[i] = val("ESTORNO_DEBITO");
    }
    return a;
}

std::vector<TaxListRow> AssessmentBookData::taxList()
{
    std::vector<TaxListRow> list;
    BookQuery *q = query(QStringLiteral("qryValor_Imposto"));
    if (!q)
        return list;
    // One entry is made per row of the balance procedure, in the order the procedure returns them.
    for (int r = 0; r < q->rowCount(); ++r)
        list.push_back({q->at(r, QStringLiteral("IM_DESCRICAO")).toString(), q->at(r, QStringLiteral("DESC_PERIODO")).toString(),
                        q->money(r, QStringLiteral("AP_VALOR"))});
    return list;
}

Money AssessmentBookData::servicesRevenue()
{
    BookQuery *q = query(QStringLiteral("qryOutra_Receita"));
    if (!q || q->rowCount() == 0)
        return Money();
    // Adds the two service values of the first row; zero when the query is absent or returns
    // nothing.
    return q->money(0, QStringLiteral("ROR_VAL_SERVICO1")) + q->money(0, QStringLiteral("ROR_VAL_SERVICO2"));
}

Money AssessmentBookData::specialPreviousBalance()
{
    // The month before the book's: January takes 1 December of the year before. Every earlier
    // month counts, whatever the year it lies in.
    const QDate ref = m_params.inicio.addMonths(-1);
    // Each row gives one earlier month's special adjustments: credits plus debit reversals, and
    // debits plus credit reversals. coalesce makes empty columns count as zero.
    db::Statement q(m_conn, QStringLiteral(
        "select dc_exercicio, "
        "coalesce(dc_esp_val_credito1, 0) + coalesce(dc_esp_val_credito2, 0) + coalesce(dc_esp_val_credito3, 0) + "
        "coalesce(dc_esp_val_estorno_debito1, 0) + coalesce(dc_esp_val_estorno_debito2, 0) + coalesce(dc_esp_val_estorno_debito3, 0), "
        "coalesce(dc_esp_val_debito1, 0) + coalesce(dc_esp_val_debito2, 0) + coalesce(dc_esp_val_debito3, 0) + "
        "coalesce(dc_esp_val_estorno_credito1, 0) + coalesce(dc_esp_val_estorno_credito2, 0) + coalesce(dc_esp_val_estorno_credito3, 0) "
        "from outro_deb_cre where id_empresa = :id_empresa and id_filial = :id_filial and id_imposto = :id_imposto "
        "and dc_periodo = :dc_periodo and dc_exercicio <= :dc_exercicio order by dc_exercicio"));
    q.bind(QStringLiteral("id_empresa"), m_params.empresa);
    q.bind(QStringLiteral("id_filial"), m_params.filial);
    q.bind(QStringLiteral("id_imposto"), m_params.imposto);
    q.bind(QStringLiteral("dc_periodo"), m_params.periodo);
    q.bind(QStringLiteral("dc_exercicio"), ref);
    std::vector<SpecialMonth> months;
    // Because of the order by, the months reach CarriedSpecialBalance oldest first.
    for (q.open(); q.next();)
        months.push_back({q.value(0).toDate(), q.value(1).toMoney(), q.value(2).toMoney()});
    return CarriedSpecialBalance(months);
}

const AssessmentSummary &AssessmentBookData::summary(TsysDataModules_Fiscal &fiscal)
{
    // The result is cached until the next fill.
    if (m_summaryReady)
        return m_summary;
    SummaryInput in;
    in.adjustments = adjustments();
    const BookParams &p = m_params;
    // An empty period counts as "1", and only the first character of the period is passed on.
    const QChar periodo = p.periodo.isEmpty() ? QLatin1Char('1') : p.periodo.at(0);
    if (m_kind.specialCodes) {
        // The special book's lines come from the special adjustments alone.
        in.previousBalance = specialPreviousBalance();
    } else {
        const bool states = m_kind.source == SectionSource::States;
        const QString field = states ? QStringLiteral("AP_IMPOSTO") : QStringLiteral("CF_IMPOSTO");
        // The exits and entries take the tax column of the section totals, which every non-special
        // kind has.
        in.exits = query(QStringLiteral("qrySaidaTotal"))->money(0, field);
        in.entries = query(QStringLiteral("qryEntradaTotal"))->money(0, field);
        // The previous balance comes from the stored balance of the same tax and period, not from
        // the queries.
        const TsysDataModules_Fiscal::SaldoImposto stored =
            fiscal.Get_SaldoImposto(p.empresa, p.filial, p.imposto, p.inicio, p.periodKind, periodo);
        in.previousBalance = stored.saldoAnterior;
        // The ST formula credits only some of the entries: the book prints its result.
        if (m_kind.assessedFigures
            && fiscal.Get_SituacaoImposto(p.empresa, p.filial, p.imposto, p.inicio, periodo) == QLatin1Char('2'))
            in.assessed = SummaryInput::Assessed{stored.valor, stored.saldo};
        // Only kinds flagged for a deduction fetch one. The others leave hasDeduction false.
        if (m_kind.deduction) {
            in.hasDeduction = true;
            in.deduction = fiscal.Get_Abatimento(p.empresa, p.filial, p.imposto, p.inicio, periodo).valor;
        }
    }
    m_summary = AssessmentSummary::compute(in);
    m_summaryReady = true;
    return m_summary;
}

} // namespace books
