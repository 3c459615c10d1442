// The formula editor and its find dialog: the editor's settings and status bar, the marked line,
// the search options as the editor applies them (accents, blanks, whole words, direction,
// selection, regular expressions, replacements with and without asking), and the dialog's rules,
// history and the search actions of a screen.

#include "framework/editor/FindDialog.h"
#include "framework/editor/FormulaEditor.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"
#include "tests/support/QtPrinters.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using editor::SearchOption;
using editor::SearchOptions;


namespace {

const QString kFormula = QStringLiteral(
    "begin\n"
    "\tvDebito := Apuracao.Valor_Imposto(mvSaida);\n"
    "\tvCredito := Apuracao.Valor_Imposto(mvEntrada); { crédito   das entradas }\n"
    "\tApuracao.Valor := vDebito - vCredito; // atenção\n"
    "end.\n");

} // namespace

TEST(FormulaEditor, SettingsStatusBarAndMarkedLine)
{
    FormulaEditor e;
    e.setText(kFormula);
    QsciScintilla *s = e.edit();
    EXPECT_EQ(s->edgeColumn(), FormulaEditor::RightMargin);
    EXPECT_EQ(s->edgeMode(), QsciScintilla::EdgeLine);
    EXPECT_TRUE(s->indentationsUseTabs());
    EXPECT_TRUE(s->autoIndent());
    EXPECT_TRUE(s->marginLineNumbers(0));
    EXPECT_FALSE(e.isModified());
    EXPECT_EQ(e.labPosicao()->text(), QStringLiteral("1 : 1"));
    EXPECT_EQ(e.labModo()->text(), QStringLiteral("Insert"));

    // Column counts the tab to its stop, as the line is shown.
    e.setCaret(2, 5);
    EXPECT_EQ(e.caretLine(), 2);
    EXPECT_EQ(e.labPosicao()->text(), e.caretText());

    e.markLine(4, 2);
    EXPECT_EQ(e.markedLine(), 4);
    EXPECT_EQ(e.caretLine(), 4);
    e.setCaret(1, 1);
    EXPECT_EQ(e.markedLine(), 0);
    EXPECT_EQ(e.labPosicao()->text(), QStringLiteral("1 : 1"));

    bool edited = false;
    QObject::connect(&e, &FormulaEditor::textEdited, [&] { edited = true; });
    e.setText(QStringLiteral("x"));
    EXPECT_FALSE(edited);
    s->insert(QStringLiteral("y"));
    EXPECT_TRUE(edited);
    EXPECT_TRUE(e.isModified());

    e.resize(700, 220);
    e.setText(kFormula);
    e.markLine(4, 2);
    EXPECT_TRUE(SaveScreenshot(&e, QStringLiteral("formula_editor.png")));
}

TEST(FormulaEditor, SearchOptionsTable)
{
    const struct
    {
        const char *find;
        SearchOptions options;
        const char *expected;   // the text selected, "" when nothing is found
    } cases[] = {
        {"vdebito", {}, "vDebito"},
        {"vdebito", SearchOption::MatchCase, ""},
        {"atencao", {}, ""},
        {"atencao", SearchOption::NonSpacing, "atenção"},
        {"ATENCAO", SearchOption::NonSpacing, "atenção"},
        {"ATENCAO", SearchOption::NonSpacing | SearchOption::MatchCase, ""},
        {"credito das", {}, ""},
        {"crédito das", SearchOption::CompressSpace, "crédito   das"},
        {"credito das", SearchOption::CompressSpace | SearchOption::NonSpacing, "crédito   das"},
        {"Valor", SearchOption::WholeWord, "Valor"},
        {"Valor_Imposto\\((mv\\w+)\\)", SearchOption::RegularExpression, "Valor_Imposto(mvSaida)"},
    };
    FormulaEditor e;
    for (const auto &c : cases) {
        e.setText(kFormula);
        const int found = e.search(QString::fromUtf8(c.find), QString(), c.options | SearchOption::FromStart);
        const QString expected = QString::fromUtf8(c.expected);
        EXPECT_EQ(found, expected.isEmpty() ? 0 : 1) << c.find;
        EXPECT_EQ(e.hasSelection() ? e.selectedText() : QString(), expected) << c.find;
    }
    // Whole words: "Valor" inside "Valor_Imposto" is not a word of its own.
    e.setText(kFormula);
    e.search(QStringLiteral("Valor"), QString(), SearchOption::WholeWord | SearchOption::FromStart);
    EXPECT_EQ(e.caretLine(), 4);
}

