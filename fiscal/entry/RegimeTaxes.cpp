#include "fiscal/entry/RegimeTaxes.h"

#include "fiscal/entry/TaxLineRules.h"
#include "framework/dataset/MemoryDataSet.h"

RegimeTaxes RegimeTaxesOf(const MemoryDataSet &table)
{
    RegimeTaxes out;
    const MemoryDataSet &t = table;
    const int id = t.fieldByName(QStringLiteral("ID_IMPOSTO")).index();
    const int tipo = t.fieldByName(QStringLiteral("IM_TIPO")).index();
    const int base = t.fieldByName(QStringLiteral("IM_BASE")).index();
    const int imposto = t.fieldByName(QStringLiteral("IM_IMPOSTO")).index();
    const int isentas = t.fieldByName(QStringLiteral("IM_ISENTAS")).index();
    const int outras = t.fieldByName(QStringLiteral("IM_OUTRAS")).index();
    for (int r = 0; r < t.recordCount(); ++r) {
        RegimeTax tax;
        tax.id = t.valueAt(r, id).toInt();
        tax.type = t.valueAt(r, tipo).toString().trimmed();
        tax.base = t.valueAt(r, base).toString();
        tax.imposto = t.valueAt(r, imposto).toString();
        tax.isentas = t.valueAt(r, isentas).toString();
        tax.outras = t.valueAt(r, outras).toString();
        out.insert(tax.id, tax);
    }
    return out;
}

Money AccountingValueOf(const RegimeTax &tax, Money base, Money imposto, Money isentas, Money outras)
{
    return entry::LineAccountingValue({base, imposto, isentas, outras}, {tax.base, tax.imposto, tax.isentas, tax.outras});
}
