#include "fiscal/registers/FiscalPrinterRegister.h"

RegisterDescriptor EcfDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadECF"), QStringLiteral("Cadastro de ECF ( Emissor de Cupom Fiscal )"),
                         QStringLiteral("ECF"));
    d.multiFilial = true;
    d.insertProc = QStringLiteral("SP_INSERT_ECF");
    const QString identificacao = QStringLiteral("Identificação");
    const QString fiscais = QStringLiteral("Informações Fiscais");
    d.add("ID_ECF", FieldType::Integer, 0, "Código").check({voKey, voDisplayAuto}).in(identificacao).width(41)
        .refs({QStringLiteral("LANCAMENTO_SAIDA"), QStringLiteral("LANCAMENTO_SERVICO"),
               QStringLiteral("LANCAMENTO_SERVICO_ENT")});
    // The table holds no printer without a description: an empty one is told, not refused by the
    // database.
    d.add("ECF_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty}).in(identificacao);
    d.add("ECF_NUMERO", FieldType::String, 3, "Número ECF").label(QStringLiteral("Número")).check({voNotEmpty})
        .in(fiscais).width(50);
    d.add("ECF_SERIE_FABRICACAO", FieldType::String, 20, "Série Fabricação").label(QStringLiteral("Série de Fabricação"))
        .check({voNotEmpty}).in(fiscais).width(160);
    d.tabOrder = {QStringLiteral("ECF_DESCRICAO"), QStringLiteral("ID_ECF"), QStringLiteral("ECF_NUMERO"),
                  QStringLiteral("ECF_SERIE_FABRICACAO")};
    d.size = QSize(560, 389);
    return d;
}

