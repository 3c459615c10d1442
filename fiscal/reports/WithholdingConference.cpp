#include "fiscal/reports/WithholdingConference.h"

#include "fiscal/reports/ConferenceReport.h"

#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"
#include "framework/report/Report.h"
#include "framework/report/ReportEngine.h"
#include "framework/routines/AmountCell.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace conference {

BoundQuery WithholdingStatement(const WithholdingOptions &o)
{
    const QString doc = o.taken ? QStringLiteral("lancamento_servico_ent") : QStringLiteral("lancamento_servico");
    const QString item = o.taken ? QStringLiteral("item_lancamento_servico_ent") : QStringLiteral("item_lancamento_servico");
    const QString uf = o.taken ? QString() : QStringLiteral(", mu.id_uf");
    QStringList l{QStringLiteral("select ls.id_representante, re.re_razao_social, re.re_cgc, re.re_cpf, im.im_descricao, "
                                 "im.im_tipo, it.it_aliquota") + uf + QLatin1Char(','),
                  QStringLiteral("sum(it.it_valor_base) as BASE, sum(it.it_valor_imposto) as VALOR"),
                  QStringLiteral("from %1 ls").arg(doc),
                  QStringLiteral("inner join %1 it on (it.id_empresa = ls.id_empresa and it.id_filial = ls.id_filial and "
                                 "it.id_lancamento = ls.id_lancamento)").arg(item),
                  QStringLiteral("inner join imposto im on (im.id_imposto = it.id_imposto)"),
                  QStringLiteral("inner join representante re on (re.id_empresa = ls.id_empresa and "
                                 "re.id_representante = ls.id_representante)"),
                  QStringLiteral("inner join municipio mu on (mu.id_municipio = re.id_municipio)"),
                  QStringLiteral("where ls.la_saida between :DT_INICIAL and :DT_FINAL"),
                  QStringLiteral("and ls.id_empresa = :ID_EMPRESA and ls.id_filial = :ID_FILIAL")};
    QVariantMap p{{QStringLiteral("DT_INICIAL"), o.start}, {QStringLiteral("DT_FINAL"), o.end},
                  {QStringLiteral("ID_EMPRESA"), o.company}, {QStringLiteral("ID_FILIAL"), o.branch}};
    AddFilterGroup(l, p, o.persons, QStringLiteral("(ls.id_representante = "), QStringLiteral("PESSOA"));
    if (!o.taken)
        AddFilterGroup(l, p, o.states, QStringLiteral("(mu.id_uf = "), QStringLiteral("UF"));
    l << QStringLiteral("group by ls.id_representante, re.re_razao_social, re.re_cgc, re.re_cpf, im.im_tipo, im.im_descricao, "
                        "it.it_aliquota") + uf;
    // By name, then by person: two persons of one name stay two blocks.
    l << QStringLiteral("order by re.re_razao_social, ls.id_representante, im.im_descricao, it.it_aliquota") + uf;
    return {l.join(QLatin1Char('\n')), p};
}

BoundQuery WithholdingServiceValues(const WithholdingOptions &o)
{
    const QString doc = o.taken ? QStringLiteral("lancamento_servico_ent") : QStringLiteral("lancamento_servico");
    const QString item = o.taken ? QStringLiteral("item_lancamento_servico_ent") : QStringLiteral("item_lancamento_servico");
    QStringList l{QStringLiteral("select ls.id_representante, sum(coalesce(ls.la_valor_contabil, 0)) as SERVICO"),
                  QStringLiteral("from %1 ls").arg(doc),
                  QStringLiteral("inner join representante re on (re.id_empresa = ls.id_empresa and "
                                 "re.id_representante = ls.id_representante)"),
                  QStringLiteral("inner join municipio mu on (mu.id_municipio = re.id_municipio)"),
                  QStringLiteral("where ls.la_saida between :DT_INICIAL and :DT_FINAL"),
                  QStringLiteral("and ls.id_empresa = :ID_EMPRESA and ls.id_filial = :ID_FILIAL"),
                  QStringLiteral("and exists (select 1 from %1 it inner join imposto im on (im.id_imposto = it.id_imposto) "
                                 "where it.id_empresa = ls.id_empresa and it.id_filial = ls.id_filial and "
                                 "it.id_lancamento = ls.id_lancamento)").arg(item)};
    QVariantMap p{{QStringLiteral("DT_INICIAL"), o.start}, {QStringLiteral("DT_FINAL"), o.end},
                  {QStringLiteral("ID_EMPRESA"), o.company}, {QStringLiteral("ID_FILIAL"), o.branch}};
    AddFilterGroup(l, p, o.persons, QStringLiteral("(ls.id_representante = "), QStringLiteral("PESSOA"));
    if (!o.taken)
        AddFilterGroup(l, p, o.states, QStringLiteral("(mu.id_uf = "), QStringLiteral("UF"));
    l << QStringLiteral("group by ls.id_representante");
    return {l.join(QLatin1Char('\n')), p};
}

