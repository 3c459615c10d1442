// The register screen over a small table, driven as a user drives it: the actions follow the
// rights and the record's state, the message window lists a refused save, ignorable messages
// can be let through, a save refreshes the look-ups of every open register screen.

#include "CadTesteScreen.h"

#include "framework/register/LocateDialog.h"
#include "framework/register/RecordFieldsPanel.h"
#include "framework/datamodule/ServiceEvent.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QComboBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace {

// Fixture that opens register screens with fixed rights and drives them through focus, key clicks
// and actions. Every rights object stays in accesses for the whole test, because each screen is
// handed only a raw pointer to its own.
class ScreenTest : public RegisterTest
{
protected:
    std::unique_ptr<TDlgCadTeste> open(int rights)
    {
        // The rights object is kept in a vector of unique_ptr, so its address stays valid when
        // later open calls make the vector grow.
        accesses.push_back(std::make_unique<FixedAccessRights>(rights));
        // Tests that change the rights after opening, such as the one that sends the refresh
        // service message, write through this pointer.
        access = accesses.back().get();
        auto s = std::make_unique<TDlgCadTeste>(access);
        // WA_DeleteOnClose is turned off so that close() leaves the widget to the unique_ptr that
        // owns it. Otherwise Qt would delete the screen on close and the unique_ptr would delete
        // it a second time.
        s->setAttribute(Qt::WA_DeleteOnClose, false);
        s->resize(760, 520);
        // The screen is shown and made the active window because keyboard focus only lands in the
        // active window. Both the key clicks and the focusWidget checks depend on that.
        s->show();
        s->activateWindow();
        QApplication::setActiveWindow(s.get());
        return s;
    }
    // Loads a stored record as a double click on the search grid does.
    void load(TDlgDefault &s, int id)
    {
        // The record is found by its key field and value, then copied into the screen's table,
        // giving the same state the search grid's double click leaves.
        s.LocateRecord({QStringLiteral("ID_CADTESTE")}, {id});
        s.CopyQueryToTable(true, true);
    }
    // Selects everything in the edit first, so the typed text replaces the old value rather than
    // adding to it. An empty text sends one Backspace to clear the selection, since keyClicks with
    // an empty string types nothing. The edit's commit runs after the text is in place.
    void type(FieldEdit *e, const QString &text)
    {
        e->setFocus();
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
        e->commit();
    }
    // Returns the message window's rows in display order; the list is empty when the window holds
    // no messages.
    QStringList listed(TDlgDefault &s)
    {
        QStringList l;
        for (int i = 0; i < s.ListViewErrors->count(); ++i)
            l << s.ListViewErrors->item(i)->text();
        return l;
    }
    // Owns every rights object created by open, so all screens of one test can keep their own
    // rights side by side.
    std::vector<std::unique_ptr<FixedAccessRights>> accesses;
    FixedAccessRights *access = nullptr;   // of the screen opened last
};

// Returns the display label of a field of the screen's main dataset, which the tests use as the
// plain caption without a required marker.
QString defTableLabel(TDlgDefault &s, const char *field)
{
    return s.defTable->fieldByName(QString::fromLatin1(field)).displayLabel();
}

// Enabled states of the six main actions; "neu" stands for the new action because "new" is a
// keyword.
struct ActionStates
{
    bool neu, edit, save, cancel, del, locate;
};

ActionStates statesOf(const TDlgDefault &s)
{
    return {s.acNew->isEnabled(), s.acEdit->isEnabled(), s.acSave->isEnabled(),
            s.acCancel->isEnabled(), s.acDelete->isEnabled(), s.acLocate->isEnabled()};
}

// Names the enabled actions in a fixed order, each followed by a space, or gives "none". For
// example, save and cancel on gives "save cancel ". Comparing these strings makes a failure show
// both sets in words.
std::string describe(const ActionStates &a)
{
    std::string d;
    for (auto [on, name] : {std::pair{a.neu, "new"}, {a.edit, "edit"}, {a.save, "save"}, {a.cancel, "cancel"},
                            {a.del, "delete"}, {a.locate, "locate"}})
        if (on)
            d += std::string(name) + " ";
    return d.empty() ? "none" : d;
}

