#include "fiscal/registers/CompanyRegister.h"

#include "database/CompanyDefaults.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/core/mainwin/FiscalPrograms.h"
#include "fiscal/registers/ControlCommands.h"
#include "fiscal/registers/MunicipalityLookup.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/LookupCombo.h"
#include "framework/register/RecordFieldsPanel.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/EditMask.h"
#include "framework/routines/MessageBoxes.h"

#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char kCnpjMask[] = "99.999.999/9999-99;0; ";
const char kCpfMask[] = "000.000.000-00;0; ";

const PickList &simNao()
{
    static const PickList l = {{QStringLiteral("SIM"), QStringLiteral("S")}, {QStringLiteral("NÃO"), QStringLiteral("N")}};
    return l;
}

const PickList &simNaoMinusculo()
{
    static const PickList l = {{QStringLiteral("Sim"), QStringLiteral("S")}, {QStringLiteral("Não"), QStringLiteral("N")}};
    return l;
}

QString monthText(const QVariant &v)
{
    const QDate d = v.toDate();
    return d.isValid() ? display::formatDateTime(QStringLiteral("mmmm/yyyy"), QDateTime(d, QTime(0, 0))) : QString();
}

} // namespace

TDlgCadEmpresa::TDlgCadEmpresa(const AccessRights *accessItem, QWidget *parent)
    : TDlgDefault(accessItem, parent), m_branches(new CompanyBranches(this))
{
    setObjectName(QStringLiteral("DlgCadEmpresa"));
    setWindowTitle(QStringLiteral("Manutenção das Empresas"));
    noteWorkingPlace();
    defineTable();
    buildLookups();
    buildCompanyFields();
    buildBranchActions();
    wireBranchActions();
    buildBranchGrid();
    connectBranchTable();
    buildBranchDetail();
    buildProperties();
    pgcEmpresa->setCurrentWidget(tabFilial);
    resize(760, 560);
}

// The month, company, branch and user the screen works for, noted when it is created.
void TDlgCadEmpresa::noteWorkingPlace()
{
    m_branches->WorkingMonth = sysControl ? PeriodDate(sysControl->Ano, sysControl->Mes, false)
                                          : QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    m_branches->CurrentEmpresa = sysControl ? int(sysControl->Empresa) : 0;
    m_branches->CurrentFilial = sysControl ? int(sysControl->Estabelecimento) : 0;
    m_branches->UserId = sysControl ? int(sysControl->UserId) : 0;
}

// The record: table EMPRESA.
void TDlgCadEmpresa::defineTable()
{
    TSysTable &t = *defTable;
    t.TableName = QStringLiteral("EMPRESA");
    // The company's own key: a negative Tag keeps the register base from filling it with the
    // current company, as it does for the per-company tables.
    DataField &key = t.addField(QStringLiteral("ID_EMPRESA"), FieldType::Integer);
    key.setDisplayLabel(QStringLiteral("Código"));
    key.setTag(-1);
    t.addField(QStringLiteral("EM_NOMERAZAO"), FieldType::String, 60).setDisplayLabel(QStringLiteral("Razão Social"));
    t.addField(QStringLiteral("EM_FANTASIA"), FieldType::String, 60).setDisplayLabel(QStringLiteral("Nome Fantasia"));
    t.addField(QStringLiteral("ID_USUARIO"), FieldType::Integer).setVisible(false);
    t.addField(QStringLiteral("DT_UPDATE"), FieldType::DateTime).setVisible(false);
    defStoredProc_Insert->setStoredProcName(QStringLiteral("SP_INSERT_EMPRESA"));
}

// The look-ups of the inspectors, reopened after every register's save.
void TDlgCadEmpresa::buildLookups()
{
    qryRegime = NewLookupQuery(this, QStringLiteral("qryRegime"),
                               QStringLiteral("select re_descricao, id_regime from regime_tributario order by re_descricao"));
    qryInfaz = NewLookupQuery(this, QStringLiteral("qryInfaz"),
                              QStringLiteral("select in_descricao, id_infaz from infaz order by in_descricao"));
    qryMunicipio = NewLookupQuery(this, QStringLiteral("qryMunicipio"),
                                  QStringLiteral("select mu_descricao, id_uf, id_municipio from municipio order by mu_descricao"));
    qryContador = NewLookupQuery(this, QStringLiteral("qryContador"),
                                 QStringLiteral("select co_nome, id_contador from contador order by co_nome"));
    qryRepresentante = NewLookupQuery(this, QStringLiteral("qryRepresentante"),
                                      QStringLiteral("select re_razao_social, id_representante from representante"
                                                     " where id_empresa = :ID_EMPRESA and re_tipo in ('2', '0')"
                                                     " order by re_razao_social"));
    m_branches->InfazRegistered = [this] { return !qryInfaz->isActive() || qryInfaz->recordCount() > 0; };
    m_branches->StateOfMunicipality = [this](int municipio) { return StateOfMunicipalityIn(*qryMunicipio, municipio); };
}

