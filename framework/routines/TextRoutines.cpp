#include "framework/routines/TextRoutines.h"

#include "framework/routines/DisplayFormats.h"
#include "framework/routines/FileVersion.h"
#include "framework/routines/Errors.h"

#include <QApplication>
#include <QByteArrayView>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// The framework library states its own version like every program of ours.
VT_EMBED_FILE_VERSION();

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

// ---------------------------------------------------------------- filling and cutting

QString Replicate(const QString &text, quint16 count)
{
    return text.repeated(count);
}

QString ReplicateStr(const QString &text, int count)
{
    return count < 1 ? QString() : text.repeated(count);
}

QString Spaces(quint16 count)
{
    return QString(count, u' ');
}

namespace {

// `count` copies of the fill, in one allocation when the fill is one character (as it nearly
// always is: a blank or a zero).
QString fillOf(const QString &fill, qsizetype count)
{
    return fill.size() == 1 ? QString(count, fill.at(0)) : fill.repeated(count);
}

} // namespace

QString PadRight(const QString &text, const QString &fill, quint16 width)
{
    if (width < text.size())
        return text.left(width);
    if (width == text.size() || fill.isEmpty())
        return text;
    QString out;
    out.reserve(width);
    out += text;
    out += fillOf(fill, width - text.size());
    return out;
}

QString PadLeft(const QString &text, const QString &fill, quint16 width)
{
    if (width < text.size())
        return text.left(width);
    if (width == text.size() || fill.isEmpty())
        return text;
    QString out = fillOf(fill, width - text.size());
    out += text;
    return out;
}

QString PadCenter(const QString &text, const QString &fill, quint16 width)
{
    if (text.size() == width)
        return text;
    // d = width/2 - length/2 is a whole or a half number; a half goes to the even neighbour.
    const qint64 k = qint64(width) - text.size();
    qint64 d;
    if (k % 2 == 0) {
        d = k / 2;
    } else {
        const qint64 lower = qint64(std::floor(double(k) / 2.0));
        d = lower % 2 == 0 ? lower : lower + 1;
    }
    if (d == 0)
        d = 1;
    const qint64 leftWidth = qBound(qint64(0), qint64(width) - d, qint64(65535));
    return PadRight(PadLeft(text, fill, quint16(leftWidth)), fill, width);
}

TextTooWideError::TextTooWideError(const QString &text, int width)
    : std::runtime_error(QStringLiteral("O valor \"%1\" não cabe em %2 posições").arg(text).arg(width).toStdString()),
      m_text(text), m_width(width)
{
}

QString PadLeftStrict(const QString &text, const QString &fill, quint16 width)
{
    if (text.size() > width)
        throw TextTooWideError(text, width);
    return PadLeft(text, fill, width);
}

QString ZeroPad(qint32 number, quint8 width)
{
    if (number >= 0 && width <= 10) {
        // Written digit by digit (a 32-bit number has ten at most): the books print two on
        // every row.
        char16_t text[10];
        int i = 10;
        do {
            text[--i] = char16_t(u'0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (10 - i < width)
            text[--i] = u'0';
        return QString(reinterpret_cast<const QChar *>(text + i), 10 - i);
    }
    const bool negative = number < 0;
    QString digits = QString::number(negative ? -qint64(number) : qint64(number));
    const int missing = int(width) - int(digits.size()) - (negative ? 1 : 0);
    if (missing > 0)
        digits.prepend(QString(missing, u'0'));
    return negative ? u'-' + digits : digits;
}

QString ZeroPadText(const QString &text, int width)
{
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), u'0') + text;
}

QString FormatFixedAmount(quint16 width, Money amount)
{
    const int64_t cents = amount.cents();
    const bool negative = cents < 0;
    // ",0.00" always shows a unit and two decimals: at least three digits.
    QString digits = QString::number(negative ? 0 - quint64(cents) : quint64(cents));
    if (digits.size() < 3)
        digits.prepend(QString(3 - digits.size(), u'0'));
    const int missing = int(width) - int(digits.size()) - (negative ? 1 : 0);
    if (missing > 0)
        digits.prepend(QString(missing, u'0'));
    return negative ? u'-' + digits : digits;
}

