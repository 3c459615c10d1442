/*
 * Builds and drives the conference report screen for one kind of fiscal book. The constructor lays
 * out the period, picker, grouping and template controls that the kind allows, then registers four
 * pipelines and the template's event handlers on the report. Each run goes through PrepareReport.
 * It rebuilds ConferenceData from the current Options, clears the running sums and the per-day
 * table, and then either fills the per-day table from its statement or gives the listing pipeline
 * a fresh document cursor. The totals pipeline fills its rows on demand through fillTotals, and
 * takes the listing's own sums once the listing has passed all its rows. printText reuses the same
 * preparation to write fixed-width text pages through ConferenceTextWriter.
 */
#include "fiscal/reports/ConferenceReport.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/reports/ConferenceTextPages.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"
#include "framework/report/DataPipelines.h"
#include "framework/report/ReportEngine.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/FileDialogFolder.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace conference;

namespace {


// Returns the keys chosen in a picker, or an empty list while the picker's unique_ptr is still
// null because its dialog was never opened. This lets Options read every filter whether or not the
// user touched it.
QStringList keysOf(const std::unique_ptr<TsysDlgSelMany> &picker)
{
    return picker ? picker->SelectedKeys() : QStringList();
}

// The period's totals: the rows are filled as the pipeline is opened or first read.
class TotalsPipeline : public RowsPipeline
{
public:
    // fill is called before every open and before every field read. fillTotals returns at once
    // when there is nothing new to take, so these repeated calls only rebuild the rows when the
    // run's state has changed.
    TotalsPipeline(QString name, QStringList fields, const QueryRows &rows, std::function<void()> fill)
        : RowsPipeline(std::move(name), std::move(fields), rows), m_fill(std::move(fill)) {}
    void open(const QVariantMap &link) override
    {
        // Filling before the base class opens lets a template that opens plTotais above the
        // listing still get totals, taken from the period's statement.
        m_fill();
        RowsPipeline::open(link);
    }
    QVariant value(int field) const override
    {
        // A read made after the listing has passed its last row refills the rows once from the
        // listing's sums. This replaces any statement totals read earlier in the same run.
        m_fill();
        return RowsPipeline::value(field);
    }
    using report::Pipeline::value;

private:
    std::function<void()> m_fill;
};

} // namespace

// The order of steps matters. buildControls must create per_Inicial, per_Final, CheckAgrupa and
// rgOrdem before Options() reads them for the first ConferenceData. The report must also exist
// before AddBaseBindings, addPipelines and addHandlers attach to it.
TRpt_Conferencia::TRpt_Conferencia(KindId kind, books::BookEnv env, QWidget *parent)
    : TRpt_Registro(env, parent), Kind(ConferenceKind::of(kind))
{
    setWindowTitle(Kind.caption);
    def_labComentario->setText(Kind.comment);
    def_labDescComentario->setText(kind == KindId::Purchases
                                       ? QStringLiteral("Selecione abaixo o período para o relatório e clique em 'Impirmir'.")
                                       : QStringLiteral("Selecione abaixo o período para o relatório e clique em 'Imprimir'."));
    buildControls();

    db::Connection &conn = Env.dm->conn();
    m_data = std::make_unique<ConferenceData>(conn, Kind, Options());
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(Kind.templateBase + QStringLiteral(".rtm"));
    AddBaseBindings(ppReport1);
    addPipelines();
    addHandlers();
    SetReport(ppReport1);
    // RptName starts at the kind's default template inside the reports folder. TemplateFile later
    // compares the chosen template against this text.
    RptName->setText(reportsFolder() + Kind.templateBase + QStringLiteral(".rtm"));
}

TRpt_Conferencia::~TRpt_Conferencia() = default;

