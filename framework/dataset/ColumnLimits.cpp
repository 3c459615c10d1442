#include "framework/dataset/ColumnLimits.h"

#include "framework/dataset/MemoryDataSet.h"

#include <algorithm>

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
    // 10^(whole + 4) - 1 as the raw value: 99.999,9999 for five whole digits, up to 18 digits.
    static constexpr int64_t Powers[] = {1,           10,           100,           1000,           10000,
                                         100000,      1000000,      10000000,      100000000,      1000000000,
                                         10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
                                         1000000000000000, 10000000000000000, 100000000000000000,
                                         1000000000000000000};
    return Money::fromRaw(Powers[std::clamp(wholeDigits + Scale, 0, 18)] - 1);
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

namespace {

void addOverflows(QStringList &out, const MemoryDataSet &ds, int row, const QString &rowWord)
{
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const DataField &f = ds.field(i);
        if (!fieldtypes::isExact(f.dataType()))
            continue;
        // The row being typed holds its values in the edit.
        const QVariant &v = ds.isEditing() && row == ds.currentRow() ? f.value() : ds.valueRefAt(row, i);
        if (!v.isValid() || v.isNull() || v.userType() != qMetaTypeId<Money>())
            continue;
        const int digits = WholeDigitsOf(f.fieldName());
        const Money m = v.value<Money>();
        if (Fits(m, digits))
            continue;
        const QString where = rowWord.isEmpty() ? QString() : QStringLiteral("%1 %2").arg(rowWord).arg(row + 1);
        out << OverflowMessage(f.displayLabel(), m, digits, where);
    }
}

} // namespace

QStringList Overflows(const MemoryDataSet &ds, const QString &rowWord)
{
    QStringList out;
    if (ds.isActive())
        for (int r = 0; r < ds.recordCount(); ++r)
            addOverflows(out, ds, r, rowWord);
    return out;
}

QStringList Overflows(const MemoryDataSet &ds)
{
    QStringList out;
    if (ds.isActive() && ds.currentRow() >= 0)
        addOverflows(out, ds, ds.currentRow(), QString());
    return out;
}

} // namespace columnlimits
