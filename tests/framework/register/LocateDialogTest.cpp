// The look-up dialog: exact and partial searches with bound text, "*" for every row of the
// company, hidden columns, and nothing handed back when nothing was chosen.

#include "CadTesteScreen.h"

#include "framework/register/LocateDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {

// Adds three rows for company 1 and one row for company 2 with the same code "SP". It then opens
// the CADTESTE screen on a new record, so a chosen value has a field to go into.
class LocateDialogTest : public RegisterTest
{
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        addRow(1, "São Paulo", "SP");
        addRow(2, "Sapucaia", "SPX");
        addRow(3, "Rio", "RJ");
        // Because of this row, a result that showed "SP" twice would mean the company filter had
        // failed.
        addRow(4, "Outra empresa", "SP", 2);
        screen = std::make_unique<TDlgCadTeste>(&rights);
        // The unique_ptr owns the screen. If the screen deleted itself on close, the reset in
        // TearDown would delete it a second time.
        screen->setAttribute(Qt::WA_DeleteOnClose, false);
        screen->EnsureCreated();
        screen->acNew->trigger();
    }
    void TearDown() override
    {
        // The screen is released before the base TearDown, while the database it uses still
        // exists.
        screen.reset();
        RegisterTest::TearDown();
    }
    // Runs LocateDialog for the screen's "Sigla" edit, the dialog driven by `drive`.
    bool lookUp(const std::function<int(TDlgLocateFile &)> &drive, bool exact = false)
    {
        source = std::make_unique<SqlQuery>(&sysDataModules->conn());
        // "where 1 = 0" returns no rows. The query is opened only for its fields, whose labels and
        // visibility decide what the dialog offers: two entries, because ID_CADTESTE is hidden.
        source->setSql(QStringLiteral("select ct_codigo, ct_nome, id_cadteste from cadteste where 1 = 0"));
        source->open();
        source->fieldByName("CT_CODIGO").setDisplayLabel("Sigla");
        source->fieldByName("CT_NOME").setDisplayLabel("Nome");
        source->fieldByName("ID_CADTESTE").setVisible(false);
        hooks.setLocateDialog(drive);
        // The returned bool is what the tests call `chosen`; the cases expect it to be true only
        // when the search found rows and a row was double-clicked.
        return LocateDialog(screen->edit("CT_CODIGO"), source.get(), "CADTESTE", exact, false, true,
                            {"CT_CODIGO"}, {"CT_CODIGO"}, {}, {}, {}, {}, "CT_CODIGO");
    }
    // Collects one field of every row of the dialog's result, in the query's order. Because the
    // cases compare whole lists, the order of rows matters as well as the rows themselves.
    static QStringList column(TDlgLocateFile &d, const char *field)
    {
        QStringList l;
        const int c = d.qryLocate->fieldByName(QString::fromLatin1(field)).index();
        for (int i = 0; i < d.qryLocate->recordCount(); ++i)
            l << d.qryLocate->valueAt(i, c).toString();
        return l;
    }
    FixedAccessRights rights{31};
    std::unique_ptr<TDlgCadTeste> screen;
    std::unique_ptr<SqlQuery> source;
};

