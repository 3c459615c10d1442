#include "framework/routines/Cp1252.h"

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
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes)
        s += decodeByte(static_cast<unsigned char>(c));
    return s;
}

bool canEncode(QChar c)
{
    return byteFor(c.unicode()) >= 0;
}

bool canEncode(const QString &text, int *firstBad)
{
    // Every record saved checks its texts here: the characters of ISO 8859-1 outside 0x80..0x9F
    // (nearly all of a Brazilian text) are their own byte, only the rest is looked up.
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const char16_t u = chars[i];
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
            continue;
        if (byteFor(u) < 0) {
            if (firstBad)
                *firstBad = i;
            return false;
        }
    }
    return true;
}

QByteArray encode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = byteFor(c.unicode());
        if (b < 0)
            throw std::invalid_argument("caractere sem representação na página de código 1252");
        out += static_cast<char>(b);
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

} // namespace cp1252
