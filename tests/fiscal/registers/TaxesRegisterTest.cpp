// The taxes and regimes registers: a new tax's accounting row takes its id, a regime holds the same
// tax from two dates, and only a save of the current branch's regime reloads the fiscal data
// module's regime taxes.

#include "RegistersFixture.h"

#include "fiscal/registers/RegimesRegister.h"
#include "fiscal/registers/TaxesRegister.h"
#include "framework/register/GridLookups.h"
#include "framework/register/RecordFieldsPanel.h"

#include <QAction>
#include <QComboBox>
#include <QTableView>

namespace {

// Fixture helpers over RegistersTest: set writes a dialog's default-table field, regimeTaxes reads
// a regime's rows straight from the database, and taxIds reads the tax ids held in memory.
// Comparing those two reads shows whether a save reloaded the in-memory tables.
class TaxesRegister : public RegistersTest
{
protected:
    // Writes the value into the dialog's defTable field found by name, without going through the
    // screen's editors. The field name is a Latin-1 C string.
    static void set(TDlgDefault *s, const char *field, const QVariant &v)
    {
        s->defTable->fieldByName(QString::fromLatin1(field)).setValue(v);
    }
    // Gives each imposto_regime row of the regime as "tax:date:period:revenue", ordered by tax and
    // then start date, so two rows of one tax compare in date order. A row without a revenue ends
    // in an empty part, as in "5:2000-01-01:M:".
    QStringList regimeTaxes(int regime)
    {
        QStringList l;
        db::Statement q(conn(), QStringLiteral("select id_imposto, ir_vigora, ir_periodo, id_receita from imposto_regime"
                                               " where id_regime = %1 order by id_imposto, ir_vigora")
                                    .arg(regime));
        q.open();
        while (q.next())
            l << QStringLiteral("%1:%2:%3:%4").arg(q.value(0).toInt()).arg(q.value(1).toDate().toString("yyyy-MM-dd"),
                                                                           q.value(2).toString(), q.value(3).toString());
        q.close();
        return l;
    }
    // Gives the ID_IMPOSTO of every record as text, in the dataset's own row order, e.g. {"5",
    // "40"}.
    static QStringList taxIds(MemoryDataSet *t)
    {
        QStringList l;
        for (int r = 0; r < t->recordCount(); ++r)
            l << t->valueAt(r, t->fieldByName(QStringLiteral("ID_IMPOSTO")).index()).toString();
        return l;
    }
};

} // namespace

