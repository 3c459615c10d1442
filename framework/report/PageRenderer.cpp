#include "framework/report/PageRenderer.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <array>
#include <limits>
#include <vector>

namespace report {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// Layout is measured on a 1200-dpi device so that heights do not depend on the screen.
const QImage &measureDevice()
{
    static const QImage img = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(47244);
        i.setDotsPerMeterY(47244);
        return i;
    }();
    return img;
}

int alignFlags(Align a, bool wrap)
{
    int f = Qt::AlignTop;
    f |= a == Align::Center ? Qt::AlignHCenter : a == Align::Right ? Qt::AlignRight : Qt::AlignLeft;
    if (wrap)
        f |= Qt::TextWordWrap;
    return f;
}

} // namespace

QFont deviceFont(const TextFont &font, const QPaintDevice *device, double pixelsPerMm)
{
    QFont f(font.family);
    // Points on a device are logicalDpi/72 pixels; we want size(pt)/kPointsPerMm mm.
    const double dpi = device ? device->logicalDpiY() : 96.0;
    f.setPointSizeF(std::max(0.1, font.size * pixelsPerMm * 25.4 / dpi));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

namespace {

// A font on the measuring device: its metrics, made once, and the widths of the texts last
// measured in it (a report fits every amount it prints to its cell, and zeros, rates and
// repeated values come again and again). Kept for the program's life (never freed, so that
// nothing of the fonts is released after the application is gone).
struct MeasureFont
{
    TextFont font;
    QFontMetricsF metrics;
    QHash<QString, double> widths;   // device pixels; started again past kMaxWidths
    // The advance of each ASCII character alone (negative: not measured yet) and the font's
    // widest advance, for widthBound.
    std::array<double, 128> advances;
    double widest = 0;
};
constexpr int kMaxWidths = 4096;

MeasureFont &measureFont(const TextFont &font)
{
    static auto *cache = new std::vector<MeasureFont>;
    for (MeasureFont &e : *cache)
        if (e.font == font)
            return e;
    if (cache->size() >= 64)
        cache->clear();
    const QImage &dev = measureDevice();
    const double ppm = dev.logicalDpiY() / 25.4;
    cache->push_back({font, QFontMetricsF(deviceFont(font, &dev, ppm), &dev), {}, {}, 0});
    MeasureFont &e = cache->back();
    e.advances.fill(-1);
    e.widest = e.metrics.maxWidth();
    return e;
}

const QFontMetricsF &measureMetrics(const TextFont &font)
{
    return measureFont(font).metrics;
}

} // namespace

double measureTextHeight(const QString &text, const TextFont &font, double widthMm, bool wordWrap)
{
    const QImage &dev = measureDevice();
    const double ppm = dev.logicalDpiY() / 25.4;
    const QFontMetricsF &fm = measureMetrics(font);
    if (text.isEmpty())
        return fm.height() / ppm;
    QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1.0, widthMm * ppm), 1e9),
                               alignFlags(Align::Left, wordWrap), text);
    return r.height() / ppm;
}

double measureTextWidth(const QString &text, const TextFont &font)
{
    const QImage &dev = measureDevice();
    const double ppm = dev.logicalDpiY() / 25.4;
    MeasureFont &f = measureFont(font);
    auto it = f.widths.constFind(text);
    if (it == f.widths.constEnd()) {
        if (f.widths.size() >= kMaxWidths)
            f.widths.clear();
        it = f.widths.insert(text, f.metrics.horizontalAdvance(text));
    }
    return *it / ppm;
}

double measureWidthBound(const QString &text, const TextFont &font)
{
    MeasureFont &f = measureFont(font);
    // The characters' advances one by one, and the font's widest glyph over them: what the
    // shaping of the line (kerning, the rounding of each glyph) takes or adds stays far within it.
    double sum = f.widest;
    for (const QChar c : text) {
        if (c.unicode() >= f.advances.size())
            return std::numeric_limits<double>::infinity();
        double &a = f.advances[c.unicode()];
        if (a < 0)
            a = f.metrics.horizontalAdvance(c);
        sum += a;
    }
    return sum / (measureDevice().logicalDpiY() / 25.4);
}

void paintPage(QPainter &p, const Page &page, double ppm)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QPaintDevice *dev = p.device();
    auto px = [ppm](const QRectF &r) {
        return QRectF(r.x() * ppm, r.y() * ppm, r.width() * ppm, r.height() * ppm);
    };
    // A page's texts mostly share a few fonts: the painter's font and pen change only when they
    // differ from the last text's. An empty text draws nothing and is passed over.
    const TextFont *lastFont = nullptr;
    bool textPen = false;
    for (const PageItem &it : page.items) {
        switch (it.kind) {
        case PageItem::Kind::Text: {
            if (it.text.isEmpty())
                break;
            if (!lastFont || !(*lastFont == it.font)) {
                p.setFont(deviceFont(it.font, dev, ppm));
                lastFont = &it.font;
            }
            if (!textPen) {
                p.setPen(Qt::black);
                textPen = true;
            }
            p.drawText(px(it.rect), alignFlags(it.align, it.wordWrap), it.text);
            break;
        }
        case PageItem::Kind::Line: {
            textPen = false;
            QPen pen(Qt::black, std::max(0.5, it.weight / kPointsPerMm * ppm));
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            QRectF r = px(it.rect);
            if (it.vertical)
                p.drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
            else
                p.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
            break;
        }
        case PageItem::Kind::Frame: {
            textPen = false;
            p.setPen(QPen(Qt::black, std::max(0.5, it.weight / kPointsPerMm * ppm)));
            p.setBrush(Qt::NoBrush);
            p.drawRect(px(it.rect));
            break;
        }
        case PageItem::Kind::Image: {
            if (it.image.isNull())
                break;
            QRectF box = px(it.rect);
            QSizeF s = QSizeF(it.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
            QRectF target(box.topLeft(), s);
            p.drawImage(target, it.image);
            break;
        }
        }
    }
    p.restore();
}

QImage renderPageImage(const Page &page, double dpi)
{
    const double ppm = dpi / 25.4;
    QImage img(qRound(page.width * ppm), qRound(page.height * ppm), QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(p, page, ppm);
    p.end();
    return img;
}

} // namespace report
