#include "framework/report/SpreadsheetWriter.h"

#include "framework/routines/Cp1252.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/report/ReportError.h"

#include <QtEndian>
#include <cstring>

namespace report {

namespace {

class Bytes
{
public:
    void u8(unsigned v) { m_b.append(char(v & 0xFF)); }
    void u16(unsigned v) { u8(v); u8(v >> 8); }
    void u32(quint32 v) { u16(v & 0xFFFF); u16(v >> 16); }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        u32(quint32(bits & 0xFFFFFFFFu));
        u32(quint32(bits >> 32));
    }
    void raw(const QByteArray &b) { m_b.append(b); }
    void utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
    int size() const { return int(m_b.size()); }
    QByteArray &data() { return m_b; }
    void patch32(int at, quint32 v) { qToLittleEndian<quint32>(v, m_b.data() + at); }

private:
    QByteArray m_b;
};

void record(Bytes &out, unsigned type, const QByteArray &body)
{
    out.u16(type);
    out.u16(unsigned(body.size()));
    out.raw(body);
}

double numberOf(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Money>())
        return double(v.value<Money>().raw()) / double(Money::Scale);
    return v.toDouble();
}

bool hasDecimals(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Money>())
        return true;
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

void checkSize(const TableGrid &grid, int maxRows, int maxCols, const char *what)
{
    if (int(grid.rows.size()) > maxRows || grid.columnCount() > maxCols)
        throw ReportError(QStringLiteral("O relatório tem %1 linhas e %2 colunas; o formato %3 aceita até %4 linhas e %5 colunas.")
                              .arg(grid.rows.size()).arg(grid.columnCount()).arg(QLatin1String(what))
                              .arg(maxRows).arg(maxCols));
}

// Lotus 1-2-3 release 2 and Quattro Pro for DOS share their basic records; only the version
// word of the first record tells them apart.
QByteArray writeWorksheet(const TableGrid &grid, unsigned version, const char *what)
{
    checkSize(grid, 8192, 256, what);
    Bytes out;
    Bytes b;
    b.u16(version);
    record(out, 0x0000, b.data());   // BOF

    Bytes dim;
    dim.u16(0); dim.u16(0);
    dim.u16(unsigned(std::max(0, grid.columnCount() - 1)));
    dim.u16(unsigned(std::max(0, int(grid.rows.size()) - 1)));
    record(out, 0x0006, dim.data());   // RANGE

    for (int c = 0; c < grid.columnCount(); ++c) {
        Bytes w;
        w.u16(unsigned(c));
        // Column widths in characters: about 2 mm a character.
        w.u8(unsigned(std::clamp(int(grid.columnWidth[size_t(c)] / 2.0 + 0.5), 3, 240)));
        record(out, 0x0008, w.data());   // COLW1
    }

    for (int r = 0; r < int(grid.rows.size()); ++r) {
        const TableRow &row = grid.rows[size_t(r)];
        for (int c = 0; c < int(row.cells.size()); ++c) {
            const TableCell &cell = row.cells[size_t(c)];
            if (!cell.used)
                continue;
            Bytes rec;
            if (display::isNumeric(cell.value)) {
                // Format byte: comma format (type 4) with 2 or 0 decimals.
                rec.u8(hasDecimals(cell.value) ? 0x42 : 0x40);
                rec.u16(unsigned(c));
                rec.u16(unsigned(r));
                rec.f64(numberOf(cell.value));
                record(out, 0x000E, rec.data());   // NUMBER
            } else {
                rec.u8(0xFF);   // default format
                rec.u16(unsigned(c));
                rec.u16(unsigned(r));
                const char prefix = cell.align == Align::Right ? '"' : cell.align == Align::Center ? '^' : '\'';
                QByteArray text = cp1252::encodeLossy(cell.text).left(239);
                rec.u8(unsigned(prefix));
                rec.raw(text);
                rec.u8(0);
                record(out, 0x000F, rec.data());   // LABEL
            }
        }
    }
    record(out, 0x0001, {});   // EOF
    return out.data();
}

// ---------------------------------------------------------------- BIFF8

void biffRecord(Bytes &out, unsigned type, const QByteArray &body)
{
    record(out, type, body);
}

QByteArray bof(unsigned kind)
{
    Bytes b;
    b.u16(0x0600);      // BIFF8
    b.u16(kind);        // 0x0005 globals, 0x0010 worksheet
    b.u16(0x0DBB);      // build
    b.u16(0x07CC);      // year
    b.u32(0);
    b.u32(0x06);        // lowest version that can read it
    return b.data();
}

QByteArray font(bool bold)
{
    Bytes b;
    b.u16(200);                 // 10 points, in twentieths
    b.u16(0);
    b.u16(0x7FFF);              // automatic colour
    b.u16(bold ? 700 : 400);
    b.u16(0);
    b.u8(0); b.u8(0); b.u8(0); b.u8(0);
    const QString name = QStringLiteral("Arial");
    b.u8(unsigned(name.size()));
    b.u8(1);                    // UTF-16
    b.utf16(name);
    return b.data();
}

