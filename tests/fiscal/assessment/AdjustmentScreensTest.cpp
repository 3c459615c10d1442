// The adjustments and other-revenues screens: which taxes and periods the adjustments list, a
// record saved when its period is left and dropped by "&Fechar", deductions that put the month back
// to be assessed, the presumed profit, percentages carried only into empty ones, a computed month
// that is only read, and a save that sends the later months back to "0". Screenshots of both.

#include "fiscal/assessment/AdjustmentsScreen.h"
#include "fiscal/assessment/MonthTree.h"
#include "fiscal/assessment/OtherRevenueRecord.h"
#include "fiscal/assessment/OtherRevenuesScreen.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/register/FieldControls.h"
#include "tests/support/TestHooks.h"
#include "tests/fiscal/assessment/AssessmentTestDb.h"
#include "tests/support/TestPaths.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Id of a second tax with type "02", the same type as kIcms; the tree lists only the first tax of
// each type, so this tax never shows among a month's children.
constexpr int kIcms2 = 30;

// Returns the column-0 text of each direct child, in tree order; grandchildren are not included.
QStringList childTexts(QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

class Adjustments : public ::testing::Test
{
protected:
    // Builds a regime whose taxes are listed in the given order, puts it on branch 1 of company 1,
    // and opens the dialog on 2024.
    void SetUp() override
    {
        db.addTax(kIcms2, "ICMS DUPLICADO", "02", "4", "3033");
        const int regime = db.addRegime("TESTE");
        int order = 1;
        // The kinds M, Q and T appear in the tree as "Mensal", "Quinzenal" and "Trimestral";
        // order++ numbers the taxes from 1.
        for (const auto &[tax, kind] : {std::pair{kIcms, "M"}, {kIcms2, "M"}, {kIss, "M"}, {kPis, "Q"}, {kCofins, "T"}})
            db.addRegimeTax(regime, tax, kind, order++);
        db.addBranch(1, 1, regime);
        dlg = std::make_unique<TDlgEstorno>(*db.fiscal, 1, 1, 2024, 3);
        // With WA_DeleteOnClose, clicking "&Fechar" would delete the dialog that dlg also owns.
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        dlg->resize(980, 560);
    }
    QTreeWidgetItem *month(int m) { return dlg->TreeViewMesesEstorno->MonthItem(m); }
    // Changing the current item is the user action the dialog answers by posting the record of the
    // node it leaves.
    void select(QTreeWidgetItem *item) { dlg->TreeViewMesesEstorno->setCurrentItem(item); }
    // Types into an edit of the record as a user does.
    void type(const QString &field, const QString &text)
    {
        for (FieldEdit *e : dlg->Edits)
            if (e->field()->fieldName() == field) {
                e->selectAll();
                QTest::keyClicks(e, text);
                ASSERT_TRUE(e->commit());
                return;
            }
        FAIL() << field.toStdString();
    }
    // Reads dc_val_credito1 for the tax, the first day of the 2024 month and the period code; the
    // defaults give ICMS's only monthly period.
    Money storedCredit(int m, int tax = kIcms, const char *periodo = "1")
    {
        return db.scalar("select dc_val_credito1 from outro_deb_cre where id_imposto=:i and dc_exercicio=:x and "
                         "dc_periodo=:p",
                         {{"i", tax}, {"x", QDate(2024, m, 1)}, {"p", periodo}})
            .toMoney();
    }

    // hooks must be declared before boxes, which refers into it, and dlg is declared last so it is
    // destroyed before the database and hooks it uses.
    AssessmentTestDb db;
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
    std::unique_ptr<TDlgEstorno> dlg;
};

} // namespace

TEST_F(Adjustments, FirstTaxOfEachAdjustedTypeWithItsPeriods)
{
    // The quarterly COFINS is missing from January but appears under March and December with that
    // quarter, and neither kIcms2 nor kIss is listed.
    EXPECT_EQ(childTexts(month(1)), (QStringList{"ICMS - Mensal", "PIS - Quinzenal"}));
    EXPECT_EQ(childTexts(month(3)), (QStringList{"ICMS - Mensal", "PIS - Quinzenal",
                                                 "COFINS - Trimestral"}));
    EXPECT_EQ(childTexts(month(3)->child(2)), QStringList{QStringLiteral("1º Trimestre")});
    EXPECT_EQ(childTexts(month(12)->child(2)), QStringList{QStringLiteral("4º Trimestre")});
    EXPECT_EQ(childTexts(month(1)->child(1)), (QStringList{"1º Quinzena", "2º Quinzena"}));

    // A month: its caption, nothing to edit, no deductions. A tax: the month's deductions.
    select(month(2));
    EXPECT_EQ(dlg->PanelCaption->text(), QStringLiteral("Fevereiro"));
    EXPECT_FALSE(dlg->Edits.first()->isEnabled());
    EXPECT_FALSE(dlg->GridDeducoes->isEnabled());
    select(month(2)->child(0));
    EXPECT_FALSE(dlg->Edits.first()->isEnabled());
    EXPECT_TRUE(dlg->GridDeducoes->isEnabled());
    select(month(2)->child(1)->child(1));
    EXPECT_EQ(dlg->PanelCaption->text(), QStringLiteral("PIS - Quinzenal - 2º Quinzena"));
    EXPECT_TRUE(dlg->Edits.first()->isEnabled());
    EXPECT_EQ(dlg->Edits.size(), 48);
    EXPECT_TRUE(SaveScreenshot(dlg.get(), QStringLiteral("adjustments.png")));
}

