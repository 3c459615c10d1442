/*
 * Builds the three template-only listing screens. Each constructor hides the text-mode and
 * report-type choices, creates its report on its template and registers the memory tables and
 * queries that the template reads. PrepareReport refills those sources, or sets their parameters,
 * from the working company and branch and the chosen period, then calls
 * TRpt_Registro::PrepareReport. TRpt_OutrasReceitas and TRpt_Apuracao share the other-revenue
 * table and its filling, so both templates see the same 22 columns in the same order. The annual
 * screen replaces the month choice with a year list and reads the chosen year only when printing.
 */
#include "fiscal/books/ListingScreens.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/report/Pipeline.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

using namespace books;

namespace {

// Column names of the other-revenue table, in the order in which FillOtherRevenuePipeline appends
// each row's 22 values. Rows are matched to columns by position, so a name added or moved here
// must be matched there.
const QStringList kOtherRevenueFields = {
    QStringLiteral("RID_EMPRESA"), QStringLiteral("RID_FILIAL"), QStringLiteral("ROR_EXERCICIO"),
    QStringLiteral("ROR_PER_MERCADORIA"), QStringLiteral("ROR_PER_COMBUSTIVEL"), QStringLiteral("ROR_PER_SERVICO1"),
    QStringLiteral("ROR_PER_SERVICO2"), QStringLiteral("ROR_VAL_MERCADORIA"), QStringLiteral("ROR_VAL_COMBUSTIVEL"),
    QStringLiteral("ROR_VAL_SERVICO1"), QStringLiteral("ROR_VAL_SERVICO2"), QStringLiteral("ROR_PER_OUTRAS_RECEITAS"),
    QStringLiteral("ROR_VAL_OUTRAS_RECEITAS"), QStringLiteral("ROR_VAL_RECEITA_FINANCEIRA"),
    QStringLiteral("ROR_VAL_DEVOLUCAO_VENDA"), QStringLiteral("ROR_VAL_DEVOLUCAO_COMPRA"), QStringLiteral("ROR_RECEITA"),
    QStringLiteral("ROR_LUCRO"), QStringLiteral("ROR_ACUMULADO"), QStringLiteral("ROR_VAL_IRRF"), QStringLiteral("Mes"),
    QStringLiteral("VALOR_COMPRA")};

// The 13 columns of the assessment table, matched by position to the values that
// TRpt_Apuracao::PrepareReport appends; that code fills REGIME_TRIBUTARIO with an empty text.
const QStringList kAssessmentFields = {
    QStringLiteral("MES"), QStringLiteral("ID_IMPOSTO"), QStringLiteral("IM_DESCRICAO"), QStringLiteral("AP_EXERCICIO"),
    QStringLiteral("AP_PERIODO"), QStringLiteral("AP_VALOR"), QStringLiteral("AP_SALDO"), QStringLiteral("AP_DTAPURACAO"),
    QStringLiteral("REGIME_TRIBUTARIO"), QStringLiteral("PERIODO"), QStringLiteral("ACUMULADO_COMPRA"),
    QStringLiteral("ACUMULADO_VENDA"), QStringLiteral("ACUMULADO_SIMPLES")};

// The listings print through their templates only.
void templateOnly(TRpt_Registro &form, bool range)
{
    form.chkModoTexto->setVisible(false);
    form.rgTipoRel->setVisible(false);
    // The end-month box shows only for screens that list a range of months. The annual screen
    // passes false and also hides the month box itself.
    form.def_GroupBoxMesFinal->setVisible(range);
}

report::Report *newReport(TRpt_Registro &form, const QString &file)
{
    // The form is the report's QObject parent. The callers register their unique_ptr pipelines on
    // the report afterwards and call SetReport last.
    auto *r = new report::Report(&form);
    r->setObjectName(QStringLiteral("ppReport1"));
    r->setTemplateFileName(file);
    form.AddBaseBindings(r);
    return r;
}

} // namespace

std::unique_ptr<report::MemoryPipeline> OtherRevenuePipeline(const QString &name)
{
    return std::make_unique<report::MemoryPipeline>(name, kOtherRevenueFields);
}