QString FormatFixedFloat(quint16 integerDigits, quint16 decimals, double value)
{
    if (!std::isfinite(value))
        throw SysError(QStringLiteral("Valor numérico inválido para formatação"));
    // Digits beyond these say nothing about a double; the buffer stays bounded.
    const int shown = qMin<int>(decimals, 40);
    const int precision = shown + 3;
    const int size = std::snprintf(nullptr, 0, "%.*f", precision, std::fabs(value));
    std::vector<char> buf(size_t(size) + 1);
    std::snprintf(buf.data(), buf.size(), "%.*f", precision, std::fabs(value));
    const QString text = QString::fromLatin1(buf.data(), size);
    const int dot = text.indexOf(u'.');
    QString whole = text.left(dot);
    const QString fraction = text.mid(dot + 1, shown);   // the last three are cut, not rounded
    if (whole == QLatin1String("0") && integerDigits == 0)
        whole.clear();
    else if (whole.size() < integerDigits)
        whole.prepend(QString(integerDigits - whole.size(), u'0'));
    QString result = whole + fraction;
    if (decimals > shown)
        result += QString(decimals - shown, u'0');
    const bool allZero = std::all_of(result.begin(), result.end(), [](QChar c) { return c == u'0'; });
    return value < 0 && !allZero ? u'-' + result : result;
}

QString CurrencyOrBlank(const QString &mask, Money amount)
{
    if (amount.isZero())
        return QStringLiteral(" ");
    return display::formatNumber(mask, amount);
}

Money RoundValue(Money value, int decimals)
{
    if (decimals >= Money::Decimals)
        return value;
    return value.rounded(qMax(decimals, 0));
}

// ---------------------------------------------------------------- tests and conversions

bool IsBlankText(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

bool IsBlank(const QString &text)
{
    return IsBlankText(text);
}

namespace {

// Only A to Z are folded: accented letters keep their case, as the system always compared.
QString foldAsciiLetters(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return r;
}

} // namespace

bool ContainsText(const QString &sub, const QString &text)
{
    return !sub.isEmpty() && foldAsciiLetters(text).contains(foldAsciiLetters(sub));
}

bool ContainsStr(const QString &sub, const QString &text)
{
    return !sub.isEmpty() && text.contains(sub);
}

QString BoolToSN(bool value)
{
    return value ? QStringLiteral("S") : QStringLiteral("N");
}

bool SNToBool(const QString &text)
{
    return text == QLatin1String("S") || text == QLatin1String("s");
}

bool SameMinute(const QDateTime &a, const QDateTime &b)
{
    if (a.date() != b.date())
        return false;
    const QTime ta = a.time(), tb = b.time();
    return ta.hour() == tb.hour() && ta.minute() == tb.minute() && ta.second() == tb.second();
}

QString RemoveAccents(const QString &text)
{
    static const QString from = QStringLiteral("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ");
    static const QString to = QStringLiteral("aaeouaoaeioucuAAEOUAOAEIOUCU");
    QString r = text;
    for (QChar &c : r) {
        const int i = from.indexOf(c);
        if (i >= 0)
            c = to[i];
    }
    return r;
}

QString OnlyDigits(const QString &text)
{
    QString r;
    r.reserve(text.size());
    for (QChar c : text)
        if (isAsciiDigit(c))
            r += c;
    return r;
}

bool IsAllDigits(const QString &text)
{
    return std::all_of(text.begin(), text.end(), isAsciiDigit);
}

bool IsDateDDMMYYYY(const QString &text)
{
    if (text.size() < 8)
        return false;
    const QString s = text.left(8);
    if (!IsAllDigits(s))
        return false;
    return QDate(s.mid(4, 4).toInt(), s.mid(2, 2).toInt(), s.left(2).toInt()).isValid();
}

QString ReplaceAll(const QString &oldText, const QString &newText, const QString &text)
{
    if (oldText.isEmpty())
        return text;
    if (newText.contains(oldText)) {
        // Searching again from the start would find the new text forever.
        QString r = text;
        return r.replace(oldText, newText);
    }
    QString r = text;
    // A replacement can only make a new occurrence that overlaps it, so the search goes on
    // from just before it: the same result as starting again from the beginning.
    qsizetype from = 0;
    for (qint64 rounds = 1;; ++rounds) {
        const qsizetype at = r.indexOf(oldText, from);
        if (at < 0)
            return r;
        r.replace(at, oldText.size(), newText);
        from = qMax<qsizetype>(0, at - oldText.size() + 1);
        if (r.size() > (qsizetype(1) << 28) || rounds > 100000000)
            throw SysError(QStringLiteral("ReplaceAll: o texto cresceu sem fim"));
    }
}

// ---------------------------------------------------------------- texts and files

QStringList SplitText(const QString &text, QChar delimiter)
{
    return text.split(delimiter, Qt::KeepEmptyParts);
}

QString WrapText(const QString &text, QString &rest, quint16 width)
{
    if (text.size() <= width) {
        rest = QStringLiteral(" ");
        return text;
    }
    const qsizetype blank = text.left(width).lastIndexOf(u' ');
    if (blank < 0 || blank == width - 1) {
        // No blank to cut at (or the blank ends the line): the head is the whole line and
        // nothing is lost, the rest starts right after it.
        rest = text.mid(width);
        return text.left(width);
    }
    rest = text.mid(blank + 1);
    return text.left(blank);
}

QString AddBackslash(const QString &path)
{
    // The separator of this platform's folders.
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

namespace {

bool readFileVersion(const QString &fileName, quint16 v[4])
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    QByteArray owned;
    const char *data = nullptr;
    if (size > 0) {
        if (uchar *m = f.map(0, size)) {
            data = reinterpret_cast<const char *>(m);
        } else {
            owned = f.readAll();
            data = owned.constData();
        }
    }
    const QByteArrayView all(data, data ? size : 0);
    const QByteArrayView prefix(VT_FILE_VERSION_PREFIX);
    for (qsizetype at = all.indexOf(prefix); at >= 0; at = all.indexOf(prefix, at + 1)) {
        // Four numbers with dots, then the NUL that ends the text.
        qsizetype p = at + prefix.size();
        quint32 nums[4] = {0, 0, 0, 0};
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            const qsizetype start = p;
            while (p < all.size() && all[p] >= '0' && all[p] <= '9' && p - start < 5)
                nums[i] = nums[i] * 10 + quint32(all[p++] - '0');
            ok = p > start && nums[i] <= 65535 && p < all.size()
                 && all[p] == (i < 3 ? '.' : '\0');
            ++p;
        }
        if (ok) {
            for (int i = 0; i < 4; ++i)
                v[i] = quint16(nums[i]);
            return true;
        }
    }
    return false;
}

} // namespace