// Controls the kind does not offer are never created, so their pointers stay null. Every later use
// (connections, Options, the click handlers) checks them before touching them.
void TRpt_Conferencia::buildControls()
{
    // The month combos stay hidden: the free period takes their place.
    def_GroupBoxMes->setVisible(false);
    chkModoTexto->setVisible(true);

    AddPeriodBox(OptionsRow, per_Inicial, per_Final);

    auto *gbSel = new QGroupBox(QStringLiteral("Seleção"), clientArea);
    gbSel->setObjectName(QStringLiteral("GroupBoxSelecao"));
    auto *sl = new QGridLayout(gbSel);
    int col = 0;
    // Places buttons in a three-column grid in creation order. Example: the fourth button goes to
    // row 1, column 0, so a skipped optional button moves the later ones up instead of leaving a
    // gap.
    auto button = [&](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, gbSel);
        b->setObjectName(name);
        sl->addWidget(b, col / 3, col % 3);
        ++col;
        return b;
    };
    btnImposto = button(QStringLiteral("btnImposto"), QStringLiteral("Imposto..."));
    btnRepresentante = button(QStringLiteral("btnRepresentante"), QStringLiteral("Pessoa..."));
    if (Kind.hasCfop)
        btnCodFiscal = button(QStringLiteral("btnCodFiscal"), QStringLiteral("Código Fiscal..."));
    BtnUF = button(QStringLiteral("BtnUF"), QStringLiteral("UF..."));
    if (Kind.hasMunicipalities) {
        Btmunicipio = button(QStringLiteral("Btmunicipio"), QStringLiteral("Municipio..."));
        // Stays disabled until BtnUFClick finds a state selected, because the municipality list is
        // built from the chosen states.
        Btmunicipio->setEnabled(false);
    }
    if (Kind.hasCostCentres)
        BtCentroCusto = button(QStringLiteral("BtCentroCusto"), QStringLiteral("Centro Custo..."));
    clientLayout->insertWidget(1, gbSel);

    auto *gbAgrupa = new QWidget(clientArea);
    auto *al = new QVBoxLayout(gbAgrupa);
    al->setContentsMargins(0, 0, 0, 0);
    CheckAgrupa = new QCheckBox(QStringLiteral("Agrupar por dia"), gbAgrupa);
    CheckAgrupa->setObjectName(QStringLiteral("CheckAgrupa"));
    al->addWidget(CheckAgrupa);
    if (Kind.hasStateGrouping) {
        CkEstado = new QCheckBox(QStringLiteral("Agrupar por Estado"), gbAgrupa);
        CkEstado->setObjectName(QStringLiteral("CkEstado"));
        al->addWidget(CkEstado);
    }
    if (Kind.hasMunicipalityGrouping) {
        CkMunicipio = new QCheckBox(QStringLiteral("Agrupar por Municipio"), gbAgrupa);
        CkMunicipio->setObjectName(QStringLiteral("CkMunicipio"));
        CkMunicipio->setEnabled(false);
        al->addWidget(CkMunicipio);
    }
    // Inserting at count() - 1 puts the box just before the option row's last item, so that item
    // stays at the end.
    OptionsRow->insertWidget(OptionsRow->count() - 1, gbAgrupa);

    // The daily orders other than "Nenhum" are not offered: the group stays hidden and disabled.
    QStringList orders{QStringLiteral("Por Imposto"),
                       Kind.id == KindId::Sales ? QStringLiteral("Por Representante") : QStringLiteral("Por Pessoa")};
    if (Kind.hasCfop)
        orders << QStringLiteral("Por Código Fiscal");
    orders << QStringLiteral("Nenhum");
    rgAgrupamento = new TRadioGroup(QStringLiteral("Ordem de Agrupamento por Dia"), orders, 2, clientArea);
    rgAgrupamento->setObjectName(QStringLiteral("rgAgrupamento"));
    // Selects the last entry, "Nenhum". That is index 3 when the CFOP entry is present and index 2
    // when it is not.
    rgAgrupamento->setItemIndex(int(orders.size()) - 1);
    rgAgrupamento->setVisible(false);
    rgAgrupamento->setEnabled(false);
    rgOrdem = new TRadioGroup(QStringLiteral("Ordenação"),
                              {QStringLiteral("Data, Espécie, Série, Número"), QStringLiteral("Espécie, Série, Número")}, 1,
                              clientArea);
    rgOrdem->setObjectName(QStringLiteral("rgOrdem"));
    rgOrdem->setItemIndex(0);
    OptionsRow->insertWidget(OptionsRow->count() - 1, rgOrdem);
    OptionsRow->insertWidget(OptionsRow->count() - 1, rgAgrupamento);

    // The template box goes at index 2 of the screen's column, after the selection group that was
    // inserted at index 1.
    AddTemplateBox(this, clientLayout, 2, QStringLiteral("Modelo de Conferência"), RptName, btnRptName,
                   QStringLiteral("Formulário  / Guia"));
    clientLayout->addStretch(1);

    // Buttons and checkboxes the kind does not create are skipped. Connecting them would
    // dereference a null pointer.
    connect(btnImposto, &QPushButton::clicked, this, [this] { btnImpostoClick(); });
    connect(btnRepresentante, &QPushButton::clicked, this, [this] { btnRepresentanteClick(); });
    if (btnCodFiscal)
        connect(btnCodFiscal, &QPushButton::clicked, this, [this] { btnCodFiscalClick(); });
    connect(BtnUF, &QPushButton::clicked, this, [this] { BtnUFClick(); });
    if (Btmunicipio)
        connect(Btmunicipio, &QPushButton::clicked, this, [this] { PickMunicipalities(); });
    if (BtCentroCusto)
        connect(BtCentroCusto, &QPushButton::clicked, this, [this] { BtCentroCustoClick(); });
    connect(CheckAgrupa, &QCheckBox::clicked, this, [this] { CheckAgrupaClick(); });
    connect(rgTipoRel, &TRadioGroup::clicked, this, [this] { rgTpRelatorioClick(); });
    if (CkEstado)
        connect(CkEstado, &QCheckBox::clicked, this, [this] { CkEstadoClick(); });
    if (CkMunicipio)
        connect(CkMunicipio, &QCheckBox::clicked, this, [this] { CkMunicipioClick(); });

    db::Connection *conn = &Env.dm->conn();
    qryRepresentante = new SqlQuery(conn, this);
    // Kind.personTypes is pasted into the statement text as the right side of "in", so it must
    // already be a parenthesised SQL list. id_empresa is bound each time the picker opens.
    qryRepresentante->setSql(QStringLiteral("select id_empresa, id_representante, re_razao_social, re_tipo, re_cgc, re_cpf "
                                            "from representante where id_empresa = :id_empresa and re_tipo in %1 "
                                            "order by id_empresa, re_razao_social")
                                 .arg(Kind.personTypes));
    qryCodFiscal = new SqlQuery(conn, this);
    qryCodFiscal->setSql(QStringLiteral("select id_codigo_fiscal, cf_descricao, cf_tipo, cf_detalhe_fiscal from codigo_fiscal "
                                        "where cf_tipo = :cf_tipo order by id_codigo_fiscal"));
    // The fiscal code type is fixed by the kind, so it is bound once here and not on each click.
    qryCodFiscal->setParam(QStringLiteral("cf_tipo"), db::Value(Kind.cfopType));
    QryUF = new SqlQuery(conn, this);
    QryUF->setSql(QStringLiteral("select id_uf, uf_descricao from uf order by id_uf"));
    // This query gets no SQL here. PickMunicipalities writes its statement from the states chosen
    // at that moment.
    qryMunicipio = new SqlQuery(conn, this);
    QryCentroCusto = new SqlQuery(conn, this);
    QryCentroCusto->setSql(QStringLiteral("select * from centro_custo where id_empresa = :id_empresa order by id_custo"));

    // A memory table named after the kind's per-day table, with one field per per-day column. The
    // type comes from the column name: VAL_ and TOT_VAL_ prefixes are currency, DT_ is a date, the
    // two ids are integers, and everything else is a string of 60 unless given a size below.
    TableTotal = new MemoryDataSet(this);
    TableTotal->setObjectName(Kind.perDayTable);
    for (const QString &c : Kind.perDayColumns) {
        FieldType t = FieldType::String;
        int size = 60;
        if (c.startsWith(QLatin1String("VAL_")) || c.startsWith(QLatin1String("TOT_VAL_"))) {
            t = FieldType::Currency;
            size = 0;
        } else if (c.startsWith(QLatin1String("DT_"))) {
            t = FieldType::DateTime;
            size = 0;
        } else if (c == QLatin1String("ID_REPRESENTANTE") || c == QLatin1String("ID_IMPOSTO")) {
            t = FieldType::Integer;
            size = 0;
        } else if (c == QLatin1String("ESPECIE") || c == QLatin1String("SERIE")) {
            size = 3;
        } else if (c == QLatin1String("ID_CODIGO_FISCAL")) {
            size = 5;   // "1.102", as the schema holds it
        }
        TableTotal->addField(c, t, size);
    }
    // Opened once here. PrepareReport empties it at the start of every run instead of rebuilding
    // it.
    TableTotal->open();
}

