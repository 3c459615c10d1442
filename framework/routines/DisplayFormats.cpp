#include "framework/routines/DisplayFormats.h"

#include "framework/routines/NumberReading.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <QStringList>
#include <cmath>

namespace display {

namespace {

QString stripLeadingZeros(QString s)
{
    int i = 0;
    while (i < s.size() - 1 && s[i] == QLatin1Char('0'))
        ++i;
    return s.mid(i);
}

// Splits a mask into its sections at ';' outside quotes.
QStringList splitSections(const QString &mask)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

struct Section
{
    QString prefix;            // literal text before the first digit place
    QString suffix;            // literal text after the digit places (in order)
    int minInt = 0;            // '0' places before the decimal point (counted from the first '0')
    int maxDec = 0;            // digit places after the point
    int minDec = 0;            // up to the last '0' after the point
    bool thousands = false;
    bool hasDigits = false;
};

Section parseSection(const QString &s)
{
    Section sec;
    bool seenDigit = false, afterPoint = false, firstZeroSeen = false;
    int decCount = 0;
    QChar quote;
    for (int i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (seenDigit ? sec.suffix : sec.prefix) += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            seenDigit = true;
            sec.hasDigits = true;
            if (afterPoint) {
                ++decCount;
                if (c == QLatin1Char('0'))
                    sec.minDec = decCount;
            } else if (c == QLatin1Char('0') || firstZeroSeen) {
                firstZeroSeen = true;
                ++sec.minInt;
            }
        } else if (c == QLatin1Char('.') && !afterPoint) {
            afterPoint = true;
            seenDigit = true;   // text after the point goes behind the number
            sec.hasDigits = true;
        } else if (c == QLatin1Char(',') && !afterPoint) {
            sec.thousands = true;
        } else {
            (seenDigit ? sec.suffix : sec.prefix) += c;
        }
    }
    sec.maxDec = decCount;
    return sec;
}

QString groupThousands(const QString &digits, QChar sep)
{
    QString out;
    int n = digits.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

QString plainNumber(const DecimalNumber &v, const Separators &sep)
{
    QString digits = v.digits;
    QString intPart, frac;
    if (v.scale > 0) {
        QString padded = digits.rightJustified(v.scale + 1, QLatin1Char('0'));
        intPart = padded.left(padded.size() - v.scale);
        frac = padded.right(v.scale);
        while (frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
    } else {
        intPart = digits + QString(-v.scale, QLatin1Char('0'));
    }
    QString out = (v.negative && !v.isZero() ? QStringLiteral("-") : QString()) + intPart;
    if (!frac.isEmpty())
        out += sep.decimal + frac;
    return out;
}

const char *const kMonths[] = {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho",
                               "agosto", "setembro", "outubro", "novembro", "dezembro"};
const char *const kDays[] = {"segunda-feira", "terça-feira", "quarta-feira", "quinta-feira",
                             "sexta-feira", "sábado", "domingo"};

} // namespace

DecimalNumber DecimalNumber::fromMoney(Money m)
{
    DecimalNumber d;
    int64_t raw = m.raw();
    d.negative = raw < 0;
    // Money's range is symmetric enough that the magnitude of the lowest value still prints.
    unsigned long long mag = raw < 0 ? 0ULL - static_cast<unsigned long long>(raw)
                                     : static_cast<unsigned long long>(raw);
    d.digits = QString::number(mag);
    d.scale = Money::Decimals;
    return d;
}

DecimalNumber DecimalNumber::fromInt(qint64 v)
{
    DecimalNumber d;
    d.negative = v < 0;
    unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                   : static_cast<unsigned long long>(v);
    d.digits = QString::number(mag);
    return d;
}

DecimalNumber DecimalNumber::fromDouble(double v)
{
    DecimalNumber d;
    if (!std::isfinite(v))
        return d;
    d.negative = v < 0;
    // Fifteen significant digits: what a double holds, without the binary noise of a longer
    // expansion (0.1 prints "0.1", not "0.1000000000000000055").
    const double mag = std::fabs(v);
    QString text = QString::number(mag, 'g', 15);
    if (text.contains(QLatin1Char('e')))
        text = QString::number(mag, 'f', mag >= 1 ? 0 : 15);
    int dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        d.digits = stripLeadingZeros(text);
        d.scale = 0;
    } else {
        QString frac = text.mid(dot + 1);
        while (frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
        d.digits = stripLeadingZeros(text.left(dot) + frac);
        d.scale = frac.size();
    }
    return d;
}

DecimalNumber DecimalNumber::fromDigits(bool negative, const QString &digits, int scale)
{
    DecimalNumber d;
    d.negative = negative;
    QString all = digits.isEmpty() ? QStringLiteral("0") : digits;
    if (scale < 0) {
        all += QString(-scale, QLatin1Char('0'));
        scale = 0;
    }
    d.digits = stripLeadingZeros(all);
    d.scale = scale;
    return d;
}

bool DecimalNumber::toMoney(Money &out) const
{
    // Zeros past the fourth decimal say nothing; other digits there do not fit an amount.
    QString trimmed = digits;
    int scale = this->scale;
    while (scale > Money::Decimals && trimmed.endsWith(QLatin1Char('0'))) {
        trimmed.chop(1);
        --scale;
    }
    QString padded = trimmed.rightJustified(scale + 1, QLatin1Char('0'));
    QString text = padded.left(padded.size() - scale);
    if (scale > 0)
        text += QLatin1Char('.') + padded.right(scale);
    return Money::tryParse(negative ? QLatin1Char('-') + text : text, out);
}

double DecimalNumber::toDouble() const
{
    QString padded = digits.rightJustified(scale + 1, QLatin1Char('0'));
    QString text = padded.left(padded.size() - scale);
    if (scale > 0)
        text += QLatin1Char('.') + padded.right(scale);
    const double v = QLocale::c().toDouble(text);
    return negative ? -v : v;
}

bool DecimalNumber::isZero() const
{
    for (QChar c : digits)
        if (c != QLatin1Char('0'))
            return false;
    return true;
}

DecimalNumber DecimalNumber::rounded(int decimals) const
{
    if (scale <= decimals)
        return *this;
    int drop = scale - decimals;
    QString padded = digits.rightJustified(drop + 1, QLatin1Char('0'));
    QString keep = padded.left(padded.size() - drop);
    bool up = padded[padded.size() - drop] >= QLatin1Char('5');
    if (up) {
        int i = keep.size() - 1;
        while (i >= 0) {
            if (keep[i] == QLatin1Char('9')) {
                keep[i] = QLatin1Char('0');
                --i;
            } else {
                keep[i] = QChar(keep[i].unicode() + 1);
                break;
            }
        }
        if (i < 0)
            keep.prepend(QLatin1Char('1'));
    }
    DecimalNumber r;
    r.negative = negative;
    r.digits = stripLeadingZeros(keep);
    r.scale = decimals;
    return r;
}

namespace {

// A mask split into its sections and each section read, once per mask: the books and reports
// format every amount of every row through a handful of masks.
struct ParsedMask
{
    QStringList sections;
    QList<Section> parsed;   // one per section
};

const ParsedMask &parsedMask(const QString &mask)
{
    // Per thread, so that no lock is needed; a program uses a few dozen masks at most, and a
    // table grown past any sensible size is started again rather than left to grow.
    thread_local QHash<QString, ParsedMask> cache;
    auto it = cache.constFind(mask);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() > 512)
        cache.clear();
    ParsedMask m;
    m.sections = splitSections(mask);
    for (const QString &section : m.sections)
        m.parsed.append(parseSection(section));
    return *cache.insert(mask, std::move(m));
}

// The section a value takes (see formatNumber): `zero` and `negative` tell the value rounded by
// the first section. Sets addMinus when the first section shows a negative value.
const Section &chooseSection(const ParsedMask &m, bool zero, bool negative, bool &addMinus)
{
    const QStringList &sections = m.sections;
    int chosen = 0;
    addMinus = negative;
    if (zero) {
        addMinus = false;
        if (sections.size() >= 3 && !sections[2].isEmpty())
            chosen = 2;
    } else if (negative && sections.size() >= 2 && !sections[1].isEmpty()) {
        chosen = 1;
        addMinus = false;
    }
    // A section written as the first one is read as the first one.
    if (chosen != 0 && sections[chosen] == sections[0])
        chosen = 0;
    return m.parsed[chosen];
}

// The section's text of a number already rounded to its places: intDigits without leading
// zeros ("0" for none), frac the decimals kept (at most the section's places).
QString assemble(const Section &sec, bool addMinus, QString intDigits, QString frac, const Separators &sep)
{
    frac = frac.leftJustified(sec.maxDec, QLatin1Char('0'));
    while (frac.size() > sec.minDec && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (intDigits == QLatin1String("0") && sec.minInt == 0)
        intDigits.clear();
    intDigits = intDigits.rightJustified(sec.minInt, QLatin1Char('0'));
    if (sec.thousands)
        intDigits = groupThousands(intDigits, sep.thousands);

    QString out;
    out.reserve(sec.prefix.size() + intDigits.size() + frac.size() + sec.suffix.size() + 2);
    if (addMinus)
        out += QLatin1Char('-');
    out += sec.prefix;
    out += intDigits;
    if (!frac.isEmpty()) {
        out += sep.decimal;
        out += frac;
    }
    out += sec.suffix;
    return out;
}

} // namespace

QString formatNumber(const QString &mask, const DecimalNumber &value, const Separators &sep)
{
    if (mask.isEmpty())
        return plainNumber(value, sep);
    const ParsedMask &m = parsedMask(mask);

    // Pick the section first on the value rounded by the positive section, so that -0.001
    // shown with two decimals counts as zero.
    const DecimalNumber first = value.rounded(m.parsed[0].maxDec);
    bool addMinus = false;
    const Section &sec = chooseSection(m, first.isZero(), first.negative, addMinus);
    if (!sec.hasDigits)
        return sec.prefix + sec.suffix;
    const DecimalNumber r = value.rounded(sec.maxDec);

    const QString padded = r.digits.rightJustified(r.scale + 1, QLatin1Char('0'));
    return assemble(sec, addMinus, stripLeadingZeros(padded.left(padded.size() - r.scale)), padded.right(r.scale), sep);
}

QString formatNumber(const QString &mask, Money value, const Separators &sep)
{
    if (mask.isEmpty())
        return plainNumber(DecimalNumber::fromMoney(value), sep);
    const ParsedMask &m = parsedMask(mask);
    // The amount's magnitude rounded to `places` decimals (never more than the amount's four),
    // as Money rounds; the scale kept.
    const int64_t raw = value.raw();
    auto rounded = [value](int places, int &scale) {
        scale = std::min(places, int(Money::Decimals));
        const int64_t scaled = value.toScaled(scale);
        return scaled < 0 ? 0ULL - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
    };
    int scale = 0;
    const unsigned long long first = rounded(m.parsed[0].maxDec, scale);
    bool addMinus = false;
    const Section &sec = chooseSection(m, first == 0, raw < 0, addMinus);
    if (!sec.hasDigits)
        return sec.prefix + sec.suffix;
    const unsigned long long digits = rounded(sec.maxDec, scale);
    unsigned long long unit = 1;
    for (int i = 0; i < scale; ++i)
        unit *= 10;
    const QString frac = scale == 0 ? QString() : QString::number(digits % unit).rightJustified(scale, QLatin1Char('0'));
    return assemble(sec, addMinus, QString::number(digits / unit), frac, sep);
}

QString formatNumber(const QString &mask, double value, const Separators &sep)
{
    return formatNumber(mask, DecimalNumber::fromDouble(value), sep);
}

QString formatNumber(const QString &mask, qint64 value, const Separators &sep)
{
    return formatNumber(mask, DecimalNumber::fromInt(value), sep);
}

QString formatDateTime(const QString &mask, const QDateTime &value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    QString out;
    bool lastWasHour = false;
    int i = 0;
    const int n = mask.size();
    auto runOf = [&](QChar c) {
        int k = i;
        while (k < n && mask[k].toLower() == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        QChar c = mask[i];
        QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int end = mask.indexOf(c, i + 1);
            if (end < 0)
                end = n;
            out += mask.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        int len = runOf(lc);
        if (lc == QLatin1Char('d')) {
            if (len == 1)
                out += QString::number(date.day());
            else if (len == 2)
                out += QString::number(date.day()).rightJustified(2, QLatin1Char('0'));
            else if (len == 3)
                out += QString::fromUtf8(kDays[date.dayOfWeek() - 1]).left(3);
            else
                out += QString::fromUtf8(kDays[date.dayOfWeek() - 1]);
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            if (lastWasHour && len <= 2) {
                out += len == 1 ? QString::number(time.minute())
                                : QString::number(time.minute()).rightJustified(2, QLatin1Char('0'));
            } else if (len == 1) {
                out += QString::number(date.month());
            } else if (len == 2) {
                out += QString::number(date.month()).rightJustified(2, QLatin1Char('0'));
            } else if (len == 3) {
                out += monthName(date.month()).left(3);
            } else {
                out += monthName(date.month());
            }
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('y')) {
            out += len <= 2 ? QString::number(date.year() % 100).rightJustified(2, QLatin1Char('0'))
                            : QString::number(date.year()).rightJustified(4, QLatin1Char('0'));
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            out += len == 1 ? QString::number(time.hour())
                            : QString::number(time.hour()).rightJustified(2, QLatin1Char('0'));
            i += len;
            lastWasHour = true;
        } else if (lc == QLatin1Char('n')) {
            out += len == 1 ? QString::number(time.minute())
                            : QString::number(time.minute()).rightJustified(2, QLatin1Char('0'));
            i += len;
        } else if (lc == QLatin1Char('s')) {
            out += len == 1 ? QString::number(time.second())
                            : QString::number(time.second()).rightJustified(2, QLatin1Char('0'));
            i += len;
        } else if (lc == QLatin1Char('z')) {
            out += len >= 3 ? QString::number(time.msec()).rightJustified(3, QLatin1Char('0'))
                            : QString::number(time.msec());
            i += len;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString monthName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromUtf8(kMonths[month - 1]) : QString();
}

namespace {

// Two digits of n (0..99) at p.
void put2(QChar *p, int n)
{
    p[0] = QChar(u'0' + n / 10);
    p[1] = QChar(u'0' + n % 10);
}

// "dd/MM/yyyy" at p (10 characters); the year is 1..9999.
void putDate(QChar *p, const QDate &d)
{
    put2(p, d.day());
    p[2] = u'/';
    put2(p + 3, d.month());
    p[5] = u'/';
    put2(p + 6, d.year() / 100);
    put2(p + 8, d.year() % 100);
}

bool plainYear(const QDate &d) { return d.year() >= 1 && d.year() <= 9999; }

} // namespace

QString dateText(const QDate &d)
{
    if (!d.isValid())
        return QString();
    if (!plainYear(d))
        return d.toString(DateMask);
    QString out(10, Qt::Uninitialized);
    putDate(out.data(), d);
    return out;
}

QString dateTimeText(const QDateTime &dt)
{
    if (!dt.isValid())
        return QString();
    const QDate d = dt.date();
    if (!plainYear(d))
        return dt.toString(DateTimeMask);
    const QTime t = dt.time();
    QString out(19, Qt::Uninitialized);
    QChar *p = out.data();
    putDate(p, d);
    p[10] = u' ';
    put2(p + 11, t.hour());
    p[13] = u':';
    put2(p + 14, t.minute());
    p[16] = u':';
    put2(p + 17, t.second());
    return out;
}

bool isNumeric(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Money>())
        return true;
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

DecimalNumber toDecimal(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Money>())
        return DecimalNumber::fromMoney(value.value<Money>());
    switch (value.typeId()) {
    case QMetaType::Double: case QMetaType::Float:
        return DecimalNumber::fromDouble(value.toDouble());
    default:
        return DecimalNumber::fromInt(value.toLongLong());
    }
}

QString formatValue(const QString &mask, const QVariant &value, const Separators &sep)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (isNumeric(value))
        return formatNumber(mask, toDecimal(value), sep);
    switch (value.typeId()) {
    // A date or a time alone has no zone: it is formatted as given (a local date-time looked up
    // the zone's rules at every call, the most of a report's date cell).
    case QMetaType::QDate:
        return formatDateTime(mask.isEmpty() ? QStringLiteral("dd/mm/yyyy") : mask,
                              QDateTime(value.toDate(), QTime(0, 0), Qt::UTC));
    case QMetaType::QDateTime:
        return formatDateTime(mask.isEmpty() ? QStringLiteral("dd/mm/yyyy hh:nn:ss") : mask,
                              value.toDateTime());
    case QMetaType::QTime:
        return formatDateTime(mask.isEmpty() ? QStringLiteral("hh:nn:ss") : mask,
                              QDateTime(QDate(2000, 1, 1), value.toTime(), Qt::UTC));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("Sim") : QStringLiteral("Não");
    default:
        return value.toString();
    }
}

// ------------------------------------------------------------------------- reading what was typed

namespace {

bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// "1.234.567": a first group of one to three digits, then groups of three.
bool thousandsGroups(const QString &whole, QString &digits)
{
    const QStringList groups = whole.split(QLatin1Char('.'));
    if (groups.first().isEmpty() || groups.first().size() > 3)
        return false;
    for (int i = 0; i < groups.size(); ++i)
        if (!allDigits(groups[i]) || (i > 0 && groups[i].size() != 3))
            return false;
    digits = groups.join(QString());
    return true;
}

} // namespace

namespace {

bool readNumber(const QString &text, DecimalNumber &out, bool typed)
{
    QString t = text.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))) {
        negative = t[0] == QLatin1Char('-');
        t.remove(0, 1);
    }
    QString whole, frac;
    const int comma = t.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        whole = t.left(comma);
        frac = t.mid(comma + 1);
        if (!allDigits(frac))
            return false;
        if (whole.contains(QLatin1Char('.')) && !thousandsGroups(whole, whole))
            return false;
    } else if (t.count(QLatin1Char('.')) == 1) {
        const int dot = t.indexOf(QLatin1Char('.'));
        whole = t.left(dot);
        frac = t.mid(dot + 1);
        if (!allDigits(frac))
            return false;
        // "1.500" and "100.000" are written the Brazilian way: a point with exactly three digits
        // after it, behind one to three digits that do not start with a zero, groups thousands.
        if (typed && frac.size() == 3 && whole.size() >= 1 && whole.size() <= 3 && whole[0] != QLatin1Char('0')) {
            whole += frac;
            frac.clear();
        }
    } else if (t.count(QLatin1Char('.')) > 1) {
        if (!thousandsGroups(t, whole))
            return false;
    } else {
        whole = t;
    }
    if (!allDigits(whole) || whole.size() + frac.size() == 0)
        return false;
    out = DecimalNumber::fromDigits(negative, whole + frac, int(frac.size()));
    if (out.isZero())
        out.negative = false;
    return true;
}

} // namespace

