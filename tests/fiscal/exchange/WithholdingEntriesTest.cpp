// Withholdings on services: the 5,000.00 threshold per customer, posting twice = once, a 0 %
// rate, one rounding, the delete mode, cancel and the percentages saved on close.

#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "fiscal/core/mainwin/FiscalMenu.h"
#include "fiscal/exchange/ExchangeCommands.h"
#include "fiscal/exchange/GeneralParametersScreen.h"
#include "fiscal/exchange/WithholdingEntries.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class WithholdingTest : public ::testing::Test
{
protected:
    WithholdingRequest request()
    {
        WithholdingRequest r;
        r.empresa = 1;
        r.filial = 1;
        r.ano = 2024;
        r.mesInicial = r.mesFinal = 3;
        r.irrf = r.contSocial = r.pis = r.cofins = r.inss = true;
        r.rates = {M("1.5"), M("1"), M("0.65"), M("3"), M("11"), 48};
        return r;
    }
    int service(int person, const QDate &date, Money base)
    {
        const int id = t.addDocument(ExchangeTestDb::Servico, 1, date, false, person);
        t.addServiceLine(1, id, ExchangeTestDb::ISS, base);
        return id;
    }
    int lines(int imposto)
    {
        return t.count(QStringLiteral("select count(*) from item_lancamento_servico where id_imposto = %1").arg(imposto));
    }
    Money value(int lancamento, int imposto, const char *column = "it_valor_imposto")
    {
        return t.scalar(QStringLiteral("select %1 from item_lancamento_servico where id_lancamento = %2 and id_imposto = %3")
                            .arg(QLatin1String(column)).arg(lancamento).arg(imposto))
            .toMoney();
    }
    ExchangeTestDb t;
};

} // namespace

TEST(WithholdingRounding, OneRoundingFromTheExactProduct)
{
    EXPECT_EQ(WithholdingEntries::Withheld(M("1234.56"), M("1.5")), M("18.52"));
    // 0.33 x 1.5 % = 0.00495: rounding first to four decimals would make it 0.01.
    EXPECT_EQ(WithholdingEntries::Withheld(M("0.33"), M("1.5")), M("0"));
    EXPECT_EQ(WithholdingEntries::Withheld(M("1000"), M("0.65")), M("6.5"));
}

TEST_F(WithholdingTest, ThresholdPerCustomerOnItsLatestDocument)
{
    // Customer 1: 4,999.99 over two documents; customer 2: exactly 5,000.00 over two.
    const int a1 = service(1, QDate(2024, 3, 2), M("2000"));
    const int a2 = service(1, QDate(2024, 3, 20), M("2999.99"));
    const int b1 = service(2, QDate(2024, 3, 5), M("1234.56"));
    const int b2 = service(2, QDate(2024, 3, 25), M("3765.44"));
    service(2, QDate(2024, 4, 2), M("9000"));   // outside the period

    WithholdingEntries(t.dm, *t.fiscal).LancarRetencoes(request());
    // IRRF on every document of the period, over its own base.
    EXPECT_EQ(lines(ExchangeTestDb::IRRF), 4);
    EXPECT_EQ(value(b1, ExchangeTestDb::IRRF), M("18.52"));
    EXPECT_EQ(value(a1, ExchangeTestDb::IRRF), M("30"));
    // The others only for customer 2, on its latest document, over the whole sum.
    for (int tax : {ExchangeTestDb::CSLL, ExchangeTestDb::PIS, ExchangeTestDb::COFINS, ExchangeTestDb::INSS}) {
        EXPECT_EQ(lines(tax), 1) << tax;
        EXPECT_EQ(value(b2, tax, "it_valor_base"), M("5000")) << tax;
    }
    EXPECT_EQ(value(b2, ExchangeTestDb::INSS), M("550"));
    EXPECT_EQ(value(a2, ExchangeTestDb::PIS), Money());

    // Posting twice is posting once.
    const int before = t.count("select count(*) from item_lancamento_servico");
    WithholdingEntries(t.dm, *t.fiscal).LancarRetencoes(request());
    EXPECT_EQ(t.count("select count(*) from item_lancamento_servico"), before);

    // A 0 % rate removes the old lines and adds none.
    WithholdingRequest zero = request();
    zero.rates.inss = Money();
    WithholdingEntries(t.dm, *t.fiscal).LancarRetencoes(zero);
    EXPECT_EQ(lines(ExchangeTestDb::INSS), 0);
    EXPECT_EQ(lines(ExchangeTestDb::COFINS), 1);

    // Delete mode takes away the checked taxes only, and reopens the month.
    t.setMonthStatus(1, QDate(2024, 3, 1), QLatin1Char('2'));
    WithholdingRequest del = request();
    del.cofins = false;
    WithholdingEntries(t.dm, *t.fiscal).ExcluirRetencoes(del);
    EXPECT_EQ(lines(ExchangeTestDb::IRRF) + lines(ExchangeTestDb::PIS) + lines(ExchangeTestDb::CSLL), 0);
    EXPECT_EQ(lines(ExchangeTestDb::COFINS), 1);
    EXPECT_EQ(lines(ExchangeTestDb::ISS), 5);
    EXPECT_EQ(t.monthStatus(1, QDate(2024, 3, 1)), QLatin1Char('0'));
}