namespace {
constexpr int kCondensed = textprint::Cpi17;
constexpr int kCondensedUnderline = textprint::Cpi17 | textprint::Underline;
constexpr int kBreakAfter = 54;
} // namespace

WithholdingTextWriter::WithholdingTextWriter(textprint::TRDprint &tp, bool taken, ConferenceTextHeader header)
    : m_tp(tp), m_taken(taken), m_h(std::move(header))
{
}

void WithholdingTextWriter::pageHeader(bool byBreak)
{
    ++m_pages;
    const QString title = m_taken ? QStringLiteral("CONFERENCIA DE RETENCAO DOS IMPOSTOS FEDERAIS TOMADOS")
                                  : QStringLiteral("CONFERENCIA DE RETENCAO DOS IMPOSTOS FEDERAIS");
    ConferenceTextWriter::PrintBoxedHeader(m_tp, m_h, 80, title, 25, textprint::Cpi17 | textprint::Bold | textprint::Underline,
                                           60, m_pages + m_h.firstPage - 1);
    m_tp.printAt(7, 2,
                 PadCenter(QStringLiteral("Periodo de:") + display::dateText(m_h.start) + QStringLiteral(" à ")
                               + display::dateText(m_h.end),
                           QStringLiteral(" "), 133),
                 kCondensedUnderline);
    // A header begun by a page break leaves the next row below its last line (7), not on it.
    m_line = byBreak ? 7 : 6;
}

void WithholdingTextWriter::print(const QueryRows &rows)
{
    m_pages = 0;
    pageHeader(false);
    QVariant lastPerson;
    for (int r = 0; r < rows.size(); ++r) {
        // A page breaks when a row is past line 54 and another row follows: after the last row
        // no page is begun that would hold only the header.
        if (m_line > kBreakAfter) {
            m_tp.newPage();
            pageHeader(true);
        }
        const QVariant person = rows.at(r, QStringLiteral("ID_REPRESENTANTE"));
        if (!lastPerson.isValid() || person != lastPerson) {
            m_line += 2;
            m_tp.printAt(m_line + 1, 1,
                         PadRight(QStringLiteral("CLIENTE: ") + RemoveAccents(rows.text(r, QStringLiteral("RE_RAZAO_SOCIAL"))),
                                  QStringLiteral(" "), 137),
                         kCondensedUnderline);
            m_tp.printAt(m_line + 2, 1,
                         PadRight(QStringLiteral("    IMPOSTO") + QString(57, QLatin1Char(' ')) + QStringLiteral("BASE")
                                      + QString(33, QLatin1Char(' ')) + QStringLiteral("VALOR"),
                                  QStringLiteral(" "), 137),
                         kCondensedUnderline);
            m_line += 2;
            lastPerson = person;
        }
        ++m_line;
        const AmountCellPlace base{QStringLiteral("Conferência de Retenções"), m_pages, QString::number(m_line), QStringLiteral("BASE")};
        const AmountCellPlace valor{QStringLiteral("Conferência de Retenções"), m_pages, QString::number(m_line), QStringLiteral("VALOR")};
        m_tp.printAt(m_line, 1,
                     PadRight(RemoveAccents(rows.text(r, QStringLiteral("IM_DESCRICAO"))), QStringLiteral(" "), 68)
                         + PadRight(FitAmountText(rows.money(r, QStringLiteral("BASE")), 37, base), QStringLiteral(" "), 37)
                         + PadRight(FitAmountText(rows.money(r, QStringLiteral("VALOR")), 14, valor), QStringLiteral(" "), 14),
                     kCondensed);
    }
}

} // namespace conference