// The company's own fields above the tabs, with their checks, and the tabs.
void TDlgCadEmpresa::buildCompanyFields()
{
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 6, 6, 6);
    auto *head = new QGridLayout;
    page->addLayout(head);
    auto *codigo = new FieldEdit(defDataSource, QStringLiteral("ID_EMPRESA"), MainPage());
    codigo->setMaximumWidth(90);
    auto *razao = new FieldEdit(defDataSource, QStringLiteral("EM_NOMERAZAO"), MainPage());
    auto *fantasia = new FieldEdit(defDataSource, QStringLiteral("EM_FANTASIA"), MainPage());
    imgImportarPagon = new QToolButton(MainPage());
    imgImportarPagon->setObjectName(QStringLiteral("imgImportarPagon"));
    imgImportarPagon->setIcon(RegisterIcon(QStringLiteral("DEPENDE")));
    imgImportarPagon->setIconSize(QSize(24, 24));
    imgImportarPagon->setAutoRaise(true);
    imgImportarPagon->setToolTip(QStringLiteral("Importar Empresa do Valtri Pagon"));
    head->addWidget(new QLabel(QStringLiteral("Código"), MainPage()), 0, 0);
    head->addWidget(codigo, 0, 1, Qt::AlignLeft);
    head->addWidget(new QLabel(QStringLiteral("Razão Social"), MainPage()), 1, 0);
    head->addWidget(razao, 1, 1);
    head->addWidget(imgImportarPagon, 1, 2);
    head->addWidget(new QLabel(QStringLiteral("Nome Fantasia"), MainPage()), 2, 0);
    head->addWidget(fantasia, 2, 1);
    head->setColumnStretch(1, 1);
    connect(imgImportarPagon, &QToolButton::clicked, this,
            [this] { RunGuarded([] { fiscalprograms::StartPayrollCompanyImporter(); }); });

    auto command = [&](QWidget *control, TValidOptions options) -> TValidCommand & {
        return AddControlCommand(*defTable, control, options, QStringLiteral("EMPRESA"));
    };
    command(codigo, {voKey});
    command(razao, {voCheckDuplic, voNotEmpty});
    command(fantasia, {voCheckDuplic, voNotEmpty});

    pgcEmpresa = new QTabWidget(MainPage());
    pgcEmpresa->setObjectName(QStringLiteral("pgcEmpresa"));
    page->addWidget(pgcEmpresa, 1);
}

// The branch actions, with their keys and icons.
void TDlgCadEmpresa::buildBranchActions()
{
    auto action = [this](const char *name, const QString &text, const QString &menuText, const QKeySequence &key) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setProperty("menuText", menuText);
        addAction(a);
        return a;
    };
    act_NewFilial = action("act_NewFilial", QStringLiteral("&Nova Filial"), QStringLiteral("&Novo Estabelecimento"),
                           QKeySequence(QStringLiteral("Ctrl+Ins")));
    act_EditFilial = action("act_EditFilial", QStringLiteral("&Alterar Filial"),
                            QStringLiteral("&Alterar Estabelecimento"), QKeySequence(QStringLiteral("Ctrl+A")));
    act_DeleteFilial = action("act_DeleteFilial", QStringLiteral("&Excluir Filial"),
                              QStringLiteral("&Excluir Estabelecimento"), QKeySequence(QStringLiteral("Ctrl+Del")));
    act_DeleteFilialHistorico = action("act_DeleteFilialHistorico", QStringLiteral("Excluir Registro do Estabelecimento"),
                                       QStringLiteral("Excluir Registro do Estabelecimento"),
                                       QKeySequence(QStringLiteral("Ctrl+Shift+Del")));
    // Ctrl+Del removes a branch here; the company itself is deleted with Ctrl+E.
    acDelete2->setShortcut(QKeySequence());
    act_NewFilial->setIcon(RegisterIcon(QStringLiteral("NEW")));
    act_EditFilial->setIcon(RegisterIcon(QStringLiteral("EDIT")));
    act_DeleteFilial->setIcon(RegisterIcon(QStringLiteral("DELETE")));
}

// The branch actions in the record's popup menu, and what each does.
void TDlgCadEmpresa::wireBranchActions()
{
    defPopupMenu->addSeparator();
    for (QAction *a : {act_NewFilial, act_EditFilial, act_DeleteFilial, act_DeleteFilialHistorico}) {
        auto *item = defPopupMenu->addAction(a->icon(), a->property("menuText").toString());
        item->setShortcut(a->shortcut());
        connect(item, &QAction::triggered, a, &QAction::trigger);
        connect(a, &QAction::enabledChanged, item, &QAction::setEnabled);
    }
    connect(act_NewFilial, &QAction::triggered, this, [this] { RunGuarded([this] { NewFilial(); }); });
    // "Alterar Filial" puts the branch in edit and shows its details, where it is changed.
    connect(act_EditFilial, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            EditFilial();
            if (m_branches->Table()->isEditing())
                pgcEmpresa->setCurrentWidget(tabDetalheFilial);
        });
    });
    connect(act_DeleteFilial, &QAction::triggered, this, [this] { RunGuarded([this] { DeleteFilial(false); }); });
    connect(act_DeleteFilialHistorico, &QAction::triggered, this,
            [this] { RunGuarded([this] { DeleteFilial(true); }); });
}

