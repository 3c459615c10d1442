// The sales entry screen on a test database: the printer coupon and its grand total, the
// numbering, the CFOP digits, the transfer to another branch written in the same save, the
// Enter through the header, the tax grid's title buttons and the tax-line dialogs.

#include "fiscal/core/datamodule/DocumentSpecies.h"
#include "fiscal/entry/BaseReductionDialog.h"
#include "fiscal/entry/SalesEntryScreen.h"
#include "framework/register/EditGrid.h"
#include "framework/register/FieldControls.h"
#include "framework/register/LookupCombo.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

struct GrandTotalAnswer
{
    // Installs a static runner that replaces the modal grand-total dialog, and the destructor
    // clears it. The scope of the object is therefore the stretch of the test in which the fake
    // answer applies.
    explicit GrandTotalAnswer(std::function<int(TsysFormGT &)> f) { TsysFormGT::SetRunner(std::move(f)); }
    ~GrandTotalAnswer() { TsysFormGT::SetRunner({}); }
};
struct TransferAnswer
{
    // Works the same way for the transfer dialog. Each answer clears the runner on leaving its
    // scope, so a later answer or test starts from none.
    explicit TransferAnswer(std::function<int(TsysDlgTransferencia &)> f) { TsysDlgTransferencia::SetRunner(std::move(f)); }
    ~TransferAnswer() { TsysDlgTransferencia::SetRunner({}); }
};

class SalesScreen : public SalesServicesTest
{
protected:
    // Writes the per-branch grand-total flag with an upsert, so it works whether or not the row
    // exists. It then forgets the cached branch parameter so the screen's next lookup reads the
    // new value.
    void grandTotalParameter()
    {
        exec(QStringLiteral("update or insert into parametro_filial (id_empresa, id_filial, par_gerar_grande_total)"
                            " values (1, 1, 'S') matching (id_empresa, id_filial)"));
        sysDataModules_Fiscal->lookupParametroFilial().forget();
    }
    // Starts a new document and fills the header a save needs. The ASSERT only leaves this helper,
    // so callers keep running on a failed start. The person defaults to 2.
    void header(TDlgSaida *s, const char *species, int number, int person = 2)
    {
        s->acNew->trigger();
        ASSERT_TRUE(s->defTable->isEditing());
        MemoryDataSet &h = *s->defTable;
        set(h, "ID_REPRESENTANTE", person);
        set(h, "LA_ESPECIE", QString::fromLatin1(species));
        set(h, "LA_SERIE", QStringLiteral("1"));
        set(h, "LA_NOTA_FISCAL_INICIAL", number);
        set(h, "LA_SAIDA", QDate(2024, 3, 5));
    }
    void line(TDlgSaida *s, const char *cfop, const char *base, const char *rate)
    {
        // Each line uses tax 5, and the posted line is what the header totals are summed from. For
        // example, base 1.000,00 at rate 12 gives an ICMS total of 120.
        s->AppendDetail(s->qryItem);
        set(*s->qryItem, "ID_IMPOSTO", 5);
        set(*s->qryItem, "ID_CODIGO_FISCAL", QString::fromLatin1(cfop));
        set(*s->qryItem, "IT_VALOR_BASE", QVariant::fromValue(BR(base)));
        set(*s->qryItem, "IT_ALIQUOTA", QVariant::fromValue(BR(rate)));
        s->qryItem->post();
    }
    qint64 sales() { return count(QStringLiteral("select count(*) from lancamento_saida")); }

