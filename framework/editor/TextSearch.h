#pragma once
// SearchOptions, SearchPattern, FindInText, ReplacementFor (namespace editor): the search of a
// text: the pattern a search text and its options make, and the next match in a range of a text,
// forwards or backwards. The formula editor searches and replaces through these; they need no
// widget.
//
// Two options make the search text a regular expression of its own (when "regular expression" is
// not ticked): "compress spacing" lets any run of blanks in the text match any run of blanks, and
// "non-spacing" lets every letter match itself with or without an accent ("acao" finds "ação").

#include <QFlags>
#include <QRegularExpression>
#include <QString>

namespace editor {

enum class SearchOption {
    MatchCase = 0x001,
    WholeWord = 0x002,
    Backwards = 0x004,
    FromStart = 0x008,      // from the start of the scope (its end when backwards), not the caret
    SelectedOnly = 0x010,   // the scope is the selection, not the whole text
    NonSpacing = 0x020,     // letters match with or without accents
    CompressSpace = 0x040,  // a run of blanks matches any run of blanks
    RegularExpression = 0x080,
    Prompt = 0x100,         // ask before each replacement
    Replace = 0x200,
    ReplaceAll = 0x400,
};
Q_DECLARE_FLAGS(SearchOptions, SearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(SearchOptions)

// The expression that finds the text with the options. An invalid regular expression gives an
// invalid pattern (isValid() false, errorString() says why).
QRegularExpression SearchPattern(const QString &text, SearchOptions options);

struct TextMatch
{
    int start = -1;
    int length = 0;
    bool found() const { return start >= 0; }
    int end() const { return start + length; }
};

// The match nearest to `from` inside [scopeStart, scopeEnd): forwards the first one starting at
// or after `from`, backwards the last one ending at or before `from`. Empty matches are skipped.
TextMatch FindInText(const QString &text, const QRegularExpression &pattern, int from, int scopeStart,
                     int scopeEnd, bool backwards);

// The replacement for a match: with a regular expression, \0 .. \9 stand for the match and its
// groups; otherwise the text as it is.
QString ReplacementFor(const QString &text, const QRegularExpression &pattern, const TextMatch &match,
                       const QString &replacement, SearchOptions options);

} // namespace editor