// Only the branch's register showed which fields must be filled: every register marks the
// caption of a required field, wherever its label stands.
TEST_F(ScreenTest, RequiredFieldsAreMarkedOnTheirCaptions)
{
    // The screen is opened with rights 31, the same value the other full-rights tests use.
    auto s = open(31);
    auto *form = s->MainPage()->findChild<QFormLayout *>();
    ASSERT_TRUE(form);
    auto label = [&](const char *field) {
        // The caption is found through the form layout's label for the field's edit and cast to
        // QLabel; the test assumes each edit here has a QLabel beside it.
        return qobject_cast<QLabel *>(form->labelForField(s->edit(field)))->text();
    };
    const QString nome = defTableLabel(*s, "CT_NOME");
    // A required field keeps its dataset label with " *" appended, so "Nome" becomes "Nome *".
    EXPECT_EQ(label("CT_NOME"), nome + QStringLiteral(" *"));
    EXPECT_EQ(label("CT_CODIGO"), defTableLabel(*s, "CT_CODIGO"));   // not required
    // Done once: creating again marks nothing twice.
    s->MarkRequiredCaptions();
    EXPECT_EQ(label("CT_NOME"), nome + QStringLiteral(" *"));

    // Other layouts: a label with the control as buddy, the cell before it, the item before it.
    QWidget page;
    // Every widget and layout is created with the page as parent, so the page on the stack frees
    // them all when the test ends.
    auto *grid = new QGridLayout(&page);
    auto *byGrid = new QLineEdit(&page);
    auto *gridLabel = new QLabel(QStringLiteral("Razão:"), &page);
    // Case one: the label sits in the cell left of the control, in the same grid row.
    grid->addWidget(gridLabel, 0, 0);
    grid->addWidget(byGrid, 0, 1);
    auto *above = new QLineEdit(&page);
    auto *aboveLabel = new QLabel(QStringLiteral("Cidade"), &page);
    // Case two: the label sits in the cell directly above the control (row 1 over row 2, both in
    // column 2).
    grid->addWidget(aboveLabel, 1, 2);
    grid->addWidget(above, 2, 2);
    auto *buddy = new QLineEdit(&page);
    auto *buddyLabel = new QLabel(QStringLiteral("&Cep"), &page);
    // Case three: the buddy link alone must find the label, even though its cell (3,0) is far from
    // the control's (4,4).
    buddyLabel->setBuddy(buddy);
    grid->addWidget(buddyLabel, 3, 0);
    grid->addWidget(buddy, 4, 4);
    auto *alone = new QLineEdit(&page);
    // Case four: with no label before it, on its row or as its buddy, the control has no caption
    // and the lookup gives nullptr.
    grid->addWidget(alone, 5, 0);
    EXPECT_EQ(CaptionLabelOf(&page, byGrid), gridLabel);
    EXPECT_EQ(CaptionLabelOf(&page, above), aboveLabel);
    EXPECT_EQ(CaptionLabelOf(&page, buddy), buddyLabel);
    EXPECT_EQ(CaptionLabelOf(&page, alone), nullptr);
    // Case five: the label precedes the control inside a nested row layout, which is then placed
    // in the grid.
    auto *row = new QHBoxLayout;
    auto *rowLabel = new QLabel(QStringLiteral("UF"), &page);
    auto *inRow = new QLineEdit(&page);
    row->addWidget(rowLabel);
    row->addWidget(inRow);
    grid->addLayout(row, 6, 0);
    EXPECT_EQ(CaptionLabelOf(&page, inRow), rowLabel);
}

TEST_F(ScreenTest, ActionsFollowTheRightsAndTheRecordsState)
{
    // One stored record with id 1, used by every rights combination below.
    addRow(1, "Ana", "A1");
    using R = int;
    const R ins = accessright::Insert, ed = accessright::Edit, del = accessright::Delete, br = accessright::Browse;
    // Each single right is added to Browse on its own, and the full rights value 31 comes last. A
    // fresh screen is opened for every combination.
    for (R rights : {br, br | ins, br | ed, br | del, 31}) {
        // The trace names the rights value, so a failure shows which combination broke.
        SCOPED_TRACE("rights " + std::to_string(rights));
        auto s = open(rights);
        // The check compares the described states and also checks that the menu twins of new and
        // delete match the tool bar.
        auto expect = [&](const char *state, ActionStates want) {
            const ActionStates got = statesOf(*s);
            EXPECT_EQ(describe(got), describe(want)) << state;
            // The menu twins copy the tool bar's states.
            EXPECT_EQ(s->acNew2->isEnabled(), got.neu);
            EXPECT_EQ(s->acDelete2->isEnabled(), got.del);
        };
        // Auto-edit by typing is switched on exactly when the edit right is present.
        EXPECT_EQ(s->defDataSource->AutoEdit, bool(rights & ed));
        // With no record loaded, only New (if inserting is allowed) and Locate can be used.
        expect("empty", {bool(rights & ins), false, false, false, false, true});
        load(*s, 1);
        // A loaded record in browse opens Edit and Delete to the matching rights, while Save and
        // Cancel stay off.
        expect("browse", {bool(rights & ins), bool(rights & ed), false, false, bool(rights & del), true});
        if (rights & ed) {
            s->acEdit->trigger();
            // While editing or inserting, only Save and Cancel are on; every other action waits
            // until the record is posted or cancelled.
            expect("edit", {false, false, true, true, false, false});
            // Cancel returns to browse before the next state is checked.
            s->acCancel->trigger();
        }
        if (rights & ins) {
            s->acNew->trigger();
            expect("insert", {false, false, true, true, false, false});
            s->acCancel->trigger();
        }
        // Locate works as a toggle: the first trigger opens the search page in place of the main
        // tab, and the second brings the main tab back and hides the search page.
        s->acLocate->trigger();
        ASSERT_TRUE(s->Searching());
        expect("searching", {false, false, false, false, false, true});
        EXPECT_FALSE(s->PageControl->isTabVisible(s->PageControl->indexOf(s->tabMain)));
        s->acLocate->trigger();
        EXPECT_TRUE(s->PageControl->isTabVisible(s->PageControl->indexOf(s->tabMain)));
        EXPECT_FALSE(s->PageControl->isTabVisible(s->PageControl->indexOf(s->tabLocate)));
    }
}

