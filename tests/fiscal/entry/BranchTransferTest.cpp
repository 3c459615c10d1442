// The transfer between branches: the destination's digit and rate, the branches offered, the
// totals and the entry written for the destination in the caller's transaction.

#include "fiscal/entry/BranchTransferDialog.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"

#include "framework/dataset/MemoryDataSet.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

class Transfer : public SalesServicesTest
{
protected:
    RegimeTaxes entryTaxes() { return RegimeTaxesOf(*sysDataModules_Fiscal->tbImposto); }

    QList<TransferLine> saleLines()
    {
        TransferLine icms;
        icms.taxId = 5;
        icms.cfop = QStringLiteral("6.152");
        icms.base = BR("1.000,00");
        icms.rate = BR("12,00");
        icms.tax = BR("120,00");
        icms.contabil = BR("1.000,00");
        TransferLine ipi = icms;
        ipi.taxId = 13;   // a tax that is neither ICMS nor substitution keeps its rate
        ipi.rate = BR("1,00");
        ipi.tax = BR("10,00");
        return {icms, ipi};
    }
};

} // namespace

TEST_F(Transfer, DestinationDecidesDigitAndRate)
{
    BranchTransfer t;
    t.Prepare(saleLines(), QLatin1Char('2'));
    EXPECT_EQ(t.lines[0].cfop, QStringLiteral("2.152"));
    EXPECT_EQ(t.CheckLine(t.lines[0]), QString());
    TransferLine wrong = t.lines[0];
    wrong.cfop = QStringLiteral("1.152");
    EXPECT_EQ(t.CheckLine(wrong), BranchTransfer::IncompatibleCfop);

    struct Case
    {
        const char *personUf, *personRate;
        const char *cfop, *rate, *tax;
    } cases[] = {
        {"SP", "7,00", "2.152", "7,00", "70,00"},     // another state: the person's interstate rate
        {"BA", "7,00", "1.152", "20,50", "205,00"},   // the destination's own state: its internal rate
        {"EX", "0,00", "3.152", "0,00", "0,00"},      // abroad at rate 0: no tax
        {"SP", "7,00", "2.152", "7,00", "70,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.personUf);
        t.ApplyDestination(QString::fromLatin1(c.personUf), BR(c.personRate), QStringLiteral("BA"), BR("20,50"),
                           entryTaxes());
        EXPECT_EQ(t.lines[0].cfop, QString::fromLatin1(c.cfop));
        EXPECT_EQ(t.lines[0].rate, BR(c.rate));
        EXPECT_EQ(t.lines[0].tax, BR(c.tax));
        EXPECT_EQ(t.lines[1].rate, BR("1,00"));
        EXPECT_EQ(t.lines[1].cfop.left(1), t.lines[0].cfop.left(1));
    }
    const TransferTotals tot = t.Totals(entryTaxes());
    EXPECT_EQ(tot.icms, BR("70,00"));
    EXPECT_EQ(tot.outro, BR("10,00"));
    EXPECT_EQ(tot.contabil, BR("1.000,00"));   // ICMS counts base, exempt and other
}

TEST_F(Transfer, OnlyBranchesTheUserMayAccessAreOffered)
{
    const QList<TransferBranch> b = BranchTransfer::DestinationBranches(conn(), ana, 1, 1, QDate(2024, 3, 1));
    ASSERT_EQ(b.size(), 1);   // branch 3 exists, but ana may not work on it
    EXPECT_EQ(b[0].id, 2);
    EXPECT_EQ(b[0].name, QStringLiteral("FILIAL SP"));
    EXPECT_TRUE(BranchTransfer::DestinationBranches(conn(), ana, 1, 2, QDate(2024, 3, 1)).size() == 1);
}

TEST_F(Transfer, EntryIsWrittenWithTheSaleOrNotAtAll)
{
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 2, QDate(2024, 3, 1), QLatin1Char('2'));
    BranchTransfer t;
    t.Prepare(saleLines(), QLatin1Char('2'));
    t.destinationBranch = 2;
    t.destinationPerson = 1;
    t.ApplyDestination(QStringLiteral("BA"), BR("12,00"), QStringLiteral("SP"), BR("18,00"), entryTaxes());
    TransferSale sale{1, 1, QStringLiteral("NF"), QStringLiteral("1"), 120, QDate(2024, 3, 5), QStringLiteral("0"), ana,
                      QDateTime(QDate(2024, 3, 5), QTime(10, 0))};
    // A failure at the last line leaves nothing behind.
    dm().conn().executeImmediate(QStringLiteral("create exception e_test 'falha de teste'"));
    dm().conn().executeImmediate(QStringLiteral("create trigger t_fail for item_lancamento_entrada before insert as begin"
                                                " if (new.id_imposto = 13) then exception e_test; end"));
    dm().BeginWork();
    EXPECT_ANY_THROW(t.WriteEntry(dm().conn(), *sysDataModules_Fiscal, sale, t.Totals(entryTaxes())));
    dm().RollbackWork();
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_entrada")), 0);
    EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 2, QDate(2024, 3, 1)), QLatin1Char('2'));

    dm().conn().executeImmediate(QStringLiteral("drop trigger t_fail"));
    dm().BeginWork();
    const int id = t.WriteEntry(dm().conn(), *sysDataModules_Fiscal, sale, t.Totals(entryTaxes()));
    dm().CommitWork();
    EXPECT_EQ(text(QStringLiteral("select id_filial || '|' || la_filial || '|' || id_representante || '|' || la_especie"
                                  " || '|' || la_serie || '|' || la_nota_fiscal || '|' || la_entrada || '|' || la_emissao"
                                  " || '|' || la_tot_icms || '|' || la_valor_contabil from lancamento_entrada where id_lancamento = %1")
                       .arg(id)),
              QStringLiteral("2|1|1|NF |1  |120|2024-03-05|2024-03-05|120.0000|1000.0000"));
    EXPECT_EQ(text(QStringLiteral("select list(id_codigo_fiscal || ':' || id_imposto || ':' || it_aliquota, ' ')"
                                  " from item_lancamento_entrada where id_lancamento = %1").arg(id)),
              QStringLiteral("2.152:5:12.0000 2.152:13:1.0000"));
    EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 2, QDate(2024, 3, 1)), QLatin1Char('0'));
}

