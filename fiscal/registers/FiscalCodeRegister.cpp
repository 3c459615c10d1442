#include "fiscal/registers/FiscalCodeRegister.h"

#include "framework/config/Configuration.h"
#include "framework/config/DatabaseAliases.h"
#include "framework/datamodule/DataModule.h"

#include <QFont>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

int currentCompany() { return sysControl ? int(sysControl->Empresa) : 0; }

} // namespace

const PickList &FiscalClasses()
{
    static const PickList l = {{QStringLiteral("COMPRA/VENDA"), QStringLiteral("00")},
                               {QStringLiteral("COMPRA/VENDA IMOB."), QStringLiteral("01")},
                               {QStringLiteral("AQUIS. MAT. USO CONSUMO"), QStringLiteral("02")},
                               {QStringLiteral("TRANSFERÊNCIA"), QStringLiteral("03")},
                               {QStringLiteral("TRANSF. IMOB."), QStringLiteral("04")},
                               {QStringLiteral("TRANSF. MAT. USO CONSUMO"), QStringLiteral("05")},
                               {QStringLiteral("DEVOLUÇÃO"), QStringLiteral("06")},
                               {QStringLiteral("TRANSPORTE"), QStringLiteral("07")},
                               {QStringLiteral("ENERGIA ELÉTRICA"), QStringLiteral("08")},
                               {QStringLiteral("COMUNICAÇÃO"), QStringLiteral("09")},
                               {QStringLiteral("ENTRADA/SAÍDA INSUMOS"), QStringLiteral("10")},
                               {QStringLiteral("OUTROS"), QStringLiteral("11")},
                               {QStringLiteral("COMBUSTIVEL"), QStringLiteral("12")},
                               {QStringLiteral("MATERIA PRIMA"), QStringLiteral("13")}};
    return l;
}

RegisterDescriptor CodigoFiscalDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadCodigoFiscal"), QStringLiteral("Tabela de Código Fiscal"),
                         QStringLiteral("CODIGO_FISCAL"));
    d.insertProc = QStringLiteral("SP_INSERT_CODIGO_FISCAL");
    // The point is stored: every table and file names the code as "1.102". Nothing numbers a
    // code: one left empty is told (the table would take a blank code).
    d.add("ID_CODIGO_FISCAL", FieldType::String, 5, "Código").check({voKey, voDisplayAuto, voNotEmpty})
        .mask(QStringLiteral("9.999;1; "))
        .width(70)
        .refs({QStringLiteral("ITEM_LANCAMENTO_ENTRADA"), QStringLiteral("ITEM_LANCAMENTO_SAIDA"),
               QStringLiteral("ITEM_ENTRADA"), QStringLiteral("ITEM_SAIDA"), QStringLiteral("APURACAO_DETALHE"),
               QStringLiteral("IMPOSTO_CODIGO_FISCAL")});
    d.add("CF_DESCRICAO", FieldType::String, 60, "Descrição").check({voNotEmpty});
    d.add("CF_TIPO", FieldType::String, 1, "Tipo")
        .pick({{QStringLiteral("Entrada"), QStringLiteral("E")}, {QStringLiteral("Saída/Serviço"), QStringLiteral("S")}})
        .check({voNotEmpty}).carry().width(160);
    d.add("CF_CLASSE_FISCAL", FieldType::String, 2, "Classe Fiscal").pick(FiscalClasses()).check({voNotEmpty}).carry()
        .width(240);
    d.add("CF_DETALHE_FISCAL", FieldType::String, 1, "Solicitar Detalhamento nos Lançamentos Fiscais").flag()
        .check({voNotEmpty}).carry(QStringLiteral("N"));
    d.size = QSize(860, 540);
    return d;
}

