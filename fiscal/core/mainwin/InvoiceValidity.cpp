#include "fiscal/core/mainwin/InvoiceValidity.h"

CalendarDifference CalendarDiff(const QDate &a, const QDate &b)
{
    const QDate earlier = a <= b ? a : b;
    const QDate later = a <= b ? b : a;
    CalendarDifference d;
    d.years = later.year() - earlier.year();
    d.months = later.month() - earlier.month();
    d.days = later.day() - earlier.day();
    if (d.days < 0) {
        --d.months;
        d.days += earlier.daysInMonth();
    }
    if (d.months < 0) {
        --d.years;
        d.months += 12;
    }
    return d;
}

QString InvoiceValidity::Warning(Kind kind, const QDate &validity, const QDate &today)
{
    if (!validity.isValid() || !today.isValid())
        return {};
    // Every date already reached warns, however long ago: an authorisation that ran out
    // months back is no less expired than one that ran out last week.
    if (validity <= today)
        return kind == Exits ? QStringLiteral("A Nota fiscal de saída VENCEU A VALIDADE !")
                             : QStringLiteral("A Nota fiscal de serviço VENCEU A VALIDADE !");
    const CalendarDifference d = CalendarDiff(today, validity);
    if (d.years != 0 || d.months > 3)
        return {};
    const QString ending = kind == Exits
        ? QStringLiteral(" dia(s) para o término da validade da nota fiscal desta empresa!")
        : QStringLiteral(" dia(s) para o término da validade da nota fiscal de serviço desta empresa!");
    return QStringLiteral("Faltam exatamente ") + QString::number(d.months) + QStringLiteral(" mes(es) e ")
        + QString::number(d.days) + ending;
}