TEST_F(Transfer, DialogPresetsTheOnlyBranchAndFollowsThePerson)
{
    TsysDlgTransferencia dlg;
    ASSERT_TRUE(dlg.Prepare(saleLines(), 2, QDate(2024, 3, 1), QLatin1Char('2')));
    EXPECT_FALSE(dlg.comboCodEmp->isEnabled());
    EXPECT_EQ(dlg.comboNomEmp->currentText(), QStringLiteral("FILIAL SP"));
    EXPECT_EQ(dlg.Transfer.destinationPerson, 2);
    EXPECT_TRUE(dlg.btnFinalizar->isEnabled());
    // A person of Bahia for the branch in São Paulo: interstate, Bahia's external rate.
    dlg.ChoosePerson(1);
    EXPECT_EQ(dlg.Transfer.lines[0].cfop, QStringLiteral("2.152"));
    EXPECT_EQ(dlg.Transfer.lines[0].rate, BR("12,00"));
    // A person of São Paulo: the destination's own state and internal rate.
    dlg.ChoosePerson(2);
    EXPECT_EQ(dlg.Transfer.lines[0].cfop, QStringLiteral("1.152"));
    EXPECT_EQ(dlg.Transfer.lines[0].rate, BR("18,00"));
    EXPECT_EQ(dlg.TOT_ICMS->text(), QStringLiteral("180,00"));
    // A typed CFOP of the wrong digit is refused and the line stays.
    dlg.GridItem->item(0, 1)->setText(QStringLiteral("2.152"));
    EXPECT_EQ(boxes.texts().last(), BranchTransfer::IncompatibleCfop);
    EXPECT_EQ(dlg.Transfer.lines[0].cfop, QStringLiteral("1.152"));
    dlg.show();
    shoot(&dlg, QStringLiteral("branch_transfer_dialog.png"));
    dlg.Transfer.lines.clear();
    dlg.btnFinalizarClick();
    EXPECT_EQ(boxes.texts().last(), BranchTransfer::NoLine);
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(Transfer, NoBranchTheUserMayAccessMeansNoDialog)
{
    exec(QStringLiteral("delete from acessoempresa where id_filial = 2"));
    TsysDlgTransferencia dlg;
    EXPECT_FALSE(dlg.Prepare(saleLines(), 2, QDate(2024, 3, 1), QLatin1Char('2')));
    EXPECT_EQ(boxes.texts(), QStringList{BranchTransfer::NoBranch});
}

// The keys of the dialog: Enter in a choice or in the typed value moves on and never finishes
// (it used to confirm the dialog, saving the sale and the other branch's purchase); Insert adds
// a line whose tax is chosen among the exit taxes; Tab and Enter go to the next empty column.
TEST_F(Transfer, EnterMovesOnInsertAddsALineAndTabJumps)
{
    TsysDlgTransferencia dlg;
    ASSERT_TRUE(dlg.Prepare(saleLines(), 2, QDate(2024, 3, 1), QLatin1Char('2')));
    int finished = 0;
    QObject::connect(&dlg, &QDialog::accepted, [&] { ++finished; });
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    for (QWidget *w : {static_cast<QWidget *>(dlg.comboCodRep), static_cast<QWidget *>(dlg.comboNomRep)}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_NE(QApplication::focusWidget(), w);
    }
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(dlg.isVisible());

    // Insert: a new line standing on its tax, which takes one of the exit taxes.
    dlg.GridItem->setFocus();
    dlg.GridItem->setCurrentCell(0, 0);
    QTest::keyClick(dlg.GridItem, Qt::Key_Insert);
    ASSERT_EQ(dlg.Transfer.lines.size(), 3);
    EXPECT_EQ(dlg.GridItem->currentRow(), 2);
    EXPECT_EQ(dlg.GridItem->currentColumn(), 0);
    dlg.GridItem->editItem(dlg.GridItem->item(2, 0));
    auto *taxes = dlg.GridItem->findChild<QComboBox *>();
    ASSERT_TRUE(taxes);
    taxes->setCurrentIndex(taxes->findText(QStringLiteral("ICMS")));
    QTest::keyClick(taxes, Qt::Key_Return);   // the editor's Enter commits it
    EXPECT_EQ(dlg.Transfer.lines[2].taxId, 5);
    EXPECT_EQ(dlg.GridItem->item(2, 0)->text(), QStringLiteral("ICMS"));
    // Tab and Enter from the first columns: the next one still empty, up to "Vl. Outras".
    dlg.GridItem->item(2, 1)->setText(QStringLiteral("2.152"));
    dlg.GridItem->item(2, 2)->setText(QStringLiteral("500,00"));
    dlg.GridItem->item(2, 3)->setText(QStringLiteral("12"));
    EXPECT_EQ(dlg.Transfer.lines[2].tax, BR("60,00"));
    dlg.GridItem->setFocus();
    dlg.GridItem->setCurrentCell(2, 1);
    QTest::keyClick(dlg.GridItem, Qt::Key_Tab);
    EXPECT_EQ(dlg.GridItem->currentColumn(), 5);   // "Vl. Isentas"
    QTest::keyClick(dlg.GridItem, Qt::Key_Return);
    EXPECT_EQ(dlg.GridItem->currentColumn(), 6);   // Enter from there moves on, never finishes
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(dlg.TOT_ICMS->text(), QStringLiteral("180,00"));   // 120,00 + 60,00
    shoot(&dlg, QStringLiteral("branch_transfer_keys.png"));

    // A typed accounting value the lines do not give keeps the dialog open, naming both.
    boxes.shown.clear();
    dlg.TOT_VALOR_CONTABIL->setFocus();
    dlg.TOT_VALOR_CONTABIL->selectAll();
    QTest::keyClicks(dlg.TOT_VALOR_CONTABIL, QStringLiteral("1.600,00"));
    QTest::keyClick(dlg.TOT_VALOR_CONTABIL, Qt::Key_Return);
    ASSERT_FALSE(boxes.texts().isEmpty());
    EXPECT_TRUE(boxes.texts().last().startsWith(QStringLiteral("Valor contábil do lançamento (1.600,00) diferente da soma dos itens (1.500,00)!")))
        << boxes.texts().last().toStdString();
    dlg.btnFinalizar->click();
    EXPECT_EQ(finished, 0);
    // The lines' own value finishes.
    dlg.TOT_VALOR_CONTABIL->SetValue(BR("1.500,00"));
    dlg.btnFinalizar->click();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(dlg.Totals().contabil, BR("1.500,00"));
}

// Under the destination's rule ("E") the typed value goes into the first ICMS line's other value.
TEST_F(Transfer, TypedValueFollowsTheDestinationRule)
{
    BranchTransfer t;
    t.Prepare(saleLines(), QLatin1Char('2'));
    t.Recompute(entryTaxes());
    const Money lines = t.Totals(entryTaxes()).contabil;
    bool refused = false;
    EXPECT_FALSE(t.ApplyTypedContabil(lines + BR("10,00"), QStringLiteral("N"), entryTaxes(), &refused));
    EXPECT_FALSE(refused);
    EXPECT_TRUE(t.ApplyTypedContabil(lines + BR("10,00"), QStringLiteral("E"), entryTaxes(), &refused));
    EXPECT_EQ(t.lines[0].outras, BR("10,00"));
    EXPECT_EQ(t.Totals(entryTaxes()).contabil, lines + BR("10,00"));
    EXPECT_FALSE(t.ApplyTypedContabil(lines - BR("50,00"), QStringLiteral("E"), entryTaxes(), &refused));
    EXPECT_TRUE(refused);
}

// The destination books the entry under the person that stands for the origin branch there:
// the one registered with the origin branch's CNPJ (the lowest code of those offered); without
// one, the sale's person as before.
TEST_F(Transfer, DialogProposesThePersonOfTheOriginBranch)
{
    exec(QStringLiteral("update filial set fl_cgc = '12345678000199' where id_empresa = 1 and id_filial = 1"));
    {
        TsysDlgTransferencia dlg;
        ASSERT_TRUE(dlg.Prepare(saleLines(), 2, QDate(2024, 3, 1), QLatin1Char('2')));
        EXPECT_EQ(dlg.Transfer.destinationPerson, 2);   // nobody has that CNPJ yet
    }
    for (const auto &[id, cgc, tipo] : {std::tuple{7, "12345678000199", "2"},   // a customer only: not offered
                                        {8, "12345678000199", "1"},
                                        {9, "12345678000199", "0"}})
        call(QStringLiteral("SP_INSERT_REPRESENTANTE"), {{QStringLiteral("PID_EMPRESA"), 1},
                                                         {QStringLiteral("PID_REPRESENTANTE"), id},
                                                         {QStringLiteral("PID_MUNICIPIO"), 1},
                                                         {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("MATRIZ %1").arg(id)},
                                                         {QStringLiteral("PRE_CGC"), QString::fromLatin1(cgc)},
                                                         {QStringLiteral("PRE_TIPO"), QString::fromLatin1(tipo)},
                                                         {QStringLiteral("PRE_CONTRIBUINTE"), QStringLiteral("S")}});
    EXPECT_EQ(BranchTransfer::PersonOfBranch(conn(), 1, 1, QDate(2024, 3, 1)), 8);
    EXPECT_EQ(BranchTransfer::PersonOfBranch(conn(), 1, 2, QDate(2024, 3, 1)), 0);
    TsysDlgTransferencia dlg;
    ASSERT_TRUE(dlg.Prepare(saleLines(), 2, QDate(2024, 3, 1), QLatin1Char('2')));
    EXPECT_EQ(dlg.Transfer.destinationPerson, 8);
    EXPECT_EQ(dlg.comboNomRep->currentText(), QStringLiteral("MATRIZ 8"));
    // Chosen, its state (Bahia) to the destination's (São Paulo) gives the pair's rate.
    dlg.ChoosePerson(8);
    EXPECT_EQ(dlg.Transfer.lines[0].cfop, QStringLiteral("2.152"));
    EXPECT_EQ(dlg.Transfer.lines[0].rate, BR("12,00"));
    dlg.show();
    shoot(&dlg, QStringLiteral("branch_transfer_origin_person.png"));
    EXPECT_EQ(BranchTransfer::InterstateRate(conn(), QStringLiteral("MG"), QStringLiteral("SP")), BR("12"));
    EXPECT_EQ(BranchTransfer::InterstateRate(conn(), QStringLiteral("SP"), QStringLiteral("BA")), BR("7"));
    EXPECT_FALSE(BranchTransfer::InterstateRate(conn(), QStringLiteral("SP"), QStringLiteral("SP")));
}
