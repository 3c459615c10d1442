#pragma once
// DecimalNumber: display formats of report components, in the notation the templates use:
//   numbers  "###,##0.00", "0000", ",0.00", "#,##0.00;(#,##0.00);zero"
//   dates    "dd/mm/yyyy", "dd/mm/yyyy hh:nn:ss", "mmmm/yyyy"  ("mm" after an hour means minutes)
// Output always uses the Brazilian separators (',' decimal, '.' thousands) and month names,
// whatever the machine's locale: the books are legal documents and must print the same everywhere.
// Amounts (Money) are formatted exactly; they never pass through double.

#include "framework/routines/Money.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace report {

struct Separators
{
    QChar decimal = QLatin1Char(',');
    QChar thousands = QLatin1Char('.');
};

// A number as sign, digits and scale (value = digits / 10^scale), so every source is exact.
struct DecimalNumber
{
    bool negative = false;
    QString digits = QStringLiteral("0");   // no sign, no leading zeros except "0"
    int scale = 0;

    static DecimalNumber fromMoney(Money m);
    static DecimalNumber fromInt(qint64 v);
    static DecimalNumber fromDouble(double v);   // up to 15 significant decimals
    bool isZero() const;
    // Rounded half away from zero to `decimals` places (never adds places).
    DecimalNumber rounded(int decimals) const;
};

// Number masks: up to three sections (positive;negative;zero), '0' and '#' digit places,
// the first '.' marks the decimals, any ',' before it asks for thousands groups, text in
// quotes and any other character are copied. An empty mask gives the plain number.
QString formatNumber(const QString &mask, const DecimalNumber &value, const Separators &sep = {});
QString formatNumber(const QString &mask, Money value, const Separators &sep = {});
QString formatNumber(const QString &mask, double value, const Separators &sep = {});
QString formatNumber(const QString &mask, qint64 value, const Separators &sep = {});

// Date and time masks: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz,
// '/' and ':' as themselves, text in quotes copied. Names are Portuguese.
QString formatDateTime(const QString &mask, const QDateTime &value);

// Formats any value a pipeline or variable holds: Money, integers, doubles, dates, texts.
// A null value gives an empty text; a text is returned as it is (masks do not apply to texts).
// Without a mask dates print "dd/mm/yyyy" and numbers in their plain form.
QString formatValue(const QString &mask, const QVariant &value, const Separators &sep = {});

// True for the variant types that formatNumber handles (Money included).
bool isNumeric(const QVariant &value);
DecimalNumber toDecimal(const QVariant &value);

} // namespace report

