#pragma once
// Paints a page of the model with QPainter on any device: preview, printer, PDF, images.

#include "framework/report/PageModel.h"

#include <QFont>
#include <QSizeF>

class QPainter;
class QPaintDevice;

namespace report {

// The font of a component for a device: points are scaled so that the text keeps its size
// in millimetres whatever the device's resolution and the zoom (pixelsPerMm).
QFont deviceFont(const TextFont &font, const QPaintDevice *device, double pixelsPerMm);

// Height in mm of a text laid out in a box `widthMm` wide (wrapped when asked).
double measureTextHeight(const QString &text, const TextFont &font, double widthMm, bool wordWrap);
// The width in millimetres of one line of text in the font.
double measureTextWidth(const QString &text, const TextFont &font);
// A width in millimetres that one line of the text does not pass in the font, had without
// shaping the line (its characters' own advances, and room for what shaping changes); infinite
// past ASCII. A text within a cell by this bound fits it.
double measureWidthBound(const QString &text, const TextFont &font);

// Paints `page` with its top-left corner at the painter's origin, at `pixelsPerMm`.
// The painter's device supplies the resolution for fonts. White paper is not painted.
// It keeps nothing between calls (no cache of fonts or measures): a long PDF export calls it on
// several threads at once, each with its own painter and device.
void paintPage(QPainter &painter, const Page &page, double pixelsPerMm);

// The page as an image at `dpi` on white paper.
QImage renderPageImage(const Page &page, double dpi);

} // namespace report