    // The screen as the active window, so that the focus moves as the person sees it.
    TDlgSaida *openActive()
    {
        // Activating the window matters because focusWidget() stays null in a window that is not
        // active, and the Enter tests compare against it.
        auto *s = open<TDlgSaida>();
        s->activateWindow();
        QApplication::setActiveWindow(s);
        return s;
    }
    // A person shown in a combo (not yet taken into the document).
    static void showPerson(LookupCombo *combo, int person) { combo->setCurrentIndex(combo->IndexOfKey(person)); }
    // Enter typed into a control, as the person does.
    static void enter(QWidget *w)
    {
        // sendEvent delivers the key synchronously, so the focus change or save has already
        // happened when the call returns.
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // A click on a title of the tax grid.
    static void clickTitle(TDlgSaida *s, const char *field)
    {
        // columnOf returns a negative value for a field not shown in the grid; the ASSERT stops
        // the click from going to a wrong section.
        const int column = s->GridItem->Model()->columnOf(QString::fromLatin1(field));
        ASSERT_GE(column, 0) << field;
        // Emitting the header signal directly runs the screen's title handler without needing a
        // mouse position on the section.
        emit s->GridItem->horizontalHeader()->sectionClicked(column);
    }
    static QImage titlePicture(TDlgSaida *s, const char *field)
    {
        // Icons cannot be compared directly, so both sides are rendered to 16×16 images and the
        // pixels are compared.
        const QVariant v = s->GridItem->Model()->headerData(s->GridItem->Model()->columnOf(QString::fromLatin1(field)),
                                                           Qt::Horizontal, Qt::DecorationRole);
        return v.value<QIcon>().pixmap(16, 16).toImage();
    }
    static QImage picture(entry::TaxTitle t) { return entry::TaxTitlePicture(t).pixmap(16, 16).toImage(); }
};

struct TaxLineDialogAnswer
{
    // Works the same way for every tax-line dialog, so a test that opens one without an answer
    // still has to install a runner.
    explicit TaxLineDialogAnswer(std::function<int(QDialog &)> f) { SetTaxLineDialogRunner(std::move(f)); }
    ~TaxLineDialogAnswer() { SetTaxLineDialogRunner({}); }
};

} // namespace

TEST(SalesRules, DigitsAndPrinterSpecies)
{
    EXPECT_EQ(entry::SaleCfopDigits(QStringLiteral("EX"), QStringLiteral("BA")), qMakePair(QChar(u'7'), QChar(u'3')));
    EXPECT_EQ(entry::SaleCfopDigits(QStringLiteral("SP"), QStringLiteral("BA")), qMakePair(QChar(u'6'), QChar(u'2')));
    EXPECT_EQ(entry::SaleCfopDigits(QStringLiteral("BA"), QStringLiteral("BA")), qMakePair(QChar(u'5'), QChar(u'1')));
    // "CF " with its trailing space still counts as a printer species, while "NF" and the empty
    // species do not.
    for (const auto &[species, wants] : {std::pair{"ECF", true}, {"CF ", true}, {"PDV", true}, {"NF", false}, {"", false}})
        EXPECT_EQ(entry::SaleWantsPrinter(QString::fromLatin1(species)), wants) << species;
}

TEST_F(SalesScreen, NumbersAndTheirChecks)
{
    auto *s = open<TDlgSaida>();
    header(s, "NF", 120);
    // The final number follows the initial one when only the initial number is set.
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).asInteger(), 120);
    set(*s->defTable, "LA_NOTA_FISCAL_FINAL", 110);
    line(s, "6.102", "1.000,00", "12");
    // A final number of 110 below the initial 120 is refused at save time with a listed message,
    // and no row is written.
    s->acSave->trigger();
    EXPECT_TRUE(listed(*s).contains(QStringLiteral("O valor no campo [Número Final] está menor que [Número Inicial]")))
        << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(sales(), 0);
    set(*s->defTable, "LA_NOTA_FISCAL_FINAL", 125);
    // With auto-numbering on, a successful save starts the next document after the saved one's
    // final number: 125 gives 126 for both fields.
    s->SetAutoNumber(true);
    s->acSave->trigger();
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
    // Base 1.000,00 at 12 % gives 120 of ICMS, and the accounting value equals the line's base.
    EXPECT_EQ(text(QStringLiteral("select la_tot_icms || '|' || la_valor_contabil from lancamento_saida")),
              QStringLiteral("120.0000|1000.0000"));
    // The save started the next sale, numbered after the one saved.
    ASSERT_EQ(s->defTable->state(), DataSetState::Insert);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).asInteger(), 126);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).asInteger(), 126);
}