// The listing and line pipelines take their columns from the statements built for the Options
// current at construction.
void TRpt_Conferencia::addPipelines()
{
    db::Connection &conn = Env.dm->conn();
    const ConferenceQueries q(Kind, Options());
    m_master = std::make_unique<ListingPipeline>(Kind.masterPipeline, ColumnsOf(conn, q.master().sql));
    // The lines of the document on show come with it from the listing's cursor; another
    // document's (a template linking them otherwise) are read by its own statement.
    m_item = std::make_unique<report::FetchPipeline>(QStringLiteral("plItem"), ColumnsOf(conn, q.lines().sql),
                                                     [this](const QVariantMap &link) {
                                                         // The cursor is null until PrepareReport hands one
                                                         // over, and stays null for per-day runs. In that
                                                         // case every line set is read through m_data.
                                                         const DocumentCursor *c = m_master->cursor();
                                                         if (c && c->isCurrent(link))
                                                             return c->lines().rows;
                                                         return m_data->linesOf(link).rows;
                                                     });
    // The totals print wherever a template places them, outside any section of their own.
    m_totals = std::make_unique<TotalsPipeline>(
        QStringLiteral("plTotais"), QStringList{QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"), QStringLiteral("SUM"),
                                                QStringLiteral("SUM_1"), QStringLiteral("SUM_2"), QStringLiteral("SUM_3"),
                                                QStringLiteral("IM_TITULO")},
        m_totalRows, [this] { fillTotals(); });
    // The per-day pipeline reads TableTotal directly, so it sees whatever PrepareReport copied
    // into the table for the run.
    m_perDay = std::make_unique<report::DataSetPipeline>(Kind.perDayPipeline, TableTotal);
    // The cast gives the braced list a single element type, since the four pointers have different
    // static types.
    for (report::Pipeline *p : {static_cast<report::Pipeline *>(m_master.get()), m_item.get(), m_totals.get(), m_perDay.get()})
        ppReport1->addPipeline(p);
}