TEST(FormulaEditor, DirectionCaretAndSelectionScope)
{
    FormulaEditor e;
    e.setText(kFormula);
    // From the caret forwards, then on from the found text.
    EXPECT_EQ(e.search(QStringLiteral("Apuracao"), QString(), SearchOption::FromStart), 1);
    EXPECT_EQ(e.caretLine(), 2);
    EXPECT_EQ(e.search(QStringLiteral("Apuracao"), QString(), {}), 1);
    EXPECT_EQ(e.caretLine(), 3);
    // Backwards from the caret.
    EXPECT_EQ(e.search(QStringLiteral("Apuracao"), QString(), SearchOption::Backwards), 1);
    EXPECT_EQ(e.caretLine(), 2);
    // Backwards from the end.
    EXPECT_EQ(e.search(QStringLiteral("Apuracao"), QString(), SearchOption::Backwards | SearchOption::FromStart), 1);
    EXPECT_EQ(e.caretLine(), 4);
    // Only inside the selection: line 3 holds "mvEntrada" but not "mvSaida".
    const int line3 = int(kFormula.indexOf(QStringLiteral("\tvCredito")));
    const int line4 = int(kFormula.indexOf(QStringLiteral("\tApuracao.Valor :=")));
    e.select(line3, line4 - line3);
    EXPECT_EQ(e.search(QStringLiteral("mvSaida"), QString(), SearchOption::SelectedOnly | SearchOption::FromStart), 0);
    e.select(line3, line4 - line3);
    EXPECT_EQ(e.search(QStringLiteral("mvEntrada"), QString(), SearchOption::SelectedOnly | SearchOption::FromStart), 1);
}

TEST(FormulaEditor, ReplaceOneAllAndAsked)
{
    FormulaEditor e;
    e.setText(kFormula);
    const SearchOptions all = SearchOption::Replace | SearchOption::ReplaceAll | SearchOption::FromStart;
    EXPECT_EQ(e.search(QStringLiteral("Apuracao"), QStringLiteral("Apu"), all), 3);
    EXPECT_EQ(e.text().count(QStringLiteral("Apu.")), 3);
    EXPECT_FALSE(e.text().contains(QStringLiteral("Apuracao")));
    // One undo step takes the whole replacement back.
    e.edit()->undo();
    EXPECT_EQ(e.text(), kFormula);

    // Asked each time: yes, no, cancel.
    QList<int> answers = {MessageBoxProvider::Yes, MessageBoxProvider::No, MessageBoxProvider::Cancel};
    QStringList asked;
    e.promptReplace = [&](const QString &found) {
        asked << found;
        return answers.takeFirst();
    };
    e.search(QStringLiteral("apuracao"), QStringLiteral("X"), all | SearchOption::Prompt);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(e.text().count(QStringLiteral("X.")), 1);
    EXPECT_EQ(e.text().count(QStringLiteral("Apuracao")), 2);

    // A regular expression's groups in the replacement.
    e.setText(kFormula);
    e.search(QStringLiteral("Valor_Imposto\\((mv\\w+)\\)"), QStringLiteral("Valor_Base(\\1)"),
             all | SearchOption::RegularExpression);
    EXPECT_TRUE(e.text().contains(QStringLiteral("Valor_Base(mvSaida)")));
    EXPECT_TRUE(e.text().contains(QStringLiteral("Valor_Base(mvEntrada)")));

    // Replace alone replaces the first occurrence only.
    e.setText(kFormula);
    EXPECT_EQ(e.search(QStringLiteral("Apuracao"), QStringLiteral("A"), SearchOption::Replace | SearchOption::FromStart), 1);
    EXPECT_EQ(e.text().count(QStringLiteral("Apuracao")), 2);
}

// ------------------------------------------------------------------------------ dialog

class FindDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        d = &TSyntaxFindDialog::Instance();
        d->FindTextComboBox->clear();
        d->SetFindText(QString());
        for (QCheckBox *c : {d->CaseCheckBox, d->WholeWordCheckBox, d->NonSpacingCheckBox, d->CompressCheckBox,
                             d->PromptCheckBox, d->RECheckBox})
            c->setChecked(false);
        d->ForwardRadioButton->setChecked(true);
        d->HomeRadioButton->setChecked(true);
        d->ApplyRegularExpressionRule();
    }

    TSyntaxFindDialog *d = nullptr;
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
};

