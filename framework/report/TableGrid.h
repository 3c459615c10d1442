#pragma once
// TableGrid: the text of a generated report as rows and columns, for the exports that are tables
// (spreadsheets, HTML, RTF). Rows are the text runs that share a top edge on a page;
// columns are the left edges used anywhere in the document.

#include "framework/report/PageModel.h"

namespace report {

struct TableCell
{
    QString text;
    QVariant value;   // numeric value behind the text, when there is one
    TextFont font;
    Align align = Align::Left;
    bool used = false;
};

struct TableRow
{
    int page = 0;      // 0-based
    double top = 0;    // mm
    std::vector<TableCell> cells;
};

struct TableGrid
{
    std::vector<double> columnX;   // mm, left edges
    std::vector<double> columnWidth;
    std::vector<TableRow> rows;
    int columnCount() const { return int(columnX.size()); }
};

TableGrid buildTableGrid(const ReportDocument &doc);

} // namespace report
