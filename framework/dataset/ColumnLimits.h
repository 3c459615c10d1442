#pragma once
// ColumnLimits: what an exact column of the database holds, and the one check that an amount
// fits it. Money columns are NUMERIC(18,4): fourteen whole digits; rates and margins
// NUMERIC(9,4): five. Firebird keeps a NUMERIC(18,4) in 64 bits and takes, without a word,
// values far past the precision the column declares: a document would be saved with an amount
// its books, declarations and files cannot hold, beside totals that no longer add up. Every
// entry engine and import refuses such an amount before it writes, naming the field.
//
//   for (const QString &m : columnlimits::Overflows(*qryItem, "Item")) header.AddError(m, ...);

#include "framework/routines/Money.h"

#include <QString>
#include <QStringList>
#include <optional>

class MemoryDataSet;

namespace columnlimits {

inline constexpr int MoneyPrecision = 18;
inline constexpr int RatePrecision = 9;
inline constexpr int Scale = 4;

// The whole digits the column of a field holds: a rate (a name holding "ALIQ") or a margin
// ("_TVA") five, any other amount fourteen.
int WholeDigitsOf(const QString &fieldName);
// The amount fits a column of that many whole digits (four decimals).
bool Fits(Money value, int wholeDigits = MoneyPrecision - Scale);
// "O valor 100.000.000.000.000,00 do campo [Base PIS] é maior do que o campo comporta (até
// 99.999.999.999.999,99)."; row names the detail row when there is one ("Item 2").
QString OverflowMessage(const QString &caption, Money value, int wholeDigits = MoneyPrecision - Scale,
                        const QString &row = QString());
// The message for a named column (the field's name chooses the limit), or none when it fits.
std::optional<QString> Check(const QString &fieldName, const QString &caption, Money value,
                             const QString &row = QString());
// Every exact field of every row of the dataset whose value its column cannot hold, named by
// the field's caption; rowWord names the rows ("Item": "Item 1", "Item 2"...).
QStringList Overflows(const MemoryDataSet &ds, const QString &rowWord);
// The same for the current record only (a header being saved: the other records it holds are
// not this save's).
QStringList Overflows(const MemoryDataSet &ds);

} // namespace columnlimits
