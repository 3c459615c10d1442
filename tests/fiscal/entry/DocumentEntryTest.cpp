// The entry engine on a fresh database, without a screen: posting lines, the derived lines,
// the walk, the save through the register save engine, the instalments and the delete.

#include "EntryTestDb.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"

#include "framework/db/DbError.h"
#include "framework/routines/Errors.h"
#include "tests/support/ReferenceRows.h"

#include <QRegularExpression>

using entry::DocumentRecord;

namespace {

Money lineMoney(DocumentRecord &r, int row, const char *field)
{
    return r.lines.valueAt(row, r.lines.fieldByName(field).index()).value<Money>();
}
QString lineText(DocumentRecord &r, int row, const char *field)
{
    return r.lines.valueAt(row, r.lines.fieldByName(field).index()).toString();
}

} // namespace

TEST_F(EntryTest, SavesHeaderLinesAndProductsAndResetsTheMonth)
{
    setMonthStatus(QDate(2024, 3, 1), u'2');
    auto r = record();
    start(*r, 2);   // Sergipe: same state, CFOP digit 1, internal rate 17
    EXPECT_EQ(r->entry->State.CfopDigit, QChar(u'1'));
    EXPECT_EQ(r->entry->State.DefaultRate, Br("17"));
    addLine(*r, 5, "1.102", "17", "1.000,00");
    addLine(*r, 30, "1.102", "10", "1.000,00");
    addLine(*r, 33, "1.102", "2", "500,00");
    addProduct(*r, 1, "600,00");
    addProduct(*r, 2, "400,00");
    EXPECT_EQ(r->products.fieldByName("IT_VALOR_PIS").asMoney(), Br("6,60"));   // 1,65 % of 400,00
    r->Save();
    const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
    EXPECT_GT(id, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_entrada where id_lancamento = %1").arg(id)), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_entrada where id_lancamento = %1").arg(id)), 2);
    EXPECT_EQ(money(QStringLiteral("select la_tot_icms from lancamento_entrada where id_lancamento = %1").arg(id)),
              Br("170"));
    EXPECT_EQ(money(QStringLiteral("select la_tot_ipi from lancamento_entrada where id_lancamento = %1").arg(id)),
              Br("100"));
    EXPECT_EQ(money(QStringLiteral("select la_tot_outro from lancamento_entrada where id_lancamento = %1").arg(id)),
              Br("10"));
    // ICMS base 1.000 + IPI 100 of a contributor.
    EXPECT_EQ(money(QStringLiteral("select la_valor_contabil from lancamento_entrada where id_lancamento = %1").arg(id)),
              Br("1.100"));
    EXPECT_EQ(text(QStringLiteral("select la_importacao from lancamento_entrada where id_lancamento = %1").arg(id)), "N");
    EXPECT_EQ(monthStatus(QDate(2024, 3, 1)), "0");
    EXPECT_TRUE(prompts.asked.isEmpty());
}