void FillOtherRevenuePipeline(report::MemoryPipeline &p, const std::vector<OtherRevenueRow> &rows)
{
    // Cleared first, so a second print does not append to the rows of the first; an empty vector
    // leaves an empty table.
    p.clear();
    for (const OtherRevenueRow &r : rows)
        p.appendRow({r.empresa, r.filial, r.exercicio, MoneyValue(r.perMercadoria), MoneyValue(r.perCombustivel),
                     MoneyValue(r.perServico1), MoneyValue(r.perServico2), MoneyValue(r.valMercadoria),
                     MoneyValue(r.valCombustivel), MoneyValue(r.valServico1), MoneyValue(r.valServico2),
                     MoneyValue(r.perOutrasReceitas), MoneyValue(r.valOutrasReceitas),
                     MoneyValue(r.valReceitaFinanceira), MoneyValue(r.valDevolucaoVenda),
                     MoneyValue(r.valDevolucaoCompra), MoneyValue(r.receita), MoneyValue(r.lucro),
                     MoneyValue(r.acumulado), MoneyValue(r.irrf), r.mes, MoneyValue(r.valorCompra)});
}

// ---------------------------------------------------------------- other revenues

TRpt_OutrasReceitas::TRpt_OutrasReceitas(BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setObjectName(QStringLiteral("TRpt_OutrasReceitas"));
    setWindowTitle(QStringLiteral("Relatório de Outras Receitas"));
    def_labComentario->setText(QStringLiteral("Listagem de Outras Receitas"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o preíodo para a listagem e clique em 'Impirmir'."));
    templateOnly(*this, true);
    clientLayout->addStretch(1);
    // The table must exist before ppReport1 can register it, and SetReport comes only after every
    // pipeline is added.
    TableOutrasReceitas = OtherRevenuePipeline(QStringLiteral("DBPipelineOutrasReceitas"));
    ppReport1 = newReport(*this, QStringLiteral("OutrasReceitas.rtm"));
    ppReport1->addPipeline(TableOutrasReceitas.get());
    SetReport(ppReport1);
}

TRpt_OutrasReceitas::~TRpt_OutrasReceitas() = default;

void TRpt_OutrasReceitas::PrepareReport()
{
    // Rows are built for the working company and branch over StartDate() to EndDate(), and are
    // loaded before TRpt_Registro::PrepareReport is called.
    FillOtherRevenuePipeline(*TableOutrasReceitas, BuildOtherRevenueRows(*Env.fiscal, Env.dm->conn(), Env.ctl->Empresa,
                                                                         Env.ctl->Estabelecimento, StartDate(), EndDate()));
    TRpt_Registro::PrepareReport();
}

// ---------------------------------------------------------------- stored results

TRpt_Apuracao::TRpt_Apuracao(BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setObjectName(QStringLiteral("TRpt_Apuracao"));
    setWindowTitle(QStringLiteral("Listagem de Apuração"));
    def_labComentario->setText(QStringLiteral("Listagem Conferencial de Apuração de Impostos"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o mês para a apuração e clique em 'Impirmir'."));
    templateOnly(*this, true);
    clientLayout->addStretch(1);
    // Three sources. The assessment rows and the other revenues are memory tables that each print
    // refills; DBPercentuais reads parametro_geral directly.
    TableApuracao = std::make_unique<report::MemoryPipeline>(QStringLiteral("DBApuracao"), kAssessmentFields);
    TableOutrasReceitas = OtherRevenuePipeline(QStringLiteral("OutrasReceitas"));
    DBPercentuais = std::make_unique<BookQuery>(QStringLiteral("DBPercentuais"), Env.dm->conn(),
                                                QStringLiteral("select * from parametro_geral"));
    ppReport1 = newReport(*this, QStringLiteral("Apuracao.rtm"));
    ppReport1->addPipeline(TableApuracao.get());
    ppReport1->addPipeline(TableOutrasReceitas.get());
    ppReport1->addPipeline(DBPercentuais.get());
    SetReport(ppReport1);
}

TRpt_Apuracao::~TRpt_Apuracao() = default;

void TRpt_Apuracao::PrepareReport()
{
    // Read once, so that both row builders use the same company and branch.
    const int empresa = Env.ctl->Empresa, filial = Env.ctl->Estabelecimento;
    TableApuracao->clear();
    // Each AssessmentRow becomes one positional row of kAssessmentFields. Amounts pass through
    // MoneyValue, and the regime column gets an empty text.
    for (const AssessmentRow &r : BuildAssessmentRows(*Env.fiscal, Env.dm->conn(), empresa, filial, StartDate(), EndDate()))
        TableApuracao->appendRow({r.mes, r.imposto, r.descricao, r.exercicio, r.periodo, MoneyValue(r.valor),
                                  MoneyValue(r.saldo), r.dtApuracao, QString(), r.periodoTexto,
                                  MoneyValue(r.acumuladoCompra), MoneyValue(r.acumuladoVenda),
                                  MoneyValue(r.acumuladoSimples)});
    FillOtherRevenuePipeline(*TableOutrasReceitas,
                             BuildOtherRevenueRows(*Env.fiscal, Env.dm->conn(), empresa, filial, StartDate(), EndDate()));
    DBPercentuais->close();
    TRpt_Registro::PrepareReport();
}

// ---------------------------------------------------------------- the year

TRpt_ApuracaoAnual::TRpt_ApuracaoAnual(BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setObjectName(QStringLiteral("TRpt_ApuracaoAnual"));
    setWindowTitle(QStringLiteral("Listagem Anual de Apuração de Impostos"));
    def_labComentario->setText(QStringLiteral("Listagem Anual de Apuração de Impostos"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o ano desejado e clique em 'Impirmir'."));
    templateOnly(*this, false);
    // The month box goes as well: the period is a single year, picked from the list built below.
    def_GroupBoxMes->setVisible(false);
    auto *box = new QGroupBox(QStringLiteral("Período"), clientArea);
    auto *l = new QHBoxLayout(box);
    l->addWidget(new QLabel(QStringLiteral("Ano"), box));
    Ano = new QListWidget(box);
    Ano->setObjectName(QStringLiteral("Ano"));
    // ListingYears receives the working year and the current year. The list is then searched for
    // the working year so that it starts selected.
    Ano->addItems(ListingYears(Year(), QDate::currentDate().year()));
    Ano->setMaximumHeight(90);
    Ano->setMaximumWidth(120);
    l->addWidget(Ano);
    OptionsRow->insertWidget(0, box);
    clientLayout->addStretch(1);
    // If the working year is not in the list, nothing is selected, and ChosenYear() gives 0 until
    // the user picks a year.
    const QList<QListWidgetItem *> working = Ano->findItems(QString::number(Year()), Qt::MatchExactly);
    if (!working.isEmpty()) {
        Ano->setCurrentItem(working.first());
        Ano->scrollToItem(working.first());
    }
    DBApuracao = std::make_unique<BookQuery>(
        QStringLiteral("DBApuracao"), Env.dm->conn(),
        QStringLiteral("select * from SP_LIST_APURACAO_IMPOSTO_MES(:empresa, :filial, :regime, :ano)"));
    ppReport1 = newReport(*this, QStringLiteral("ApuracaoAnual.rtm"));
    ppReport1->addPipeline(DBApuracao.get());
    // The handler runs while the report prints, so the label shows the year chosen at print time,
    // not at construction.
    ppReport1->addHandler(QStringLiteral("ppLabelPeriodoPrint"), [this](report::ReportEvent &ev) {
        if (ev.component)
            ev.component->text = QStringLiteral("Período: ") + QString::number(ChosenYear());
    });
    SetReport(ppReport1);
}

TRpt_ApuracaoAnual::~TRpt_ApuracaoAnual() = default;

int TRpt_ApuracaoAnual::ChosenYear() const
{
    const QListWidgetItem *item = Ano->currentItem();
    // An item that is current but not selected counts as no choice, the same as no current item at
    // all.
    return item && item->isSelected() ? item->text().toInt() : 0;
}

void TRpt_ApuracaoAnual::PrepareReport()
{
    const int year = ChosenYear();
    // A year of 0 stops the print before any query parameter is changed.
    if (year <= 0)
        throw std::runtime_error(std::string(kListingYearMissing));
    const int empresa = Env.ctl->Empresa, filial = Env.ctl->Estabelecimento;
    // The taxes of the regime in force in the chosen year, not the working year's.
    PrintedRegime = AnnualListingRegime(*Env.fiscal, empresa, filial, year);
    // The four parameters bind by name to :empresa, :filial, :regime and :ano of the procedure
    // call.
    DBApuracao->setParam(QStringLiteral("empresa"), empresa);
    DBApuracao->setParam(QStringLiteral("filial"), filial);
    DBApuracao->setParam(QStringLiteral("regime"), PrintedRegime);
    DBApuracao->setParam(QStringLiteral("ano"), year);
    DBApuracao->close();
    TRpt_Registro::PrepareReport();
    // The company's data of the chosen year's last month.
    def_plEmpresa->setParam(QStringLiteral("exercicio"), QDate(year, 12, 1));
    def_plEmpresa->close();
}
