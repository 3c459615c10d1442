#include "fiscal/registers/SimpleRegisters.h"

#include "framework/dataset/SqlBuilders.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

namespace {

// The look-up of a state: its code, chosen by its name.
LookupButtonSpec stateLookup()
{
    return {QStringLiteral("UF"),
            {{QStringLiteral("ID_UF"), QStringLiteral("UF")}, {QStringLiteral("UF_DESCRICAO"), QStringLiteral("Descrição")}},
            QStringLiteral("ID_UF"),
            QStringLiteral("UF_DESCRICAO"),
            QStringLiteral("UF_DESCRICAO")};
}

// The look-up of a municipality: its code, chosen by its name; typed, its IBGE code finds it too.
LookupButtonSpec municipalityLookup()
{
    return {QStringLiteral("MUNICIPIO"),
            {{QStringLiteral("ID_MUNICIPIO"), QStringLiteral("Código")},
             {QStringLiteral("MU_DESCRICAO"), QStringLiteral("Descrição")},
             {QStringLiteral("ID_UF"), QStringLiteral("UF")},
             {QStringLiteral("MU_CODIGO_IBGE"), QStringLiteral("Código IBGE")}},
            QStringLiteral("ID_MUNICIPIO"),
            QStringLiteral("MU_DESCRICAO"),
            QStringLiteral("MU_DESCRICAO"),
            QStringLiteral("MU_CODIGO_IBGE")};
}

// A state's code: two letters, kept in capitals as the procedures store them, so that the
// duplicate check compares what will be stored.
const char kStateMask[] = ">LL;0; ";

} // namespace

// ------------------------------------------------------------------ descriptors

RegisterDescriptor UfDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadUf"), QStringLiteral("Cadastro de UF´S"), QStringLiteral("UF"));
    d.insertProc = QStringLiteral("SP_INSERT_UF");
    d.add("ID_UF", FieldType::String, 2, "UF").label(QStringLiteral("&UF")).check({voKey, voNotEmpty}).width(40)
        .mask(QString::fromLatin1(kStateMask)).refs({QStringLiteral("MUNICIPIO")});
    d.add("UF_DESCRICAO", FieldType::String, 50, "Descrição").label(QStringLiteral("&Descrição"))
        .check({voCheckDuplic, voNotEmpty});
    d.add("UF_ALIQUOTA_INT", FieldType::Bcd, 0, "Alíq. Interna").check({voNotEmpty}).range(0, 100).width(80);
    d.add("UF_ALIQUOTA_EXT", FieldType::Bcd, 0, "Alíq. Externa").check({voNotEmpty}).range(0, 100).width(80);
    d.add("UF_LOCAL_GEOGRAFICO", FieldType::String, 1, "Local Geográfico")
        .pick({{QStringLiteral("Sul, Sudeste"), QStringLiteral("0")},
               {QStringLiteral("Norte, Nordeste, Centro Oeste"), QStringLiteral("1")},
               {QStringLiteral("Exterior"), QStringLiteral("2")}})
        .check({voNotEmpty})
        .width(260);
    d.size = QSize(560, 360);
    return d;
}

RegisterDescriptor MunicipioDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadMunicipio"), QStringLiteral("Cadastro de Municípios"),
                         QStringLiteral("MUNICIPIO"));
    d.insertProc = QStringLiteral("SP_INSERT_MUNICIPIO");
    d.add("ID_MUNICIPIO", FieldType::Integer, 0, "Código").check({voKey, voNotEmpty}).width(80)
        .refs({QStringLiteral("FILIAL"), QStringLiteral("REPRESENTANTE"), QStringLiteral("CONTADOR")});
    d.add("MU_DESCRICAO", FieldType::String, 50, "Descrição").check({voCheckDuplic, voNotEmpty});
    d.add("ID_UF", FieldType::String, 2, "UF").check({voNotEmpty}).carry().width(40).mask(QString::fromLatin1(kStateMask))
        .button(stateLookup());
    d.add("MU_CODIGO_IBGE", FieldType::Integer, 0, "Código IBGE").width(80);
    // The five digits the state's declarations (DMA, DME) write for the municipality.
    d.add("MU_CODIGO_ESTADUAL", FieldType::Integer, 0, "Código Estadual").range(0, 99999).width(80);
    d.size = QSize(560, 340);
    return d;
}

RegisterDescriptor InfazDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadInfaz"), QStringLiteral("Cadastro de Infaz"), QStringLiteral("INFAZ"));
    d.insertProc = QStringLiteral("SP_INSERT_INFAZ");
    d.add("ID_INFAZ", FieldType::Integer, 0, "Código").check({voKey, voNotEmpty}).width(80)
        .refs({QStringLiteral("FILIAL")});
    d.add("IN_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty});
    d.add("IN_TELEFONE", FieldType::String, 14, "Telefone").width(130);
    d.add("IN_CONTATO", FieldType::String, 60, "Contato");
    d.size = QSize(560, 340);
    return d;
}