using namespace conference;

std::unique_ptr<TsysDlgSelMany> &TRpt_RegistroConfImposto::PersonPicker(bool taken)
{
    // They live for the run: never destroyed after the application's widgets are gone.
    static auto *rendered = new std::unique_ptr<TsysDlgSelMany>();
    static auto *takenPicker = new std::unique_ptr<TsysDlgSelMany>();
    return taken ? *takenPicker : *rendered;
}

std::unique_ptr<TsysDlgSelMany> &TRpt_RegistroConfImposto::StatePicker()
{
    static auto *picker = new std::unique_ptr<TsysDlgSelMany>();
    return *picker;
}

namespace {
// The company whose persons the pickers of the run hold: a person id means nothing elsewhere.
int &pickerCompany(bool taken)
{
    static int rendered = 0, takenCompany = 0;
    return taken ? takenCompany : rendered;
}
} // namespace

TRpt_RegistroConfImposto::TRpt_RegistroConfImposto(books::BookEnv env, QWidget *parent, bool taken)
    : TRpt_Registro(env, parent), Taken(taken)
{
    setWindowTitle(taken ? QStringLiteral("Conferência das Retenções de Impostos Federais Tomados")
                         : QStringLiteral("Conferência das Retenções de Impostos Federais"));
    def_labComentario->setText(windowTitle());
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o período para o relatório e clique em 'Imprimir'."));
    def_GroupBoxMes->setVisible(false);
    rgTipoRel->setVisible(false);
    chkModoTexto->setVisible(true);

    AddPeriodBox(OptionsRow, per_Inicial, per_Final);
    auto *gbSel = new QGroupBox(QStringLiteral("Seleção"), clientArea);
    auto *sl = new QHBoxLayout(gbSel);
    btnRepresentante = new QPushButton(QStringLiteral("Pessoa..."), gbSel);
    btnRepresentante->setObjectName(QStringLiteral("btnRepresentante"));
    sl->addWidget(btnRepresentante);
    if (!taken) {
        BtnUF = new QPushButton(QStringLiteral("UF"), gbSel);
        BtnUF->setObjectName(QStringLiteral("BtnUF"));
        sl->addWidget(BtnUF);
    }
    OptionsRow->insertWidget(1, gbSel);
    auto *gbModelo = new QGroupBox(QStringLiteral("Modelo de Conferência"), clientArea);
    auto *ml = new QHBoxLayout(gbModelo);
    RptName = new QLineEdit(gbModelo);
    RptName->setObjectName(QStringLiteral("RptName"));
    ml->addWidget(RptName);
    clientLayout->insertWidget(1, gbModelo);
    clientLayout->addStretch(1);
    connect(btnRepresentante, &QPushButton::clicked, this, [this] { btnRepresentanteClick(); });
    if (BtnUF)
        connect(BtnUF, &QPushButton::clicked, this, [this] { BtnUFClick(); });

    db::Connection *conn = &Env.dm->conn();
    qryRepresentante = new SqlQuery(conn, this);
    qryRepresentante->setSql(QStringLiteral("select * from representante where id_empresa = :id_empresa order by re_razao_social"));
    QryUF = new SqlQuery(conn, this);
    QryUF->setSql(QStringLiteral("select id_uf, uf_descricao from uf"));

    // A company change forgets the persons picked for another company.
    if (pickerCompany(taken) != Env.ctl->Empresa) {
        PersonPicker(taken).reset();
        pickerCompany(taken) = Env.ctl->Empresa;
    }

    const QString file = taken ? QStringLiteral("ConfRetencaoImpostoTomado.rtm") : QStringLiteral("ConfRetencaoImposto.rtm");
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(file);
    AddBaseBindings(ppReport1);
    m_pipeline = std::make_unique<RowsPipeline>(QStringLiteral("ppBDEImposto"),
                                                RunQuery(*conn, WithholdingStatement(Options())).fields, m_rows);
    ppReport1->addPipeline(m_pipeline.get());
    ppReport1->addHandler(QStringLiteral("ppVariable1Calc"), [this](report::ReportEvent &ev) { ev.value = per_Inicial->date(); });
    ppReport1->addHandler(QStringLiteral("ppVariable2Calc"), [this](report::ReportEvent &ev) { ev.value = per_Final->date(); });
    // The base of a person's total is the person's service value (its rows are bases of several
    // taxes over the same service); the general total adds the persons' values.
    // (A handler variable takes in each row of its group as it is reached: the person is the row's.)
    ppReport1->addHandler(QStringLiteral("TotalBasePessoaCalc"), [this](report::ReportEvent &ev) {
        ev.value = QVariant::fromValue(m_serviceValues.value(m_pipeline->value(QStringLiteral("ID_REPRESENTANTE")).toInt()));
    });
    ppReport1->addHandler(QStringLiteral("TotalBaseGeralCalc"), [this](report::ReportEvent &ev) {
        Money total;
        for (const Money &m : std::as_const(m_serviceValues))
            total += m;
        ev.value = QVariant::fromValue(total);
    });
    SetReport(ppReport1);
    RptName->setText(reportsFolder() + file);
}