// Tab "Filial": the branch grid and its tool bar.
void TDlgCadEmpresa::buildBranchGrid()
{
    MemoryDataSet *filial = m_branches->Table();
    for (int i = 0; i < filial->fieldCount(); ++i)
        filial->field(i).setVisible(false);
    const struct
    {
        const char *field;
        const char *caption;
    } gridColumns[] = {{"ID_FILIAL", "Código"}, {"FL_NOME", "Estabelecimento"}, {"FL_CGC", "C.N.P.J."},
                       {"FL_MATRIZ", "Matriz"}, {"FL_EXERCICIO", "Exercício"}};
    tabFilial = new QWidget(pgcEmpresa);
    tabFilial->setObjectName(QStringLiteral("tabFilial"));
    auto *fl = new QVBoxLayout(tabFilial);
    fl->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QToolBar(tabFilial);
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addActions({act_NewFilial, act_EditFilial, act_DeleteFilial});
    fl->addWidget(bar);
    gridFilial = new QTableView(tabFilial);
    gridFilial->setObjectName(QStringLiteral("gridFilial"));
    gridFilialModel = new DataSetModel(nullptr, this);
    gridFilialModel->SetColumnFormat(QStringLiteral("FL_EXERCICIO"), monthText);
    gridFilialModel->SetColumnFormat(QStringLiteral("FL_CGC"), [](const QVariant &v) {
        return v.toString().trimmed().isEmpty() ? QString() : FormatMaskText(QString::fromLatin1(kCnpjMask), v.toString());
    });
    gridFilialModel->SetPickListColumn(QStringLiteral("FL_MATRIZ"), simNao());
    for (const auto &c : gridColumns) {
        DataField &f = filial->fieldByName(QString::fromLatin1(c.field));
        f.setVisible(true);
        f.setDisplayLabel(QString::fromUtf8(c.caption));
    }
    gridFilialModel->setDataSet(filial);
    gridFilial->setModel(gridFilialModel);
    gridFilial->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridFilial->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridFilial->setSelectionMode(QAbstractItemView::SingleSelection);
    gridFilial->verticalHeader()->hide();
    gridFilial->verticalHeader()->setDefaultSectionSize(20);
    // The name takes the room left; the others their contents' width.
    gridFilial->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    gridFilial->horizontalHeader()->setSectionResizeMode(gridFilialModel->columnOf(QStringLiteral("FL_NOME")),
                                                         QHeaderView::Stretch);
    // The code first, as the eye looks for it.
    gridFilial->horizontalHeader()->moveSection(gridFilialModel->columnOf(QStringLiteral("ID_FILIAL")), 0);
    fl->addWidget(gridFilial, 1);
    pgcEmpresa->addTab(tabFilial, QStringLiteral("Filial"));
}

// The grid and the branches' table follow each other; a branch changed marks the company changed.
void TDlgCadEmpresa::connectBranchTable()
{
    MemoryDataSet *filial = m_branches->Table();
    connect(gridFilial->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                MemoryDataSet *ds = m_branches->Table();
                if (current.isValid() && current.row() != ds->currentRow())
                    RunGuarded([ds, current] { ds->setCurrentRow(current.row()); });
            });
    connect(gridFilial, &QTableView::doubleClicked, this, [this] { pgcEmpresa->setCurrentWidget(tabDetalheFilial); });
    connect(filial, &MemoryDataSet::currentRowChanged, this, [this](int row) {
        if (row >= 0 && gridFilial->currentIndex().row() != row)
            gridFilial->setCurrentIndex(gridFilialModel->index(row, 0));
        showBranchMonth();
        updateBranchActions();
    });
    connect(filial, &MemoryDataSet::stateChanged, this, [this] { updateBranchActions(); });
    auto branchChanged = [this] {
        if (defTable->isEditing())
            defTable->SetModified(true);
    };
    connect(filial, &MemoryDataSet::fieldValueChanged, this, [this, branchChanged](DataField *f) {
        branchChanged();
        if (f && f->fieldName() == QLatin1String("FL_EXERCICIO"))
            showBranchMonth();
    });
    connect(filial, &MemoryDataSet::rowRemoved, this, branchChanged);
    connect(filial, &MemoryDataSet::dataReset, this, [this] {
        showBranchMonth();
        updateBranchActions();
    });
}

