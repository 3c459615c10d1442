// The sales entry screen on a test database: the printer coupon and its grand total, the
// numbering, the CFOP digits, the transfer to another branch written in the same save.

#include "fiscal/entry/SalesEntryScreen.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

struct GrandTotalAnswer
{
    explicit GrandTotalAnswer(std::function<int(TsysFormGT &)> f) { TsysFormGT::SetRunner(std::move(f)); }
    ~GrandTotalAnswer() { TsysFormGT::SetRunner({}); }
};
struct TransferAnswer
{
    explicit TransferAnswer(std::function<int(TsysDlgTransferencia &)> f) { TsysDlgTransferencia::SetRunner(std::move(f)); }
    ~TransferAnswer() { TsysDlgTransferencia::SetRunner({}); }
};

class SalesScreen : public SalesServicesTest
{
protected:
    void grandTotalParameter()
    {
        exec(QStringLiteral("update or insert into parametro_filial (id_empresa, id_filial, par_gerar_grande_total)"
                            " values (1, 1, 'S') matching (id_empresa, id_filial)"));
        sysDataModules_Fiscal->lookupParametroFilial().forget();
    }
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
        s->AppendDetail(s->qryItem);
        set(*s->qryItem, "ID_IMPOSTO", 5);
        set(*s->qryItem, "ID_CODIGO_FISCAL", QString::fromLatin1(cfop));
        set(*s->qryItem, "IT_VALOR_BASE", QVariant::fromValue(BR(base)));
        set(*s->qryItem, "IT_ALIQUOTA", QVariant::fromValue(BR(rate)));
        s->qryItem->post();
    }
    qint64 sales() { return count(QStringLiteral("select count(*) from lancamento_saida")); }
};

} // namespace

TEST(SalesRules, DigitsAndPrinterSpecies)
{
    EXPECT_EQ(entry::SaleCfopDigits(QStringLiteral("EX"), QStringLiteral("BA")), qMakePair(QChar(u'7'), QChar(u'3')));
    EXPECT_EQ(entry::SaleCfopDigits(QStringLiteral("SP"), QStringLiteral("BA")), qMakePair(QChar(u'6'), QChar(u'2')));
    EXPECT_EQ(entry::SaleCfopDigits(QStringLiteral("BA"), QStringLiteral("BA")), qMakePair(QChar(u'5'), QChar(u'1')));
    for (const auto &[species, wants] : {std::pair{"ECF", true}, {"CF ", true}, {"PDV", true}, {"NF", false}, {"", false}})
        EXPECT_EQ(entry::SaleWantsPrinter(QString::fromLatin1(species)), wants) << species;
}

TEST_F(SalesScreen, NumbersAndTheirChecks)
{
    auto *s = open<TDlgSaida>();
    header(s, "NF", 120);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).asInteger(), 120);
    set(*s->defTable, "LA_NOTA_FISCAL_FINAL", 110);
    line(s, "6.102", "1.000,00", "12");
    s->acSave->trigger();
    EXPECT_TRUE(listed(*s).contains(QStringLiteral("O valor no campo [Número Final] está menor que [Número Inicial]")))
        << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(sales(), 0);
    set(*s->defTable, "LA_NOTA_FISCAL_FINAL", 125);
    s->SetAutoNumber(true);
    s->acSave->trigger();
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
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
        d.editDescontos->setText(QStringLiteral("5,00"));
        return int(QDialog::Accepted);
    });
    // A save that fails writes no balance.
    dm().conn().executeImmediate(QStringLiteral("create exception e_test 'falha de teste'"));
    dm().conn().executeImmediate(
        QStringLiteral("create trigger t_fail for item_lancamento_saida before insert as begin exception e_test; end"));
    s->acSave->trigger();
    EXPECT_TRUE(boxes.texts().last().startsWith(QStringLiteral("Erro ao salvar impostos! ")))
        << boxes.texts().last().toStdString();
    EXPECT_EQ(sales(), 0);
    EXPECT_EQ(sysDataModules_Fiscal->Get_EcfSaldo(1, 1, 1).grandeTotal, BR("10.000,00"));
    shoot(s, QStringLiteral("sales_entry_printer.png"));
    dm().conn().executeImmediate(QStringLiteral("drop trigger t_fail"));
    s->acSave->trigger();
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(asked, 1);   // captured once, kept for the retry
    EXPECT_EQ(text(QStringLiteral("select it_observacao from item_lancamento_saida")),
              QStringLiteral(" DESC.=5,00,  GT=10.505,00,  Z=124"));
    const auto stored = sysDataModules_Fiscal->Get_EcfSaldo(1, 1, 1);
    EXPECT_EQ(stored.grandeTotal, BR("10.505,00"));
    EXPECT_EQ(stored.reducaoZ, 124);
}

TEST_F(SalesScreen, NotaFiscalNeverAsksTheGrandTotal)
{
    grandTotalParameter();
    auto *s = open<TDlgSaida>();
    header(s, "NFE", 400, 1);
    line(s, "5.102", "500,00", "17");
    int asked = 0;
    GrandTotalAnswer answer([&](TsysFormGT &) { return ++asked, int(QDialog::Accepted); });
    s->acSave->trigger();
    EXPECT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ecf_saldo")), 0);
}

TEST_F(SalesScreen, TransferWritesTheDestinationPurchaseInTheSameSave)
{
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 2, QDate(2024, 3, 1), QLatin1Char('2'));
    auto *s = open<TDlgSaida>();
    header(s, "NF", 500, 2);
    line(s, "6.152", "1.000,00", "12");
    EXPECT_TRUE(s->btnTransferencia->isEnabled());
    EXPECT_EQ(s->EntryCfopDigit, QChar(u'2'));
    // Cancelled: no transfer data, nothing saved.
    {
        TransferAnswer cancel([](TsysDlgTransferencia &) { return int(QDialog::Rejected); });
        s->btnTransferenciaClick();
    }
    EXPECT_FALSE(s->Transfer);
    EXPECT_EQ(sales(), 0);
    TransferAnswer finish([this](TsysDlgTransferencia &d) {
        EXPECT_FALSE(d.comboCodEmp->isEnabled());
        EXPECT_EQ(d.Transfer.lines.value(0).cfop, QStringLiteral("2.152"));
        d.ChoosePerson(2);   // a person of São Paulo, the destination's own state
        EXPECT_EQ(d.Transfer.lines.value(0).cfop, QStringLiteral("1.152"));
        d.show();
        shoot(&d, QStringLiteral("sales_transfer_dialog.png"));
        return int(QDialog::Accepted);
    });
    s->btnTransferenciaClick();
    ASSERT_EQ(sales(), 1) << listed(*s).join(" | ").toStdString() << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(text(QStringLiteral("select la_filial || '|' || id_fornecedor || '|' || coalesce(id_centro_custo, -1)"
                                  " from lancamento_saida")),
              QStringLiteral("2|2|-1"));
    EXPECT_EQ(text(QStringLiteral("select id_filial || '|' || la_filial || '|' || la_especie || '|' || la_nota_fiscal"
                                  " || '|' || la_entrada from lancamento_entrada")),
              QStringLiteral("2|1|NF |500|2024-03-05"));
    EXPECT_EQ(text(QStringLiteral("select id_codigo_fiscal || ':' || it_aliquota from item_lancamento_entrada")),
              QStringLiteral("1.152:18.0000"));
    EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 2, QDate(2024, 3, 1)), QLatin1Char('0'));
}