TRpt_RegistroConfImposto::~TRpt_RegistroConfImposto() = default;

WithholdingOptions TRpt_RegistroConfImposto::Options() const
{
    WithholdingOptions o;
    o.taken = Taken;
    o.company = Env.ctl->Empresa;
    o.branch = Env.ctl->Estabelecimento;
    o.start = per_Inicial->date();
    o.end = per_Final->date();
    if (pickerCompany(Taken) == Env.ctl->Empresa && PersonPicker(Taken))
        o.persons = PersonPicker(Taken)->SelectedKeys();
    if (!Taken && StatePicker())
        o.states = StatePicker()->SelectedKeys();
    return o;
}

void TRpt_RegistroConfImposto::PrepareReport()
{
    m_rows = RunQuery(Env.dm->conn(), WithholdingStatement(Options()));
    m_serviceValues.clear();
    const QueryRows values = RunQuery(Env.dm->conn(), WithholdingServiceValues(Options()));
    for (int r = 0; r < values.size(); ++r)
        m_serviceValues.insert(values.at(r, QStringLiteral("ID_REPRESENTANTE")).toInt(),
                               values.money(r, QStringLiteral("SERVICO")).inCents());
    // Print and preview both take the template named in RptName.
    ppReport1->setTemplateFileName(RptName->text());
    TRpt_Registro::PrepareReport();
}

void TRpt_RegistroConfImposto::PrintTextMode()
{
    SetTextPageSize(66, 80);
    PrepareReport();
    ConferenceTextHeader h;
    ReadBranchHeading(h);
    h.month = StartDate();
    h.start = per_Inicial->date();
    h.end = per_Final->date();
    h.firstPage = 1;
    textprint::TRDprint &tp = *def_TextPrint;
    WithholdingTextWriter writer(tp, Taken, h);
    tp.open();
    try {
        writer.print(m_rows);
    } catch (...) {
        tp.abort();
        throw;
    }
    LastPageNo = writer.pagesBegun();
    tp.close();
}

void TRpt_RegistroConfImposto::btnRepresentanteClick()
{
    qryRepresentante->close();
    qryRepresentante->setParam(QStringLiteral("id_empresa"), db::Value(int(Env.ctl->Empresa)));
    PrepareSelMany(PersonPicker(Taken), qryRepresentante, QStringLiteral("ID_REPRESENTANTE"),
                   QStringLiteral("ID_REPRESENTANTE;RE_RAZAO_SOCIAL"));
    pickerCompany(Taken) = Env.ctl->Empresa;
    PersonPicker(Taken)->exec();
}

void TRpt_RegistroConfImposto::BtnUFClick()
{
    PrepareSelMany(StatePicker(), QryUF, QStringLiteral("ID_UF"), QStringLiteral("UF_DESCRICAO"));
    StatePicker()->exec();
}