// An import is taxed at the internal rate of the importer's state (LC 87/96, art. 12, IX, and
// art. 13, V): a branch in Sergipe (17 %) importing goods of 1.000,00 credits 170,00, where the
// rate of "EX" (0 %) once lost the whole credit. A sale abroad has no such pair: exports are
// immune and keep the rate of "EX".
TEST_F(EntryTest, AnImportIsProposedTheImportersInternalRate)
{
    auto r = record();
    start(*r, 4);   // a supplier abroad
    EXPECT_EQ(r->entry->State.CfopDigit, QChar(u'3'));
    EXPECT_EQ(r->entry->State.DefaultRate, Br("17"));
    addLine(*r, 5, "3.102", "17", "1.000,00");
    EXPECT_EQ(r->lines.valueAt(0, r->lines.fieldByName("IT_VALOR_IMPOSTO").index()).value<Money>(), Br("170"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from v_aliquota_operacao where id_uf_destino = 'EX'")), 0);
}

TEST_F(EntryTest, RateDifferenceLineFromAnotherState)
{
    // Supplier of Bahia (12 %), branch of Sergipe (17 %): CFOP 2.551 of 1.000,00 in other value
    // brings the open "01" line at 5 % on 1.000,00.
    auto r = record();
    start(*r, 1);
    EXPECT_EQ(r->entry->State.CfopDigit, QChar(u'2'));
    EXPECT_EQ(r->entry->State.DefaultRate, Br("12"));
    addLine(*r, 5, "2.551", "12", "0,00", "1.000,00");
    ASSERT_EQ(r->lines.state(), DataSetState::Insert);
    EXPECT_EQ(r->lines.fieldByName("ID_IMPOSTO").asInteger(), 32);
    EXPECT_EQ(r->lines.fieldByName("IT_ALIQUOTA").asMoney(), Br("5"));
    EXPECT_EQ(r->lines.fieldByName("IT_VALOR_BASE").asMoney(), Br("1.000"));
    EXPECT_EQ(r->lines.fieldByName("IT_VALOR_IMPOSTO").asMoney(), Br("50"));
    r->lines.post();
    // Its note goes on the ICMS line; it is no "other" tax; the fixed asset credits 120 + 50.
    EXPECT_EQ(lineText(*r, 0, "IT_OBSERVACAO"), "DIF.ALIQ.50,00");
    EXPECT_EQ(r->table.fieldByName("LA_TOT_OUTRO").asMoney(), Br("0"));
    EXPECT_EQ(r->entry->State.FixedAssetIcms, Br("170"));
}

TEST_F(EntryTest, AnticipationLineFromMarch2004)
{
    const struct
    {
        QDate booked;
        int lines;
    } cases[] = {{QDate(2004, 2, 15), 1}, {QDate(2004, 3, 1), 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.booked.toString().toStdString());
        auto r = record();
        start(*r, 1, c.booked);
        r->entry->State.BranchInternalRate = Br("17");
        addLine(*r, 5, "2.102", "12", "1.000,00");
        ASSERT_EQ(r->lines.recordCount(), c.lines);
        if (c.lines == 2) {
            EXPECT_EQ(r->lines.state(), DataSetState::Browse);
            EXPECT_EQ(r->lines.valueAt(1, r->lines.fieldByName("ID_IMPOSTO").index()).toInt(), 19);
            EXPECT_EQ(lineMoney(*r, 1, "IT_VALOR_BASE"), Br("1.000"));
            EXPECT_EQ(lineMoney(*r, 1, "IT_VALOR_IMPOSTO"), Br("50"));   // 170 - 120
            EXPECT_EQ(lineText(*r, 0, "IT_OBSERVACAO"), "ANTEC.ICMS 50,00");
            EXPECT_EQ(r->table.fieldByName("LA_TOT_OUTRO").asMoney(), Br("50"));
        }
    }
}

TEST_F(EntryTest, PersonChangeRewritesDigitAndRateUnlessTheRateIsFixed)
{
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed" : "free");
        auto r = record();
        start(*r, 1);
        if (fixed)
            r->entry->SetFixedRate(Br("12"));
        addLine(*r, 5, "2.102", "12", "1.000,00");
        addLine(*r, 30, "2.102", "10", "1.000,00");
        r->table.fieldByName("ID_REPRESENTANTE").setValue(2);   // of Sergipe
        EXPECT_EQ(lineText(*r, 0, "ID_CODIGO_FISCAL"), fixed ? "2.102" : "1.102");
        EXPECT_EQ(lineMoney(*r, 0, "IT_ALIQUOTA"), fixed ? Br("12") : Br("17"));
        EXPECT_EQ(lineMoney(*r, 0, "IT_VALOR_IMPOSTO"), fixed ? Br("120") : Br("170"));
        ASSERT_TRUE(r->lines.locate("ID_IMPOSTO", 30));
        EXPECT_EQ(r->lines.fieldByName("IT_ALIQUOTA").asMoney(), Br("10"));   // IPI keeps its rate
    }
}

TEST_F(EntryTest, ChangedRateUpdatesTheLineByItsOldKey)
{
    auto r = record();
    start(*r, 2);
    addLine(*r, 5, "1.102", "17", "1.000,00");
    addLine(*r, 5, "1.102", "12", "200,00");
    r->Save();
    const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
    r->Load(id);
    r->table.edit();
    ASSERT_TRUE(r->lines.locate("IT_ALIQUOTA", QVariant::fromValue(Br("12"))));
    r->lines.edit();
    r->lines.fieldByName("IT_ALIQUOTA").setAsString("7");
    r->entry->ColumnLeft("IT_ALIQUOTA");
    r->lines.post();
    r->Save();
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_entrada where id_lancamento = %1").arg(id)), 2);
    EXPECT_EQ(money(QStringLiteral("select it_valor_imposto from item_lancamento_entrada where id_lancamento = %1"
                                   " and it_aliquota = 7")
                        .arg(id)),
              Br("14"));
    EXPECT_EQ(money(QStringLiteral("select la_tot_icms from lancamento_entrada where id_lancamento = %1").arg(id)),
              Br("184"));
}

TEST_F(EntryTest, DeleteCascadesAndResetsTheMonth)
{
    auto r = record();
    start(*r, 2);
    addLine(*r, 5, "1.102", "17", "1.000,00");
    addProduct(*r, 1, "1.000,00");
    r->Save();
    const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
    setMonthStatus(QDate(2024, 3, 1), u'2');
    r->Load(id);
    r->Delete();
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_entrada where id_lancamento = %1").arg(id)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_entrada where id_lancamento = %1").arg(id)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_entrada where id_lancamento = %1").arg(id)), 0);
    EXPECT_EQ(monthStatus(QDate(2024, 3, 1)), "0");
}

TEST_F(EntryTest, MovedBookingDateResetsBothMonths)
{
    auto r = record();
    start(*r, 2);
    addLine(*r, 5, "1.102", "17", "1.000,00");
    r->Save();
    const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
    setMonthStatus(QDate(2024, 3, 1), u'2');
    setMonthStatus(QDate(2024, 4, 1), u'2');
    r->Load(id);
    r->table.edit();
    r->table.fieldByName("LA_ENTRADA").setValue(QDate(2024, 4, 2));
    r->table.IgnoredErrors().Add().Message = OutsidePeriodMessage(r->entry->BookingDateCaption(), QDate(2024, 4, 2),
                                                                  QDate(2024, 3, 1), QDate(2024, 3, 31));
    r->Save();
    EXPECT_EQ(monthStatus(QDate(2024, 3, 1)), "0");
    EXPECT_EQ(monthStatus(QDate(2024, 4, 1)), "0");
}

