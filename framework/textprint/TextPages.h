#pragma once
// TextPage, TextRun: line-printer pages: runs of text placed at a line and a column (both from 1,
// columns counted at ten characters per inch) in a font, the printer byte stream made from
// them for a model, and a plain dump of the pages used for saved previews and golden files.

#include "framework/textprint/PrinterCodes.h"

#include <QString>
#include <vector>

namespace textprint {

struct TextRun
{
    int line = 1;
    int column = 1;
    ResolvedFont font;
    QString text;   // already transliterated when the job asks for it
};

struct TextPage
{
    std::vector<TextRun> runs;   // in the order printed
};

struct PageFormat
{
    int lines = 66;
    int columns = 80;
    int linesPerInch = 6;   // 6 or 8
};

// Accented letters become their plain letters ("ação" -> "acao"); other characters outside
// plain ASCII are kept for the code page 1252 bytes.
QString transliterate(const QString &text);

// The byte stream of a job for a model: initialise, page length, line spacing, then every
// line with its runs (spaces move to a column, a carriage return goes back for a run that
// starts left of the head and prints over the line), a form feed after each page.
// Texts are written in code page 1252.
QByteArray encodePages(const std::vector<TextPage> &pages, const PageFormat &format,
                       const PrinterCodes &codes);
// The same stream in parts, for a job written page by page: what precedes the first page,
// then each page with its form feed.
QByteArray encodeStart(const PageFormat &format, const PrinterCodes &codes);
QByteArray encodePage(const TextPage &page, const PrinterCodes &codes);

// "página N" headers, then one line a run: "LL CCC font |text|", runs sorted by line, then
// column, then order printed.
QString dumpPages(const std::vector<TextPage> &pages);
// One page of the dump, with its header (a dump written a page at a time).
QString dumpPage(const TextPage &page, int pageNo);
// Reads a dump back; false (and no pages) when it is not one.
bool parseDump(const QString &dump, std::vector<TextPage> &pages);

} // namespace textprint
