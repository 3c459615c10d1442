#include "framework/routines/AmountCell.h"

#include "framework/routines/TextRoutines.h"

namespace {

QString tooWideMessage(const QString &amount, const AmountCellPlace &place)
{
    return QStringLiteral("O valor %1 não cabe no campo [%2] de \"%3\", página %4, linha %5.")
        .arg(amount.trimmed(), place.field, place.book)
        .arg(place.page)
        .arg(place.line);
}

} // namespace

AmountTooWideError::AmountTooWideError(const QString &amount, const AmountCellPlace &place)
    : std::runtime_error(tooWideMessage(amount, place).toStdString()), m_message(tooWideMessage(amount, place)), m_place(place)
{
}

QString FitAmountText(const QString &formatted, QChar thousands, const std::function<bool(const QString &)> &fits,
                      const AmountCellPlace &place)
{
    if (fits(formatted))
        return formatted;
    QString bare = formatted;
    bare.remove(thousands);
    if (bare != formatted && fits(bare))
        return bare;
    throw AmountTooWideError(formatted, place);
}

QString FitAmountText(Money amount, int width, const AmountCellPlace &place, const QString &mask)
{
    return FitAmountText(CurrencyOrBlank(mask, amount), QLatin1Char('.'),
                         [width](const QString &t) { return t.size() <= width; }, place);
}

QString FitAmountToCell(Money amount, int width, const AmountCellPlace &place, const QString &mask)
{
    return PadLeftStrict(FitAmountText(amount, width, place, mask), QStringLiteral(" "), quint16(qMax(width, 0)));
}
