#include "framework/editor/FormulaEditor.h"

#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kMarkMarker = 1;

} // namespace

FormulaEditor::FormulaEditor(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editSourceCode"));
    m_edit = new QsciScintilla(this);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->setUtf8(true);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    auto *lexer = new QsciLexerPascal(m_edit);
    lexer->setDefaultFont(font);
    lexer->setFont(font);
    m_edit->setLexer(lexer);

    m_edit->setMarginType(0, QsciScintilla::NumberMargin);
    m_edit->setMarginLineNumbers(0, true);
    m_edit->setMarginWidth(0, QStringLiteral("00000"));
    m_edit->setMarginWidth(1, 14);
    m_edit->setMarginSensitivity(1, false);
    m_edit->markerDefine(QsciScintilla::Background, kMarkMarker);
    m_edit->setMarkerBackgroundColor(QColor(255, 200, 200), kMarkMarker);

    m_edit->setAutoIndent(true);
    m_edit->setIndentationsUseTabs(true);   // tab characters are kept as typed
    m_edit->setTabWidth(4);
    m_edit->setTabIndents(true);            // smart tabs: Tab at the indent indents
    m_edit->setBackspaceUnindents(true);
    m_edit->setEdgeMode(QsciScintilla::EdgeLine);
    m_edit->setEdgeColumn(RightMargin);
    m_edit->setEdgeColor(QColor(0xC0, 0xC0, 0xC0));
    m_edit->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    m_edit->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);

    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    m_position = new QLabel(status);
    m_position->setObjectName(QStringLiteral("labPosicao"));
    m_position->setMinimumWidth(90);
    m_position->setFrameShape(QFrame::Panel);
    m_position->setFrameShadow(QFrame::Sunken);
    m_mode = new QLabel(QStringLiteral("Insert"), status);
    m_mode->setObjectName(QStringLiteral("labModo"));
    m_mode->setMinimumWidth(70);
    m_mode->setFrameShape(QFrame::Panel);
    m_mode->setFrameShadow(QFrame::Sunken);
    auto *sl = new QHBoxLayout(status);
    sl->setContentsMargins(2, 1, 2, 1);
    sl->setSpacing(2);
    sl->addWidget(m_position);
    sl->addWidget(m_mode);
    sl->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(status);

    connect(m_edit, &QsciScintilla::cursorPositionChanged, this, [this](int, int) {
        // The editor tells of a caret move after the fact; the move that put the caret on the
        // marked line is not one that clears it.
        if (m_markedLine && m_edit->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) != m_markedPos)
            clearMarkedLine();
        updateStatus();
        emit caretMoved(caretLine(), caretColumn());
    });
    connect(m_edit, &QsciScintilla::textChanged, this, [this] {
        if (!m_loading)
            emit textEdited();
    });
    promptReplace = [](const QString &found) {
        return ConfirmCancel(QStringLiteral("Sobrepor esta ocorrência de '%1' ?").arg(found));
    };
    updateStatus();
}

FormulaEditor::~FormulaEditor() = default;

QString FormulaEditor::text() const
{
    return m_edit->text();
}

void FormulaEditor::setText(const QString &text)
{
    m_loading = true;
    m_edit->setText(text);
    m_loading = false;
    m_edit->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    m_edit->setModified(false);
    clearMarkedLine();
    m_edit->setCursorPosition(0, 0);
    updateStatus();
}

bool FormulaEditor::isModified() const
{
    return m_edit->isModified();
}

void FormulaEditor::setModified(bool modified)
{
    m_edit->setModified(modified);
}

void FormulaEditor::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
}

bool FormulaEditor::isReadOnly() const
{
    return m_edit->isReadOnly();
}

int FormulaEditor::caretLine() const
{
    const long pos = m_edit->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    return int(m_edit->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos)) + 1;
}

int FormulaEditor::caretColumn() const
{
    const long pos = m_edit->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    return int(m_edit->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, pos)) + 1;
}

QString FormulaEditor::caretText() const
{
    return QString::asprintf("%d : %d", caretLine(), caretColumn());
}

void FormulaEditor::setCaret(int line, int column)
{
    const long pos = m_edit->SendScintilla(QsciScintillaBase::SCI_FINDCOLUMN, qMax(0, line - 1), qMax(0, column - 1));
    m_edit->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, pos);
    if (m_markedLine && pos != m_markedPos)
        clearMarkedLine();
    updateStatus();
}