TEST_F(SalesScreen, PrinterCouponNeedsItsPrinterAndStoresTheGrandTotal)
{
    grandTotalParameter();
    // The balance starts at a grand total of 10.000,00 and a reduction counter of 123. The dialog
    // should therefore show 10.000,00 plus the 500,00 line, which is 10.500,00, and the counter
    // plus one, which is 124.
    sysDataModules_Fiscal->Set_EcfSaldo(1, 1, 1, 123, 0, BR("10.000,00"));
    auto *s = open<TDlgSaida>();
    header(s, "ECF", 300, 1);
    line(s, "5.102", "500,00", "17");
    // Without a printer nothing is saved.
    s->SaveRecord();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Selecione uma ECF !!!"));
    EXPECT_EQ(sales(), 0);
    set(*s->defTable, "ID_ECF", 1);
    int asked = 0;
    GrandTotalAnswer answer([&](TsysFormGT &d) {
        ++asked;
        EXPECT_EQ(d.editGT->text(), QStringLiteral("10.500,00"));
        EXPECT_EQ(d.editReducaoZ->text(), QStringLiteral("124"));
        // The typed discount is added back into the grand total: 10.500,00 + 5,00 is stored as
        // 10.505,00.
        d.editDescontos->setText(QStringLiteral("5,00"));
        return int(QDialog::Accepted);
    });
    // A save that fails writes no balance.
    dm().conn().executeImmediate(QStringLiteral("create exception e_test 'falha de teste'"));
    // The trigger makes every insert of a sale line raise the exception, so the save fails after
    // the header and forces a rollback.
    dm().conn().executeImmediate(
        QStringLiteral("create trigger t_fail for item_lancamento_saida before insert as begin exception e_test; end"));
    s->acSave->trigger();
    EXPECT_TRUE(boxes.texts().last().startsWith(QStringLiteral("Erro ao salvar impostos! ")))
        << boxes.texts().last().toStdString();
    EXPECT_EQ(sales(), 0);
    // The failed save left the printer balance untouched, so the balance is written in the same
    // transaction as the document.
    EXPECT_EQ(sysDataModules_Fiscal->Get_EcfSaldo(1, 1, 1).grandeTotal, BR("10.000,00"));
    shoot(s, QStringLiteral("sales_entry_printer.png"));
    dm().conn().executeImmediate(QStringLiteral("drop trigger t_fail"));
    // On the retry the dialog is not shown again; the values captured before the failure are
    // reused.
    s->acSave->trigger();
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(asked, 1);   // captured once, kept for the retry
    // The line's observation carries the discount, the new grand total and the reduction counter,
    // in that order.
    EXPECT_EQ(text(QStringLiteral("select it_observacao from item_lancamento_saida")),
              QStringLiteral(" DESC.=5,00,  GT=10.505,00,  Z=124"));
    const auto stored = sysDataModules_Fiscal->Get_EcfSaldo(1, 1, 1);
    EXPECT_EQ(stored.grandeTotal, BR("10.505,00"));
    EXPECT_EQ(stored.reducaoZ, 124);
}

// The consumer's NF-e picked by its caption on the screen is saved under the species of model 65,
// the one the NF-e import books an NFC-e under.
TEST_F(SalesScreen, ConsumerNfeTypedIsSavedUnderTheModelsSpecies)
{
    auto *s = open<TDlgSaida>();
    header(s, "NF", 410, 1);
    // The species combo is driven through findText, setCurrentIndex and activated, as a person
    // picks it. Setting the field would not exercise the screen's mapping from caption to species.
    const int nfce = s->editEspecie->findText(QStringLiteral("NFC-e"));
    ASSERT_GE(nfce, 0);
    s->editEspecie->setCurrentIndex(nfce);
    emit s->editEspecie->activated(nfce);
    line(s, "5.102", "80,00", "17");
    s->acSave->trigger();
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString();
    // The stored species is compared trimmed, since the column may pad it.
    EXPECT_EQ(text(QStringLiteral("select la_especie from lancamento_saida")).trimmed(),
              fiscal::species::OfModel(QStringLiteral("65")));
}

TEST_F(SalesScreen, NotaFiscalNeverAsksTheGrandTotal)
{
    grandTotalParameter();
    auto *s = open<TDlgSaida>();
    header(s, "NFE", 400, 1);
    line(s, "5.102", "500,00", "17");
    int asked = 0;
    // Counts any call, so 0 proves the NFE species skipped the dialog even with the grand-total
    // parameter on.
    GrandTotalAnswer answer([&](TsysFormGT &) { return ++asked, int(QDialog::Accepted); });
    s->acSave->trigger();
    EXPECT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(asked, 0);
    // No balance row is created for a non-printer document.
    EXPECT_EQ(count(QStringLiteral("select count(*) from ecf_saldo")), 0);
}

