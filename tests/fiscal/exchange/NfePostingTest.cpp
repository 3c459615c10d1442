// Booking an NF-e: direction by CFOP, the party (found, refreshed with its flags kept, CPF, new,
// the branch's own invoice naming the recipient), municipalities, merged lines and the
// accounting value, services alone, refusals that leave nothing, the key twice, and the month
// sent back to assessment; the dialog over a file of our own.

#include "fiscal/exchange/NfeImportDialog.h"
#include "fiscal/exchange/NfePosting.h"
#include "framework/routines/Errors.h"
#include "framework/routines/RegistrationChecks.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"
#include "tests/fiscal/exchange/NfeSamples.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QString kBranch = QStringLiteral("12345678000195");    // branch 1 of company 1
const QString kSupplier = QStringLiteral("11222333000181");
const QString kCustomer = QStringLiteral("11444777000161");
const QString kCpf = QStringLiteral("11144477735");
const QString kKey = QStringLiteral("29240311222333000181550010000012341000012345");

struct Item
{
    const char *cfop;
    const char *vBC = "", *pICMS = "", *vICMS = "";
    const char *vBCST = "", *vICMSST = "";
    const char *ipiBC = "", *pIPI = "", *vIPI = "";
    const char *issBC = "", *issAliq = "", *vISS = "";
};

// An invoice as the reader leaves it: each item's objects in the lists of their kind.
std::unique_ptr<NfeDocument> invoice(const QString &issuer, const QList<Item> &items, const QString &key = kKey,
                                     const QString &recipient = kBranch)
{
    auto doc = std::make_unique<NfeDocument>();
    doc->identificacao.Chave = key;
    doc->identificacao.Modelo = QStringLiteral("55");
    doc->identificacao.Serie = QStringLiteral("1");
    doc->identificacao.Numero = QStringLiteral("1234");
    doc->identificacao.DataEmissao = QStringLiteral("2024-03-10");
    doc->identificacao.DataEntradaSaida = QStringLiteral("2024-03-12");
    doc->emitente.Cnpj = issuer;
    doc->emitente.RazaoSocial = QStringLiteral("FORNECEDOR DO XML");
    doc->emitente.Logradouro = QStringLiteral("RUA A");
    doc->emitente.EnderecoParteA = QStringLiteral("10");
    doc->emitente.EnderecoParteB = QStringLiteral("SALA 2");
    doc->emitente.NomeMunicipio = QStringLiteral("SAO PAULO");
    doc->emitente.CodigoMunicipio = QStringLiteral("3550308");
    doc->emitente.Uf = QStringLiteral("SP");
    doc->emitente.InscricaoEstadual = QStringLiteral("110042490114");
    doc->destinatario.Cnpj = recipient;
    doc->destinatario.RazaoSocial = QStringLiteral("CLIENTE DO XML");
    doc->destinatario.NomeMunicipio = QStringLiteral("MANAUS");
    doc->destinatario.Uf = QStringLiteral("AM");
    doc->totais.TotalIcms = QStringLiteral("36.00");
    doc->totais.TotalOutro = QStringLiteral("5.00");
    for (const Item &i : items) {
        const QString cfop = QString::fromLatin1(i.cfop);
        if (doc->produtos.CodigoFiscal.isEmpty())
            doc->produtos.CodigoFiscal = cfop;
        if (*i.vBC || *i.vICMS) {
            auto n = std::make_unique<TIcmsNormal_Subst>();
            n->BaseCalculo = QString::fromLatin1(i.vBC);
            n->Aliquota = QString::fromLatin1(i.pICMS);
            n->Valor = QString::fromLatin1(i.vICMS);
            n->SetAuxText(cfop);
            doc->icms.IcmsNormal.push_back(std::move(n));
        }
        if (*i.vICMSST) {
            auto s = std::make_unique<TIcmsNormal_Subst>();
            s->BaseCalculoST = QString::fromLatin1(i.vBCST);
            s->ValorST = QString::fromLatin1(i.vICMSST);
            s->SetAuxText(cfop);
            doc->icms.IcmsSubst.push_back(std::move(s));
        }
        if (*i.vIPI) {
            auto p = std::make_unique<TImpostosobreProdIndust>();
            p->BaseCalculo = QString::fromLatin1(i.ipiBC);
            p->Aliquota = QString::fromLatin1(i.pIPI);
            p->Valor = QString::fromLatin1(i.vIPI);
            p->SetAuxText(cfop);
            doc->ipi.IPI.push_back(std::move(p));
        }
        if (*i.vISS) {
            auto s = std::make_unique<TISSQN>();
            s->BaseCalculo = QString::fromLatin1(i.issBC);
            s->Aliquota = QString::fromLatin1(i.issAliq);
            s->Valor = QString::fromLatin1(i.vISS);
            s->SetAuxText(cfop);
            doc->issqn.TemIssqn = true;
            doc->issqn.ISSQN.push_back(std::move(s));
        }
    }
    return doc;
}