TEST_F(ScreenTest, WithoutRightsNothingStartsAndTheDatasetRefusesToo)
{
    addRow(1, "Ana", "A1");
    // Browse only: the screen must refuse both typing and a direct insert on the dataset.
    auto s = open(accessright::Browse);
    load(*s, 1);
    // Typing into a browsed record starts no edit without the edit right.
    s->edit("CT_NOME")->setFocus();
    // A key typed into a browsed record must neither start an edit nor change the field.
    QTest::keyClicks(s->edit("CT_NOME"), "X");
    EXPECT_EQ(s->defTable->state(), DataSetState::Browse);
    EXPECT_EQ(s->defTable->fieldByName("CT_NOME").asString(), "Ana");
    // The dataset itself refuses the insert by throwing EsysDatabaseError. If no exception is
    // thrown, ADD_FAILURE marks the test as failed.
    try {
        s->defTable->insert();
        ADD_FAILURE() << "inserted without the right";
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), "Acesso negado !");
    }
    // Rights given later (service code 1350) are applied at once.
    access->Options = 31;
    EXPECT_EQ(SendServiceMessage(s.get(), SERVICE_REFRESH_ACCESS), 1u);
    EXPECT_TRUE(s->acEdit->isEnabled());
    EXPECT_TRUE(s->defDataSource->AutoEdit);
    EXPECT_EQ(SendServiceMessage(s.get(), 1352), 0u);
}

TEST(ChangeTime, TheLastChangeIsShownOnThe24HourClock)
{
    // The cases cover afternoon, the midnight hour, just past noon and a morning time with one
    // digit, so both zero padding and the 24-hour form are checked. For example, 00:30 must not
    // appear as 12:30.
    const struct { QTime time; const char *shown; } cases[] = {
        {{14, 5, 9}, "às 14:05:09"}, {{0, 30, 0}, "às 00:30:00"}, {{12, 0, 1}, "às 12:00:01"}, {{9, 7, 0}, "às 09:07:00"}};
    for (const auto &c : cases) {
        // A fixed date is used whose day must show as ", 05 de " inside the text.
        const QString text = FormatChangeTime(QDateTime(QDate(2024, 3, 5), c.time));
        EXPECT_TRUE(text.startsWith(QStringLiteral(" ")) && text.contains(QStringLiteral(", 05 de ")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.shown))) << text.toStdString();
        // No am or pm marker may appear, which confirms the clock is not the 12-hour kind.
        EXPECT_FALSE(text.contains(QStringLiteral("am")) || text.contains(QStringLiteral("pm"))) << text.toStdString();
    }
}

