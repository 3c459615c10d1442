#pragma once
// The value objects one NF-e XML file is read into and posted from. Every value is held as the
// text the reader found; amounts become Money only when read, with '.' as decimal separator and
// no locale. Per-item objects live in the lists of the objects handed to the reader, which own
// them.

#include "framework/routines/Money.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

// Raised when an operation a value class does not implement is called.
class NfeAbstractCallError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

class TNf_e;
using NfeList = std::vector<std::unique_ptr<TNf_e>>;

class TNf_e
{
public:
    virtual ~TNf_e() = default;

    virtual QString ZeroIfEmpty(const QString &value) const;
    // Every occurrence of oldText replaced, searching again from the start after each one.
    virtual QString ReplaceText(const QString &oldText, const QString &newText, const QString &text) const;
    virtual void AddToList(std::unique_ptr<TNf_e> item);
    virtual NfeList &GetList();
    virtual void Clear();
    virtual void SetAuxText(const QString &text);
    virtual QString GetAuxText() const;

protected:
    // Empty stores "0"; the text is then read with '.' decimals. A text that is no number
    // (letters, a ',' or more than four decimals) raises MoneyError.
    static Money readAmount(QString &field);
    [[noreturn]] static void abstractCall(const char *operation);
};

class TIdentificacaoNFE : public TNf_e
{
public:
    void AddToList(std::unique_ptr<TNf_e>) override {}
    NfeList &GetList() override { return m_none; }
    void Clear() override;

    QString Chave;             // the 44 digits of the access key
    QString Modelo;
    QString Serie;
    QString Numero;
    QString DataEmissao;       // yyyy-MM-dd
    QString DataEntradaSaida;  // yyyy-MM-dd

private:
    NfeList m_none;
};

class TIdentificacaoEmitenteNfe : public TNf_e
{
public:
    void AddToList(std::unique_ptr<TNf_e>) override {}
    NfeList &GetList() override { return m_none; }
    void Clear() override;

    QString Cnpj;              // 14 digits; a CPF stands here as "000" + its 11 digits
    QString Cpf;
    QString RazaoSocial;
    QString Logradouro;
    QString EnderecoParteA;    // the street number
    QString EnderecoParteB;    // the complement
    QString Bairro;
    QString NomeMunicipio;
    QString CodigoMunicipio;
    QString Cep;
    QString Telefone;
    QString InscricaoEstadual;
    QString Uf;
    QString IndicadorIE;       // indIEDest of the recipient: 1 contributor, 2 exempt, 9 non-contributor

private:
    NfeList m_none;
};

// The products. The handed object carries the invoice's first CFOP and the list of items; each
// item is a further object of this class with its own CFOP and the values of its prod group (and
// the few of its tax groups that make the invoice's total), which the posting needs to tell what
// part of the invoice each item is.
class TProdutoServicoNFe : public TNf_e
{
public:
    void AddToList(std::unique_ptr<TNf_e> item) override { Itens.push_back(std::move(item)); }
    NfeList &GetList() override { return Itens; }
    void Clear() override;

    Money valorProduto() { return readAmount(ValorProduto); }
    Money valorFrete() { return readAmount(ValorFrete); }
    Money valorSeguro() { return readAmount(ValorSeguro); }
    Money valorDesconto() { return readAmount(ValorDesconto); }
    Money valorOutro() { return readAmount(ValorOutro); }
    Money valorII() { return readAmount(ValorII); }
    Money valorIpiDevol() { return readAmount(ValorIpiDevol); }
    Money valorIcmsDeson() { return readAmount(ValorIcmsDeson); }
    Money valorFcpSt() { return readAmount(ValorFcpSt); }

    QString CodigoFiscal;
    QString NumeroItem;                     // nItem
    QString ValorProduto, ValorFrete, ValorSeguro, ValorDesconto, ValorOutro;
    QString ValorII, ValorIpiDevol;         // import tax; IPI given back on a return
    QString SituacaoIcms;                   // CST (two digits) or CSOSN (three) of the item's ICMS group
    QString ValorIcmsDeson, ValorFcpSt;     // ICMS relieved; poverty fund retained with ST
    bool Servico = false;                   // the item carries ISSQN instead of ICMS
    NfeList Itens;
};