void TRpt_Conferencia::addHandlers()
{
    report::Report *r = ppReport1;
    // The dates are read when the event fires, not when the handler is registered. The named calcs
    // and the template's two variables share these lambdas.
    auto startDate = [this](report::ReportEvent &ev) { ev.value = per_Inicial->date(); };
    auto endDate = [this](report::ReportEvent &ev) { ev.value = per_Final->date(); };
    r->addHandler(QStringLiteral("CalcDataInicial"), startDate);
    r->addHandler(QStringLiteral("CalcDataFinal"), endDate);
    r->addHandler(QStringLiteral("ppVariable1Calc"), startDate);
    r->addHandler(QStringLiteral("ppVariable2Calc"), endDate);
    const QString master = Kind.masterPipeline;
    // Reads a field of the kind's master pipeline through the event. If the template has no such
    // pipeline, the result is an empty QVariant, which the handlers below turn into no text or an
    // unchanged label.
    auto masterValue = [master](report::ReportEvent &ev, const QString &field) {
        report::Pipeline *p = ev.pipeline(master);
        return p ? p->value(field) : QVariant();
    };
    // Each kind names its own pairs of handler and label. The label shows "À Vista" for LA_TIPO 0
    // and "À Prazo" for 1, and is left as it was for any other value.
    for (const auto &[handler, label] : Kind.termHandlers) {
        const QString labelName = label;
        r->addHandler(handler, [masterValue, labelName](report::ReportEvent &ev) {
            report::Component *c = ev.findComponent(labelName);
            if (!c)
                return;
            const QString tipo = masterValue(ev, QStringLiteral("LA_TIPO")).toString().trimmed();
            if (tipo == QLatin1String("0"))
                c->text = QStringLiteral("À Vista");
            else if (tipo == QLatin1String("1"))
                c->text = QStringLiteral("À Prazo");
        });
    }
    // Footer handlers are registered only for kinds whose templates group by municipality or by
    // state.
    if (!Kind.municipalityFooterHandler.isEmpty())
        r->addHandler(Kind.municipalityFooterHandler, [this](report::ReportEvent &ev) { GroupTotals(ev, false); });
    if (!Kind.stateFooterHandler.isEmpty())
        r->addHandler(Kind.stateFooterHandler, [this](report::ReportEvent &ev) { GroupTotals(ev, true); });
    if (!Kind.summaryLabel.isEmpty()) {
        // The summary shows the accounting total that the group footers have added up during the
        // run.
        r->addHandler(QStringLiteral("ppSummaryBand1BeforePrint"), [this](report::ReportEvent &ev) {
            if (report::Component *c = ev.findComponent(Kind.summaryLabel))
                c->text = display::formatNumber(QStringLiteral("#,##0.00"), RunningAccountingTotal);
        });
        // The total is zeroed once the summary has printed, just as PrepareReport zeroes it at the
        // start of each run.
        r->addHandler(QStringLiteral("ppSummaryBand1AfterPrint"), [this](report::ReportEvent &) { RunningAccountingTotal = Money(); });
    }
    if (Kind.services) {
        r->addHandler(QStringLiteral("lbTpNFPrint"), [masterValue](report::ReportEvent &ev) {
            // An unknown code prints blank: a kept caption would show the previous document's type.
            if (ev.component)
                ev.component->text = NoteTypeText(masterValue(ev, QStringLiteral("LA_TIPO_NOTA")).toString());
        });
        r->addHandler(QStringLiteral("lbSituacaoPrint"), [masterValue](report::ReportEvent &ev) {
            if (ev.component)
                ev.component->text = SituationText(masterValue(ev, QStringLiteral("LA_SITUACAO")).toString());
        });
    }
}

