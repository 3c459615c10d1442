#pragma once
// entry::ImportedHeader, entry::ImportedLine, entry::ImportedTotals: a document as an importer
// hands it to the poster (DocumentPoster::InsertHeader, InsertLine, SetTotals), typed. The poster
// alone knows the books' procedures and maps these fields to each book's inputs; a field a book
// does not hold (a purchase's exit date, a service's CFOP) is not given to it.
//
// Amounts are Money; ids and counters 0 mean none. A field the books store as given, where
// "none" and an empty or zero value are different rows, is optional: left unset it reaches the
// books as null, as a document that never had it.

#include "framework/routines/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace entry {

// A header's totals: the goods books take ICMS, substitution, IPI, other and the accounting
// value; the services books ISS, other and the accounting value.
struct ImportedTotals
{
    Money icms, subst, ipi, outro, iss;
    Money contabil;   // LA_VALOR_CONTABIL
};

struct ImportedHeader
{
    qint64 numero = 0;        // the document's number (a sale's or service's first number)
    std::optional<qint64> numeroFinal;   // a sale's or service's last number; unset: the number
    QString especie;
    QString serie;            // a blank one is booked as the poster's options say
    int pessoa = 0;
    QDate emissao, entrada, saida;   // invalid: none
    QString tipo;             // LA_TIPO: "1" on term, "0" cash; empty: none (the books read "0")
    ImportedTotals totais;
    QString chaveNfe;         // the NF-e access key; empty: none
    QString chaveOrigem;      // the management product's source key; empty: none
    int filialOrigem = 0;     // LA_FILIAL: the branch a transfer came from
    int ecf = 0;              // the fiscal printer of a reduction
    int centroCusto = 0;      // a sale's cost centre (ID_CENTRO_CUSTO)

    // A transport document's cargo (record "10" of the exchange file).
    int remetente = 0;        // the cargo's sender or addressee
    QDate cargaEmissao;
    std::optional<QString> cargaSerie, cargaModelo;
    int cargaNota = 0;
    std::optional<Money> cargaValor;

    // A service document's own fields.
    std::optional<int> custo;                  // ID_CUSTO
    std::optional<int> configuracaoServico;
    std::optional<QString> tipoNota, situacao, motivoCanc, outroMotivoCanc;
    std::optional<int> numOcorrencia;

    // The document's own user and time, as the sale a transfer copies holds them (0 and an
    // invalid time: none); unset: the poster's user and now.
    std::optional<int> usuario;
    std::optional<QDateTime> atualizado;
};

struct ImportedLine
{
    QString cfop;             // as stored, "5.102"; the services books have none
    int imposto = 0;
    Money base, aliquota, valorImposto, isentas, outras;
    Money contabil;           // the line's share of the document's value
    std::optional<QString> observacao;
    std::optional<Money> tva;
    std::optional<Money> valorIcms;            // IT_VALOR_ICMS
    std::optional<int> detalhe;                // ID_DETALHE_FISCAL
    std::optional<int> configuracao;           // ID_CONFIGURACAO_CONTABIL
    std::optional<int> custo;                  // ID_CUSTO
    // A sale's lines: whether COFINS, PIS and IPI are under substitution (the books' defaults).
    bool subCofins = false, subPis = false, subIpi = true;
};

} // namespace entry