bool parseNumber(const QString &text, DecimalNumber &out)
{
    return readNumber(text, out, true);
}

bool parsePlainNumber(const QString &text, DecimalNumber &out)
{
    return readNumber(text, out, false);
}

bool parseAmount(const QString &text, Money &out)
{
    DecimalNumber d;
    return parseNumber(text, d) && d.toMoney(out);
}

bool parsePlainAmount(const QString &text, Money &out)
{
    DecimalNumber d;
    return parsePlainNumber(text, d) && d.toMoney(out);
}

QString invalidValueMessage(const QString &fieldCaption, const QString &text)
{
    return QStringLiteral("Valor inválido para o campo [%1]: \"%2\"").arg(fieldCaption, text.trimmed().left(60));
}

bool readTypedAmount(const QString &text, const QString &fieldCaption, Money &out, QString *message)
{
    if (text.trimmed().isEmpty()) {
        out = Money();
        return true;
    }
    Money m;
    if (parseAmount(text, m)) {
        out = m;
        return true;
    }
    if (message)
        *message = invalidValueMessage(fieldCaption, text);
    return false;
}

bool parseInteger(const QString &text, qint64 &out)
{
    const QString t = text.trimmed();
    const int start = !t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) ? 1 : 0;
    if (t.size() == start || !allDigits(t.mid(start)))
        return false;
    bool ok = false;
    out = t.toLongLong(&ok, 10);
    return ok;
}

