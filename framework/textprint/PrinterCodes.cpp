#include "framework/textprint/PrinterCodes.h"

#include <QStringList>

namespace textprint {

ResolvedFont resolveFont(int set, int defaultCpi, int defaultStyle)
{
    ResolvedFont f;
    if (set == 0)
        set = defaultStyle;
    if (set & Cpi10)
        f.cpi = 10;
    else if (set & Cpi12)
        f.cpi = 12;
    else if (set & Cpi17)
        f.cpi = 17;
    else if (set & Cpi20)
        f.cpi = 20;
    else
        f.cpi = defaultCpi;
    f.expanded = set & Expanded;
    f.bold = set & Bold;
    f.italic = set & Italic;
    f.underline = set & Underline;
    return f;
}

QString fontCode(const ResolvedFont &f)
{
    QString s = QString::number(f.cpi);
    if (f.bold) s += QLatin1Char('b');
    if (f.italic) s += QLatin1Char('i');
    if (f.underline) s += QLatin1Char('u');
    if (f.expanded) s += QLatin1Char('e');
    return s;
}

bool parseFontCode(const QString &code, ResolvedFont &f)
{
    int i = 0;
    while (i < code.size() && code[i].isDigit())
        ++i;
    bool ok = false;
    int cpi = code.left(i).toInt(&ok);
    if (!ok || (cpi != 10 && cpi != 12 && cpi != 17 && cpi != 20))
        return false;
    f = ResolvedFont();
    f.cpi = cpi;
    for (; i < code.size(); ++i) {
        switch (code[i].unicode()) {
        case 'b': f.bold = true; break;
        case 'i': f.italic = true; break;
        case 'u': f.underline = true; break;
        case 'e': f.expanded = true; break;
        default: return false;
        }
    }
    return true;
}

QString modelName(PrinterModel m)
{
    switch (m) {
    case PrinterModel::Epson: return QStringLiteral("Epson");
    case PrinterModel::Grafico: return QStringLiteral("Gráfico");
    case PrinterModel::HP: return QStringLiteral("HP");
    case PrinterModel::Personalizado: return QStringLiteral("Personalizado");
    case PrinterModel::Rima: return QStringLiteral("Rima");
    }
    return {};
}

bool modelFromName(const QString &name, PrinterModel &m)
{
    QString n = name;
    n.remove(QLatin1Char('&'));
    for (PrinterModel c : {PrinterModel::Epson, PrinterModel::Grafico, PrinterModel::HP,
                           PrinterModel::Personalizado, PrinterModel::Rima})
        if (modelName(c).compare(n.trimmed(), Qt::CaseInsensitive) == 0) {
            m = c;
            return true;
        }
    return false;
}

QByteArray decimalCodes(const QString &codes)
{
    QByteArray out;
    for (const QString &part : codes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        int v = part.toInt(&ok);
        if (ok && v >= 0 && v <= 255)
            out.append(char(v));
    }
    return out;
}

PrinterCodes defaultCustomCodes()
{
    PrinterCodes c;
    c.name = QStringLiteral("Modelo Personalizado - (Epson)");
    c.lpi8 = decimalCodes(QStringLiteral("27 48"));
    c.lpi6 = decimalCodes(QStringLiteral("27 50"));
    c.formFeed = decimalCodes(QStringLiteral("12"));
    c.pageLength = decimalCodes(QStringLiteral("27 67 66"));
    c.bold = decimalCodes(QStringLiteral("27 69"));
    c.italic = decimalCodes(QStringLiteral("27 52"));
    c.underline = decimalCodes(QStringLiteral("27 45 49"));
    c.expanded = decimalCodes(QStringLiteral("27 14"));
    c.cpi10 = decimalCodes(QStringLiteral("18 27 80"));
    c.cpi12 = decimalCodes(QStringLiteral("18 27 77"));
    c.cpi17 = decimalCodes(QStringLiteral("27 80 27 15"));
    c.cpi20 = decimalCodes(QStringLiteral("27 77 27 15"));
    c.reset = decimalCodes(QStringLiteral("27 80 18 20 27 53 27 70 27 45 48"));
    c.init = decimalCodes(QStringLiteral("27 64"));
    return c;
}

namespace {

PrinterCodes escp(const QString &name)
{
    // The custom model's defaults are the ESC/P codes; the page length takes the page's lines.
    PrinterCodes c = defaultCustomCodes();
    c.name = name;
    c.pageLength = decimalCodes(QStringLiteral("27 67"));
    c.pageLengthArg = PrinterCodes::LinesArg::Byte;
    return c;
}

PrinterCodes pcl()
{
    PrinterCodes c;
    c.name = QStringLiteral("HP");
    const QByteArray esc("\x1b");
    c.init = esc + "E" + esc + "(s0P" + esc + "(s10H";   // reset, fixed spacing, 10 per inch
    c.pageLength = esc + "&l";                            // followed by lines and "P"
    c.pageLengthArg = PrinterCodes::LinesArg::Digits;
    c.pageLengthEnd = "P";
    c.lpi6 = esc + "&l6D";
    c.lpi8 = esc + "&l8D";
    c.formFeed = "\x0c";
    c.bold = esc + "(s3B";
    c.italic = esc + "(s1S";
    c.underline = esc + "&d0D";
    c.expanded = esc + "(s5H";
    c.cpi10 = esc + "(s10H";
    c.cpi12 = esc + "(s12H";
    c.cpi17 = esc + "(s16.67H";
    c.cpi20 = esc + "(s20H";
    c.reset = esc + "(s0B" + esc + "(s0S" + esc + "&d@" + esc + "(s10H";
    return c;
}

} // namespace

PrinterCodes modelCodes(PrinterModel m, const PrinterCodes &custom)
{
    switch (m) {
    case PrinterModel::Epson: return escp(QStringLiteral("Epson"));
    case PrinterModel::Rima: return escp(QStringLiteral("Rima"));
    case PrinterModel::HP: return pcl();
    case PrinterModel::Personalizado: return custom;
    case PrinterModel::Grafico: {
        PrinterCodes c;
        c.name = QStringLiteral("Gráfico");
        return c;
    }
    }
    return custom;
}

} // namespace textprint