TEST_F(EntryTest, DuplicateAndPeriodMessagesMayBeIgnored)
{
    auto first = record();
    start(*first, 2);
    addLine(*first, 5, "1.102", "17", "100,00");
    first->Save();

    auto r = record();
    start(*r, 2, QDate(2024, 2, 28));   // same person, species, series, number; before March
    addLine(*r, 5, "1.102", "17", "100,00");
    EXPECT_THROW(r->Save(), SilentAbort);
    const QStringList listed = r->Messages();
    ASSERT_EQ(listed.size(), 2) << listed.join(" | ").toStdString();
    // The message names the booking date's field and the working month.
    EXPECT_TRUE(listed.contains(OutsidePeriodMessage(r->entry->BookingDateCaption(), QDate(2024, 2, 28), QDate(2024, 3, 1),
                                                     QDate(2024, 3, 31))))
        << listed.join(" | ").toStdString();
    EXPECT_TRUE(std::any_of(listed.cbegin(), listed.cend(), [](const QString &m) {
        return m.startsWith(QStringLiteral("Lançamento fora do Exercício corrente: o campo [")) && m.contains("(28/02/2024)")
            && m.endsWith(QStringLiteral("está fora do mês de trabalho 03/2024."));
    })) << listed.join(" | ").toStdString();
    for (int i = 0; i < r->table.Errors().Count(); ++i)
        EXPECT_TRUE(r->table.Errors().Items(i).Ignorable) << r->table.Errors().Items(i).Message.toStdString();
    EXPECT_TRUE(r->table.isEditing());
    r->table.IgnoreErrors();
    r->Save();
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 2);
}

TEST_F(EntryTest, BadInputIsToldAndNothingWritten)
{
    const struct
    {
        const char *name;
        int person;
        int tax1, tax2;
        const char *cfop1, *cfop2;
        const char *message;
    } cases[] = {
        {"unregistered CFOP", 2, 5, 30, "1.102", "1.999", "Item 2: Código Fiscal [1.999] não cadastrado."},
        {"CFOP of exits", 2, 5, 30, "1.102", "5.102", "Item 2: Código Fiscal [5.102] não é do tipo \"E\"."},
        {"same tax, rate and CFOP", 2, 5, 5, "1.102", "1.102", "Item 2: imposto, alíquota e Código Fiscal repetem o item 1."},
        {"unknown person", 77, 5, 30, "1.102", "1.102", "Pessoa [77] não cadastrada."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record();
        start(*r, c.person);
        addLine(*r, c.tax1, c.cfop1, "17", "100,00");
        addLine(*r, c.tax2, c.cfop2, "17", "100,00");
        EXPECT_THROW(r->Save(), SilentAbort);
        EXPECT_TRUE(r->Messages().contains(QString::fromUtf8(c.message))) << r->Messages().join(" | ").toStdString();
        EXPECT_TRUE(r->table.isEditing());
        EXPECT_EQ(count("select count(*) from lancamento_entrada"), 0);
    }
    // A text in a rate and a base beyond the money range are refused by the field, by name.
    auto r = record();
    start(*r, 2);
    r->lines.append();
    try {
        r->lines.fieldByName("IT_ALIQUOTA").setAsString("abc");
        ADD_FAILURE() << "text taken as a rate";
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains("Aliq%")) << e.message().toStdString();
    }
    try {
        r->lines.fieldByName("IT_VALOR_BASE").setAsString("99999999999999999999");
        ADD_FAILURE() << "base beyond the range taken";
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains("Base")) << e.message().toStdString();
    }
}

TEST_F(EntryTest, DatabaseErrorAtTheLastLineWritesNothing)
{
    exec("insert into imposto (id_imposto, im_descricao, im_tipo) values (90, 'SEM REGIME', '99')");
    auto r = record();
    start(*r, 2);
    addLine(*r, 5, "1.102", "17", "100,00");
    addLine(*r, 30, "1.102", "10", "100,00");
    // A tax the database refuses for this line only: the check constraint of a fresh column.
    exec("alter table item_lancamento_entrada add constraint ck_test_aliq check (it_aliquota <> 10)");
    EXPECT_THROW(r->Save(), SilentAbort);
    EXPECT_TRUE(r->Messages().join(" ").contains(QString::fromUtf8("Error crítico no sistema")))
        << r->Messages().join(" | ").toStdString();
    EXPECT_TRUE(r->table.isEditing());
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 0);
    EXPECT_EQ(count("select count(*) from item_lancamento_entrada"), 0);
}