void TRpt_Conferencia::GroupTotals(report::ReportEvent &ev, bool byState)
{
    // The group's sums were added as its rows passed: its documents' lines as listed.
    const ListingPipeline *p = m_master.get();
    // The four values pair with Kind.groupLabels in order: base, tax, exempt and other. Labels
    // beyond the fourth are not filled, and a label missing from the template is skipped.
    const ConferenceTotals t = p->groupTotalsBefore(byState);
    const Money values[] = {t.base, t.tax, t.exempt, t.other};
    for (int i = 0; i < Kind.groupLabels.size() && i < 4; ++i)
        if (report::Component *c = ev.findComponent(Kind.groupLabels[i]))
            // With the thousands point, as every amount the user reads ("6486,68" was one).
            c->text = display::formatNumber(QStringLiteral("#,##0.00"), values[i]);
    // Each document's accounting value once, added as the group's rows passed: a document with
    // an ICMS and an IPI line is one document of the group.
    RunningAccountingTotal += p->groupAccountingBefore(byState);
}

// Rebuilt from the controls on every call, so each caller sees the screen as it is at that moment.
// A missing checkbox counts as unchecked and an unopened picker as no filter. dateOrder is true
// for the first ordering, and analytic is true for the second report type.
ConferenceOptions TRpt_Conferencia::Options() const
{
    ConferenceOptions o;
    o.company = Env.ctl->Empresa;
    o.branch = Env.ctl->Estabelecimento;
    o.start = per_Inicial->date();
    o.end = per_Final->date();
    o.taxes = keysOf(FSelImposto);
    o.persons = keysOf(FSelRepresentante);
    o.cfops = keysOf(FSelCodFiscal);
    o.states = keysOf(FSelUF);
    o.municipalities = keysOf(FSelMunicipio);
    o.costCentres = keysOf(FSelCentroCusto);
    o.byState = CkEstado && CkEstado->isChecked();
    o.byMunicipality = CkMunicipio && CkMunicipio->isChecked();
    o.perDay = CheckAgrupa->isChecked();
    o.dateOrder = rgOrdem->itemIndex() == 0;
    o.analytic = rgTipoRel->itemIndex() == 1;
    return o;
}

// If ChosenTemplate returns exactly the text in RptName, that text is used as typed. Any other
// result is treated as a bare file name and placed under the reports folder.
QString TRpt_Conferencia::TemplateFile() const
{
    const QString chosen = ChosenTemplate(Kind, Options(), RptName->text());
    return chosen == RptName->text() ? chosen : reportsFolder() + chosen;
}

