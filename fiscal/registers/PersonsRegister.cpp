#include "fiscal/registers/PersonsRegister.h"

#include "fiscal/registers/ControlCommands.h"
#include "fiscal/registers/DependentRelation.h"
#include "fiscal/registers/MunicipalityLookup.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/GridLookups.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

bool DependentsTabVisible(const QString &cpf, const QString &tipo)
{
    const QString t = tipo.trimmed();
    return !cpf.trimmed().isEmpty() && (t == QLatin1String("0") || t == QLatin1String("2"));
}

namespace {

// Ins adds a dependent, Delete or Ctrl+Del removes the selected one.
class DependentKeys : public QObject
{
public:
    DependentKeys(TDlgCadRepresentante *screen) : QObject(screen), m_screen(screen) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, e);
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Insert) {
            m_screen->AppendDetail(m_screen->qryDependente);
            return true;
        }
        if (k->key() == Qt::Key_Delete && (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::ControlModifier)) {
            m_screen->DeleteDependent();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    TDlgCadRepresentante *m_screen;
};

// The kinds of person (RE_TIPO).
const PickList &personTypes()
{
    static const PickList types = {{QStringLiteral("Cliente/Fornecedor"), QStringLiteral("0")},
                                   {QStringLiteral("Fornecedor"), QStringLiteral("1")},
                                   {QStringLiteral("Cliente"), QStringLiteral("2")},
                                   {QStringLiteral("Destinatário/Remetente/Transportador"), QStringLiteral("3")}};
    return types;
}

} // namespace

TDlgCadRepresentante::TDlgCadRepresentante(const AccessRights *accessItem, QWidget *parent)
    : TDlgDefault(accessItem, parent)
{
    setObjectName(QStringLiteral("DlgCadRepresentante"));
    setWindowTitle(QStringLiteral("Cadastro de Pessoas"));
    defineTable();
    buildLookups();
    const MainPageControls controls = buildMainPageControls();
    placeMainPageControls(controls);
    addMainPageCommands(controls);
    WhenSearchPageMade([this] { nameSearchGridCodes(); });
    buildDependentsQuery();
    buildDependentsTab();
    followRecordFields();
    resize(720, 520);
}

// The record: table REPRESENTANTE, one set of persons per company.
void TDlgCadRepresentante::defineTable()
{
    TSysTable &t = *defTable;
    t.TableName = QStringLiteral("REPRESENTANTE");
    t.MultiEmpresa = true;
    t.addFields({
        {"ID_EMPRESA", FieldType::Integer, 0, "Empresa"},
        {"ID_REPRESENTANTE", FieldType::Integer, 0, "Código"},
        {"RE_RAZAO_SOCIAL", FieldType::String, 60, "Nome/Razão Social"},
        {"RE_CGC", FieldType::String, 14, "C.N.P.J."},
        {"RE_CPF", FieldType::String, 11, "C.P.F."},
        {"RE_TIPO", FieldType::String, 1, "Tipo"},
        {"ID_REGIME", FieldType::Integer, 0, "Regime"},
        {"RE_CONTRIBUINTE", FieldType::String, 1, "Contribuição"},
        {"RE_INSCRICAO_ESTADUAL", FieldType::String, 15, "Inscr. Estadual"},
        {"ID_MUNICIPIO", FieldType::Integer, 0, "Código Município"},
        {"ID_PAIS", FieldType::Integer, 0, "País"},
        {"RE_ENDERECO", FieldType::String, 60, "Endereço"},
        {"RE_BAIRRO", FieldType::String, 60, "Bairro"},
        {"RE_COMPLEMENTO", FieldType::String, 60, "Complemento"},
        {"RE_CEP", FieldType::String, 8, "Cep"},
        {"RE_TELEFONE", FieldType::String, 14, "Telefone"},
        {"RE_CNPJ_ID", FieldType::Integer, 0, "Id. CNPJ"},
        {"ID_USUARIO", FieldType::Integer, 0, "Usuário"},
        {"DT_UPDATE", FieldType::DateTime, 0, "Atualização"},
    });
    for (const char *hidden : {"ID_EMPRESA", "ID_USUARIO", "DT_UPDATE"})
        t.fieldByName(QString::fromLatin1(hidden)).setVisible(false);
    defStoredProc_Insert->setStoredProcName(QStringLiteral("SP_INSERT_REPRESENTANTE"));

}