QByteArray xf(unsigned fontIdx, unsigned formatIdx, bool style, unsigned horizontal)
{
    Bytes b;
    b.u16(fontIdx);
    b.u16(formatIdx);
    b.u16(style ? 0xFFF5 : 0x0001);        // locked; style XFs have parent 0xFFF
    b.u8(horizontal | 0x20);               // vertical alignment: bottom
    b.u8(0);
    b.u8(0);
    b.u8(style ? 0 : 0xF8);                // cell XFs: own number format, font, alignment...
    b.u32(0);
    b.u32(0);
    b.u16(0x20C0);                         // default pattern colours
    return b.data();
}

QByteArray label(unsigned row, unsigned col, unsigned xfIdx, const QString &text)
{
    Bytes b;
    b.u16(row);
    b.u16(col);
    b.u16(xfIdx);
    const QString t = text.left(255);
    b.u16(unsigned(t.size()));
    b.u8(1);
    b.utf16(t);
    return b.data();
}

} // namespace

QByteArray writeLotusWk1(const TableGrid &grid)
{
    return writeWorksheet(grid, 0x0406, "Lotus");
}

QByteArray writeQuattroWq1(const TableGrid &grid)
{
    return writeWorksheet(grid, 0x5120, "Quattro");
}

QByteArray writeExcelXls(const TableGrid &grid, const QString &sheetName)
{
    checkSize(grid, 65536, 256, "Excel");
    // Cell formats written after the sixteen style formats: 15 default, 16 amounts, 17 bold
    // text, 18 whole numbers, 19 right-aligned text, 20 centred text.
    enum { XfDefault = 15, XfAmount, XfBold, XfInteger, XfRight, XfCenter };

    Bytes wb;
    biffRecord(wb, 0x0809, bof(0x0005));
    { Bytes b; b.u16(1200); biffRecord(wb, 0x0042, b.data()); }   // CODEPAGE: UTF-16
    {
        Bytes b;   // WINDOW1
        b.u16(0); b.u16(0); b.u16(0x4000); b.u16(0x2000); b.u16(0x0038);
        b.u16(0); b.u16(0); b.u16(1); b.u16(0x0258);
        biffRecord(wb, 0x003D, b.data());
    }
    for (int i = 0; i < 4; ++i)
        biffRecord(wb, 0x0031, font(false));
    biffRecord(wb, 0x0031, font(true));   // index 5 (index 4 does not exist in BIFF)
    for (int i = 0; i < 15; ++i)
        biffRecord(wb, 0x00E0, xf(0, 0, true, 0));
    biffRecord(wb, 0x00E0, xf(0, 0, false, 0));    // 15
    biffRecord(wb, 0x00E0, xf(0, 4, false, 0));    // 16: #,##0.00
    biffRecord(wb, 0x00E0, xf(5, 0, false, 0));    // 17
    biffRecord(wb, 0x00E0, xf(0, 3, false, 0));    // 18: #,##0
    biffRecord(wb, 0x00E0, xf(0, 0, false, 3));    // 19: right
    biffRecord(wb, 0x00E0, xf(0, 0, false, 2));    // 20: centre
    { Bytes b; b.u16(0x8000); b.u8(0); b.u8(0xFF); biffRecord(wb, 0x0293, b.data()); }   // STYLE Normal

    const QString name = sheetName.isEmpty() ? QStringLiteral("Relatorio") : sheetName.left(31);
    const int boundsheetAt = wb.size() + 4;
    {
        Bytes b;
        b.u32(0);   // patched below with the sheet's offset
        b.u8(0); b.u8(0);
        b.u8(unsigned(name.size()));
        b.u8(1);
        b.utf16(name);
        biffRecord(wb, 0x0085, b.data());
    }
    biffRecord(wb, 0x000A, {});
    wb.patch32(boundsheetAt, quint32(wb.size()));

    biffRecord(wb, 0x0809, bof(0x0010));
    {
        Bytes b;   // DIMENSIONS
        b.u32(0);
        b.u32(quint32(grid.rows.size()));
        b.u16(0);
        b.u16(unsigned(grid.columnCount()));
        b.u16(0);
        biffRecord(wb, 0x0200, b.data());
    }
    {
        Bytes b;   // WINDOW2
        b.u16(0x06B6); b.u16(0); b.u16(0); b.u16(0x40); b.u16(0);
        b.u16(0); b.u16(0); b.u32(0);
        biffRecord(wb, 0x023E, b.data());
    }
    for (int c = 0; c < grid.columnCount(); ++c) {
        Bytes b;   // COLINFO: width in 1/256 of a character, about 2 mm a character
        b.u16(unsigned(c)); b.u16(unsigned(c));
        b.u16(unsigned(std::clamp(int(grid.columnWidth[size_t(c)] / 2.0 * 256), 3 * 256, 255 * 256)));
        b.u16(XfDefault); b.u16(0); b.u16(0);
        biffRecord(wb, 0x007D, b.data());
    }
    for (int r = 0; r < int(grid.rows.size()); ++r) {
        const TableRow &row = grid.rows[size_t(r)];
        for (int c = 0; c < int(row.cells.size()); ++c) {
            const TableCell &cell = row.cells[size_t(c)];
            if (!cell.used)
                continue;
            if (display::isNumeric(cell.value)) {
                Bytes b;
                b.u16(unsigned(r)); b.u16(unsigned(c));
                b.u16(hasDecimals(cell.value) ? XfAmount : XfInteger);
                b.f64(numberOf(cell.value));
                biffRecord(wb, 0x0203, b.data());
            } else {
                unsigned x = cell.font.bold ? XfBold
                           : cell.align == Align::Right ? XfRight
                           : cell.align == Align::Center ? XfCenter : XfDefault;
                biffRecord(wb, 0x0204, label(unsigned(r), unsigned(c), x, cell.text));
            }
        }
    }
    biffRecord(wb, 0x000A, {});
    return writeCompoundFile(QStringLiteral("Workbook"), wb.data());
}

