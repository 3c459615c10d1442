#pragma once
// OtherRevenueRecord: the other revenues of a branch's month (table outra_receita) as the
// other-revenues screen edits them: the memory table with the record's fields and the totals of
// each revenue by its presumption percentage, opening a month (computing it first when it is to be
// computed), and saving (SP_OUTRA_RECEITA and the month's status "1" together).

#include "framework/routines/Money.h"

#include <QDate>
#include <QStringList>

class MemoryDataSet;
class TsysDataModules_Fiscal;

namespace assessment {

class OtherRevenueRecord
{
public:
    // The revenues that have a presumption percentage: (value, percentage, total) field names.
    struct Revenue
    {
        const char *value;
        const char *percentage;
        const char *total;
        bool inPresumedProfit;   // the raw material's total is not part of the presumed profit
    };
    static const QList<Revenue> &Revenues();
    // The amounts that come with the record and have no percentage.
    static const QStringList &Amounts();

    static void DefineTable(MemoryDataSet &table);
    // The totals of the current row (it must be editing): each value times its percentage / 100,
    // and TOTAL_PRESUMIDO the sum of five of them.
    static void Recompute(MemoryDataSet &table);

    // Empties the table and appends the month's record as a posted row (the caller's save hook,
    // if any, must be detached). With compute (the month is to be computed): the month is computed
    // and set to "1" first, the service percentages of the newest earlier record are carried into
    // those of this month that are still 0, and the record is written.
    static void Open(MemoryDataSet &table, TsysDataModules_Fiscal &fiscal, int empresa, int filial,
                     const QDate &month, bool compute);
    // Writes the current row through SP_OUTRA_RECEITA and stores its month's status "1" (every
    // later month "0"), in one transaction.
    static void Save(const MemoryDataSet &table, TsysDataModules_Fiscal &fiscal);
};

} // namespace assessment
