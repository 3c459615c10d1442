/*
 * Builds and prints the service payments conference. ServicePaymentsStatement turns the screen's
 * options into a master query with one row per paid instalment. ServicePaymentLinesStatement is
 * the detail query, and the report runs it once for each master row, using that row's keys as
 * parameters. The constructor wires the report, its two pipelines and its print handlers.
 * PrepareReport fills m_rows, which the master pipeline reads, just before printing. The person
 * picker is created on the first click of btnRepresentante and released when the form closes, and
 * Options reads its keys only while it exists.
 */
#include "fiscal/reports/ServicePaymentsConference.h"

#include "fiscal/reports/ConferenceReport.h"

#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"
#include "framework/report/Report.h"
#include "framework/report/ReportEngine.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace conference {

// Each document is joined to its person, its instalments and the person's municipality, so a
// document with three instalments paid in the range yields three rows. Because the joins are inner
// joins, a document whose person or municipality has no matching row is left out entirely.
BoundQuery ServicePaymentsStatement(const ServicePaymentOptions &o)
{
    QStringList l{
        QStringLiteral("select"),
        QStringLiteral("Lancamento_Servico.ID_EMPRESA,"),
        QStringLiteral("Lancamento_Servico.ID_FILIAL,"),
        QStringLiteral("Lancamento_Servico.ID_LANCAMENTO,"),
        QStringLiteral("Lancamento_Servico.LA_NOTA_FISCAL_INICIAL,"),
        QStringLiteral("Lancamento_Servico.LA_NOTA_FISCAL_FINAL,"),
        QStringLiteral("Lancamento_Servico.LA_ESPECIE,"),
        QStringLiteral("Lancamento_Servico.LA_SERIE,"),
        QStringLiteral("Lancamento_Servico.ID_REPRESENTANTE,"),
        QStringLiteral("Lancamento_Servico.LA_Saida,"),
        QStringLiteral("Lancamento_Servico.LA_VALOR_CONTABIL,"),
        QStringLiteral("Lancamento_Servico.LA_TIPO,"),
        QStringLiteral("Lancamento_Servico.LA_TIPO_NOTA,"),
        QStringLiteral("Lancamento_Servico.LA_SITUACAO,"),
        QStringLiteral("Representante.Re_Razao_Social,"),
        QStringLiteral("Municipio.Id_Uf,"),
        QStringLiteral("Parcela_Servico.PR_PAGAMENTO,"),
        QStringLiteral("Parcela_Servico.PR_VALOR"),
        QStringLiteral("from Lancamento_Servico"),
        QStringLiteral("inner join Representante on"),
        QStringLiteral("(Representante.Id_Empresa = Lancamento_Servico.Id_Empresa and Representante.Id_Representante = "
                       "Lancamento_Servico.Id_Representante)"),
        QStringLiteral("inner join Parcela_Servico on"),
        QStringLiteral("(Parcela_Servico.Id_Empresa = Lancamento_Servico.Id_Empresa and Parcela_Servico.Id_Filial = "
                       "Lancamento_Servico.Id_Filial and Parcela_Servico.Id_Lancamento = Lancamento_Servico.Id_Lancamento)"),
        QStringLiteral("inner join Municipio on"),
        QStringLiteral("(Municipio.Id_Municipio = Representante.Id_Municipio)"),
        QStringLiteral("where"),
        QStringLiteral("(Lancamento_Servico.ID_EMPRESA =:ID_EMPRESA) AND"),
        QStringLiteral("(Lancamento_Servico.ID_FILIAL  =:ID_FILIAL)  AND"),
        QStringLiteral("(Parcela_Servico.PR_PAGAMENTO >=:DT_INICIAL) AND"),
        QStringLiteral("(Parcela_Servico.PR_PAGAMENTO <=:DT_FINAL)")};
    // Each key must match a :NAME placeholder in the text above. The company, branch and both
    // dates are passed as values in p and never spliced into the SQL string.
    QVariantMap p{{QStringLiteral("ID_EMPRESA"), o.company}, {QStringLiteral("ID_FILIAL"), o.branch},
                  {QStringLiteral("DT_INICIAL"), o.start}, {QStringLiteral("DT_FINAL"), o.end}};
    // The persons picked, each a bound parameter.
    AddFilterGroup(l, p, o.persons, QStringLiteral("(Lancamento_Servico.ID_REPRESENTANTE ="), QStringLiteral("PESSOA"));
    // The order clause is appended after AddFilterGroup, so any person condition ends up inside
    // the where clause rather than after order by.
    l << QStringLiteral("order by") << QStringLiteral("Parcela_Servico.ID_EMPRESA,") << QStringLiteral("Parcela_Servico.ID_FILIAL,")
      << QStringLiteral("Parcela_Servico.PR_PAGAMENTO,") << QStringLiteral("Lancamento_Servico.LA_ESPECIE,")
      << QStringLiteral("Lancamento_Servico.LA_SERIE,") << QStringLiteral("Lancamento_Servico.LA_NOTA_FISCAL_INICIAL");
    // The fragments are joined with newlines. This keeps each trailing keyword such as AND or on
    // apart from the next fragment, so the fragments need no padding spaces.
    return {l.join(QLatin1Char('\n')), p};
}

