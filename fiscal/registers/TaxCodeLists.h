#pragma once
// TaxCodeLists: the fixed code lists of the tax fields that the products register and the entry
// screens offer: the ICMS tax situation (CST) of the federal table, the IPI situations of entries
// and exits, the PIS/COFINS situation (CST) and the nature of the credit base of the
// EFD-Contribuições, the modalities of the ICMS base and of the substitution base, the origin of
// the goods and the origin of a PIS/COFINS credit.
//
// One table per list, each row a stored code and its wording; every screen builds its drop-down
// from here, so a code or its wording is changed in one place:
//
//   cbo->SetItems(taxcodes::Items(taxcodes::List::IcmsCst));      // "00 - Tributado Integralmente"
//   model->SetPickListColumn("IT_SITUACAO_TRIB_PIS", taxcodes::Items(taxcodes::List::PisCofinsCst));
//   taxcodes::Wording(taxcodes::List::IpiSaida, "52")             // "Saída isenta"
//
// The captions keep the forms the screens have always shown: ICMS situations and the origins as
// code, " - " and wording; PIS/COFINS situations and the credit bases as code, a blank and
// wording; the IPI situations and the modalities by their wording alone.

#include "framework/dataset/DataSetModel.h"

#include <QList>
#include <QString>

namespace taxcodes {

enum class List {
    IcmsCst,              // PR_TRIBUTACAO, PR_TRIBUTACAO_SAIDA: 00 ... 90
    IpiEntrada,           // PR_SITUACAO_TRIB_IPI: 00 ... 05, 49
    IpiSaida,             // PR_SITUACAO_TRIB_IPI_S: 50 ... 55, 99
    PisCofinsCst,         // PIS and COFINS situations: 01 ... 09, 49, 50 ... 56, 60 ... 67, 70 ... 75, 98, 99
    ModalidadeBc,         // PR_MODALIDADE_BC: 0 ... 3
    ModalidadeBcSt,       // PR_MODALIDADE_BC_ST: 0 ... 5
    OrigemMercadoria,     // PR_ORIGEM_MERCADORIA: 0 ... 2
    NaturezaBaseCredito,  // IT_NAT_BASE_CREDITO: 01 ... 18
    OrigemCredito,        // IT_IND_ORIGEM_CREDITO: 0, 1
};

// How a list shows its rows.
enum class Caption {
    CodeDashWording,    // "00 - Tributado Integralmente"
    CodeBlankWording,   // "01 Operação Tributável com Alíquota Básica"
    Wording,            // "Saída isenta"
};

struct TaxCode
{
    QString code;      // as stored
    QString wording;
};

// The rows of a list, in the order the screens offer them.
const QList<TaxCode> &Codes(List list);
Caption CaptionOf(List list);
// The caption of one row as the list shows it.
QString CaptionText(List list, const TaxCode &row);
// The (caption, code) pairs of a drop-down or a grid's pick-list column.
PickList Items(List list);
// The wording of a code; empty when the list has no such code.
QString Wording(List list, const QString &code);
bool Contains(List list, const QString &code);

} // namespace taxcodes