void TDlgCadRepresentante::buildLookups()
{
    qryRegime = NewLookupQuery(this, QStringLiteral("qryRegime"),
                               QStringLiteral("select re_descricao, id_regime from regime_tributario order by re_descricao"));
    qryMunicipio = NewLookupQuery(this, QStringLiteral("qryMunicipio"),
                                  QStringLiteral("select mu_descricao, id_uf, id_municipio, mu_codigo_ibge from municipio "
                                                 "order by mu_descricao"));
    qryMunicipioUf = NewLookupQuery(this, QStringLiteral("qryMunicipioUf"),
                                    QStringLiteral("select id_uf, mu_descricao, id_municipio from municipio"
                                                   " order by id_uf, mu_descricao"));
    qryPais = NewLookupQuery(this, QStringLiteral("qryPais"),
                             QStringLiteral("select pa_descricao, pa_codigo, id_pais from pais order by pa_descricao"));
}

// The main page's controls, bound to the record's fields.
TDlgCadRepresentante::MainPageControls TDlgCadRepresentante::buildMainPageControls()
{
    auto edit = [this](const char *field) { return new FieldEdit(defDataSource, QString::fromLatin1(field), MainPage()); };
    MainPageControls c;
    c.codigo = edit("ID_REPRESENTANTE");
    c.codigo->setMaximumWidth(90);
    c.nome = edit("RE_RAZAO_SOCIAL");
    edtCgc = edit("RE_CGC");
    edtCgc->SetEditMask(QStringLiteral("99.999.999/9999-99;0; "));
    edtCpf = edit("RE_CPF");
    edtCpf->SetEditMask(QStringLiteral("999.999.999.99;0; "));
    c.tipo = new FieldComboBox(defDataSource, QStringLiteral("RE_TIPO"), MainPage());
    c.tipo->SetItems(personTypes());
    cboRegime = new LookupCombo(MainPage());
    cboRegime->SetLookup(qryRegime, QStringLiteral("ID_REGIME"), {QStringLiteral("RE_DESCRICAO"), QStringLiteral("ID_REGIME")});
    cboRegime->Bind(defDataSource, QStringLiteral("ID_REGIME"));
    c.contribuinte = new FieldComboBox(defDataSource, QStringLiteral("RE_CONTRIBUINTE"), MainPage());
    c.contribuinte->SetItems({{QStringLiteral("Contribuinte"), QStringLiteral("S")},
                              {QStringLiteral("Não Contribuinte"), QStringLiteral("N")}});
    edtInscricaoEstadual = edit("RE_INSCRICAO_ESTADUAL");
    edtCodigoMunicipio = edit("ID_MUNICIPIO");
    edtCodigoMunicipio->setMaximumWidth(90);
    cboMunicipio = new LookupCombo(MainPage());
    cboMunicipio->SetLookup(qryMunicipio, QStringLiteral("ID_MUNICIPIO"),
                            {QStringLiteral("MU_DESCRICAO"), QStringLiteral("ID_UF")});
    cboMunicipio->Bind(defDataSource, QStringLiteral("ID_MUNICIPIO"));
    cboMunicipio->setObjectName(QStringLiteral("cboMunicipio"));
    cboUf = new LookupCombo(MainPage());
    cboUf->SetLookup(qryMunicipioUf, QStringLiteral("ID_MUNICIPIO"), {QStringLiteral("ID_UF"), QStringLiteral("MU_DESCRICAO")});
    cboUf->Bind(defDataSource, QStringLiteral("ID_MUNICIPIO"));
    cboUf->setObjectName(QStringLiteral("cboUf"));
    cboUf->setMinimumContentsLength(3);
    cboPais = new LookupCombo(MainPage());
    cboPais->SetLookup(qryPais, QStringLiteral("ID_PAIS"), {QStringLiteral("PA_DESCRICAO"), QStringLiteral("PA_CODIGO")});
    cboPais->Bind(defDataSource, QStringLiteral("ID_PAIS"));
    c.endereco = edit("RE_ENDERECO");
    c.bairro = edit("RE_BAIRRO");
    c.complemento = edit("RE_COMPLEMENTO");
    edtCep = edit("RE_CEP");
    edtCep->SetEditMask(QStringLiteral("99.999-999;0; "));
    c.telefone = edit("RE_TELEFONE");
    c.cnpjId = edit("RE_CNPJ_ID");
    c.cnpjId->setMaximumWidth(90);
    c.cnpjId->setToolTip(QStringLiteral("Permite que duas pessoas tenham o mesmo C.N.P.J. e liga a pessoa à "
                                        "integração com o sistema de gestão."));
    return c;
}

