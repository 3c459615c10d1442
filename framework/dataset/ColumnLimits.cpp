#include "framework/dataset/ColumnLimits.h"

#include "framework/dataset/MemoryDataSet.h"

namespace columnlimits {

int WholeDigitsOf(const QString &fieldName)
{
    if (fieldName.contains(QLatin1String("ALIQ"), Qt::CaseInsensitive)
        || fieldName.endsWith(QLatin1String("_TVA"), Qt::CaseInsensitive))
        return RatePrecision - Scale;
    return MoneyPrecision - Scale;
}

namespace {

Money largest(int wholeDigits)
{
    int64_t raw = 1;
    for (int i = 0; i < wholeDigits + Scale; ++i)
        raw *= 10;
    return Money::fromRaw(raw - 1);
}

} // namespace

bool Fits(Money value, int wholeDigits)
{
    return value.abs() <= largest(wholeDigits);
}

QString OverflowMessage(const QString &caption, Money value, int wholeDigits, const QString &row)
{
    const QString where = row.isEmpty() ? QString() : row + QStringLiteral(": ");
    return QStringLiteral("%1O valor %2 do campo [%3] é maior do que o campo comporta (até %4).")
        .arg(where, value.toBrString(2), caption, largest(wholeDigits).truncated(2).toBrString(2));
}

std::optional<QString> Check(const QString &fieldName, const QString &caption, Money value, const QString &row)
{
    const int digits = WholeDigitsOf(fieldName);
    if (Fits(value, digits))
        return std::nullopt;
    return OverflowMessage(caption, value, digits, row);
}

QStringList Overflows(const MemoryDataSet &ds, const QString &rowWord)
{
    QStringList out;
    if (!ds.isActive())
        return out;
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const DataField &f = ds.field(i);
        if (!fieldtypes::isExact(f.dataType()))
            continue;
        for (int r = 0; r < ds.recordCount(); ++r) {
            // The row being typed holds its values in the edit.
            const QVariant v = ds.isEditing() && r == ds.currentRow() ? f.value() : ds.valueRefAt(r, i);
            if (!v.isValid() || v.isNull() || v.userType() != qMetaTypeId<Money>())
                continue;
            const QString row = rowWord.isEmpty() ? QString() : QStringLiteral("%1 %2").arg(rowWord).arg(r + 1);
            if (const auto m = Check(f.fieldName(), f.displayLabel(), v.value<Money>(), row))
                out << *m;
        }
    }
    return out;
}

} // namespace columnlimits
