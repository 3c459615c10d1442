// The PIS/COFINS recalculation over the service documents of a range: missing items made from
// the ISS lines, the product's rates applied, the documents' totals summed, one transaction.

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "fiscal/entry/EntryCommands.h"
#include "fiscal/entry/PisCofinsRecalculationDialog.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

struct Tables
{
    const char *header, *lines, *items;
};
// The three tables of the issued direction and, below, of the taken one; every helper takes one of
// these, so a single fixture fills either direction.
const Tables Issued{"lancamento_servico", "item_lancamento_servico", "item_servico"};
const Tables Taken{"lancamento_servico_ent", "item_lancamento_servico_ent", "item_servico_ent"};

class Recalculation : public SalesServicesTest
{
protected:
    void document(const Tables &t, int id, const QDate &date)
    {
        // Headers start with PIS base and value 9 and no COFINS totals, which is why an untouched
        // document reads " | 9,00 9,00 - -".
        exec(QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_representante, la_saida,"
                            " la_base_pis, la_valor_pis) values (1, 1, %2, 1, '%3', 9, 9)")
                 .arg(QLatin1String(t.header)).arg(id).arg(date.toString(Qt::ISODate)));
    }
    void line(const Tables &t, int doc, int tax, const char *rate, const char *base)
    {
        exec(QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota,"
                            " it_valor_base) values (1, 1, %2, %3, %4, %5)")
                 .arg(QLatin1String(t.lines)).arg(doc).arg(tax).arg(QLatin1String(rate), QLatin1String(base)));
    }
    void item(const Tables &t, int doc, int product, const char *base)
    {
        // Every item starts with its value and both bases equal to base, and with PIS and COFINS
        // values of 1, read back as ":1,00:1,00:".
        exec(QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_produto, it_valor,"
                            " it_base_pis, it_base_cofins, it_valor_pis, it_valor_cofins) values (1, 1, %2, %3, %4, %4, %4, 1, 1)")
                 .arg(QLatin1String(t.items)).arg(doc).arg(product).arg(QLatin1String(base)));
    }
    // "product:base:pis-value:cofins-value" of the document's items, and its four totals.
    QString state(const Tables &t, int doc)
    {
        QStringList parts;
        // A fifth part follows the four named above: the item's PIS CST, empty where the run did
        // not set it. Items are ordered by product so the strings compare in a fixed order.
        db::Statement q(conn(), QStringLiteral("select id_produto, it_base_pis, it_valor_pis, it_valor_cofins,"
                                               " it_situacao_trib_pis from %1 where id_lancamento = ? order by id_produto")
                                    .arg(QLatin1String(t.items)));
        q.bind(0, doc);
        for (q.open(); q.next();)
            parts << QStringLiteral("%1:%2:%3:%4:%5").arg(q.value(0).toInt()).arg(q.value(1).toMoney().toBrString())
                         .arg(q.value(2).isNull() ? QStringLiteral("-") : q.value(2).toMoney().toBrString())
                         .arg(q.value(3).isNull() ? QStringLiteral("-") : q.value(3).toMoney().toBrString())
                         .arg(q.value(4).toString());
        db::Statement h(conn(), QStringLiteral("select la_base_pis, la_valor_pis, la_base_cofins, la_valor_cofins"
                                               " from %1 where id_lancamento = ?").arg(QLatin1String(t.header)));
        h.bind(0, doc);
        h.open();
        // Assumes the document exists; every id checked, 1 to 6, is inserted by world.
        h.next();
        QStringList tot;
        // The four totals are read in the order PIS base, PIS value, COFINS base, COFINS value,
        // with "-" for null.
        for (int i = 0; i < 4; ++i)
            tot << (h.value(i).isNull() ? QStringLiteral("-") : h.value(i).toMoney().toBrString());
        h.close();
        return parts.join(QLatin1Char(' ')) + QStringLiteral(" | ") + tot.join(QLatin1Char(' '));
    }

    // Documents of one direction: 1 no item and one ISS line; 2 no item and two ISS lines;
    // 3 the product's item only; 4 the product and another; 5 outside the range; 6 another
    // product only.
    void world(const Tables &t)
    {
        for (int d = 1; d <= 6; ++d)
            document(t, d, d == 5 ? QDate(2024, 4, 1) : QDate(2024, 3, 1));
        line(t, 1, 12, "5", "1000");
        line(t, 2, 12, "5", "600");
        line(t, 2, 12, "2", "400");
        // Tax 5 is not a line items are made from: document 2's expected base is 600 + 400 =
        // 1.000,00, without this 999.
        line(t, 2, 5, "18", "999");
        item(t, 3, 1, "1000");
        item(t, 4, 1, "1000");
        item(t, 4, 2, "500");
        line(t, 5, 12, "5", "1000");
        item(t, 6, 2, "300");
    }

    TsysRecalcularPisCofinsClass run()
    {
        // Worked rates on a 1.000,00 base: issued 1,65 % = 16,50 and 7,60 % = 76,00; taken 0,65 %
        // = 6,50 and 3,00 % = 30,00.
        TsysRecalcularPisCofinsClass r(conn());
        r.DataInicial = QDate(2024, 3, 1);
        r.DataFinal = QDate(2024, 3, 31);
        r.Empresa = 1;
        r.Filial = 1;
        r.Produto = 1;
        r.PisSaida = BR("1,65");
        r.CofinsSaida = BR("7,60");
        r.CstPisSaida = QStringLiteral("01");
        r.CstCofinsSaida = QStringLiteral("02");
        r.PisEntrada = BR("0,65");
        r.CofinsEntrada = BR("3,00");
        r.CstPisEntrada = QStringLiteral("50");
        r.CstCofinsEntrada = QStringLiteral("51");
        return r;
    }
};

} // namespace

