#pragma once
// PrinterCodes: escape codes of the line-printer models, and the font sets that choose them.
//
// A font set is a sum of flags: 1 bold, 2 italic, 4 underline, 8 expanded (double width:
// five characters per inch at the normal pitch), 16 ten, 32 twelve, 64 seventeen, 128 twenty
// characters per inch. A set without a size flag keeps the printer's default size; 0 is the
// default font. When several size flags are given the lowest one counts.

#include <QByteArray>
#include <QString>

namespace textprint {

enum FontFlag : int {
    Bold = 1, Italic = 2, Underline = 4, Expanded = 8,
    Cpi10 = 16, Cpi12 = 32, Cpi17 = 64, Cpi20 = 128,
};

struct ResolvedFont
{
    int cpi = 10;              // 10, 12, 17 or 20
    bool expanded = false;     // double width
    bool bold = false, italic = false, underline = false;

    // Width of one character in 1/1020 inch (1020 is divisible by every pitch used here).
    int charUnits() const { return (1020 / cpi) * (expanded ? 2 : 1); }
    bool isPlain(int defaultCpi) const { return cpi == defaultCpi && !expanded && !bold && !italic && !underline; }
    bool operator==(const ResolvedFont &) const = default;
};

constexpr int kUnitsPerColumn = 102;   // a column of the page is a character at 10 per inch

ResolvedFont resolveFont(int fontSet, int defaultCpi, int defaultStyle);
// "10", "17bu", "10e": the pitch and b(old), i(talic), u(nderline), e(xpanded).
QString fontCode(const ResolvedFont &f);
bool parseFontCode(const QString &code, ResolvedFont &f);

enum class PrinterModel { Epson, Grafico, HP, Personalizado, Rima };
QString modelName(PrinterModel m);                         // "Epson", "Gráfico", "HP", "Personalizado", "Rima"
bool modelFromName(const QString &name, PrinterModel &m);  // accepts the menu captions with '&' too

struct PrinterCodes
{
    QString name;
    QByteArray lpi8, lpi6, formFeed, pageLength, bold, italic, underline, expanded;
    QByteArray cpi10, cpi12, cpi17, cpi20, reset, init;
    // How the page length code takes the page's lines: a configured code is sent as it is
    // (None); ESC/P wants the count as one byte, PCL as digits followed by pageLengthEnd.
    enum class LinesArg { None, Byte, Digits };
    LinesArg pageLengthArg = LinesArg::None;
    QByteArray pageLengthEnd;
};

// Decimal byte lists as the configuration writes them: "27 67 66".
QByteArray decimalCodes(const QString &codes);

// The "Personalizado" model as the report host configures it.
PrinterCodes defaultCustomCodes();
// Codes of a model with known codes (Epson and Rima speak ESC/P, HP speaks PCL).
// Gráfico has none: it prints by drawing the pages.
PrinterCodes modelCodes(PrinterModel m, const PrinterCodes &custom);

} // namespace textprint