// Caption and control two by two on a grid (column 0 or 1, spanning up to 3 grid columns).
void TDlgCadRepresentante::placeMainPageControls(const MainPageControls &c)
{
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 6, 6, 6);
    auto *grid = new QGridLayout;
    page->addLayout(grid);
    const struct
    {
        int row;
        const char *caption;
        QWidget *control;
        int column;
        int span;
    } rows[] = {
        {0, "Código", c.codigo, 0, 1},
        {0, "Tipo", c.tipo, 1, 1},
        {1, "Nome/Razão Social", c.nome, 0, 3},
        {2, "C.N.P.J.", edtCgc, 0, 1},
        {2, "C.P.F.", edtCpf, 1, 1},
        {3, "Inscr. Estadual", edtInscricaoEstadual, 0, 1},
        {3, "Contribuição", c.contribuinte, 1, 1},
        {4, "Regime", cboRegime, 0, 3},
        {5, "Código Município", edtCodigoMunicipio, 0, 1},
        {5, "UF", cboUf, 1, 1},
        {6, "Nome Município", cboMunicipio, 0, 3},
        {7, "País", cboPais, 0, 3},
        {8, "Endereço", c.endereco, 0, 3},
        {9, "Bairro", c.bairro, 0, 1},
        {9, "Complemento", c.complemento, 1, 1},
        {10, "Cep", edtCep, 0, 1},
        {10, "Telefone", c.telefone, 1, 1},
        {11, "Id. CNPJ", c.cnpjId, 0, 1},
    };
    for (const auto &r : rows) {
        auto *l = new QLabel(QString::fromUtf8(r.caption), MainPage());
        l->setBuddy(r.control);
        grid->addWidget(l, r.row, r.column * 2);
        grid->addWidget(r.control, r.row, r.column * 2 + 1, 1, r.span);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    page->addStretch(1);
}

// The checks of the main page's fields on posting.
void TDlgCadRepresentante::addMainPageCommands(const MainPageControls &c)
{
    auto command = [this](QWidget *control, TValidOptions options) -> TValidCommand & {
        return AddControlCommand(*defTable, control, options, QStringLiteral("REPRESENTANTE"));
    };
    command(c.codigo, {voKey, voMultiEmpresa});
    command(c.nome, {voCheckDuplic, voCanIgnore, voMultiEmpresa, voNotEmpty});
    command(edtCgc, {voCheckDuplic, voCanIgnore, voMultiEmpresa});
    // A new person starts as customer and supplier, then takes the type of the one saved last.
    command(c.tipo, {voNotEmpty, voDuplicate}).DefaultValue = QStringLiteral("0");
    command(cboRegime, {voNotEmpty, voDuplicate});
    command(c.contribuinte, {voNotEmpty});
    command(edtInscricaoEstadual, {voCheckDuplic, voCanIgnore, voMultiEmpresa});
    command(edtCodigoMunicipio, {voNotEmpty, voDuplicate});
}

// The search grid names what the codes stand for, as the record's page does.
void TDlgCadRepresentante::nameSearchGridCodes()
{
    gridLocateModel->SetPickListColumn(QStringLiteral("RE_TIPO"), personTypes());
    gridLocateModel->SetLookupColumn(QStringLiteral("ID_REGIME"), qryRegime, QStringLiteral("ID_REGIME"),
                                     QStringLiteral("RE_DESCRICAO"));
    gridLocateModel->SetLookupColumn(QStringLiteral("ID_PAIS"), qryPais, QStringLiteral("ID_PAIS"),
                                     QStringLiteral("PA_DESCRICAO"));
}

