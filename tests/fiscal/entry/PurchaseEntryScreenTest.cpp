// The purchase entry screen offscreen, its questions answered by script: the keyboard flow, the
// entry date, the freight tabs, the save from the accounting value, the title clicks, the three
// tax-line dialogs, and screenshots of each tab and dialog.

#include "EntryTestDb.h"

#include "fiscal/entry/PurchaseEntryScreen.h"
#include "framework/register/EditGrid.h"
#include "framework/register/FieldControls.h"
#include "framework/register/LookupCombo.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace entry;

namespace {

void shoot(QWidget *w, const QString &name)
{
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(w, name));
}

void enter(QWidget *w)
{
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Types the text over an edit's own and leaves it with Tab, as a person does.
void type(QLineEdit *w, const QString &text)
{
    QApplication::setActiveWindow(w->window());
    w->setFocus();
    w->selectAll();
    QTest::keyClicks(w, text);
    QTest::keyClick(w, Qt::Key_Tab);
}

} // namespace

class PurchaseScreenTest : public EntryTest
{
protected:
    void TearDown() override
    {
        SetTaxLineDialogRunner({});
        screens.clear();
        EntryTest::TearDown();
    }

    TDlgEntrada *open()
    {
        auto s = std::make_unique<TDlgEntrada>(&rights);
        s->setAttribute(Qt::WA_DeleteOnClose, false);
        s->EnsureCreated();
        s->resize(1000, 660);
        s->show();
        s->activateWindow();
        QApplication::setActiveWindow(s.get());
        TDlgEntrada *raw = s.get();
        screens.push_back(std::move(s));
        return raw;
    }

    // A new purchase typed into the header.
    void header(TDlgEntrada &s, int person, const QDate &date = QDate(2024, 3, 10))
    {
        s.acNewExecute();
        TSysTable &t = *s.defTable;
        t.fieldByName("ID_REPRESENTANTE").setValue(person);
        t.fieldByName("LA_ESPECIE").setValue("NFE");
        t.fieldByName("LA_SERIE").setValue("1");
        t.fieldByName("LA_NOTA_FISCAL").setValue(555);
        t.fieldByName("LA_EMISSAO").setValue(date);
        t.fieldByName("LA_ENTRADA").setValue(date);
    }

    void line(TDlgEntrada &s, int tax, const char *cfop, const char *rate, const char *base, const char *outras = "0")
    {
        s.AppendDetail(s.qryItem);
        TDetailQuery &l = *s.qryItem;
        l.fieldByName("ID_IMPOSTO").setValue(tax);
        l.fieldByName("ID_CODIGO_FISCAL").setValue(QString::fromLatin1(cfop));
        l.fieldByName("IT_ALIQUOTA").setAsString(QString::fromLatin1(rate));
        l.fieldByName("IT_VALOR_BASE").setValue(QVariant::fromValue(Br(base)));
        l.fieldByName("IT_VALOR_OUTRAS").setValue(QVariant::fromValue(Br(outras)));
        s.Entry->ColumnLeft("IT_VALOR_BASE");
        l.post();
    }

    std::vector<std::unique_ptr<QWidget>> screens;
};

TEST(EntryFlow, NextEmptyFieldAndEntryDate)
{
    const QStringList order{"A", "B", "C"};
    EXPECT_EQ(NextEmptyField(order, [](const QString &f) { return f != "A"; }), "B");
    EXPECT_EQ(NextEmptyField(order, [](const QString &) { return false; }), "");
    EXPECT_EQ(NextEmptyField(order, [](const QString &) { return true; }), "A");
    EXPECT_EQ(EntryDateFor(QDate(2024, 3, 10), "BA", "SE"), QDate(2024, 3, 13));
    EXPECT_EQ(EntryDateFor(QDate(2024, 3, 10), "SE", "SE"), QDate(2024, 3, 10));
    EXPECT_EQ(EntryDateFor(QDate(2024, 3, 10), "EX", "SE"), QDate(2024, 3, 13));
    for (const char *s : {"CT", "CT ", "CTR", "CTE", "CTA"})
        EXPECT_TRUE(IsFreightSpecies(s)) << s;
    for (const char *s : {"NFE", "NF", "CFe", ""})
        EXPECT_FALSE(IsFreightSpecies(s)) << s;
}

