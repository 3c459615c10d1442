#include "fiscal/exchange/NfeDocument.h"

void TNf_e::abstractCall(const char *operation)
{
    throw NfeAbstractCallError(QStringLiteral("Abstract Error: %1").arg(QLatin1String(operation)).toStdString());
}

QString TNf_e::ZeroIfEmpty(const QString &) const { abstractCall("ZeroIfEmpty"); }
void TNf_e::AddToList(std::unique_ptr<TNf_e>) { abstractCall("AddToList"); }
NfeList &TNf_e::GetList() { abstractCall("GetList"); }
void TNf_e::Clear() { abstractCall("Clear"); }
void TNf_e::SetAuxText(const QString &) { abstractCall("SetAuxText"); }
QString TNf_e::GetAuxText() const { abstractCall("GetAuxText"); }

QString TNf_e::ReplaceText(const QString &oldText, const QString &newText, const QString &text) const
{
    if (oldText.isEmpty())
        return text;
    QString result = text;
    // Searching again from the start after each replacement, as the texts' owner expects; a
    // replacement that contains what it replaces would never end, so that one is done in one pass.
    if (newText.contains(oldText))
        return result.replace(oldText, newText);
    for (qsizetype at = result.indexOf(oldText); at >= 0; at = result.indexOf(oldText))
        result.replace(at, oldText.size(), newText);
    return result;
}

Money TNf_e::readAmount(QString &field)
{
    if (field.isEmpty())
        field = QStringLiteral("0");
    return Money::parse(field);
}

static QString zeroIfEmpty(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("0") : value;
}

QString TNfeTaxValues::ZeroIfEmpty(const QString &value) const { return zeroIfEmpty(value); }
QString TTotalImposto::ZeroIfEmpty(const QString &value) const { return zeroIfEmpty(value); }

void TIdentificacaoNFE::Clear()
{
    for (QString *f : {&Chave, &Modelo, &Serie, &Numero, &DataEmissao, &DataEntradaSaida})
        f->clear();
}

void TIdentificacaoEmitenteNfe::Clear()
{
    for (QString *f : {&Cnpj, &Cpf, &RazaoSocial, &Logradouro, &EnderecoParteA, &EnderecoParteB, &Bairro,
                       &NomeMunicipio, &CodigoMunicipio, &Cep, &Telefone, &InscricaoEstadual, &Uf, &IndicadorIE})
        f->clear();
}

void TIcmsNormal_Subst::AddToList(std::unique_ptr<TNf_e> item)
{
    if (Tipo == QLatin1String("0"))
        IcmsNormal.push_back(std::move(item));
    else if (Tipo == QLatin1String("1"))
        IcmsSubst.push_back(std::move(item));
}

void TNfeTaxValues::Clear()
{
    for (QString *f : {&BaseCalculo, &Aliquota, &Valor, &CodigoFiscal, &NumeroItem})
        f->clear();
}

void TProdutoServicoNFe::Clear()
{
    for (QString *f : {&CodigoFiscal, &NumeroItem, &ValorProduto, &ValorFrete, &ValorSeguro, &ValorDesconto,
                       &ValorOutro, &ValorII, &ValorIpiDevol, &SituacaoIcms, &ValorIcmsDeson, &ValorFcpSt})
        f->clear();
    Servico = false;
}

void TIcmsNormal_Subst::Clear()
{
    TNfeTaxValues::Clear();
    for (QString *f : {&BaseCalculoST, &AliquotaST, &ValorST})
        f->clear();
}

void TISSQN::Clear()
{
    TNfeTaxValues::Clear();
    TemIssqn = false;
}

void TTotalImposto::Clear()
{
    for (QString *f : {&TotalIcms, &TotalIcmsST, &TotalIpi, &TotalBase, &TotalBaseST, &TotalProdutos, &TotalFrete,
                       &TotalSeguro, &TotalDesconto, &TotalII, &TotalIcmsDeson, &TotalFcpSt, &TotalIpiDevol,
                       &TotalNota, &TotalServicos, &TotalBaseIss, &TotalIss})
        f->clear();
}
