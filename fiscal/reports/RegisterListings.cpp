#include "fiscal/reports/RegisterListings.h"

#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/reports/ConferenceReport.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/mainwin/CompanySelection.h"
#include "framework/report/ReportEngine.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using conference::BoundQuery;

namespace listings {

BoundQuery PersonsStatement(const PersonsOptions &o)
{
    QStringList l{QStringLiteral("select * "),
                  QStringLiteral("from representante inner join Municipio on (Municipio.Id_Municipio = "
                                 "Representante.Id_Municipio) where (representante.id_empresa = :ID_EMPRESA)")};
    QVariantMap p{{QStringLiteral("ID_EMPRESA"), o.company}};
    conference::AddFilterGroup(l, p, o.persons, QStringLiteral("(representante.id_representante = "), QStringLiteral("PESSOA"));
    // Type "0" is customer and supplier, "1" supplier, "2" customer.
    if (o.type == 1)
        l << QStringLiteral(" and ( (re_tipo='0') or (re_tipo='1') )");
    else if (o.type == 2)
        l << QStringLiteral(" and ( (re_tipo='0') or (re_tipo='2') )");
    if (o.boughtOrSold) {
        // The person's documents of the same company: an id of another company is another person.
        l << QStringLiteral("and (exists(select id_representante from lancamento_saida where "
                            "lancamento_saida.id_empresa=representante.id_empresa and "
                            "lancamento_saida.id_representante=representante.id_representante and la_saida between "
                            ":DT_INI and :DT_FIM) or ")
          << QStringLiteral("exists(select id_representante from lancamento_entrada where "
                            "lancamento_entrada.id_empresa=representante.id_empresa and "
                            "lancamento_entrada.id_representante=representante.id_representante and la_entrada between "
                            ":DT_INI and :DT_FIM))");
        p.insert(QStringLiteral("DT_INI"), o.start);
        p.insert(QStringLiteral("DT_FIM"), o.end);
    }
    l << (o.byName ? QStringLiteral(" ORDER BY REPRESENTANTE.RE_RAZAO_SOCIAL")
                   : QStringLiteral(" ORDER BY REPRESENTANTE.ID_REPRESENTANTE"));
    return {l.join(QLatin1Char('\n')), p};
}

BoundQuery CompaniesStatement(const CompaniesOptions &o)
{
    // A branch without a regime is listed too (with a blank regime).
    QStringList l{QStringLiteral("select filial.*, regime_tributario.*, municipio.mu_descricao as rmu_descricao, "
                                 "municipio.id_uf as rid_uf "),
                  QStringLiteral("from SP_LOCATE_FILIAIS(:EXERCICIO) filial"),
                  QStringLiteral("left join Regime_Tributario on (Regime_Tributario.Id_Regime = Filial.RId_Regime)"),
                  QStringLiteral("left join Municipio on (Municipio.Id_Municipio = Filial.RId_Municipio)")};
    QVariantMap p{{QStringLiteral("EXERCICIO"), o.exercise}};
    // Only the branches given: the picker's, or the ones the user may access; none, no row.
    l << QStringLiteral(" where ( ");
    if (o.branches.isEmpty())
        l << QStringLiteral("(1 = 0)");
    for (int i = 0; i < o.branches.size(); ++i) {
        const QString e = QStringLiteral("EMP%1").arg(i + 1), f = QStringLiteral("FIL%1").arg(i + 1);
        l << QStringLiteral("((rid_empresa = :%1) and (rid_filial = :%2))%3")
                 .arg(e, f, i + 1 < o.branches.size() ? QStringLiteral(" OR ") : QString());
        p.insert(e, o.branches[i].first);
        p.insert(f, o.branches[i].second);
    }
    l << QStringLiteral(")");
    if (o.situation >= 0 && o.situation <= 2) {
        l << QStringLiteral(" and RFL_SITUACAO =:FL_SITUACAO ");
        p.insert(QStringLiteral("FL_SITUACAO"), QString::number(o.situation));
    }
    l << (o.byName ? QStringLiteral(" ORDER BY REM_NOMERAZAO, RID_FILIAL") : QStringLiteral(" ORDER BY RID_EMPRESA, RID_FILIAL"));
    return {l.join(QLatin1Char('\n')), p};
}

QString SituationName(const QVariant &situation)
{
    static const QStringList names{QStringLiteral("Ativa"), QStringLiteral("Inativa"), QStringLiteral("Extinta")};
    bool ok = false;
    const int i = situation.toString().trimmed().toInt(&ok);
    return ok ? names.value(i) : QString();
}

QString FiscalCodesStatement(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("select * from codigo_fiscal where CHAR_LENGTH(TRIM(ID_CODIGO_FISCAL))<5 order by id_codigo_fiscal");
    case 1:
        return QStringLiteral("select * from codigo_fiscal where CHAR_LENGTH(TRIM(ID_CODIGO_FISCAL))>=5 order by id_codigo_fiscal");
    default:
        return QStringLiteral("select * from codigo_fiscal order by id_codigo_fiscal");
    }
}