TEST_F(Adjustments, LeavingAPeriodSavesItAndFecharDropsAChange)
{
    // Every month is set to "2" so that the save's resetting of later months can be seen.
    for (int m = 1; m <= 12; ++m)
        db.setMonthStatus(m, '2');
    select(month(3)->child(0)->child(0));
    // The decimal comma is read, so "10,50" is stored as 10.5.
    type("DC_VAL_CREDITO1", "10,50");
    type("DC_DESC_CREDITO1", "CRÉDITO DE TESTE");
    // Leaving for another tax's period saves March's ICMS record, with no box shown.
    select(month(3)->child(1)->child(0));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(storedCredit(3), M("10.5"));
    EXPECT_EQ(db.scalar("select dc_desc_credito1 from outro_deb_cre where id_imposto=5").toString(),
              QStringLiteral("CRÉDITO DE TESTE"));
    // Saving March puts it back to "1" and every later month to "0".
    EXPECT_EQ(db.monthStatus(2), QLatin1Char('2'));
    EXPECT_EQ(db.monthStatus(3), QLatin1Char('1'));
    for (int m = 4; m <= 12; ++m)
        EXPECT_EQ(db.monthStatus(m), QLatin1Char('0')) << m;
    EXPECT_EQ(MonthTree::IconOf(month(3)), 1);

    // Back on March's ICMS: the stored record; a change then "&Fechar" is dropped.
    select(month(3)->child(0)->child(0));
    // Coming back loads the stored record again.
    EXPECT_EQ(dlg->tbEstorno->fieldByName("DC_VAL_CREDITO1").asMoney(), M("10.5"));
    type("DC_VAL_CREDITO1", "99");
    // def_btnCancelar is the button the test name calls "&Fechar"; the 99 typed before it is not
    // stored.
    dlg->def_btnCancelar->click();
    EXPECT_EQ(storedCredit(3), M("10.5"));
}

TEST_F(Adjustments, DeductionsPutTheMonthBackToBeAssessed)
{
    db.setMonthStatus(2, '2');
    db.setMonthStatus(3, '2');
    select(month(2)->child(0));
    ASSERT_EQ(dlg->GridDeducoes->rowCount(), 0);
    dlg->AddDeduction();
    // Column 0 holds a combo box whose item data is the tax id, so findData(kIcms) picks ICMS.
    auto *tax = static_cast<QComboBox *>(dlg->GridDeducoes->cellWidget(0, 0));
    tax->setCurrentIndex(tax->findData(kIcms));
    // Column 2 is the base and column 3 the amount; "1.000,00" and "75,25" become 1000 and 75.25.
    dlg->GridDeducoes->item(0, 2)->setText(QStringLiteral("1.000,00"));
    dlg->GridDeducoes->item(0, 3)->setText(QStringLiteral("75,25"));
    select(month(2)->child(1));   // leaving the node posts the row
    EXPECT_EQ(db.scalar("select ab_abate_valor from abatimento where ap_exercicio='2024-02-01'").toMoney(), M("75.25"));
    EXPECT_EQ(db.scalar("select ab_abate_base from abatimento").toMoney(), M("1000"));
    EXPECT_EQ(db.monthStatus(2), QLatin1Char('1'));
    // Posting in February puts February back to "1" and March to "0".
    EXPECT_EQ(db.monthStatus(3), QLatin1Char('0'));

    // February is set back to "2" so that the removal's change of status can be seen.
    db.setMonthStatus(2, '2');
    select(month(2)->child(0));
    ASSERT_EQ(dlg->GridDeducoes->rowCount(), 1);
    EXPECT_EQ(dlg->GridDeducoes->item(0, 3)->text(), QStringLiteral("75,25"));
    dlg->GridDeducoes->setCurrentCell(0, 2);
    // The queued Yes answers the box RemoveDeduction shows; with it, the row is deleted.
    boxes.answers = {MessageBoxProvider::Yes};
    dlg->RemoveDeduction();
    EXPECT_EQ(db.scalar("select count(*) from abatimento").toInt(), 0);
    EXPECT_EQ(db.monthStatus(2), QLatin1Char('1'));
}