// Tab "Detalhe Filial": the current branch in the inspector.
void TDlgCadEmpresa::buildBranchDetail()
{
    dsFilial = new TDataSource(m_branches->Table(), this);
    dsFilial->setObjectName(QStringLiteral("dsFilial"));
    dsFilial->EditHandler = [this] { EditFilial(); };
    connect(dsFilial, &TDataSource::editFailed, this, [](const QString &m) { ShowError(m); });
    tabDetalheFilial = new QWidget(pgcEmpresa);
    tabDetalheFilial->setObjectName(QStringLiteral("tabDetalheFilial"));
    auto *dl = new QVBoxLayout(tabDetalheFilial);
    dl->setContentsMargins(4, 4, 4, 4);
    lblExercicio = new QLabel(tabDetalheFilial);
    lblExercicio->setObjectName(QStringLiteral("lblExercicio"));
    dl->addWidget(lblExercicio);
    InspectorFilial = new FieldInspector(dsFilial, tabDetalheFilial);
    InspectorFilial->setObjectName(QStringLiteral("InspectorFilial"));
    dl->addWidget(InspectorFilial, 1);
    pgcEmpresa->addTab(tabDetalheFilial, QStringLiteral("Detalhe Filial"));
    addBranchRegistrationRows(*InspectorFilial);
    addBranchParameterRows(*InspectorFilial);
    addBranchBalanceRows(*InspectorFilial);
}

// The branch's name, situation, registrations, responsible person and address.
void TDlgCadEmpresa::addBranchRegistrationRows(FieldInspector &fi)
{
    fi.AddEdit(QStringLiteral("FL_NOME"), QStringLiteral("Estabelecimento * "));
    fi.AddEdit(QStringLiteral("FL_CGC"), QStringLiteral("C.N.P.J."), QString::fromLatin1(kCnpjMask));
    fi.AddEdit(QStringLiteral("FL_TIPO"), QStringLiteral("Tipo(NO)"));
    fi.AddPickList(QStringLiteral("FL_SITUACAO"), QStringLiteral("Situação da Empresa *"),
                   {{QStringLiteral("Ativo"), QStringLiteral("0")},
                    {QStringLiteral("Inativo"), QStringLiteral("1")},
                    {QStringLiteral("Extinto"), QStringLiteral("2")}});
    fi.AddEdit(QStringLiteral("FL_EXERCICIO_ABERTURA"), QStringLiteral("Data Abertura *"));
    fi.AddEdit(QStringLiteral("FL_INICIO_ATIVIDADE"), QStringLiteral("Data Início de atividade"));
    fi.AddLookup(QStringLiteral("ID_REGIME"), QStringLiteral("Regime Tributário *"), qryRegime,
                 QStringLiteral("ID_REGIME"), {QStringLiteral("RE_DESCRICAO"), QStringLiteral("ID_REGIME")});
    fi.AddLookup(QStringLiteral("ID_INFAZ"), QStringLiteral("Cód. Infaz *"), qryInfaz, QStringLiteral("ID_INFAZ"),
                 {QStringLiteral("IN_DESCRICAO"), QStringLiteral("ID_INFAZ")});
    fi.AddLookup(QStringLiteral("ID_MUNICIPIO"), QStringLiteral("Município *"), qryMunicipio,
                 QStringLiteral("ID_MUNICIPIO"),
                 {QStringLiteral("MU_DESCRICAO"), QStringLiteral("ID_UF"), QStringLiteral("ID_MUNICIPIO")});
    fi.AddEdit(QStringLiteral("FL_INSCRICAOESTADUAL"), QStringLiteral("Inscrição Estadual"));
    fi.AddEdit(QStringLiteral("FL_INSCRICAOMUNICIPAL"), QStringLiteral("Inscrição Municipal"));
    fi.AddEdit(QStringLiteral("FL_RESPONSAVEL"), QStringLiteral("Responsável *"));
    fi.AddEdit(QStringLiteral("FL_RESPONSAVEL_CPF"), QStringLiteral("CPF Responsável"), QString::fromLatin1(kCpfMask));
    fi.AddEdit(QStringLiteral("FL_ENDERECO"), QStringLiteral("Endereço"));
    fi.AddEdit(QStringLiteral("FL_COMPLEMENTO"), QStringLiteral("Número"));
    fi.AddEdit(QStringLiteral("FL_CONTATO"), QStringLiteral("Contato *"));
    fi.AddEdit(QStringLiteral("FL_BAIRRO"), QStringLiteral("Bairro"));
    fi.AddEdit(QStringLiteral("FL_CEP"), QStringLiteral("Cep"));
    fi.AddEdit(QStringLiteral("FL_TEL"), QStringLiteral("Telefone"));
    fi.AddEdit(QStringLiteral("FL_FAX"), QStringLiteral("Fax"));
}