TEST_F(SalesScreen, TransferWritesTheDestinationPurchaseInTheSameSave)
{
    // Marks the destination branch 2's period for March. The save is expected to set it to '0',
    // because the transfer writes a purchase into that period.
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 2, QDate(2024, 3, 1), QLatin1Char('2'));
    auto *s = open<TDlgSaida>();
    header(s, "NF", 500, 2);
    line(s, "6.152", "1.000,00", "12");
    // The 6.152 CFOP makes the transfer available, and the entry digit for the destination is 2.
    EXPECT_TRUE(s->btnTransferencia->isEnabled());
    EXPECT_EQ(s->EntryCfopDigit, QChar(u'2'));
    // Cancelled: no transfer data, nothing saved.
    {
        // The runner rejects, so the click leaves no Transfer data and does not save.
        TransferAnswer cancel([](TsysDlgTransferencia &) { return int(QDialog::Rejected); });
        s->btnTransferenciaClick();
    }
    EXPECT_FALSE(s->Transfer);
    EXPECT_EQ(sales(), 0);
    TransferAnswer finish([this](TsysDlgTransferencia &d) {
        // The destination company is fixed and cannot be changed in the dialog.
        EXPECT_FALSE(d.comboCodEmp->isEnabled());
        EXPECT_EQ(d.Transfer.lines.value(0).cfop, QStringLiteral("2.152"));
        d.ChoosePerson(2);   // a person of São Paulo, the destination's own state
        // Choosing a person from the destination's own state changes the entry CFOP's first digit
        // from 2 to 1.
        EXPECT_EQ(d.Transfer.lines.value(0).cfop, QStringLiteral("1.152"));
        d.show();
        shoot(&d, QStringLiteral("sales_transfer_dialog.png"));
        return int(QDialog::Accepted);
    });
    // An accepted transfer saves the sale and the destination purchase in one step; no acSave is
    // triggered.
    s->btnTransferenciaClick();
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
    // The sale is booked to branch 2 with supplier 2 and no cost center; the -1 stands for null
    // through coalesce.
    EXPECT_EQ(text(QStringLiteral("select la_filial || '|' || id_fornecedor || '|' || coalesce(id_centro_custo, -1)"
                                  " from lancamento_saida")),
              QStringLiteral("2|2|-1"));
    // The purchase belongs to branch 2 and points back to branch 1. It keeps the sale's species,
    // number and date as its entry date.
    EXPECT_EQ(text(QStringLiteral("select id_filial || '|' || la_filial || '|' || la_especie || '|' || la_nota_fiscal"
                                  " || '|' || la_entrada from lancamento_entrada")),
              QStringLiteral("2|1|NF |500|2024-03-05"));
    // The destination line carries a rate of 18 rather than the sale's 12.
    EXPECT_EQ(text(QStringLiteral("select id_codigo_fiscal || ':' || it_aliquota from item_lancamento_entrada")),
              QStringLiteral("1.152:18.0000"));
    EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 2, QDate(2024, 3, 1)), QLatin1Char('0'));
}


TEST_F(SalesScreen, EnterFromThePersonGoesToThePrinterOrTheFirstEmptyNumberField)
{
    auto *s = openActive();
    // Each case gives a header state before Enter on the person, and the control that should then
    // hold the focus.
    const struct
    {
        const char *species;
        int printer;   // 0 none
        const char *serie;
        int number;    // 0 none
        const char *expected;   // the control's name below
    } cases[] = {
        {"ECF", 0, "1", 10, "comboECF"},            // a coupon names its printer first
        {"CF", 0, "", 0, "comboECF"},
        {"ECF", 1, "", 0, "editSerie"},
        {"", 0, "", 0, "editEspecie"},
        {"NF", 0, "", 10, "editSerie"},
        {"NF", 0, "1", 0, "editNumero_Inicial"},
        {"NF", 0, "1", 10, "editNumero_Final"},     // all filled: the final number
        {"PDV", 1, "1", 10, "editNumero_Final"},
    };
    // Every case starts a new document and ends with cancel, so one case's values do not carry
    // into the next.
    for (const auto &c : cases) {
        s->acNew->trigger();
        MemoryDataSet &h = *s->defTable;
        set(h, "LA_ESPECIE", QString::fromLatin1(c.species));
        set(h, "ID_ECF", c.printer ? QVariant(c.printer) : QVariant());
        set(h, "LA_SERIE", QString::fromLatin1(c.serie));
        set(h, "LA_NOTA_FISCAL_INICIAL", c.number ? QVariant(c.number) : QVariant());
        set(h, "ID_REPRESENTANTE", QVariant());
        showPerson(s->comboNomRep, 2);
        s->comboNomRep->setFocus();
        enter(s->comboNomRep);
        // Enter on the combo takes the shown person into the document before the focus moves.
        EXPECT_EQ(h.fieldByName(QStringLiteral("ID_REPRESENTANTE")).asInteger(), 2) << c.species;
        ASSERT_TRUE(QApplication::focusWidget()) << c.species;
        const QHash<QString, QWidget *> controls{{"comboECF", s->comboECF},
                                                 {"editEspecie", s->editEspecie},
                                                 {"editSerie", s->editSerie},
                                                 {"editNumero_Inicial", s->editNumero_Inicial},
                                                 {"editNumero_Final", s->editNumero_Final}};
        // Maps the expected control name to its widget; an unknown name would map to null and fail
        // the comparison.
        EXPECT_EQ(QApplication::focusWidget(), controls.value(QString::fromLatin1(c.expected)))
            << c.species << " " << c.serie << " " << c.number << " -> " << c.expected << ", not "
            << QApplication::focusWidget()->objectName().toStdString();
        s->acCancel->trigger();
    }
}