TEST_F(ScreenTest, InsertEditAndDeleteAsAUserDoes)
{
    auto s = open(31);
    s->acNew->trigger();
    ASSERT_EQ(s->defTable->state(), DataSetState::Insert);
    // While inserting, the status label reads "<Inclusão>".
    EXPECT_EQ(s->DBStatusLabel->text(), "<Inclusão>");
    type(s->edit("CT_NOME"), "Parafuso");
    type(s->edit("CT_CODIGO"), "P1");
    // The value is typed with a decimal comma, and the query checks that it is stored as 12.5.
    type(s->edit("CT_VALOR"), "12,5");
    // Touching the detail puts its row in the cache until the save.
    s->items->append();
    s->items->fieldByName("ID_ITEM").setValue(7);
    s->items->post();
    s->acSave->trigger();

    EXPECT_EQ(count("select count(*) from cadteste where ct_nome = 'Parafuso' and ct_valor = 12.5"), 1);
    // The saved record is expected to get id 1 in the empty table, and its detail row points to
    // it.
    EXPECT_EQ(count("select count(*) from cadteste_item where id_cadteste = 1"), 1);
    // A new record saved: the next one starts at once.
    EXPECT_EQ(s->defTable->state(), DataSetState::Insert);
    EXPECT_TRUE(boxes.shown.isEmpty());
    // Cancelling that fresh insert shows the record just saved, including its id and its
    // last-change label.
    s->acCancel->trigger();
    EXPECT_EQ(s->defTable->fieldByName("CT_NOME").asString(), "Parafuso");
    EXPECT_EQ(s->defTable->fieldByName("ID_CADTESTE").asInteger(), 1);
    EXPECT_TRUE(s->LabelLast_Change->text().contains(" de ")) << s->LabelLast_Change->text();
    EXPECT_EQ(s->LabelLast_Change->toolTip(), "Última modificação efetuada por (Ana Souza)");
    // The save said so in the status bar.
    EXPECT_EQ(s->defStatusBar->currentMessage(), "Registro gravado com sucesso.");

    // Typing starts the edit; an edited record saved does not start a new one.
    s->edit("CT_NOME")->setFocus();
    // end(false) puts the cursor after the text without selecting it, so the typed words are
    // appended to "Parafuso".
    s->edit("CT_NOME")->end(false);
    QTest::keyClicks(s->edit("CT_NOME"), " Sextavado");
    // The first key typed into the browsed record starts the edit, since the full rights turn on
    // auto-edit.
    EXPECT_EQ(s->defTable->state(), DataSetState::Edit);
    // Saving an edited record, unlike a new one, leaves the screen in browse.
    s->acSave->trigger();
    EXPECT_EQ(s->defTable->state(), DataSetState::Browse);
    EXPECT_EQ(text("select ct_nome from cadteste"), "Parafuso Sextavado");

    // The Yes answer is queued before the delete, so the confirmation box takes it.
    boxes.answers << MessageBoxProvider::Yes;
    s->acDelete->trigger();
    ASSERT_FALSE(boxes.shown.isEmpty());
    EXPECT_EQ(boxes.shown.last().text, "Confirma exclusão deste registro ?");
    EXPECT_EQ(count("select count(*) from cadteste"), 0);
    EXPECT_TRUE(s->defTable->isEmpty());
    EXPECT_EQ(count("select count(*) from log_record"), 3);
}