TEST_F(EntryTest, DeletedAnticipationClearsTheIcmsNoteOnce)
{
    auto r = record();
    start(*r, 1, QDate(2024, 3, 10));
    addLine(*r, 5, "2.102", "12", "1.000,00");
    ASSERT_EQ(r->lines.recordCount(), 2);
    ASSERT_EQ(lineText(*r, 0, "IT_OBSERVACAO"), "ANTEC.ICMS 50,00");
    r->entry->DeleteLine();   // the anticipation line is current
    EXPECT_EQ(r->lines.recordCount(), 1);
    EXPECT_EQ(lineText(*r, 0, "IT_OBSERVACAO"), "");
    EXPECT_TRUE(r->entry->State.DeletedType.isEmpty());
    r->Save();

    // A later document keeps its note through its walks.
    auto later = record();
    start(*later, 1, QDate(2024, 3, 11), 101);
    addLine(*later, 5, "2.102", "12", "1.000,00");
    later->entry->RecalcTotals();
    EXPECT_EQ(lineText(*later, 0, "IT_OBSERVACAO"), QString::fromUtf8("ANTEC.ICMS ") + "50,00");
}

TEST_F(EntryTest, InstallmentsOfTheFixedAssetCredit)
{
    // 2.551 of Bahia: 12 % of 4.000,00 = 480,00 of credit, and the rate difference line.
    auto r = record();
    start(*r, 1, QDate(2024, 3, 13));
    addLine(*r, 5, "2.551", "12", "0,00", "4.000,00");
    r->lines.cancel();   // no rate-difference line for this case
    ASSERT_EQ(r->entry->State.FixedAssetIcms, Br("480"));
    r->Save();
    const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from parcela_imobilizado where id_lancamento = %1 and pi_valor = 10")
                        .arg(id)),
              48);
    EXPECT_EQ(text(QStringLiteral("select min(pi_vencimento) from parcela_imobilizado where id_lancamento = %1").arg(id)),
              "2024-03-01");   // the entry month (LC 87/96, art. 20, § 5º, I)
    EXPECT_TRUE(prompts.asked.isEmpty());

    // Saved again unchanged: nothing asked, nothing rebuilt.
    r->Load(id);
    r->table.edit();
    r->Save();
    EXPECT_TRUE(prompts.asked.isEmpty()) << prompts.asked.join(" | ").toStdString();

    // A changed value asks; No keeps them.
    r->Load(id);
    r->table.edit();
    r->lines.first();
    r->lines.edit();
    r->lines.fieldByName("IT_VALOR_OUTRAS").setValue(QVariant::fromValue(Br("10.000,00")));
    r->lines.post();
    r->lines.cancel();
    r->Save();
    EXPECT_EQ(prompts.asked, QStringList{"parcelas"});
    EXPECT_EQ(money(QStringLiteral("select max(pi_valor) from parcela_imobilizado where id_lancamento = %1").arg(id)),
              Br("10"));

    // Without the parameter the old ones stay too.
    exec("update parametro_geral set par_imobilizado = 0");
    prompts.asked.clear();
    prompts.redoInstallments = {true};
    r->Load(id);
    r->table.edit();
    r->table.fieldByName("LA_ENTRADA").setValue(QDate(2024, 3, 20));
    r->Save();
    EXPECT_EQ(prompts.asked,
              (QStringList{"parcelas", QString::fromUtf8(entry::entrymsg::NoInstallmentCount)}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from parcela_imobilizado where id_lancamento = %1").arg(id)), 48);
}

TEST_F(EntryTest, LockConflictRetriedWithoutAskingAgain)
{
    auto r = record();
    start(*r, 1, QDate(2024, 3, 13));
    addLine(*r, 5, "2.551", "12", "0,00", "4.000,00");
    r->lines.cancel();
    r->Save();
    const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
    r->Load(id);
    r->table.edit();
    r->table.fieldByName("LA_ENTRADA").setValue(QDate(2024, 3, 20));
    prompts.redoInstallments = {true};
    // Another user holds the document's row for a moment: the first attempts fail.
    db::Connection other;
    other.open(fixture().params());
    other.startTransaction();
    other.executeImmediate(QStringLiteral("update lancamento_entrada set la_entrada = la_entrada "
                                          "where id_lancamento = %1").arg(id));
    int waits = 0;
    r->saver->Retry.sleep = [&](int) {
        if (++waits == 2)
            other.commit();
    };
    r->Save();
    EXPECT_GE(waits, 2);
    EXPECT_EQ(prompts.asked, QStringList{"parcelas"});
    EXPECT_EQ(text(QStringLiteral("select min(pi_vencimento) from parcela_imobilizado where id_lancamento = %1").arg(id)),
              "2024-03-01");   // the entry month (LC 87/96, art. 20, § 5º, I)

    // The month's status row held by another user (his assessment of the month) no longer
    // holds a save: a saved document notes its month's change in a row of its own.
    r->Load(id);
    r->table.edit();
    r->table.fieldByName("LA_ENTRADA").setValue(QDate(2024, 3, 21));
    prompts.redoInstallments = {true};
    waits = 0;
    setMonthStatus(QDate(2024, 3, 1), QLatin1Char('2'));
    other.startTransaction();
    other.executeImmediate("update situacao_apuracao set st_apurado = st_apurado where id_empresa = 1");
    r->saver->Retry.sleep = [&](int) { ++waits; };
    r->Save();
    other.commit();
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(monthStatus(QDate(2024, 3, 1)), QStringLiteral("0"));
}

TEST_F(EntryTest, TypedAccountingValueDifference)
{
    // Two ICMS lines: 1.000,00 of base and 50,00 of other value add up to 1.050,00.
    const struct
    {
        const char *parameter;
        QList<const char *> typed;
        const char *sum;   // the lines' accounting values afterwards
        bool refused;
    } cases[] = {{"E", {"1.100,00"}, "1.100", false},
                 {"E", {"1.050,00"}, "1.050", false},
                 {"E", {"1.000,00"}, "1.050", true},   // the first line has no other value to give
                 {"E", {"1.100,00", "1.080,00"}, "1.080", false},
                 {"N", {"1.100,00"}, "1.050", false},
                 {"S", {"1.100,00"}, "1.050", false}};
    int number = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.parameter) + " " + c.typed.last()).toStdString());
        exec(QStringLiteral("update parametro_filial set par_diferenca_contabil = '%1'").arg(c.parameter));
        sysDataModules_Fiscal->RefreshBranchData(0);
        auto r = record();
        start(*r, 2, QDate(2024, 3, 10), ++number);
        addLine(*r, 5, "1.102", "17", "1.000,00");
        addLine(*r, 5, "1.556", "17", "0,00", "50,00");
        ASSERT_EQ(r->entry->State.ComputedContabil, Br("1.050"));
        for (const char *t : c.typed)
            r->entry->SetTypedContabil(Br(t));
        Money sum;
        for (int i = 0; i < r->lines.recordCount(); ++i)
            sum += lineMoney(*r, i, "IT_VALOR_CONTABIL");
        EXPECT_EQ(sum, Br(c.sum));
        EXPECT_EQ(r->Messages().size(), c.refused ? 1 : 0) << r->Messages().join(" | ").toStdString();
        // The save of the engine (the screens' and the imports'): the header states what the
        // lines give, or nothing is saved and both amounts are named.
        const qint64 before = count("select count(*) from lancamento_entrada");
        const bool agrees = Br(c.sum) == Br(c.typed.last());
        if (agrees) {
            EXPECT_NO_THROW(r->Save()) << r->Messages().join(" | ").toStdString();
            EXPECT_EQ(text("select first 1 la_valor_contabil from lancamento_entrada order by id_lancamento desc"),
                      Br(c.sum).toString(4));
        } else {
            EXPECT_THROW(r->Save(), SilentAbort);
            EXPECT_EQ(count("select count(*) from lancamento_entrada"), before);
            EXPECT_TRUE(r->Messages().contains(entry::ContabilMismatchMessage(Br(c.typed.last()), Br(c.sum))))
                << r->Messages().join(" | ").toStdString();
        }
    }
}

