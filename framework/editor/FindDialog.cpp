#include "framework/editor/FindDialog.h"

#include "framework/editor/FormulaEditor.h"
#include "framework/routines/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

TSyntaxFindDialog *s_instance = nullptr;

void freeInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

QGroupBox *group(const QString &title, std::initializer_list<QWidget *> items, QWidget *parent)
{
    auto *g = new QGroupBox(title, parent);
    auto *l = new QVBoxLayout(g);
    l->setContentsMargins(8, 4, 8, 6);
    l->setSpacing(2);
    for (QWidget *w : items) {
        w->setParent(g);
        l->addWidget(w);
    }
    return g;
}

} // namespace

std::function<int(TSyntaxFindDialog &)> TSyntaxFindDialog::ShowModal = [](TSyntaxFindDialog &d) { return d.exec(); };

TSyntaxFindDialog &TSyntaxFindDialog::Instance()
{
    if (!s_instance) {
        s_instance = new TSyntaxFindDialog(nullptr);
        // Freed with the application, after every screen that used it.
        qAddPostRoutine(freeInstance);
    }
    return *s_instance;
}

TSyntaxFindDialog::TSyntaxFindDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SyntaxFindDialog"));
    setWindowTitle(QStringLiteral("Pesquisa"));

    FindTextLabel = new QLabel(QStringLiteral("Pesquisar :"), this);
    FindTextComboBox = new QComboBox(this);
    FindTextComboBox->setObjectName(QStringLiteral("FindTextComboBox"));
    FindTextComboBox->setEditable(true);
    FindTextComboBox->setInsertPolicy(QComboBox::NoInsert);
    FindTextComboBox->setMinimumWidth(320);
    FindTextLabel->setBuddy(FindTextComboBox);
    NewTextLabel = new QLabel(QStringLiteral("Sobrepor :"), this);
    NewTextComboBox = new QComboBox(this);
    NewTextComboBox->setObjectName(QStringLiteral("NewTextComboBox"));
    NewTextComboBox->setEditable(true);
    NewTextComboBox->setInsertPolicy(QComboBox::NoInsert);
    NewTextLabel->setBuddy(NewTextComboBox);

    CaseCheckBox = new QCheckBox(QStringLiteral("&Distinguir maiscúlas de minuscúlas"));
    WholeWordCheckBox = new QCheckBox(QStringLiteral("&Somente palaras interias"));
    NonSpacingCheckBox = new QCheckBox(QStringLiteral("&Ignorar caracter diferente de espaço"));
    CompressCheckBox = new QCheckBox(QStringLiteral("Comprimir espaça&mento"));
    PromptCheckBox = new QCheckBox(QStringLiteral("Perg&untar antes de sobrepor"));
    RECheckBox = new QCheckBox(QStringLiteral("Expressão &regular"));
    ForwardRadioButton = new QRadioButton(QStringLiteral("Pesquisar a&baixo"));
    BackwardRadioButton = new QRadioButton(QStringLiteral("Pesquisar a&cima"));
    GlobalRadioButton = new QRadioButton(QStringLiteral("&Global"));
    SelectedRadioButton = new QRadioButton(QStringLiteral("T&exto selecionado"));
    FromCursorRadioButton = new QRadioButton(QStringLiteral("&A partir do cursor"));
    HomeRadioButton = new QRadioButton(QStringLiteral("D&o ínicio do código"));
    SearchRadioButton = new QRadioButton(QStringLiteral("Somente pesquisar"));
    ReplaceRadioButton = new QRadioButton(QStringLiteral("Pesquisar e sobrepor"));
    ForwardRadioButton->setChecked(true);
    GlobalRadioButton->setChecked(true);
    HomeRadioButton->setChecked(true);
    SearchRadioButton->setChecked(true);

    auto *options = group(QStringLiteral("Opções"), {CaseCheckBox, WholeWordCheckBox, NonSpacingCheckBox,
                                                    CompressCheckBox, PromptCheckBox, RECheckBox}, this);
    auto *direction = group(QStringLiteral("Direção"), {ForwardRadioButton, BackwardRadioButton}, this);
    auto *scope = group(QStringLiteral(" Scope: "), {GlobalRadioButton, SelectedRadioButton}, this);
    auto *origin = group(QStringLiteral("Origem"), {FromCursorRadioButton, HomeRadioButton}, this);
    auto *operation = group(QStringLiteral("Operação"), {SearchRadioButton, ReplaceRadioButton}, this);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    AllButton = new QPushButton(QStringLiteral("Sobrepor &tudo"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancelar"), this);

    auto *texts = new QGridLayout;
    texts->addWidget(FindTextLabel, 0, 0);
    texts->addWidget(FindTextComboBox, 0, 1);
    texts->addWidget(NewTextLabel, 1, 0);
    texts->addWidget(NewTextComboBox, 1, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(direction);
    right->addWidget(scope);
    right->addWidget(origin);
    auto *middle = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(options);
    left->addWidget(operation);
    left->addStretch(1);
    middle->addLayout(left, 1);
    middle->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(AllButton);
    buttons->addWidget(CancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(texts);
    layout->addLayout(middle);
    layout->addLayout(buttons);

    connect(SearchRadioButton, &QRadioButton::clicked, this, &TSyntaxFindDialog::ApplyReplaceRule);
    connect(ReplaceRadioButton, &QRadioButton::clicked, this, &TSyntaxFindDialog::ApplyReplaceRule);
    connect(FindTextComboBox, &QComboBox::editTextChanged, this, &TSyntaxFindDialog::ApplyOkRule);
    connect(RECheckBox, &QCheckBox::clicked, this, &TSyntaxFindDialog::ApplyRegularExpressionRule);
    connect(NonSpacingCheckBox, &QCheckBox::clicked, this, &TSyntaxFindDialog::ApplyRegularExpressionRule);
    connect(OKButton, &QPushButton::clicked, this, [this] { closeWith(Ok); });
    connect(AllButton, &QPushButton::clicked, this, [this] { closeWith(ReplaceAll); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    ApplyReplaceRule();
    ApplyOkRule();
    ApplyRegularExpressionRule();
}

TSyntaxFindDialog::~TSyntaxFindDialog()
{
    if (s_instance == this)
        s_instance = nullptr;
}

QString TSyntaxFindDialog::FindText() const
{
    return FindTextComboBox->currentText();
}

void TSyntaxFindDialog::SetFindText(const QString &text)
{
    FindTextComboBox->setEditText(text);
    ApplyOkRule();
}

QString TSyntaxFindDialog::NewText() const
{
    return NewTextComboBox->currentText();
}

QStringList TSyntaxFindDialog::History() const
{
    QStringList items;
    for (int i = 0; i < FindTextComboBox->count(); ++i)
        items << FindTextComboBox->itemText(i);
    return items;
}

editor::SearchOptions TSyntaxFindDialog::Options(bool replaceAll) const
{
    using editor::SearchOption;
    editor::SearchOptions o;
    auto on = [](const QAbstractButton *b) { return b->isEnabled() && b->isChecked(); };
    if (on(CaseCheckBox))
        o |= SearchOption::MatchCase;
    if (on(WholeWordCheckBox))
        o |= SearchOption::WholeWord;
    if (on(BackwardRadioButton))
        o |= SearchOption::Backwards;
    if (on(HomeRadioButton))
        o |= SearchOption::FromStart;
    if (on(SelectedRadioButton))
        o |= SearchOption::SelectedOnly;
    if (on(NonSpacingCheckBox))
        o |= SearchOption::NonSpacing;
    if (on(CompressCheckBox))
        o |= SearchOption::CompressSpace;
    if (on(RECheckBox))
        o |= SearchOption::RegularExpression;
    if (on(PromptCheckBox))
        o |= SearchOption::Prompt;
    if (ReplaceRadioButton->isChecked()) {
        o |= SearchOption::Replace;
        if (replaceAll)
            o |= SearchOption::ReplaceAll;
    }
    return o;
}

void TSyntaxFindDialog::ApplyReplaceRule()
{
    const bool replace = ReplaceRadioButton->isChecked();
    NewTextComboBox->setEnabled(replace);
    NewTextLabel->setEnabled(replace);
    AllButton->setEnabled(replace && OKButton->isEnabled());
    PromptCheckBox->setEnabled(replace);
}

void TSyntaxFindDialog::ApplyOkRule()
{
    OKButton->setEnabled(!FindText().isEmpty());
    AllButton->setEnabled(OKButton->isEnabled() && ReplaceRadioButton->isChecked());
}

void TSyntaxFindDialog::ApplyRegularExpressionRule()
{
    // A regular expression says by itself where it matches: spacing, whole words and the
    // direction are its own matter.
    const bool plain = !RECheckBox->isChecked();
    CompressCheckBox->setEnabled(plain);
    WholeWordCheckBox->setEnabled(plain);
    ForwardRadioButton->setEnabled(plain);
    BackwardRadioButton->setEnabled(plain);
}

void TSyntaxFindDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    ApplyReplaceRule();
    ApplyOkRule();
    FindTextComboBox->setFocus();
    FindTextComboBox->lineEdit()->selectAll();
}

void TSyntaxFindDialog::remember()
{
    const QString text = FindText();
    if (text.isEmpty())
        return;
    const int at = FindTextComboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        FindTextComboBox->removeItem(at);
    FindTextComboBox->insertItem(0, text);
    FindTextComboBox->setCurrentIndex(0);
}

void TSyntaxFindDialog::closeWith(int result)
{
    remember();
    done(result);
}

// ---------------------------------------------------------------------------------------

FormulaSearch::FormulaSearch(FormulaEditor *editor) : m_editor(editor) {}

void FormulaSearch::Find(bool replace)
{
    TSyntaxFindDialog &d = TSyntaxFindDialog::Instance();
    (replace ? d.ReplaceRadioButton : d.SearchRadioButton)->setChecked(true);
    if (m_editor->hasSelection()) {
        d.SetFindText(m_editor->selectedText());
        d.SelectedRadioButton->setChecked(true);
    } else {
        d.GlobalRadioButton->setChecked(true);
        const QString word = m_editor->wordAtCaret();
        if (!word.isEmpty())
            d.SetFindText(word);
    }
    d.ApplyReplaceRule();
    d.ApplyOkRule();
    const int result = TSyntaxFindDialog::ShowModal(d);
    if (result == TSyntaxFindDialog::Cancelled)
        return;
    SearchOptions = d.Options(result == TSyntaxFindDialog::ReplaceAll);
    run(d.FindText(), d.NewText(), SearchOptions);
}

void FormulaSearch::FindAgain()
{
    TSyntaxFindDialog &d = TSyntaxFindDialog::Instance();
    if (d.FindText().isEmpty()) {
        Find(false);
        return;
    }
    editor::SearchOptions o = SearchOptions;
    o &= ~editor::SearchOptions(editor::SearchOption::FromStart);
    o &= ~editor::SearchOptions(editor::SearchOption::SelectedOnly);
    run(d.FindText(), d.NewText(), o);
}

void FormulaSearch::run(const QString &find, const QString &replacement, editor::SearchOptions options)
{
    if (m_editor->search(find, replacement, options) == 0)
        ShowInfo(QStringLiteral("Nenhuma ocorrência de '") + find + QStringLiteral("' foi encontrada."));
}