TEST_F(SalesScreen, EnterMovesOnOffersTheFirstLineAndSavesFromTheAccountingValue)
{
    grandTotalParameter();
    auto *s = openActive();
    header(s, "ECF", 700, 1);
    set(*s->defTable, "ID_ECF", 1);
    // From the other header controls Enter moves on as Tab does; the numbering buttons are
    // never a stop.
    s->editSerie->setFocus();
    // Enter on the series moves to the initial number as Tab would.
    enter(s->editSerie);
    EXPECT_EQ(QApplication::focusWidget(), s->editNumero_Inicial);
    s->editNumero_Final->setFocus();
    // From the final number the focus skips the numbering buttons and lands on the exit date.
    enter(s->editNumero_Final);
    EXPECT_EQ(QApplication::focusWidget(), s->editSaida);
    // A freight document's value moves on like any other control: no step into the lines.
    set(*s->defTable, "LA_ESPECIE", QStringLiteral("CTR"));
    // Switching the species to a freight document shows the cargo group, whose value field the
    // next step tests.
    ASSERT_TRUE(s->grpCarga->isVisible());
    s->editValorCarga->setFocus();
    enter(s->editValorCarga);
    EXPECT_NE(QApplication::focusWidget(), s->editValorCarga);
    EXPECT_NE(QApplication::focusWidget(), s->GridItem);
    set(*s->defTable, "LA_ESPECIE", QStringLiteral("ECF"));

    line(s, "5.102", "500,00", "17");
    // The line appended without a tax is not stored: only one line is saved.
    s->AppendDetail(s->qryItem);   // a line left without a tax
    int asked = 0;
    GrandTotalAnswer answer([&](TsysFormGT &) { return ++asked, int(QDialog::Accepted); });
    s->editValorContabil->setFocus();
    // Typing the accounting value and pressing Enter saves the document, and asks for the grand
    // total once through that path.
    s->editValorContabil->setText(QStringLiteral("500,00"));
    enter(s->editValorContabil);
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(asked, 1);   // the typed value's capture, not asked again by the save
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_saida")), 1);

    // The next sale: Enter on the person offers the last tax line.
    ASSERT_EQ(s->defTable->state(), DataSetState::Insert);
    // The next document opens with no lines until a person is entered.
    EXPECT_EQ(s->qryItem->recordCount(), 0);
    showPerson(s->comboCodRep, 1);
    // Enter on the person code combo takes person 1 and offers a line copied from the last saved
    // tax line: tax 5 with CFOP 5.102.
    enter(s->comboCodRep);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_REPRESENTANTE")).asInteger(), 1);
    ASSERT_EQ(s->qryItem->recordCount(), 1);
    EXPECT_EQ(s->qryItem->fieldByName(QStringLiteral("ID_IMPOSTO")).asInteger(), 5);
    EXPECT_EQ(s->qryItem->fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).asString().trimmed(), QStringLiteral("5.102"));
}

