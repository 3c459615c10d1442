#pragma once
// MendSubCentAmounts: the one-off mending of a database whose documents were stored before their
// amounts were held in cents (a line's tax kept with four places, 656,7899 where the invoice
// states 656,79). Every base, tax, exempt, other and accounting amount of the tax lines, product
// lines, instalments and apportionments of the four kinds is rounded to the cent, half away from
// zero; each header total moves by what the rounding moved the lines it adds up (the ICMS, IPI,
// substitution and other taxes by the tax's type, the accounting value by the lines that count
// for the person), so a header that was the sum of its lines still is, and is then held in
// cents. The months of the documents changed (and the later months of their years) go back to
// be assessed. Documents already in cents are not touched. `vtpelmora-db upgrade` never does
// this by itself: `vtpelmora-db round-cents` runs it, in one transaction.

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

CentsMendingResult MendSubCentAmounts(db::Connection &conn);
