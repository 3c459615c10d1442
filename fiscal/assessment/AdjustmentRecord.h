#pragma once
// AdjustmentRecord, AdjustmentTaxes, Deductions: the other-credits/debits record of a tax and
// period (table outro_deb_cre): one field table of its 24 slots (8 kinds × 3 slots, each a
// description and a value), the memory table the adjustments screen and the formula function
// Gravar_CreDeb edit it in, and its reading (sp_locate_outro_deb_cre) and writing
// (sp_outro_deb_cre); the taxes the adjustments screen lists; the deductions of a month (table
// abatimento).

#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QList>
#include <QString>

class MemoryDataSet;
class TsysDataModules_Fiscal;

namespace db {
class Connection;
}

namespace assessment {

struct AdjustmentSlot
{
    int kind;          // 0 other credits, 1 debit reversals, 2 other debits, 3 credit reversals; 4..7 the special twins
    int slot;          // 1..3
    QString descField; // "DC_DESC_CREDITO1", "DC_ESP_DESC_ESTORNO_DEBITO2" ...
    QString valueField;// "DC_VAL_CREDITO1", "DC_ESP_VAL_ESTORNO_DEBITO2" ...
};

class AdjustmentRecord
{
public:
    static constexpr int Kinds = 8;
    static constexpr int Slots = 3;
    static constexpr int DescriptionLength = 40;

    // The 24 slots in the record's order: kind by kind, slot by slot.
    static const QList<AdjustmentSlot> &SlotTable();
    // The slot of a kind and slot number; null for any other.
    static const AdjustmentSlot *Slot(int kind, int slot);

    // Defines the memory table's fields (keys, then the 24 pairs); the table must be closed.
    static void DefineTable(MemoryDataSet &table);

    // Empties the table and appends the stored record of the tax, period and month (its first
    // day) of the company and branch, keys set, as a posted row; with zeroBlanks every value
    // still empty is 0.
    static void Load(MemoryDataSet &table, TsysDataModules_Fiscal &fiscal, int empresa, int filial, int imposto,
                     QChar periodo, const QDate &month, bool zeroBlanks);
    // Writes the table's current row through sp_outro_deb_cre, in the connection's open
    // transaction (or the statement's own).
    static void Save(const MemoryDataSet &table, db::Connection &connection);
    // The adjustments screen's save: the record and the month's status "1" (which sets every
    // later month to "0") in one transaction.
    static void SaveAndReopenMonth(const MemoryDataSet &table, TsysDataModules_Fiscal &fiscal);
};

// A tax the adjustments screen lists.
struct AdjustmentTax
{
    int Id_Imposto = 0;
    QString Titulo;
    QString Tipo;
};
// Of the regime's taxes, in the regime's order, the first of each of the types that have
// adjustments: ICMS "02", substitution "00", PIS "12", IPI "03", COFINS "04". Reloads the data
// module's regime taxes for the regime.
QList<AdjustmentTax> AdjustmentTaxes(TsysDataModules_Fiscal &fiscal, int regime);

// One deduction of a tax and period of a month (table abatimento).
struct DeductionRow
{
    int Id_Imposto = 0;
    QChar Periodo = QLatin1Char('1');
    Money Base;
    Money Valor;
};

class Deductions
{
public:
    static QList<DeductionRow> Load(db::Connection &connection, int empresa, int filial, const QDate &month);
    // Writes a new row (old null) or replaces an existing one, and stores the month's status "1",
    // in one transaction: a deduction changes what the month's assessment gives.
    static void Post(TsysDataModules_Fiscal &fiscal, int empresa, int filial, const QDate &month,
                     const DeductionRow *old, const DeductionRow &row);
    static void Remove(TsysDataModules_Fiscal &fiscal, int empresa, int filial, const QDate &month,
                       const DeductionRow &row);
};

} // namespace assessment
