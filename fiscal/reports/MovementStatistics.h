#pragma once
// The movement chart's figures without a screen: the call of the statistics procedure of a
// movement (entries, exits, services), its rows (the first day of each period with documents and
// its value or count), the period's caption, and the two charts drawn from the rows.

#include "framework/routines/Money.h"

#include <QDate>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace db { class Connection; }
class QChart;

namespace movement {

enum class Movement { Entries = 0, Exits = 1, Services = 2 };
// The index of the "Período" combo is the procedure's PTIPO.
enum class PeriodKind { Month = 0, Quarter = 1, Half = 2 };

// "SP_ESTATISTICA_LANCA_ENTRADA", "_SAIDA", "_SERVICO".
QString ProcedureOf(Movement m);
// The statement the screen runs, on one line, every input a bound parameter.
QString StatisticsSql(Movement m);
// The last day of February of the year as text: "29" in a leap year, else "28".
QString FebruaryLastDay(int year);
// The caption of a period: the full Portuguese name of its first month, whatever the locale.
QString PeriodCaption(const QDate &firstDay);

struct StatisticsRow
{
    QDate mes;      // RMES: the first day of the period
    Money valor;    // RVALOR: the value, or the number of documents
    QString caption() const { return PeriodCaption(mes); }
};

// The procedure's inputs as the screen sets them.
struct StatisticsQuery
{
    int empresa = 0, filial = 0, year = 0;
    PeriodKind kind = PeriodKind::Month;
    bool byValue = false;   // "0" values, "1" number of documents
};

// Runs the movement's procedure in the connection's open transaction (a short one of its own
// when none is open) and reads its rows in order.
QList<StatisticsRow> RunStatistics(db::Connection &conn, Movement m, const StatisticsQuery &q);

// The charts of the screen: one bar series, or one pie series, labelled by period.
void FillBarChart(QChart &chart, const QList<StatisticsRow> &rows);
void FillPieChart(QChart &chart, const QList<StatisticsRow> &rows);
// The picture the report prints: the chart drawn apart from any window, at a fixed size, so the
// printed page does not depend on the screen's size or on the page being shown.
QImage RenderChart(const QList<StatisticsRow> &rows, bool pie, const QSize &size = QSize(1400, 900));

} // namespace movement
