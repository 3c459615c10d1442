#include "framework/routines/Cp1252.h"

#include "framework/routines/Errors.h"

#include <cstring>
#include <stdexcept>

namespace {

// 0x80..0x9F; the rest of the page is ISO 8859-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int byteFor(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u && !(u >= 0x80 && u < 0xA0)) // unassigned bytes are never written
            return 0x80 + i;
    return -1;
}

} // namespace

namespace cp1252 {

QChar decodeByte(unsigned char b)
{
    return b >= 0x80 && b < 0xA0 ? QChar(kHigh[b - 0x80]) : QChar(char16_t(b));
}

QString decode(const QByteArray &bytes)
{
    // Written in place: a file read decodes every line it holds.
    QString s(bytes.size(), Qt::Uninitialized);
    QChar *d = s.data();
    for (const char c : bytes)
        *d++ = decodeByte(static_cast<unsigned char>(c));
    return s;
}

QString fieldFault(const QString &text, const QString &fieldLabel)
{
    int bad = -1;
    if (canEncode(text, &bad))
        return {};
    // A character beyond the first plane (an emoji) is shown whole, not as half a pair.
    const QString character = text.mid(bad, text.at(bad).isHighSurrogate() ? 2 : 1);
    return FormatMessage(QString::fromUtf8(sysmsg::CharacterNotAccepted), {character, fieldLabel});
}

void requireEncodable(const QString &text, const QString &fieldLabel)
{
    const QString fault = fieldFault(text, fieldLabel);
    if (!fault.isEmpty())
        throw SysError(fault);
}

bool canEncode(QChar c)
{
    return byteFor(c.unicode()) >= 0;
}

bool canEncode(const QString &text, int *firstBad)
{
    // Every record saved checks its texts here: the characters of ISO 8859-1 outside 0x80..0x9F
    // (nearly all of a Brazilian text) are their own byte, and are passed four at a time: no
    // high byte, and no low byte of the form 100x xxxx. Anything else is looked up alone.
    constexpr quint64 highBytes = 0xFF00FF00FF00FF00ULL, topBits = 0x00E000E000E000E0ULL,
                      c1 = 0x0080008000800080ULL, ones = 0x0001000100010001ULL, signs = 0x8000800080008000ULL;
    const char16_t *const begin = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = begin + text.size();
    const char16_t *p = begin;
    while (p != end) {
        if (end - p >= 4) {
            quint64 w;
            std::memcpy(&w, p, sizeof w);
            const quint64 y = (w & topBits) ^ c1;   // a lane is zero for a byte 0x80..0x9F
            if (!(w & highBytes) && !((y - ones) & ~y & signs)) {
                p += 4;
                continue;
            }
        }
        const char16_t u = *p;
        if (!(u < 0x80 || char16_t(u - 0xA0) < 0x60) && byteFor(u) < 0) {
            if (firstBad)
                *firstBad = int(p - begin);
            return false;
        }
        ++p;
    }
    return true;
}

QByteArray encode(const QString &text)
{
    // Written in place: a file of records encodes every line it holds.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const int b = u < 0x80 ? int(u) : byteFor(u);
        if (b < 0)
            throw std::invalid_argument("caractere sem representação na página de código 1252");
        *d++ = static_cast<char>(b);
    }
    return out;
}

QByteArray encodeLossy(const QString &text, char replacement)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = byteFor(c.unicode());
        out += b < 0 ? replacement : static_cast<char>(b);
    }
    return out;
}

QString replaceUnencodable(const QString &text, QChar replacement, int *replaced)
{
    int count = 0;
    if (canEncode(text)) {
        if (replaced)
            *replaced = 0;
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            out += replacement;
            ++count;
        } else if (byteFor(c.unicode()) < 0) {
            out += replacement;
            ++count;
        } else {
            out += c;
        }
    }
    if (replaced)
        *replaced = count;
    return out;
}

} // namespace cp1252
