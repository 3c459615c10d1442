#pragma once
// How the program reads back a number it wrote as text itself (a value set into a field or a
// parameter as a text): a lone '.' is always the decimal point there ("0.125", "1.500" from a
// three-decimal value), where a person's typing of "1.500" means one thousand five hundred
// (display::parseNumber).

#include "framework/routines/DisplayFormats.h"

namespace display {

bool parsePlainNumber(const QString &text, DecimalNumber &out);
bool parsePlainAmount(const QString &text, Money &out);

} // namespace display