TEST_F(SalesScreen, TitleButtonsOfTheTaxGrid)
{
    auto *s = open<TDlgSaida>();
    const struct
    {
        const char *field;
        QStringList inputs;
        std::function<int(QDialog &)> dialog;   // the base reduction's
        const char *expected;                   // base|rate|tax|exempt|other
    } cases[] = {
        // The tax typed as 50,00 is computed again (120,00) before 10 % comes off.
        {"IT_VALOR_IMPOSTO", {"10"}, {}, "1.000,00|12,00|108,00|0,00|0,00"},
        {"IT_VALOR_IMPOSTO", {"abc"}, {}, "1.000,00|12,00|120,00|0,00|0,00"},   // not a number: computed only
        {"IT_VALOR_IMPOSTO", {}, {}, "1.000,00|12,00|120,00|0,00|0,00"},        // cancelled
        {"IT_VALOR_BASE", {}, [](QDialog &d) {
             auto &r = static_cast<TsysFormReducao &>(d);
             r.editReducao->SetValue(BR("20"));
             // A 20 % reduction of 1.000,00 moves 200,00 into the other value and leaves a base of
             // 800,00. Its tax at 12 % is 96,00.
             r.cboReducao->setCurrentIndex(0);   // "Outras"
             return int(QDialog::Accepted);
         }, "800,00|12,00|96,00|0,00|200,00"},
        {"IT_VALOR_BASE", {}, [](QDialog &) { return int(QDialog::Rejected); }, "1.000,00|12,00|50,00|0,00|0,00"},
    };
    for (const auto &c : cases) {
        header(s, "NF", 800);
        line(s, "6.102", "1.000,00", "12");
        // Overwrites the computed tax with 50,00, so each case can show whether the click
        // recomputed it.
        s->qryItem->edit();
        set(*s->qryItem, "IT_VALOR_IMPOSTO", QVariant::fromValue(BR("50,00")));
        s->qryItem->post();
        boxes.inputs = c.inputs;
        // With no dialog in the case, a rejecting runner is installed so that no real modal dialog
        // appears.
        TaxLineDialogAnswer answer(c.dialog ? c.dialog : [](QDialog &) { return int(QDialog::Rejected); });
        clickTitle(s, c.field);
        // A title action may leave the line in edit; posting it first makes the values read below
        // the settled ones.
        if (s->qryItem->isEditing())
            s->qryItem->post();
        QStringList got;
        for (const char *f : {"IT_VALOR_BASE", "IT_ALIQUOTA", "IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS"})
            got << get(*s->qryItem, f).toBrString(2);
        EXPECT_EQ(got.join(QLatin1Char('|')), QString::fromLatin1(c.expected)) << c.field << " " << c.inputs.join(",").toStdString();
        // Cancelling drops the document, so the next case's header starts a fresh one.
        s->acCancel->trigger();
    }
    // The tax title says the tax is computed before its discount.
    EXPECT_EQ(titlePicture(s, "IT_VALOR_IMPOSTO"), picture(entry::TaxTitle::RecalcDiscount));
    EXPECT_EQ(titlePicture(s, "IT_VALOR_BASE"), picture(entry::TaxTitle::BaseReduction));
}

TEST_F(SalesScreen, TaxGridKeysAsOnPurchases)
{
    auto *s = openActive();
    header(s, "NF", 850);
    line(s, "6.102", "1.000,00", "12");
    auto key = [s](Qt::Key k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(s->GridItem, &e);
    };
    s->GridItem->setFocus();
    s->GridItem->SelectField(QStringLiteral("IT_ALIQUOTA"));
    // Tab from the rate skips the tax column and goes straight to the exempt value.
    key(Qt::Key_Tab);   // from the rate straight to the exempt value
    EXPECT_EQ(s->GridItem->CurrentFieldName(), QStringLiteral("IT_VALOR_ISENTAS"));
    // Insert appends a line and puts the cursor on the tax column.
    key(Qt::Key_Insert);
    EXPECT_EQ(s->qryItem->recordCount(), 2);
    EXPECT_EQ(s->GridItem->CurrentFieldName(), QStringLiteral("ID_IMPOSTO"));
    // The appended line is cancelled so that only the original line remains for the delete checks.
    s->qryItem->cancel();
    boxes.answers = {MessageBoxProvider::No};
    // Delete asks first; the queued No keeps the line.
    key(Qt::Key_Delete);
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Excluir registro selecionado?"));
    EXPECT_EQ(s->qryItem->recordCount(), 1);
    boxes.answers = {MessageBoxProvider::Yes};
    key(Qt::Key_Delete);
    EXPECT_EQ(s->qryItem->recordCount(), 0);
    // After the deletion the totals are summed again over no lines, giving an empty Money.
    EXPECT_EQ(get(*s->defTable, "LA_TOT_ICMS"), Money());   // the walk after the deletion
}