// The returned parameter map is empty on purpose. ID_EMPRESA, ID_FILIAL and ID_LANCAMENTO come
// from the master row through the item pipeline's link map in the constructor.
BoundQuery ServicePaymentLinesStatement()
{
    const QStringList l{
        QStringLiteral("select"),
        QStringLiteral("   Item_Lancamento_Servico.ID_EMPRESA ,"),
        QStringLiteral("   Item_Lancamento_Servico.ID_FILIAL ,"),
        QStringLiteral("   Item_Lancamento_Servico.ID_LANCAMENTO ,"),
        QStringLiteral("   Item_Lancamento_Servico.ID_IMPOSTO ,"),
        QStringLiteral("   IT_ALIQUOTA ,"),
        QStringLiteral("   IT_VALOR_BASE ,"),
        QStringLiteral("   IT_VALOR_IMPOSTO ,"),
        QStringLiteral("   IT_VALOR_ISENTAS ,"),
        QStringLiteral("   IT_VALOR_OUTRAS ,"),
        QStringLiteral("   IT_OBSERVACAO, "),
        QStringLiteral("   Imposto.IM_DESCRICAO,"),
        QStringLiteral("   Imposto.IM_TITULO"),
        QStringLiteral("   from Item_Lancamento_Servico"),
        QStringLiteral("   inner join imposto on (Imposto.ID_IMPOSTO=Item_Lancamento_Servico.ID_IMPOSTO)"),
        QStringLiteral("   where"),
        QStringLiteral("   Item_Lancamento_Servico.ID_EMPRESA=:ID_EMPRESA AND"),
        QStringLiteral("   Item_Lancamento_Servico.ID_FILIAL =:ID_FILIAL AND"),
        QStringLiteral("   Item_Lancamento_Servico.ID_LANCAMENTO=:ID_LANCAMENTO"),
        QStringLiteral("   order by Imposto.IM_TITULO, IT_ALIQUOTA")};
    return {l.join(QLatin1Char('\n')), {}};
}

} // namespace conference

using namespace conference;


