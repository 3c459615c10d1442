/*
 * Collects the single record behind the Simples Nacional conference and prints it. GatherSimples
 * reads the month's assessment tables, the branch's Simples settings and the company's branches.
 * It then reads exit totals and other revenue for each month of the revenue window and folds
 * everything into a SimplesRecord, with moneyOf, Rows and otherRevenueOf serving only that
 * gathering. TRpt_SuperSimples keeps an in-memory table with one field per figure. Its
 * PrepareReport empties the table, appends one row built from GatherSimples and posts it before
 * the base class prints.
 */
#include "fiscal/reports/SimplesConference.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalRules.h"
#include "fiscal/reports/ListingRules.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/db/Statement.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace listings {

namespace {

// An invalid or null result counts as zero. A value already held as Money is taken as is, and
// anything else is parsed from its text.
Money moneyOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Money();
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>();
    return Money::parse(v.toString());
}

// Binds and opens the statement in the constructor, so reading can start with next() straight
// away. Text values are trimmed, so a padded 'S ' still compares equal to 'S'.
struct Rows
{
    Rows(db::Connection &conn, const QString &sql, const QList<QPair<QString, db::Value>> &params)
        : st(conn, sql)
    {
        for (const auto &[name, value] : params)
            st.bind(name, value);
        st.open();
    }
    bool next() { return st.next(); }
    Money money(const char *field) const { return st.value(QString::fromLatin1(field)).toMoney(); }
    QString text(const char *field) const { return st.value(QString::fromLatin1(field)).toString().trimmed(); }
    db::Statement st;
};

// The other-revenue figures of a month summed over the company's branches.
struct OtherRevenue
{
    Money services, returns, financial, fixedAssets, nonTaxedReturns;
};

// Only branches for which Existe_OutraReceita reports a record add anything. For those, the output
// fields are read from spLocateOutraReceita right after the check, so the two calls belong
// together for each branch. If no branch has a record, every figure stays zero.
OtherRevenue otherRevenueOf(TsysDataModules_Fiscal &fiscal, int company, const QList<int> &branches,
                            const QDate &month)
{
    OtherRevenue r;
    for (int branch : branches) {
        if (!fiscal.Existe_OutraReceita(company, branch, month, false))
            continue;
        StoredProc &p = fiscal.spLocateOutraReceita();
        auto out = [&p](const char *name) { return moneyOf(GetProcResult(p, QString::fromLatin1(name), QVariant())); };
        // Both service fields are added, so 100 and 50 in one branch plus 30 in another give 180.
        r.services += out("OR_VAL_SERVICO1") + out("OR_VAL_SERVICO2");
        r.returns += out("OR_VAL_DEVOLUCAO_VENDA");
        r.financial += out("OR_VAL_RECEITA_FINANCEIRA");
        r.fixedAssets += out("OR_VALOR_IMOBILIZADO");
        r.nonTaxedReturns += out("OR_VAL_DEVOLUCAO_VENDA_N_TRIB");
    }
    return r;
}

} // namespace