// A new deduction names no tax until one is picked: a row left untouched is no deduction, one
// with an amount is refused until its tax is chosen (none is stored under the first tax by id).
// Amounts typed into a deduction or an adjustment are held in cents; what is not an amount is
// refused with the message naming the field, and the edit goes back to the value held.
TEST_F(Adjustments, DeductionTaxIsPickedAndAmountsHoldCents)
{
    db.setMonthStatus(2, '2');
    select(month(2)->child(0));
    dlg->AddDeduction();
    auto *tax = static_cast<QComboBox *>(dlg->GridDeducoes->cellWidget(0, 0));
    // A new row has no tax chosen (index -1) rather than the first one.
    EXPECT_EQ(tax->currentIndex(), -1);
    dlg->TabSet->setCurrentIndex(4);
    EXPECT_TRUE(SaveScreenshot(dlg.get(), QStringLiteral("adjustments_deductions.png")));
    // An untouched row is taken with nothing stored and no box shown.
    EXPECT_TRUE(dlg->PostDeduction(0));   // untouched: nothing stored, nothing told
    EXPECT_TRUE(boxes.texts().isEmpty());
    // Three decimals and no tax: the post is refused for the missing tax before anything is
    // stored.
    dlg->GridDeducoes->item(0, 3)->setText(QStringLiteral("1.234,567"));
    EXPECT_FALSE(dlg->PostDeduction(0));
    EXPECT_EQ(boxes.texts().value(0), QStringLiteral("Informe o imposto da dedução."));
    EXPECT_EQ(db.scalar("select count(*) from abatimento").toInt(), 0);
    tax->setCurrentIndex(tax->findData(kIcms));
    ASSERT_TRUE(dlg->PostDeduction(0));
    EXPECT_EQ(db.scalar("select ab_abate_valor from abatimento where id_imposto=5").toMoney(), M("1234.57"));
    // Once stored, 1.234,567 is held as 1234.57, and the grid shows it again with two decimals.
    EXPECT_EQ(dlg->GridDeducoes->item(0, 3)->text(), QStringLiteral("1.234,57"));

    // Clears the box left by the refused deduction.
    boxes.shown.clear();
    select(month(3)->child(0)->child(0));
    FieldEdit *edit = nullptr;
    for (FieldEdit *e : dlg->Edits)
        if (e->field()->fieldName() == QLatin1String("DC_VAL_CREDITO1"))
            edit = e;
    ASSERT_NE(edit, nullptr);
    // Returns what commit gives, so a refused text shows up as false.
    auto typeInto = [edit](const QString &text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
        return edit->commit();
    };
    // Half a cent rounds away from zero: 0,005 becomes 0.01 and -0,005 becomes -0.01; "abc" and
    // the 20-digit number are refused, and the value held stays the 10 typed before.
    const struct { const char *typed; bool taken; const char *held; } cases[] = {
        {"1.234,567", true, "1234.57"},
        {"0,005", true, "0.01"},
        {"-0,005", true, "-0.01"},
        {"abc", false, "10"},
        {"12345678901234567890", false, "10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from 10, so a refusal shows as 10 still being held.
        ASSERT_TRUE(typeInto(QStringLiteral("10")));
        boxes.shown.clear();
        EXPECT_EQ(typeInto(QString::fromLatin1(c.typed)), c.taken);
        EXPECT_EQ(dlg->tbEstorno->fieldByName("DC_VAL_CREDITO1").asMoney(), M(c.held));
        if (c.taken)
            EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
        else
            EXPECT_TRUE(boxes.texts().value(0).startsWith(QStringLiteral("Valor inválido")))
                << boxes.texts().join('|').toStdString();
        // After a refusal the edit shows the value held, not an empty text.
        EXPECT_FALSE(edit->text().isEmpty());
    }
}

// ------------------------------------------------------------------------ other revenues

class OtherRevenues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int regime = db.addRegime("TESTE");
        db.addRegimeTax(regime, kIcms, "M", 1);
        db.addBranch(1, 1, regime);
    }
    // Kept out of SetUp so that a test can store records before the dialog reads them.
    void open()
    {
        dlg = std::make_unique<TDlgOutraReceita>(*db.fiscal, 1, 1, 2024);
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        dlg->resize(1000, 720);
    }
    QTreeWidgetItem *month(int m) { return dlg->TreeViewMeses->MonthItem(m); }
    void select(QTreeWidgetItem *item) { dlg->TreeViewMeses->setCurrentItem(item); }
    MemoryDataSet &row() { return *dlg->tbOutraReceita; }
    Money field(const char *name) { return row().fieldByName(QString::fromLatin1(name)).asMoney(); }
    // Calls SP_OUTRA_RECEITA for company 1, branch 1 and the first day of the month; the values
    // given are added to these or replace them.
    void store(int m, const QHash<QString, db::Value> &values)
    {
        QHash<QString, db::Value> in = {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"POR_EXERCICIO", QDate(2024, m, 1)}};
        in.insert(values);
        db.call("SP_OUTRA_RECEITA", in);
    }

    AssessmentTestDb db;
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
    std::unique_ptr<TDlgOutraReceita> dlg;
};

