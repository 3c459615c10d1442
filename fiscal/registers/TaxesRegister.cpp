#include "fiscal/registers/TaxesRegister.h"

#include "fiscal/registers/ControlCommands.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/LookupCombo.h"
#include "framework/register/RecordFieldsPanel.h"
#include "framework/routines/MessageBoxes.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Where an amount of a tax line adds into the accounting value.
const PickList &accountingPlaces()
{
    static const PickList l = {{QStringLiteral("Nenhum"), QStringLiteral("0")},
                               {QStringLiteral("Lançamentos"), QStringLiteral("1")},
                               {QStringLiteral("Apuração"), QStringLiteral("2")},
                               {QStringLiteral("Lançamentos/Apuração"), QStringLiteral("3")}};
    return l;
}

} // namespace

TDlgCadImposto::TDlgCadImposto(const AccessRights *accessItem, QWidget *parent) : TDlgDefault(accessItem, parent)
{
    setObjectName(QStringLiteral("DlgCadImposto"));
    setWindowTitle(QStringLiteral("Manutenção dos Impostos/Fórmulas"));
    TSysTable &t = *defTable;
    t.TableName = QStringLiteral("IMPOSTO");
    const auto text = FieldType::String;
    t.addFields({
        {"ID_IMPOSTO", FieldType::Integer, 0, "Código"},
        {"IM_DESCRICAO", text, 60, "Descrição"},
        {"IM_TITULO", text, 60, "Descrição para Impressão"},
        {"IM_TIPO", text, 2, "Tipo Padrão"},
        {"IM_VISUALIZAR_LANCAMENTO", text, 1, "Visualização do Imposto"},
        {"IM_APURAR_PELA_MATRIZ", text, 1, "Valor do Imposto agrupado pelas Filiais"},
        {"IM_BASE", text, 1, "Base"},
        {"IM_IMPOSTO", text, 1, "Imposto"},
        {"IM_ISENTAS", text, 1, "Isentas"},
        {"IM_OUTRAS", text, 1, "Outras"},
        {"IM_BASE_CLASSE_FISCAL", text, 1, "Base (classe fiscal)"},
        {"IM_IMPOSTO_CLASSE_FISCAL", text, 1, "Imposto (classe fiscal)"},
        {"IM_ISENTAS_CLASSE_FISCAL", text, 1, "Isentas (classe fiscal)"},
        {"IM_OUTRAS_CLASSE_FISCAL", text, 1, "Outras (classe fiscal)"},
    });
    for (const char *hidden : {"IM_BASE_CLASSE_FISCAL", "IM_IMPOSTO_CLASSE_FISCAL", "IM_ISENTAS_CLASSE_FISCAL",
                               "IM_OUTRAS_CLASSE_FISCAL"})
        t.fieldByName(QString::fromLatin1(hidden)).setVisible(false);
    t.addField(QStringLiteral("ID_USUARIO"), FieldType::Integer).setVisible(false);
    t.addField(QStringLiteral("DT_UPDATE"), FieldType::DateTime).setVisible(false);
    defStoredProc_Insert->setStoredProcName(QStringLiteral("SP_INSERT_IMPOSTO"));

    qryTipoImposto = NewLookupQuery(this, QStringLiteral("qryTipoImposto"),
                                    QStringLiteral("select im_tipo, ti_descricao from tipo_imposto order by im_tipo"));

    // --- the main page
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 6, 6, 6);
    auto *form = new QFormLayout;
    page->addLayout(form);
    auto *codigo = new FieldEdit(defDataSource, QStringLiteral("ID_IMPOSTO"), MainPage());
    codigo->setMaximumWidth(90);
    auto *descricao = new FieldEdit(defDataSource, QStringLiteral("IM_DESCRICAO"), MainPage());
    auto *titulo = new FieldEdit(defDataSource, QStringLiteral("IM_TITULO"), MainPage());
    auto *tipo = new LookupCombo(MainPage());
    tipo->SetLookup(qryTipoImposto, QStringLiteral("IM_TIPO"), {QStringLiteral("TI_DESCRICAO"), QStringLiteral("IM_TIPO")});
    tipo->Bind(defDataSource, QStringLiteral("IM_TIPO"));
    auto *visualizar = new FieldComboBox(defDataSource, QStringLiteral("IM_VISUALIZAR_LANCAMENTO"), MainPage());
    visualizar->SetItems({{QStringLiteral("Todos"), QStringLiteral("0")},
                          {QStringLiteral("Entrada"), QStringLiteral("1")},
                          {QStringLiteral("Saída"), QStringLiteral("2")},
                          {QStringLiteral("Serviço"), QStringLiteral("3")},
                          {QStringLiteral("Entrada/Saída"), QStringLiteral("4")},
                          {QStringLiteral("Serviço Tomado"), QStringLiteral("5")},
                          {QStringLiteral("Nenhum"), QStringLiteral("9")}});
    auto *matriz = new FieldCheckBox(QStringLiteral("Valor do Imposto agrupado pelas Filiais"), defDataSource,
                                     QStringLiteral("IM_APURAR_PELA_MATRIZ"), MainPage());
    form->addRow(QStringLiteral("Código"), codigo);
    form->addRow(QStringLiteral("Descrição"), descricao);
    form->addRow(QStringLiteral("Descrição para Impressão"), titulo);
    form->addRow(QStringLiteral("Tipo Padrão"), tipo);
    form->addRow(QStringLiteral("Visualização do Imposto"), visualizar);
    form->addRow(QString(), matriz);

    auto command = [&](QWidget *control, TValidOptions options) -> TValidCommand & {
        return AddControlCommand(t, control, options, QStringLiteral("IMPOSTO"));
    };
    command(codigo, {voKey});
    command(descricao, {voCheckDuplic, voCanIgnore, voNotEmpty});
    command(titulo, {voNotEmpty});

    // --- group "Configuração Kolvar": the current company's accounts of the tax
    qryImpostoContabil = new TDetailQuery(&sysDataModules->conn(), this);
    qryImpostoContabil->setObjectName(QStringLiteral("qryImpostoContabil"));
    qryImpostoContabil->setSql(QStringLiteral("select * from imposto_contabil"
                                              " where id_empresa = :EMPRESA_ATUAL and id_imposto = :ID_IMPOSTO"));
    qryImpostoContabil->setParam(QStringLiteral("EMPRESA_ATUAL"), sysControl ? int(sysControl->Empresa) : 0);
    qryImpostoContabil->UpdateTable = QStringLiteral("IMPOSTO_CONTABIL");
    qryImpostoContabil->UpdateKeyFields = QStringList{QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_IMPOSTO")};
    qryImpostoContabil->MasterSource = defTable;
    qryImpostoContabil->beforePostHandler = [this](MemoryDataSet &d) {
        d.fieldByName(QStringLiteral("ID_EMPRESA")).setValue(sysControl ? int(sysControl->Empresa) : 0);
        d.fieldByName(QStringLiteral("ID_IMPOSTO")).setValue(defTable->fieldByName(QStringLiteral("ID_IMPOSTO")).value());
    };
    dsImpostoContabil = new TDataSource(qryImpostoContabil, this);
    dsImpostoContabil->setObjectName(QStringLiteral("dsImpostoContabil"));
    // Edited in place: the first change of a tax without accounts for the company adds its row.
    EditSingleRowDetail(dsImpostoContabil, qryImpostoContabil);
    connect(dsImpostoContabil, &TDataSource::editFailed, this, [](const QString &m) { ShowError(m); });
    auto *kolvar = new QGroupBox(QStringLiteral("Configuração Kolvar"), MainPage());
    kolvar->setObjectName(QStringLiteral("grpConfiguracaoKolvar"));
    auto *kl = new QVBoxLayout(kolvar);
    InspectorContabil = new FieldInspector(dsImpostoContabil, kolvar);
    InspectorContabil->setObjectName(QStringLiteral("InspectorContabil"));
    InspectorContabil->setFrameShape(QFrame::NoFrame);
    InspectorContabil->AddEdit(QStringLiteral("ID_PLANO_DEBITO"), QStringLiteral("Plano Débito"));
    InspectorContabil->AddEdit(QStringLiteral("ID_PLANO_CREDITO"), QStringLiteral("Plano Crédito"));
    InspectorContabil->AddEdit(QStringLiteral("ID_PLANO_DEBITO_APURACAO"), QStringLiteral("Plano Débito Apuração"));
    InspectorContabil->AddEdit(QStringLiteral("ID_PLANO_CREDITO_APURACAO"), QStringLiteral("Plano Crédito Apuração"));
    InspectorContabil->AddEdit(QStringLiteral("IC_DEBITO_HISTORICO"), QStringLiteral("Histórico Plano Débito"));
    InspectorContabil->AddEdit(QStringLiteral("IC_CREDITO_HISTORICO"), QStringLiteral("Histórico Plano Crédito"));
    InspectorContabil->AddEdit(QStringLiteral("IC_APURACAO_HISTORICO"), QStringLiteral("Histórico Apuração"));
    kl->addWidget(InspectorContabil, 1);
    auto *masks = new QLabel(QStringLiteral("Máscaras para o histórico: {MAnt} Mês Anterior :: {MAtu} Mês Atual :: "
                                            "{UD} Conta Débito :: {UC} Conta Crédito :: {NF} Nota Fiscal"),
                             kolvar);
    masks->setWordWrap(true);
    kl->addWidget(masks);
    page->addWidget(kolvar, 1);

    // --- tab "Propriedades": where each amount adds into the accounting value
    tabPropriedades = new QWidget(PageControl);
    tabPropriedades->setObjectName(QStringLiteral("tabPropriedades"));
    auto *pl = new QVBoxLayout(tabPropriedades);
    auto *valor = new QGroupBox(QStringLiteral("Valor Contábil"), tabPropriedades);
    auto *vl = new QFormLayout(valor);
    for (const auto &[field, caption] : {std::pair{"IM_BASE", "Base"}, {"IM_IMPOSTO", "Imposto"},
                                         {"IM_ISENTAS", "Isentas"}, {"IM_OUTRAS", "Outras"}}) {
        auto *c = new FieldComboBox(defDataSource, QString::fromLatin1(field), valor);
        c->SetItems(accountingPlaces());
        vl->addRow(QString::fromUtf8(caption), c);
    }
    pl->addWidget(valor);
    pl->addStretch(1);
    PageControl->insertTab(PageControl->indexOf(tabLocate), tabPropriedades, QStringLiteral("Propriedades"));
    resize(680, 500);
}

void TDlgCadImposto::FormCreate()
{
    TDlgDefault::FormCreate();
    qryTipoImposto->open();
}

// Its datasets' handlers hold the screen: cut while it is whole.
TDlgCadImposto::~TDlgCadImposto() { CutHandlers(); }