TEST_F(SalesScreen, FixedRateFromTheRateTitleRatesEveryNewLine)
{
    auto *s = open<TDlgSaida>();
    header(s, "NF", 900);
    EXPECT_EQ(titlePicture(s, "IT_ALIQUOTA"), picture(entry::TaxTitle::Rate));
    // The typed 4 becomes the fixed rate, and the title's picture changes to show the mode.
    boxes.inputs = {QStringLiteral("4")};
    clickTitle(s, "IT_ALIQUOTA");
    EXPECT_EQ(boxes.shown.last().caption, QString::fromUtf8("Alíquota"));
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("Digite a Alíquota Fixa"));
    EXPECT_TRUE(s->Entry->State.FixedRateMode);
    EXPECT_EQ(titlePicture(s, "IT_ALIQUOTA"), picture(entry::TaxTitle::FixedRate));
    s->AppendDetail(s->qryItem);
    // A line appended while the mode is on starts with rate 4.
    EXPECT_EQ(get(*s->qryItem, "IT_ALIQUOTA"), BR("4"));
    s->qryItem->cancel();
    // A second click turns the mode off without a prompt, and the title returns to the plain rate
    // picture.
    clickTitle(s, "IT_ALIQUOTA");   // off again
    EXPECT_FALSE(s->Entry->State.FixedRateMode);
    EXPECT_EQ(titlePicture(s, "IT_ALIQUOTA"), picture(entry::TaxTitle::Rate));
}

TEST_F(SalesScreen, ObservationTitleEditsTheEcfTextAndShowsWhenTheGrandTotalIsToCome)
{
    auto *s = open<TDlgSaida>();
    // Before any document is started, the observation title shows the plain ECF text picture.
    // After the header the new-document picture is shown.
    EXPECT_EQ(titlePicture(s, "IT_OBSERVACAO"), picture(entry::TaxTitle::EcfText));
    header(s, "NF", 950);
    EXPECT_EQ(titlePicture(s, "IT_OBSERVACAO"), picture(entry::TaxTitle::EcfTextNew));
    line(s, "5.102", "500,00", "17");
    GrandTotalAnswer answer([](TsysFormGT &d) {
        d.editGT->setText(QStringLiteral("1.500,00"));
        d.editReducaoZ->setText(QStringLiteral("77"));
        return int(QDialog::Accepted);
    });
    // Not a coupon: asked first; No leaves the text.
    boxes.answers = {MessageBoxProvider::No};
    // A non-coupon species makes the click ask first; No stops before the grand-total dialog and
    // leaves the text empty.
    clickTitle(s, "IT_OBSERVACAO");
    EXPECT_EQ(boxes.texts().last(), QString::fromUtf8("Espécie de documento não é cupom fiscal!!! Deseja alterá-lo assim mesmo?"));
    EXPECT_EQ(s->qryItem->fieldByName(QStringLiteral("IT_OBSERVACAO")).asString(), QString());
    boxes.answers = {MessageBoxProvider::Yes};
    // After Yes, the dialog's grand total and counter are written into the line's observation.
    clickTitle(s, "IT_OBSERVACAO");
    EXPECT_TRUE(s->qryItem->fieldByName(QStringLiteral("IT_OBSERVACAO")).asString().contains(QStringLiteral("GT=1.500,00")));
    EXPECT_TRUE(s->qryItem->fieldByName(QStringLiteral("IT_OBSERVACAO")).asString().contains(QStringLiteral("Z=77")));
}