RegisterDescriptor ReceitaDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadReceita"), QStringLiteral("Tabela de Receitas"), QStringLiteral("RECEITA"));
    d.insertProc = QStringLiteral("SP_INSERT_RECEITA");
    // The code is typed (the revenue's official code): nothing could number it, so an empty one
    // is told here rather than refused by the insert procedure.
    d.add("ID_RECEITA", FieldType::String, 5, "Código").check({voKey, voNotEmpty}).width(70)
        .refs({QStringLiteral("IMPOSTO_REGIME")});
    d.add("RE_DESCRICAO", FieldType::String, 60, "Descrição");
    d.size = QSize(560, 320);
    return d;
}

RegisterDescriptor PaisDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadPais"), QStringLiteral("Cadastro de Países"), QStringLiteral("PAIS"));
    d.insertProc = QStringLiteral("SP_INSERT_PAIS");
    d.add("ID_PAIS", FieldType::Integer, 0, "Id").check({voKey}).width(80).refs({QStringLiteral("REPRESENTANTE")});
    d.add("PA_CODIGO", FieldType::String, 10, "Código").check({voCheckDuplic, voNotEmpty}).width(100);
    d.add("PA_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty});
    d.size = QSize(560, 320);
    return d;
}

RegisterDescriptor DetalheFiscalDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadDetalhe_Fiscal"), QStringLiteral("Cadastro de Detalhamento Fiscal"),
                         QStringLiteral("DETALHE_COD_FISCAL"));
    d.insertProc = QStringLiteral("SP_INSERT_DETALHE_FISCAL");
    d.add("ID_DETALHE_FISCAL", FieldType::Integer, 0, "Código").check({voKey}).width(80)
        .refs({QStringLiteral("ITEM_LANCAMENTO_ENTRADA"), QStringLiteral("ITEM_LANCAMENTO_SAIDA")});
    d.add("DE_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty});
    d.size = QSize(560, 320);
    return d;
}

RegisterDescriptor ContadorDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadContador"), QStringLiteral("Cadastro de Contador"),
                         QStringLiteral("CONTADOR"));
    d.insertProc = QStringLiteral("SP_INSERT_CONTADOR");
    d.add("ID_CONTADOR", FieldType::Integer, 0, "Código").check({voKey}).width(80)
        .refs({QStringLiteral("PROPRIEDADE_EMPRESA")});
    // Two accountants may share a name or (a firm's) C.R.C.: the duplicate is a warning.
    d.add("CO_NOME", FieldType::String, 60, "Nome").check({voCheckDuplic, voCanIgnore, voNotEmpty});
    d.add("CO_TIPO_PESSOA", FieldType::String, 1, "Tipo Pessoa")
        .pick({{QStringLiteral("CNPJ"), QStringLiteral("1")},
               {QStringLiteral("CEI"), QStringLiteral("2")},
               {QStringLiteral("CPF"), QStringLiteral("3")}})
        .width(110);
    d.add("CO_CPF", FieldType::String, 11, "C.P.F.").mask(QStringLiteral("999.999.999-99;0; ")).width(130);
    d.add("CO_CNPJ", FieldType::String, 14, "C.N.P.J.").width(150);
    d.add("CO_CEI", FieldType::String, 14, "C.E.I.").width(150);
    d.add("CO_CRC", FieldType::String, 15, "C.R.C.").check({voCheckDuplic, voCanIgnore}).width(150);
    d.add("CO_ENDERECO", FieldType::String, 60, "Endereço").in(QStringLiteral("Endereço"));
    d.add("CO_NUMERO", FieldType::String, 10, "Número").in(QStringLiteral("Endereço")).width(90);
    d.add("CO_COMPLEMENTO", FieldType::String, 60, "Complemento").in(QStringLiteral("Endereço"));
    d.add("CO_BAIRRO", FieldType::String, 60, "Bairro").in(QStringLiteral("Endereço"));
    d.add("ID_MUNICIPIO", FieldType::Integer, 0, "Município").check({voNotEmpty}).in(QStringLiteral("Endereço"))
        .width(80).button(municipalityLookup());
    d.add("CO_CEP", FieldType::String, 8, "CEP").mask(QStringLiteral("99.999-999;0; ")).in(QStringLiteral("Endereço"))
        .width(100);
    d.add("CO_TELEFONE", FieldType::String, 15, "Telefone").mask(QStringLiteral("(9999)9999-9999;0; "))
        .in(QStringLiteral("Endereço")).width(140);
    d.columns(QStringLiteral("Endereço"), 2);
    d.size = QSize(720, 460);
    return d;
}