// The sales, services and exempt sums cover every branch of the company. The assessed tax and the
// annex settings are the chosen branch's alone.
SimplesRecord GatherSimples(TsysDataModules_Fiscal &fiscal, db::Connection &conn, int company, int branch,
                            const QDate &monthStart)
{
    SimplesRecord rec;
    // D is day 1 of monthStart's month whatever day is passed, and end is that month's last day. A
    // date in a 30-day month gives day 1 to day 30.
    const QDate D(monthStart.year(), monthStart.month(), 1);
    const QDate end = D.addDays(D.daysInMonth() - 1);
    const QList<QPair<QString, db::Value>> period{{QStringLiteral("e"), company},
                                                 {QStringLiteral("exeini"), D},
                                                 {QStringLiteral("exefim"), end}};
    const QString where = QStringLiteral(" where id_empresa = :e and ap_exercicio >= :exeini and ap_exercicio <= :exefim");

    // Sales of the month, every branch, split by substitution of each tax.
    {
        // Each tax sends AP_VALOR either to its substituted bucket or to its total bucket. A row
        // of 1000 with only AP_SUB_ICMS 'S' adds 1000 to subIcms, totalPis, totalCofins, totalIpi
        // and totalVendas. Until the return adjustments at the end, subX plus totalX therefore
        // equals totalVendas for every tax.
        Rows q(conn, QStringLiteral("select * from apuracao_imposto_mes") + where, period);
        while (q.next()) {
            const Money v = q.money("AP_VALOR");
            (q.text("AP_SUB_ICMS") == QLatin1String("S") ? rec.subIcms : rec.totalIcms) += v;
            (q.text("AP_SUB_PIS") == QLatin1String("S") ? rec.subPis : rec.totalPis) += v;
            (q.text("AP_SUB_COFINS") == QLatin1String("S") ? rec.subCofins : rec.totalCofins) += v;
            (q.text("AP_SUB_IPI") == QLatin1String("S") ? rec.subIpi : rec.totalIpi) += v;
            rec.isentasIcms += q.money("AP_ISENTAS");
            rec.totalVendas += v;
        }
    }
    {
        // Only the services' exempt amount is needed here, and the aggregate returns at most one
        // row.
        Rows q(conn, QStringLiteral("select sum(ap_isentas) as ap_isentas from apuracao_servico") + where, period);
        if (q.next())
            rec.isentasIss = q.money("AP_ISENTAS");
    }
    {
        // Services are split by ISS withholding, and every row also counts in totalServico
        // whichever side it falls on.
        Rows q(conn, QStringLiteral("select * from apuracao_servico_retencao") + where, period);
        while (q.next()) {
            const Money v = q.money("AP_VALOR");
            (q.text("AP_RETENCAO_ISS") == QLatin1String("S") ? rec.servicoRetido : rec.servicoProprio) += v;
            rec.totalServico += v;
        }
    }
    rec.receitaBrutaMes = rec.totalServico + rec.totalVendas;

    // The tax already assessed is read for the chosen branch only, at the exercise date D exactly
    // rather than over the month's range.
    const int simples = fiscal.GetImpostoByTipo(fiscal::taxtype::SimplesNacional);
    {
        Rows q(conn, QStringLiteral("select sum(ap_valor) as valor from apuracao_imposto where id_empresa = :e"
                                    " and id_filial = :filial and id_imposto = :id_imposto and ap_exercicio = :exercicio"),
               {{QStringLiteral("e"), company}, {QStringLiteral("filial"), branch},
                {QStringLiteral("id_imposto"), simples}, {QStringLiteral("exercicio"), D}});
        if (q.next())
            rec.valorSuperSimples = q.money("VALOR");
    }

    QDate opening;
    {
        // The annex, the accumulated payroll and the opening date come from the branch's row for
        // D. When there is no row, opening stays a null QDate and the record keeps its defaults.
        Rows q(conn, QStringLiteral("select rfl_anexo_simples, rfl_acumulado_folha, rfl_exercicio_abertura"
                                    " from sp_locate_filial(:e, :filial, :exercicio, 'N')"),
               {{QStringLiteral("e"), company}, {QStringLiteral("filial"), branch}, {QStringLiteral("exercicio"), D}});
        if (q.next()) {
            rec.anexo = ListingRules::AnnexCaption(q.text("RFL_ANEXO_SIMPLES"));
            rec.acumuladoFolha = q.money("RFL_ACUMULADO_FOLHA");
            opening = q.st.value(QStringLiteral("RFL_EXERCICIO_ABERTURA")).toDate();
        }
    }
    QList<int> branches;
    {
        // The company's branches active at D, in ascending order, are the set over which other
        // revenue is summed below.
        Rows q(conn, QStringLiteral("select rid_filial from sp_locate_filiais(:exercicio) where rid_empresa = :e"
                                    " order by rid_filial"),
               {{QStringLiteral("exercicio"), D}, {QStringLiteral("e"), company}});
        while (q.next())
            branches << int(q.st.value(0).toInt());
    }

    // Gross revenue of the last twelve months, over the window the opening leaves.
    const ListingRules::SimplesWindow window = ListingRules::SimplesRevenueWindow(D, opening);
    // The exits lookup runs only if an ICMS tax exists. Otherwise each month's exits stay
    // default-constructed.
    const int icms = fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
    QList<Money> revenues;
    OtherRevenue last;
    // last is overwritten on every pass, so after the loop it holds the window's final month.
    // Financial revenue and fixed assets are reported from that month alone, not summed. With a
    // window of zero months both stay zero.
    for (int i = 0; i < window.months; ++i) {
        const QDate month = window.first.addMonths(i);
        TsysDataModules_Fiscal::Totais exits;
        if (icms > 0)
            exits = fiscal.Total_Acf(company, 0, icms, fiscal::mvSaida, QStringLiteral("000307"), month,
                                     fiscal::RegionsStateOtherAbroad, false, QLatin1Char('1'));
        // Each month counts its own services (zero when it has none), never the chosen month's.
        last = otherRevenueOf(fiscal, company, branches, month);
        // The per-month formula lives in ListingRules. It receives that month's services, ICMS
        // exit base, exempt and other amounts, financial revenue and returns.
        revenues << ListingRules::SimplesMonthRevenue(last.services, exits.base, exits.isentas, exits.outras,
                                                      last.financial, last.returns);
    }
    rec.receitaBruta12Meses = ListingRules::TwelveMonthRevenue(window, revenues);
    rec.valorReceitaFinanceira = last.financial;
    rec.valorImobilizado = last.fixedAssets;

    // The returns of the chosen month adjust the ICMS figures. For example, totalIcms 10000,
    // returns 500 and non-taxed returns 200 give 10000 - 500 + 200 = 9700, and subIcms drops by
    // 200.
    const OtherRevenue chosen = otherRevenueOf(fiscal, company, branches, D);
    rec.subIcms -= chosen.nonTaxedReturns;
    rec.totalIcms = rec.totalIcms - chosen.returns + chosen.nonTaxedReturns;
    return rec;
}

} // namespace listings