// The person's dependents (table DEPENDENTE), cached and written with the person.
void TDlgCadRepresentante::buildDependentsQuery()
{
    qryDependente = new TDetailQuery(&sysDataModules->conn(), this);
    qryDependente->setObjectName(QStringLiteral("qryDependente"));
    qryDependente->setSql(QStringLiteral("select de_cpf, de_data_nascimento, de_nome, de_relacao, id_empresa,"
                                         " id_representante, id_dependente, id_usuario, dt_update from dependente"
                                         " where id_empresa = :ID_EMPRESA and id_representante = :ID_REPRESENTANTE"
                                         " order by id_dependente"));
    qryDependente->UpdateTable = QStringLiteral("DEPENDENTE");
    qryDependente->UpdateKeyFields = QStringList{QStringLiteral("ID_DEPENDENTE")};
    qryDependente->MasterSource = defTable;
    spInsertDependente = new StoredProc(&sysDataModules->conn(), QStringLiteral("SP_INSERT_DEPENDENTE"), this);
    spInsertDependente->setObjectName(QStringLiteral("spInsertDependente"));
    qryDependente->OnUpdateRecord = [this](TDetailQuery &d, UpdateKind kind) {
        // New dependents are numbered by GEN_DEPENDENTE inside the insert procedure.
        ApplyDetailUpdate(d, spInsertDependente, kind);
    };
    qryDependente->afterOpenHandler = [](MemoryDataSet &d) {
        const struct
        {
            const char *field;
            const char *label;
        } shown[] = {{"DE_CPF", "CPF"}, {"DE_DATA_NASCIMENTO", "Data de nascimento"}, {"DE_NOME", "Nome"},
                     {"DE_RELACAO", "Relação"}};
        for (int i = 0; i < d.fieldCount(); ++i)
            d.field(i).setVisible(false);
        for (const auto &s : shown) {
            DataField &f = d.fieldByName(QString::fromLatin1(s.field));
            f.setVisible(true);
            f.setDisplayLabel(QString::fromUtf8(s.label));
        }
    };
    FollowRecordEdits(qryDependente);
    qryDependente->beforePostHandler = [this](MemoryDataSet &d) {
        d.fieldByName(QStringLiteral("ID_EMPRESA")).setValue(defTable->fieldByName(QStringLiteral("ID_EMPRESA")).value());
        d.fieldByName(QStringLiteral("ID_REPRESENTANTE"))
            .setValue(defTable->fieldByName(QStringLiteral("ID_REPRESENTANTE")).value());
    };
}

// Tab "Dependente": the dependents' grid, before the search page.
void TDlgCadRepresentante::buildDependentsTab()
{
    tabDependente = new QWidget(PageControl);
    tabDependente->setObjectName(QStringLiteral("tabDependente"));
    auto *dl = new QVBoxLayout(tabDependente);
    dl->setContentsMargins(4, 4, 4, 4);
    gridDependente = new QTableView(tabDependente);
    gridDependente->setObjectName(QStringLiteral("gridDependente"));
    gridDependenteModel = new DataSetModel(qryDependente, this);
    gridDependente->setModel(gridDependenteModel);
    // The relation is picked among the codes the Receita's declarations take.
    QList<QPair<QString, QVariant>> relations;
    for (const auto &[code, caption] : dependents::RelationCodes())
        relations.append({code + QStringLiteral(" - ") + caption, code});
    gridDependenteModel->SetPickListColumn(QStringLiteral("DE_RELACAO"), relations);
    InstallGridChoices(gridDependente);
    gridDependente->verticalHeader()->hide();
    gridDependente->verticalHeader()->setDefaultSectionSize(20);
    gridDependente->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    gridDependente->horizontalHeader()->setStretchLastSection(true);
    gridDependente->installEventFilter(new DependentKeys(this));
    dl->addWidget(gridDependente, 1);
    auto *hint = new QLabel(QStringLiteral("Ins inclui um dependente; Ctrl+Del exclui o dependente selecionado."),
                            tabDependente);
    dl->addWidget(hint);
    PageControl->insertTab(PageControl->indexOf(tabLocate), tabDependente, QStringLiteral("Dependente"));
}

void TDlgCadRepresentante::followRecordFields()
{
    // The tab follows the person's type and CPF.
    connect(defTable, &MemoryDataSet::fieldValueChanged, this, [this](DataField *f) {
        if (f && (f->fieldName() == QLatin1String("RE_TIPO") || f->fieldName() == QLatin1String("RE_CPF")))
            ApplyDependentsTab();
        // A municipality typed by its IBGE code takes the municipality's own code.
        if (f && f->fieldName() == QLatin1String("ID_MUNICIPIO") && defTable->isEditing() && !f->isNull()) {
            const int typed = f->asInteger();
            const int own = MunicipalityOfCodeIn(*qryMunicipio, typed);
            if (own != 0 && own != typed)
                f->setValue(own);
        }
    });
}

void TDlgCadRepresentante::FormCreate()
{
    TDlgDefault::FormCreate();
    for (SqlQuery *q : {qryRegime, qryMunicipio, qryMunicipioUf, qryPais})
        q->open();
    PageControl->setTabVisible(PageControl->indexOf(tabDependente), false);
}