TEST_F(WithholdingTest, CancelAndMissingTaxLeaveEverythingAsItWas)
{
    service(1, QDate(2024, 3, 2), M("6000"));
    service(2, QDate(2024, 3, 3), M("100"));
    WithholdingEntries(t.dm, *t.fiscal).LancarRetencoes(request());
    const int before = t.count("select count(*) from item_lancamento_servico");
    t.setMonthStatus(1, QDate(2024, 3, 1), QLatin1Char('2'));

    WithholdingEntries run(t.dm, *t.fiscal);
    int asked = 0;
    run.CancelConfirmed = [&] { return ++asked == 3; };   // during the posting, after the removal
    WithholdingRequest r = request();
    r.rates.irrf = M("2");
    EXPECT_THROW(run.LancarRetencoes(r), UserAborted);
    EXPECT_FALSE(t.conn().inTransaction());
    EXPECT_EQ(t.count("select count(*) from item_lancamento_servico"), before);
    EXPECT_EQ(t.monthStatus(1, QDate(2024, 3, 1)), QLatin1Char('2'));

    t.exec("update imposto set im_tipo = '99' where id_imposto = 42");
    t.fiscal->LoadRegimeTaxes(t.regime, true);
    try {
        WithholdingEntries(t.dm, *t.fiscal).LancarRetencoes(request());
        FAIL();
    } catch (const WithholdingRefused &e) {
        EXPECT_EQ(e.message(), QStringLiteral("INSS não configurado para serviço!"));
    }
    EXPECT_EQ(t.count("select count(*) from item_lancamento_servico"), before);
}

TEST_F(WithholdingTest, ScreenModesAndPercentagesSavedOnClose)
{
    TestHooks hooks;
    t.exec("update parametro_geral set par_perc_irrf = 1.5, par_materia_prima = 7");
    for (int modo : {1, 0}) {
        auto *screen = new TsysDlgParametro_geral(modo);
        screen->show();
        EXPECT_EQ(screen->edtIRRF->text(), QStringLiteral("1,50"));
        EXPECT_EQ(screen->cboMesInicial->currentIndex(), 2);
        EXPECT_EQ(screen->edtIRRF->isEnabled(), modo == 1);
        EXPECT_EQ(screen->btnLancar->text(), modo == 1 ? QStringLiteral("&Lançar") : QStringLiteral("&Excluir"));
        EXPECT_TRUE(SaveScreenshot(screen, modo == 1 ? QStringLiteral("withholdings_post.png")
                                                     : QStringLiteral("withholdings_delete.png")));
        screen->btnLancarClick();
        EXPECT_EQ(hooks.boxes.shown.last().text, QStringLiteral("Selecione um imposto a lançar!"));
        screen->close();
    }

    auto *screen = new TsysDlgParametro_geral(1);
    screen->show();
    screen->edtPIS->setText(QStringLiteral("0,65"));
    emit screen->edtPIS->textEdited(screen->edtPIS->text());
    screen->def_btnCancelar->click();
    EXPECT_EQ(t.scalar("select par_perc_pis from parametro_geral").toMoney(), M("0.65"));
    EXPECT_EQ(t.scalar("select par_perc_irrf from parametro_geral").toMoney(), M("1.5"));
    EXPECT_EQ(t.scalar("select par_materia_prima from parametro_geral").toInt(), 0);
}

TEST(ExchangeCommandRows, TheScreensThatBookOrDeleteRunOnlyForTheirOwnItems)
{
    RegisterExchangeCommands();
    const struct { const char *command; int accessId; } rows[] = {
        {"PluginLancaParametro_geral", kLancaParametrosAccessId},
        {"PluginDeleteLancamento", kExcluirLancamentosAccessId},
    };
    for (const auto &r : rows) {
        const FiscalCommand *row = FiscalCommandTable::Instance().Find(QString::fromLatin1(r.command));
        ASSERT_TRUE(row) << r.command;
        EXPECT_EQ(row->AccessId, r.accessId) << r.command;
    }
}