// What the record's edits (one of them masked) and the toolbar show after each step of a day's
// work: a new record saved (the next one starts), a second one saved, the insert left, and the
// records loaded in turn. The edits show the record and the buttons its state, whatever the
// screen spares itself while it saves.
TEST_F(ScreenTest, AfterASaveAndAfterMovingBetweenRecordsTheEditsAndTheToolbarShowTheRecord)
{
    auto s = open(31);
    // With this mask the code "PO07" is shown as "PO-07" and an empty field as "__-__", as the
    // steps below expect.
    s->edit("CT_CODIGO")->SetEditMask(QStringLiteral(">LL-99;1;_"));
    // New is triggered only when the screen is not already inserting, because a saved new record
    // leaves the next insert open.
    auto add = [&](const char *name, const char *code, const char *value) {
        if (s->defTable->state() != DataSetState::Insert)
            s->acNew->trigger();
        type(s->edit("CT_NOME"), QString::fromUtf8(name));
        type(s->edit("CT_CODIGO"), QString::fromUtf8(code));
        type(s->edit("CT_VALOR"), QString::fromUtf8(value));
        s->acSave->trigger();
    };
    // Each step holds an action and what the screen must show afterwards. The expected actions
    // string uses the same form as describe, trailing space included.
    struct Step
    {
        const char *what;
        std::function<void()> act;
        const char *status;
        const char *id, *name, *code, *value;
        const char *actions;
    };
    // The steps run in order and each one builds on the state the previous step left.
    const Step steps[] = {
        {"first saved", [&] { add("Parafuso", "PA12", "12,5"); }, "<Inclusão>", "", "", "__-__", "", "save cancel "},
        {"second saved", [&] { add("Porca", "PO07", "3,25"); }, "<Inclusão>", "", "", "__-__", "", "save cancel "},
        {"insert left", [&] { s->acCancel->trigger(); }, "<Consulta>", "2", "Porca", "PO-07", "3,25",
         "new edit delete locate "},
        {"first loaded", [&] { load(*s, 1); }, "<Consulta>", "1", "Parafuso", "PA-12", "12,50",
         "new edit delete locate "},
        {"second loaded", [&] { load(*s, 2); }, "<Consulta>", "2", "Porca", "PO-07", "3,25",
         "new edit delete locate "},
        {"edited and saved", [&] {
             s->acEdit->trigger();
             type(s->edit("CT_NOME"), QStringLiteral("Porca Sextavada"));
             s->acSave->trigger();
         }, "<Consulta>", "2", "Porca Sextavada", "PO-07", "3,25", "new edit delete locate "},
    };
    // After each step the test checks the status label, the five edits, the main actions, the menu
    // twins and the tool bar buttons.
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        EXPECT_TRUE(boxes.shown.isEmpty());
        EXPECT_EQ(s->DBStatusLabel->text(), QString::fromUtf8(st.status));
        EXPECT_EQ(s->edit("ID_CADTESTE")->text(), QString::fromUtf8(st.id));
        EXPECT_EQ(s->edit("CT_NOME")->text(), QString::fromUtf8(st.name));
        // The masked edit is read through displayText, which shows the mask's literals and blanks.
        EXPECT_EQ(s->edit("CT_CODIGO")->displayText(), QString::fromUtf8(st.code));
        EXPECT_EQ(s->edit("CT_VALOR")->text(), QString::fromUtf8(st.value));
        EXPECT_EQ(describe(statesOf(*s)), st.actions);
        for (auto [twin, of] : {std::pair{s->acNew2, s->acNew}, {s->acEdit2, s->acEdit}, {s->acSave2, s->acSave},
                                {s->acDelete2, s->acDelete}, {s->acCancel2, s->acCancel}, {s->acLocate2, s->acLocate}})
            EXPECT_EQ(twin->isEnabled(), of->isEnabled());
        // The toolbar's buttons are on exactly when their actions are.
        for (QAction *a : s->defToolBar->actions())
            if (auto *button = qobject_cast<QToolButton *>(s->defToolBar->widgetForAction(a)))
                EXPECT_EQ(button->isEnabled(), a->isEnabled()) << a->objectName().toStdString();
    }
    // Any other change of an action reaches its button as before: its text, tip and check.
    auto *save = qobject_cast<QToolButton *>(s->defToolBar->widgetForAction(s->acSave));
    // Once the steps are done, changes other than enabling must still reach the Save button.
    ASSERT_NE(save, nullptr);
    s->acSave->setText(QStringLiteral("Gravar"));
    s->acSave->setToolTip(QStringLiteral("Grava o registro"));
    s->acSave->setCheckable(true);
    s->acSave->setChecked(true);
    EXPECT_EQ(save->text(), QStringLiteral("Gravar"));
    EXPECT_EQ(save->toolTip(), QStringLiteral("Grava o registro"));
    EXPECT_TRUE(save->isChecked());
    // New turns Save on, and the button keeps the text set above.
    s->acNew->trigger();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->text(), QStringLiteral("Gravar"));
}