void TDlgCadRepresentante::ApplyDependentsTab()
{
    if (Searching())
        return;   // the search shows its own page only
    const bool shown = defTable->isActive() && !defTable->isEmpty()
                       && DependentsTabVisible(defTable->fieldByName(QStringLiteral("RE_CPF")).asString(),
                                               defTable->fieldByName(QStringLiteral("RE_TIPO")).asString());
    PageControl->setTabVisible(PageControl->indexOf(tabDependente), shown);
}

void TDlgCadRepresentante::ReopenDetails()
{
    TDlgDefault::ReopenDetails();
    ApplyDependentsTab();
}

void TDlgCadRepresentante::DeleteDependent()
{
    if (!defTable->isEditing() || !qryDependente->isActive() || qryDependente->isEmpty())
        return;
    const QModelIndex current = gridDependente->currentIndex();
    if (current.isValid())
        qryDependente->setCurrentRow(current.row());
    if (!Confirm(QStringLiteral("Deseja Excluir o Dependente")))
        return;
    RunGuarded([this] { DeleteDetail(qryDependente); });
}

QString TDlgCadRepresentante::StateOfPerson() const
{
    return StateOfMunicipalityIn(*qryMunicipio, defTable->fieldByName(QStringLiteral("ID_MUNICIPIO")).asInteger());
}

void TDlgCadRepresentante::defTableBeforePost()
{
    TDlgDefault::defTableBeforePost();
    const QString uf = StateOfPerson();
    const QString cgc = defTable->fieldByName(QStringLiteral("RE_CGC")).asString().trimmed();
    if (!cgc.isEmpty() && !ValidaCNPJDaParte(cgc, uf))
        defTable->AddError(QStringLiteral("C.N.P.J. Inválido !"), edtCgc, false, rekDatabase);
    const QString cpf = defTable->fieldByName(QStringLiteral("RE_CPF")).asString().trimmed();
    if (!cpf.isEmpty() && !ValidaCPF(cpf))
        defTable->AddError(QStringLiteral("C.P.F. Inválido !"), edtCpf, false, rekDatabase);
    // The registration is checked by its state's rule where it is typed, so that no SINTEGRA or
    // DMA run meets one it must refuse; a party abroad has none.
    const QString ie = defTable->fieldByName(QStringLiteral("RE_INSCRICAO_ESTADUAL")).asString().trimmed();
    const bool abroad = uf.compare(QLatin1String("EX"), Qt::CaseInsensitive) == 0;
    if (!ie.isEmpty() && (abroad ? ie.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) != 0
                                 : !ValidaInscricaoEstadual(uf, ie)))
        defTable->AddError(QStringLiteral("Inscr. Estadual inválida para o estado !"), edtInscricaoEstadual, false,
                           rekDatabase);
    CheckDependents();
}

void TDlgCadRepresentante::CheckDependents()
{
    if (!qryDependente->isActive() || qryDependente->isEmpty())
        return;
    const DataField &cpf = qryDependente->fieldByName(QStringLiteral("DE_CPF"));
    const DataField &nome = qryDependente->fieldByName(QStringLiteral("DE_NOME"));
    const DataField &relacao = qryDependente->fieldByName(QStringLiteral("DE_RELACAO"));
    for (int row = 0; row < qryDependente->recordCount(); ++row) {
        const QString who = qryDependente->valueAt(row, nome.index()).toString().trimmed();
        const QString number = qryDependente->valueAt(row, cpf.index()).toString().trimmed();
        if (!number.isEmpty() && !ValidaCPF(OnlyDigits(number)))
            defTable->AddError(QStringLiteral("C.P.F. do dependente [ %1 ] inválido !").arg(who), gridDependente, false,
                               rekDatabase);
        if (!dependents::IsRelationCode(qryDependente->valueAt(row, relacao.index()).toString()))
            defTable->AddError(QStringLiteral("Dependente [ %1 ] sem relação de dependência !").arg(who), gridDependente,
                               false, rekDatabase);
    }
}

void TDlgCadRepresentante::SaveRecord()
{
    TDlgDefault::SaveRecord();
    if (defTable->isEditing())
        return;
    // Saved: the dependents are read again with the numbers the database gave them, and the
    // tab waits for the next person.
    TDlgDefault::ReopenDetails();
    PageControl->setTabVisible(PageControl->indexOf(tabDependente), false);
}

// Its datasets' handlers hold the screen: cut while it is whole.
TDlgCadRepresentante::~TDlgCadRepresentante() { CutHandlers(); }