// The three cases are issued only with both taxes, taken only with PIS alone, and both directions
// with COFINS alone and replace. In each case documents 5 and 6 stay as world left them.
TEST_F(Recalculation, ItemsAndTotalsByDirectionTaxAndReplace)
{
    struct Case
    {
        bool tomados, prestados, pis, cofins, replace;
        // documents 1..6 of the issued direction, then of the taken one
        QStringList issued, taken;
    };
    const QString untouched3 = QStringLiteral("1:1.000,00:1,00:1,00: | 9,00 9,00 - -");
    const QString untouched4 = QStringLiteral("1:1.000,00:1,00:1,00: 2:500,00:1,00:1,00: | 9,00 9,00 - -");
    const QString untouched6 = QStringLiteral("2:300,00:1,00:1,00: | 9,00 9,00 - -");
    const QString untouched5 = QStringLiteral(" | 9,00 9,00 - -");
    // In the first case document 4's totals add the untouched item of product 2: 1.000 + 500 =
    // 1.500,00 base, 16,50 + 1,00 = 17,50 PIS, 76,00 + 1,00 = 77,00 COFINS. A tax not run gives
    // 0,00 on a made item but leaves an existing item's 1,00, as in the second case's documents 1
    // and 3. With replace, documents 3 and 4 lose their product 1 item, no new one is made since
    // they have no ISS line, and their totals stay at the header's starting values.
    const Case cases[] = {
        {false, true, true, true, false,
         {QStringLiteral("1:1.000,00:16,50:76,00:01 | 1.000,00 16,50 1.000,00 76,00"),
          QStringLiteral("1:1.000,00:16,50:76,00:01 | 1.000,00 16,50 1.000,00 76,00"),
          QStringLiteral("1:1.000,00:16,50:76,00:01 | 1.000,00 16,50 1.000,00 76,00"),
          QStringLiteral("1:1.000,00:16,50:76,00:01 2:500,00:1,00:1,00: | 1.500,00 17,50 1.500,00 77,00"),
          untouched5, untouched6},
         {untouched5, untouched5, untouched3, untouched4, untouched5, untouched6}},
        {true, false, true, false, false,
         {untouched5, untouched5, untouched3, untouched4, untouched5, untouched6},
         {QStringLiteral("1:1.000,00:6,50:0,00:50 | 1.000,00 6,50 1.000,00 0,00"),
          QStringLiteral("1:1.000,00:6,50:0,00:50 | 1.000,00 6,50 1.000,00 0,00"),
          QStringLiteral("1:1.000,00:6,50:1,00:50 | 1.000,00 6,50 1.000,00 1,00"),
          QStringLiteral("1:1.000,00:6,50:1,00:50 2:500,00:1,00:1,00: | 1.500,00 7,50 1.500,00 2,00"),
          untouched5, untouched6}},
        {true, true, false, true, true,
         {QStringLiteral("1:1.000,00:0,00:76,00: | 1.000,00 0,00 1.000,00 76,00"),
          QStringLiteral("1:1.000,00:0,00:76,00: | 1.000,00 0,00 1.000,00 76,00"),
          // replaced: the old item goes, and with no item left the ISS lines make none (no ISS line)
          QStringLiteral(" | 9,00 9,00 - -"),
          QStringLiteral("2:500,00:1,00:1,00: | 9,00 9,00 - -"),
          untouched5, untouched6},
         {QStringLiteral("1:1.000,00:0,00:30,00: | 1.000,00 0,00 1.000,00 30,00"),
          QStringLiteral("1:1.000,00:0,00:30,00: | 1.000,00 0,00 1.000,00 30,00"),
          QStringLiteral(" | 9,00 9,00 - -"),
          QStringLiteral("2:500,00:1,00:1,00: | 9,00 9,00 - -"),
          untouched5, untouched6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("tomados %1 prestados %2 pis %3 cofins %4 replace %5")
                         .arg(c.tomados).arg(c.prestados).arg(c.pis).arg(c.cofins).arg(c.replace).toStdString());
        for (const Tables &t : {Issued, Taken}) {
            // Both directions are rebuilt for each case, since the expected strings start from
            // world's state.
            exec(QStringLiteral("delete from %1").arg(QLatin1String(t.header)));
            world(t);
        }
        TsysRecalcularPisCofinsClass r = run();
        r.Tomados = c.tomados;
        r.Prestados = c.prestados;
        r.FazPis = c.pis;
        r.FazCofins = c.cofins;
        r.Substituir = c.replace;
        r.Run();
        QStringList issued, taken;
        for (int d = 1; d <= 6; ++d) {
            issued << state(Issued, d);
            taken << state(Taken, d);
        }
        EXPECT_EQ(issued, c.issued);
        EXPECT_EQ(taken, c.taken);
        // A second run with replace gives the same.
        if (c.replace) {
            // Only the issued direction is rechecked; a repeat run with replace must not add or
            // duplicate items.
            r.Run();
            QStringList again;
            for (int d = 1; d <= 6; ++d)
                again << state(Issued, d);
            EXPECT_EQ(again, c.issued);
        }
    }
}

TEST_F(Recalculation, DialogRunsInOneTransactionAndRefusesABadRange)
{
    world(Issued);
    ProductPisCofins p;
    p.produto = 1;
    p.pisSaida = BR("1,65");
    p.cofinsSaida = BR("7,60");
    auto *dlg = new TsysDlgRecalcularPisCofins(p);
    screens.emplace_back(dlg);
    // screens owns the dialog, so closing it must not delete it a second time.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(dlg->editDataInicial->date(), QDate(2024, 3, 1));
    EXPECT_EQ(dlg->editDataFinal->date(), QDate(2024, 3, 1));
    EXPECT_TRUE(dlg->rbImpostosAmbos->isChecked());
    EXPECT_TRUE(dlg->rbSaida->isChecked());
    dlg->show();
    shoot(dlg, QStringLiteral("pis_cofins_recalculation.png"));

    dlg->editDataInicial->setDate(QDate(2024, 3, 31));
    // A start after the end is refused before anything is written. item_servico keeps the 4 items
    // world made: one for document 3, two for document 4 and one for document 6.
    EXPECT_FALSE(dlg->btnGerarClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_servico")), 4);

    // A failure mid-run: the items made before it are rolled back.
    exec(QStringLiteral("create exception e_test 'falha de teste'"));
    // Any update of an issued header now raises e_test, so the run stops partway. The count of 4
    // and the closed transaction below show that nothing of that run is kept.
    exec(QStringLiteral("create trigger t_fail for lancamento_servico before update as begin exception e_test; end"));
    dlg->editDataInicial->setDate(QDate(2024, 3, 1));
    dlg->editDataFinal->setDate(QDate(2024, 3, 31));
    EXPECT_FALSE(dlg->btnGerarClick());
    EXPECT_TRUE(boxes.texts().last().startsWith(QStringLiteral("Ocorreu erro ao atualizar!\r")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from item_servico")), 4);
    EXPECT_FALSE(dm().ValtriServer->InTransaction());

    exec(QStringLiteral("drop trigger t_fail"));
    // With the trigger gone the same range succeeds, and document 1's made item has an empty PIS
    // CST since p sets none.
    EXPECT_TRUE(dlg->btnGerarClick());
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("atualização Concluída !!!"));
    EXPECT_EQ(state(Issued, 1), QStringLiteral("1:1.000,00:16,50:76,00: | 1.000,00 16,50 1.000,00 76,00"));
}

TEST_F(Recalculation, ProductsRegisterOpensItForTheProductShown)
{
    RegisterEntryCommands();
    // Registering the entry commands makes PluginServicoEnt findable, checked before the products
    // register is used.
    ASSERT_NE(FiscalCommandTable::Instance().Find(QStringLiteral("PluginServicoEnt")), nullptr);
    auto *products = open<TDlgCadProduto>();
    products->LocateRecord({QStringLiteral("ID_PRODUTO")}, {2});
    products->CopyQueryToTable(true, true);
    products->UpdateActions();
    // The copy and UpdateActions come before this check so the button reflects product 2.
    ASSERT_TRUE(products->btnRecalcularPisCofins->isEnabled());
    ProductPisCofins seen;
    TsysDlgRecalcularPisCofins::SetRunner([&](TsysDlgRecalcularPisCofins &d) {
        // The runner copies what the dialog was opened with and rejects it.
        seen = d.Product();
        return int(QDialog::Rejected);
    });
    products->btnRecalcularPisCofins->click();
    TsysDlgRecalcularPisCofins::SetRunner({});
    // The hook is cleared along with the runner so that neither carries into later tests.
    SetPisCofinsRecalcHook({});
    // The expected rates and CST are those of product 2's record, passed through from the
    // register.
    EXPECT_EQ(seen.produto, 2);
    EXPECT_EQ(seen.pisSaida, BR("1,65"));
    EXPECT_EQ(seen.cofinsEntrada, BR("3,00"));
    EXPECT_EQ(seen.cstPisEntrada, QStringLiteral("50"));
}