QString FiscalClassName(const QVariant &fiscalClass)
{
    static const QStringList names{
        QStringLiteral("COMPRA/VENDA"),        QStringLiteral("COMPRA/VENDA IMOB"),
        QStringLiteral("AQUIS. MAT. USO CONSUMO"), QStringLiteral("TRANSFERÊNCIA"),
        QStringLiteral("TRANSF. IMOB"),        QStringLiteral("TRANSF. MAT. USO CONSUMO"),
        QStringLiteral("DEVOLUÇÃO"),           QStringLiteral("TRANSPORTE"),
        QStringLiteral("ENERGIA ELÉTRICA"),    QStringLiteral("COMUNICAÇÃO"),
        QStringLiteral("ENTRADA/SAÍDA INSUMOS"), QStringLiteral("OUTROS")};
    const QString code = fiscalClass.toString().trimmed();
    bool ok = false;
    const int i = code.toInt(&ok);
    return ok && i >= 0 && i < names.size() ? names[i] : code;
}

BoundQuery FiscalDetailStatement(bool exits, int company, int branch, const QDate &start, const QDate &end)
{
    const QString sql = QStringLiteral(
        "select sp_list.*, val_base + val_isentas + val_outras as total_base, "
        "cast(:ID_DETALHE_FISCAL as integer) as id_detalhe_fiscal "
        "from %1(:ID_EMPRESA, :ID_FILIAL, :ID_DETALHE_FISCAL, :DT_INICIAL, :DT_FINAL) sp_list")
                            .arg(exits ? QStringLiteral("sp_list_detalhe_saida") : QStringLiteral("sp_list_detalhe_entrada"));
    return {sql, {{QStringLiteral("ID_EMPRESA"), company}, {QStringLiteral("ID_FILIAL"), branch},
                  {QStringLiteral("DT_INICIAL"), start}, {QStringLiteral("DT_FINAL"), end}}};
}

} // namespace listings

namespace {

// The "Modelo de Listagem" group, last in the screen: the template file the next preparation loads.
QLineEdit *addTemplateEdit(TsysFormReport *form, QVBoxLayout *layout, const QString &file)
{
    QLineEdit *edit = nullptr;
    QToolButton *browse = nullptr;
    conference::AddTemplateBox(form, layout, -1, QStringLiteral("Modelo de Listagem"), edit, browse,
                               QStringLiteral("Modelo de Listagem"));
    edit->setText(TsysFormReport::reportsFolder() + file);
    return edit;
}

void bindAll(books::BookQuery &q, const QVariantMap &params)
{
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
}

} // namespace

// ---------------------------------------------------------------- fiscal detail