// A document states its amounts in cents: a computed tax (17 % of 3.863,47 is 656,7899) and a
// typed amount with more places (1.234,567) are held rounded half away from zero, so the header's
// totals, the stored lines and every book add the same cents.
TEST_F(EntryTest, LineAmountsAreHeldInCentsTypedOrComputed)
{
    auto r = record();
    start(*r, 2);
    addLine(*r, 5, "1.102", "17", "3.863,47");
    EXPECT_EQ(lineMoney(*r, 0, "IT_VALOR_IMPOSTO"), Br("656,79"));
    addLine(*r, 5, "1.102", "12", "5.569,41", "0,005");
    EXPECT_EQ(lineMoney(*r, 1, "IT_VALOR_IMPOSTO"), Br("668,33"));   // 668,3292
    EXPECT_EQ(lineMoney(*r, 1, "IT_VALOR_OUTRAS"), Br("0,01"));
    r->lines.setCurrentRow(1);
    r->lines.edit();
    r->lines.fieldByName("IT_VALOR_ISENTAS").setAsString(QStringLiteral("1.234,567"));
    r->lines.fieldByName("IT_VALOR_IMPOSTO").setAsString(QStringLiteral("668,325"));
    r->lines.post();
    EXPECT_EQ(lineMoney(*r, 1, "IT_VALOR_ISENTAS"), Br("1.234,57"));
    EXPECT_EQ(lineMoney(*r, 1, "IT_VALOR_IMPOSTO"), Br("668,33"));
    EXPECT_EQ(r->table.fieldByName("LA_TOT_ICMS").asMoney(), Br("1.325,12"));
    r->Save();
    const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_entrada where id_lancamento = %1 and "
                                   "(it_valor_imposto * 100 <> cast(it_valor_imposto * 100 as integer) or "
                                   "it_valor_isentas * 100 <> cast(it_valor_isentas * 100 as integer) or "
                                   "it_valor_contabil * 100 <> cast(it_valor_contabil * 100 as integer))").arg(id)),
              0);
    EXPECT_EQ(money(QStringLiteral("select la_tot_icms from lancamento_entrada where id_lancamento = %1").arg(id)),
              Br("1.325,12"));
}

