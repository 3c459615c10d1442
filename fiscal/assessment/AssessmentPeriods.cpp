/*
 * Maps a tax's period kind (D, M, Q, T) and a month to its periods, their captions and the tax
 * node's caption. PeriodsOf picks the period characters by kind and names each one through
 * PeriodCaption. TaxCaption adds a suffix for the kind and shows the in-force date only when it
 * falls after kAlwaysInForce. MonthName capitalises the display name on request.
 */
#include "fiscal/assessment/AssessmentPeriods.h"

#include "framework/routines/DisplayFormats.h"

namespace assessment {

namespace {

// Builds, for example, "2º Quinzena" from periodo '2'; the word is read as UTF-8 so that
// "Decêndio" keeps its accent.
QString ordinal(QChar periodo, const char *word)
{
    return QString(periodo) + QStringLiteral("º ") + QString::fromUtf8(word);
}

} // namespace

QList<Period> PeriodsOf(QChar kind, int month)
{
    QList<Period> out;
    QString chars;
    switch (kind.toLatin1()) {
    case 'D': chars = QStringLiteral("123"); break;
    case 'M': chars = QStringLiteral("1"); break;
    case 'Q': chars = QStringLiteral("12"); break;
    case 'T':
        // Only quarter-end months give a period: month 9 gives '0' + 3, the single character '3'.
        // Month 8 or month 0 leaves chars empty, so the tax has no periods.
        if (month >= 1 && month <= 12 && month % 3 == 0)
            chars = QString(QChar(u'0' + month / 3));
        break;
    default: break;
    }
    for (QChar c : chars)
        out.append({PeriodCaption(kind, c, month), c});
    return out;
}

bool HasNodeInMonth(QChar kind, int month)
{
    // Any kind other than T, even an unknown one, gets a node.
    return kind != QLatin1Char('T') || month % 3 == 0;
}

QString PeriodCaption(QChar kind, QChar periodo, int month, bool forBooks)
{
    switch (kind.toLatin1()) {
    case 'D': return ordinal(periodo, forBooks ? "Decendio" : "Decêndio");
    case 'M': return QStringLiteral("Mensal");
    case 'Q': return ordinal(periodo, "Quinzena");
    case 'T':
        if (month >= 1 && month <= 12 && month % 3 == 0)
            periodo = QChar(u'0' + month / 3);
        return ordinal(periodo, "Trimestre");
    default: return QString();
    }
}

QString TaxCaption(const QString &title, QChar kind, const QDate &vigora)
{
    const char *pattern = nullptr;
    switch (kind.toLatin1()) {
    case 'D': pattern = "%1 - Decendial"; break;
    case 'M': pattern = "%1 - Mensal"; break;
    case 'Q': pattern = "%1 - Quinzenal"; break;
    case 'T': pattern = "%1 - Trimestral"; break;
    default: return title;
    }
    const QString caption = QString::fromLatin1(pattern).arg(title);
    // The regimes' settings given with the database are in force "always", written 01/01/2000:
    // shown on every node, that date told the user nothing (and looked like a fault). A setting
    // the user made from a date of its own shows it.
    if (!vigora.isValid() || vigora <= kAlwaysInForce)
        return caption;
    return QStringLiteral("%1 (%2)").arg(caption, display::dateText(vigora));
}

QString MonthName(int month, bool capitalised)
{
    QString n = display::monthName(month);
    if (capitalised && !n.isEmpty())
        n[0] = n.at(0).toUpper();
    return n;
}

} // namespace assessment