TEST_F(OtherRevenues, PresumedProfitLeavesRawMaterialOut)
{
    open();
    select(month(1));
    row().edit();
    const std::pair<const char *, const char *> values[] = {
        {"OR_VAL_MERCADORIA", "1000"}, {"OR_PER_MERCADORIA", "8"},     {"OR_VAL_COMBUSTIVEL", "500"},
        {"OR_PER_COMBUSTIVEL", "1.6"}, {"OR_VAL_MATERIA_PRIMA", "200"}, {"OR_PER_MATERIA_PRIMA", "8"}};
    for (const auto &[name, value] : values)
        row().fieldByName(QString::fromLatin1(name)).setValue(QVariant::fromValue(M(value)));
    // Raw material 200 x 8 % = 16 is shown on its own, while the presumed profit is 1000 x 8 % +
    // 500 x 1,6 % = 80 + 8 = 88, leaving the 16 out.
    EXPECT_EQ(field("TOTAL_MATERIA_PRIMA"), M("16"));
    EXPECT_EQ(field("TOTAL_PRESUMIDO"), M("88"));
    EXPECT_EQ(dlg->Edits.value("TOTAL_PRESUMIDO")->text(), QStringLiteral("88,00"));
    EXPECT_TRUE(dlg->SavePending());
    EXPECT_EQ(db.scalar("select or_lucro_presumido from outra_receita where or_exercicio='2024-01-01'").toMoney(), M("88"));
    EXPECT_TRUE(SaveScreenshot(dlg.get(), QStringLiteral("other_revenues.png")));
}

TEST_F(OtherRevenues, PercentagesAreCarriedOnlyIntoEmptyOnes)
{
    // January's percentages; February has no record; March was typed before and is to be
    // computed again.
    store(1, {{"POR_PER_SERVICO1", M("32")}, {"POR_PER_SERVICO2", M("16")}});
    store(3, {{"POR_PER_SERVICO1", M("20")}});
    open();
    select(month(3));
    EXPECT_EQ(field("OR_PER_SERVICO1"), M("20"));
    EXPECT_EQ(field("OR_PER_SERVICO2"), M("16"));
    EXPECT_EQ(db.scalar("select or_per_servico2 from outra_receita where or_exercicio='2024-03-01'").toMoney(), M("16"));
    EXPECT_EQ(db.monthStatus(3), QLatin1Char('1'));
}

TEST_F(OtherRevenues, AComputedMonthIsOnlyReadAndASaveSendsLaterMonthsBack)
{
    for (int m = 1; m <= 12; ++m)
        db.setMonthStatus(m, '2');
    // A sale of 700 with 126 of ICMS at 18 % in February, added after the months were marked as
    // computed.
    db.addDocument('S', QDate(2024, 2, 10), 1, {{kIcms, "5.102", M("700"), M("126"), M("18")}});
    open();
    select(month(2));
    // February's status is "2", so opening it only reads what is stored, and March keeps its "2".
    EXPECT_EQ(field("OR_VAL_MERCADORIA"), Money());   // not computed: the sale is not there yet
    EXPECT_EQ(db.monthStatus(3), QLatin1Char('2'));

    dlg->act_Update->trigger();   // F5: computed again
    EXPECT_EQ(field("OR_VAL_MERCADORIA"), M("700"));
    // The statuses are set back to "2" and the list refreshed before the edit, so the save's
    // changes can be seen.
    for (int m = 1; m <= 12; ++m)
        db.setMonthStatus(m, '2');
    dlg->RefreshList();

    row().edit();
    // 700 x 8 % gives the 56 of presumed profit checked below.
    row().fieldByName("OR_PER_MERCADORIA").setValue(QVariant::fromValue(M("8")));
    // Leaving February saves it: January stays "2", February becomes "1" and every later month
    // becomes "0".
    select(dlg->TreeViewMeses->Root());   // leaving February saves it
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(db.scalar("select or_lucro_presumido from outra_receita where or_exercicio='2024-02-01'").toMoney(), M("56"));
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('2'));
    EXPECT_EQ(db.monthStatus(2), QLatin1Char('1'));
    for (int m = 3; m <= 12; ++m)
        EXPECT_EQ(db.monthStatus(m), QLatin1Char('0')) << m;
    EXPECT_EQ(MonthTree::IconOf(month(2)), 1);
}
