#include "fiscal/reports/ListingRules.h"

#include "fiscal/books/BookNames.h"

#include <algorithm>

namespace ListingRules {

QString MonthName(int month)
{
    return books::MonthNames().value(month - 1);
}

int QuarterOfMonth(int month)
{
    if (month < 1 || month > 12)
        return 0;
    return (month - 1) / 3 + 1;
}

int FirstMonthOfQuarter(int quarter)
{
    return (quarter - 1) * 3 + 1;
}

QStringList QuarterMonthNames(int quarter)
{
    if (quarter < 1 || quarter > 4)
        return {};
    const int first = FirstMonthOfQuarter(quarter);
    return {MonthName(first), MonthName(first + 1), MonthName(first + 2)};
}

QList<int> ReportYears(int firstYear, int workingYear, int currentYear)
{
    QList<int> years;
    const int last = std::max({firstYear, workingYear, currentYear});
    for (int year = firstYear; year <= last; ++year)
        years.append(year);
    return years;
}

QString FederalRegimeCode(FederalRegime regime)
{
    return regime == FederalRegime::Simples ? QStringLiteral("05") : QStringLiteral("08");
}

QString FederalTemplateName(FederalRegime regime)
{
    switch (regime) {
    case FederalRegime::LucroPresumido:
        return QStringLiteral("RegImpostosFederaisNormal.rtm");
    case FederalRegime::Simples:
        return QStringLiteral("RegImpostosFederaisSimples.rtm");
    case FederalRegime::LucroReal:
        break;
    }
    return QStringLiteral("RegImpostosFederais.rtm");
}

Money PisCreditRate()
{
    return Money::parse(QStringLiteral("1.65"));
}

Money CofinsCreditRate()
{
    return Money::parse(QStringLiteral("7.6"));
}

namespace {

Money CreditOf(Money base, Money rate)
{
    return base > Money() ? base.percentInCents(rate) : Money();
}

void Total(QuarterCredits::Row &row)
{
    row[3] = row[0] + row[1] + row[2];
}

} // namespace

QuarterCredits QuarterCredits::Compute(const std::array<Money, 3> &purchases,
                                       const std::array<Money, 3> &otherCredits13,
                                       const std::array<Money, 3> &otherCredits2)
{
    QuarterCredits c;
    for (int m = 0; m < 3; ++m) {
        // Every figure is in cents as printed, so each total is the sum of the lines above it.
        c.purchases[m] = purchases[m].inCents();
        c.otherCredits13[m] = otherCredits13[m].inCents();
        c.otherCredits2[m] = otherCredits2[m].inCents();
        c.cofinsOnPurchases[m] = CreditOf(c.purchases[m], CofinsCreditRate());
        c.pisOnPurchases[m] = CreditOf(c.purchases[m], PisCreditRate());
        c.pisOnOtherCredits[m] = CreditOf(c.otherCredits13[m], PisCreditRate());
        c.cofinsOnOtherCredits[m] = CreditOf(c.otherCredits2[m], CofinsCreditRate());
    }
    for (Row *row : {&c.purchases, &c.cofinsOnPurchases, &c.pisOnPurchases, &c.otherCredits13,
                     &c.otherCredits2, &c.pisOnOtherCredits, &c.cofinsOnOtherCredits})
        Total(*row);
    return c;
}

SimplesWindow SimplesRevenueWindow(const QDate &monthStart, const QDate &openingDate)
{
    SimplesWindow w;
    w.first = monthStart.addMonths(-12);
    if (!openingDate.isValid())
        return w;
    const QDate opening(openingDate.year(), openingDate.month(), 1);
    if (opening >= monthStart) {
        w.first = monthStart;
        w.months = 1;
        w.chosenMonthAlone = true;
        return w;
    }
    if (w.first < opening) {
        int k = 0;
        for (QDate d = opening; d < monthStart; d = d.addMonths(1))
            ++k;
        w.first = opening;
        w.months = k + 1;
        w.activeMonthsBefore = k;
    }
    return w;
}

Money SimplesMonthRevenue(Money services, Money base, Money exempt, Money other, Money financial,
                          Money returns)
{
    return services + base + exempt + other + financial - returns;
}

Money TwelveMonthRevenue(const SimplesWindow &window, const QList<Money> &revenues)
{
    Money sum;
    for (const Money &r : revenues)
        sum += r;
    if (window.chosenMonthAlone)
        return sum * 12;
    const int k = window.activeMonthsBefore;
    if (k == 1) {
        // The opening month's revenue stands for the year; the chosen month's when it is zero.
        const Money opening = revenues.value(0);
        return (opening.isZero() ? revenues.value(1) : opening) * 12;
    }
    if (k > 1) {
        // The average of the K months of activity before the chosen month, scaled to a year;
        // multiplied before dividing so only one rounding is made.
        return ((sum - revenues.value(revenues.size() - 1)) * 12).div(k);
    }
    return sum;
}

QString AnnexCaption(const QString &annex)
{
    const QString first = annex.trimmed().left(1);
    // "N" is what a branch holds when no annex was chosen (the column's default).
    if (first.isEmpty() || first == QLatin1String("N"))
        return QString();
    return QStringLiteral("Anexo ") + first;
}

QList<MissingNumber> MissingNumbers(QList<NumberRange> ranges)
{
    for (NumberRange &r : ranges)
        if (r.last < r.first)
            r.last = r.first;
    std::sort(ranges.begin(), ranges.end(), [](const NumberRange &a, const NumberRange &b) {
        if (a.species != b.species)
            return a.species < b.species;
        if (a.series != b.series)
            return a.series < b.series;
        return a.first < b.first;
    });
    QList<MissingNumber> missing;
    for (qsizetype i = 0; i < ranges.size();) {
        const NumberRange &head = ranges[i];
        qint64 covered = head.last;
        qsizetype j = i + 1;
        for (; j < ranges.size() && ranges[j].species == head.species && ranges[j].series == head.series;
             ++j) {
            for (qint64 n = covered + 1; n < ranges[j].first; ++n)
                missing.append({head.species, head.series, n});
            covered = std::max(covered, ranges[j].last);
        }
        i = j;
    }
    return missing;
}

} // namespace ListingRules