void FormulaEditor::markLine(int line, int column)
{
    if (line < 1)
        return;
    setCaret(line, column);
    clearMarkedLine();
    m_edit->markerAdd(line - 1, kMarkMarker);
    m_markedLine = line;
    m_markedPos = m_edit->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
}

void FormulaEditor::clearMarkedLine()
{
    if (m_markedLine)
        m_edit->markerDeleteAll(kMarkMarker);
    m_markedLine = 0;
}

bool FormulaEditor::hasSelection() const
{
    return m_edit->hasSelectedText();
}

QString FormulaEditor::selectedText() const
{
    return m_edit->selectedText();
}

QString FormulaEditor::wordAtCaret() const
{
    const QString all = text();
    const int caret = charOffset(int(m_edit->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)));
    auto isWord = [&](int i) { return i >= 0 && i < all.size() && (all.at(i).isLetterOrNumber() || all.at(i) == QLatin1Char('_')); };
    int start = caret;
    while (isWord(start - 1))
        --start;
    int end = caret;
    while (isWord(end))
        ++end;
    return all.mid(start, end - start);
}

void FormulaEditor::select(int start, int length)
{
    m_edit->SendScintilla(QsciScintillaBase::SCI_SETSEL, bytePos(start), bytePos(start + length));
}

int FormulaEditor::selectionStart() const
{
    return charOffset(int(m_edit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)));
}

int FormulaEditor::selectionEnd() const
{
    return charOffset(int(m_edit->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)));
}

int FormulaEditor::bytePos(int offset) const
{
    return int(text().left(offset).toUtf8().size());
}

int FormulaEditor::charOffset(int pos) const
{
    return int(QString::fromUtf8(text().toUtf8().left(pos)).size());
}

void FormulaEditor::replaceRange(int start, int length, const QString &with)
{
    const QByteArray bytes = with.toUtf8();
    m_edit->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, bytePos(start), bytePos(start + length));
    m_edit->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, bytes.size(), bytes.constData());
}

int FormulaEditor::search(const QString &find, const QString &replacement, editor::SearchOptions options)
{
    using editor::SearchOption;
    const QRegularExpression pattern = editor::SearchPattern(find, options);
    if (!pattern.isValid())
        RaiseSysError(QStringLiteral("Expressão regular inválida: %1").arg(pattern.errorString()));
    const bool backwards = options.testFlag(SearchOption::Backwards);
    QString all = text();
    int scopeStart = 0;
    int scopeEnd = int(all.size());
    if (options.testFlag(SearchOption::SelectedOnly) && hasSelection()) {
        scopeStart = selectionStart();
        scopeEnd = selectionEnd();
    }
    int pos;
    if (options.testFlag(SearchOption::FromStart))
        pos = backwards ? scopeEnd : scopeStart;
    else
        pos = backwards ? selectionStart() : selectionEnd();

    const bool replace = options.testFlag(SearchOption::Replace) || options.testFlag(SearchOption::ReplaceAll);
    const bool all_ = options.testFlag(SearchOption::ReplaceAll);
    int found = 0;
    m_edit->beginUndoAction();
    try {
        for (;;) {
            const editor::TextMatch m = editor::FindInText(all, pattern, pos, scopeStart, scopeEnd, backwards);
            if (!m.found())
                break;
            ++found;
            select(m.start, m.length);
            if (!replace) {
                break;
            }
            int answer = MessageBoxProvider::Yes;
            if (options.testFlag(SearchOption::Prompt) && promptReplace)
                answer = promptReplace(all.mid(m.start, m.length));
            if (answer == MessageBoxProvider::Cancel)
                break;
            int next = backwards ? m.start : m.end();
            if (answer == MessageBoxProvider::Yes) {
                const QString with = editor::ReplacementFor(all, pattern, m, replacement, options);
                replaceRange(m.start, m.length, with);
                all = text();
                scopeEnd += int(with.size()) - m.length;
                select(m.start, int(with.size()));
                next = backwards ? m.start : m.start + int(with.size());
            }
            if (!all_)
                break;
            pos = next;
        }
    } catch (...) {
        m_edit->endUndoAction();
        throw;
    }
    m_edit->endUndoAction();
    return found;
}

void FormulaEditor::updateStatus()
{
    m_position->setText(caretText());
    m_mode->setText(m_edit->overwriteMode() ? QStringLiteral("Overwrite") : QStringLiteral("Insert"));
}