// Whether the branch is the head office, and its parameters.
void TDlgCadEmpresa::addBranchParameterRows(FieldInspector &fi)
{
    fi.AddPickList(QStringLiteral("FL_MATRIZ"), QStringLiteral("É Matriz ?"), simNao());
    fi.AddPickList(QStringLiteral("PAR_GERAR_GRANDE_TOTAL"), QStringLiteral("Gerar Grande Total nas Saídas ?"), simNao());
    fi.AddEdit(QStringLiteral("PAR_CGA_INCRICAO"), QStringLiteral("C.G.A. Inscrição"));
    fi.AddEdit(QStringLiteral("PAR_CGA_ORDEM"), QStringLiteral("C.G.A. Ordem"));
    fi.AddEdit(QStringLiteral("PAR_CGA_DIGITO"), QStringLiteral("C.G.A. Digito"));
    fi.AddEdit(QStringLiteral("PAR_ATIVIDADE_MUNICIPAL"), QStringLiteral("Código Atividade Municipal"));
    fi.AddEdit(QStringLiteral("PAR_ATIVIDADE_ESTADUAL"), QStringLiteral("Código Atividade Estadual"));
    fi.AddPickList(QStringLiteral("PAR_DIFERENCA_CONTABIL"), QStringLiteral("Lançar diferença do Valor Contábil em Outras ?"),
                   {{QStringLiteral("NENHUM"), QStringLiteral("N")},
                    {QStringLiteral("ENTRADA"), QStringLiteral("E")},
                    {QStringLiteral("SAÍDA"), QStringLiteral("S")},
                    {QStringLiteral("ENTRADA E SAÍDA"), QStringLiteral("ES")},
                    {QStringLiteral("SERVIÇO"), QStringLiteral("I")},
                    {QStringLiteral("TODOS"), QStringLiteral("ESI")}});
    fi.AddEdit(QStringLiteral("PAR_NUMERO_EMPREGADO_SERV"), QStringLiteral("Número de Empregados Prestadores de Serviço"));
    fi.AddPickList(QStringLiteral("PAR_ALIQ_FIXA_ISS"), QStringLiteral("Aliquota Fixa ISS ?"), simNaoMinusculo());
    fi.AddEdit(QStringLiteral("PAR_MES_MUDA_LUCRO_PRESUMIDO"),
               QStringLiteral("Faixa do Lucro Presumido sobre Serviço (0) ou (1)"));
    fi.AddPickList(QStringLiteral("PAR_CART_JUCEB"), QStringLiteral("Cartório/JUCEB?"),
                   {{QStringLiteral("Cartório"), QStringLiteral("C")}, {QStringLiteral("JUCEB"), QStringLiteral("J")}});
    fi.AddEdit(QStringLiteral("PAR_NUMERO_JUCEB"), QStringLiteral("Número Cartório/JUCEB"));
    fi.AddEdit(QStringLiteral("PAR_DATA_JUCEB"), QStringLiteral("Data de cadastro Cartório/JUCEB"));
    fi.AddEdit(QStringLiteral("PAR_INFORMACAO_CARTORIO"), QStringLiteral("Informações para Cartório"));
}

// The opening balances, the invoices' validity, the Simples annex and the payroll sum.
void TDlgCadEmpresa::addBranchBalanceRows(FieldInspector &fi)
{
    fi.AddEdit(QStringLiteral("SD_INICIAL_ICMS"), QStringLiteral("Saldo Inicial ICMS"));
    fi.AddEdit(QStringLiteral("SD_INICIAL_IPI"), QStringLiteral("Saldo Inicial IPI"));
    fi.AddEdit(QStringLiteral("SD_FAT_BRUTO_ANTERIOR"), QStringLiteral("Faturamento Bruto Anterior"));
    fi.AddEdit(QStringLiteral("FL_DTVALIDADENF"), QStringLiteral("Validade da Nota Fiscal de Saída"));
    fi.AddEdit(QStringLiteral("FL_DTVALIDADENF_SERVICO"), QStringLiteral("Validade da Nota Fiscal de Serviço"));
    fi.AddPickList(QStringLiteral("FL_ANEXO_SIMPLES"), QStringLiteral("Anexo Simples "),
                   {{QStringLiteral("Anexo I"), QStringLiteral("1")},
                    {QStringLiteral("Anexo II"), QStringLiteral("2")},
                    {QStringLiteral("Anexo III"), QStringLiteral("3")},
                    {QStringLiteral("Anexo IV"), QStringLiteral("4")},
                    {QStringLiteral("Anexo V"), QStringLiteral("5")}});
    fi.AddPickList(QStringLiteral("FL_PEGAR_ACUMULADO_PAGON"),
                   QStringLiteral("Pegar acumulado do Vt Pagon para cálculo do S.Simples?"), simNaoMinusculo());
    fi.AddEdit(QStringLiteral("FL_ACUMULADO_PAGON"),
               QStringLiteral("Valor Acumulado da Folha de Pagamento para cálculo do S.Simples"));
}