void TRpt_Conferencia::PrepareReport()
{
    const ConferenceOptions o = Options();
    // Each run gets its own ConferenceData, so the statements follow the current choices. Data()
    // returns this object until the next run replaces it.
    m_data = std::make_unique<ConferenceData>(Env.dm->conn(), Kind, o);
    RunningAccountingTotal = Money();
    m_totalRows = QueryRows();
    TableTotal->emptyTable();
    // The listing's cursor runs when the report first reads it.
    m_master->reset(nullptr);
    // The per-day statement runs right away, and its rows are copied with their running sums into
    // TableTotal. The query is local and goes away when this block ends.
    if (o.perDay) {
        SqlQuery perDay(&Env.dm->conn());
        const BoundQuery q = m_data->queries().perDay();
        perDay.setSql(q.sql);
        for (auto it = q.params.begin(); it != q.params.end(); ++it)
            perDay.setParam(it.key(), toDbValue(it.value()));
        perDay.open();
        FillRunningTotals(perDay, *TableTotal);
    }
    // The per-day totals have no period totals of this kind.
    m_totalsFinal = m_totalsFilled = o.perDay;
    // The template is set before the base class prepares, so fieldsRead below reports the fields
    // of this run's template.
    ppReport1->setTemplateFileName(TemplateFile());
    TRpt_Registro::PrepareReport();
    if (!o.perDay) {
        // The listing reads what the template prints, what the handlers read and what the
        // pipeline sums; the template is loaded by now unless the run prints text pages, whose
        // writer reads its own cursor.
        ListingFields fields = ListingPipeline::ownFields();
        fields.document << ppReport1->fieldsRead(Kind.masterPipeline) << QStringLiteral("LA_TIPO");
        if (Kind.services)
            fields.document << QStringLiteral("LA_TIPO_NOTA") << QStringLiteral("LA_SITUACAO");
        fields.lines << ppReport1->fieldsRead(m_item->name());
        // A field list is passed only when the template is loaded; otherwise the cursor gets
        // nullptr. The cursor replaces the null one set above, so m_item can take lines from it
        // from now on.
        m_master->reset(m_data->cursor(ppReport1->isLoaded() ? &fields : nullptr));
    }
}

// Returns early when the rows are already final, or when statement totals are filled and the
// listing still has rows left. Example: a page header reads plTotais before the listing starts, so
// the statement fills the rows. Later reads return at once until passedAll turns true, and then
// the listing's sums refill the rows a single time.
void TRpt_Conferencia::fillTotals()
{
    if (m_totalsFinal || (m_totalsFilled && !m_master->passedAll()))
        return;
    // One row per tax: "TOTAIS DO PERÍODO" added the bases and values of different taxes (an
    // ICMS base and an IPI base) into one figure that meant nothing. The listing's lines are the
    // lines these totals add up, so once it has passed them all its own sums are the totals,
    // and no statement reads the period a second time.
    m_totalsFinal = m_master->passedAll();
    m_totalsFilled = true;
    const ConferenceOptions o = Options();
    m_totalRows = QueryRows();
    // Each row follows the seven plTotais fields in order: company, branch, the four amounts, then
    // the tax title.
    for (const auto &[title, t] : m_totalsFinal ? m_master->totalsByTax() : m_data->totalsByTax())
        m_totalRows.rows.push_back({o.company, o.branch, QVariant::fromValue(t.base), QVariant::fromValue(t.tax),
                                    QVariant::fromValue(t.exempt), QVariant::fromValue(t.other), title});
}

// The picker object is kept after the dialog closes, so later calls to Options read its keys
// again.
void TRpt_Conferencia::pick(std::unique_ptr<TsysDlgSelMany> &picker, MemoryDataSet *source, const QString &key,
                            const QString &display)
{
    PrepareSelMany(picker, source, key, display);
    picker->exec();
}

void TRpt_Conferencia::btnImpostoClick()
{
    pick(FSelImposto, Env.fiscal->tbImposto, QStringLiteral("ID_IMPOSTO"), QStringLiteral("IM_TITULO"));
}

void TRpt_Conferencia::btnRepresentanteClick()
{
    // The query is closed before rebinding, so the picker reads the current company's persons and
    // not a result left open from an earlier company.
    qryRepresentante->close();
    qryRepresentante->setParam(QStringLiteral("id_empresa"), db::Value(int(Env.ctl->Empresa)));
    pick(FSelRepresentante, qryRepresentante, QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("ID_REPRESENTANTE;RE_RAZAO_SOCIAL"));
}

void TRpt_Conferencia::btnCodFiscalClick()
{
    pick(FSelCodFiscal, qryCodFiscal, QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("ID_CODIGO_FISCAL;CF_DESCRICAO"));
}

