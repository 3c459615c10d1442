#pragma once
// MendSubCentAmounts: the one-off mending of a database whose documents were stored before their
// amounts were held in cents (a line's tax kept with four places, 656,7899 where the invoice
// states 656,79). Every base, tax, exempt, other and accounting amount of the tax lines, product
// lines, instalments and apportionments of the four kinds is rounded to the cent, half away from
// zero, but the lines a header total adds up (the ICMS, IPI, substitution and other taxes by the
// tax's type, the accounting value by the lines that count for the person) go by SplitInCents, so
// a header that was the sum of its lines still is, and is then held in cents. The months of the documents changed (and the later months of their years) go back to
// be assessed. Documents already in cents are not touched. `vtpelmora-db upgrade` never does
// this by itself: `vtpelmora-db round-cents` runs it, in one transaction.

#include "framework/routines/Money.h"

#include <QDate>
#include <QList>

namespace db {
class Connection;
}

struct CentsMendingResult
{
    int documents = 0;        // headers with an amount changed or a line changed
    int lines = 0;            // tax lines changed
    QList<QDate> months;      // first days of the months sent back to assessment, per branch
};

// The lines of one header total and the total, in cents. A header already in cents that their sum
// rounds to stays, and the lines are split to add up to it (each down to its cent, the cents
// missing to the largest remainders): 33,3333 + 33,3333 + 33,3334 under 100,00 give 33,34 +
// 33,33 + 33,33. A header that was the unrounded sum of its lines moves to the sum of the lines
// rounded half away from zero; any other header is rounded on its own.
struct CentsSplit
{
    QList<Money> lines;
    Money total;
};
CentsSplit SplitInCents(const QList<Money> &lines, Money header);

CentsMendingResult MendSubCentAmounts(db::Connection &conn);