// Tab "Propriedade Empresa": the company's one properties row.
void TDlgCadEmpresa::buildProperties()
{
    db::Connection *conn = &sysDataModules->conn();
    qryPropriedade = new TDetailQuery(conn, this);
    qryPropriedade->setObjectName(QStringLiteral("qryPropriedade"));
    qryPropriedade->setSql(QStringLiteral("select * from propriedade_empresa where id_empresa = :ID_EMPRESA"));
    qryPropriedade->UpdateTable = QStringLiteral("PROPRIEDADE_EMPRESA");
    qryPropriedade->UpdateKeyFields = QStringList{QStringLiteral("ID_EMPRESA")};
    qryPropriedade->MasterSource = defTable;
    qryPropriedade->beforePostHandler = [this](MemoryDataSet &ds) {
        if (companyId() > 0)
            ds.fieldByName(QStringLiteral("ID_EMPRESA")).setValue(companyId());
    };
    dsPropriedade = new TDataSource(qryPropriedade, this);
    dsPropriedade->setObjectName(QStringLiteral("dsPropriedade"));
    // The company has one properties row: the first change of a company without one adds it
    // (its company is set when it is posted).
    EditSingleRowDetail(dsPropriedade, qryPropriedade);
    connect(dsPropriedade, &TDataSource::editFailed, this, [](const QString &m) { ShowError(m); });
    tabPropriedade = new QWidget(pgcEmpresa);
    tabPropriedade->setObjectName(QStringLiteral("tabPropriedade"));
    auto *pl = new QVBoxLayout(tabPropriedade);
    pl->setContentsMargins(4, 4, 4, 4);
    InspectorPropriedade = new FieldInspector(dsPropriedade, tabPropriedade);
    InspectorPropriedade->setObjectName(QStringLiteral("InspectorPropriedade"));
    pl->addWidget(InspectorPropriedade, 1);
    pgcEmpresa->addTab(tabPropriedade, QStringLiteral("Propriedade Empresa"));
    addPropertyRows(*InspectorPropriedade);
}

// The default regime, the consumer, the special situation, the activity, the accountant and the
// contributions' codes.
void TDlgCadEmpresa::addPropertyRows(FieldInspector &pi)
{
    pi.AddLookup(QStringLiteral("ID_REGIME"), QStringLiteral("Regime Tributário Padrão"), qryRegime,
                 QStringLiteral("ID_REGIME"), {QStringLiteral("RE_DESCRICAO"), QStringLiteral("ID_REGIME")});
    cboClienteConsumidor = pi.AddLookup(QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("Cliente Consumidor"),
                                        qryRepresentante, QStringLiteral("ID_REPRESENTANTE"),
                                        {QStringLiteral("RE_RAZAO_SOCIAL"), QStringLiteral("ID_REPRESENTANTE")});
    pi.AddPickList(QStringLiteral("PR_IND_SIT_ESPECIAL"), QStringLiteral("Ind. Sit. Especial"),
                   {{QStringLiteral("Abertura"), QStringLiteral("0")},
                    {QStringLiteral("Cisão"), QStringLiteral("1")},
                    {QStringLiteral("Fusão"), QStringLiteral("2")},
                    {QStringLiteral("Incorporação"), QStringLiteral("3")},
                    {QStringLiteral("Extinção"), QStringLiteral("4")}});
    pi.AddPickList(QStringLiteral("EM_ATIV_COMERCIAL"), QStringLiteral("Ativ. Comercial"),
                   {{QStringLiteral("Atacado"), QStringLiteral("1")},
                    {QStringLiteral("Varejo"), QStringLiteral("2")},
                    {QStringLiteral("Indústria"), QStringLiteral("3")},
                    {QStringLiteral("Serviço"), QStringLiteral("4")}});
    pi.AddLookup(QStringLiteral("ID_CONTADOR"), QStringLiteral("Nome contador"), qryContador,
                 QStringLiteral("ID_CONTADOR"), {QStringLiteral("CO_NOME"), QStringLiteral("ID_CONTADOR")});
    pi.AddPickList(QStringLiteral("PR_COD_INCIDENCIA_TRIBUTARIA"), QStringLiteral("Cód. Indicador da Incidência Tributária"),
                   {{QStringLiteral("1 - Escrituração de operações no regime não cumulativo"), QStringLiteral("1")},
                    {QStringLiteral("2 - Escrituração de operações no regime cumulativo"), QStringLiteral("2")},
                    {QStringLiteral("3 - Escrituração de operações nos regimes não-cumulativo e cumulativo"),
                     QStringLiteral("3")}});
    pi.AddPickList(QStringLiteral("PR_IND_APROPRIACAO_CREDITO"), QStringLiteral("Código Apropriação de Créditos"),
                   {{QStringLiteral("1 - Método de Apropriação Direta"), QStringLiteral("1")},
                    {QStringLiteral("2 - Método de Rateio Proporcional (Receita Bruta)"), QStringLiteral("2")}});
    pi.AddPickList(QStringLiteral("PR_COD_TIPO_CONTRIBUICAO"), QStringLiteral("Código Tipo de Contribuição Apurada"),
                   {{QStringLiteral("1 - Apuração da Contribuição Exclusivamente a Alíquota Básica"), QStringLiteral("1")},
                    {QStringLiteral("2 - Apuração da Contribuição a Alíquotas Específicas"), QStringLiteral("2")}});
}