TEST_F(SalesScreen, SubstitutionLineThroughThePurchaseScreensDialog)
{
    // Adds a substitution tax and links it to regime 9. Refreshing the branch data makes the
    // screen treat it as an entry tax.
    addTax(31, "ICMS SUBST.", "00", "0", "0300");
    addRegimeTax(31, 9);
    sysDataModules_Fiscal->RefreshBranchData(1);
    auto *s = open<TDlgSaida>();
    ASSERT_TRUE(s->Entry->EntryTax(31));
    header(s, "NF", 990, 1);
    int shown = 0;
    TaxLineDialogAnswer answer([&](QDialog &d) {
        ++shown;
        auto &c = static_cast<TsysDlgCalculoAutomatico &>(d);
        c.editTVA->SetValue(BR("40"));
        c.editAliq->SetValue(BR("17"));
        c.editValor_ICMS->SetValue(BR("120"));
        // Base 1.000,00 with a 40 % margin is 1.400,00, and at 17 % that is 238,00. Less the own
        // ICMS of 120,00, this leaves 118,00.
        c.CalcImposto();
        c.show();
        shoot(&c, QStringLiteral("sales_entry_calc_dialog.png"));
        c.btnFinalizar->click();
        return int(QDialog::Accepted);
    });
    s->AppendDetail(s->qryItem);
    set(*s->qryItem, "ID_IMPOSTO", 31);
    set(*s->qryItem, "ID_CODIGO_FISCAL", QStringLiteral("5.102"));
    set(*s->qryItem, "IT_VALOR_BASE", QVariant::fromValue(BR("1.000,00")));
    // Posting a substitution-tax line opens the calculation dialog once, and its result goes into
    // the line and the substitution total.
    s->qryItem->post();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(get(*s->qryItem, "IT_VALOR_IMPOSTO"), BR("118"));
    EXPECT_EQ(get(*s->defTable, "LA_TOT_SUBST"), BR("118"));
    // The margin is remembered for later lines, and the dialog object is kept on the screen.
    EXPECT_EQ(s->Prompts.Remembered.margin, BR("40"));
    EXPECT_TRUE(s->Prompts.CalcDialog);
    // The first box, about saving, gets No; the second, about leaving, gets Yes; then close()
    // succeeds.
    boxes.answers = {MessageBoxProvider::No, MessageBoxProvider::Yes};   // not saved, and left
    EXPECT_TRUE(s->close()) << boxes.texts().join(" | ").toStdString();
    // The kept dialog is released when the screen closes.
    EXPECT_FALSE(s->Prompts.CalcDialog);   // freed with the screen
}

TEST_F(SalesScreen, ScreenshotOfAFilledSaleAndItsSearch)
{
    auto *s = open<TDlgSaida>();
    header(s, "NF", 1000, 2);
    line(s, "6.102", "1.000,00", "12");
    line(s, "6.202", "500,00", "12");
    s->pgDetalhes->setCurrentIndex(0);
    s->GridItem->resizeColumnsToContents();
    // The tax column offers the regime's exit taxes only, not every tax of the table.
    auto *model = qobject_cast<DataSetModel *>(s->GridItem->model());
    ASSERT_TRUE(model);
    // Reads the pick list the grid model offers for the tax column, as pairs of caption and key.
    const PickList taxes = model->ChoicesOf(s->qryItem->fieldByName(QStringLiteral("ID_IMPOSTO")).index());
    ASSERT_FALSE(taxes.isEmpty());
    QSet<int> offered, regime;
    for (const auto &[name, key] : taxes)
        offered.insert(key.toInt());
    MemoryDataSet *exits = sysDataModules_Fiscal->tbImposto_Saida;
    for (int r = 0; r < exits->recordCount(); ++r)
        regime.insert(exits->valueAt(r, exits->fieldByName(QStringLiteral("ID_IMPOSTO")).index()).toInt());
    // The offered keys match the regime's exit taxes exactly, and the tax table holds more rows
    // than are offered.
    EXPECT_EQ(offered, regime);
    EXPECT_GT(count(QStringLiteral("select count(*) from imposto")), taxes.size());
    shoot(s, QStringLiteral("sales_entry_taxes.png"));
    s->acSave->trigger();
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
    s->acCancel->trigger();
    // Flags the saved sale as imported directly in the database, so the search below lands on an
    // imported document.
    exec(QStringLiteral("update lancamento_saida set la_importacao = 'S'"));
    s->acLocate->trigger();
    s->cboFieldLocate->setCurrentIndex(s->cboFieldLocate->findData(QStringLiteral("id_lancamento")));
    s->edtValorInteiroInicial->setText(QStringLiteral("1"));
    s->edtValorInteiroFinal->setText(QStringLiteral("99"));
    // The integer range 1 to 99 on the document id finds the one saved sale.
    s->acExecuteLocate->trigger();
    ASSERT_EQ(s->defQueryLocate->recordCount(), 1);
    // Standing on an imported document, the legend goes white.
    EXPECT_EQ(s->labImportados->palette().color(QPalette::WindowText), QColor(Qt::white));
    shoot(s, QStringLiteral("sales_entry_search.png"));
}