TEST_F(ScreenTest, TheMessageWindowListsARefusedSaveAndIgnorableMessagesCanBeLetThrough)
{
    struct Case
    {
        const char *name;
        const char *nome;
        // The messages the window lists after the refused save, in order.
        QStringList listed;          // after the refused save
        QStringList afterIgnoring;   // empty: the record was saved
    };
    const QString required = "É obrigatório o preenchimento do campo [Nome]";
    const QString advSigla = "É aconselhável que o campo [Sigla] seja preenchido";
    const QString advData = "É aconselhável que o campo [Data] seja preenchido";
    // In the first case the empty Nome gives the required message plus two pieces of advice, and
    // only the required one survives ignoring. In the second case there is only advice, so
    // ignoring it lets the record be saved.
    const Case cases[] = {
        {"a required field empty", "", {required, advSigla, advData}, {required}},
        {"only advice", "Porca", {advSigla, advData}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = open(31);
        // Two validation commands are added on the Sigla and Data edits with voAlertEmpty, which
        // produce the advice messages expected above.
        for (const char *f : {"CT_CODIGO", "CT_DATA"}) {
            TValidCommand &cmd = s->defTable->Commands().Add();
            cmd.SetControl(s->edit(f));
            cmd.SetValidOptions({voAlertEmpty});
        }
        s->acNew->trigger();
        // A non-empty name is typed only when the case has one; the empty case leaves Nome blank.
        if (*c.nome)
            type(s->edit("CT_NOME"), c.nome);
        s->acSave->trigger();

        // A refused save keeps the record in insert mode and shows the message window instead of a
        // box.
        EXPECT_EQ(s->defTable->state(), DataSetState::Insert);
        EXPECT_TRUE(s->ErrorView->isVisible());
        EXPECT_EQ(listed(*s), c.listed);
        EXPECT_TRUE(s->acIgnorarError->isEnabled());
        EXPECT_TRUE(s->acViewError->isEnabled());
        EXPECT_TRUE(boxes.shown.isEmpty());   // no box: the list says it all

        // Double click: the control of the message takes the focus.
        s->ListViewErrors->setCurrentRow(0);
        s->ListViewErrorsDblClick();
        EXPECT_EQ(QApplication::focusWidget(), *c.nome ? s->edit("CT_CODIGO") : s->edit("CT_NOME"));

        // Ignoring retries the save with the advice let through, while a required message still
        // blocks it.
        s->acIgnorarError->trigger();
        if (c.afterIgnoring.isEmpty()) {
            EXPECT_EQ(count("select count(*) from cadteste where ct_nome = 'Porca'"), 1);
            EXPECT_FALSE(s->ErrorView->isVisible());
        } else {
            EXPECT_EQ(listed(*s), c.afterIgnoring);
            EXPECT_EQ(count("select count(*) from cadteste"), 0);
            // Filled in, the record saves with its advice still ignored.
            type(s->edit("CT_NOME"), "Arruela");
            s->acSave->trigger();
            EXPECT_EQ(count("select count(*) from cadteste where ct_nome = 'Arruela'"), 1);
        }
        // The table is emptied so the next case counts from zero.
        conn().executeImmediate("delete from cadteste");
    }
}

TEST_F(ScreenTest, ASaveReloadsTheOpenTag90DatasetsOfEveryOpenRegisterScreen)
{
    // Two screens are open at once, so the refresh must reach the screen that did not save.
    auto a = open(31);
    auto b = open(31);
    struct Lookups
    {
        SqlQuery *open90, *closed90, *plain;
    };
    auto lookups = [](TDlgDefault &s) {
        // The queries are parented to the screen and count the rows of cadteste in a column named
        // N.
        auto make = [&](int tag, bool open) {
            auto *q = new SqlQuery(&sysDataModules->conn(), &s);
            q->setSql(QStringLiteral("select count(*) as N from cadteste"));
            q->setTag(tag);
            if (open)
                q->open();
            return q;
        };
        // One open query with tag 90, one closed query with tag 90, and one open query with tag 0.
        return Lookups{make(90, true), make(90, false), make(0, true)};
    };
    // All of these lookups open before the save, so each open one reads 0.
    const Lookups la = lookups(*a), lb = lookups(*b);
    auto n = [](SqlQuery *q) { return q->fieldByName("N").asInteger(); };

    a->acNew->trigger();
    type(a->edit("CT_NOME"), "Bucha");
    a->acSave->trigger();
    ASSERT_EQ(count("select count(*) from cadteste"), 1);

    // After the save the open tag-90 queries on both screens read 1. The closed one is not opened,
    // and the tag-0 query still shows its old 0.
    for (const Lookups &l : {la, lb}) {
        EXPECT_EQ(n(l.open90), 1);
        EXPECT_FALSE(l.closed90->isActive());
        EXPECT_EQ(n(l.plain), 0);   // not a look-up of the screen: left alone
    }
}

TEST_F(ScreenTest, TheRecordInspectorFollowsTheRightsAndEditsThroughTheScreen)
{
    addRow(1, "Ana", "A1");
    conn().executeImmediate("insert into cadteste_item (id_item, id_empresa, id_cadteste, it_descricao) "
                            "values (5, 1, 1, 'primeiro')");
    // With browse and edit rights only, the inspector may edit but not insert or delete.
    auto s = open(accessright::Browse | accessright::Edit);
    load(*s, 1);
    ASSERT_EQ(s->items->recordCount(), 1);
    s->ShowInspector(s->items, false);
    auto *inspector = s->findChild<TDlgDataInspector *>();
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->windowTitle(), "Data Inspector");
    EXPECT_FALSE(inspector->acNovo->isEnabled());
    EXPECT_TRUE(inspector->acEditar->isEnabled());
    EXPECT_FALSE(inspector->acExcluir->isEnabled());
    // A second call must bring back the existing inspector rather than create another one.
    s->ShowInspector(s->items, false);   // the open one is reused
    EXPECT_EQ(s->findChildren<TDlgDataInspector *>().size(), 1);

    inspector->acEditar->trigger();
    // Editing a detail row through the inspector puts the master record into edit as well.
    EXPECT_EQ(s->defTable->state(), DataSetState::Edit);   // touching a detail edits the record
    EXPECT_TRUE(inspector->acSalvar->isEnabled());
    s->items->fieldByName("IT_DESCRICAO").setValue("alterado");
    inspector->acSalvar->trigger();
    // The inspector's save posts the detail row, and the screen's save then writes it to the
    // database.
    s->acSave->trigger();
    EXPECT_EQ(text("select it_descricao from cadteste_item where id_item = 5"), "alterado");
}

