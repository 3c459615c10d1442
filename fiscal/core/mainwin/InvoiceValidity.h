#pragma once
// InvoiceValidity: warnings about a branch's invoice authorisation running out, after each company
// pick: one for the exits' invoices (FL_DTVALIDADENF), then one for the services' invoices
// (FL_DTVALIDADENF_SERVICO).
//
// A date already reached (today or any day before, however long ago) warns that the
// authorisation has expired; a date to come warns with the months and days left, when that is
// less than a year and at most three whole months; no date, or a later one, warns of nothing.

#include <QDate>
#include <QString>

struct CalendarDifference
{
    int years = 0;
    int months = 0;
    int days = 0;
};

// The calendar difference between two dates, from the earlier to the later: years and months
// by the calendar fields; when the later date's day of the month is smaller than the earlier
// one's, one month is borrowed and the number of days of the earlier date's month is added to
// the days.
CalendarDifference CalendarDiff(const QDate &a, const QDate &b);

class InvoiceValidity
{
public:
    enum Kind { Exits, Services };

    // The warning for a validity date on a day (empty: no warning). A null date is no date.
    static QString Warning(Kind kind, const QDate &validity, const QDate &today);
};