// The values every tax of an item carries (base, rate and tax, as read) and the item's CFOP,
// which the reader passes as the auxiliary text.
class TNfeTaxValues : public TNf_e
{
public:
    QString ZeroIfEmpty(const QString &value) const override;
    void Clear() override;
    void SetAuxText(const QString &text) override { CodigoFiscal = text; }
    QString GetAuxText() const override { return CodigoFiscal; }

    Money baseCalculo() { return readAmount(BaseCalculo); }
    Money aliquota() { return readAmount(Aliquota); }
    Money valor() { return readAmount(Valor); }

    QString BaseCalculo, Aliquota, Valor;
    QString CodigoFiscal;
    QString NumeroItem;   // nItem of the item the values belong to
};

class TIcmsNormal_Subst : public TNfeTaxValues
{
public:
    // By this object's own Tipo: "0" into IcmsNormal, "1" into IcmsSubst, anything else nowhere.
    void AddToList(std::unique_ptr<TNf_e> item) override;
    NfeList &GetList() override { return IcmsNormal; }
    NfeList &GetSubstList() { return IcmsSubst; }
    void Clear() override;

    Money baseCalculoST() { return readAmount(BaseCalculoST); }
    Money aliquotaST() { return readAmount(AliquotaST); }
    Money valorST() { return readAmount(ValorST); }

    QString Tipo;
    QString BaseCalculoST, AliquotaST, ValorST;
    NfeList IcmsNormal;
    NfeList IcmsSubst;
};

class TImpostosobreProdIndust : public TNfeTaxValues
{
public:
    void AddToList(std::unique_ptr<TNf_e> item) override { IPI.push_back(std::move(item)); }
    NfeList &GetList() override { return IPI; }

    NfeList IPI;
};

class TISSQN : public TNfeTaxValues
{
public:
    void AddToList(std::unique_ptr<TNf_e> item) override { ISSQN.push_back(std::move(item)); }
    NfeList &GetList() override { return ISSQN; }
    void Clear() override;

    bool TemIssqn = false;
    NfeList ISSQN;
};

class TTotalImposto : public TNf_e
{
public:
    QString ZeroIfEmpty(const QString &value) const override;
    // Other charges stay: they are the invoice's, not a tax's.
    void Clear() override;

    Money totalIcms() { return readAmount(TotalIcms); }
    Money totalIcmsST() { return readAmount(TotalIcmsST); }
    Money totalIpi() { return readAmount(TotalIpi); }
    Money totalOutro() { return readAmount(TotalOutro); }
    Money totalNota() { return readAmount(TotalNota); }

    QString TotalIcms, TotalIcmsST, TotalIpi;
    QString TotalOutro;
    // The rest of ICMSTot and ISSQNtot; empty when the file has no such element. vNF is the
    // invoice's total, the document's accounting value.
    QString TotalBase, TotalBaseST, TotalProdutos, TotalFrete, TotalSeguro, TotalDesconto, TotalII;
    QString TotalIcmsDeson, TotalFcpSt, TotalIpiDevol, TotalNota;
    QString TotalServicos, TotalBaseIss, TotalIss;
};

// The seven objects of one invoice, plus the recipient read into an issuer-shaped object.
struct NfeDocument
{
    TIdentificacaoNFE identificacao;
    TIdentificacaoEmitenteNfe emitente;
    TIdentificacaoEmitenteNfe destinatario;
    TProdutoServicoNFe produtos;
    TIcmsNormal_Subst icms;
    TImpostosobreProdIndust ipi;
    TISSQN issqn;
    TTotalImposto totais;
    // The elements whose text held characters code page 1252 has not, which the reader put as
    // "?" ("emit/xNome"): the import says so.
    QStringList textosTrocados;
};
