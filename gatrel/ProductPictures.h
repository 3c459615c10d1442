#pragma once
// PaintProductPicture: the maker's product pictures shown by the splash and the about box. They are
// painted here rather than shipped as image files, at the size of the form that shows them.

#include <QPixmap>
#include <QSize>

class QLabel;

enum class Product { Management, Payroll, Fiscal, Accounting, Automation };

QPixmap PaintProductPicture(Product product, const QSize &size);
// Makes the label one of the stacked, hidden pictures of its window (the window's whole area).
QLabel *PlaceProductPicture(QLabel *label, Product product, const char *name);

// The 32 by 32 picture of a user in the log-in dialog's list.
QPixmap PaintUserPicture();