// The record travels as a one-row MemoryDataSet whose field names the template reads. The
// general-parameter table is a second pipeline next to it.
TRpt_SuperSimples::TRpt_SuperSimples(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setWindowTitle(QStringLiteral("Conferência Simples Nacional"));
    def_labComentario->setText(
        QStringLiteral("Listagem Conferencial da Apuração do imposto Super Simples (Simples Nacional)"));
    def_labComentario->setWordWrap(true);
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o mês para a apuração e clique em 'Impirmir'."));
    rgTipoRel->setVisible(false);
    clientLayout->addStretch(1);
    // Picking a start month copies its index into the end-month combo, which keeps the selection
    // to a single month.
    connect(def_cboMes, &QComboBox::currentIndexChanged, this, [this] { def_cboMesChange(); });

    TableApuracao = new MemoryDataSet(this);
    TableApuracao->setObjectName(QStringLiteral("TableApuracao"));
    for (const char *f : {"TOTAL_VENDAS", "TOTAL_SERVICO", "SUB_ICMS", "SUB_PIS", "SUB_COFINS", "SUB_IPI", "TOTAL_ICMS",
                          "TOTAL_PIS", "TOTAL_COFINS", "TOTAL_IPI", "TOTAL_ISENTAS_ICMS", "TOTAL_ISENTAS_ISS"})
        TableApuracao->addField(QString::fromLatin1(f), FieldType::Currency);
    TableApuracao->addField(QStringLiteral("ANEXO"), FieldType::String, 30);
    for (const char *f : {"RECEITA_BRUTA_ULT_12MESES", "RECEITA_BRUTA_MES", "SERVICO_RETIDO", "SERVICO_PROPRIO",
                          "ACUMULADO_FOLHA", "VALOR_SUPER_SIMPLES", "VALOR_IMOBILIZADO", "VALOR_RECEITA_FINANCEIRA"})
        TableApuracao->addField(QString::fromLatin1(f), FieldType::Currency);
    TableApuracao->open();
    ppDBApuracao = std::make_unique<report::DataSetPipeline>(QStringLiteral("ppDBApuracao"), TableApuracao);
    ppDBPercentuais = std::make_unique<books::BookQuery>(QStringLiteral("ppDBPercentuais"), Env.dm->conn(),
                                                         QStringLiteral("select * from parametro_geral"));

    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("ConfSuperSimples.rtm"));
    AddBaseBindings(ppReport1);
    ppReport1->addPipeline(ppDBApuracao.get());
    ppReport1->addPipeline(ppDBPercentuais.get());
    SetReport(ppReport1);
}

TRpt_SuperSimples::~TRpt_SuperSimples() = default;

void TRpt_SuperSimples::def_cboMesChange()
{
    def_cboMesFinal->setCurrentIndex(def_cboMes->currentIndex());
}

void TRpt_SuperSimples::PrepareReport()
{
    // StartDate() is passed as the month start, and GatherSimples moves it to day 1 in any case.
    const listings::SimplesRecord r = listings::GatherSimples(*Env.fiscal, Env.dm->conn(), Env.ctl->Empresa,
                                                              Env.ctl->Estabelecimento, StartDate());
    // Emptying the table before appending keeps exactly one record per print, however many times
    // the report is run.
    TableApuracao->emptyTable();
    TableApuracao->append();
    // Each name must match a field added in the constructor, since values are located by name.
    auto set = [this](const char *f, const QVariant &v) { TableApuracao->fieldByName(QString::fromLatin1(f)).setValue(v); };
    auto m = [](Money v) { return QVariant::fromValue(v); };
    set("TOTAL_VENDAS", m(r.totalVendas));
    set("TOTAL_SERVICO", m(r.totalServico));
    set("SUB_ICMS", m(r.subIcms));
    set("SUB_PIS", m(r.subPis));
    set("SUB_COFINS", m(r.subCofins));
    set("SUB_IPI", m(r.subIpi));
    set("TOTAL_ICMS", m(r.totalIcms));
    set("TOTAL_PIS", m(r.totalPis));
    set("TOTAL_COFINS", m(r.totalCofins));
    set("TOTAL_IPI", m(r.totalIpi));
    set("TOTAL_ISENTAS_ICMS", m(r.isentasIcms));
    set("TOTAL_ISENTAS_ISS", m(r.isentasIss));
    set("RECEITA_BRUTA_MES", m(r.receitaBrutaMes));
    set("RECEITA_BRUTA_ULT_12MESES", m(r.receitaBruta12Meses));
    set("SERVICO_RETIDO", m(r.servicoRetido));
    set("SERVICO_PROPRIO", m(r.servicoProprio));
    set("ACUMULADO_FOLHA", m(r.acumuladoFolha));
    set("VALOR_SUPER_SIMPLES", m(r.valorSuperSimples));
    set("ANEXO", r.anexo);
    set("VALOR_RECEITA_FINANCEIRA", m(r.valorReceitaFinanceira));
    set("VALOR_IMOBILIZADO", m(r.valorImobilizado));
    // The row is posted before the base PrepareReport so that the pipeline sees the new values.
    // ppDBPercentuais is closed at the same point.
    TableApuracao->post();
    ppDBPercentuais->close();
    TRpt_Registro::PrepareReport();
}