TDlgCadCodigoFiscal::TDlgCadCodigoFiscal(const AccessRights *accessItem, QWidget *parent)
    : DescribedRegister(CodigoFiscalDescriptor(), accessItem, parent)
{
    qryConfiguracao = new TDetailQuery(sysDataModules ? &sysDataModules->conn() : nullptr, this);
    qryConfiguracao->setObjectName(QStringLiteral("qryConfiguracao"));
    qryConfiguracao->setSql(QStringLiteral(
        "select id_empresa, id_codigo_fiscal, id_configuracao_contabil, cc_descricao_configuracao, id_plano_debito,"
        " id_plano_debito_aprazo, id_plano_credito, id_plano_credito_aprazo, cc_credito_historico,"
        " cc_credito_historico_aprazo, cc_debito_historico, cc_debito_historico_aprazo"
        " from configuracao_codigo_fiscal where id_empresa = :EMPRESA_ATUAL and id_codigo_fiscal = :ID_CODIGO_FISCAL"
        " order by id_configuracao_contabil"));
    // The company the screen works for: each company keeps its own configurations of a code.
    qryConfiguracao->setParam(QStringLiteral("EMPRESA_ATUAL"), currentCompany());
    qryConfiguracao->UpdateTable = QStringLiteral("CONFIGURACAO_CODIGO_FISCAL");
    qryConfiguracao->UpdateKeyFields = {QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_CODIGO_FISCAL"),
                                        QStringLiteral("ID_CONFIGURACAO_CONTABIL")};
    qryConfiguracao->MasterSource = defTable;
    qryConfiguracao->beforePostHandler = [this](MemoryDataSet &d) {
        d.fieldByName(QStringLiteral("ID_EMPRESA")).setValue(currentCompany());
        d.fieldByName(QStringLiteral("ID_CODIGO_FISCAL"))
            .setValue(defTable->fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).value());
    };

    Configuracoes = new DetailGrid(this, qryConfiguracao, DetailGrid::Entry::ReadOnlyWhileBrowsing,
                                   [this](const std::function<void()> &work) { return RunGuarded(work); }, MainPage());
    Configuracoes->Columns = {{QStringLiteral("ID_CONFIGURACAO_CONTABIL"), QStringLiteral("ID")},
                              {QStringLiteral("CC_DESCRICAO_CONFIGURACAO"), QStringLiteral("Descricao Configuracao")},
                              {QStringLiteral("ID_PLANO_DEBITO"), QStringLiteral("Conta Débito")},
                              {QStringLiteral("ID_PLANO_DEBITO_APRAZO"), QStringLiteral("Conta Débito P")},
                              {QStringLiteral("ID_PLANO_CREDITO"), QStringLiteral("Conta Crédito")},
                              {QStringLiteral("ID_PLANO_CREDITO_APRAZO"), QStringLiteral("Conta Crédito P")},
                              {QStringLiteral("CC_CREDITO_HISTORICO"), QStringLiteral("Histórico Crédito à Vista")},
                              {QStringLiteral("CC_CREDITO_HISTORICO_APRAZO"), QStringLiteral("Histórico Crédito à Prazo")},
                              {QStringLiteral("CC_DEBITO_HISTORICO"), QStringLiteral("Histórico Débito à Vista")},
                              {QStringLiteral("CC_DEBITO_HISTORICO_APRAZO"), QStringLiteral("Histórico Débito à Prazo")}};
    Configuracoes->RequiredFields = {QStringLiteral("ID_CONFIGURACAO_CONTABIL")};
    Configuracoes->UniqueFields = {QStringLiteral("ID_CONFIGURACAO_CONTABIL")};
    // The document lines name the configuration they were posted with.
    Configuracoes->RowInUse = [](const MemoryDataSet &row) {
        const DataField &id = row.fieldByName(QStringLiteral("ID_CONFIGURACAO_CONTABIL"));
        if (id.isNull())
            return QString();
        const QString table = FindReferencingTable(
            {QStringLiteral("ITEM_LANCAMENTO_ENTRADA"), QStringLiteral("ITEM_LANCAMENTO_SAIDA")},
            {QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("ID_CONFIGURACAO_CONTABIL")},
            {row.fieldByName(QStringLiteral("ID_EMPRESA")).oldValue(),
             row.fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).oldValue(), id.oldValue()});
        return table.isEmpty() ? QString() : StillReferencedMessage(id.displayLabel(), table);
    };
    gridConfiguracao = Configuracoes->View;

    auto *title = new QLabel(QStringLiteral("Configuração Kolvar"), MainPage());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    PageLayout()->addWidget(title);
    PageLayout()->addWidget(gridConfiguracao, 1);
    auto *masks = new QLabel(QStringLiteral("Máscaras para o histórico: {MAnt} Mês Anterior :: {MAtu} Mês Atual :: "
                                            "{UD} Conta Débito :: {UC} Conta Crédito :: {NF} Nota Fiscal"),
                             MainPage());
    masks->setObjectName(QStringLiteral("labMascaras"));
    masks->setWordWrap(true);
    PageLayout()->addWidget(masks);
}

bool TDlgCadCodigoFiscal::AccountingProductConfigured()
{
    return !GetAliasServerName(QStringLiteral("kolvar")).trimmed().isEmpty();
}

QString TDlgCadCodigoFiscal::MissingConfigurationMessage()
{
    return QStringLiteral("Informe pelo menos uma configuração: com a integração contábil em uso, o código precisa de "
                          "uma linha na grade \"Configuração Kolvar\" (tecle Insert na grade para incluí-la).");
}

void TDlgCadCodigoFiscal::defTableBeforePost()
{
    DescribedRegister::defTableBeforePost();
    const bool needed = AccountingInUse ? AccountingInUse() : AccountingProductConfigured();
    if (needed && qryConfiguracao->isActive() && qryConfiguracao->isEmpty())
        defTable->AddError(MissingConfigurationMessage(), gridConfiguracao, false, rekDatabase);
    Configuracoes->AddRowFaults(*defTable);
}

void TDlgCadCodigoFiscal::SaveRecord()
{
    DescribedRegister::SaveRecord();
    if (!defTable->isEditing())
        ReopenDetails();
}

// Its datasets' handlers hold the screen: cut while it is whole.
TDlgCadCodigoFiscal::~TDlgCadCodigoFiscal() { CutHandlers(); }