TEST_F(TaxesRegister, ANewTaxsAccountingRowTakesItsIdAndTheCurrentCompany)
{
    // With the generator at 60, the next tax takes id 61, the id that every expectation below
    // uses.
    exec(QStringLiteral("set generator gen_imposto to 60"));
    TDlgCadImposto *s = open<TDlgCadImposto>();
    s->acNew->trigger();
    set(s, "IM_DESCRICAO", QStringLiteral("TAXA NOVA"));
    set(s, "IM_TITULO", QStringLiteral("TAXA NOVA"));
    set(s, "IM_TIPO", QStringLiteral("99"));
    set(s, "IM_BASE", QStringLiteral("3"));
    // Typing into the accounts starts the tax's row for the company.
    auto *debito = qobject_cast<FieldEdit *>(s->InspectorContabil->Editor(QStringLiteral("ID_PLANO_DEBITO")));
    // The debit account must be edited through a FieldEdit in the accounting inspector, or the
    // test stops here.
    ASSERT_NE(debito, nullptr);
    // The accounting row has to be in edit before its fields can take values, so StartEdit must
    // succeed first.
    ASSERT_TRUE(s->dsImpostoContabil->StartEdit());
    s->qryImpostoContabil->fieldByName(QStringLiteral("ID_PLANO_DEBITO")).setValue(1101);
    s->qryImpostoContabil->fieldByName(QStringLiteral("IC_DEBITO_HISTORICO")).setValue(QStringLiteral("VALOR {MAtu} NF {NF}"));
    // One save stores both the tax and its accounting row. The accounting row gets its tax id, 61,
    // only at this point.
    s->acSave->trigger();
    // The test never sets the im_visualizar_lancamento column, so the 9 it reads is filled in on
    // save.
    EXPECT_EQ(text("select id_imposto || '/' || im_base || '/' || im_visualizar_lancamento from imposto"
                   " where im_descricao = 'TAXA NOVA'"),
              QStringLiteral("61/3/9"));
    // Exactly one accounting row exists: company 1, the current one, with tax 61, account 1101 and
    // the history text unchanged, braces included.
    EXPECT_EQ(text("select id_empresa || '/' || id_imposto || '/' || id_plano_debito || '/' || ic_debito_historico"
                   " from imposto_contabil"),
              QStringLiteral("1/61/1101/VALOR {MAtu} NF {NF}"));
    // The row is the company's: another company sees none.
    sysControl->Empresa = 2;
    // The dialog is opened after Empresa changes to 2, so it reads the accounting rows as company
    // 2.
    TDlgCadImposto *other = open<TDlgCadImposto>();
    load(*other, QStringLiteral("ID_IMPOSTO"), 61);
    // Tax 61 loads, but company 2 has no accounting row for it.
    EXPECT_EQ(other->qryImpostoContabil->recordCount(), 0);
    // The saved tax on screen.
    boxes.answers = {MessageBoxProvider::Yes};
    // The queued Yes answers any question the cancel asks, so the dialog can then load the saved
    // tax.
    s->acCancel->trigger();
    load(*s, QStringLiteral("ID_IMPOSTO"), 61);
    shoot(s, QStringLiteral("taxes_register.png"));
    // Switches to the properties tab so the second screenshot shows that page.
    s->PageControl->setCurrentWidget(s->tabPropriedades);
    shoot(s, QStringLiteral("taxes_register_properties.png"));
}

TEST_F(TaxesRegister, ARegimeHoldsTheSameTaxFromTwoDates)
{
    // Registers revenue 2089 so the new regime row can point to it and the grid can show its
    // description.
    call(QStringLiteral("SP_INSERT_RECEITA"), {{QStringLiteral("PID_RECEITA"), QStringLiteral("2089")},
                                               {QStringLiteral("PRE_DESCRICAO"), QStringLiteral("IRPJ LUCRO PRESUMIDO")}});
    TDlgCadRegime *s = open<TDlgCadRegime>();
    load(*s, QStringLiteral("ID_REGIME"), simples);
    s->acEdit->trigger();
    TDetailQuery *g = s->qryImpostoRegime;
    // AppendDetail starts a new detail row. Its fields are set and it is posted before the save
    // writes it.
    s->AppendDetail(g);
    g->fieldByName(QStringLiteral("ID_IMPOSTO")).setValue(5);
    g->fieldByName(QStringLiteral("IR_VIGORA")).setValue(QDate(2024, 1, 1));
    g->fieldByName(QStringLiteral("IR_PERIODO")).setValue(QStringLiteral("Q"));
    g->fieldByName(QStringLiteral("ID_RECEITA")).setValue(QStringLiteral("2089"));
    g->post();
    s->acSave->trigger();
    // The save must leave editing; if it does not, the screen's listed messages are shown.
    ASSERT_FALSE(s->defTable->isEditing()) << listed(*s).join(" | ").toStdString();
    // The fixture's row for tax 5 from 2000 stays, and the same tax from 2024 is added beside it.
    EXPECT_EQ(regimeTaxes(simples), (QStringList{"5:2000-01-01:M:", "5:2024-01-01:Q:2089"}));

    // The grid shows the tax and the revenue by name, the period by its word.
    ASSERT_TRUE(g->locate(QStringLiteral("IR_VIGORA"), QDate(2024, 1, 1)));
    const int row = g->currentRow();
    DataSetModel *m = s->gridImpostosModel;
    // The grid's lookups show tax 5 as ICMS, period "Q" as Quinzenal and revenue 2089 by its
    // description.
    EXPECT_EQ(m->index(row, m->columnOf("ID_IMPOSTO")).data().toString(), QStringLiteral("ICMS"));
    EXPECT_EQ(m->index(row, m->columnOf("IR_PERIODO")).data().toString(), QStringLiteral("Quinzenal"));
    EXPECT_EQ(m->index(row, m->columnOf("ID_RECEITA")).data().toString(), QStringLiteral("IRPJ LUCRO PRESUMIDO"));

    // A change is keyed by the row's old tax and date: the later row changes alone.
    s->acEdit->trigger();
    // Moves the located 2024 row to 2024-07-01 before it is saved.
    g->edit();
    g->fieldByName(QStringLiteral("IR_VIGORA")).setValue(QDate(2024, 7, 1));
    g->post();
    ASSERT_TRUE(g->locate(QStringLiteral("IR_VIGORA"), QDate(2000, 1, 1)));
    // DeleteRegimeTax acts on the grid's current index, so the 2000 row is selected in the grid
    // first.
    s->gridImpostos->setCurrentIndex(m->index(g->currentRow(), 0));
    // Removing asks first.
    boxes.answers = {MessageBoxProvider::Yes};
    // The queued Yes confirms the removal, and the question's text is checked next.
    s->DeleteRegimeTax();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Deseja Excluir Regime"));
    s->acSave->trigger();
    // The 2000 row is deleted and the moved row keeps its new date, period and revenue.
    EXPECT_EQ(regimeTaxes(simples), QStringList{"5:2024-07-01:Q:2089"});
    shoot(s, QStringLiteral("regimes_register.png"));
}