TDlgCadEmpresa::~TDlgCadEmpresa()
{
    // Its datasets' handlers hold the screen: cut while it is whole.
    CutHandlers();
}

int TDlgCadEmpresa::companyId() const
{
    return defTable->isActive() && !defTable->isEmpty() ? defTable->fieldByName(QStringLiteral("ID_EMPRESA")).asInteger()
                                                         : 0;
}

void TDlgCadEmpresa::FormCreate()
{
    TDlgDefault::FormCreate();
    // The working month's date is the one of the screen's creation; the look-ups open now.
    for (SqlQuery *q : {qryRegime, qryInfaz, qryMunicipio, qryContador})
        q->open();
    m_lookupsOpen = true;
    LoadBranches();
    // The screen opens on the company and branch being worked on.
    if (m_branches->CurrentEmpresa > 0) {
        try {
            LocateRecord({QStringLiteral("ID_EMPRESA")}, {m_branches->CurrentEmpresa});
            CopyQueryToTable(true, true);
            MemoryDataSet *t = m_branches->Table();
            if (m_branches->CurrentFilial > 0 && !t->isEmpty())
                t->locate(QStringLiteral("ID_FILIAL"), m_branches->CurrentFilial);
        } catch (const std::exception &) {
            // A company the user may not see (or gone meanwhile): the empty form, as before.
        }
    }
    pgcEmpresa->setCurrentWidget(tabFilial);
}

// ------------------------------------------------------------------------- loading

void TDlgCadEmpresa::LoadBranches()
{
    m_branches->Load(sysDataModules->conn(), companyId());
    showBranchMonth();
    updateBranchActions();
}

void TDlgCadEmpresa::reopenPersons()
{
    qryRepresentante->close();
    if (companyId() > 0 && defTable->state() != DataSetState::Insert) {
        qryRepresentante->setParam(QStringLiteral("ID_EMPRESA"), companyId());
        qryRepresentante->open();
    }
}

void TDlgCadEmpresa::ReopenDetails()
{
    TDlgDefault::ReopenDetails();
    if (!m_lookupsOpen)
        return;
    if (defTable->state() == DataSetState::Insert) {
        // A new company starts with its head office, shown in the details.
        qryRepresentante->close();
        m_branches->Clear();
        m_branches->AddBranch(0);
        pgcEmpresa->setCurrentWidget(tabDetalheFilial);
    } else {
        LoadBranches();
        reopenPersons();
    }
}

// ------------------------------------------------------------------------- branch actions

bool TDlgCadEmpresa::branchEditAllowed() const
{
    if (defTable->isEditing())
        return true;
    return defTable->state() == DataSetState::Browse && !defTable->isEmpty()
           && (defTable->AccessOptions() & accessright::Edit);
}

bool TDlgCadEmpresa::editCompanyKeepingRow()
{
    if (defTable->isEditing())
        return true;
    MemoryDataSet *t = m_branches->Table();
    const QVariant filial = t->isEmpty() ? QVariant() : t->fieldByName(QStringLiteral("ID_FILIAL")).value();
    EditMaster();
    if (filial.isValid() && !t->isEmpty() && t->fieldByName(QStringLiteral("ID_FILIAL")).value() != filial)
        t->locate(QStringLiteral("ID_FILIAL"), filial);
    return defTable->isEditing();
}

void TDlgCadEmpresa::NewFilial()
{
    if (!branchEditAllowed())
        return;
    m_branches->Table()->checkBrowseMode();
    if (!editCompanyKeepingRow())
        return;
    m_branches->AddBranch(companyId());
    defTable->SetModified(true);
    pgcEmpresa->setCurrentWidget(tabDetalheFilial);
}

void TDlgCadEmpresa::EditFilial()
{
    MemoryDataSet *t = m_branches->Table();
    if (!branchEditAllowed() || t->isEmpty() || t->isEditing())
        return;
    if (!editCompanyKeepingRow())
        return;
    m_branches->EditCurrent(companyId());
}

