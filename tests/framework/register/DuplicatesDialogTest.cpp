// The register screen's "Duplicações": the dialog shows the table's choices, hands the answers
// back on OK, and is kept with what the person left in it, also after a cancel.

#include "tests/support/QtPrinters.h"

#include "framework/dataset/RegisterTable.h"
#include "framework/register/DuplicatesDialog.h"
#include "framework/routines/Money.h"
#include "tests/support/TestHooks.h"

#include <QDialog>
#include <gtest/gtest.h>

namespace {

class DuplicatesDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t.addField("ID_REPRESENTANTE", FieldType::Integer);
        t.addField("RE_RAZAO_SOCIAL", FieldType::String, 60).setDisplayLabel("Razão social");
        t.addField("RE_ALIQUOTA", FieldType::Bcd).setDisplayLabel("Alíquota");
        t.addField("RE_CALC", FieldType::String, 20, FieldKind::Calculated);
        t.open();
    }
    TValidCommand &cmd(const char *field) { return t.Commands().Items(t.Commands().IndexOfField(&t, field)); }

    TestHooks hooks;
    QObject screen;
    TSysTable t{&screen};
    std::unique_ptr<TDuplicateDlg> dialog;
};

TEST_F(DuplicatesDialog, ShowsTheChoicesAndKeepsWhatThePersonLeft)
{
    QStringList captions;
    hooks.setDuplicatesDialog([&](TDuplicateDlg &dlg) {
        for (int r = 0; r < dlg.rowCount(); ++r)
            captions << dlg.rowCaption(r);
        dlg.setRowChecked(2, true);
        dlg.setRowValue(2, "2,25");
        return int(QDialog::Accepted);
    });
    TDuplicateDlg::Edit(t, dialog);
    EXPECT_EQ(captions, QStringList({"ID_REPRESENTANTE", "Razão social", "Alíquota"}));
    EXPECT_TRUE(cmd("RE_ALIQUOTA").Carried());
    EXPECT_EQ(cmd("RE_ALIQUOTA").DefaultValue, QVariant::fromValue(Money::parse("2.25")));

    // Cancel takes nothing, but the dialog keeps the typed text: OK later refuses it.
    hooks.setDuplicatesDialog([](TDuplicateDlg &dlg) {
        dlg.setRowValue(2, "muito");
        return int(QDialog::Rejected);
    });
    TDuplicateDlg::Edit(t, dialog);
    EXPECT_EQ(cmd("RE_ALIQUOTA").DefaultValue, QVariant::fromValue(Money::parse("2.25")));
    hooks.setDuplicatesDialog([](TDuplicateDlg &) { return int(QDialog::Accepted); });
    EXPECT_THROW(TDuplicateDlg::Edit(t, dialog), SysError);
    EXPECT_EQ(cmd("RE_ALIQUOTA").DefaultValue, QVariant::fromValue(Money::parse("2.25")));
}

} // namespace
