#include "fiscal/reports/MovementStatistics.h"

#include "fiscal/books/BookNames.h"
#include "framework/db/Statement.h"
#include "framework/routines/DisplayFormats.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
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

const char *const kBarLabel = "barLabel";

// The bar labels of an earlier fill and what placed them go before the series they point at.
void dropBarLabels(QChart &chart)
{
    delete chart.findChild<QObject *>(QLatin1String(kBarLabel), Qt::FindDirectChildrenOnly);
    for (QGraphicsItem *item : chart.childItems())
        if (item->data(0).toString() == QLatin1String(kBarLabel))
            delete item;
}

// The bars' amounts as the user reads them ("6.486,68"): the chart's own labels wrote a bar's
// value the C way ("6486.68"). Each label is an item of the chart, kept above its bar whenever
// the plot area moves, in the bar set's label font and colour.
void labelBars(QChart &chart, QBarSeries *series, QBarSet *set, const QList<StatisticsRow> &rows)
{
    for (int bar = 0; bar < rows.size(); ++bar) {
        auto *label = new QGraphicsSimpleTextItem(rows[bar].valor.toBrString(2), &chart);
        label->setData(0, QLatin1String(kBarLabel));
        label->setData(1, bar);
    }
    auto *placer = new QObject(&chart);
    placer->setObjectName(QLatin1String(kBarLabel));
    const auto place = [&chart, series, set] {
        for (QGraphicsItem *item : chart.childItems()) {
            if (item->data(0).toString() != QLatin1String(kBarLabel))
                continue;
            auto *label = static_cast<QGraphicsSimpleTextItem *>(item);
            const int bar = item->data(1).toInt();
            label->setFont(set->labelFont());
            label->setBrush(set->labelColor());
            const QPointF top = chart.mapToPosition(QPointF(bar, set->at(bar)), series);
            const QRectF box = label->boundingRect();
            label->setPos(top.x() - box.width() / 2, top.y() - box.height() - 2);
        }
    };
    QObject::connect(&chart, &QChart::plotAreaChanged, placer, place);
    place();
}

} // namespace

void FillBarChart(QChart &chart, const QList<StatisticsRow> &rows)
{
    dropBarLabels(chart);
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
    series->setLabelsVisible(false);
    chart.addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(captions);
    chart.addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    y->setRange(0, top > 0 ? top * 1.15 : 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    // The scale's amounts with the Brazilian thousands point, as the labels.
    chart.setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    chart.setLocalizeNumbers(true);
    chart.addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart.legend()->setVisible(false);
    labelBars(chart, series, set, rows);
}

void FillPieChart(QChart &chart, const QList<StatisticsRow> &rows)
{
    dropBarLabels(chart);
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
