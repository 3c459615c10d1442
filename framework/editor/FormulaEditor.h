#pragma once
// FormulaEditor: the code editor of the formula language (the formula register and the assessment
// screen edit formulas in it): line numbers, Pascal highlighting, auto-indent, smart tabs with the
// tab characters kept, a right margin at column 120, a status bar with the caret ("%d : %d", line
// and column from 1) and the mode, a marked line (where a formula failed) that the next caret move
// clears, and search and replace with the options of the find dialog (FindDialog.h).

#include "framework/editor/TextSearch.h"

#include <QWidget>
#include <functional>

class QLabel;
class QsciScintilla;

class FormulaEditor : public QWidget
{
    Q_OBJECT
public:
    explicit FormulaEditor(QWidget *parent = nullptr);
    ~FormulaEditor() override;

    static constexpr int RightMargin = 120;
    // Scintilla keeps every step; the editor promises at least this many.
    static constexpr int UndoSteps = 32767;

    QsciScintilla *edit() const { return m_edit; }
    QLabel *labPosicao() const { return m_position; }
    QLabel *labModo() const { return m_mode; }

    // The whole text. setText starts afresh: nothing to undo, unchanged, caret at 1 : 1.
    QString text() const;
    void setText(const QString &text);
    bool isModified() const;
    void setModified(bool modified);
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    // The caret, line and column counted from 1 (tabs count to the next tab stop, as shown).
    int caretLine() const;
    int caretColumn() const;
    QString caretText() const;   // "%d : %d"
    void setCaret(int line, int column);

    // A line shown marked until the caret next moves (1-based; 0 none); the caret goes to the
    // line and column given.
    void markLine(int line, int column = 1);
    int markedLine() const { return m_markedLine; }
    void clearMarkedLine();

    bool hasSelection() const;
    QString selectedText() const;
    // The word the caret stands in (between its start and end), or "".
    QString wordAtCaret() const;
    // Selection by character offsets of text().
    void select(int start, int length);
    int selectionStart() const;
    int selectionEnd() const;

    // Searches (and replaces) by the options: returns how many occurrences were found (replaced,
    // with Replace). Found text is selected. An invalid regular expression raises SysError.
    int search(const QString &find, const QString &replacement, editor::SearchOptions options);
    // Asked before each replacement when the options hold Prompt: MessageBoxProvider's Yes, No
    // or Cancel. The default asks through the message boxes.
    std::function<int(const QString &found)> promptReplace;

signals:
    // The user changed the text (not setText).
    void textEdited();
    void caretMoved(int line, int column);

private:
    int bytePos(int charOffset) const;
    int charOffset(int bytePos) const;
    void replaceRange(int start, int length, const QString &with);
    void updateStatus();

    QsciScintilla *m_edit;
    QLabel *m_position;
    QLabel *m_mode;
    int m_markedLine = 0;
    long m_markedPos = -1;   // the caret when the line was marked
    bool m_loading = false;
};