bool parseDate(const QString &text, QDate &out)
{
    const QString s = text.trimmed();
    for (const char *f : {"dd/MM/yyyy", "d/M/yyyy", "yyyy-MM-dd"}) {
        out = QDate::fromString(s, QLatin1String(f));
        if (out.isValid())
            return true;
    }
    // Typed without the slashes: "05112026" is 05/11/2026, "051126" 05/11/26.
    const bool digitsOnly = !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (digitsOnly && s.size() == 8) {
        out = QDate::fromString(s, QStringLiteral("ddMMyyyy"));
        return out.isValid();
    }
    for (const char *f : {"dd/MM/yy", "d/M/yy", "ddMMyy"}) {
        if ((qstrcmp(f, "ddMMyy") == 0) != (digitsOnly && s.size() == 6))
            continue;
        out = QDate::fromString(s, QLatin1String(f));
        if (out.isValid()) {
            if (out.year() < 1950)
                out = out.addYears(100);
            return true;
        }
    }
    return false;
}

bool parseTime(const QString &text, QTime &out)
{
    const QString s = text.trimmed();
    for (const char *f : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm", "HH:mm:ss.zzz"}) {
        out = QTime::fromString(s, QLatin1String(f));
        if (out.isValid())
            return true;
    }
    return false;
}

bool parseDateTime(const QString &text, QDateTime &out)
{
    const QString s = text.trimmed();
    out = QDateTime::fromString(s, Qt::ISODate);
    if (out.isValid())
        return true;
    const int sp = s.indexOf(QLatin1Char(' '));
    QDate d;
    if (sp < 0) {
        if (!parseDate(s, d))
            return false;
        out = QDateTime(d, QTime(0, 0));
        return true;
    }
    QTime t;
    if (!parseDate(s.left(sp), d) || !parseTime(s.mid(sp + 1), t))
        return false;
    out = QDateTime(d, t);
    return true;
}

} // namespace display