class NfePosting : public ::testing::Test
{
protected:
    NfePosting()
    {
        t.exec("ALTER SEQUENCE GEN_REPRESENTANTE RESTART WITH 99");
        t.exec("ALTER SEQUENCE GEN_MUNICIPIO RESTART WITH 99");
        // ISS shown on both services tables: an entry's ISSQN is a service taken.
        t.exec("update imposto set im_visualizar_lancamento = '0' where id_imposto = 12");
        subst = t.scalar("select first 1 id_imposto from imposto where im_tipo = '00'").toInt32();
        ipi = t.scalar("select first 1 id_imposto from imposto where im_tipo = '03'").toInt32();
        regime = t.addRegime(QStringLiteral("NORMAL"));
        int order = 1;
        for (int tax : {ICMS, subst, ipi, ExchangeTestDb::ISS})
            t.addRegimeTax(regime, tax, QStringLiteral("M"), order++);
        t.setBranchRegime(1, 1, regime);
        t.exec("update filial set fl_cgc = '12345678000195' where id_empresa = 1 and id_filial = 1");
        t.exec("insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 7, 'LOJA')");
        t.exec("insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 9, 'FABRICA')");
        reload();
    }
    void reload() { t.fiscal->LoadRegimeTaxes(regime, true); }
    std::unique_ptr<TLoadNfe> loader()
    {
        auto l = std::make_unique<TLoadNfe>(*t.fiscal, 1, 1, 1);
        l->regimeNovos = regime;
        return l;
    }
    TLoadNfe::Outcome post(NfeDocument &doc) { return loader()->PostNfe(doc, QStringLiteral("/tmp/nota.xml")); }
    QString refusal(NfeDocument &doc)
    {
        try {
            post(doc);
        } catch (const SysError &e) {
            return e.message();
        }
        return {};
    }
    int rows(const char *table) { return t.count(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))); }
    int everything()
    {
        return rows("lancamento_entrada") + rows("lancamento_saida") + rows("lancamento_servico") +
               rows("lancamento_servico_ent") + rows("item_lancamento_entrada") + rows("item_lancamento_saida") +
               rows("representante") + rows("municipio");
    }

    static constexpr int ICMS = 5;
    ExchangeTestDb t;
    int regime = 0, subst = 0, ipi = 0;
};

} // namespace

TEST(NfeDirection, ByTheFirstDigitOfTheCfop)
{
    const struct { const char *cfop; TLoadNfe::Direction d; } cases[] = {
        {"1102", TLoadNfe::Direction::Entry}, {"2102", TLoadNfe::Direction::Entry},
        {"3102", TLoadNfe::Direction::Entry}, {"5102", TLoadNfe::Direction::Exit},
        {"6102", TLoadNfe::Direction::Exit},  {"7102", TLoadNfe::Direction::Exit},
        {"4102", TLoadNfe::Direction::None},  {"", TLoadNfe::Direction::None}};
    for (const auto &c : cases)
        EXPECT_EQ(TLoadNfe::DirectionOf(QString::fromLatin1(c.cfop)), c.d) << c.cfop;
    for (const QString &n : {kBranch, kSupplier, kCustomer})
        EXPECT_TRUE(ValidaCNPJ(n)) << n.toStdString();
    EXPECT_TRUE(ValidaCPF(kCpf));
}