TRpt_Detalhe_Fiscal::TRpt_Detalhe_Fiscal(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setWindowTitle(QStringLiteral("Detalhamento Fiscal"));
    def_labComentario->setText(QStringLiteral("Listagem de Detalhamento Fiscal"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o mês para o detalhamento e clique em 'Impirmir'."));
    rgTipoRel->setVisible(false);
    clientLayout->addStretch(1);

    db::Connection &conn = Env.dm->conn();
    qryDetalhe_Fiscal = std::make_unique<books::BookQuery>(QStringLiteral("plDetalhe_Fiscal"), conn,
                                                           QStringLiteral("select * from detalhe_cod_fiscal order by de_descricao"));
    auto detail = [this, &conn](bool exits, const QString &name) {
        const BoundQuery q = listings::FiscalDetailStatement(exits, 0, 0, QDate(), QDate());
        return std::make_unique<report::FetchPipeline>(name, conference::ColumnsOf(conn, q.sql), [this, exits](const QVariantMap &link) {
            const BoundQuery bound = listings::FiscalDetailStatement(exits, Env.ctl->Empresa, Env.ctl->Estabelecimento,
                                                                     StartDate(), EndDate());
            QVariantMap key{{QStringLiteral("ID_DETALHE_FISCAL"), link.value(QStringLiteral("ID_DETALHE_FISCAL"))}};
            return conference::RunQuery(Env.dm->conn(), bound, key).rows;
        });
    };
    plDetalhe_Entrada = detail(false, QStringLiteral("plDetalhe_Entrada"));
    plDatalhe_Saida = detail(true, QStringLiteral("plDatalhe_Saida"));

    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("DetalheFiscal.rtm"));
    AddBaseBindings(ppReport1);
    for (report::Pipeline *p : {static_cast<report::Pipeline *>(qryDetalhe_Fiscal.get()),
                                static_cast<report::Pipeline *>(plDetalhe_Entrada.get()),
                                static_cast<report::Pipeline *>(plDatalhe_Saida.get())})
        ppReport1->addPipeline(p);
    ppReport1->addHandler(QStringLiteral("Data_Inicial"), [this](report::ReportEvent &ev) { ev.value = StartDate(); });
    ppReport1->addHandler(QStringLiteral("Data_Final"), [this](report::ReportEvent &ev) { ev.value = EndDate(); });
    SetReport(ppReport1);
}

TRpt_Detalhe_Fiscal::~TRpt_Detalhe_Fiscal() = default;

void TRpt_Detalhe_Fiscal::PrepareReport()
{
    qryDetalhe_Fiscal->close();
    TRpt_Registro::PrepareReport();
}

// ---------------------------------------------------------------- persons

TRpt_Representante::TRpt_Representante(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setWindowTitle(QStringLiteral("Listagem de Pessoas"));
    def_labComentario->setText(QStringLiteral("Listagem de Pessoas"));
    def_labDescComentario->setText(QStringLiteral("Selecione a pessoa abaixo e clique em 'Impirmir'."));
    def_GroupBoxMes->setVisible(false);
    rgTipoRel->setVisible(false);

    auto *gbOpcoes = new QGroupBox(QStringLiteral("Opções"), clientArea);
    gbOpcoes->setObjectName(QStringLiteral("GroupBoxOpcoes"));
    auto *g = new QGridLayout(gbOpcoes);
    g->addWidget(new QLabel(QStringLiteral("Ordenar por:"), gbOpcoes), 0, 0);
    cboOrdem = new QComboBox(gbOpcoes);
    cboOrdem->setObjectName(QStringLiteral("cboOrdem"));
    cboOrdem->addItems({QStringLiteral("Código"), QStringLiteral("Nome")});
    g->addWidget(cboOrdem, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Tipo :"), gbOpcoes), 1, 0);
    cboTipo = new QComboBox(gbOpcoes);
    cboTipo->setObjectName(QStringLiteral("cboTipo"));
    cboTipo->addItems({QStringLiteral("Cliente/Fornecedor"), QStringLiteral("Fornecedor"), QStringLiteral("Cliente")});
    g->addWidget(cboTipo, 1, 1);
    btnRepresentante = new QPushButton(QStringLiteral("Pessoa..."), gbOpcoes);
    btnRepresentante->setObjectName(QStringLiteral("btnRepresentante"));
    g->addWidget(btnRepresentante, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Página Inicial"), gbOpcoes), 1, 2);
    editPagina = new QSpinBox(gbOpcoes);
    editPagina->setObjectName(QStringLiteral("editPagina"));
    editPagina->setRange(1, 9999);
    editPagina->setValue(1);
    g->addWidget(editPagina, 1, 3);
    OptionsRow->insertWidget(0, gbOpcoes);

    auto *periodRow = new QHBoxLayout;
    ckbCheckCompraVenda = new QCheckBox(QStringLiteral("Somente os que compraram/venderam no ano"), clientArea);
    ckbCheckCompraVenda->setObjectName(QStringLiteral("ckbCheckCompraVenda"));
    periodRow->addWidget(ckbCheckCompraVenda);
    GbPeriodo = new QGroupBox(QStringLiteral("Período"), clientArea);
    GbPeriodo->setObjectName(QStringLiteral("GbPeriodo"));
    auto *pl = new QHBoxLayout(GbPeriodo);
    per_Inicial = new QDateEdit(StartDate(), GbPeriodo);
    per_Inicial->setObjectName(QStringLiteral("per_Inicial"));
    per_Final = new QDateEdit(EndDate(), GbPeriodo);
    per_Final->setObjectName(QStringLiteral("per_Final"));
    for (QDateEdit *d : {per_Inicial, per_Final}) {
        d->setDisplayFormat(display::DateMask);
        d->setCalendarPopup(true);
    }
    pl->addWidget(per_Inicial);
    pl->addWidget(new QLabel(QStringLiteral("à"), GbPeriodo));
    pl->addWidget(per_Final);
    GbPeriodo->setEnabled(false);
    periodRow->addWidget(GbPeriodo);
    periodRow->addStretch(1);
    clientLayout->addLayout(periodRow);
    RptName = addTemplateEdit(this, clientLayout, QStringLiteral("Representante.rtm"));
    clientLayout->addStretch(1);
    connect(btnRepresentante, &QPushButton::clicked, this, [this] { btnRepresentanteClick(); });
    connect(ckbCheckCompraVenda, &QCheckBox::toggled, this, [this] { ckbCheckCompraVendaClick(); });

    qryPessoas = new SqlQuery(&Env.dm->conn(), this);
    qryPessoas->setSql(QStringLiteral("select id_representante, re_razao_social from representante where id_empresa = :id_empresa "
                                      "order by re_razao_social"));
    qryRepresentante = std::make_unique<books::BookQuery>(QStringLiteral("def_plRepresentante"), Env.dm->conn(),
                                                          listings::PersonsStatement({}).sql);
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("Representante.rtm"));
    AddBaseBindings(ppReport1);
    ppReport1->addPipeline(qryRepresentante.get());
    // The page number runs from "Página Inicial": the engine's page plus the first number less one,
    // the same on every generation of the pages.
    ppReport1->addHandler(QStringLiteral("ppVarPaginaGetText"), [this](report::ReportEvent &ev) {
        ev.text = ZeroPad(PageNumber + ev.pageNo - 1, 4);
    });
    SetReport(ppReport1);
    RptName->setText(reportsFolder() + QStringLiteral("Representante.rtm"));
}

TRpt_Representante::~TRpt_Representante() = default;

listings::PersonsOptions TRpt_Representante::Options() const
{
    listings::PersonsOptions o;
    o.company = Env.ctl->Empresa;
    o.persons = FSelRepresentante ? FSelRepresentante->SelectedKeys() : QStringList();
    o.type = cboTipo->currentIndex();
    o.boughtOrSold = ckbCheckCompraVenda->isChecked();
    o.start = per_Inicial->date();
    o.end = per_Final->date();
    o.byName = cboOrdem->currentIndex() == 1;
    return o;
}

void TRpt_Representante::btnRepresentanteClick()
{
    qryPessoas->close();
    qryPessoas->setParam(QStringLiteral("id_empresa"), db::Value(int(Env.ctl->Empresa)));
    PrepareSelMany(FSelRepresentante, qryPessoas, QStringLiteral("ID_REPRESENTANTE"),
                   QStringLiteral("ID_REPRESENTANTE;RE_RAZAO_SOCIAL"));
    FSelRepresentante->exec();
}

void TRpt_Representante::ckbCheckCompraVendaClick()
{
    GbPeriodo->setEnabled(ckbCheckCompraVenda->isChecked());
}

void TRpt_Representante::PrepareReport()
{
    PageNumber = editPagina->value();
    const BoundQuery q = listings::PersonsStatement(Options());
    qryRepresentante = std::make_unique<books::BookQuery>(QStringLiteral("def_plRepresentante"), Env.dm->conn(), q.sql);
    bindAll(*qryRepresentante, q.params);
    qryRepresentante->rowCount();
    ppReport1->addPipeline(qryRepresentante.get());
    ppReport1->setTemplateFileName(RptName->text());
    TRpt_Registro::PrepareReport();
}

// ---------------------------------------------------------------- companies

TRpt_Empresa::TRpt_Empresa(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setWindowTitle(QStringLiteral("Listagem de Empresas"));
    def_labComentario->setText(QStringLiteral("Listagem de Empresas"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo a empresa e clique em 'Imprimir'."));
    def_GroupBoxMes->setVisible(false);
    rgTipoRel->setVisible(false);
    btnEmpresa = new QPushButton(QStringLiteral("Empresa..."), clientArea);
    btnEmpresa->setObjectName(QStringLiteral("btnEmpresa"));
    OptionsRow->insertWidget(0, btnEmpresa, 0, Qt::AlignTop);
    rgbOrdem = new TRadioGroup(QStringLiteral("Ordenação"), {QStringLiteral("Código"), QStringLiteral("Razão Social")}, 1,
                               clientArea);
    rgbOrdem->setObjectName(QStringLiteral("rgbOrdem"));
    OptionsRow->insertWidget(1, rgbOrdem);
    RdSituacao = new TRadioGroup(QStringLiteral("Situação"), {QStringLiteral("Ativa"), QStringLiteral("Inativa"),
                                                              QStringLiteral("Extinta"), QStringLiteral("Todos")},
                                 4, clientArea);
    RdSituacao->setObjectName(QStringLiteral("RdSituacao"));
    OptionsRow->insertWidget(2, RdSituacao);
    RptName = addTemplateEdit(this, clientLayout, QStringLiteral("Empresa.rtm"));
    clientLayout->addStretch(1);
    connect(btnEmpresa, &QPushButton::clicked, this, [this] { btnEmpresaClick(); });

    listings::CompaniesOptions none;
    qryEmpresa = std::make_unique<books::BookQuery>(QStringLiteral("plqryEmpresa"), Env.dm->conn(),
                                                    listings::CompaniesStatement(none).sql);
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("Empresa.rtm"));
    AddBaseBindings(ppReport1);
    ppReport1->addPipeline(qryEmpresa.get());
    ppReport1->addHandler(QStringLiteral("ppDetailBand2BeforePrint"), [this](report::ReportEvent &ev) {
        report::Component *label = ev.findComponent(QStringLiteral("ppLabel8"));
        if (!label)
            return;
        const QVariant situation = qryEmpresa->value(QStringLiteral("RFL_SITUACAO"));
        // A situation outside the three known prints blank, never the previous branch's.
        label->text = situation.isNull() ? QString() : listings::SituationName(situation);
    });
    SetReport(ppReport1);
    RptName->setText(reportsFolder() + QStringLiteral("Empresa.rtm"));
}

TRpt_Empresa::~TRpt_Empresa() = default;

QList<listings::BranchKey> TRpt_Empresa::Branches() const
{
    QList<listings::BranchKey> out;
    if (FSelEmpresa && FSelEmpresa->AnySelected()) {
        for (const PickerItem &item : FSelEmpresa->Selection().Items())
            if (item.isBranch && item.Checked)
                out.append({item.IdEmpresa, item.IdFilial});
        return out;
    }
    // Without a choice, every branch the user may access, never every company's.
    DatabaseCompanyListSource source(Env.dm->conn());
    const int user = Env.ctl ? Env.ctl->UserId : 0;
    for (const CompanyRow &c : source.Companies(user))
        for (const BranchRow &b : source.Branches(user, c.id))
            out.append({c.id, b.id});
    return out;
}

void TRpt_Empresa::btnEmpresaClick()
{
    CreateSelManyEmp(FSelEmpresa);
    FSelEmpresa->exec();
}

void TRpt_Empresa::PrepareReport()
{
    listings::CompaniesOptions o;
    o.branches = Branches();
    o.situation = RdSituacao->itemIndex();
    o.byName = rgbOrdem->itemIndex() == 1;
    o.exercise = QDate(Year(), Month(), 1);
    const BoundQuery q = listings::CompaniesStatement(o);
    qryEmpresa = std::make_unique<books::BookQuery>(QStringLiteral("plqryEmpresa"), Env.dm->conn(), q.sql);
    bindAll(*qryEmpresa, q.params);
    qryEmpresa->rowCount();
    ppReport1->addPipeline(qryEmpresa.get());
    ppReport1->setTemplateFileName(RptName->text());
    TRpt_Registro::PrepareReport();
}

// ---------------------------------------------------------------- fiscal codes

TRpt_CodigoFiscal::TRpt_CodigoFiscal(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setWindowTitle(QStringLiteral("Listagem Codigo Fiscal"));
    def_labComentario->setText(QStringLiteral("Listagem Codigo Fiscal"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo os códigos e clique em 'Imprimir'."));
    def_GroupBoxMes->setVisible(false);
    rgTipoRel->setVisible(false);
    Rcod_fiscal = new TRadioGroup(QStringLiteral("Codigo"), {QStringLiteral("Antigo"), QStringLiteral("Atual"),
                                                             QStringLiteral("Todos")},
                                  3, clientArea);
    Rcod_fiscal->setObjectName(QStringLiteral("Rcod_fiscal"));
    Rcod_fiscal->setItemIndex(2);
    OptionsRow->insertWidget(0, Rcod_fiscal);
    clientLayout->addStretch(1);
    QryCodigoFiscal = std::make_unique<books::BookQuery>(QStringLiteral("ppCodigoFiscal"), Env.dm->conn(),
                                                         listings::FiscalCodesStatement(2));
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(QStringLiteral("CodigoFiscal.rtm"));
    AddBaseBindings(ppReport1);
    ppReport1->addPipeline(QryCodigoFiscal.get());
    ppReport1->addHandler(QStringLiteral("ppDetailBand2BeforePrint"), [this](report::ReportEvent &ev) {
        if (report::Component *label = ev.findComponent(QStringLiteral("ppLabel5")))
            label->text = listings::FiscalClassName(QryCodigoFiscal->value(QStringLiteral("CF_CLASSE_FISCAL")));
    });
    SetReport(ppReport1);
}

TRpt_CodigoFiscal::~TRpt_CodigoFiscal() = default;

void TRpt_CodigoFiscal::PrepareReport()
{
    QryCodigoFiscal = std::make_unique<books::BookQuery>(QStringLiteral("ppCodigoFiscal"), Env.dm->conn(),
                                                         listings::FiscalCodesStatement(Rcod_fiscal->itemIndex()));
    QryCodigoFiscal->rowCount();
    ppReport1->addPipeline(QryCodigoFiscal.get());
    TRpt_Registro::PrepareReport();
}
