#include "framework/editor/TextSearch.h"

#include "framework/routines/Cp1252.h"

#include <QHash>

namespace editor {

namespace {

// The letter under the accents of a character ('ã' -> 'a', 'Ç' -> 'c'), lower case; the
// character itself when it has none.
QChar baseLetter(QChar c)
{
    QChar b = c;
    if (c.decompositionTag() == QChar::Canonical) {
        const QString d = c.decomposition();
        if (!d.isEmpty())
            b = d.at(0);
    }
    return b.toLower();
}

// Every letter of code page 1252 grouped by its base letter: the characters a non-spacing search
// lets stand for each other. Only groups of more than one letter are kept.
const QHash<QChar, QString> &accentGroups()
{
    static const QHash<QChar, QString> groups = [] {
        QHash<QChar, QString> all;
        for (int b = 0x20; b < 0x100; ++b) {
            const QChar c = cp1252::decodeByte(static_cast<unsigned char>(b));
            if (!c.isLetter())
                continue;
            all[baseLetter(c)] += c;
        }
        QHash<QChar, QString> kept;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (it.value().size() > 1)
                kept.insert(it.key(), it.value());
        return kept;
    }();
    return groups;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QRegularExpression SearchPattern(const QString &text, SearchOptions options)
{
    QString body;
    if (options.testFlag(SearchOption::RegularExpression)) {
        body = text;
    } else {
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (options.testFlag(SearchOption::CompressSpace) && isBlank(c)) {
                while (i + 1 < text.size() && isBlank(text.at(i + 1)))
                    ++i;
                body += QStringLiteral("[ \\t]+");
                continue;
            }
            if (options.testFlag(SearchOption::NonSpacing) && c.isLetter()) {
                const auto it = accentGroups().constFind(baseLetter(c));
                if (it != accentGroups().constEnd()) {
                    // With the case option only the letters of the typed letter's case.
                    QString group;
                    for (QChar v : it.value())
                        if (!options.testFlag(SearchOption::MatchCase) || v.isUpper() == c.isUpper())
                            group += v;
                    body += QLatin1Char('[') + QRegularExpression::escape(group) + QLatin1Char(']');
                    continue;
                }
            }
            body += QRegularExpression::escape(QString(c));
        }
        if (options.testFlag(SearchOption::WholeWord))
            body = QStringLiteral("(?<!\\w)(?:") + body + QStringLiteral(")(?!\\w)");
    }
    QRegularExpression::PatternOptions po = QRegularExpression::UseUnicodePropertiesOption;
    if (!options.testFlag(SearchOption::MatchCase))
        po |= QRegularExpression::CaseInsensitiveOption;
    if (options.testFlag(SearchOption::RegularExpression))
        po |= QRegularExpression::MultilineOption;
    return QRegularExpression(body, po);
}

TextMatch FindInText(const QString &text, const QRegularExpression &pattern, int from, int scopeStart,
                     int scopeEnd, bool backwards)
{
    TextMatch found;
    if (!pattern.isValid() || pattern.pattern().isEmpty())
        return found;
    scopeStart = qBound(0, scopeStart, int(text.size()));
    scopeEnd = qBound(scopeStart, scopeEnd, int(text.size()));
    from = qBound(scopeStart, from, scopeEnd);
    // The scope is searched as a piece of its own, so a match never runs past its end.
    const QString scope = text.mid(scopeStart, scopeEnd - scopeStart);
    auto it = pattern.globalMatch(scope, backwards ? 0 : from - scopeStart);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength() == 0)
            continue;
        const int start = int(m.capturedStart()) + scopeStart;
        const int length = int(m.capturedLength());
        if (!backwards)
            return {start, length};
        if (start + length > from)
            break;
        found = {start, length};
    }
    return found;
}

QString ReplacementFor(const QString &text, const QRegularExpression &pattern, const TextMatch &match,
                       const QString &replacement, SearchOptions options)
{
    if (!options.testFlag(SearchOption::RegularExpression))
        return replacement;
    const QRegularExpressionMatch m =
        pattern.match(text.mid(match.start, match.length), 0, QRegularExpression::NormalMatch,
                      QRegularExpression::AnchorAtOffsetMatchOption);
    QString out;
    for (int i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        if (c == QLatin1Char('\\') && i + 1 < replacement.size() && replacement.at(i + 1).isDigit()) {
            out += m.captured(replacement.at(i + 1).digitValue());
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace editor
