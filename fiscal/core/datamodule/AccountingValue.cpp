#include "fiscal/core/datamodule/AccountingValue.h"

namespace fiscal {

// Views, not copies: the books ask this of every line of a month.
bool IsTaxType(const QString &type, const QString &code)
{
    return QStringView(type).trimmed() == QStringView(code);
}

bool CountsForPerson(const QString &taxType, const QString &contribuinte)
{
    if (!IsTaxType(taxType, taxtype::Ipi) && !IsTaxType(taxType, taxtype::Subst))
        return true;
    return QStringView(contribuinte).trimmed() == u"S";
}

bool FlagCountsOnEntries(QChar flag)
{
    return flag == u'1' || flag == u'3';
}

bool FlagCountsOnEntries(const QString &flag)
{
    return !flag.isEmpty() && FlagCountsOnEntries(flag.at(0));
}

bool FlagCountsInAssessment(const QString &flag)
{
    return flag.startsWith(u'2') || flag.startsWith(u'3');
}

Money LineAccountingValue(const LineAmounts &a, const AccountingFlags &f)
{
    Money v;
    if (FlagCountsOnEntries(f.base))
        v = (v + a.base).inCents();
    if (FlagCountsOnEntries(f.imposto))
        v = (v + a.tax).inCents();
    if (FlagCountsOnEntries(f.isentas))
        v = (v + a.isentas).inCents();
    if (FlagCountsOnEntries(f.outras))
        v = (v + a.outras).inCents();
    return v;
}

bool LineCountsInDocument(const QString &taxType, const QString &contribuinte, const QString &cfop, bool taxInsideBase)
{
    if (!CountsForPerson(taxType, contribuinte))
        return false;
    if (!IsTaxType(taxType, taxtype::Ipi))
        return true;
    // The ICMS base of an import holds the IPI (and the import tax, the customs expenses and the
    // ICMS itself): the ICMS line carries it into the document's value.
    return !taxInsideBase && !cfop.trimmed().startsWith(u'3');
}

Money LineShare(const QString &taxType, const QString &contribuinte, const QString &cfop, const LineAmounts &amounts,
                const AccountingFlags &flags, bool taxInsideBase)
{
    if (!LineCountsInDocument(taxType, contribuinte, cfop, taxInsideBase))
        return Money();
    Money v = LineAccountingValue(amounts, flags);
    // The invoice's total holds an IPI or substitution tax outside the ICMS base whatever the
    // tax's codes say of its line (a tax counted in the assessment only, "2").
    if ((IsTaxType(taxType, taxtype::Ipi) || IsTaxType(taxType, taxtype::Subst)) && !FlagCountsOnEntries(flags.imposto))
        v = (v + amounts.tax).inCents();
    return v;
}

bool CancelledSituation(const QString &situacao)
{
    return situacao.trimmed() == QLatin1String("C");
}

} // namespace fiscal
