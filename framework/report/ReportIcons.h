#pragma once
// PrinterIcon, WholePageIcon, PageWidthIcon: the pictures of the report dialog's and the
// preview's buttons that neither Qt's style nor every desktop theme offers. The desktop's own
// "document-print" wins where the theme has one; without it the print buttons showed a floppy
// disk or a tick, which read as "save" and "confirm".

#include <QIcon>

namespace report {

QIcon PrinterIcon();     // the desktop's printer, else a painted one
QIcon WholePageIcon();   // a whole sheet: zoom to the whole page
QIcon PageWidthIcon();   // a sheet between two arrows: zoom to the page width

} // namespace report
