#pragma once
// Spreadsheet files from a table grid: Lotus 1-2-3 (.WK1), Quattro Pro for DOS (.WQ1) and
// Excel 97 (.XLS, BIFF8 in a compound document). Numbers are written as numbers with a
// thousands format, texts as labels, so a spreadsheet program opens them ready to sum.

#include "framework/report/TableGrid.h"

#include <QByteArray>

namespace report {

QByteArray writeLotusWk1(const TableGrid &grid);
QByteArray writeQuattroWq1(const TableGrid &grid);
QByteArray writeExcelXls(const TableGrid &grid, const QString &sheetName);

// A compound document (the container of .XLS files) holding one stream. Exposed for tests.
QByteArray writeCompoundFile(const QString &streamName, const QByteArray &stream);

} // namespace report