TEST_F(PurchaseScreenTest, EntryDateFromAnotherStateAndFreightTabs)
{
    TDlgEntrada *s = open();
    for (const auto &[person, expected] : {std::pair{1, QDate(2024, 3, 13)}, std::pair{2, QDate(2024, 3, 10)}}) {
        header(*s, person);
        s->defTable->fieldByName("LA_ENTRADA").clear();
        s->EmissionLeft();
        EXPECT_EQ(s->defTable->fieldByName("LA_ENTRADA").asDate(), expected) << person;
        s->acCancelExecute();
    }
    header(*s, 1);
    s->defTable->fieldByName("LA_ESPECIE").setValue("CTE");
    EXPECT_TRUE(s->FreightVisible());
    EXPECT_FALSE(s->tabNotaCarga->isHidden());
    s->tabNotaCarga->setCurrentIndex(1);
    EXPECT_EQ(s->Notebook1->currentIndex(), 1);
    shoot(s, "purchase_entry_freight.png");
    s->defTable->fieldByName("LA_ESPECIE").setValue("NFE");
    EXPECT_FALSE(s->FreightVisible());
    EXPECT_TRUE(s->tabNotaCarga->isHidden());
}

TEST_F(PurchaseScreenTest, EnterFlowThroughTheHeader)
{
    TDlgEntrada *s = open();
    s->acNewExecute();
    s->defTable->fieldByName("LA_ESPECIE").setValue("NFE");
    s->comboCodRep->setFocus();
    s->comboCodRep->setText("2");
    enter(s->comboCodRep);
    EXPECT_EQ(s->defTable->fieldByName("ID_REPRESENTANTE").asInteger(), 2);
    EXPECT_EQ(s->defTable->fieldByName("ID_UF").asString(), "SE");
    EXPECT_EQ(QApplication::focusWidget(), s->editSerie);   // the first empty after the species

    s->defTable->fieldByName("LA_SERIE").setValue("1");
    s->defTable->fieldByName("LA_NOTA_FISCAL").setValue(7);
    s->defTable->fieldByName("LA_EMISSAO").setValue(QDate(2024, 3, 10));
    s->defTable->fieldByName("LA_ENTRADA").setValue(QDate(2024, 3, 10));
    enter(s->comboCodRep);
    EXPECT_EQ(QApplication::focusWidget(), s->GridItem);
    EXPECT_EQ(s->GridItem->CurrentFieldName(), "");   // no line yet: nowhere to stand
}

TEST_F(PurchaseScreenTest, EnterInTheAccountingValueDropsEmptyLinesAndSaves)
{
    TDlgEntrada *s = open();
    header(*s, 2);
    line(*s, 5, "1.102", "17", "1.000,00");
    s->AppendDetail(s->qryItem);   // a line left without a tax
    enter(s->editValorContabil);
    QStringList listed;
    for (int i = 0; i < s->defTable->Errors().Count(); ++i)
        listed << s->defTable->Errors().Items(i).Message;
    // Saved, and the next purchase started with the carried values.
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 1) << (boxes.texts() + listed).join(" | ").toStdString();
    EXPECT_EQ(s->defTable->state(), DataSetState::Insert);
    EXPECT_TRUE(s->defTable->fieldByName("ID_LANCAMENTO").isNull());
    EXPECT_EQ(count("select count(*) from item_lancamento_entrada"), 1);
    EXPECT_EQ(money("select la_valor_contabil from lancamento_entrada"), Br("1.000"));
}

TEST_F(PurchaseScreenTest, FixedRateFromTheRateTitle)
{
    TDlgEntrada *s = open();
    header(*s, 1);
    boxes.inputs = {"4"};
    s->TaxGrid->ToggleFixedRate();
    EXPECT_TRUE(s->Entry->State.FixedRateMode);
    EXPECT_EQ(s->Entry->State.DefaultRate, Br("4"));
    EXPECT_EQ(boxes.shown.last().caption, QString::fromUtf8("Alíquota"));
    s->TaxGrid->ToggleFixedRate();
    EXPECT_FALSE(s->Entry->State.FixedRateMode);
    // Another screen keeps its own mode.
    s->TaxGrid->ToggleFixedRate();   // cancelled: no input left
    EXPECT_FALSE(s->Entry->State.FixedRateMode);
}