namespace {

// A document of the kind without a screen, started for the person (purchases and sales).
std::unique_ptr<DocumentRecord> kindRecord(const entry::DocumentKind &kind, const entry::EntryData &data,
                                           entry::EntryPrompts &prompts, const AccessRights *rights)
{
    auto r = std::make_unique<DocumentRecord>(kind, data, prompts, rights);
    r->saver->Retry.sleep = [](int) {};
    return r;
}

void startKind(DocumentRecord &r, int person, int number)
{
    r.New();
    TSysTable &t = r.table;
    const bool sale = t.findField(QStringLiteral("LA_SAIDA")) != nullptr;
    t.fieldByName("LA_ESPECIE").setValue("NF");
    t.fieldByName("LA_SERIE").setValue("1");
    t.fieldByName("LA_TIPO").setValue("0");
    if (sale) {
        t.fieldByName("LA_NOTA_FISCAL_INICIAL").setValue(number);
        t.fieldByName("LA_NOTA_FISCAL_FINAL").setValue(number);
        t.fieldByName("LA_SAIDA").setValue(QDate(2024, 3, 10));
    } else {
        t.fieldByName("LA_NOTA_FISCAL").setValue(number);
        t.fieldByName("LA_EMISSAO").setValue(QDate(2024, 3, 10));
        t.fieldByName("LA_ENTRADA").setValue(QDate(2024, 3, 10));
    }
    t.fieldByName("ID_REPRESENTANTE").setValue(person);
}

} // namespace

TEST_F(EntryTest, ALineGoingToRateZeroCarriesNoTax)
{
    // A second ICMS line is proposed with the first one's CFOP, rate and base (and so its tax);
    // typed as another CFOP at rate 0 with its value in "outras", it carries no tax.
    testrows::PutCodigoFiscal(conn(), {{"PID_CODIGO_FISCAL", "5.405"},
                                       {"PCF_DESCRICAO", "CFOP 5.405"},
                                       {"PCF_CLASSE_FISCAL", "00"},
                                       {"PCF_TIPO", "S"},
                                       {"PCF_DETALHE_FISCAL", "N"}});
    const struct
    {
        const entry::DocumentKind *kind;
        const char *first, *second, *header, *line;
    } kinds[] = {{&entry::DocumentKind::Purchase(), "1.102", "1.556", "lancamento_entrada", "item_lancamento_entrada"},
                 {&entry::DocumentKind::Sale(), "5.102", "5.405", "lancamento_saida", "item_lancamento_saida"}};
    int number = 200;
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.header);
        auto r = kindRecord(*k.kind, entryData(), prompts, &rights);
        startKind(*r, 2, ++number);
        addLine(*r, 5, k.first, "17", "550,82");
        r->lines.append();
        r->lines.fieldByName("ID_IMPOSTO").setValue(5);
        EXPECT_EQ(r->lines.fieldByName("IT_VALOR_IMPOSTO").asMoney(), Br("93,64"));   // the proposal's
        r->lines.fieldByName("ID_CODIGO_FISCAL").setValue(QString::fromLatin1(k.second));
        r->lines.fieldByName("IT_ALIQUOTA").setValue(QVariant::fromValue(Money()));
        r->entry->ColumnLeft("IT_ALIQUOTA");
        EXPECT_EQ(r->lines.fieldByName("IT_VALOR_IMPOSTO").asMoney(), Money());
        r->lines.fieldByName("IT_VALOR_BASE").setValue(QVariant::fromValue(Money()));
        r->lines.fieldByName("IT_VALOR_OUTRAS").setValue(QVariant::fromValue(Br("550,82")));
        r->lines.post();
        ASSERT_NO_THROW(r->Save()) << r->Messages().join(" | ").toStdString();
        const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
        EXPECT_EQ(money(QStringLiteral("select it_valor_imposto from %1 where id_lancamento = %2 and id_codigo_fiscal = '%3'")
                            .arg(QLatin1String(k.line))
                            .arg(id)
                            .arg(QLatin1String(k.second))),
                  Money());
        EXPECT_EQ(money(QStringLiteral("select la_tot_icms from %1 where id_lancamento = %2").arg(QLatin1String(k.header)).arg(id)),
                  Br("93,64"));
    }
}

