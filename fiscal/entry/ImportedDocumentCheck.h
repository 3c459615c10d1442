#pragma once
// entry::CheckedLine, entry::SettleImported: the check every import makes before a document it
// books stays in the books: the accounting value the document states against what its tax lines
// give, under the rule the entry screens apply on save (DocumentEntry::HeaderBeforePost, the
// services' ServiceDifference). Each line's share of the document's value is put by the one rule
// of fiscal/core/datamodule/AccountingValue.h (fiscal::LineShare: nothing for a tax inside the
// ICMS base), and the shares are summed; a difference is taken by the other value of the
// first line of the kind's own tax (ICMS on goods, ISS on services) when the branch's
// PAR_DIFERENCA_CONTABIL holds the kind's letter; otherwise the document is refused naming both
// amounts, and the caller writes nothing of it.
//
//   QVector<entry::CheckedLine> lines = ...;           // tax (type and codes) and amounts
//   const auto r = entry::SettleImported(lines, vNF, parameter, QStringLiteral("E"),
//                                        entry::taxtype::Icms, contribuinte);
//   if (!r.ok) refuse(r.message);                         // "... (1.000,00) ... (900,00) ..."
//   header = vNF; each line's IT_VALOR_CONTABIL = lines[i].contabil;
//
// The check itself is the poster's (entry::CheckHeaderAgainstLines, DocumentPoster.h), which every
// import calls; SettleImported is that check for a document that states its value.

#include "fiscal/entry/RegimeTaxes.h"
#include "framework/routines/Money.h"

#include <QString>
#include <QVector>

namespace entry {

struct CheckedLine
{
    RegimeTax tax;                      // the line's tax: type and the four codes
    Money base, valorImposto, isentas, outras;
    Money contabil;                     // put by ImportedLinesValue / SettleImported: the line's share
    QString cfop;                       // as stored ("3.102"): an import's IPI is inside its ICMS base
    bool taxInsideBase = false;         // the document puts this IPI inside its ICMS base (vBC holds vIPI)
};

// Puts every line's share of the document's value and gives their sum.
Money ImportedLinesValue(QVector<CheckedLine> &lines, const QString &contribuinte);

struct SettleResult
{
    bool ok = true;
    bool changed = false;   // the rule moved the difference into the first line's other value
    Money linesSum;         // what the lines gave before any change
    QString message;        // when refused: both amounts named
};

// stated: the accounting value of the document; parameter: the branch's PAR_DIFERENCA_CONTABIL;
// letter: the kind's ("E" purchases, "S" sales, "I" services); ruleType: the type of the tax whose
// first line takes a difference ("02" goods, "06" services).
SettleResult SettleImported(QVector<CheckedLine> &lines, Money stated, const QString &parameter,
                            const QString &letter, const QString &ruleType, const QString &contribuinte);

} // namespace entry
