#include "fiscal/reports/MovementStatistics.h"

#include "fiscal/books/BookNames.h"
#include "framework/db/Statement.h"
#include "framework/routines/DisplayFormats.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsScene>
#include <QPainter>
#include <QPieSeries>
#include <QValueAxis>

namespace movement {

QString ProcedureOf(Movement m)
{
    switch (m) {
    case Movement::Entries: return QStringLiteral("SP_ESTATISTICA_LANCA_ENTRADA");
    case Movement::Exits: return QStringLiteral("SP_ESTATISTICA_LANCA_SAIDA");
    case Movement::Services: return QStringLiteral("SP_ESTATISTICA_LANCA_SERVICO");
    }
    return QString();
}

QString StatisticsSql(Movement m)
{
    return QStringLiteral("select * from %1(:PEMPRESA,:PID_FILIAL,:PANO,:PULT_DIA_FEVEREIRO,:PTIPO,:PVALOR_QTD)")
        .arg(ProcedureOf(m));
}

QString FebruaryLastDay(int year)
{
    return QString::number(QDate(year, 2, 1).daysInMonth());
}

QString PeriodCaption(const QDate &firstDay)
{
    return firstDay.isValid() ? books::MonthNames().value(firstDay.month() - 1) : QString();
}

QList<StatisticsRow> RunStatistics(db::Connection &conn, Movement m, const StatisticsQuery &q)
{
    db::Statement st(conn, StatisticsSql(m));
    st.bind(QStringLiteral("PEMPRESA"), q.empresa);
    st.bind(QStringLiteral("PID_FILIAL"), q.filial);
    st.bind(QStringLiteral("PANO"), QString::number(q.year));
    st.bind(QStringLiteral("PULT_DIA_FEVEREIRO"), FebruaryLastDay(q.year));
    st.bind(QStringLiteral("PTIPO"), QString::number(int(q.kind)));
    st.bind(QStringLiteral("PVALOR_QTD"), q.byValue ? QStringLiteral("0") : QStringLiteral("1"));
    QList<StatisticsRow> rows;
    for (st.open(); st.next();)
        rows.append({st.value(0).toDate(), st.value(1).toMoney()});
    return rows;
}

namespace {

// Chart heights are drawing, not arithmetic: the one place an amount becomes a double.
double chartValue(Money m)
{
    return double(m.raw()) / 10000.0;
}

} // namespace

void FillBarChart(QChart &chart, const QList<StatisticsRow> &rows)
{
    chart.removeAllSeries();
    // A removed axis comes back to its caller, who deletes it (the series go with removeAllSeries).
    for (QAbstractAxis *axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
    auto *set = new QBarSet(QString());
    set->setLabelColor(Qt::black);
    QStringList captions;
    double top = 0;
    for (const StatisticsRow &r : rows) {
        *set << chartValue(r.valor);
        captions << r.caption();
        top = std::max(top, chartValue(r.valor));
    }
    auto *series = new QBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPrecision(15);
    chart.addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(captions);
    chart.addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    y->setRange(0, top > 0 ? top * 1.15 : 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart.addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart.legend()->setVisible(false);
}

void FillPieChart(QChart &chart, const QList<StatisticsRow> &rows)
{
    chart.removeAllSeries();
    // A removed axis comes back to its caller, who deletes it (the series go with removeAllSeries).
    for (QAbstractAxis *axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
    auto *series = new QPieSeries;
    for (const StatisticsRow &r : rows) {
        QPieSlice *slice = series->append(r.caption(), chartValue(r.valor));
        slice->setLabelVisible(true);
    }
    series->setPieSize(0.65);
    chart.addSeries(series);
    chart.legend()->setVisible(true);
    chart.legend()->setAlignment(Qt::AlignRight);
}

QImage RenderChart(const QList<StatisticsRow> &rows, bool pie, const QSize &size)
{
    QGraphicsScene scene;
    auto *chart = new QChart;   // the scene owns it
    chart->setAnimationOptions(QChart::NoAnimation);
    QFont font = chart->font();
    font.setPointSizeF(14);
    chart->legend()->setFont(font);
    if (pie)
        FillPieChart(*chart, rows);
    else
        FillBarChart(*chart, rows);
    for (QAbstractAxis *axis : chart->axes())
        axis->setLabelsFont(font);
    for (QAbstractSeries *s : chart->series()) {
        if (auto *p = qobject_cast<QPieSeries *>(s))
            for (QPieSlice *slice : p->slices())
                slice->setLabelFont(font);
        if (auto *b = qobject_cast<QBarSeries *>(s))
            for (QBarSet *set : b->barSets())
                set->setLabelFont(font);
    }
    scene.addItem(chart);
    chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
    scene.setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), scene.sceneRect());
    painter.end();
    return image;
}

} // namespace movement