void TRpt_Conferencia::BtnUFClick()
{
    pick(FSelUF, QryUF, QStringLiteral("ID_UF"), QStringLiteral("UF_DESCRICAO"));
    // Where the kind's states filter the documents, the municipality and grouping controls stay as
    // they are and the municipality picker is kept.
    if (Kind.statesFilterDocuments)
        return;
    const bool any = FSelUF && FSelUF->AnySelected();
    if (Btmunicipio)
        Btmunicipio->setEnabled(any);
    if (CkMunicipio)
        CkMunicipio->setEnabled(any);
    if (CkEstado && Kind.stateGroupingFollowsStates)
        CkEstado->setEnabled(any);
    // The municipalities are listed again from the states now checked.
    FSelMunicipio.reset();
}

// The statement is built only when no picker exists. BtnUFClick drops the picker after each change
// of states, so the list always follows the states checked at that point.
void TRpt_Conferencia::PickMunicipalities()
{
    if (!FSelMunicipio) {
        qryMunicipio->close();
        qryMunicipio->clearSql();
        qryMunicipio->sql() << QStringLiteral("select ID_UF, MU_DESCRICAO, ID_MUNICIPIO from municipio");
        QStringList lines;
        QVariantMap params;
        AddFilterGroup(lines, params, keysOf(FSelUF), QStringLiteral("(ID_UF = "), QStringLiteral("UF"));
        if (!lines.isEmpty()) {
            // The filter group's first line is replaced with "where (", which opens the condition
            // that the remaining lines continue. With no state chosen, nothing is added and every
            // municipality is listed.
            lines[0] = QStringLiteral("where (");
            qryMunicipio->sql() << lines;
        }
        qryMunicipio->sql() << QStringLiteral("order by MU_DESCRICAO");
        for (auto it = params.begin(); it != params.end(); ++it)
            qryMunicipio->setParam(it.key(), toDbValue(it.value()));
        PrepareSelMany(FSelMunicipio, qryMunicipio, QStringLiteral("ID_MUNICIPIO"), QStringLiteral("MU_DESCRICAO"));
    }
    FSelMunicipio->exec();
}

void TRpt_Conferencia::BtCentroCustoClick()
{
    QryCentroCusto->close();
    QryCentroCusto->setParam(QStringLiteral("id_empresa"), db::Value(int(Env.ctl->Empresa)));
    pick(FSelCentroCusto, QryCentroCusto, QStringLiteral("ID_CUSTO"), QStringLiteral("CU_DESCRICAO;CU_OBSERVACAO"));
    // Switches to the default template for a cost-centre selection, neither analytic nor per-day.
    // This overwrites any template the user had typed.
    RptName->setText(reportsFolder() + DefaultTemplate(Kind, false, false, FSelCentroCusto->AnySelected()));
}

void TRpt_Conferencia::CheckAgrupaClick()
{
    const bool perDay = CheckAgrupa->isChecked();
    RptName->setText(reportsFolder() + DefaultTemplate(Kind, false, perDay, false));
    // The template is also set on the report right away, not only in RptName.
    ppReport1->setTemplateFileName(RptName->text());
    // Only the order "Nenhum" is offered: the pickers are of no use to the per-day totals.
    for (QPushButton *b : {btnImposto, btnRepresentante, btnCodFiscal})
        if (b)
            b->setEnabled(!perDay);
    // The ordering choice is hidden in per-day mode, because it does not apply to the per-day
    // totals.
    rgOrdem->setVisible(!perDay);
}

void TRpt_Conferencia::rgTpRelatorioClick()
{
    // Index 1 is the analytic report. The template switches to that type's default, neither
    // per-day nor by cost centre.
    RptName->setText(reportsFolder() + DefaultTemplate(Kind, rgTipoRel->itemIndex() == 1, false, false));
}

void TRpt_Conferencia::CkEstadoClick()
{
    // Keeps the two groupings mutually exclusive: checking one unchecks the other, and unchecking
    // one checks the other. setChecked does not emit clicked, so the two handlers do not call each
    // other.
    if (CkMunicipio)
        CkMunicipio->setChecked(!CkEstado->isChecked());
}

void TRpt_Conferencia::CkMunicipioClick()
{
    if (CkEstado)
        CkEstado->setChecked(!CkMunicipio->isChecked());
}

void TRpt_Conferencia::PrintTextSynthetic()
{
    printText(false);
}

void TRpt_Conferencia::PrintTextAnalytic()
{
    printText(true);
}

