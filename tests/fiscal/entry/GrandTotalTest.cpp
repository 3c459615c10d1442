// The grand total of a fiscal printer: the dialog's proposal from the stored balance, the
// text a confirmation writes, the balance written only for the document's own printer.

#include "fiscal/entry/GrandTotalDialog.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Answers the dialog without showing it; restores the real loop when it goes.
struct DialogAnswer
{
    explicit DialogAnswer(std::function<int(TsysFormGT &)> f) { TsysFormGT::SetRunner(std::move(f)); }
    // Passing an empty function is what ends the scripted answer, so a test that leaves its block
    // early through a failed ASSERT still leaves later dialogs unscripted.
    ~DialogAnswer() { TsysFormGT::SetRunner({}); }
};

class GrandTotal : public SalesServicesTest
{
protected:
    void storeBalance(Money total, int z)
    {
        // Writes under the same three keys, 1, 1, 1, that Get_EcfSaldo reads back in the tests,
        // and the literal 2 is the value stored.intervencao must still hold after a pending write.
        sysDataModules_Fiscal->Set_EcfSaldo(1, 1, 1, z, 2, total);
    }
};

} // namespace

// Only parameter "S" while inserting asks at all. The sale then asks for species ECF, CF and the
// empty one, the service for ECF alone, and NFE or lowercase "nf" never asks.
TEST(GrandTotalRules, WhoAsks)
{
    struct Case
    {
        const char *parameter;
        bool inserting;
        const char *species;
        bool sale, service;
    } cases[] = {
        {"S", true, "ECF", true, true},   {"S", true, "CF", true, false},  {"S", true, "NFE", false, false},
        {"S", true, "nf", false, false},  {"S", false, "ECF", false, false}, {"N", true, "ECF", false, false},
        {"S", true, "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.species);
        EXPECT_EQ(SaleAsksGrandTotal(QString::fromLatin1(c.parameter), c.inserting, QString::fromLatin1(c.species)), c.sale);
        EXPECT_EQ(ServiceAsksGrandTotal(QString::fromLatin1(c.parameter), c.inserting, QString::fromLatin1(c.species)),
                  c.service);
    }
}

TEST_F(GrandTotal, ProposesConfirmsAndStoresAtSave)
{
    storeBalance(BR("10.000,00"), 123);
    GrandTotalHolder holder;
    {
        DialogAnswer answer([](TsysFormGT &d) {
            EXPECT_EQ(d.editAcumulado->text(), QStringLiteral("10.000,00"));
            // The proposal is the stored 10.000,00 plus this document's 500,00, and the Z is the
            // stored 123 plus one.
            EXPECT_EQ(d.editGT->text(), QStringLiteral("10.500,00"));
            EXPECT_EQ(d.editReducaoZ->text(), QStringLiteral("124"));
            // The printer number 1 passed to AskGrandTotal, shown with four digits.
            EXPECT_EQ(d.labCodECF->text(), QStringLiteral("0001"));
            d.editDescontos->setText(QStringLiteral("5,00"));
            shoot(&d, QStringLiteral("grand_total_dialog.png"));
            return int(QDialog::Accepted);
        });
        ASSERT_EQ(AskGrandTotal(holder, 1, QStringLiteral("ECF CAIXA 1"), false, BR("500,00")), QDialog::Accepted);
    }
    const GrandTotalValues v = holder->Values();
    // The text carries the grand total with the typed discounts added back, 10.500,00 + 5,00 =
    // 10.505,00, together with the dialog's Z.
    EXPECT_EQ(ReplaceEcfElements(QString(), v.reduction(), EcfTextForm::Spaced),
              QStringLiteral(" DESC.=5,00,  GT=10.505,00,  Z=124"));

    PendingGrandTotal pending;
    pending.capture(v, 1);
    // A save that fails rolls the balance back with the document.
    dm().BeginWork();
    // The write itself succeeds; only the rollback below undoes it.
    EXPECT_TRUE(pending.write(*sysDataModules_Fiscal, 1, 1));
    dm().RollbackWork();
    EXPECT_EQ(sysDataModules_Fiscal->Get_EcfSaldo(1, 1, 1).grandeTotal, BR("10.000,00"));
    dm().BeginWork();
    pending.write(*sysDataModules_Fiscal, 1, 1);
    dm().CommitWork();
    const auto stored = sysDataModules_Fiscal->Get_EcfSaldo(1, 1, 1);
    EXPECT_EQ(stored.grandeTotal, BR("10.505,00"));
    EXPECT_EQ(stored.reducaoZ, 124);
    EXPECT_EQ(stored.intervencao, 2);   // kept, not wiped
}

TEST_F(GrandTotal, AutomaticAccumulationAsksNothingAndReadOnlyLocksTheTotals)
{
    storeBalance(BR("100,00"), 7);
    GrandTotalHolder holder;
    int shown = 0;
    DialogAnswer answer([&](TsysFormGT &d) {
        ++shown;
        d.ckbAuto->setChecked(true);
        return int(QDialog::Accepted);
    });
    AskGrandTotal(holder, 1, QStringLiteral("ECF CAIXA 1"), false, BR("50,00"));
    // No dialog this time, because the checked automatic box makes the second call answer Accepted
    // on its own. Its total, 160,00, is the stored 100,00 plus this call's 60,00, not the first
    // proposal of 150,00 carried on.
    EXPECT_EQ(AskGrandTotal(holder, 1, QStringLiteral("ECF CAIXA 1"), false, BR("60,00")), QDialog::Accepted);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(holder->Values().grandTotal, BR("160,00"));

    GrandTotalHolder services;
    // Installed while answer still lives, so it replaces answer's lambda for the call below; both
    // destructors clear the runner at the end of the test.
    DialogAnswer readOnly([&](TsysFormGT &d) {
        EXPECT_FALSE(d.editGT->isEnabled());
        EXPECT_FALSE(d.ckbAuto->isEnabled());
        EXPECT_TRUE(d.editReducaoZ->isEnabled());
        // With the last flag true the totals are locked and start at 0,00, while Z still proposes
        // the stored 7 plus one.
        EXPECT_EQ(d.editGT->text(), QStringLiteral("0,00"));
        EXPECT_EQ(d.editReducaoZ->text(), QStringLiteral("8"));
        shoot(&d, QStringLiteral("grand_total_dialog_readonly.png"));
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(AskGrandTotal(services, 1, QStringLiteral("ECF CAIXA 1"), true, BR("60,00")), QDialog::Rejected);
}

TEST_F(GrandTotal, OnlyTheDocumentsOwnPrinterIsWritten)
{
    GrandTotalValues v;
    v.grandTotal = BR("10,00");
    v.reductionZ = 1;
    PendingGrandTotal pending;
    EXPECT_FALSE(pending.write(*sysDataModules_Fiscal, 1, 1));   // nothing captured
    pending.capture(v, 1);
    // A capture for printer 0 replaces the earlier one instead of leaving it to be written.
    pending.capture(v, 0);   // the next document has no printer: the earlier one is not inherited
    EXPECT_FALSE(pending.write(*sysDataModules_Fiscal, 1, 1));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ecf_saldo")), 0);
}

TEST_F(GrandTotal, EditShowsTheTextNet)
{
    GrandTotalHolder holder;
    const EcfReduction r = ParseEcfText(QStringLiteral(" DESC.=5,00,  GT=10.505,00,  Z=124"));
    DialogAnswer answer([](TsysFormGT &d) {
        EXPECT_EQ(d.editGT->text(), QStringLiteral("10.500,00"));
        EXPECT_EQ(d.editDescontos->text(), QStringLiteral("5,00"));
        EXPECT_EQ(d.editReducaoZ->text(), QStringLiteral("124"));
        return int(QDialog::Accepted);
    });
    // Printer 0 and the figures parsed from the text are passed in. The dialog shows the grand
    // total net of discounts, 10.505,00 - 5,00 = 10.500,00.
    EXPECT_EQ(EditGrandTotal(holder, 0, r.reductionZ, false, r.iss, r.cancellations, r.discounts, r.grandTotal),
              QDialog::Accepted);
    // Accepting unchanged gives back the same reduction, so text, dialog and values round-trip.
    EXPECT_EQ(holder->Values().reduction(), r);
}
