#pragma once
// TSyntaxFindDialog ("Pesquisa"): the search-and-replace dialog of the formula editor, one instance
// for the whole run so that its texts, history and ticks carry over from one search (and one
// screen) to the next. FormulaSearch: the three search actions of a screen (search, search and
// replace, search again) over its FormulaEditor, keeping the options of its last search.

#include "framework/editor/TextSearch.h"

#include <QDialog>
#include <functional>

class FormulaEditor;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TSyntaxFindDialog : public QDialog
{
    Q_OBJECT
public:
    // What closed the dialog: Cancelar, OK, or "Sobrepor &tudo".
    enum Result { Cancelled = QDialog::Rejected, Ok = QDialog::Accepted, ReplaceAll = 2 };

    // The run's dialog, made on first use and kept until the application ends.
    static TSyntaxFindDialog &Instance();
    // Shows the dialog modally and gives its Result; tests replace it so that nothing waits.
    static std::function<int(TSyntaxFindDialog &)> ShowModal;

    explicit TSyntaxFindDialog(QWidget *parent = nullptr);
    ~TSyntaxFindDialog() override;

    QComboBox *FindTextComboBox;   // "Pesquisar :", with the history
    QComboBox *NewTextComboBox;    // "Sobrepor :"
    QLabel *FindTextLabel;
    QLabel *NewTextLabel;
    QCheckBox *CaseCheckBox;
    QCheckBox *WholeWordCheckBox;
    QCheckBox *NonSpacingCheckBox;
    QCheckBox *CompressCheckBox;
    QCheckBox *PromptCheckBox;
    QCheckBox *RECheckBox;
    QRadioButton *ForwardRadioButton;
    QRadioButton *BackwardRadioButton;
    QRadioButton *GlobalRadioButton;
    QRadioButton *SelectedRadioButton;
    QRadioButton *FromCursorRadioButton;
    QRadioButton *HomeRadioButton;
    QRadioButton *SearchRadioButton;
    QRadioButton *ReplaceRadioButton;
    QPushButton *OKButton;
    QPushButton *AllButton;
    QPushButton *CancelButton;

    QString FindText() const;
    void SetFindText(const QString &text);
    QString NewText() const;
    QStringList History() const;

    // The options the ticks give; replaceAll when the dialog was closed with "Sobrepor &tudo".
    // Choices the dialog shows disabled do not count.
    editor::SearchOptions Options(bool replaceAll) const;

    // The dialog's rules (each also runs on the clicks and changes that concern it).
    void ApplyReplaceRule();
    void ApplyOkRule();
    void ApplyRegularExpressionRule();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void closeWith(int result);
    void remember();
};

class FormulaSearch
{
public:
    explicit FormulaSearch(FormulaEditor *editor);

    // act_Find (replace false) and act_FindReplace (replace true): the dialog, then the search.
    void Find(bool replace);
    // act_FindAgain: the last search again from the caret over the whole text; the dialog when
    // nothing was searched yet.
    void FindAgain();

    // The options of the last search.
    editor::SearchOptions SearchOptions;

private:
    void run(const QString &find, const QString &replacement, editor::SearchOptions options);
    FormulaEditor *m_editor;
};
