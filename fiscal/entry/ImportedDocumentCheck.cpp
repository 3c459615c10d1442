#include "fiscal/entry/ImportedDocumentCheck.h"

#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/TaxLineRules.h"

namespace entry {

Money ImportedLinesValue(QVector<CheckedLine> &lines, const QString &contribuinte)
{
    Money sum;
    for (CheckedLine &l : lines) {
        l.contabil = fiscal::LineShare(l.tax.type, contribuinte, l.cfop, {l.base, l.valorImposto, l.isentas, l.outras},
                                       {l.tax.base, l.tax.imposto, l.tax.isentas, l.tax.outras}, l.taxInsideBase);
        sum += l.contabil;
    }
    return sum;
}

SettleResult SettleImported(QVector<CheckedLine> &lines, Money stated, const QString &parameter,
                            const QString &letter, const QString &ruleType, const QString &contribuinte)
{
    HeaderCheck check;
    check.stated = stated;
    check.parameter = parameter;
    check.letter = letter;
    check.ruleType = ruleType;
    check.contribuinte = contribuinte;
    return CheckHeaderAgainstLines(lines, check);
}

} // namespace entry
