#pragma once
// fiscal::species: the species (LA_ESPECIE) a fiscal document is booked under, the one name of
// each document model. The entry screens offer these, every import (NF-e, SINTEGRA, the exchange
// file, the management integration) books under them, and the books, SINTEGRA and the DMS read
// them back; a model has exactly one species, so a document typed on a screen and the same kind
// imported are one species in the books.
//
//   header.especie = fiscal::species::OfModel(nfe.identificacao.Modelo);   // "65" -> "CFe"
//   combo->SetItems(fiscal::species::SaleChoices());

#include "framework/dataset/DataSetModel.h"

#include <QString>

namespace fiscal::species {

// The species, as stored (three characters at most).
inline const QString Nf = QStringLiteral("NF");       // nota fiscal, models 01/1A and others
inline const QString ConsumerNote = QStringLiteral("D"); // nota fiscal de venda a consumidor, model 02
inline const QString Cf = QStringLiteral("CF");       // cupom fiscal of a cash register, model 2B
inline const QString Pdv = QStringLiteral("PDV");     // cupom fiscal of a PDV, model 2C
inline const QString Ecf = QStringLiteral("ECF");     // cupom fiscal of an ECF (a Z reduction), model 2D
inline const QString Nee = QStringLiteral("NEE");     // conta de energia elétrica, model 06
inline const QString Ctr = QStringLiteral("CTR");     // conhecimento rodoviário, model 08
inline const QString Cta = QStringLiteral("CTA");     // conhecimento aquaviário, model 09
inline const QString Ca = QStringLiteral("CA");       // conhecimento aéreo, model 10
inline const QString Bpr = QStringLiteral("BPR");     // bilhete de passagem rodoviário, model 13
inline const QString Nfe = QStringLiteral("NFE");     // NF-e, model 55
inline const QString Cte = QStringLiteral("CTE");     // CT-e, model 57
inline const QString CfeSat = QStringLiteral("SAT");  // CF-e SAT, model 59
inline const QString Nfce = QStringLiteral("CFe");    // NFC-e, model 65 (the screens' "NFC-e")
// Species the screens offer that no model of the table is booked under.
inline const QString Nfs = QStringLiteral("NFS");     // nota fiscal de serviços
inline const QString Ct = QStringLiteral("CT");       // conhecimento de transporte
inline const QString Nfc = QStringLiteral("NFC");     // nota fiscal a consumidor, typed
inline const QString Nff = QStringLiteral("NFF");     // nota fiscal fatura
inline const QString Nfp = QStringLiteral("NFP");     // nota fiscal de produtor

// The species of a document model ("55", "65", "2D"; blanks aside, letters in either case);
// a model the table does not name is a nota fiscal ("NF").
QString OfModel(const QString &modelo);

// The model a species stands for, as OfModel names it ("CFe" -> "65"); empty for a species no
// model is booked under (NFS, NFF, ...). Blanks aside; the case of the letters counts ("CFe").
QString ModelOf(const QString &especie);

// What the entry screens offer: shown text and stored value, in the screens' order.
const PickList &PurchaseChoices();
const PickList &SaleChoices();

} // namespace fiscal::species