TEST_F(ScreenTest, ClosingAskedWhenTheRecordWasChanged)
{
    auto s = open(31);
    s->acNew->trigger();
    type(s->edit("CT_NOME"), "Rebite");
    // The Cancel answer keeps the screen open and close() returns false. The Yes answer that
    // follows saves the record and lets the screen close.
    boxes.answers << MessageBoxProvider::Cancel;
    EXPECT_FALSE(s->close());
    EXPECT_EQ(boxes.shown.last().text, "Os dados deste registro foram modificados.\n\nDeseja salvar as modificações ?");
    boxes.answers << MessageBoxProvider::Yes;
    EXPECT_TRUE(s->close());
    EXPECT_EQ(count("select count(*) from cadteste where ct_nome = 'Rebite'"), 1);
}

TEST_F(ScreenTest, ScreenshotOfTheRegisterAndItsMessageWindow)
{
    addRow(1, "Arruela lisa 3/8", "AR38");
    auto s = open(31);
    load(*s, 1);
    s->acEdit->trigger();
    // Clearing the required name makes the save refused, so the message window is visible for the
    // screenshot.
    type(s->edit("CT_NOME"), "");
    s->acSave->trigger();
    // Pending events are processed so the window is laid out and painted before it is captured.
    QApplication::processEvents();
    ASSERT_TRUE(s->ErrorView->isVisible());
    ASSERT_TRUE(SaveScreenshot(s.get(), QStringLiteral("register_screen.png")));
}

// The record inspector over an item of the detail grid, as a user with every right opens it.
TEST_F(ScreenTest, ScreenshotOfTheRecordInspector)
{
    addRow(1, "Arruela lisa 3/8", "AR38");
    conn().executeImmediate("insert into cadteste_item (id_item, id_empresa, id_cadteste, it_descricao, it_valor,"
                            " dt_update, id_usuario) values (5, 1, 1, 'Caixa com 500 unidades', 42.9,"
                            " '2024-03-04 08:12:40', 1)");
    auto s = open(31);
    load(*s, 1);
    const struct
    {
        const char *field, *label;
        bool visible;
    } fields[] = {
        {"ID_ITEM", "Item", true},          {"ID_EMPRESA", "Empresa", false},
        {"ID_CADTESTE", "Cadastro", false}, {"IT_DESCRICAO", "Descrição", true},
        {"IT_VALOR", "Valor", true},        {"DT_UPDATE", "Última atualização", true},
        {"ID_USUARIO", "Usuário", true},
    };
    // Each detail field gets a caption, and the key fields are hidden, before the inspector is
    // built from them.
    for (const auto &f : fields) {
        s->items->fieldByName(f.field).setDisplayLabel(QString::fromUtf8(f.label));
        s->items->fieldByName(f.field).setVisible(f.visible);
    }
    s->ShowInspector(s->items, false);
    auto *inspector = s->findChild<TDlgDataInspector *>();
    ASSERT_TRUE(inspector);
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(inspector, QStringLiteral("register_inspector.png")));
}

} // namespace

