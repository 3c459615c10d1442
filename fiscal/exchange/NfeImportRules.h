#pragma once
// nfe::ContributorFlag, nfe::RegistrationFault, nfe::DateFault: how an NF-e's party is
// registered and which of its dates the branch's books can hold (the species of its model is
// fiscal::species::OfModel's), as TLoadNfe (NfePosting.h) decides them.
//
//   person.contribuinte = nfe::ContributorFlag(doc.destinatario);   // 'S' or 'N'
//   if (const QString f = nfe::RegistrationFault(party); !f.isEmpty()) refuse(f);
//   if (const QString f = nfe::DateFault(emissao, entrada, firstMonth); !f.isEmpty()) refuse(f);

#include <QChar>
#include <QDate>
#include <QString>

class TIdentificacaoEmitenteNfe;

namespace nfe {

// 'S' when the party is an ICMS contributor: the recipient whose indIEDest is 1 (contributor
// with its registration), the issuer, or (layouts without indIEDest) any party that gives a
// registration other than "ISENTO"; 'N' otherwise (2 exempt, 9 non-contributor).
QChar ContributorFlag(const TIdentificacaoEmitenteNfe &party);

// The refusal of a registration that fails its state's check, in the persons register's words
// with the party and the registration; empty when there is none to check, "ISENTO", a party
// abroad, or a registration its state's rule accepts.
QString RegistrationFault(const TIdentificacaoEmitenteNfe &party);

// Why the invoice's dates cannot be booked in the branch whose books begin at firstMonth: an
// emission or entry date before that month, or an entry before the emission; empty when they
// can.
QString DateFault(const QDate &emissao, const QDate &entrada, const QDate &firstMonth);

} // namespace nfe
