#pragma once
// fiscal::taxtype, fiscal::LineAccountingValue, fiscal::LineShare, fiscal::DocumentValue: a
// document's accounting value, the one figure of the law for it, and the tax-type names it
// depends on. Every area that books, prints or files a document's value reads it here: the entry
// engine and the poster when a line is saved, the books, SINTEGRA, the DMA and the importers
// when they add lines up. The stored procedures that add a CFOP's value up
// (SP_VALOR_CONTABIL_CFOP) apply the same test to the stored line values.
//
// The law's figure is the document's total: goods, IPI, substitution tax and expenses, less the
// discounts (vNF on an NF-e), whether or not one tax sits inside another's base. A document's
// lines each carry their share of it (IT_VALOR_CONTABIL): the amounts of the line whose codes
// count on the entries (IM_BASE, IM_IMPOSTO, IM_ISENTAS, IM_OUTRAS "1" or "3"), and nothing for a
// line whose tax is already inside the ICMS base of the document:
//   - the IPI and substitution of a person who is not a contributor (the IPI is part of the ICMS
//     base in a sale to a non-contributor, LC 87/96 art. 13 § 2);
//   - the IPI of an import (CFOP 3.xxx: the ICMS base of an import holds the IPI, art. 13 V);
//   - an IPI that the document itself puts inside its ICMS base (an NF-e whose vBC holds vIPI),
//     told by the caller that reads the document.
// The document's value is the sum of its lines' shares; a CFOP's value in the books is the sum
// of the shares of its lines.

#include "framework/routines/Money.h"

#include <QChar>
#include <QString>
#include <utility>

namespace fiscal {

// Tax type codes (IM_TIPO), as the tax register offers them.
namespace taxtype {
inline const QString Subst = QStringLiteral("00");          // "ICMS SUBST."
inline const QString DifAliquota = QStringLiteral("01");    // "DIF. ALÍQUOTA"
inline const QString Icms = QStringLiteral("02");           // "ICMS Normal"
inline const QString Ipi = QStringLiteral("03");            // "IPI"
inline const QString Cofins = QStringLiteral("04");         // "COFINS"
inline const QString Simples = QStringLiteral("05");        // "SIMPLES"
inline const QString Iss = QStringLiteral("06");            // "ISS"
inline const QString Irrf = QStringLiteral("07");           // "IRRF"
inline const QString Irpj = QStringLiteral("08");           // "IRPJ"
inline const QString ContSocial = QStringLiteral("09");     // "CONT. SOCIAL"
inline const QString Simbahia = QStringLiteral("10");       // "SIMBAHIA": changes the anticipation credit
inline const QString Irpf = QStringLiteral("11");           // "IRPF"
inline const QString Pis = QStringLiteral("12");            // "PIS FATURAMENTO"
inline const QString Antecipacao = QStringLiteral("13");    // "ANTECIPACAO ICMS"
inline const QString Inss = QStringLiteral("14");           // "INSS - PREVIDÊNCIA"
inline const QString IssTomado = QStringLiteral("15");      // "ISS SERVIÇO TOMADO"
inline const QString Csll = QStringLiteral("16");           // "CSLL/PIS/COFINS"
inline const QString SimplesNacional = QStringLiteral("17"); // "SIMPLES NACIONAL"
inline const QString Outro = QStringLiteral("99");          // "Outro"
} // namespace taxtype

// The type, blanks aside, is the code.
bool IsTaxType(const QString &type, const QString &code);

// Whether a tax's amounts count for the person: the IPI ("03") and the substitution ("00") only
// for a contributor (RE_CONTRIBUINTE "S"); every other tax always.
bool CountsForPerson(const QString &taxType, const QString &contribuinte);

// The codes of how a line's amounts form the accounting value: "0" none, "1" on the entries,
// "2" in the assessment, "3" both.
bool FlagCountsOnEntries(const QString &flag);
bool FlagCountsOnEntries(QChar flag);
bool FlagCountsInAssessment(const QString &flag);

struct AccountingFlags
{
    QString base, imposto, isentas, outras;
};
struct LineAmounts
{
    Money base, tax, isentas, outras;
};

// 0, plus each amount whose code counts on the entries, in the order base, tax, exempt, other,
// each sum rounded to two decimals.
Money LineAccountingValue(const LineAmounts &amounts, const AccountingFlags &flags);

// Whether a line's amounts are part of its document's value, or its tax already sits inside the
// ICMS base of the document (see above). cfop: the line's, as stored ("3.102"); taxInsideBase: the
// document itself puts this IPI inside its ICMS base.
bool LineCountsInDocument(const QString &taxType, const QString &contribuinte, const QString &cfop,
                          bool taxInsideBase = false);

// The line's share of its document's value: its accounting value when it counts in the document,
// else 0,00; an IPI or substitution line outside the ICMS base always carries its tax (the
// invoice's total holds it even where the tax's codes count it in the assessment only).
Money LineShare(const QString &taxType, const QString &contribuinte, const QString &cfop, const LineAmounts &amounts,
                const AccountingFlags &flags, bool taxInsideBase = false);

// A document cancelled (LA_SITUACAO "C") has no value: its header and its lines' shares are
// 0,00, as its book and the assessment take it; its amounts stay to show what was cancelled.
bool CancelledSituation(const QString &situacao);

// The document's value from its lines' stored shares, as SP_VALOR_CONTABIL_CFOP adds them: the
// shares already hold nothing of a tax inside the ICMS base; the IPI and substitution of a person
// who stopped being a contributor after the line was saved add nothing either.
class DocumentValue
{
public:
    explicit DocumentValue(QString contribuinte) : m_contribuinte(std::move(contribuinte)) {}
    void add(const QString &taxType, Money share)
    {
        if (CountsForPerson(taxType, m_contribuinte))
            m_sum += share;
    }
    Money sum() const { return m_sum; }

private:
    QString m_contribuinte;
    Money m_sum;
};

} // namespace fiscal