TEST_F(PurchaseScreenTest, TaxLineDialogs)
{
    // The automatic calculation: 118,00 from base 1.000, margin 40, rate 17 and own ICMS 120.
    RememberedCalc remembered;
    TsysDlgCalculoAutomatico calc(&remembered);
    calc.Fill("ICMS SUBST.", "1.102", Br("1.000"), Br("40"), Br("0"));
    calc.editAliq->SetValue(Br("17"));
    calc.editValor_ICMS->SetValue(Br("120"));
    calc.CalcImposto();
    EXPECT_EQ(calc.editValor_Imposto->Value(), Br("118"));
    calc.show();
    shoot(&calc, "purchase_entry_calc_dialog.png");
    calc.btnFinalizar->click();
    EXPECT_EQ(remembered.rate, Br("17"));
    EXPECT_EQ(remembered.margin, Br("40"));
    // A second line opens with what was confirmed; the margin of the line wins when it has one.
    TsysDlgCalculoAutomatico again(&remembered);
    again.Fill("ICMS SUBST.", "1.102", Br("500"), Br("0"), Br("0"));
    EXPECT_EQ(again.editTVA->Value(), Br("40"));
    EXPECT_EQ(again.editValor_ICMS->Value(), Br("120"));
    again.Fill("ICMS SUBST.", "1.102", Br("500"), Br("30"), Br("0"));
    EXPECT_EQ(again.editTVA->Value(), Br("30"));
    // Accumulating automatically answers OK without showing it.
    int shown = 0;
    SetTaxLineDialogRunner([&](QDialog &) { ++shown; return int(QDialog::Rejected); });
    again.ckbAuto->setChecked(true);
    EXPECT_EQ(RunCalcDialog(again), QDialog::Accepted);
    EXPECT_EQ(shown, 0);

    // The base reduction: unchecking the target gives -1.
    SetTaxLineDialogRunner([&](QDialog &d) {
        auto &r = static_cast<TsysFormReducao &>(d);
        EXPECT_EQ(r.cboReducao->currentIndex(), 1);
        r.editReducao->SetValue(Br("20"));
        r.ckbReducao->setChecked(false);
        r.show();
        shoot(&r, "purchase_entry_reduction_dialog.png");
        return int(QDialog::Accepted);
    });
    Money total = Br("1.000");
    Money percent;
    int target = 5;
    ASSERT_TRUE(AskBaseReduction(total, percent, target));
    EXPECT_EQ(percent, Br("20"));
    EXPECT_EQ(target, -1);

    // The fiscal detail: OK takes the detail the combo shows, not an earlier choice.
    exec("insert into detalhe_cod_fiscal (id_detalhe_fiscal, de_descricao) values (1, 'BRINDES')");
    exec("insert into detalhe_cod_fiscal (id_detalhe_fiscal, de_descricao) values (2, 'AMOSTRAS')");
    std::unique_ptr<TsysFormDetalhamento> detail;
    SetTaxLineDialogRunner([&](QDialog &d) {
        auto &f = static_cast<TsysFormDetalhamento &>(d);
        f.wwDBLookupCombo1->SetKeyValue(2);
        f.show();
        shoot(&f, "purchase_entry_detail_dialog.png");
        f.btnOk->click();
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(AskFiscalDetail(detail, "ICMS", "1.949", 1), QDialog::Accepted);
    EXPECT_EQ(detail->SelectedDetail, 2);
    SetTaxLineDialogRunner([&](QDialog &d) {
        static_cast<TsysFormDetalhamento &>(d).btnOk->click();   // as shown: the line's own detail
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(AskFiscalDetail(detail, "ICMS", "1.949", 1), QDialog::Accepted);
    EXPECT_EQ(detail->SelectedDetail, 1);
}

TEST_F(PurchaseScreenTest, SubstitutionLineThroughTheScreensDialog)
{
    TDlgEntrada *s = open();
    header(*s, 2);
    int shown = 0;
    SetTaxLineDialogRunner([&](QDialog &d) {
        ++shown;
        auto &c = static_cast<TsysDlgCalculoAutomatico &>(d);
        // Opened for the one figure the line lacks, with the line's own values and saying so.
        EXPECT_EQ(c.editBase->Value(), Br("1.000"));
        EXPECT_EQ(c.editAliq->Value(), Br("17"));
        EXPECT_TRUE(c.def_labDescComentario->isVisibleTo(&c));
        EXPECT_TRUE(c.def_labDescComentario->text().startsWith("Informe [Valor ICMS] para calcular"))
            << c.def_labDescComentario->text().toStdString();
        c.show();
        shoot(&c, "purchase_entry_calc_missing_icms.png");
        c.editTVA->SetValue(Br("40"));
        c.editValor_ICMS->SetValue(Br("120"));
        c.CalcImposto();
        c.btnFinalizar->click();
        return int(QDialog::Accepted);
    });
    line(*s, 31, "1.102", "17", "1.000,00");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(s->qryItem->fieldByName("IT_VALOR_IMPOSTO").asMoney(), Br("118"));
    EXPECT_EQ(s->defTable->fieldByName("LA_TOT_SUBST").asMoney(), Br("118"));
    EXPECT_EQ(s->Prompts.Remembered.margin, Br("40"));
    // A new screen starts from zeros; the first keeps its values.
    TDlgEntrada *other = open();
    EXPECT_EQ(other->Prompts.Remembered.rate, Money());
    EXPECT_EQ(s->Prompts.Remembered.rate, Br("17"));
    // A line with every figure posts as the law computes it, with no dialog: 1.400,00 x 20,50 %
    // = 287,00 less the ICMS line's 205,00 = 82,00.
    header(*other, 2);
    line(*other, 5, "1.102", "20,5", "1.000,00");
    line(*other, 31, "1.102", "20,5", "1.400,00");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(other->qryItem->fieldByName("IT_VALOR_IMPOSTO").asMoney(), Br("82"));
    EXPECT_EQ(other->defTable->fieldByName("LA_TOT_SUBST").asMoney(), Br("82"));
}

TEST_F(PurchaseScreenTest, ScreenshotsOfAFilledPurchase)
{
    TDlgEntrada *s = open();
    header(*s, 1);
    s->Entry->State.BranchInternalRate = Br("17");
    line(*s, 5, "2.102", "12", "1.000,00");
    line(*s, 30, "2.102", "10", "1.000,00");
    s->qryItem->first();
    s->AppendDetail(s->qryItemProduto);
    s->qryItemProduto->fieldByName("ID_PRODUTO").setValue(1);
    s->qryItemProduto->fieldByName("IT_VALOR").setValue(QVariant::fromValue(Br("1.000,00")));
    s->qryItemProduto->post();
    s->pgDetalhes->setCurrentIndex(0);
    s->GridItem->resizeColumnsToContents();
    shoot(s, "purchase_entry_taxes.png");
    s->pgDetalhes->setCurrentIndex(1);
    s->GridItemProduto->resizeColumnsToContents();
    shoot(s, "purchase_entry_products.png");
    line(*s, 5, "2.551", "12", "0,00", "4.000,00");
    s->qryItem->cancel();
    s->SaveRecord();
    ASSERT_EQ(s->defTable->state(), DataSetState::Browse) << boxes.texts().join(" | ").toStdString();
    s->pgDetalhes->setCurrentIndex(2);
    s->GridParcela->resizeColumnsToContents();
    EXPECT_EQ(s->QryParcela_imobilizado->recordCount(), 48);
    shoot(s, "purchase_entry_installments.png");
    // An imported document shows in blue among the typed ones.
    exec("update lancamento_entrada set la_importacao = 'S'");
    s->acLocateExecute();
    s->cboFieldLocate->setCurrentIndex(s->cboFieldLocate->findData("id_lancamento"));
    s->edtValorInteiroInicial->setText("1");
    s->edtValorInteiroFinal->setText("99");
    s->acExecuteLocateExecute();
    EXPECT_EQ(s->defQueryLocate->recordCount(), 1);
    // The list reads as money and names the person ("5.100,0000" and "1" before).
    auto shown = [&](const char *field) {
        const int column = s->defQueryLocate->fieldByName(QString::fromLatin1(field)).index();
        return s->gridLocateModel->data(s->gridLocateModel->index(0, column), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(shown("LA_VALOR_CONTABIL"), QStringLiteral("5.100,00"));
    EXPECT_EQ(shown("ID_REPRESENTANTE"), QStringLiteral("FORNECEDOR 1"));
    shoot(s, "purchase_entry_search.png");
}

// The accounting value typed on the purchase screen meets the branch's rule ("E"): the lines
// always add up to the last value typed and the document is saved as it states; an edited
// purchase keeps the value typed; without the rule the save stops naming both amounts.
TEST_F(PurchaseScreenTest, TypedAccountingValueMeetsTheBranchRule)
{
    exec("update or insert into parametro_filial (id_empresa, id_filial, par_diferenca_contabil)"
         " values (1, 1, 'E') matching (id_empresa, id_filial)");
    sysDataModules_Fiscal->lookupParametroFilial().forget();
    TDlgEntrada *s = open();
    header(*s, 2);
    line(*s, 5, "1.102", "17", "1.000,00");
    const struct
    {
        const char *typed, *outras;
    } steps[] = {{"1.010,00", "10"}, {"1.000,00", "0"}, {"1.025,50", "25,50"}, {"1.010,00", "10"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.typed);
        type(s->editValorContabil, QString::fromLatin1(step.typed));
        EXPECT_EQ(s->qryItem->fieldByName("IT_VALOR_OUTRAS").asMoney(), Br(step.outras));
        EXPECT_EQ(s->Entry->SumOfLines().sum, Br(step.typed));
        EXPECT_EQ(s->defTable->fieldByName("LA_VALOR_CONTABIL").asMoney(), Br(step.typed));
    }
    shoot(s, "purchase_entry_typed_value.png");
    s->acSaveExecute();
    const QString agreement = "select h.la_valor_contabil || '|' || (select sum(i.it_valor_contabil)"
                              " from item_lancamento_entrada i where i.id_lancamento = h.id_lancamento) from lancamento_entrada h";
    EXPECT_EQ(text(agreement), "1010.0000|1010.0000");

    // The saved purchase edited: the value typed stays, and the lines follow it.
    s->acCancelExecute();
    s->acLocate->trigger();
    s->cboFieldLocate->setCurrentIndex(s->cboFieldLocate->findData(QStringLiteral("id_lancamento")));
    s->edtValorInteiroInicial->setText("1");
    s->edtValorInteiroFinal->setText("999");
    s->acExecuteLocate->trigger();
    ASSERT_EQ(s->defQueryLocate->recordCount(), 1);
    s->GridLocateClick();
    s->acEditExecute();
    ASSERT_EQ(s->defTable->state(), DataSetState::Edit);
    type(s->editValorContabil, "1.020,00");
    s->acSaveExecute();
    EXPECT_EQ(text(agreement), "1020.0000|1020.0000");

    // Without the rule the value typed is not silently replaced by the lines' sum, nor saved.
    exec("update parametro_filial set par_diferenca_contabil = 'N'");
    sysDataModules_Fiscal->lookupParametroFilial().forget();
    TDlgEntrada *other = open();
    other->acLocate->trigger();
    other->cboFieldLocate->setCurrentIndex(other->cboFieldLocate->findData(QStringLiteral("id_lancamento")));
    other->edtValorInteiroInicial->setText("1");
    other->edtValorInteiroFinal->setText("999");
    other->acExecuteLocate->trigger();
    other->GridLocateClick();
    other->acEditExecute();
    type(other->editValorContabil, "1.100,00");
    other->acSaveExecute();
    EXPECT_EQ(other->defTable->state(), DataSetState::Edit);
    QStringList listed;
    for (int i = 0; i < other->defTable->Errors().Count(); ++i)
        listed << other->defTable->Errors().Items(i).Message;
    EXPECT_TRUE(listed.contains("Valor contábil do lançamento (1.100,00) diferente da soma dos itens (1.020,00)! "
                                "Corrija o valor ou os itens."))
        << listed.join(" | ").toStdString();
    EXPECT_EQ(text(agreement), "1020.0000|1020.0000");
}

// The automatic calculation gives back the line's values as they were computed or remembered,
// not as its two-decimal edits show them; a value typed over an edit counts as typed.
TEST_F(PurchaseScreenTest, AutomaticCalculationKeepsTheValuesAsComputed)
{
    const Money margin = Money::parse("33.3333");
    RememberedCalc remembered{Br("17"), margin, Br("120")};
    TsysDlgCalculoAutomatico calc(&remembered);
    calc.Fill("ICMS SUBST.", "1.102", Br("1.000,00"), Money(), Money());
    EXPECT_EQ(calc.editTVA->text(), "33,33");
    EXPECT_EQ(calc.editTVA->Value(), margin);
    // (1.000 x 33,3333 / 100 + 1.000) x 17 / 100 - 120 = 106,666661: the tax to the cent.
    EXPECT_EQ(calc.editValor_Imposto->Value(), Br("106,67"));
    calc.btnFinalizar->click();
    EXPECT_EQ(remembered.margin, margin);

    // Through the screen's prompts the line takes the exact margin too.
    TaxLinePrompts prompts;
    prompts.Remembered = {Br("17"), margin, Br("120")};
    SetTaxLineDialogRunner([](QDialog &d) {
        static_cast<TsysDlgCalculoAutomatico &>(d).btnFinalizar->click();
        return int(QDialog::Accepted);
    });
    EntryPrompts::Substitution sub{"ICMS SUBST.", "1.102", Br("1.000,00"), Money(), Money(), Money(), Money()};
    ASSERT_TRUE(prompts.SubstitutionCalc(sub));
    EXPECT_EQ(sub.margin, margin);
    EXPECT_EQ(sub.tax, Br("106,67"));

    // Typed over: "40" is what counts, and a text that is no amount keeps the dialog open.
    TsysDlgCalculoAutomatico again(&remembered);
    again.Fill("ICMS SUBST.", "1.102", Br("1.000,00"), Money(), Money());
    again.editTVA->setText("40");
    again.CalcImposto();
    EXPECT_EQ(again.editValor_Imposto->Value(), Br("118"));
    again.editAliq->setText("17,x");
    int accepted = 0;
    QObject::connect(&again, &QDialog::accepted, [&] { ++accepted; });
    again.btnFinalizar->click();
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(boxes.texts().last(), "Valor inválido para o campo [Alíq%]: \"17,x\"");
}

// The invoice's total typed before its lines stays the document's (500,00 of goods and 25,00 of
// IPI, which is not in its line's value); passing through the edit without typing leaves the
// lines' total, IPI included.
TEST_F(PurchaseScreenTest, TheInvoiceTotalTypedBeforeTheLinesIsSaved)
{
    exec("update imposto set im_imposto = '2' where id_imposto = 30");
    sysDataModules_Fiscal->RefreshBranchData(0);
    TDlgEntrada *s = open();
    header(*s, 2);
    type(s->editValorContabil, QStringLiteral("525,00"));
    line(*s, 5, "1.102", "17", "500,00");
    line(*s, 30, "1.102", "5", "500,00");
    EXPECT_EQ(s->defTable->fieldByName("LA_VALOR_CONTABIL").asMoney(), Br("525"));
    shoot(s, "purchase_entry_typed_total.png");
    s->acSaveExecute();
    EXPECT_EQ(text("select list(la_nota_fiscal || ':' || la_valor_contabil || ':' || la_tot_ipi) from lancamento_entrada"),
              "555:525.0000:25.0000");

    TDlgEntrada *other = open();
    header(*other, 2);
    other->defTable->fieldByName("LA_NOTA_FISCAL").setValue(556);
    line(*other, 5, "1.102", "17", "500,00");
    line(*other, 30, "1.102", "5", "500,00");
    other->editValorContabil->setFocus();
    QTest::keyClick(other->editValorContabil, Qt::Key_Tab);
    EXPECT_EQ(other->defTable->fieldByName("LA_VALOR_CONTABIL").asMoney(), Br("525"));
    other->acSaveExecute();
    EXPECT_EQ(text("select la_valor_contabil from lancamento_entrada where la_nota_fiscal = 556"), "525.0000");
}

// A new user typed a month's purchases with the header's totals at 0,00 until each save, and
// found no way but the Insert key to add a line: the tax grid offers "Inserir linha" by mouse and
// says how when empty, and the totals follow a line as its amounts are typed, before it is posted.
TEST_F(PurchaseScreenTest, TheTotalsFollowALineAsItIsTypedAndTheGridSaysHowToAddOne)
{
    TDlgEntrada *s = open();
    header(*s, 1);
    s->pgDetalhes->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(s->qryItem->recordCount(), 0);
    EXPECT_TRUE(s->GridItem->statusTip().contains(QStringLiteral("Inserir linha")));
    shoot(s, "purchase_entry_empty_lines_hint.png");

    std::unique_ptr<QMenu> menu(s->GridItem->NewLineMenu(nullptr));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().at(0)->text(), QStringLiteral("Inserir linha"));
    menu->actions().at(0)->trigger();
    ASSERT_EQ(s->qryItem->recordCount(), 1);
    ASSERT_TRUE(s->qryItem->isEditing());

    TDetailQuery &l = *s->qryItem;
    const auto totals = [&] {
        QApplication::processEvents();
        return QStringList{s->editTotIcms->text(), s->editValorContabil->text()};
    };
    l.fieldByName("ID_IMPOSTO").setValue(5);
    l.fieldByName("ID_CODIGO_FISCAL").setValue(QStringLiteral("1.102"));
    l.fieldByName("IT_ALIQUOTA").setAsString(QStringLiteral("17"));
    l.fieldByName("IT_VALOR_BASE").setValue(QVariant::fromValue(Br("1.000,00")));
    s->Entry->ColumnLeft("IT_VALOR_BASE");
    // Still being typed, not posted: the header shows it already.
    ASSERT_TRUE(l.isEditing());
    EXPECT_EQ(totals(), (QStringList{QStringLiteral("170,00"), QStringLiteral("1.000,00")}));
    l.fieldByName("IT_VALOR_BASE").setValue(QVariant::fromValue(Br("2.000,00")));
    s->Entry->ColumnLeft("IT_VALOR_BASE");
    EXPECT_EQ(totals(), (QStringList{QStringLiteral("340,00"), QStringLiteral("2.000,00")}));
    shoot(s, "purchase_entry_totals_while_typing.png");

    // A second line, added by the key, adds up with the first while typed.
    QTest::keyClick(s->GridItem, Qt::Key_Insert);
    ASSERT_EQ(s->qryItem->recordCount(), 2);
    l.fieldByName("ID_IMPOSTO").setValue(5);
    l.fieldByName("ID_CODIGO_FISCAL").setValue(QStringLiteral("1.102"));
    l.fieldByName("IT_ALIQUOTA").setAsString(QStringLiteral("12"));
    l.fieldByName("IT_VALOR_BASE").setValue(QVariant::fromValue(Br("500,00")));
    s->Entry->ColumnLeft("IT_VALOR_BASE");
    EXPECT_EQ(totals(), (QStringList{QStringLiteral("400,00"), QStringLiteral("2.500,00")}));
    // A line given up goes out of the totals.
    l.cancel();
    EXPECT_EQ(totals(), (QStringList{QStringLiteral("340,00"), QStringLiteral("2.000,00")}));
}

// A CFOP typed "1102" became 1.101 through the list's type-ahead: the tax grid's CFOP cell takes
// the code typed with or without its dot, refuses one that does not exist, and lists each code
// with its description.
TEST_F(PurchaseScreenTest, TheCfopCellTakesTheTypedCodeAndListsDescriptions)
{
    TDlgEntrada *s = open();
    header(*s, 1);
    QTest::keyClick(s->GridItem, Qt::Key_Insert);
    ASSERT_TRUE(s->qryItem->isEditing());
    const QModelIndex cell = s->GridItem->Model()->index(0, s->GridItem->Model()->columnOf("ID_CODIGO_FISCAL"));
    QAbstractItemDelegate *delegate = s->GridItem->itemDelegateForIndex(cell);
    const auto typed = [&](const char *text) {
        std::unique_ptr<QWidget> editor(delegate->createEditor(s->GridItem->viewport(), {}, cell));
        auto *combo = qobject_cast<QComboBox *>(editor.get());
        EXPECT_TRUE(combo && combo->isEditable());
        if (!combo)
            return QString();
        delegate->setEditorData(combo, cell);
        combo->setEditText(QString::fromLatin1(text));
        delegate->setModelData(combo, s->GridItem->Model(), cell);
        return s->qryItem->fieldByName("ID_CODIGO_FISCAL").asString().trimmed();
    };
    EXPECT_EQ(typed("1102"), QStringLiteral("1.102"));
    EXPECT_EQ(typed("1.101"), QStringLiteral("1.101"));
    boxes.shown.clear();
    EXPECT_EQ(typed("9999"), QStringLiteral("1.101"));
    EXPECT_TRUE(boxes.texts().contains(QStringLiteral("O código \"9999\" não existe na lista.")));

    s->GridItem->setCurrentIndex(cell);
    s->GridItem->edit(cell);
    auto *open = s->GridItem->viewport()->findChild<QComboBox *>(QStringLiteral("gridCode"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->findText(QStringLiteral("1.102 - "), Qt::MatchStartsWith) > 0);
    open->showPopup();
    QApplication::processEvents();
    // Wide enough for the descriptions, not cut to the cell's width.
    EXPECT_GT(open->view()->window()->width(), 2 * s->GridItem->columnWidth(cell.column()));
    EXPECT_TRUE(SaveScreenshot(open->view()->window(), QStringLiteral("purchase_entry_cfop_list.png")));
    open->hidePopup();
}