TEST_F(EntryTest, InterstateRateIsThePairsAndTheRateDifferenceTheLines)
{
    // The branch and its supplier moved to the states of each case; the seed's rates: internal
    // MG 18, SP 18, BA 20,5, ES 17, RJ 22, SE 17 (fixture).
    const struct
    {
        int municipio;
        const char *name, *uf;
    } places[] = {{5, "BELO HORIZONTE", "MG"}, {6, "VITORIA", "ES"}, {7, "RIO DE JANEIRO", "RJ"}};
    for (const auto &p : places)
        call("SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", p.municipio}, {"PMU_DESCRICAO", p.name}, {"PID_UF", p.uf}});
    const struct
    {
        int origin, destination;   // municipalities of the supplier and of the branch
        const char *pair, *typed, *difRate, *difTax;
    } cases[] = {
        {5, 3, "12", "12", "6", "74,07"},     // MG -> SP: 12 %, and |12 - 18| on 1.234,50
        {5, 3, "12", "7", "11", "135,80"},    // typed at 7 %: the difference follows the line's rate
        {3, 1, "7", "7", "13,5", "166,66"},   // SP -> BA: 7 %
        {3, 6, "7", "7", "10", "123,45"},     // SP -> ES: 7 %
        {6, 3, "12", "12", "6", "74,07"},     // ES -> SP: 12 %
        {5, 7, "12", "12", "10", "123,45"},   // MG -> RJ: 12 %
        {1, 2, "12", "12", "5", "61,73"},     // BA -> SE: 12 %
    };
    int person = 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.origin).arg(c.destination).toStdString());
        exec(QStringLiteral("update filial set id_municipio = %1 where id_empresa = 1 and id_filial = 1").arg(c.destination));
        sysDataModules_Fiscal->RefreshBranchData(0);
        call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1},
                                         {"PID_REPRESENTANTE", ++person},
                                         {"PID_MUNICIPIO", c.origin},
                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("FORNECEDOR %1").arg(person)},
                                         {"PRE_TIPO", "0"},
                                         {"PRE_CONTRIBUINTE", "S"}});
        auto r = record();
        start(*r, person);
        EXPECT_EQ(r->entry->State.DefaultRate, Br(c.pair));
        addLine(*r, 5, "2.551", c.typed, "0,00", "1.234,50");
        ASSERT_EQ(r->lines.state(), DataSetState::Insert);
        EXPECT_EQ(r->lines.fieldByName("ID_IMPOSTO").asInteger(), 32);
        EXPECT_EQ(r->lines.fieldByName("IT_ALIQUOTA").asMoney(), Br(c.difRate));
        EXPECT_EQ(r->lines.fieldByName("IT_VALOR_IMPOSTO").asMoney(), Br(c.difTax));
        r->lines.cancel();
    }
}

TEST_F(EntryTest, TheTypedTotalIsTheInvoicesWhateverTheOrderOfTyping)
{
    // IPI and substitution as the seed has them: their tax is not in their line's accounting
    // value, yet it is in the invoice's total.
    exec("update imposto set im_imposto = '2' where id_imposto in (30, 31)");
    sysDataModules_Fiscal->RefreshBranchData(0);
    // The ST base already raised by the margin: 700,00 x 17 % - the ICMS line's 85,00 = 34,00.
    const struct
    {
        bool typedFirst, ipi, subst;
        const char *total;
    } cases[] = {{true, true, false, "525,00"},  {false, true, false, "525,00"}, {true, false, true, "534,00"},
                 {false, false, true, "534,00"}, {true, true, true, "559,00"},   {false, true, true, "559,00"}};
    int number = 300;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.typedFirst ? "typed first " : "typed last ") + c.total);
        auto r = record();
        start(*r, 2, QDate(2024, 3, 10), ++number);
        if (c.typedFirst)
            r->entry->SetTypedContabil(Br(c.total));
        addLine(*r, 5, "1.102", "17", "500,00");
        if (c.ipi)
            addLine(*r, 30, "1.102", "5", "500,00");
        if (c.subst)
            addLine(*r, 31, "1.102", "17", "700,00");
        if (!c.typedFirst)
            r->entry->SetTypedContabil(Br(c.total));
        EXPECT_EQ(r->table.fieldByName("LA_VALOR_CONTABIL").asMoney(), Br(c.total));
        ASSERT_NO_THROW(r->Save()) << r->Messages().join(" | ").toStdString();
        const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
        EXPECT_EQ(money(QStringLiteral("select la_valor_contabil from lancamento_entrada where id_lancamento = %1").arg(id)),
                  Br(c.total));
        EXPECT_EQ(text(QStringLiteral("select list(id_imposto || ':' || it_valor_base || ':' || it_valor_imposto || ':'"
                                      " || it_valor_outras, ' ') from (select * from item_lancamento_entrada"
                                      " where id_lancamento = %1 order by id_imposto)")
                           .arg(id)),
                  QStringList({QStringLiteral("5:500.0000:85.0000:0.0000"),
                               c.ipi ? QStringLiteral("30:500.0000:25.0000:0.0000") : QString(),
                               c.subst ? QStringLiteral("31:700.0000:34.0000:0.0000") : QString()})
                      .filter(QRegularExpression(QStringLiteral(".")))
                      .join(QLatin1Char(' ')));
    }
}

// A second company's month typed through the engine: the taxes it proposes are the law's.

// An ICMS line at rate 0 of CFOP 2.551 (use and consumption from another state): the
// rate-difference line takes the internal 17 % less the pair's rate of the interstate table,
// never the whole 17 %. Bahia > Sergipe 12 %: 5 % of 1.000,00 = 50,00 (not 170,00); São Paulo >
// Sergipe 7 %: 10 % = 100,00.
TEST_F(EntryTest, RateDifferenceOfALineAtRateZeroTakesThePairsRate)
{
    const struct
    {
        int person;
        const char *icmsRate, *difRate, *difTax;
    } cases[] = {{1, "0", "5", "50,00"}, {3, "0", "10", "100,00"}, {1, "12", "5", "50,00"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.person) + " at " + c.icmsRate);
        auto r = record();
        start(*r, c.person);
        addLine(*r, 5, "2.551", c.icmsRate, "0,00", "1.000,00");
        ASSERT_EQ(r->lines.state(), DataSetState::Insert);
        EXPECT_EQ(r->lines.fieldByName("ID_IMPOSTO").asInteger(), 32);
        EXPECT_EQ(r->lines.fieldByName("IT_ALIQUOTA").asMoney(), Br(c.difRate));
        EXPECT_EQ(r->lines.fieldByName("IT_VALOR_IMPOSTO").asMoney(), Br(c.difTax));
        r->lines.cancel();
    }
}

