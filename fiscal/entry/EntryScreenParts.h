#pragma once
// NumberingButtons, TwoDecimals, NoteLineWriteErrors, SaveTellingLineError: pieces the sales
// and services screens share: the two "Autoincrementar Nota Fiscal." buttons, amounts shown
// with two decimals, and the "Erro ao salvar impostos! " told after the save rolled back.

#include <QString>
#include <functional>

class MemoryDataSet;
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

// Amounts and rates of a grid's rows shown with two decimals, as typed.
void TwoDecimals(MemoryDataSet &rows);

// A tax line that cannot be written leaves its message in lineError (the save then rolls back).
void NoteLineWriteErrors(TDetailQuery &lines, QString &lineError);
// Runs the save; when it failed on a tax line, tells "Erro ao salvar impostos! " with the
// database's text after the rollback, and ends silently.
void SaveTellingLineError(const std::function<void()> &save, QString &lineError);
