#include "framework/report/ReportIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace report {

namespace {

// A 24 x 24 picture drawn by `paint` on a transparent background, dark lines on light fills so
// that it reads on the light toolbars of every style.
QIcon painted(const std::function<void(QPainter &)> &paint)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
    paint(p);
    p.end();
    return QIcon(pm);
}

void sheet(QPainter &p, const QRectF &r)
{
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    for (double y = r.top() + 4; y < r.bottom() - 2; y += 3)
        p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
}

} // namespace

QIcon PrinterIcon()
{
    static const QIcon drawn = painted([](QPainter &p) {
        sheet(p, QRectF(6.5, 2.5, 11, 8));                        // paper going in
        p.setBrush(QColor(0xb8, 0xbe, 0xc8));
        p.drawRoundedRect(QRectF(2.5, 9.5, 19, 9), 2, 2);         // body
        p.setBrush(QColor(0x3c, 0xa0, 0x3c));
        p.drawEllipse(QPointF(18, 12.5), 1, 1);                   // power light
        sheet(p, QRectF(6.5, 15.5, 11, 7));                       // page coming out
    });
    return QIcon::fromTheme(QStringLiteral("document-print"), drawn);
}

QIcon WholePageIcon()
{
    static const QIcon icon = painted([](QPainter &p) { sheet(p, QRectF(6.5, 2.5, 11, 19)); });
    return icon;
}

QIcon PageWidthIcon()
{
    static const QIcon icon = painted([](QPainter &p) {
        sheet(p, QRectF(7.5, 2.5, 9, 19));
        p.setBrush(QColor(0x30, 0x30, 0x30));
        for (const double dir : {-1.0, 1.0}) {
            const double tip = 12 + dir * 11.5;
            QPainterPath arrow;
            arrow.moveTo(tip, 12);
            arrow.lineTo(tip - dir * 4, 8.5);
            arrow.lineTo(tip - dir * 4, 15.5);
            arrow.closeSubpath();
            p.drawPath(arrow);
        }
    });
    return icon;
}

} // namespace report
