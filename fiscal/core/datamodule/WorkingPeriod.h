#pragma once
// PeriodDate, FillRunningTotals: the working period and running totals the fiscal screens share.

#include <QDate>
#include <QString>
#include <QVariant>

class MemoryDataSet;

// Day 1 (last false) or the last day (last true) of the working month of the context
// (TsysControl::Mes of TsysControl::Ano); the last day follows the calendar.
QDate PeriodDate(bool last);
// The same for a given year and month.
QDate PeriodDate(int year, int month, bool last);

// "Lançamento fora do Exercício corrente: ..." for a date typed outside the working period
// first..last, naming the field by its caption and the working month (or the period, when it
// is not one whole month), so that the user knows what to change.
QString OutsidePeriodMessage(const QString &fieldCaption, const QDate &date, const QDate &first, const QDate &last);

// Opens and empties target, then copies every row of source from its current row to its
// end into target (each source field into the target field of the same name; a missing
// field raises the dataset's "Campo [...] não encontrado"), giving each copied row the
// running sums so far of Val_Base, Val_Outras, Val_Imposto, Val_Isentas and Val_Contabil
// in Tot_Val_Base, Tot_Val_Outras, Tot_Val_Imposto, Tot_Val_Isentas and Tot_Val_Contabil.
// The sums are exact (money, four decimals); a null amount counts as zero.
void FillRunningTotals(MemoryDataSet &source, MemoryDataSet &target);

// a when condition, else b.
inline QVariant IIf(bool condition, const QVariant &a, const QVariant &b)
{
    return condition ? a : b;
}
