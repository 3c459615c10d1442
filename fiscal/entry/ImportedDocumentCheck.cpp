#include "fiscal/entry/ImportedDocumentCheck.h"

#include "fiscal/entry/TaxLineRules.h"

namespace entry {

Money ImportedLinesValue(QVector<ImportedLine> &lines, const QString &contribuinte)
{
    Money sum;
    for (ImportedLine &l : lines) {
        l.contabil = AccountingValueOf(l.tax, l.base, l.valorImposto, l.isentas, l.outras);
        if (CountsForPerson(l.tax.type, contribuinte))
            sum += l.contabil;
    }
    return sum;
}

SettleResult SettleImported(QVector<ImportedLine> &lines, Money stated, const QString &parameter,
                            const QString &letter, const QString &ruleType, const QString &contribuinte)
{
    SettleResult r;
    r.linesSum = ImportedLinesValue(lines, contribuinte);
    stated = stated.inCents();
    if (stated == r.linesSum)
        return r;
    int first = -1;
    for (int i = 0; i < lines.size() && first < 0; ++i)
        if (lines[i].tax.type.trimmed() == ruleType)
            first = i;
    const bool outrasCount = first >= 0
        && (lines[first].tax.outras.startsWith(QLatin1Char('1')) || lines[first].tax.outras.startsWith(QLatin1Char('3')))
        && CountsForPerson(lines[first].tax.type, contribuinte);
    const DifferenceResult d = AccountingDifference(parameter, letter, stated, r.linesSum, first >= 0,
                                                    first >= 0 ? lines[first].outras : Money(), outrasCount);
    if (d.change) {
        lines[first].outras = d.newOutras;
        ImportedLinesValue(lines, contribuinte);
        r.changed = true;
        return r;
    }
    r.ok = false;
    // A typed value would be told apart ("digitado"); an import names the document's own value.
    r.message = ContabilMismatchMessage(stated, r.linesSum);
    return r;
}

} // namespace entry