TEST_F(FindDialogTest, OneInstanceForTheRun)
{
    EXPECT_EQ(&TSyntaxFindDialog::Instance(), d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Pesquisa"));
}

TEST_F(FindDialogTest, TicksGiveTheOptions)
{
    d->ReplaceRadioButton->setChecked(true);
    d->ApplyReplaceRule();
    const struct
    {
        QAbstractButton *tick;
        SearchOption option;
    } rows[] = {
        {d->CaseCheckBox, SearchOption::MatchCase},       {d->WholeWordCheckBox, SearchOption::WholeWord},
        {d->BackwardRadioButton, SearchOption::Backwards}, {d->SelectedRadioButton, SearchOption::SelectedOnly},
        {d->NonSpacingCheckBox, SearchOption::NonSpacing}, {d->CompressCheckBox, SearchOption::CompressSpace},
        {d->RECheckBox, SearchOption::RegularExpression},  {d->PromptCheckBox, SearchOption::Prompt},
    };
    const SearchOptions base = SearchOption::FromStart | SearchOption::Replace;
    for (const auto &r : rows) {
        r.tick->setChecked(true);
        EXPECT_EQ(d->Options(false), base | r.option) << r.tick->text().toStdString();
        r.tick->setChecked(false);
        d->ForwardRadioButton->setChecked(true);
        d->GlobalRadioButton->setChecked(true);
    }
    EXPECT_EQ(d->Options(true), base | SearchOption::ReplaceAll);
    d->FromCursorRadioButton->setChecked(true);
    d->SearchRadioButton->setChecked(true);
    EXPECT_EQ(d->Options(true), SearchOptions());
}

TEST_F(FindDialogTest, RulesOfTheDialog)
{
    // Replace rule.
    d->SearchRadioButton->setChecked(true);
    d->ApplyReplaceRule();
    EXPECT_FALSE(d->NewTextComboBox->isEnabled());
    EXPECT_FALSE(d->PromptCheckBox->isEnabled());
    EXPECT_FALSE(d->AllButton->isEnabled());
    // OK rule.
    EXPECT_FALSE(d->OKButton->isEnabled());
    d->SetFindText(QStringLiteral("Valor"));
    EXPECT_TRUE(d->OKButton->isEnabled());
    d->ReplaceRadioButton->click();
    EXPECT_TRUE(d->NewTextComboBox->isEnabled());
    EXPECT_TRUE(d->AllButton->isEnabled());
    // Regular-expression rule, undone when unticked.
    d->RECheckBox->click();
    for (QWidget *w : std::initializer_list<QWidget *>{d->CompressCheckBox, d->WholeWordCheckBox,
                                                       d->ForwardRadioButton, d->BackwardRadioButton})
        EXPECT_FALSE(w->isEnabled());
    d->RECheckBox->click();
    for (QWidget *w : std::initializer_list<QWidget *>{d->CompressCheckBox, d->WholeWordCheckBox,
                                                       d->ForwardRadioButton, d->BackwardRadioButton})
        EXPECT_TRUE(w->isEnabled());
    d->adjustSize();
    EXPECT_TRUE(SaveScreenshot(d, QStringLiteral("find_dialog.png")));
}

TEST_F(FindDialogTest, HistoryKeepsEachTextOnceAtTheTop)
{
    for (const char *t : {"Valor", "Apuracao", "Valor"}) {
        d->SetFindText(QString::fromLatin1(t));
        d->OKButton->click();
    }
    EXPECT_EQ(d->History(), (QStringList{QStringLiteral("Valor"), QStringLiteral("Apuracao")}));
}

TEST_F(FindDialogTest, SearchActionsOfAScreen)
{
    FormulaEditor e;
    e.setText(kFormula);
    FormulaSearch search(&e);

    // F3 before any search opens the dialog.
    int shown = 0;
    hooks.setFormulaFindDialog([&](TSyntaxFindDialog &dlg) {
        ++shown;
        EXPECT_TRUE(dlg.SearchRadioButton->isChecked());
        dlg.SetFindText(QStringLiteral("Apuracao"));
        return int(TSyntaxFindDialog::Ok);
    });
    search.FindAgain();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(e.caretLine(), 2);
    EXPECT_TRUE(search.SearchOptions.testFlag(SearchOption::FromStart));

    // F3 after a search from the start goes on from the caret.
    search.FindAgain();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(e.caretLine(), 3);
    search.FindAgain();
    EXPECT_EQ(e.caretLine(), 4);
    search.FindAgain();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Nenhuma ocorrência de 'Apuracao' foi encontrada.")});

    // The word under the caret becomes the text to find; Ctrl+R ticks replace.
    e.setCaret(2, 7);
    hooks.setFormulaFindDialog([&](TSyntaxFindDialog &dlg) {
        EXPECT_EQ(dlg.FindText(), QStringLiteral("vDebito"));
        EXPECT_TRUE(dlg.ReplaceRadioButton->isChecked());
        EXPECT_TRUE(dlg.GlobalRadioButton->isChecked());
        dlg.NewTextComboBox->setEditText(QStringLiteral("vDeb"));
        return int(TSyntaxFindDialog::ReplaceAll);
    });
    search.Find(true);
    EXPECT_EQ(e.text().count(QStringLiteral("vDeb ")), 2);
    EXPECT_FALSE(e.text().contains(QStringLiteral("vDebito")));

    // A selection becomes the text and the scope; Cancel searches nothing.
    e.select(int(e.text().indexOf(QStringLiteral("vCredito"))), 8);
    hooks.setFormulaFindDialog([&](TSyntaxFindDialog &dlg) {
        EXPECT_EQ(dlg.FindText(), QStringLiteral("vCredito"));
        EXPECT_TRUE(dlg.SelectedRadioButton->isChecked());
        return int(TSyntaxFindDialog::Cancelled);
    });
    const QString before = e.text();
    search.Find(false);
    EXPECT_EQ(e.text(), before);
    d->SearchRadioButton->setChecked(true);
}