QByteArray writeCompoundFile(const QString &streamName, const QByteArray &streamIn)
{
    constexpr quint32 ENDOFCHAIN = 0xFFFFFFFE, FREESECT = 0xFFFFFFFF, FATSECT = 0xFFFFFFFD, NOSTREAM = 0xFFFFFFFF;
    constexpr int SECTOR = 512;
    // Streams under 4096 bytes would belong in the mini stream; padding keeps one simple layout.
    QByteArray stream = streamIn;
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    const int streamSectors = int((stream.size() + SECTOR - 1) / SECTOR);
    const int dirSectors = 1;
    int fatSectors = 1;
    while (fatSectors * (SECTOR / 4) < streamSectors + dirSectors + fatSectors)
        ++fatSectors;
    if (fatSectors > 109)
        throw ReportError(QStringLiteral("Relatório grande demais para o formato Excel."));
    const int dirStart = streamSectors;
    const int fatStart = dirStart + dirSectors;

    Bytes out;
    // Header
    out.raw(QByteArray::fromHex("D0CF11E0A1B11AE1"));
    out.raw(QByteArray(16, '\0'));
    out.u16(0x003E); out.u16(0x0003); out.u16(0xFFFE); out.u16(9); out.u16(6);
    out.raw(QByteArray(6, '\0'));
    out.u32(0);                      // directory sectors (version 3: 0)
    out.u32(quint32(fatSectors));
    out.u32(quint32(dirStart));
    out.u32(0);                      // transaction signature
    out.u32(4096);                   // mini stream cutoff
    out.u32(ENDOFCHAIN); out.u32(0); // mini FAT
    out.u32(ENDOFCHAIN); out.u32(0); // DIFAT
    for (int i = 0; i < 109; ++i)
        out.u32(i < fatSectors ? quint32(fatStart + i) : FREESECT);

    // Stream
    QByteArray padded = stream;
    padded.append(QByteArray(streamSectors * SECTOR - stream.size(), '\0'));
    out.raw(padded);

    // Directory: root, the stream, two empty entries.
    auto entry = [&](const QString &name, int type, quint32 child, quint32 start, quint32 size) {
        Bytes e;
        QByteArray nm(64, '\0');
        for (int i = 0; i < name.size() && i < 31; ++i)
            qToLittleEndian<quint16>(name[i].unicode(), nm.data() + 2 * i);
        e.raw(nm);
        e.u16(name.isEmpty() ? 0 : unsigned(2 * (name.size() + 1)));
        e.u8(unsigned(type));
        e.u8(type == 0 ? 0 : 1);     // black
        e.u32(NOSTREAM); e.u32(NOSTREAM); e.u32(child);
        e.raw(QByteArray(16, '\0'));
        e.u32(0);
        e.raw(QByteArray(16, '\0'));
        e.u32(start);
        e.u32(size); e.u32(0);
        out.raw(e.data());
    };
    entry(QStringLiteral("Root Entry"), 5, 1, ENDOFCHAIN, 0);
    entry(streamName, 2, NOSTREAM, 0, quint32(stream.size()));
    entry(QString(), 0, NOSTREAM, 0, 0);
    entry(QString(), 0, NOSTREAM, 0, 0);

    // FAT
    std::vector<quint32> fat(size_t(fatSectors * (SECTOR / 4)), FREESECT);
    for (int i = 0; i < streamSectors; ++i)
        fat[size_t(i)] = i + 1 < streamSectors ? quint32(i + 1) : ENDOFCHAIN;
    fat[size_t(dirStart)] = ENDOFCHAIN;
    for (int i = 0; i < fatSectors; ++i)
        fat[size_t(fatStart + i)] = FATSECT;
    for (quint32 v : fat)
        out.u32(v);
    return out.data();
}

} // namespace report