TEST_F(TaxesRegister, OnlyTheCurrentBranchsRegimeReloadsTheRegimeTaxes)
{
    // The fiscal data module's tbImposto holds the regime taxes loaded at creation, 5 and 40 here.
    CreateFiscalModule();
    ASSERT_EQ(taxIds(sysDataModules_Fiscal->tbImposto), (QStringList{"5", "40"}));
    // Another regime's save leaves the tables alone.
    TDlgCadRegime *s = open<TDlgCadRegime>();
    load(*s, QStringLiteral("ID_REGIME"), simples);
    s->acEdit->trigger();
    s->AppendDetail(s->qryImpostoRegime);
    // Tax 40 is added to the simples regime, which is not the current branch's regime.
    s->qryImpostoRegime->fieldByName(QStringLiteral("ID_IMPOSTO")).setValue(40);
    s->qryImpostoRegime->fieldByName(QStringLiteral("IR_VIGORA")).setValue(QDate(2000, 1, 1));
    s->qryImpostoRegime->post();
    s->acSave->trigger();
    ASSERT_FALSE(s->defTable->isEditing()) << listed(*s).join(" | ").toStdString();
    // (The tables are as loaded, although the database now holds more for that regime.)
    exec(QStringLiteral("delete from imposto_regime where id_regime = %1 and id_imposto = 40").arg(normal));
    EXPECT_EQ(taxIds(sysDataModules_Fiscal->tbImposto), (QStringList{"5", "40"}));
    // The current branch's regime: saved, the tables follow.
    load(*s, QStringLiteral("ID_REGIME"), normal);
    s->acEdit->trigger();
    set(s, "RE_DESCRICAO", QStringLiteral("NORMAL ATUALIZADO"));
    s->acSave->trigger();
    ASSERT_FALSE(s->defTable->isEditing()) << listed(*s).join(" | ").toStdString();
    // The save reloaded the table from the database, which now holds only tax 5 for that regime.
    EXPECT_EQ(taxIds(sysDataModules_Fiscal->tbImposto), QStringList{"5"});
}