void TRpt_Conferencia::printText(bool analytic)
{
    // The layout is one of the shared static layouts, chosen by kind and by synthetic or analytic.
    const ConferenceTextLayout &layout = ConferenceTextLayout::of(Kind.id, analytic);
    SetTextPageSize(layout.lines, layout.columns);
    // The text pages always list the period's documents, also with "Agrupar por dia" checked.
    const bool perDay = CheckAgrupa->isChecked();
    // Unchecking makes the Options read inside PrepareReport describe a listing run. The box is
    // restored on both the normal path and the failure path.
    CheckAgrupa->setChecked(false);
    try {
        PrepareReport();
    } catch (...) {
        CheckAgrupa->setChecked(perDay);
        throw;
    }
    CheckAgrupa->setChecked(perDay);
    ConferenceTextHeader h;
    ReadBranchHeading(h);
    h.month = StartDate();
    h.start = per_Inicial->date();
    h.end = per_Final->date();
    // Without a loaded book numbering, the pages count from 1.
    h.firstPage = NumberingLoaded ? FirstPage() : 1;
    h.bookNumber = BookNumber();
    textprint::TRDprint &tp = *def_TextPrint;
    ConferenceTextWriter writer(tp, Kind, layout, h);
    tp.open();
    try {
        // The documents one at a time from a cursor of their own, with their lines.
        const std::unique_ptr<DocumentCursor> documents = m_data->cursor();
        documents->open();
        // The callback returns false once the cursor has no more documents, which ends the
        // writer's loop.
        writer.print([&documents](QueryRows &document, QueryRows &lines) {
            if (!documents->next())
                return false;
            document = documents->document();
            lines = documents->lines();
            return true;
        });
    } catch (...) {
        // On failure the print job is aborted rather than closed, and the exception is passed on
        // to the caller.
        tp.abort();
        throw;
    }
    // The writer's page count becomes the screen's last page number.
    LastPageNo = writer.pagesBegun();
    tp.close();
}

void conference::AddPeriodBox(QHBoxLayout *optionsRow, QDateEdit *&start, QDateEdit *&end)
{
    auto *gbPeriodo = new QGroupBox(QStringLiteral("Período"), optionsRow->parentWidget());
    gbPeriodo->setObjectName(QStringLiteral("GroupBoxPeriodo"));
    auto *pl = new QHBoxLayout(gbPeriodo);
    start = new QDateEdit(PeriodDate(false), gbPeriodo);
    start->setObjectName(QStringLiteral("per_Inicial"));
    end = new QDateEdit(PeriodDate(true), gbPeriodo);
    end->setObjectName(QStringLiteral("per_Final"));
    for (QDateEdit *d : {start, end}) {
        d->setDisplayFormat(display::DateMask);
        d->setCalendarPopup(true);
    }
    pl->addWidget(start);
    pl->addWidget(new QLabel(QStringLiteral("à"), gbPeriodo));
    pl->addWidget(end);
    // Inserted at index 0, so the period comes first whatever was already added to the row.
    optionsRow->insertWidget(0, gbPeriodo);
}

void conference::AddTemplateBox(QWidget *screen, QBoxLayout *column, int index, const QString &caption,
                                QLineEdit *&name, QToolButton *&pick, const QString &dialogCaption)
{
    auto *gbModelo = new QGroupBox(caption, column->parentWidget());
    gbModelo->setObjectName(QStringLiteral("GroupBoxModelo"));
    auto *ml = new QHBoxLayout(gbModelo);
    name = new QLineEdit(gbModelo);
    name->setObjectName(QStringLiteral("RptName"));
    pick = new QToolButton(gbModelo);
    pick->setText(QStringLiteral("..."));
    ml->addWidget(name, 1);
    ml->addWidget(pick);
    column->insertWidget(index, gbModelo);
    // The lambda captures a copy of the pointer rather than the reference parameter, so it does
    // not depend on the caller's variable once this function returns.
    QLineEdit *file = name;
    QObject::connect(pick, &QToolButton::clicked, screen, [screen, file, dialogCaption] {
        const QString f = QFileDialog::getOpenFileName(screen, dialogCaption, FileDialogStart(file->text()),
                                                       QStringLiteral("Todos os arquivos (*.*);;Arquivos de Relatório(*.rtm)"));
        RememberFileDialogChoice(f);
        // The name field changes only when a file was chosen. Cancelling the dialog leaves it as
        // it was.
        if (!f.isEmpty())
            file->setText(f);
    });
}