TEST_F(LocateDialogTest, ExactPartialAndEverything)
{
    struct Case
    {
        const char *text;
        bool exact;
        QStringList found;
    };
    // The exact search for "SP" returns only "SP", while the partial search also returns "SPX";
    // the company-2 "SP" row never appears. A star surrounded by spaces still lists every row of
    // company 1, sorted by code.
    const Case cases[] = {
        {"SP", true, {"SP"}},
        {"SP", false, {"SP", "SPX"}},
        {" * ", true, {"RJ", "SP", "SPX"}},   // every row of the company, in order
        {"S\" or 1=1", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QStringList found;
        // It starts as true, so the cases that find nothing show that OK was actually disabled.
        bool okEnabled = true;
        const bool chosen = lookUp([&](TDlgLocateFile &d) {
            EXPECT_EQ(d.ComboBoxLocate->currentText(), "Sigla");   // the order field preselected
            EXPECT_EQ(d.ComboBoxLocate->count(), 2);                 // hidden fields are not offered
            if (c.exact)
                d.rbExata->setChecked(true);
            d.EditLocate->setText(QString::fromUtf8(c.text));
            d.btnExecutarClick();
            found = column(d, "CT_CODIGO");
            okEnabled = d.btnOK->isEnabled();
            EXPECT_FALSE(d.qryLocate->fieldByName("ID_EMPRESA").isVisible());   // not among the captions
            d.DbGridLocateDblClick();
            return d.result();
        }, c.exact);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(okEnabled, !c.found.isEmpty());
        EXPECT_EQ(chosen, !c.found.isEmpty());
        // No case, not even one that finds nothing, raises a message box.
        EXPECT_TRUE(boxes.shown.isEmpty());
    }
}

// "sao" found nothing of "São Paulo": a partial search on a text field ignores case and accents.
TEST_F(LocateDialogTest, APartialSearchOfANameIgnoresCaseAndAccents)
{
    // The same row is found whether the text is typed in lower case without the accent, as an
    // upper-case prefix, or in lower case with the accent.
    for (const char *typed : {"sao", "SAO P", "são"}) {
        SCOPED_TRACE(typed);
        QStringList found;
        lookUp([&](TDlgLocateFile &d) {
            d.ComboBoxLocate->setCurrentIndex(d.ComboBoxLocate->findText("Nome"));
            d.EditLocate->setText(QString::fromUtf8(typed));
            d.btnExecutarClick();
            found = column(d, "CT_NOME");
            // Rejecting the dialog leaves the screen's field untouched; only the rows found are
            // checked.
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(found, QStringList{QStringLiteral("São Paulo")});
    }
    // The exact search stays exact, and a code is compared as typed.
    QStringList found;
    lookUp([&](TDlgLocateFile &d) {
        d.ComboBoxLocate->setCurrentIndex(d.ComboBoxLocate->findText("Nome"));
        d.EditLocate->setText("sao paulo");
        d.btnExecutarClick();
        found = column(d, "CT_NOME");
        return int(QDialog::Rejected);
    }, true);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(LocateDialogTest, TheChosenValueGoesIntoTheField)
{
    const bool chosen = lookUp([](TDlgLocateFile &d) {
        d.EditLocate->setText("SP");
        d.btnExecutarClick();
        d.DbGridLocate->setCurrentIndex(d.gridModel->index(1, 0));
        d.DbGridLocateDblClick();
        return d.result();
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(screen->defTable->fieldByName("CT_CODIGO").asString(), "SPX");
}

TEST_F(LocateDialogTest, NothingChosenReturnsNothingAfterAnEarlierLookUp)
{
    ASSERT_TRUE(lookUp([](TDlgLocateFile &d) {
        d.EditLocate->setText("RJ");
        d.btnExecutarClick();
        d.DbGridLocateDblClick();
        return d.result();
    }));
    EXPECT_EQ(screen->defTable->fieldByName("CT_CODIGO").asString(), "RJ");
    // This stands in for the user typing after the first look-up; the second look-up must leave
    // this value in place.
    screen->defTable->fieldByName("CT_CODIGO").setValue("XX");

    // A search that finds nothing: a double click does not close it, Esc cancels; the field keeps
    // what the user had, not the earlier look-up's value.
    const bool chosen = lookUp([](TDlgLocateFile &d) {
        // At the start of the second dialog there is no result carried over from the first.
        EXPECT_FALSE(d.LocateResult.isValid());
        d.EditLocate->setText("ZZ");
        d.btnExecutarClick();
        d.DbGridLocateDblClick();
        // 0 is QDialog::Rejected: double-clicking an empty result did not accept the dialog.
        EXPECT_EQ(d.result(), 0);
        EXPECT_FALSE(d.LocateResult.isValid());
        d.reject();
        return d.result();
    });
    EXPECT_FALSE(chosen);
    EXPECT_EQ(screen->defTable->fieldByName("CT_CODIGO").asString(), "XX");
}

TEST_F(LocateDialogTest, AnInvalidSearchIsToldAndTheDialogStays)
{
    lookUp([](TDlgLocateFile &d) {
        // The field behind the second combo entry is swapped for a column that does not exist, so
        // running the search makes the database refuse the statement.
        d.LocateFields[1] = "NO_SUCH_COLUMN";   // a statement the database refuses
        d.ComboBoxLocate->setCurrentIndex(1);
        d.EditLocate->setText("x");
        d.btnExecutarClick();
        return int(QDialog::Rejected);
    });
    ASSERT_EQ(boxes.shown.size(), 1);
    // The fixed Portuguese prefix is followed by the database's own error text.
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Pesquisa inválida!!!\nErro original: ")) << boxes.shown[0].text;
}

TEST_F(LocateDialogTest, Screenshot)
{
    // The ids start at 10 so they stay clear of the keys 1 to 4 added in SetUp.
    int id = 10;
    for (auto [nome, sigla] : {std::pair{"Salvador", "BA"}, {"Belo Horizonte", "MG"}, {"Curitiba", "PR"},
                               {"Porto Alegre", "RS"}, {"Florianópolis", "SC"}, {"Recife", "PE"},
                               {"Manaus", "AM"}, {"Goiânia", "GO"}})
        addRow(id++, QString::fromUtf8(nome), sigla);
    lookUp([](TDlgLocateFile &d) {
        d.EditLocate->setText("*");
        d.btnExecutarClick();
        // The dialog is shown and events are processed so that it is laid out and painted before
        // the capture.
        d.show();
        QApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(&d, QStringLiteral("register_locate.png")));
        return int(QDialog::Rejected);
    });
}

} // namespace