void GetFileVersion(const QString &fileName, quint16 &major, quint16 &minor, quint16 &release,
                    quint16 &build)
{
    quint16 v[4];
    if (!readFileVersion(fileName, v))
        throw SysError(QStringLiteral("Can't get file version information for ") + fileName);
    major = v[0];
    minor = v[1];
    release = v[2];
    build = v[3];
}

QString FileVersionText(const QString &fileName)
{
    quint16 a, b, c, d;
    GetFileVersion(fileName, a, b, c, d);
    return QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
}

void GetFileVersionNumbers(const QString &fileName, quint16 &major, quint16 &minor,
                           quint16 &release, quint16 &build)
{
    if (!QFileInfo::exists(fileName)) {
        major = minor = release = build = 0;
        return;
    }
    GetFileVersion(fileName, major, minor, release, build);
}

// ---------------------------------------------------------------- database names

QString ExtractLeadingAddress(const QString &text)
{
    QString rest = text;
    QString result;
    int groups = 0;
    while (groups < 3) {
        const qsizetype dot = rest.indexOf(u'.');
        if (dot < 0)
            break;
        result += rest.left(dot + 1);
        rest = rest.mid(dot + 1);
        ++groups;
    }
    if (groups == 3 && rest.contains(u'.')) {
        int k = 0;
        while (k < 3 && k < rest.size() && isAsciiDigit(rest[k]))
            ++k;
        result += rest.left(k);
    }
    return result;
}

void SplitServerPath(const QString &serverName, QString &host, QString &path)
{
    const qsizetype colons = serverName.count(u':');
    const qsizetype first = serverName.indexOf(u':');
    if (colons >= 2 || (colons == 1 && first != 1)) {
        host = serverName.left(first);
        path = serverName.mid(first + 1);
    } else if (colons == 1) {
        // A drive letter: a database on this machine.
        host = QStringLiteral("localhost");
        path = serverName;
    } else if (serverName.startsWith(u'/')) {
        // A folder of this machine: the local form of a path without a host.
        host = QStringLiteral("localhost");
        path = serverName;
    } else {
        host = ExtractLeadingAddress(serverName);
        path = serverName.mid(host.size());
    }
}

// ---------------------------------------------------------------- the workstation

QString GetWindowsUserName()
{
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

int CountOpenForms()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType t = w->windowType();
        if (t == Qt::Window || t == Qt::Dialog)
            ++n;
    }
    return n;
}