void TDlgCadEmpresa::DeleteFilial(bool historyRowOnly)
{
    MemoryDataSet *t = m_branches->Table();
    if (t->isEmpty() || !branchEditAllowed())
        return;
    const QString nome = t->fieldByName(QStringLiteral("FL_NOME")).asString();
    QString question;
    if (historyRowOnly) {
        QDate own = t->fieldByName(QStringLiteral("FL_EXERCICIO_LIDO")).asDate();
        if (!own.isValid())
            own = t->fieldByName(QStringLiteral("FL_EXERCICIO")).asDate();
        question = QStringLiteral("Deseja excluir o registro: ") + display::dateText(own)
                   + QStringLiteral(" da filial [") + nome + QStringLiteral("] ? ");
    } else {
        question = QStringLiteral("Deseja excluir a Filial [") + nome + QStringLiteral("] ? ");
    }
    if (!Confirm(question))
        return;
    if (!editCompanyKeepingRow())
        return;
    m_branches->RemoveCurrent(historyRowOnly);
    defTable->SetModified(true);
}

void TDlgCadEmpresa::showBranchMonth()
{
    if (!lblExercicio)
        return;
    const MemoryDataSet *t = m_branches->Table();
    const QString month = t->isEmpty() ? QString() : monthText(t->fieldByName(QStringLiteral("FL_EXERCICIO")).value());
    lblExercicio->setText(month.isEmpty() ? QString() : QStringLiteral("Exercício: ") + month);
}

void TDlgCadEmpresa::updateBranchActions()
{
    if (!act_NewFilial || !InspectorPropriedade)
        return;   // still being built
    const bool allowed = branchEditAllowed() && !Saver().Busy() && !Searching();
    const MemoryDataSet *t = m_branches->Table();
    act_NewFilial->setEnabled(allowed);
    act_EditFilial->setEnabled(allowed && !t->isEmpty() && t->state() == DataSetState::Browse);
    act_DeleteFilial->setEnabled(allowed && !t->isEmpty());
    act_DeleteFilialHistorico->setEnabled(allowed && !t->isEmpty());
    dsFilial->AutoEdit = allowed;
    // The company's consumer is chosen among its persons, which a company being made has not yet.
    cboClienteConsumidor->SetEditAllowed(defTable->state() == DataSetState::Edit);
    if (QLabel *l = InspectorPropriedade->Caption(QStringLiteral("ID_REPRESENTANTE")))
        l->setEnabled(defTable->state() == DataSetState::Edit);
}

void TDlgCadEmpresa::UpdateActions()
{
    TDlgDefault::UpdateActions();
    updateBranchActions();
}

// ------------------------------------------------------------------------- the save

void TDlgCadEmpresa::defTableBeforePost()
{
    TDlgDefault::defTableBeforePost();
    if (m_branches->Table()->isEmpty())
        defTable->AddError(QStringLiteral("Empresa deve ter uma MATRIZ"), nullptr, false, rekEmptyField);
    else if (m_branches->HeadOffices() == 0)
        // Every head-office look-up of the company would find nothing.
        defTable->AddError(QStringLiteral("A Empresa deve ter uma Matriz"), nullptr, false, rekEmptyField);
}

void TDlgCadEmpresa::AfterWriteInsert()
{
    TDlgDefault::AfterWriteInsert();
    NewCompanyDefaults(Saver().Connection()).WriteCompany(companyId(), m_branches->UserId);
}

void TDlgCadEmpresa::ApplyDetailUpdates()
{
    // The properties first, then the branches, in the save's transaction.
    TDlgDefault::ApplyDetailUpdates();
    m_branches->Write(Saver().Connection(), companyId());
}

void TDlgCadEmpresa::CancelDetailUpdates()
{
    TDlgDefault::CancelDetailUpdates();
    m_branches->Table()->cancel();
}

void TDlgCadEmpresa::SaveRecord()
{
    if (!defTable->isEditing())
        return;
    // The branch being typed is posted first: its checks speak before anything is written.
    m_branches->Table()->checkBrowseMode();
    // Asked once, before the transaction: a retried attempt uses the same answers, and Cancel
    // leaves the record in edit with nothing written.
    if (!m_branches->AskHistoryQuestions([](const QString &question) { return ConfirmCancel(question); }))
        throw SilentAbort();
    try {
        TDlgDefault::SaveRecord();
    } catch (...) {
        m_branches->ClearAnswers();
        throw;
    }
    m_branches->ClearAnswers();
    if (defTable->isEditing())
        return;   // not saved (nothing was in edit)
    // Committed: only now are the branches read again and the fiscal data refreshed.
    const int empresa = companyId();
    const int headOffices = m_branches->HeadOffices();
    LoadBranches();
    reopenPersons();
    if (sysControl && empresa == int(sysControl->Empresa)) {
        if (sysDataModules_Fiscal)
            sysDataModules_Fiscal->RefreshBranchData(0);
        CreateFiscalModule();
    }
    if (headOffices > 1) {
        defTable->AddError(QStringLiteral("A Empresa deve ter uma Matriz"), nullptr, true, rekEmptyField);
        ShowErrors();
    }
}
