#include "framework/routines/EditMask.h"

namespace {

// The characters QLineEdit reads as mask characters; a literal among them needs a "\".
bool isQtMeta(QChar c)
{
    static const QString meta = QStringLiteral("AaNnXx90Dd#HhBb><!{}[]\\;");
    return meta.contains(c);
}

} // namespace

EditMask::EditMask(const QString &mask) : m_text(mask)
{
    // Sections at ';' not escaped by '\'.
    QString body;
    QStringList sections;
    bool escaped = false;
    for (QChar c : mask) {
        if (escaped) {
            body += c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            body += c;
            escaped = true;
        } else if (c == QLatin1Char(';')) {
            sections << body;
            body.clear();
        } else {
            body += c;
        }
    }
    sections << body;
    const QString pattern = sections.value(0);
    if (sections.size() > 1 && !sections.at(1).isEmpty())
        m_saveLiterals = sections.at(1).at(0) != QLatin1Char('0');
    if (sections.size() > 2 && !sections.at(2).isEmpty())
        m_blank = sections.at(2).at(0);

    Case casing = Case::Keep;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        Item item;
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < pattern.size())
                item.literal = pattern.at(++i);
            else
                continue;
            break;
        case '>':
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('<')) {
                ++i;
                casing = Case::Keep;
            } else {
                casing = Case::Upper;
            }
            continue;
        case '<':
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('>')) {
                ++i;
                casing = Case::Keep;
            } else {
                casing = Case::Lower;
            }
            continue;
        case '!':
            continue;   // blanks kept at the start: the stored forms drop blanks anyway
        case '0': item.kind = Kind::Digit; item.required = true; break;
        case '9': item.kind = Kind::Digit; break;
        case '#': item.kind = Kind::DigitOrSign; break;
        case 'L': item.kind = Kind::Letter; item.required = true; break;
        case 'l': item.kind = Kind::Letter; break;
        case 'A': item.kind = Kind::AlphaNum; item.required = true; break;
        case 'a': item.kind = Kind::AlphaNum; break;
        case 'C': item.kind = Kind::Any; item.required = true; break;
        case 'c': item.kind = Kind::Any; break;
        case '_': item.literal = QLatin1Char(' '); break;
        default: item.literal = c; break;
        }
        item.casing = casing;
        m_items << item;
    }
}

bool EditMask::accepts(const Item &item, QChar c)
{
    switch (item.kind) {
    case Kind::Literal: return false;
    case Kind::Digit: return c.isDigit() && c.unicode() < 128;
    case Kind::DigitOrSign:
        return (c.isDigit() && c.unicode() < 128) || c == QLatin1Char('+') || c == QLatin1Char('-');
    case Kind::Letter: return c.isLetter();
    case Kind::AlphaNum: return c.isLetterOrNumber();
    case Kind::Any: return !c.isNull();
    }
    return false;
}

QString EditMask::qtInputMask() const
{
    if (m_items.isEmpty())
        return {};
    QString out;
    Case casing = Case::Keep;
    for (const Item &item : m_items) {
        if (item.casing != casing) {
            out += item.casing == Case::Upper ? QLatin1Char('>') : item.casing == Case::Lower ? QLatin1Char('<')
                                                                                              : QLatin1Char('!');
            casing = item.casing;
        }
        switch (item.kind) {
        case Kind::Literal:
            if (isQtMeta(item.literal))
                out += QLatin1Char('\\');
            out += item.literal;
            break;
        // Qt's "9" is the required digit and "0" the optional one: the reverse of ours.
        case Kind::Digit: out += item.required ? QLatin1Char('9') : QLatin1Char('0'); break;
        case Kind::DigitOrSign: out += QLatin1Char('#'); break;
        case Kind::Letter: out += item.required ? QLatin1Char('A') : QLatin1Char('a'); break;
        case Kind::AlphaNum: out += item.required ? QLatin1Char('N') : QLatin1Char('n'); break;
        case Kind::Any: out += item.required ? QLatin1Char('X') : QLatin1Char('x'); break;
        }
    }
    out += QLatin1Char(';');
    out += m_blank;
    return out;
}

QString EditMask::contentOf(const QString &text) const
{
    // One character per input position, the blank for an empty one. A character equal to the
    // next literal of the mask is that literal (a stored value that keeps its literals); a
    // blank leaves its position empty; a character the position does not take is dropped.
    QString content;
    int at = 0;
    for (QChar c : text) {
        while (at < m_items.size() && m_items.at(at).kind == Kind::Literal && m_items.at(at).literal != c)
            ++at;
        if (at >= m_items.size())
            break;
        const Item &item = m_items.at(at);
        if (item.kind == Kind::Literal) {
            ++at;
            continue;
        }
        if (c == m_blank || c == QLatin1Char(' ')) {
            content += m_blank;
            ++at;
            continue;
        }
        if (!accepts(item, c))
            continue;
        if (item.casing == Case::Upper)
            c = c.toUpper();
        else if (item.casing == Case::Lower)
            c = c.toLower();
        content += c;
        ++at;
    }
    return content;
}

QString EditMask::shown(const QString &storedText) const
{
    if (m_items.isEmpty())
        return storedText;
    const QString content = contentOf(storedText);
    QString out;
    int next = 0;
    for (const Item &item : m_items) {
        if (item.kind == Kind::Literal)
            out += item.literal;
        else
            out += next < content.size() ? content.at(next++) : m_blank;
    }
    return out;
}

QString EditMask::stored(const QString &typed) const
{
    if (m_items.isEmpty())
        return typed;
    QString out;
    QString pendingLiterals;
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        const QChar c = i < typed.size() ? typed.at(i) : m_blank;
        if (item.kind == Kind::Literal) {
            if (m_saveLiterals)
                pendingLiterals += item.literal;
            continue;
        }
        if (c == m_blank || !accepts(item, c))
            continue;
        // Literals are stored only between typed characters, never after the last one.
        out += pendingLiterals;
        pendingLiterals.clear();
        out += c;
    }
    return out;
}

bool EditMask::isComplete(const QString &typed) const
{
    bool anyTyped = false;
    bool missing = false;
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        if (item.kind == Kind::Literal)
            continue;
        const QChar c = i < typed.size() ? typed.at(i) : m_blank;
        const bool filled = c != m_blank && accepts(item, c);
        anyTyped = anyTyped || filled;
        missing = missing || (item.required && !filled);
    }
    return !anyTyped || !missing;
}

QString FormatMaskText(const QString &mask, const QString &value)
{
    const EditMask m(mask);
    return m.isEmpty() ? value : m.shown(value);
}