// Texts outside code page 1252, as a careless or a hostile user types them: refused before the
// database, naming the field, in the register's fields, on its search page and in the look-up
// dialog. A user reported "Cannot transliterate character" after a "✓" typed into a search.
TEST_F(ScreenTest, TextsOutsideTheCodePageAreRefusedNamingTheField)
{
    struct Case
    {
        const char *name;
        QString text;
        // Holds the refused character as the message names it, for example the whole emoji even
        // though it takes two UTF-16 units.
        QString character;   // the one the message names; empty: the text is accepted
    };
    // Each case but the last holds exactly one character outside code page 1252. The last uses
    // only characters inside it, so it must be accepted everywhere.
    const Case cases[] = {
        {"check mark", QStringLiteral("Porca ✓"), QStringLiteral("✓")},
        {"emoji (two UTF-16 units)", QStringLiteral("Arruela 😀 inox"), QStringLiteral("😀")},
        {"CJK", QStringLiteral("漢字"), QStringLiteral("漢")},
        {"Cyrillic", QStringLiteral("Болт"), QStringLiteral("Б")},
        {"Greek omega", QStringLiteral("10 Ω"), QStringLiteral("Ω")},
        {"combining accent", QStringLiteral("Cafe\u0301"), QStringLiteral("\u0301")},
        {"byte 0x81, unassigned in 1252", QStringLiteral("A\u0081B"), QStringLiteral("\u0081")},
        {"zero-width joiner", QStringLiteral("A\u200DB"), QStringLiteral("\u200D")},
        {"code page 1252 only", QStringLiteral("Ação “Nº” € ™ — Œ"), QString()},
    };
    // Builds the expected refusal text from the character and the field's caption.
    auto refusal = [](const QString &character, const char *field) {
        return QStringLiteral("O caractere \"%1\" do campo [%2] não é aceito pelo banco de dados !")
            .arg(character, QString::fromLatin1(field));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool refused = !c.character.isEmpty();

        // A register field: the save lists the message and writes nothing.
        auto s = open(31);
        s->acNew->trigger();
        // Pasted, as such characters come (keys cannot type them here).
        s->edit("CT_NOME")->setFocus();
        s->edit("CT_NOME")->selectAll();
        s->edit("CT_NOME")->insert(c.text);
        s->edit("CT_NOME")->commit();
        // Earlier boxes are cleared so only this save's boxes are compared, and the row count is
        // taken first so the save's effect can be measured.
        boxes.shown.clear();
        const int rows = count("select count(*) from cadteste");
        s->acSave->trigger();
        EXPECT_EQ(listed(*s), refused ? QStringList{refusal(c.character, "Nome")} : QStringList());
        EXPECT_EQ(count("select count(*) from cadteste"), rows + (refused ? 0 : 1));
        // Only the first case is captured, with its message window showing.
        if (c.text == cases[0].text) {
            QApplication::processEvents();
            EXPECT_TRUE(SaveScreenshot(s.get(), QStringLiteral("register_code_page_refusal.png")));
        }
        // Each part uses a fresh screen; assigning a new one to s destroys the previous screen.
        s->close();

        // Its search page: an error box, no search run.
        s = open(31);
        s->acLocate->trigger();
        // The search field is chosen by its caption, and the test stops if no "Nome" entry exists.
        const int nome = s->cboFieldLocate->findText(QStringLiteral("Nome"));
        ASSERT_GE(nome, 0);
        s->cboFieldLocate->setCurrentIndex(nome);
        s->EditLocate->setText(c.text);
        boxes.shown.clear();
        s->acExecuteLocate->trigger();
        EXPECT_EQ(boxes.texts(), refused ? QStringList{refusal(c.character, "Nome")} : QStringList());

        // The look-up dialog of a code field: an error box, the dialog stays.
        auto source = std::make_unique<SqlQuery>(&sysDataModules->conn());
        source->setSql(QStringLiteral("select ct_codigo, ct_nome from cadteste where 1 = 0"));
        source->open();
        source->fieldByName("CT_CODIGO").setDisplayLabel("Sigla");
        source->fieldByName("CT_NOME").setDisplayLabel("Nome");
        bool okEnabled = true;
        // The hook stands in for showing the dialog. It picks the Nome column, types the text,
        // runs the search, records whether OK is still enabled and returns Rejected.
        hooks.setLocateDialog([&](TDlgLocateFile &d) {
            d.ComboBoxLocate->setCurrentIndex(d.ComboBoxLocate->findText(QStringLiteral("Nome")));
            d.EditLocate->setText(c.text);
            d.btnExecutarClick();
            okEnabled = d.btnOK->isEnabled();
            return int(QDialog::Rejected);
        });
        s->close();
        s = open(31);
        s->acNew->trigger();
        boxes.shown.clear();
        // The look-up is called on the code edit of a screen in insert mode, with the empty source
        // opened above.
        LocateDialog(s->edit("CT_CODIGO"), source.get(), "CADTESTE", false, false, true, {"CT_CODIGO"},
                     {"CT_CODIGO"}, {}, {}, {}, {}, "CT_CODIGO");
        EXPECT_EQ(boxes.texts(), refused ? QStringList{refusal(c.character, "Nome")} : QStringList());
        // A refused search must leave OK disabled, so the dialog cannot return a value.
        if (refused)
            EXPECT_FALSE(okEnabled);
    }
}
