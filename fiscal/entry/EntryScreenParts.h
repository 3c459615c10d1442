#pragma once
// NumberingButtons, TwoDecimals, OncePerFields, NoteLineWriteErrors, SaveTellingLineError, MarkImportedRows,
// TrackTyping:
// pieces the entry screens share: the two "Autoincrementar Nota Fiscal." buttons, amounts shown
// with two decimals, the "Erro ao salvar impostos! " told after the save rolled back, and the
// imported documents marked in the search.

#include <QString>
#include <functional>

class MemoryDataSet;
class QLabel;
class QLineEdit;
class TDlgDefault;
class QToolButton;
class QWidget;
class TDetailQuery;

// The two buttons share one place: clicking one hides it and shows the other; numbering is on
// while the pressed-looking one (btnLancaPresa) shows.
struct NumberingButtons
{
    QToolButton *btnLancaSolta = nullptr;
    QToolButton *btnLancaPresa = nullptr;
    // A widget holding both, and the buttons wired to setOn.
    QWidget *Create(QWidget *parent, const std::function<void(bool)> &setOn);
    void Show(bool on);
};

// Amounts and rates of a grid's rows shown with two decimals, as typed; the amounts (every exact
// field but the rates IT_ALIQ... and the margin IT_TVA) are what the document states, held in
// cents whether typed or computed.
void TwoDecimals(MemoryDataSet &rows);
// What an open asks of a detail's fields (captions, decimals, the rules bound to them), done
// once per set of fields: a detail opens again at every new document with the same fields.
std::function<void(MemoryDataSet &)> OncePerFields(std::function<void(MemoryDataSet &)> work);

// A tax line that cannot be written leaves its message in lineError (the save then rolls back).
void NoteLineWriteErrors(TDetailQuery &lines, QString &lineError);
// Runs the save; when it failed on a tax line, tells "Erro ao salvar impostos! " with the
// database's text after the rollback, and ends silently.
void SaveTellingLineError(const std::function<void()> &save, QString &lineError);

// Imported documents (LA_IMPORTACAO "S") are written in blue in the search grid (in white when
// selected); the legend "Lançamentos Importados" under it turns white while the current result
// is imported. The person of each document found is shown by name. Returns the legend.
QLabel *MarkImportedRows(TDlgDefault &screen);
// The caption of a document, " [Lançamento Importado]" appended while it is an imported one.
QString ImportedCaption(const QString &caption, const MemoryDataSet &header);
// Keeps the screen's window title on ImportedCaption as its document changes.
void FollowImportedCaption(TDlgDefault &screen, const QString &caption);

// Whether the user typed into an edit since the last time this was asked: only edits by the
// user count, not the values the screen's rules show in it. TrackTyping starts the watch.
void TrackTyping(QLineEdit *edit);
bool TakeTyped(QLineEdit *edit);
