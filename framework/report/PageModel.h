#pragma once
// ReportDocument, Page, PageItem: a report's pages: placed text runs, lines, frames and images, in
// millimetres on the paper. Every device (preview, printer, PDF, images, the text-based
// exports) renders this one model, so they all show the same pages.

#include "framework/report/ReportTemplate.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace report {

struct PageItem
{
    enum class Kind { Text, Line, Frame, Image };
    Kind kind = Kind::Text;
    QRectF rect;            // mm on the paper
    // Text
    QString text;
    TextFont font;
    Align align = Align::Left;
    bool wordWrap = false;
    QVariant value;         // the number behind a formatted text, for the spreadsheet exports
    // Line and frame
    double weight = 0.75;   // points
    bool vertical = false;
    // Image
    QImage image;
};

struct Page
{
    double width = 210, height = 297;   // mm
    std::vector<PageItem> items;
};

struct ReportDocument
{
    QString name;           // the template's name, for titles of the exports
    std::vector<Page> pages;
    int pageCount() const { return int(pages.size()); }
};

using DocumentPtr = std::shared_ptr<const ReportDocument>;

} // namespace report