TRpt_ConfPagServicos::TRpt_ConfPagServicos(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setObjectName(QStringLiteral("Rpt_ConfPagServicos"));
    setWindowTitle(QStringLiteral("Conferência de Pagamento de Serviços"));
    def_labComentario->setText(QStringLiteral("Conferência de pagamento de lancamentos Fiscais de Serviço"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o período para o relatório e clique em 'Imprimir'."));
    // The base form's month box and report-type choice are hidden because this report filters only
    // by the payment-date period added below.
    def_GroupBoxMes->setVisible(false);
    rgTipoRel->setVisible(false);

    AddPeriodBox(OptionsRow, per_Inicial, per_Final);
    auto *gbSel = new QGroupBox(QStringLiteral("Seleção"), clientArea);
    auto *sl = new QHBoxLayout(gbSel);
    btnRepresentante = new QPushButton(QStringLiteral("Pessoa..."), gbSel);
    btnRepresentante->setObjectName(QStringLiteral("btnRepresentante"));
    sl->addWidget(btnRepresentante);
    // Index 1 makes the selection group the second widget in OptionsRow.
    OptionsRow->insertWidget(1, gbSel);
    AddTemplateBox(this, clientLayout, 1, QStringLiteral("Modelo de Conferência"), RptName, btnRptName, QString());
    clientLayout->addStretch(1);
    connect(btnRepresentante, &QPushButton::clicked, this, [this] { btnRepresentanteClick(); });

    db::Connection &conn = Env.dm->conn();
    // The picker query is created once and given a new company parameter on each click. Its
    // re_tipo filter keeps only persons of types '0' and '2'.
    qryRepresentante = new SqlQuery(&conn, this);
    qryRepresentante->setSql(QStringLiteral("select id_empresa, id_representante,re_razao_social, re_tipo, re_cgc,re_cpf\n"
                                            " from \nrepresentante \nwhere \nid_empresa =:id_empresa and\n"
                                            "re_tipo in ('0','2')\norder by id_empresa, re_razao_social"));

    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("ConfServicoPag.rtm"));
    AddBaseBindings(ppReport1);
    // The column list is taken from SQL built with the options as they stand in the constructor,
    // which is only used to learn the columns. The pipeline is handed m_rows, which PrepareReport
    // refills before each print.
    m_master = std::make_unique<RowsPipeline>(QStringLiteral("plServico"),
                                              ColumnsOf(conn, ServicePaymentsStatement(Options()).sql), m_rows);
    // The item pipeline fetches lazily. For every link map the master row supplies, it runs the
    // lines statement on Env.dm->conn() and keeps only the rows.
    m_item = std::make_unique<report::FetchPipeline>(
        QStringLiteral("plItem"), ColumnsOf(conn, ServicePaymentLinesStatement().sql), [this](const QVariantMap &link) {
            return RunQuery(Env.dm->conn(), ServicePaymentLinesStatement(), link).rows;
        });
    ppReport1->addPipeline(m_master.get());
    ppReport1->addPipeline(m_item.get());
    // Both date handlers read the editors at print time, not when they are registered. Each pair
    // of template names therefore prints the same start or end date.
    auto startDate = [this](report::ReportEvent &ev) { ev.value = per_Inicial->date(); };
    auto endDate = [this](report::ReportEvent &ev) { ev.value = per_Final->date(); };
    ppReport1->addHandler(QStringLiteral("ppVariable1Calc"), startDate);
    ppReport1->addHandler(QStringLiteral("CalcDataInicial"), startDate);
    ppReport1->addHandler(QStringLiteral("ppVariable2Calc"), endDate);
    ppReport1->addHandler(QStringLiteral("CalcDataFinal"), endDate);
    // The note kind and situation of the row printing; an unknown code prints blank rather than
    // the previous row's text.
    ppReport1->addHandler(QStringLiteral("lbTpNFPrint"), [](report::ReportEvent &ev) {
        // The handler does nothing when the plServico pipeline or the component is missing, so a
        // template without these labels still prints.
        if (report::Pipeline *p = ev.pipeline(QStringLiteral("plServico")); p && ev.component)
            ev.component->text = NoteTypeText(p->value(QStringLiteral("LA_TIPO_NOTA")).toString());
    });
    ppReport1->addHandler(QStringLiteral("lbSituacaoPrint"), [](report::ReportEvent &ev) {
        if (report::Pipeline *p = ev.pipeline(QStringLiteral("plServico")); p && ev.component)
            ev.component->text = SituationText(p->value(QStringLiteral("LA_SITUACAO")).toString());
    });
    // The report is handed to the base form only after all its pipelines and handlers are in
    // place.
    SetReport(ppReport1);
    // RptName starts as the reports-folder path of ConfServicoPag.rtm. PrepareReport later
    // switches the report to whatever path the field holds at that moment.
    RptName->setText(reportsFolder() + QStringLiteral("ConfServicoPag.rtm"));
}

TRpt_ConfPagServicos::~TRpt_ConfPagServicos() = default;

// Company and branch come from the environment's current control, and the dates come from the two
// period editors.
ServicePaymentOptions TRpt_ConfPagServicos::Options() const
{
    ServicePaymentOptions o;
    o.company = Env.ctl->Empresa;
    o.branch = Env.ctl->Estabelecimento;
    o.start = per_Inicial->date();
    o.end = per_Final->date();
    // A picker never opened adds no condition.
    if (FSelRepresentante)
        o.persons = FSelRepresentante->SelectedKeys();
    return o;
}

void TRpt_ConfPagServicos::PrepareReport()
{
    // The master query runs before the base PrepareReport so that the rows exist when printing
    // starts. Each run replaces the previous rows entirely.
    m_rows = RunQuery(Env.dm->conn(), ServicePaymentsStatement(Options()));
    // Print and preview both take the template named in RptName.
    ppReport1->setTemplateFileName(RptName->text());
    TRpt_Registro::PrepareReport();
}

void TRpt_ConfPagServicos::btnRepresentanteClick()
{
    // The query is closed first so that the new company parameter is used when the picker reopens
    // it.
    qryRepresentante->close();
    qryRepresentante->setParam(QStringLiteral("id_empresa"), db::Value(int(Env.ctl->Empresa)));
    // The picker is keyed on ID_REPRESENTANTE and lists the code and the corporate name of each
    // person.
    PrepareSelMany(FSelRepresentante, qryRepresentante, QStringLiteral("ID_REPRESENTANTE"),
                   QStringLiteral("ID_REPRESENTANTE;RE_RAZAO_SOCIAL"));
    // When ShowPicker is set, the picker is handed to it instead of running its modal exec.
    if (ShowPicker)
        ShowPicker(*FSelRepresentante);
    else
        FSelRepresentante->exec();
}

// The picker and its selection are dropped only after the base class has accepted the close. A
// refused close keeps the picked persons for the next print.
void TRpt_ConfPagServicos::closeEvent(QCloseEvent *e)
{
    TRpt_Registro::closeEvent(e);
    if (e->isAccepted())
        FSelRepresentante.reset();
}
