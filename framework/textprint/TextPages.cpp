#include "framework/textprint/TextPages.h"

#include "framework/routines/Cp1252.h"

#include <QStringList>
#include <algorithm>
#include <map>

namespace textprint {

QString transliterate(const QString &text)
{
    // Most texts of a page are plain ASCII already: they are kept as they are, not copied.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text;
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case 0x00AA: out += QLatin1Char('a'); continue;   // ª
        case 0x00BA: out += QLatin1Char('o'); continue;   // º
        case 0x00B0: out += QLatin1Char('o'); continue;   // °
        case 0x00DF: out += QLatin1String("ss"); continue;
        case 0x00C6: out += QLatin1String("AE"); continue;
        case 0x00E6: out += QLatin1String("ae"); continue;
        case 0x00D8: out += QLatin1Char('O'); continue;
        case 0x00F8: out += QLatin1Char('o'); continue;
        default: break;
        }
        const QString d = QString(c).normalized(QString::NormalizationForm_D);
        QString base;
        for (QChar k : d)
            if (k.category() != QChar::Mark_NonSpacing)
                base += k;
        out += base.isEmpty() ? QString(c) : base;
    }
    return out;
}

namespace {

std::map<int, std::vector<const TextRun *>> runsByLine(const TextPage &page)
{
    std::map<int, std::vector<const TextRun *>> lines;
    for (const TextRun &r : page.runs)
        lines[r.line].push_back(&r);
    for (auto &[line, runs] : lines)
        std::stable_sort(runs.begin(), runs.end(),
                         [](const TextRun *a, const TextRun *b) { return a->column < b->column; });
    return lines;
}

} // namespace

QByteArray encodeStart(const PageFormat &format, const PrinterCodes &codes)
{
    QByteArray out = codes.init;
    out += codes.pageLength;
    if (codes.pageLengthArg == PrinterCodes::LinesArg::Byte)
        out += char(std::clamp(format.lines, 1, 127));
    else if (codes.pageLengthArg == PrinterCodes::LinesArg::Digits)
        out += QByteArray::number(format.lines) + codes.pageLengthEnd;
    out += format.linesPerInch == 8 ? codes.lpi8 : codes.lpi6;
    out += codes.cpi10;   // columns are counted at ten per inch
    return out;
}

QByteArray encodePage(const TextPage &page, const PrinterCodes &codes)
{
    QByteArray out;
    int current = 1;
    for (const auto &[line, runs] : runsByLine(page)) {
        for (; current < line; ++current)
            out += "\r\n";
        int head = 0;   // 1/1020 inch from the left edge
        for (const TextRun *r : runs) {
            const int target = (r->column - 1) * kUnitsPerColumn;
            if (target < head) {
                out += '\r';
                head = 0;
            }
            const int spaces = (target - head + kUnitsPerColumn / 2) / kUnitsPerColumn;
            out += QByteArray(spaces, ' ');
            head += spaces * kUnitsPerColumn;

            const ResolvedFont &f = r->font;
            const bool styled = !f.isPlain(10);
            if (f.cpi == 12) out += codes.cpi12;
            if (f.cpi == 17) out += codes.cpi17;
            if (f.cpi == 20) out += codes.cpi20;
            if (f.bold) out += codes.bold;
            if (f.italic) out += codes.italic;
            if (f.underline) out += codes.underline;
            if (f.expanded) out += codes.expanded;
            out += cp1252::encodeLossy(r->text);
            if (styled)
                out += codes.reset;
            head += int(r->text.size()) * f.charUnits();
        }
    }
    out += '\r';
    out += codes.formFeed;
    return out;
}

QByteArray encodePages(const std::vector<TextPage> &pages, const PageFormat &format, const PrinterCodes &codes)
{
    QByteArray out = encodeStart(format, codes);
    for (const TextPage &page : pages)
        out += encodePage(page, codes);
    return out;
}

QString dumpPage(const TextPage &page, int pageNo)
{
    QString out = QStringLiteral("página %1\n").arg(pageNo);
    for (const auto &[line, runs] : runsByLine(page))
        for (const TextRun *r : runs)
            out += QStringLiteral("%1 %2 %3|%4|\n")
                       .arg(line, 2, 10, QLatin1Char('0'))
                       .arg(r->column, 3, 10, QLatin1Char('0'))
                       .arg(fontCode(r->font), -5)
                       .arg(r->text);
    return out;
}

QString dumpPages(const std::vector<TextPage> &pages)
{
    QString out;
    for (size_t p = 0; p < pages.size(); ++p)
        out += dumpPage(pages[p], int(p) + 1);
    return out;
}

bool parseDump(const QString &dump, std::vector<TextPage> &pages)
{
    pages.clear();
    const QStringList lines = dump.split(QLatin1Char('\n'));
    for (QString l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (l.isEmpty())
            continue;
        if (l.startsWith(QStringLiteral("página "))) {
            pages.emplace_back();
            continue;
        }
        const int bar = int(l.indexOf(QLatin1Char('|')));
        if (pages.empty() || bar < 0 || !l.endsWith(QLatin1Char('|')) || l.size() - bar < 2) {
            pages.clear();
            return false;
        }
        const QStringList head = l.left(bar).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        TextRun r;
        bool okL = false, okC = false;
        if (head.size() != 3) {
            pages.clear();
            return false;
        }
        r.line = head[0].toInt(&okL);
        r.column = head[1].toInt(&okC);
        if (!okL || !okC || r.line < 1 || r.column < 1 || !parseFontCode(head[2], r.font)) {
            pages.clear();
            return false;
        }
        r.text = l.mid(bar + 1, l.size() - bar - 2);
        pages.back().runs.push_back(r);
    }
    return true;
}

} // namespace textprint
