#pragma once
// display::formatNumber, formatDateTime, formatValue, parseNumber, parseAmount, parseDate: the
// one home of Brazilian display and parsing, for every screen, report, formula and field.
//   numbers  "###,##0.00", "0000", ",0.00", "#,##0.00;(#,##0.00);zero"
//   dates    "dd/mm/yyyy", "dd/mm/yyyy hh:nn:ss", "mmmm/yyyy"  ("mm" after an hour means minutes)
//   typed    "1.234,56", "1234,56", "1234.56", "-7,25"; "05/03/2024", "5/3/24"
// Output always uses the Brazilian separators (',' decimal, '.' thousands) and month names,
// whatever the machine's locale: the books are legal documents and must print the same everywhere.
// Amounts (Money) are formatted and read exactly; they never pass through double.

#include "framework/routines/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

namespace display {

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
    int scale = 0;                          // never below 0

    static DecimalNumber fromMoney(Money m);
    static DecimalNumber fromInt(qint64 v);
    static DecimalNumber fromDouble(double v);   // up to 15 significant digits
    // Digits (no sign; empty means zero) times 10^-scale; a negative scale appends zeros.
    static DecimalNumber fromDigits(bool negative, const QString &digits, int scale);
    bool isZero() const;
    // Rounded half away from zero to `decimals` places (never adds places).
    DecimalNumber rounded(int decimals) const;
    // The amount, when it fits Money's range and four decimals.
    bool toMoney(Money &out) const;
    double toDouble() const;
};

// ------------------------------------------------------------------------- showing

// Number masks: up to three sections, positive;negative;zero. The section is chosen on the value
// rounded to the decimals of the first section: a value that rounds to zero there takes the zero
// section (or the first one, without a sign, when there is none), a negative one the negative
// section (or the first one with a leading '-'). '0' and '#' are digit places, the first '.'
// marks the decimals, any ',' before it asks for thousands groups; text in quotes and any other
// character are copied. A section without digit places is shown as its text. An empty mask gives
// the plain number.
QString formatNumber(const QString &mask, const DecimalNumber &value, const Separators &sep = {});
QString formatNumber(const QString &mask, Money value, const Separators &sep = {});
QString formatNumber(const QString &mask, double value, const Separators &sep = {});
QString formatNumber(const QString &mask, qint64 value, const Separators &sep = {});

// Date and time masks: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz,
// '/' and ':' as themselves, text in quotes copied. Names are Portuguese.
QString formatDateTime(const QString &mask, const QDateTime &value);
// "janeiro" .. "dezembro" for 1 .. 12.
QString monthName(int month);
// The screens' and files' plain forms, as QDate/QDateTime::toString give them with
// "dd/MM/yyyy" and "dd/MM/yyyy HH:mm:ss" (an invalid value gives an empty text), written digit
// by digit: every value shown, logged or checked goes through them.
QString dateText(const QDate &d);
QString dateTimeText(const QDateTime &dt);
// The same forms as masks, for the date and time edits that show them.
inline const QString DateMask = QStringLiteral("dd/MM/yyyy");
inline const QString DateTimeMask = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// Formats any value a pipeline or variable holds: Money, integers, doubles, dates, texts.
// A null value gives an empty text; a text is returned as it is (masks do not apply to texts).
// Without a mask dates print "dd/mm/yyyy" and numbers in their plain form.
QString formatValue(const QString &mask, const QVariant &value, const Separators &sep = {});

// True for the variant types that formatNumber handles (Money included).
bool isNumeric(const QVariant &value);
DecimalNumber toDecimal(const QVariant &value);

// ------------------------------------------------------------------------- reading what was typed

// A typed number: an optional sign, then digits with ',' as the decimal mark and '.' grouping
// thousands ("1.234,56", "-7,25", ",5"). Without a comma a '.' with exactly three digits after
// it, behind one to three digits ("1.500", "100.000"), groups thousands, and so do two or more
// ("1.234.567"); any other single '.' is the decimal point, as a numeric keypad types it
// ("1234.56", "12.5", "0.125"). Groups after the first have three digits. Blanks around it are
// allowed; anything else is refused.
bool parseNumber(const QString &text, DecimalNumber &out);
// A typed amount: parseNumber within Money's range and four decimals.
bool parseAmount(const QString &text, Money &out);
// The one message of a typed value that cannot be read, naming its field:
// Valor inválido para o campo [Base]: "12,3,4"
QString invalidValueMessage(const QString &fieldCaption, const QString &text);
// An amount typed into a field: blank reads 0; what parseAmount refuses gives false and, in
// message, invalidValueMessage for the field. Every screen reads its typed amounts through here
// (bound fields through the dataset, loose edits through AmountEdit, grid cells directly).
bool readTypedAmount(const QString &text, const QString &fieldCaption, Money &out, QString *message = nullptr);
// A typed whole number: an optional sign and digits.
bool parseInteger(const QString &text, qint64 &out);
// A typed date: "dd/mm/yyyy", "d/m/yyyy", "yyyy-mm-dd", or without the slashes "ddmmyyyy"
// and "ddmmyy"; two-digit years ("dd/mm/yy", "ddmmyy") run from 1950 to 2049, as the system has
// always read them.
bool parseDate(const QString &text, QDate &out);
// "hh:nn:ss", "h:nn:ss", "hh:nn", "h:nn", "hh:nn:ss.zzz".
bool parseTime(const QString &text, QTime &out);
// A date, or a date and a time after a blank, or the ISO form.
bool parseDateTime(const QString &text, QDateTime &out);

} // namespace display