// A substitution line proposes ST base x internal rate less the document's own ICMS: 1.400,00 x
// 20,50 % = 287,00 less the ICMS line's 1.000,00 x 20,50 % = 205,00 gives 82,00, posted as it
// stands. Only a line that lacks a figure (no ICMS line to deduct) asks the calculation, and
// says which figure it asks for.
TEST_F(EntryTest, SubstitutionLineProposesTheLawsTaxAndAsksOnlyForAMissingFigure)
{
    const struct
    {
        bool icmsLine;
        const char *tax;
        QStringList asked, missing;
    } cases[] = {{true, "82,00", {}, {}}, {false, "287,00", {"subst"}, {"Valor ICMS"}}};
    int number = 400;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.icmsLine ? "with the ICMS line" : "without");
        prompts.asked.clear();
        prompts.substitutionMissing.clear();
        auto r = record();
        start(*r, 2, QDate(2024, 3, 10), ++number);
        if (c.icmsLine)
            addLine(*r, 5, "1.102", "20,5", "1.000,00");
        addLine(*r, 31, "1.102", "20,5", "1.400,00");
        EXPECT_EQ(prompts.asked, c.asked);
        EXPECT_EQ(prompts.substitutionMissing, c.missing);
        ASSERT_TRUE(r->lines.locate("ID_IMPOSTO", 31));
        EXPECT_EQ(r->lines.fieldByName("IT_VALOR_IMPOSTO").asMoney(), Br(c.tax));
        EXPECT_EQ(r->table.fieldByName("LA_TOT_SUBST").asMoney(), Br(c.tax));
        if (!c.icmsLine)
            continue;
        EXPECT_EQ(r->lines.fieldByName("IT_VALOR_ICMS").asMoney(), Br("205,00"));
        EXPECT_EQ(lineText(*r, 0, "IT_OBSERVACAO"), "SUBST.1.400,00 82,00");
        ASSERT_NO_THROW(r->Save()) << r->Messages().join(" | ").toStdString();
        const int id = r->table.fieldByName("ID_LANCAMENTO").asInteger();
        EXPECT_EQ(money(QStringLiteral("select la_tot_subst from lancamento_entrada where id_lancamento = %1").arg(id)),
                  Br("82,00"));
    }
}

// A purchase item's PIS and COFINS follow whatever rate is typed: 1.000,00 x 1,65 % = 16,50 and
// x 7,60 % = 76,00 from the product; rates typed 0 give 0,00 and 0,00; 0,65 % and 3 % give 6,50
// and 30,00.
TEST_F(EntryTest, ProductPisAndCofinsFollowTheRateTyped)
{
    auto r = record();
    start(*r, 2);
    addLine(*r, 5, "1.102", "17", "1.000,00");
    addProduct(*r, 1, "1.000,00");
    const struct
    {
        const char *pisRate, *cofinsRate, *pis, *cofins;
    } cases[] = {{nullptr, nullptr, "16,50", "76,00"}, {"0", "0", "0,00", "0,00"}, {"0,65", "3", "6,50", "30,00"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pisRate ? c.pisRate : "product's");
        r->products.edit();
        if (c.pisRate) {
            r->products.fieldByName("IT_ALIQ_PIS").setAsString(QString::fromLatin1(c.pisRate));
            r->products.fieldByName("IT_ALIQ_COFINS").setAsString(QString::fromLatin1(c.cofinsRate));
        }
        r->products.post();
        EXPECT_EQ(r->products.fieldByName("IT_VALOR_PIS").asMoney(), Br(c.pis));
        EXPECT_EQ(r->products.fieldByName("IT_VALOR_COFINS").asMoney(), Br(c.cofins));
    }
    r->Save();
    EXPECT_EQ(text("select it_valor_pis || '|' || it_valor_cofins from item_entrada"), "6.5000|30.0000");
}

// An amount past what its column holds (NUMERIC(18,4): 99.999.999.999.999,9999) is refused naming
// the field, and nothing of the document is written.
TEST_F(EntryTest, AnAmountPastItsColumnIsRefusedNamingTheField)
{
    auto r = record();
    start(*r, 2);
    addLine(*r, 5, "1.102", "0", "1.000,00");
    addProduct(*r, 1, "1.000,00");
    r->products.edit();
    r->products.fieldByName("IT_VALOR").setValue(QVariant::fromValue(Br("100.000.000.000.000,00")));
    r->products.post();
    EXPECT_THROW(r->Save(), SilentAbort);
    const QStringList listed = r->Messages();
    EXPECT_TRUE(listed.contains(QStringLiteral("Produto 1: O valor 100.000.000.000.000,00 do campo [Valor do Item] é "
                                               "maior do que o campo comporta (até 99.999.999.999.999,99).")))
        << listed.join(" | ").toStdString();
    EXPECT_TRUE(std::any_of(listed.cbegin(), listed.cend(), [](const QString &m) { return m.contains("[Base Pis]"); }))
        << listed.join(" | ").toStdString();
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 0);
}