TEST_F(NfePosting, ASupplierInvoiceIsAPurchaseWithMergedLinesAndItsOwnHeader)
{
    t.setMonthStatus(1, QDate(2024, 3, 1), u'2');
    // Two items of 1.102 at 18 % make one line; the third, at 12 %, its own. ST and IPI on some.
    auto doc = invoice(kSupplier, {{"1102", "100.00", "18.00", "18.00", "120.00", "3.60", "100.00", "10.00", "10.00"},
                                   {"1102", "50.00", "18.00", "9.00"},
                                   {"2102", "75.00", "12.00", "9.00"}});
    const TLoadNfe::Outcome out = post(*doc);
    ASSERT_EQ(out.direction, TLoadNfe::Direction::Entry);
    ASSERT_GT(out.documento, 0);
    EXPECT_EQ(out.servico, 0);

    const QString where = QStringLiteral(" from lancamento_entrada where id_lancamento = %1").arg(out.documento);
    EXPECT_EQ(t.scalar("select la_nota_fiscal" + where).toInt(), 1234);
    EXPECT_EQ(t.scalar("select la_especie" + where).toString().trimmed(), "NFE");
    EXPECT_EQ(t.scalar("select la_emissao" + where).toDate(), QDate(2024, 3, 10));
    EXPECT_EQ(t.scalar("select la_entrada" + where).toDate(), QDate(2024, 3, 12));
    EXPECT_EQ(t.scalar("select la_importacao" + where).toString(), "S");
    EXPECT_EQ(t.scalar("select la_tipo" + where).toString(), "1");
    EXPECT_EQ(t.scalar("select la_chave_nfe" + where).toString(), kKey);
    EXPECT_EQ(t.scalar("select la_tot_icms" + where).toMoney(), M("36"));
    EXPECT_EQ(t.scalar("select la_tot_outro" + where).toMoney(), M("5"));
    // ICMS counts its base ("3"), ST and IPI count nothing ("0"/"2"): 100 + 50 + 75, each item once.
    EXPECT_EQ(t.scalar("select la_valor_contabil" + where).toMoney(), M("225"));
    EXPECT_EQ(t.scalar("select id_representante" + where).toInt(), 100);

    struct Expected { int imposto; const char *cfop; const char *rate, *base, *tax, *outras; };
    const Expected lines[] = {{ICMS, "1.102", "18", "150", "27", "0"}, {ICMS, "2.102", "12", "75", "9", "0"},
                              {subst, "1.102", "0", "0", "3.6", "120"}, {ipi, "1.102", "10", "100", "10", "0"}};
    EXPECT_EQ(t.count("select count(*) from item_lancamento_entrada"), 4);
    for (const Expected &e : lines) {
        SCOPED_TRACE(e.cfop);
        const QString w = QStringLiteral(" from item_lancamento_entrada where id_imposto = %1 and id_codigo_fiscal = '%2'")
                              .arg(e.imposto).arg(QLatin1String(e.cfop));
        EXPECT_EQ(t.scalar("select it_aliquota" + w).toMoney(), M(e.rate));
        EXPECT_EQ(t.scalar("select it_valor_base" + w).toMoney(), M(e.base));
        EXPECT_EQ(t.scalar("select it_valor_imposto" + w).toMoney(), M(e.tax));
        EXPECT_EQ(t.scalar("select it_valor_outras" + w).toMoney(), M(e.outras));
        EXPECT_EQ(t.scalar("select id_custo" + w).toInt(), 9) << "the company's highest cost centre";
    }
    EXPECT_EQ(t.monthStatus(1, QDate(2024, 3, 1)), u'0');
}

