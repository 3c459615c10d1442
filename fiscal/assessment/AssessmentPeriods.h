#pragma once
// PeriodsOf, HasNodeInMonth, PeriodCaption, TaxCaption, MonthName: the assessment periods of a
// tax (which periods a tax of a period kind has in a month, their captions and characters), the
// caption of a tax node, and the month names of the assessment screens. The assessment,
// adjustment and other-revenue screens and the books share these rules.

#include <QChar>
#include <QDate>
#include <QList>
#include <QString>

namespace assessment {

struct Period
{
    QString caption;   // "1º Decêndio", "Mensal", "2º Quinzena", "3º Trimestre" ...
    QChar periodo;     // '1'..'4'
};

// The periods of a tax of kind D, M, Q or T in a month (1..12): decêndios 1 to 3, the month,
// fortnights 1 and 2; a quarterly tax has one period only in the quarter's last month (March,
// June, September, December), the quarter's number, and none in the other months. Any other
// kind has no periods.
QList<Period> PeriodsOf(QChar kind, int month);
// True when a tax of the kind gets a node under the month (a quarterly one only under the
// quarter's last month).
bool HasNodeInMonth(QChar kind, int month);

// A period's caption by kind and character. The assessment screens write "Decêndio"; the books
// keep their own spelling "Decendio" (forBooks). A quarterly period takes its quarter from the
// month when one is given (3, 6, 9, 12 give the first to the fourth).
QString PeriodCaption(QChar kind, QChar periodo, int month = 0, bool forBooks = false);

// The date the regimes' settings given with the database are in force from: "always".
inline const QDate kAlwaysInForce{2000, 1, 1};

// "%s - Decendial (%s)", "%s - Mensal (%s)", "%s - Quinzenal (%s)", "%s - Trimestral (%s)" with
// the tax's title and the date from which the regime's setting is in force (no date when it is
// in force always: none, or kAlwaysInForce and before); the title alone for any other kind.
QString TaxCaption(const QString &title, QChar kind, const QDate &vigora);

// "janeiro" .. "dezembro" (the assessment screen's tree), or "Janeiro" .. "Dezembro".
QString MonthName(int month, bool capitalised);

} // namespace assessment
