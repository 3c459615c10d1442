#pragma once
// RegimeTax, RegimeTaxesOf, AccountingValueOf: the regime's taxes of one entry
// kind as plain values (type and the four amount codes), read once from the fiscal data
// module's memory tables, so that the rules of the transfer and of the service documents run
// without a dataset.

#include "framework/routines/Money.h"

#include <QHash>
#include <QString>

class MemoryDataSet;

struct RegimeTax
{
    int id = 0;
    QString type;                               // IM_TIPO
    QString base, imposto, isentas, outras;     // IM_BASE ... : "0".."3"
};
using RegimeTaxes = QHash<int, RegimeTax>;

// Every row of one of the fiscal data module's tax tables (tbImposto_Entrada ...).
RegimeTaxes RegimeTaxesOf(const MemoryDataSet &table);

// A line's accounting value by the engine's rule (entry::LineAccountingValue): 0 plus each
// amount whose code begins with "1" or "3", in the order base, tax, exempt, other, each sum
// rounded to two decimals.
Money AccountingValueOf(const RegimeTax &tax, Money base, Money imposto, Money isentas, Money outras);