TEST_F(NfePosting, TheAccountingValueFollowsTheIcmsFlagsOverTwoItems)
{
    const struct { const char *base, *imposto, *value; } cases[] = {
        {"1", "0", "150"}, {"0", "3", "27"}, {"3", "1", "177"}, {"0", "0", "0"}, {"2", "2", "0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.base) + c.imposto);
        t.exec(QStringLiteral("update imposto set im_base = '%1', im_imposto = '%2' where id_imposto = 5")
                   .arg(QLatin1String(c.base), QLatin1String(c.imposto)));
        reload();
        auto doc = invoice(kSupplier, {{"1102", "100.00", "18.00", "18.00"}, {"1102", "50.00", "18.00", "9.00"}});
        auto load = loader();
        load->BuildLines(*doc, TLoadNfe::Direction::Entry);
        ASSERT_EQ(load->Lines().size(), 1u);
        EXPECT_EQ(load->Lines().front().items, 2);
        EXPECT_EQ(load->AccountingValue(), M(c.value));
    }
}

TEST_F(NfePosting, ThePartyChain)
{
    // Found by CNPJ: refreshed from the file under its own id; its regime, contributor flag
    // and type stay as registered.
    const int other = t.addRegime(QStringLiteral("OUTRO"));
    t.exec(QStringLiteral("update representante set re_cgc = '%1', re_contribuinte = 'S', id_regime = %2, re_tipo = '1' "
                          "where id_representante = 3").arg(kSupplier).arg(other));
    auto first = invoice(kSupplier, {{"1102", "100.00", "18.00", "18.00"}});
    EXPECT_EQ(post(*first).pessoa, 3);
    const QString p3 = QStringLiteral(" from representante where id_representante = 3");
    EXPECT_EQ(t.scalar("select re_razao_social" + p3).toString(), "FORNECEDOR DO XML");
    EXPECT_EQ(t.scalar("select re_complemento" + p3).toString(), "SALA 2 10");
    EXPECT_EQ(t.scalar("select re_inscricao_estadual" + p3).toString(), "110042490114");
    EXPECT_EQ(t.scalar("select id_municipio" + p3).toInt(), 3550308) << "São Paulo by its IBGE code";
    EXPECT_EQ(t.scalar("select re_contribuinte" + p3).toString(), "S");
    EXPECT_EQ(t.scalar("select id_regime" + p3).toInt(), other);
    EXPECT_EQ(t.scalar("select re_tipo" + p3).toString(), "1");

    // A CPF issuer ("000" + CPF) is found by its CPF.
    t.exec(QStringLiteral("update representante set re_cpf = '%1' where id_representante = 5").arg(kCpf));
    auto second = invoice(QStringLiteral("000") + kCpf, {{"1102", "10.00", "18.00", "1.80"}},
                          QStringLiteral("29240311222333000181550010000012351000012340"));
    EXPECT_EQ(post(*second).pessoa, 5);

    // Unknown: registered with the file's name, non-contributor, the company's regime for new persons.
    auto third = invoice(kCustomer, {{"1102", "10.00", "18.00", "1.80"}},
                         QStringLiteral("29240311222333000181550010000012361000012346"));
    const int id = post(*third).pessoa;
    EXPECT_EQ(id, 100);
    const QString pn = QStringLiteral(" from representante where id_representante = %1").arg(id);
    EXPECT_EQ(t.scalar("select re_cgc" + pn).toString(), kCustomer);
    EXPECT_EQ(t.scalar("select re_contribuinte" + pn).toString(), "N");
    EXPECT_EQ(t.scalar("select id_regime" + pn).toInt(), regime);

    // The branch's own invoice: the person is its recipient, whatever the direction.
    auto own = invoice(kBranch, {{"5102", "200.00", "18.00", "36.00"}},
                       QStringLiteral("29240312345678000195550010000012371000012347"), kCustomer);
    const TLoadNfe::Outcome sale = post(*own);
    EXPECT_EQ(sale.direction, TLoadNfe::Direction::Exit);
    EXPECT_EQ(sale.pessoa, id);
    EXPECT_EQ(t.scalar(QStringLiteral("select id_representante from lancamento_saida where id_lancamento = %1")
                           .arg(sale.documento)).toInt(), id);
    EXPECT_EQ(t.scalar("select count(*) from representante where re_cgc = '12345678000195'").toInt(), 0)
        << "the branch never becomes its own party";
}

TEST_F(NfePosting, TheMunicipalityChain)
{
    t.exec("update municipio set mu_codigo_ibge = 2927408 where id_municipio = 1");
    auto load = loader();
    const struct { const char *code, *uf, *name; int id; } cases[] = {
        {"2927408", "BA", "OUTRO NOME", 1},   // by IBGE code
        {"9999999", "SP", "SAO PAULO", 2},    // code unknown, by name
        {"", "AM", "MANAUS", 3},
        {"0", "BA", "", 0},                   // neither code nor name: none
        {"", "", "  ", 0},
        {"1234567", "RS", "", 100},           // new, named as having no name, id from the generator
        {"7654321", "RS", "", 100},           // and found by that name afterwards
        {"", "RS", "VILA INVENTADA", 101}};   // a name no municipality of a new database has
    for (const auto &c : cases)
        EXPECT_EQ(load->GetMunicipio(QString::fromLatin1(c.code), QString::fromLatin1(c.uf), QString::fromLatin1(c.name)),
                  c.id) << c.code << " " << c.name;
    EXPECT_EQ(t.scalar("select mu_descricao from municipio where id_municipio = 100").toString(),
              "<<MUNICIPIO SEM DESCRICAO>>");
}

TEST_F(NfePosting, AServicesOnlyInvoiceIsAServicesDocumentOfTheDirection)
{
    // A purchase's ISSQN is a service taken, dated and valued by its own lines.
    auto doc = invoice(kSupplier, {{"1933", "", "", "", "", "", "", "", "", "300.00", "5.00", "15.00"},
                                   {"1933", "", "", "", "", "", "", "", "", "100.00", "5.00", "5.00"}});
    const TLoadNfe::Outcome out = post(*doc);
    EXPECT_EQ(out.documento, 0);
    ASSERT_GT(out.servico, 0);
    EXPECT_EQ(rows("lancamento_entrada"), 0);
    EXPECT_EQ(rows("lancamento_servico"), 0);
    const QString w = QStringLiteral(" from lancamento_servico_ent where id_lancamento = %1").arg(out.servico);
    EXPECT_EQ(t.scalar("select la_saida" + w).toDate(), QDate(2024, 3, 12));
    EXPECT_EQ(t.scalar("select la_valor_contabil" + w).toMoney(), M("400"));
    EXPECT_EQ(t.scalar("select la_tot_iss" + w).toMoney(), M("20"));
    EXPECT_EQ(t.scalar("select la_chave_nfe" + w).toString(), kKey);
    EXPECT_EQ(t.scalar("select it_valor_imposto from item_lancamento_servico_ent").toMoney(), M("20"));

    // Taxes the regime does not book and no ISSQN: refused, nothing written.
    t.exec("delete from lancamento_servico_ent");
    const int before = everything();
    auto empty = invoice(kSupplier, {{"1102"}}, QStringLiteral("29240311222333000181550010000012381000012342"));
    EXPECT_TRUE(refusal(*empty).contains("nada foi importado"));
    EXPECT_EQ(everything(), before);
}

TEST_F(NfePosting, RefusalsNameTheFileAndLeaveNothing)
{
    const int before = everything();
    // A supplier's sale is not this branch's exit.
    auto sale = invoice(kSupplier, {{"5102", "100.00", "18.00", "18.00"}});
    const QString saleText = refusal(*sale);
    EXPECT_TRUE(saleText.contains("nota.xml")) << saleText.toStdString();
    EXPECT_TRUE(saleText.contains("CFOP 5102")) << saleText.toStdString();
    auto none = invoice(kSupplier, {{"4102", "100.00", "18.00", "18.00"}});
    EXPECT_TRUE(refusal(*none).contains("4102"));
    // A CFOP the register lacks fails at the second line: the new person, its new
    // municipality, the header and the first line go with it.
    auto broken = invoice(kCustomer, {{"1102", "100.00", "18.00", "18.00"}, {"1999", "10.00", "18.00", "1.80"}});
    broken->emitente.NomeMunicipio = QStringLiteral("CIDADE NOVA");
    broken->emitente.CodigoMunicipio = QString();
    EXPECT_FALSE(refusal(*broken).isEmpty());
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(t.conn().inTransaction());
}

TEST_F(NfePosting, TheSameInvoiceTwiceIsRefusedByItsKeyOrItsNumber)
{
    auto doc = invoice(kSupplier, {{"1102", "100.00", "18.00", "18.00"}});
    post(*doc);
    const int after = everything();
    auto again = invoice(kSupplier, {{"1102", "100.00", "18.00", "18.00"}});
    const QString text = refusal(*again);
    EXPECT_TRUE(text.contains(kKey)) << text.toStdString();
    EXPECT_TRUE(text.contains("já foi importada")) << text.toStdString();
    // Without a key, the same party, number and date are the same invoice.
    auto keyless = invoice(kSupplier, {{"1102", "100.00", "18.00", "18.00"}}, QString());
    EXPECT_TRUE(refusal(*keyless).contains("já está lançada"));
    EXPECT_EQ(everything(), after);
    // Another branch books it on its own.
    t.exec("update filial set fl_cgc = '11444777000161' where id_empresa = 1 and id_filial = 2");
    t.setBranchRegime(1, 2, regime);
    TLoadNfe other(*t.fiscal, 1, 2, 1);
    auto there = invoice(kSupplier, {{"1102", "100.00", "18.00", "18.00"}});
    EXPECT_GT(other.PostNfe(*there, QStringLiteral("nota.xml")).documento, 0);
}

TEST_F(NfePosting, TheDialogReadsTheQuotedFileBooksItOnceAndSaysSo)
{
    TestHooks hooks;
    t.ctl.Empresa = 1;
    t.ctl.Estabelecimento = 1;
    t.ctl.UserId = 1;
    QTemporaryDir dir;
    NfeSample sample;
    sample.issuer = kBranch;       // the branch's own sale to a customer
    sample.recipient = kCustomer;
    sample.issuerName = QStringLiteral("FILIAL 1");
    sample.numero = 4321;
    sample.items = {{QStringLiteral("5102"), M("100"), M("18"), M("18")},
                    {QStringLiteral("5102"), M("50"), M("18"), M("9")}};
    const QString file = dir.filePath(QStringLiteral("venda 4321.xml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sample.Xml());
    }

    TSysGerarNfe d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Importar Nfe");
    EXPECT_EQ(d.def_labComentario->text(), "Importação Nfe (Nota Fiscal Eletrônica)");
    d.BtImportar->click();
    EXPECT_EQ(hooks.boxes.texts(), QStringList{"Importação não foi gerada verifique o Arquivo selecionado!"});

    d.ChooseFile = [&](QWidget *) { return QStringLiteral("\"%1\"").arg(file); };
    d.btnProcurar->click();
    d.ChooseFile = nullptr;
    d.grab().save(ScreenshotPath(QStringLiteral("nfe_import_dialog.png")));
    hooks.boxes.shown.clear();
    d.BtImportar->click();
    EXPECT_EQ(d.edit->text(), file) << "the name is shown without its quotes";
    EXPECT_EQ(hooks.boxes.texts(), QStringList{"Importação gerada com sucesso !"});
    EXPECT_EQ(t.count("select count(*) from lancamento_saida where la_nota_fiscal_inicial = 4321"), 1);
    EXPECT_EQ(t.count("select count(*) from item_lancamento_saida"), 1) << "two items of one CFOP and rate";
    EXPECT_EQ(t.scalar("select it_valor_base from item_lancamento_saida").toMoney(), M("150"));

    // A second press books nothing and says why.
    hooks.boxes.shown.clear();
    d.BtImportar->click();
    ASSERT_EQ(hooks.boxes.shown.size(), 1);
    EXPECT_TRUE(hooks.boxes.shown[0].text.contains("já foi importada")) << hooks.boxes.shown[0].text.toStdString();
    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 1);

    // A file that is not an NF-e: the reader's reason after the message.
    const QString other = dir.filePath(QStringLiteral("outro.xml"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><CTe/>");
    }
    hooks.boxes.shown.clear();
    d.edit->setText(other);
    d.BtImportar->click();
    ASSERT_EQ(hooks.boxes.shown.size(), 1);
    EXPECT_TRUE(hooks.boxes.shown[0].text.startsWith("Não foi possivel Carregar o arquivo xml\nArquivo outro.xml"))
        << hooks.boxes.shown[0].text.toStdString();
}