RegisterDescriptor CentroCustoDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadCentroCusto"), QStringLiteral("Cadastro de Centro de Custos"),
                         QStringLiteral("CENTRO_CUSTO"));
    d.multiEmpresa = true;
    d.insertProc = QStringLiteral("SP_INSERT_CUSTO");
    d.add("ID_CUSTO", FieldType::Integer, 0, "Código").check({voKey}).width(80)
        .refs({QStringLiteral("ITEM_LANCAMENTO_ENTRADA"), QStringLiteral("ITEM_LANCAMENTO_SAIDA"),
               QStringLiteral("LANCAMENTO_SERVICO"), QStringLiteral("LANCAMENTO_SERVICO_RATEIO"),
               QStringLiteral("LANCAMENTO_SERVICO_ENT"), QStringLiteral("LANCAMENTO_SERVICO_ENT_RATEIO")});
    d.add("CU_DESCRICAO", FieldType::String, 50, "Descrição").check({voCheckDuplic, voNotEmpty});
    d.add("CU_OBSERVACAO", FieldType::String, 100, "Observações");
    d.add("ID_CUSTO_CONTABIL", FieldType::Integer, 0, "Custo Kolvar").width(80);
    d.size = QSize(600, 340);
    return d;
}

// ------------------------------------------------------------------ screens

TDlgCadContador::TDlgCadContador(const AccessRights *accessItem, QWidget *parent)
    : DescribedRegister(ContadorDescriptor(), accessItem, parent)
{
}

void TDlgCadContador::defTableBeforePost()
{
    DescribedRegister::defTableBeforePost();
    const QString cpf = defTable->fieldByName(QStringLiteral("CO_CPF")).asString().trimmed();
    if (!cpf.isEmpty() && !ValidaCPF(cpf))
        defTable->AddError(QStringLiteral("C.P.F. Inválido !"), Control(QStringLiteral("CO_CPF")), false, rekDatabase);
    const auto text = [this](const char *field) { return defTable->fieldByName(QLatin1String(field)).asString(); };
    const QString mismatch = ContadorTipoMismatch(text("CO_TIPO_PESSOA"), text("CO_CPF"), text("CO_CNPJ"), text("CO_CEI"));
    if (!mismatch.isEmpty())
        defTable->AddError(mismatch, Control(QStringLiteral("CO_TIPO_PESSOA")), false, rekDatabase);
}

QString ContadorTipoMismatch(const QString &tipo, const QString &cpf, const QString &cnpj, const QString &cei)
{
    const QString cpfDigits = OnlyDigits(cpf), cnpjDigits = OnlyDigits(cnpj), ceiDigits = OnlyDigits(cei);
    const QString kind = tipo.trimmed();
    if (kind == QLatin1String("1")) {
        if (cnpjDigits.isEmpty())
            return cpfDigits.isEmpty()
                       ? QStringLiteral("Tipo Pessoa \"CNPJ\": informe o C.N.P.J. do contador.")
                       : QStringLiteral("Tipo Pessoa \"CNPJ\" com um C.P.F. informado: informe o C.N.P.J. ou "
                                        "escolha o Tipo Pessoa \"CPF\".");
        if (cnpjDigits.size() == 11)
            return QStringLiteral("O C.N.P.J. informado tem 11 dígitos, como um C.P.F.: para um C.P.F. escolha o "
                                  "Tipo Pessoa \"CPF\" e informe-o no campo C.P.F.");
        if (!ValidaCNPJ(cnpjDigits))
            return QStringLiteral("C.N.P.J. Inválido !");
    } else if (kind == QLatin1String("3")) {
        if (cpfDigits.isEmpty())
            return cnpjDigits.isEmpty()
                       ? QStringLiteral("Tipo Pessoa \"CPF\": informe o C.P.F. do contador.")
                       : QStringLiteral("Tipo Pessoa \"CPF\" com um C.N.P.J. informado: informe o C.P.F. ou "
                                        "escolha o Tipo Pessoa \"CNPJ\".");
    } else if (kind == QLatin1String("2")) {
        if (ceiDigits.isEmpty())
            return QStringLiteral("Tipo Pessoa \"CEI\": informe o C.E.I. do contador.");
    }
    return QString();
}

TDlgCadCentroCusto::TDlgCadCentroCusto(const AccessRights *accessItem, QWidget *parent)
    : DescribedRegister(CentroCustoDescriptor(), accessItem, parent)
{
}

void TDlgCadCentroCusto::AfterWriteInsert()
{
    // The procedure gives a new cost centre its accounting twin (its own code unless one was
    // typed): the screen shows what was stored.
    DataField &f = defTable->fieldByName(QStringLiteral("ID_CUSTO_CONTABIL"));
    f.setValue(GetProcResult(*defStoredProc_Insert, QStringLiteral("ID_CUSTO_CONTABIL"), f.value()));
}
