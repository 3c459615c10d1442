#pragma once
// The figures the quarterly federal-tax listing and the Simples Nacional conference rest on,
// and the missing-number search, kept free of screens and queries so each rule has one home.

#include "framework/routines/Money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace ListingRules {

// Portuguese month name ("Janeiro" .. "Dezembro") whatever the machine's locale.
QString MonthName(int month);
// Quarter 1..4 of a month 1..12 (1→1, 3→1, 4→2, 12→4); 0 for a month outside 1..12.
int QuarterOfMonth(int month);
// First month of a quarter 1..4 (1, 4, 7, 10).
int FirstMonthOfQuarter(int quarter);
// The three month titles of a quarter; empty for no quarter.
QStringList QuarterMonthNames(int quarter);

// Years offered by the year combos: from firstYear up to the later of the working and the
// current year, so a current working year is always selectable.
QList<int> ReportYears(int firstYear, int workingYear, int currentYear);

enum class FederalRegime { LucroPresumido, Simples, LucroReal };
// The regime code the federal-taxes procedure takes: "05" for Simples, "08" otherwise.
QString FederalRegimeCode(FederalRegime regime);
QString FederalTemplateName(FederalRegime regime);

// The "Lucro Real" PIS/COFINS credits of a quarter. Index 0..2 is the quarter's month, 3 the
// total. Every month's figure is in cents as the listing prints it: a base is taken to the cent
// and each credit is that base × rate rounded half away from zero to the cent, only for a base
// above zero; each total is the sum of its three printed months.
struct QuarterCredits
{
    using Row = std::array<Money, 4>;
    Row purchases, cofinsOnPurchases, pisOnPurchases;
    Row otherCredits13, otherCredits2, pisOnOtherCredits, cofinsOnOtherCredits;

    static QuarterCredits Compute(const std::array<Money, 3> &purchases,
                                  const std::array<Money, 3> &otherCredits13,
                                  const std::array<Money, 3> &otherCredits2);
};
Money PisCreditRate();    // 1.65 %
Money CofinsCreditRate(); // 7.6 %

// The months whose revenue the Simples Nacional twelve-month gross revenue sums.
struct SimplesWindow
{
    QDate first;                 // first day of the first month of the window
    int months = 12;             // passes
    int activeMonthsBefore = 0;  // K: months of activity before the chosen month
    bool chosenMonthAlone = false;
};
// monthStart is the first day of the chosen month; opening the branch's opening date (null:
// unknown, the plain twelve months before). An opening after the chosen month is taken as an
// opening in it: a future month's revenue must never stand for the past twelve months.
SimplesWindow SimplesRevenueWindow(const QDate &monthStart, const QDate &opening);
// One month's revenue: services + base + exempt + other + financial − returns.
Money SimplesMonthRevenue(Money services, Money base, Money exempt, Money other, Money financial,
                          Money returns);
// The twelve-month gross revenue from the revenues of the window's passes, in order.
Money TwelveMonthRevenue(const SimplesWindow &window, const QList<Money> &revenues);
// "Anexo X"; empty when the branch has no annex, blank or "N" (nothing to print beside the caption).
QString AnnexCaption(const QString &annex);

// A document's numbers: sales and services cover first..last, entries a single number.
struct NumberRange
{
    QString species;
    QString series;
    qint64 first = 0;
    qint64 last = 0;
};
struct MissingNumber
{
    QString species;
    QString series;
    qint64 number = 0;
    bool operator==(const MissingNumber &) const = default;
};
// Per species and series, the numbers between the smallest and the largest that no range
// covers, ordered by species, series and number.
QList<MissingNumber> MissingNumbers(QList<NumberRange> ranges);

} // namespace ListingRules
