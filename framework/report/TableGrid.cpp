#include "framework/report/TableGrid.h"

#include <algorithm>
#include <map>

namespace report {

namespace {
constexpr double kTolerance = 1.0;   // mm: texts this close count as one row or one column
}

TableGrid buildTableGrid(const ReportDocument &doc)
{
    TableGrid grid;
    std::vector<double> lefts;
    for (const Page &p : doc.pages)
        for (const PageItem &it : p.items)
            if (it.kind == PageItem::Kind::Text && !it.text.isEmpty())
                lefts.push_back(it.rect.left());
    std::sort(lefts.begin(), lefts.end());
    for (double x : lefts)
        if (grid.columnX.empty() || x - grid.columnX.back() > kTolerance)
            grid.columnX.push_back(x);
    const int ncol = grid.columnCount();
    grid.columnWidth.assign(size_t(ncol), 20.0);
    auto columnOf = [&](double x) {
        auto it = std::upper_bound(grid.columnX.begin(), grid.columnX.end(), x + kTolerance);
        return int(it - grid.columnX.begin()) - 1;
    };

    for (int pi = 0; pi < doc.pageCount(); ++pi) {
        std::vector<const PageItem *> texts;
        for (const PageItem &it : doc.pages[size_t(pi)].items)
            if (it.kind == PageItem::Kind::Text && !it.text.isEmpty())
                texts.push_back(&it);
        std::stable_sort(texts.begin(), texts.end(), [](const PageItem *a, const PageItem *b) {
            return a->rect.top() < b->rect.top();
        });
        for (const PageItem *it : texts) {
            if (grid.rows.empty() || grid.rows.back().page != pi
                || it->rect.top() - grid.rows.back().top > kTolerance) {
                TableRow row;
                row.page = pi;
                row.top = it->rect.top();
                row.cells.resize(size_t(ncol));
                grid.rows.push_back(std::move(row));
            }
            int col = std::max(0, columnOf(it->rect.left()));
            TableCell &cell = grid.rows.back().cells[size_t(col)];
            if (cell.used) {
                cell.text += QLatin1Char(' ') + it->text;   // two texts in one column: keep both
                cell.value = QVariant();
            } else {
                cell.text = it->text;
                cell.value = it->value;
                cell.font = it->font;
                cell.align = it->align;
                cell.used = true;
            }
            grid.columnWidth[size_t(col)] = std::max(grid.columnWidth[size_t(col)], it->rect.width());
        }
    }
    // A column never runs past the next one's left edge.
    for (int c = 0; c + 1 < ncol; ++c)
        grid.columnWidth[size_t(c)] = std::min(grid.columnWidth[size_t(c)],
                                               std::max(5.0, grid.columnX[size_t(c + 1)] - grid.columnX[size_t(c)]));
    return grid;
}

} // namespace report
