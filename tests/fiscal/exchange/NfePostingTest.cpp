// Booking an NF-e: the invoices of our own fixtures (ICMS00 with IPI, ICMS40 beside ICMS00, ICMS70
// with ST, Simples Nacional, ISSQN beside goods, an import with II) from the issuer's and the
// recipient's side, each document's value vNF and its lines adding up to it; the totals checked
// against the items; whose invoice it is; the party and municipality chains; refusals that leave
// nothing; the key twice; the month sent back to assessment; the dialog over a file of our own.

#include "fiscal/common/ImportProgress.h"
#include "fiscal/core/datamodule/DocumentSpecies.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/exchange/NfeImportDialog.h"
#include "fiscal/exchange/NfePosting.h"
#include "framework/routines/Errors.h"
#include "framework/routines/RegistrationChecks.h"
#include "tests/support/BookedRows.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"
#include "tests/fiscal/exchange/NfeSamples.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kBranch = QStringLiteral("12345678000195");    // branch 1 of company 1
const QString kSupplier = QStringLiteral("11222333000181");
const QString kCustomer = QStringLiteral("11444777000161");
const QString kCpf = QStringLiteral("11144477735");

NfeSampleItem goods(const char *cfop, const char *base, const char *rate, const char *icms)
{
    NfeSampleItem i;
    i.cfop = QString::fromLatin1(cfop);
    i.base = M(base);
    i.rate = M(rate);
    i.icms = M(icms);
    return i;
}

// The fixtures, written as the branch's own sales; the recipient's side swaps the parties.
struct Fixture
{
    const char *name;
    QList<NfeSampleItem> items;
    Money vNF;                  // an import's, beyond the items
    // The first ICMS line: its CFOP as booked on the issuer's side, exempt and other amounts.
    const char *cfop, *isentas, *outras;
    bool recipientRefused = false;
};

QList<Fixture> fixtures()
{
    NfeSampleItem ipi = goods("5102", "1000", "18", "180");
    ipi.ipiBase = M("1000");
    ipi.ipiRate = M("10");
    ipi.ipi = M("100");

    NfeSampleItem exempt;
    exempt.cfop = QStringLiteral("5102");
    exempt.cst = QStringLiteral("40");
    exempt.vProd = M("50");

    // 200,00 with 40 % of the base left out: base 120,00; ST on 168,00 at 18 % less the own 21,60.
    NfeSampleItem reduced = goods("5403", "120", "18", "21.60");
    reduced.cst = QStringLiteral("70");
    reduced.vProd = M("200");
    reduced.reduction = M("40");
    reduced.stBase = M("168");
    reduced.stRate = M("18");
    reduced.st = M("8.64");

    NfeSampleItem sn101;
    sn101.cfop = QStringLiteral("5102");
    sn101.cst = QStringLiteral("101");
    sn101.vProd = M("84.90");
    sn101.credSN = M("1.70");
    sn101.credSNRate = M("2");
    NfeSampleItem sn202;
    sn202.cfop = QStringLiteral("5102");
    sn202.cst = QStringLiteral("202");
    sn202.vProd = M("500");

    NfeSampleItem service;
    service.cfop = QStringLiteral("5933");
    service.issBase = M("300");
    service.issRate = M("5");
    service.iss = M("15");

    // An import: the II and the IPI on product plus II; the ICMS base "por dentro"; vNF also
    // carries what customs charged beyond the items.
    NfeSampleItem imported = goods("3102", "1500", "18", "270");
    imported.vProd = M("1000");
    imported.ii = M("120");
    imported.ipiBase = M("1120");
    imported.ipiRate = M("10");
    imported.ipi = M("112");

    return {
        {"ICMS00 with IPI", {ipi}, {}, "5.102", "0", "100"},
        {"ICMS40 beside ICMS00", {goods("5102", "100", "18", "18"), exempt}, {}, "5.102", "0", "0"},
        {"ICMS70 with ST", {reduced}, {}, "5.403", "80", "8.64"},
        {"SN101", {sn101}, {}, "5.102", "0", "84.90"},
        {"SN202", {sn202}, {}, "5.102", "0", "500"},
        {"ISSQN beside goods", {service, goods("5102", "500", "18", "90")}, {}, "5.102", "0", "0"},
        {"import with II", {imported}, M("1595.70"), "3.102", "0", "95.70", true},
    };
}

class NfePosting : public ::testing::Test
{
protected:
    NfePosting()
    {
        t.exec("ALTER SEQUENCE GEN_REPRESENTANTE RESTART WITH 99");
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
        l->pessoaPadrao = 4;   // the company's person abroad
        return l;
    }
    static std::unique_ptr<NfeDocument> read(const QByteArray &xml)
    {
        auto doc = std::make_unique<NfeDocument>();
        const NfeReadResult r = NfeReader::LoadXMLData(xml, QStringLiteral("nota.xml"), *doc);
        EXPECT_TRUE(r.ok) << r.reason.toStdString();
        return doc;
    }
    TLoadNfe::Outcome post(const NfeSample &s) { return post(s.Xml()); }
    TLoadNfe::Outcome post(const QByteArray &xml)
    {
        auto doc = read(xml);
        return loader()->PostNfe(*doc, QStringLiteral("/tmp/nota.xml"));
    }
    QString refusal(const NfeSample &s) { return refusal(s.Xml()); }
    QString refusal(const QByteArray &xml)
    {
        try {
            post(xml);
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
    void clearDocuments()
    {
        for (const char *table : {"lancamento_entrada", "lancamento_saida", "lancamento_servico", "lancamento_servico_ent"})
            t.exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    }
    // A booked document's value, and the sum of its lines' values (the lines whose tax counts
    // for the person: ICMS and ISS here).
    Money header(const char *table, int id)
    {
        return t.scalar(QStringLiteral("select la_valor_contabil from %1 where id_lancamento = %2")
                            .arg(QLatin1String(table)).arg(id)).toMoney();
    }
    Money lines(const char *table, int id)
    {
        return t.scalar(QStringLiteral("select sum(i.it_valor_contabil) from %1 i join imposto m on m.id_imposto = i.id_imposto "
                                       "where i.id_lancamento = %2 and m.im_tipo in ('02', '06')")
                            .arg(QLatin1String(table)).arg(id)).toMoney();
    }

    static constexpr int ICMS = 5;
    ExchangeTestDb t;
    int regime = 0, subst = 0, ipi = 0;
};

} // namespace

TEST(NfeDirection, ByTheFirstDigitOfTheCfopAndItsEntrySide)
{
    const struct { const char *cfop; TLoadNfe::Direction d; const char *entry; } cases[] = {
        {"1102", TLoadNfe::Direction::Entry, ""},    {"2102", TLoadNfe::Direction::Entry, ""},
        {"3102", TLoadNfe::Direction::Entry, ""},    {"5102", TLoadNfe::Direction::Exit, "1102"},
        {"6403", TLoadNfe::Direction::Exit, "2403"}, {"7101", TLoadNfe::Direction::Exit, "3101"},
        {"4102", TLoadNfe::Direction::None, ""},     {"", TLoadNfe::Direction::None, ""},
        // Exit codes with no entry code in their place take the buyer's side of the operation.
        {"5405", TLoadNfe::Direction::Exit, "1403"}, {"6404", TLoadNfe::Direction::Exit, "2403"},
        {"5656", TLoadNfe::Direction::Exit, "1653"}, {"6.107", TLoadNfe::Direction::Exit, "2.101"},
        {"5929", TLoadNfe::Direction::Exit, "1102"}, {"7358", TLoadNfe::Direction::Exit, "3353"}};
    for (const auto &c : cases) {
        EXPECT_EQ(TLoadNfe::DirectionOf(QString::fromLatin1(c.cfop)), c.d) << c.cfop;
        EXPECT_EQ(TLoadNfe::EntryCfop(QString::fromLatin1(c.cfop)), QString::fromLatin1(c.entry)) << c.cfop;
    }
    for (const QString &n : {kBranch, kSupplier, kCustomer})
        EXPECT_TRUE(ValidaCNPJ(n)) << n.toStdString();
    EXPECT_TRUE(ValidaCPF(kCpf));
}

// Every fixture from both sides: the documents' values are vNF, each header is what its lines
// give, and what no tax holds sits in the ICMS line's exempt or other amounts.
TEST_F(NfePosting, EveryFixtureBooksItsTotalFromBothSides)
{
    int numero = 100;
    for (const Fixture &f : fixtures()) {
        for (const bool recipientSide : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (recipientSide ? ", recipient" : ", issuer"));
            clearDocuments();
            NfeSample s;
            s.numero = ++numero;
            s.issuerIe = QStringLiteral("ISENTO");   // no contributor: what no tax holds sits in the ICMS line
            s.items = f.items;
            s.vNFOverride = f.vNF;
            s.issuer = recipientSide ? kSupplier : kBranch;
            s.recipient = recipientSide ? kBranch : (f.vNF > Money() ? QString() : kCustomer);
            if (recipientSide && f.recipientRefused) {
                EXPECT_TRUE(refusal(s).contains(QStringLiteral("CFOP 3102 da nota de outro emitente não tem correspondente")))
                    << refusal(s).toStdString();
                continue;
            }
            const TLoadNfe::Outcome out = post(s);
            EXPECT_EQ(out.direction, recipientSide ? TLoadNfe::Direction::Entry
                                     : f.vNF > Money() ? TLoadNfe::Direction::Entry : TLoadNfe::Direction::Exit);
            EXPECT_EQ(out.valorDocumento + out.valorServico, s.Total());
            const char *table = out.direction == TLoadNfe::Direction::Entry ? "item_lancamento_entrada" : "item_lancamento_saida";
            const char *headerTable = out.direction == TLoadNfe::Direction::Entry ? "lancamento_entrada" : "lancamento_saida";
            Money booked;
            if (out.documento) {
                EXPECT_EQ(header(headerTable, out.documento), out.valorDocumento);
                EXPECT_EQ(lines(table, out.documento), out.valorDocumento);
                booked += header(headerTable, out.documento);
                QString cfop = QString::fromLatin1(f.cfop);
                if (recipientSide)
                    cfop = TLoadNfe::EntryCfop(cfop);
                const QString w = QStringLiteral(" from %1 where id_lancamento = %2 and id_imposto = %3 and id_codigo_fiscal = '%4' "
                                                 "order by it_aliquota desc")
                                      .arg(QLatin1String(table)).arg(out.documento).arg(ICMS).arg(cfop);
                EXPECT_EQ(t.scalar("select first 1 it_valor_isentas" + w).toMoney(), M(f.isentas));
                EXPECT_EQ(t.scalar("select first 1 it_valor_outras" + w).toMoney(), M(f.outras));
            }
            if (out.servico) {
                const char *st = recipientSide ? "lancamento_servico_ent" : "lancamento_servico";
                const char *si = recipientSide ? "item_lancamento_servico_ent" : "item_lancamento_servico";
                EXPECT_EQ(header(st, out.servico), out.valorServico);
                EXPECT_EQ(lines(si, out.servico), out.valorServico);
                booked += header(st, out.servico);
            }
            EXPECT_EQ(booked, s.Total()) << "the books hold vNF";
        }
    }
}

TEST_F(NfePosting, ASupplierInvoiceIsAPurchaseWithMergedLinesAndItsOwnHeader)
{
    t.setMonthStatus(1, QDate(2024, 3, 1), u'2');
    // Two items of 5.102 at 18 % make one line; the third, at 12 %, its own; ST and IPI on the first.
    NfeSampleItem first = goods("5102", "100", "18", "18");
    first.stBase = M("120");
    first.stRate = M("18");
    first.st = M("3.60");
    first.ipiBase = M("100");
    first.ipiRate = M("10");
    first.ipi = M("10");
    NfeSample s;
    s.numero = 1234;
    s.issuerIe = QStringLiteral("ISENTO");   // the supplier is no contributor
    s.items = {first, goods("5102", "50", "18", "9"), goods("6102", "75", "12", "9")};
    const TLoadNfe::Outcome out = post(s);
    ASSERT_EQ(out.direction, TLoadNfe::Direction::Entry);
    EXPECT_TRUE(out.recipient);
    ASSERT_GT(out.documento, 0);
    EXPECT_EQ(out.servico, 0);

    const QString where = QStringLiteral(" from lancamento_entrada where id_lancamento = %1").arg(out.documento);
    EXPECT_EQ(t.scalar("select la_nota_fiscal" + where).toInt(), 1234);
    EXPECT_EQ(t.scalar("select la_especie" + where).toString().trimmed(), "NFE");
    EXPECT_EQ(t.scalar("select la_emissao" + where).toDate(), QDate(2024, 3, 10));
    EXPECT_EQ(t.scalar("select la_importacao" + where).toString(), "S");
    EXPECT_EQ(t.scalar("select la_chave_nfe" + where).toString(), s.Key());
    EXPECT_EQ(t.scalar("select la_tot_icms" + where).toMoney(), M("36"));
    EXPECT_EQ(t.scalar("select la_tot_subst" + where).toMoney(), M("3.6"));
    EXPECT_EQ(t.scalar("select la_tot_ipi" + where).toMoney(), M("10"));
    // vNF: 225 of goods, 3,60 of ST and 10 of IPI, which the ICMS line holds among its others (the
    // supplier is no contributor: the ST and IPI lines hold no share of the document's value, and
    // the lines' shares add up to it).
    EXPECT_EQ(t.scalar("select la_valor_contabil" + where).toMoney(), M("238.60"));
    EXPECT_EQ(t.scalar("select id_representante" + where).toInt(), 100);

    struct Expected { int imposto; const char *cfop; const char *rate, *base, *tax, *outras, *contabil; };
    const Expected lines[] = {{ICMS, "1.102", "18", "150", "27", "13.6", "163.6"}, {ICMS, "2.102", "12", "75", "9", "0", "75"},
                              {subst, "1.102", "0", "120", "3.6", "0", "0"}, {ipi, "1.102", "10", "100", "10", "0", "0"}};
    EXPECT_EQ(t.count("select count(*) from item_lancamento_entrada"), 4);
    for (const Expected &e : lines) {
        SCOPED_TRACE(e.cfop);
        const QString w = QStringLiteral(" from item_lancamento_entrada where id_imposto = %1 and id_codigo_fiscal = '%2'")
                              .arg(e.imposto).arg(QLatin1String(e.cfop));
        EXPECT_EQ(t.scalar("select it_aliquota" + w).toMoney(), M(e.rate));
        EXPECT_EQ(t.scalar("select it_valor_base" + w).toMoney(), M(e.base));
        EXPECT_EQ(t.scalar("select it_valor_imposto" + w).toMoney(), M(e.tax));
        EXPECT_EQ(t.scalar("select it_valor_outras" + w).toMoney(), M(e.outras));
        EXPECT_EQ(t.scalar("select it_valor_contabil" + w).toMoney(), M(e.contabil));
        EXPECT_EQ(t.scalar("select id_custo" + w).toInt(), 9) << "the company's highest cost centre";
    }
    EXPECT_EQ(t.monthStatus(1, QDate(2024, 3, 1)), u'0');
}

// A supplier's invoice is the document the poster books from the same input, series and key
// as the invoice states them.
TEST_F(NfePosting, AnInvoiceIsBookedAsThePosterBooksTheSameInput)
{
    NfeSample s;
    s.numero = 77;
    s.items = {goods("5102", "100", "18", "18")};
    const TLoadNfe::Outcome out = post(s);
    ASSERT_GT(out.documento, 0);

    entry::DocumentPoster poster(t.conn(), 1, 2, 1);
    entry::ImportedHeader header;
    header.serie = QStringLiteral("1");
    header.especie = QStringLiteral("NFE");
    header.pessoa = out.pessoa;
    header.totais.icms = M("18");
    header.totais.contabil = M("100");
    header.tipo = QStringLiteral("1");
    header.chaveNfe = s.Key();
    header.numero = 77;
    header.emissao = header.entrada = QDate(2024, 3, 10);
    const int posted = poster.InsertHeader(entry::Book::Entrada, header);
    entry::ImportedLine line;
    line.cfop = QStringLiteral("1.102");
    line.imposto = ICMS;
    line.base = M("100");
    line.aliquota = M("18");
    line.valorImposto = M("18");
    line.valorIcms = M("18");
    line.detalhe = 0;
    line.configuracao = poster.AccountingConfiguration(QStringLiteral("1.102"));
    line.custo = 9;
    line.contabil = M("100");
    poster.InsertLine(entry::Book::Entrada, posted, line);

    const QStringList booked = BookedRows(t.conn(), "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", 1, out.documento);
    ASSERT_EQ(booked.size(), 2);
    EXPECT_EQ(booked, BookedRows(t.conn(), "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", 2, posted));
}

TEST_F(NfePosting, TotalsThatDisagreeWithTheItemsAreRefusedNamingBoth)
{
    NfeSample s;
    s.items = {goods("5102", "1000", "18", "180")};
    const QByteArray good = s.Xml();
    const int before = everything();
    const struct { const char *from, *to, *expected; } cases[] = {
        {"<vICMS>180.00</vICMS><vICMSDeson>", "<vICMS>181.00</vICMS><vICMSDeson>",
         "o total vICMS da nota (181,00) difere da soma dos itens (180,00)"},
        {"<vNF>1000.00</vNF>", "<vNF>1001.00</vNF>", "o total da nota (vNF 1.001,00) difere da soma dos valores dos itens (1.000,00)"},
        {"<vProd>1000.00</vProd><vFrete>", "<vProd>999.00</vProd><vFrete>", "o total vProd da nota (999,00) difere"},
        // An item with more decimals than the layout's two is booked in cents, and summed so: the
        // message shows the amounts that differ (it used to show 180,00 against 180,00).
        {"<vICMS>180.00</vICMS></ICMS00>", "<vICMS>180.006</vICMS></ICMS00>",
         "o total vICMS da nota (180,00) difere da soma dos itens (180,01)"},
        {"<vNF>1000.00</vNF>", "", "falta o total da nota (vNF)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        QByteArray xml = good;
        ASSERT_TRUE(xml.contains(c.from));
        xml.replace(c.from, c.to);
        const QString text = refusal(xml);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Arquivo nota.xml: ") + QString::fromUtf8(c.expected))) << text.toStdString();
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(NfePosting, WhoseInvoiceItIs)
{
    const int before = everything();
    NfeSample s;
    s.items = {goods("5102", "100", "18", "18")};
    // Neither issued by nor addressed to the branch.
    s.recipient = kCustomer;
    EXPECT_TRUE(refusal(s).contains(QStringLiteral("a nota não é deste estabelecimento (CNPJ 12345678000195)")));
    // A supplier's exit CFOP whose entry code the register lacks.
    s.recipient = kBranch;
    t.exec("delete from codigo_fiscal where id_codigo_fiscal = '1.403'");
    s.items = {goods("5405", "100", "18", "18")};
    EXPECT_TRUE(refusal(s).contains(QStringLiteral("o CFOP 5405 do item 1 não tem correspondente de entrada cadastrado (1.403)")))
        << refusal(s).toStdString();
    // An entry CFOP on a supplier's invoice.
    s.items = {goods("1102", "100", "18", "18")};
    EXPECT_TRUE(refusal(s).contains(QStringLiteral("o CFOP 1102 da nota de outro emitente não tem correspondente de entrada")));
    // A CFOP of no direction on the branch's own invoice.
    s.issuer = kBranch;
    s.recipient = kCustomer;
    s.items = {goods("4102", "100", "18", "18")};
    EXPECT_TRUE(refusal(s).contains(QStringLiteral("4102")));
    // Items of both directions.
    s.items = {goods("5102", "100", "18", "18"), goods("1102", "10", "18", "1.80")};
    EXPECT_TRUE(refusal(s).contains(QStringLiteral("o item 2 tem o CFOP 1102, de outro sentido que o da nota (5102)")));
    // A branch without CNPJ cannot tell.
    t.exec("update filial set fl_cgc = null where id_empresa = 1 and id_filial = 1");
    s.items = {goods("5102", "100", "18", "18")};
    EXPECT_TRUE(refusal(s).contains(QStringLiteral("o estabelecimento não tem CNPJ no cadastro")));
    EXPECT_EQ(everything(), before);
}

TEST_F(NfePosting, LinesThatCannotAddUpAreRefusedUnderTheBranchsRule)
{
    // IPI counting its base too, for a contributor: the lines give the goods twice (and the IPI).
    t.exec(QStringLiteral("update imposto set im_base = '3' where id_imposto = %1").arg(ipi));
    reload();
    t.exec(QStringLiteral("update representante set re_cgc = '%1', re_contribuinte = 'S' where id_representante = 3").arg(kSupplier));
    NfeSampleItem i = goods("5102", "1000", "18", "180");
    i.ipiBase = M("1000");
    i.ipiRate = M("10");
    i.ipi = M("100");
    NfeSample s;
    s.items = {i};
    const int before = everything();
    EXPECT_EQ(refusal(s), QStringLiteral("Arquivo nota.xml: Nota: Valor contábil do lançamento (1.100,00) diferente da soma "
                                         "dos itens (2.100,00)! Corrija o valor ou os itens."));
    EXPECT_EQ(everything(), before);
}

TEST_F(NfePosting, ThePartyChain)
{
    // Found by CNPJ: refreshed from the file under its own id; its regime, contributor flag
    // and type stay as registered.
    const int other = t.addRegime(QStringLiteral("OUTRO"));
    t.exec(QStringLiteral("update representante set re_cgc = '%1', re_contribuinte = 'S', id_regime = %2, re_tipo = '1' "
                          "where id_representante = 3").arg(kSupplier).arg(other));
    NfeSample s;
    s.issuerName = QStringLiteral("FORNECEDOR DO XML");
    s.items = {goods("5102", "100", "18", "18")};
    EXPECT_EQ(post(s).pessoa, 3);
    const QString p3 = QStringLiteral(" from representante where id_representante = 3");
    EXPECT_EQ(t.scalar("select re_razao_social" + p3).toString(), "FORNECEDOR DO XML");
    EXPECT_EQ(t.scalar("select re_complemento" + p3).toString(), "SALA 2 45");
    EXPECT_EQ(t.scalar("select re_inscricao_estadual" + p3).toString(), "110042490114");
    EXPECT_EQ(t.scalar("select re_contribuinte" + p3).toString(), "S");
    EXPECT_EQ(t.scalar("select id_regime" + p3).toInt(), other);
    EXPECT_EQ(t.scalar("select re_tipo" + p3).toString(), "1");

    // Unknown: registered with the file's name, a contributor (an issuer gives its registration),
    // the company's regime for new persons.
    s.issuer = kCustomer;
    s.numero = 2;
    const int id = post(s).pessoa;
    EXPECT_EQ(id, 100);
    const QString pn = QStringLiteral(" from representante where id_representante = %1").arg(id);
    EXPECT_EQ(t.scalar("select re_cgc" + pn).toString(), kCustomer);
    EXPECT_EQ(t.scalar("select re_contribuinte" + pn).toString(), "S");
    EXPECT_EQ(t.scalar("select id_regime" + pn).toInt(), regime);

    // The branch's own invoice: the person is its recipient; a consumer by CPF is found by it.
    t.exec(QStringLiteral("update representante set re_cpf = '%1' where id_representante = 5").arg(kCpf));
    s.issuer = kBranch;
    s.recipient = kCpf;
    s.numero = 3;
    const TLoadNfe::Outcome sale = post(s);
    EXPECT_EQ(sale.direction, TLoadNfe::Direction::Exit);
    EXPECT_EQ(sale.pessoa, 5);
    EXPECT_EQ(t.scalar("select count(*) from representante where re_cgc = '12345678000195'").toInt(), 0)
        << "the branch never becomes its own party";
}

TEST_F(NfePosting, TheMunicipalityChain)
{
    t.exec("ALTER SEQUENCE GEN_MUNICIPIO RESTART WITH 99990");
    auto load = loader();
    const int salvador = t.scalar("select min(id_municipio) from municipio where mu_codigo_ibge = 2927408").toInt32();
    const struct { const char *code, *uf, *name; int id; } cases[] = {
        {"2927408", "BA", "OUTRO NOME", salvador},   // by IBGE code
        {"", "AM", "MANAUS", 3},                     // by name
        {"0", "BA", "", 0},                          // neither code nor name: none
        {"", "", "  ", 0},
        {"1234567", "RS", "", 99991},                // new, named as having no name, id from the generator
        {"7654321", "RS", "", 99991},                // and found by that name afterwards
        {"", "RS", "CIDADE INVENTADA", 99992}};
    for (const auto &c : cases)
        EXPECT_EQ(load->GetMunicipio(QString::fromLatin1(c.code), QString::fromLatin1(c.uf), QString::fromLatin1(c.name)),
                  c.id) << c.code << " " << c.name;
    EXPECT_EQ(t.scalar("select mu_descricao from municipio where id_municipio = 99991").toString(),
              "<<MUNICIPIO SEM DESCRICAO>>");
}

TEST_F(NfePosting, AServicesOnlyInvoiceIsAServicesDocumentOfTheDirection)
{
    // A purchase's ISSQN is a service taken, valued as the invoice says.
    NfeSampleItem a, b;
    a.cfop = b.cfop = QStringLiteral("5933");
    a.issBase = M("300");
    a.issRate = b.issRate = M("5");
    a.iss = M("15");
    b.vProd = M("100");
    b.vDesc = M("10");   // an unconditional discount: the service's value and its base fall
    b.issBase = M("90");
    b.iss = M("4.50");
    NfeSample s;
    s.items = {a, b};
    const TLoadNfe::Outcome out = post(s);
    EXPECT_EQ(out.documento, 0);
    ASSERT_GT(out.servico, 0);
    EXPECT_EQ(rows("lancamento_entrada"), 0);
    EXPECT_EQ(rows("lancamento_servico"), 0);
    const QString w = QStringLiteral(" from lancamento_servico_ent where id_lancamento = %1").arg(out.servico);
    EXPECT_EQ(t.scalar("select la_saida" + w).toDate(), QDate(2024, 3, 10));
    EXPECT_EQ(t.scalar("select la_valor_contabil" + w).toMoney(), M("390"));
    EXPECT_EQ(t.scalar("select la_tot_iss" + w).toMoney(), M("19.50"));
    EXPECT_EQ(t.scalar("select la_chave_nfe" + w).toString(), s.Key());
    EXPECT_EQ(t.scalar("select it_valor_imposto from item_lancamento_servico_ent").toMoney(), M("19.50"));

    // A regime that books no ISS: refused naming it, nothing written.
    clearDocuments();
    t.exec("delete from imposto_regime where id_imposto = 12");
    reload();
    const int before = everything();
    s.numero = 2;
    EXPECT_TRUE(refusal(s).contains(QStringLiteral("o regime do estabelecimento não tem ISS nos serviços tomados")))
        << refusal(s).toStdString();
    EXPECT_EQ(everything(), before);
}

TEST_F(NfePosting, ADatabaseRefusalNamesTheFileInPortugueseAndLeavesNothing)
{
    // A CFOP the register lacks fails at the second line: the new person, the header and the
    // first line go with it.
    t.exec("delete from codigo_fiscal where id_codigo_fiscal = '5.104'");
    NfeSample s;
    s.issuer = kBranch;
    s.recipient = QStringLiteral("11222333000181");
    s.items = {goods("5102", "100", "18", "18"), goods("5104", "10", "12", "1.20")};
    const int before = everything();
    const QString text = refusal(s);
    EXPECT_EQ(text, QStringLiteral("Arquivo nota.xml: Código Fiscal [5.104] não cadastrado !")) << text.toStdString();
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(t.conn().inTransaction());
}

TEST_F(NfePosting, TheSameInvoiceTwiceIsRefusedByItsKeyOrItsNumber)
{
    NfeSample s;
    s.items = {goods("5102", "100", "18", "18")};
    post(s);
    const int after = everything();
    const QString text = refusal(s);
    EXPECT_TRUE(text.contains(s.Key())) << text.toStdString();
    EXPECT_TRUE(text.contains("já está lançada (lançamento de")) << text.toStdString();
    // Without its key, the same party, number and date are the same invoice.
    auto keyless = read(s.Xml());
    keyless->identificacao.Chave.clear();
    try {
        loader()->PostNfe(*keyless, QStringLiteral("nota.xml"));
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains("já está lançada")) << e.message().toStdString();
    }
    EXPECT_EQ(everything(), after);
    // Another branch books it on its own, as its recipient.
    t.exec("update filial set fl_cgc = '11444777000161' where id_empresa = 1 and id_filial = 2");
    t.setBranchRegime(1, 2, regime);
    TLoadNfe other(*t.fiscal, 1, 2, 1);
    s.recipient = kCustomer;
    auto there = read(s.Xml());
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
    sample.recipientName = QStringLiteral("CLIENTE 😀 股份");   // what code page 1252 has not
    sample.numero = 4321;
    sample.items = {goods("5102", "100", "18", "18"), goods("5102", "50", "18", "9")};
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
    EXPECT_TRUE(SaveScreenshot(&d, QStringLiteral("nfe_import_dialog.png")));
    hooks.boxes.shown.clear();
    d.BtImportar->click();
    EXPECT_EQ(d.edit->text(), file) << "the name is shown without its quotes";
    EXPECT_EQ(hooks.boxes.texts(),
              QStringList{"Importação gerada com sucesso !\nCaracteres que a página de código 1252 não tem foram "
                          "trocados por \"?\" em: dest/xNome."});
    EXPECT_EQ(t.count("select count(*) from lancamento_saida where la_nota_fiscal_inicial = 4321"), 1);
    EXPECT_EQ(t.count("select count(*) from item_lancamento_saida"), 1) << "two items of one CFOP and rate";
    EXPECT_EQ(t.scalar("select it_valor_base from item_lancamento_saida").toMoney(), M("150"));
    EXPECT_EQ(t.scalar("select re_razao_social from representante where re_cgc = '11444777000161'").toString(),
              QStringLiteral("CLIENTE ? ??"));

    // A second press books nothing and says why.
    hooks.boxes.shown.clear();
    d.BtImportar->click();
    ASSERT_EQ(hooks.boxes.shown.size(), 1);
    EXPECT_TRUE(hooks.boxes.shown[0].text.contains("já está lançada (lançamento de")) << hooks.boxes.shown[0].text.toStdString();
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

    // The progress shown while a long file is read; its "Cancelar" stops the reading.
    ImportProgress progress(&d, QStringLiteral("Lendo o arquivo da nota..."));
    progress.Show();
    EXPECT_TRUE(progress.Step(300, 1000));
    EXPECT_TRUE(SaveScreenshot(progress.Dialog(), QStringLiteral("nfe_import_progress.png")));
    progress.Dialog()->cancel();
    EXPECT_FALSE(progress.Step(400, 1000));
}

// Every exit code of a new database's CFOP table has an entry code registered there, and a
// supplier's invoice under a code without a twin (5.405, 6.404) is booked whole under it.
TEST_F(NfePosting, EveryExitCodeHasAnEntryCodeAndSuchInvoicesAddUp)
{
    const QStringList exits = t.scalar("select list(trim(id_codigo_fiscal), ',') from codigo_fiscal where cf_tipo = 'S'")
                                  .toString().split(u',');
    const QStringList entries = t.scalar("select list(trim(id_codigo_fiscal), ',') from codigo_fiscal where cf_tipo = 'E'")
                                    .toString().split(u',');
    ASSERT_GE(exits.size(), 331);
    for (const QString &exit : exits) {
        const QString entry = TLoadNfe::EntryCfop(exit);
        EXPECT_TRUE(entries.contains(entry)) << exit.toStdString() << " -> " << entry.toStdString();
    }

    const struct { const char *cfop, *booked; } cases[] = {{"5405", "1.403"}, {"6404", "2.403"}};
    int numero = 500;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cfop);
        clearDocuments();
        // Goods whose substitution the supplier's supplier retained (CST 60), freight on top.
        NfeSampleItem retained;
        retained.cfop = QString::fromLatin1(c.cfop);
        retained.cst = QStringLiteral("60");
        retained.vProd = M("250");
        retained.vFrete = M("12.34");
        NfeSample s;
        s.numero = ++numero;
        s.items = {retained, goods(c.cfop, "100", "18", "18")};
        const TLoadNfe::Outcome out = post(s);
        ASSERT_EQ(out.direction, TLoadNfe::Direction::Entry);
        EXPECT_EQ(out.valorDocumento, s.Total());
        EXPECT_EQ(header("lancamento_entrada", out.documento), s.Total());
        EXPECT_EQ(lines("item_lancamento_entrada", out.documento), s.Total());
        EXPECT_EQ(t.scalar(QStringLiteral("select list(distinct trim(id_codigo_fiscal)) from item_lancamento_entrada "
                                          "where id_lancamento = %1").arg(out.documento)).toString(),
                  QString::fromLatin1(c.booked));
    }
}

// The party as it is: a recipient that declares itself a contributor is registered as one, one
// that does not as a non-contributor; a registration its state refuses stops the import; the
// consumer's NF-e keeps its own species.
TEST_F(NfePosting, PartiesRegistrationsAndTheConsumersSpecies)
{
    auto ownSale = [](qint64 numero) {
        NfeSample s;
        s.numero = numero;
        s.issuer = kBranch;
        s.recipient = kCustomer;
        s.items = {goods("5102", "100", "18", "18")};
        return s;
    };
    auto withDest = [](QByteArray xml, const char *extra) {
        return xml.replace("<UF>BA</UF></enderDest>", QByteArray("<UF>BA</UF></enderDest>") + extra);
    };
    const struct { const char *name; const char *dest; const char *flag; } parties[] = {
        {"contributor", "<indIEDest>1</indIEDest><IE>12345663</IE>", "S"},
        {"exempt", "<indIEDest>2</indIEDest><IE>ISENTO</IE>", "N"},
        {"non-contributor", "<indIEDest>9</indIEDest>", "N"},
    };
    qint64 numero = 700;
    for (const auto &p : parties) {
        SCOPED_TRACE(p.name);
        clearDocuments();
        t.exec(QStringLiteral("delete from representante where re_cgc = '%1'").arg(kCustomer));
        const TLoadNfe::Outcome out = post(withDest(ownSale(++numero).Xml(), p.dest));
        EXPECT_EQ(t.scalar(QStringLiteral("select re_contribuinte from representante where id_representante = %1")
                               .arg(out.pessoa)).toString(),
                  QString::fromLatin1(p.flag));
        EXPECT_EQ(header("lancamento_saida", out.documento), lines("item_lancamento_saida", out.documento));
    }
    // The supplier that issues the invoice gives its registration: a contributor.
    clearDocuments();
    NfeSample bought;
    bought.numero = ++numero;
    bought.items = {goods("5102", "100", "18", "18")};
    const TLoadNfe::Outcome in = post(bought);
    EXPECT_EQ(t.scalar(QStringLiteral("select re_contribuinte from representante where id_representante = %1").arg(in.pessoa))
                  .toString(), QStringLiteral("S"));

    // A registration that fails Bahia's check: refused with the register's words, nothing stored.
    clearDocuments();
    t.exec(QStringLiteral("delete from representante where re_cgc = '%1'").arg(kCustomer));
    const int before = everything();
    const QString refused = refusal(withDest(ownSale(++numero).Xml(), "<indIEDest>1</indIEDest><IE>12345678</IE>"));
    EXPECT_TRUE(refused.contains(QStringLiteral("Inscr. Estadual inválida para o estado ! (DESTINATARIO BETA, inscrição "
                                                "[12345678] de BA)")))
        << refused.toStdString();
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(t.count(QStringLiteral("select count(*) from representante where re_cgc = '%1'").arg(kCustomer)), 0);

    // The consumer's NF-e (model 65), the branch's own sale: booked under the species the entry
    // screens store for an NFC-e typed there ("CFe"), lines adding up.
    QByteArray nfce = ownSale(++numero).Xml();
    nfce.replace("<mod>55</mod>", "<mod>65</mod>");
    const TLoadNfe::Outcome c = post(nfce);
    const QString booked =
        t.scalar(QStringLiteral("select la_especie from lancamento_saida where id_lancamento = %1").arg(c.documento))
            .toString().trimmed();
    EXPECT_EQ(booked, QStringLiteral("CFe"));
    for (const PickList *screen : {&fiscal::species::SaleChoices(), &fiscal::species::PurchaseChoices()})
        EXPECT_TRUE(screen->contains(qMakePair(QStringLiteral("NFC-e"), QVariant(booked))));
    EXPECT_EQ(header("lancamento_saida", c.documento), M("100"));
    EXPECT_EQ(lines("item_lancamento_saida", c.documento), M("100"));
}

// Dates the branch's books cannot hold are refused naming the date and the branch's first month.
TEST_F(NfePosting, DatesOutsideTheBranchsBooksAreRefusedNamingThem)
{
    const QDate first = t.scalar("select min(fl_exercicio) from filial where id_empresa = 1 and id_filial = 1").toDate();
    ASSERT_TRUE(first.isValid());
    ASSERT_GT(first.year(), 2006);
    const QString firstMonth = first.toString(QStringLiteral("MM/yyyy"));
    NfeSample s;
    s.items = {goods("5102", "100", "18", "18")};
    const QByteArray good = s.Xml();
    const QByteArray day = s.emissao.toString(Qt::ISODate).toLatin1();
    const int before = everything();
    const struct { const char *name; QByteArray xml; QString cause; } cases[] = {
        {"an entry 18 years before the emission", QByteArray(good).replace("<dhSaiEnt>" + day, "<dhSaiEnt>2006-01-10"),
         QStringLiteral("a data de entrada/saída 10/01/2006 é anterior ao primeiro mês do estabelecimento (%1)").arg(firstMonth)},
        {"an emission before the branch's books",
         QByteArray(good).replace("<dhEmi>" + day, "<dhEmi>2006-02-10").replace("<dhSaiEnt>" + day, "<dhSaiEnt>2006-02-11"),
         QStringLiteral("a data de emissão 10/02/2006 é anterior ao primeiro mês do estabelecimento (%1)").arg(firstMonth)},
        {"an entry before the emission", QByteArray(good).replace("<dhSaiEnt>" + day, "<dhSaiEnt>2024-03-09"),
         QStringLiteral("a data de entrada/saída 09/03/2024 é anterior à emissão da nota (10/03/2024)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString refused = refusal(c.xml);
        EXPECT_TRUE(refused.contains(c.cause)) << refused.toStdString();
        EXPECT_EQ(everything(), before);
    }
}

// An import whose vNF leaves the import tax out while its ICMS base ("por dentro") holds it,
// with the IPI, PIS/COFINS and customs expenses: booked at what it cost, the lines adding up.
TEST_F(NfePosting, AnImportWhoseTotalLeavesTheImportTaxOutIsBookedAtItsCost)
{
    // Goods 1.000,00, II 120,00, IPI 10 % of 1.120,00 = 112,00, PIS 21,00, COFINS 96,50 and
    // expenses 50,00: (1.399,50) / 0,82 = 1.706,71 of base, ICMS 18 % = 307,21.
    NfeSampleItem imported = goods("3102", "1706.71", "18", "307.21");
    imported.vProd = M("1000");
    imported.ii = M("120");
    imported.ipiBase = M("1120");
    imported.ipiRate = M("10");
    imported.ipi = M("112");
    NfeSample s;
    s.numero = 900;
    s.issuer = kBranch;
    s.recipient = QString();   // the foreign seller
    s.items = {imported};
    s.vNFOverride = M("1112");   // goods and IPI: the import tax left out
    const TLoadNfe::Outcome out = post(s);
    ASSERT_EQ(out.direction, TLoadNfe::Direction::Entry);
    EXPECT_EQ(out.valorDocumento, M("1706.71"));
    EXPECT_EQ(header("lancamento_entrada", out.documento), M("1706.71"));
    EXPECT_EQ(lines("item_lancamento_entrada", out.documento), M("1706.71"));
    const QString w = QStringLiteral(" from item_lancamento_entrada where id_lancamento = %1 and id_imposto = %2")
                          .arg(out.documento).arg(ICMS);
    EXPECT_EQ(t.scalar("select it_valor_base" + w).toMoney(), M("1706.71"));
    EXPECT_EQ(t.scalar("select it_valor_imposto" + w).toMoney(), M("307.21"));
    EXPECT_EQ(t.scalar("select it_valor_outras" + w).toMoney(), Money());

    // A total far below the items (more than the import tax missing) is still refused.
    clearDocuments();
    s.numero = 901;
    s.vNFOverride = M("1000");
    EXPECT_TRUE(refusal(s).contains(QStringLiteral("difere da soma dos valores dos itens"))) << refusal(s).toStdString();
}

// A supplier's invoice shows each item's entry CFOP before it is booked: the user changes one
// and the booking takes it; cancelling books nothing.
TEST_F(NfePosting, TheEntryCfopsAreShownAndChangeableBeforeBooking)
{
    TestHooks hooks;
    t.ctl.Empresa = 1;
    t.ctl.Estabelecimento = 1;
    t.ctl.UserId = 1;
    QTemporaryDir dir;
    NfeSample sample;   // the supplier's sale to the branch
    sample.numero = 4400;
    NfeSampleItem retained;
    retained.cfop = QStringLiteral("5405");
    retained.cst = QStringLiteral("60");
    retained.vProd = M("80");
    sample.items = {retained, goods("5102", "100", "18", "18")};
    const QString file = dir.filePath(QStringLiteral("compra 4400.xml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sample.Xml());
    }
    TSysGerarNfe d;
    d.show();
    d.edit->setText(file);
    QStringList shown;
    const auto saved = TSysGerarNfe::ChooseEntryCfops;
    TSysGerarNfe::ChooseEntryCfops = [&](QWidget *parent, QList<TLoadNfe::EntryChoice> &choices) {
        EntryCfopDialog e(choices, parent);
        e.show();
        QApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(&e, QStringLiteral("nfe_entry_cfops.png")));
        for (int row = 0; row < e.grid->rowCount(); ++row)
            shown << e.grid->item(row, 0)->text() + u' ' + e.grid->item(row, 1)->text() + u' ' + e.grid->item(row, 2)->text();
        if (shown.size() > 2)
            return false;   // the second time: cancelled
        e.grid->item(1, 2)->setText(QStringLiteral("1.556"));   // bought for use, not for sale
        choices = e.Choices();
        return true;
    };
    d.BtImportar->click();
    EXPECT_EQ(shown, (QStringList{"1 5.405 1.403", "2 5.102 1.102"}));
    EXPECT_EQ(hooks.boxes.texts(), QStringList{"Importação gerada com sucesso !"});
    EXPECT_EQ(t.scalar("select list(distinct trim(id_codigo_fiscal)) from item_lancamento_entrada").toString(),
              QStringLiteral("1.403,1.556"));
    EXPECT_EQ(t.scalar("select la_valor_contabil from lancamento_entrada where la_nota_fiscal = 4400").toMoney(), M("180"));

    clearDocuments();
    hooks.boxes.shown.clear();
    d.BtImportar->click();
    EXPECT_EQ(hooks.boxes.texts(), QStringList{"Importação cancelada: nada foi lançado."});
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 0);
    TSysGerarNfe::ChooseEntryCfops = saved;
}

// The entry CFOPs' question opens over the import's progress, which shows by itself half a second
// into the import, and takes the mouse and the keyboard while the import waits for it; the
// import's message then opens over the import dialog, whichever window was active.
TEST_F(NfePosting, TheEntryCfopQuestionAnswersOverTheProgressAndTheMessageOverTheDialog)
{
    TestHooks hooks;
    t.ctl.Empresa = 1;
    t.ctl.Estabelecimento = 1;
    t.ctl.UserId = 1;
    QTemporaryDir dir;
    NfeSample sample;   // the supplier's sale to the branch
    sample.numero = 4410;
    sample.items = {goods("5102", "100", "18", "18"), goods("5102", "40", "12", "4.80")};
    const QString file = dir.filePath(QStringLiteral("compra 4410.xml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sample.Xml());
    }
    TSysGerarNfe d;
    d.show();
    d.edit->setText(file);

    // Bounded waits for what the window system does in its own time; none of them is a figure
    // under test.
    const auto waitFor = [](const std::function<bool()> &done) {
        QDeadlineTimer limit(20000);
        while (!done() && !limit.hasExpired())
            QTest::qWait(20);
        return done();
    };
    bool asked = false, progressUnder = false, answered = false;
    QPointer<EntryCfopDialog> question;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *q = qobject_cast<EntryCfopDialog *>(QApplication::activeModalWidget());
        if (!q || asked)
            return;
        asked = true;
        question = q;
        // The progress is up beneath the question: shown, or showing by itself as it would half a
        // second into a long import.
        auto *progress = d.findChild<QProgressDialog *>();
        progressUnder = waitFor([&] { return progress && progress->isVisible(); });
        if (!question)
            return;
        QTest::qWait(50);
        // The user changes the second item's CFOP with the mouse and the keyboard ...
        QTableWidget *grid = question->grid;
        const QRect cell = grid->visualItemRect(grid->item(1, 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        if (!qobject_cast<QLineEdit *>(QApplication::focusWidget()))
            QTest::keyClick(grid, Qt::Key_F2);
        if (auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("1.556"));
            QTest::keyClick(editor, Qt::Key_Return);
        }
        if (progress && question) {
            // The question over the progress; moved down from the progress's middle, so that the
            // picture shows the progress's label above it.
            question->move(progress->geometry().left() - 40, progress->geometry().center().y());
            QImage shot(d.frameGeometry().united(progress->frameGeometry()).united(question->frameGeometry()).size(),
                        QImage::Format_RGB32);
            shot.fill(Qt::darkGray);
            const QPoint origin = d.frameGeometry().united(progress->frameGeometry())
                                      .united(question->frameGeometry()).topLeft();
            QPainter paint(&shot);
            for (QWidget *w : {static_cast<QWidget *>(&d), static_cast<QWidget *>(progress),
                               static_cast<QWidget *>(question.data())})
                paint.drawPixmap(w->geometry().topLeft() - origin, w->grab());
            paint.end();
            EXPECT_TRUE(SaveScreenshot(shot, QStringLiteral("nfe_entry_cfops_over_progress.png")));
        }
        // ... and presses "Importar".
        QTest::mouseClick(question->btnImportar, Qt::LeftButton);
        answered = waitFor([&] { return !question || !question->isVisible(); });
        if (!answered && question)
            question->reject();   // never left open: the import goes on, refused
    });
    poll.start();
    d.BtImportar->click();
    poll.stop();

    EXPECT_TRUE(asked);
    EXPECT_TRUE(progressUnder);
    EXPECT_TRUE(answered) << "the question took no click while the import waited";
    EXPECT_EQ(t.scalar("select list(trim(id_codigo_fiscal), ',') from (select distinct id_codigo_fiscal "
                       "from item_lancamento_entrada order by 1)").toString(),
              QStringLiteral("1.102,1.556"));
    ASSERT_EQ(hooks.boxes.shown.size(), 1);
    EXPECT_EQ(hooks.boxes.shown[0].text, QStringLiteral("Importação gerada com sucesso !"));
    EXPECT_EQ(hooks.boxes.shown[0].parent, &d) << "the message opens over the import dialog";
    EXPECT_FALSE(d.findChild<QProgressDialog *>()) << "the progress goes with the import";
}

// The screen's session keeps what the bookings prepare: presses after a refusal (of the books or
// of the posting) book as a first press does, and a CNPJ of the branch changed between presses
// is the one the booking and the entry CFOPs' question go by.
TEST_F(NfePosting, ASessionsPressesBookAsSeparateImportsDo)
{
    QTemporaryDir dir;
    auto fileOf = [&](const NfeSample &s) {
        const QString name = dir.filePath(QStringLiteral("nota %1.xml").arg(s.numero));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(s.Xml());
        return name;
    };
    NfeSession session(*t.fiscal, 1, 1, 1);
    int asked = 0;
    auto press = [&](const NfeSample &s) {
        NfeImport run(*t.fiscal, 1, 1, 1, &session);
        run.regimeNovos = regime;
        run.pessoaPadrao = 4;
        run.chooseEntryCfops = [&](QList<TLoadNfe::EntryChoice> &) { return ++asked, true; };
        return run.Run(fileOf(s));
    };
    t.exec("delete from codigo_fiscal where id_codigo_fiscal = '2.102'");
    t.exec("delete from codigo_fiscal where id_codigo_fiscal = '5.104'");
    NfeSample bought;   // the supplier's sale to the branch
    bought.numero = 10;
    bought.items = {goods("5102", "100", "18", "18")};
    NfeSample unregistered = bought;
    unregistered.numero = 11;
    unregistered.items = {goods("5102", "100", "18", "18"), goods("6102", "10", "12", "1.20")};
    NfeSample sold;   // the branch's sale, which the books refuse at its second line
    sold.issuer = kBranch;
    sold.recipient = kCustomer;
    sold.numero = 12;
    sold.items = {goods("5102", "100", "18", "18"), goods("5104", "10", "12", "1.20")};
    NfeSample later = bought;
    later.numero = 13;
    later.items = {goods("5102", "40", "12", "4.80"), goods("5102", "60", "12", "7.20")};

    const struct { const NfeSample *sample; NfeImportResult::Kind kind; const char *message; } presses[] = {
        {&bought, NfeImportResult::Posted, "Importação gerada com sucesso !"},
        {&unregistered, NfeImportResult::Refused, "Arquivo nota 11.xml: o CFOP 6102 do item 2 não tem correspondente"},
        {&sold, NfeImportResult::Refused, "Arquivo nota 12.xml: Código Fiscal [5.104] não cadastrado !"},
        {&bought, NfeImportResult::Refused, "já está lançada (lançamento de"},
        {&later, NfeImportResult::Posted, "Importação gerada com sucesso !"},
    };
    for (const auto &p : presses) {
        const NfeImportResult r = press(*p.sample);
        EXPECT_EQ(r.kind, p.kind) << p.sample->numero;
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(p.message))) << r.message.toStdString();
        EXPECT_FALSE(t.conn().inTransaction());
    }
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 2);
    EXPECT_EQ(t.count("select count(*) from representante where re_cgc = '11222333000181'"), 1);
    EXPECT_EQ(t.count("select count(*) from representante where re_cgc = '11444777000161'"), 0);
    EXPECT_EQ(t.count("select count(*) from lancamento_saida"), 0);
    EXPECT_EQ(t.scalar("select sum(it_valor_base) from item_lancamento_entrada").toMoney(), M("200"));
    EXPECT_EQ(t.scalar("select it_valor_imposto from item_lancamento_entrada i join lancamento_entrada l "
                       "on l.id_empresa = i.id_empresa and l.id_filial = i.id_filial "
                       "and l.id_lancamento = i.id_lancamento where l.la_nota_fiscal = 13").toMoney(),
              M("12")) << "two items of one CFOP and rate, one line";

    // Another user gives the branch a new CNPJ: an invoice to the new one is a purchase, asked
    // for its entry CFOPs; one to the old CNPJ is no longer the branch's.
    t.exec("update filial set fl_cgc = '11444777000161' where id_empresa = 1 and id_filial = 1");
    NfeSample toNew = bought;
    toNew.numero = 20;
    toNew.recipient = kCustomer;
    asked = 0;
    NfeImportResult r = press(toNew);
    EXPECT_EQ(r.kind, NfeImportResult::Posted) << r.message.toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(r.outcome.recipient);
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada where la_nota_fiscal = 20"), 1);
    NfeSample toOld = bought;
    toOld.numero = 21;
    r = press(toOld);
    EXPECT_EQ(r.kind, NfeImportResult::Refused);
    EXPECT_TRUE(r.message.contains("a nota não é deste estabelecimento (CNPJ 11444777000161)")) << r.message.toStdString();
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 3);
}

// An IPI inside the ICMS base (vBC holds vIPI: goods for a customer's use or consumption) is
// counted once, from the issuer's side and the recipient's, with a contributor party: the
// document holds vNF, its lines' shares add up to it (the IPI line's is 0,00) and so does the
// books' value of its CFOP. An IPI outside the base (vBC without it) keeps its share.
TEST_F(NfePosting, AnIpiInsideTheIcmsBaseCountsOnceFromEitherSide)
{
    struct Case
    {
        const char *name;
        bool recipientSide, inside;
        const char *icmsShare, *ipiShare;
    };
    // 1.000,00 of goods and 100,00 of IPI: vNF 1.100,00 either way; the ICMS base 1.100,00 inside
    // (198,00 at 18 %), 1.000,00 outside (180,00).
    const Case cases[] = {{"issuer, inside", false, true, "1100", "0"},
                          {"recipient, inside", true, true, "1100", "0"},
                          {"issuer, outside", false, false, "1000", "100"},
                          {"recipient, outside", true, false, "1000", "100"}};
    int numero = 700;
    {
        // The customer registered by a first invoice, then made a contributor (an invoice's
        // recipient carries no state registration here).
        NfeSample first;
        first.numero = numero++;
        first.items = {goods("5102", "10", "18", "1.80")};
        first.issuer = kBranch;
        first.recipient = kCustomer;
        post(first);
        clearDocuments();
        t.exec(QStringLiteral("update representante set re_contribuinte = 'S' where re_cgc = '%1'").arg(kCustomer));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NfeSampleItem item = c.inside ? goods("5102", "1100", "18", "198") : goods("5102", "1000", "18", "180");
        item.vProd = M("1000");
        item.ipiBase = M("1000");
        item.ipiRate = M("10");
        item.ipi = M("100");
        NfeSample s;
        s.numero = ++numero;
        s.items = {item};
        s.issuer = c.recipientSide ? kSupplier : kBranch;
        s.recipient = c.recipientSide ? kBranch : kCustomer;
        ASSERT_EQ(s.Total(), M("1100"));
        const TLoadNfe::Outcome out = post(s);
        ASSERT_GT(out.documento, 0);
        const bool entry = out.direction == TLoadNfe::Direction::Entry;
        const QString headerTable = entry ? QStringLiteral("lancamento_entrada") : QStringLiteral("lancamento_saida");
        const QString lineTable = QStringLiteral("item_") + headerTable;
        const QString person = t.scalar(QStringLiteral("select r.re_contribuinte from %1 l join representante r on "
                                                       "r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
                                                       "where l.id_lancamento = %2").arg(headerTable).arg(out.documento))
                                   .toString();
        ASSERT_EQ(person, QStringLiteral("S")) << "a contributor party";
        EXPECT_EQ(header(headerTable.toLatin1().constData(), out.documento), M("1100"));
        const QString w = QStringLiteral(" from %1 where id_lancamento = %2 and id_imposto = %3").arg(lineTable).arg(out.documento);
        EXPECT_EQ(t.scalar("select sum(it_valor_contabil)" + w.left(w.indexOf(QLatin1String(" and id_imposto")))).toMoney(),
                  M("1100"));
        EXPECT_EQ(t.scalar(w.arg(ICMS).prepend(QStringLiteral("select it_valor_contabil"))).toMoney(), M(c.icmsShare));
        EXPECT_EQ(t.scalar(w.arg(ipi).prepend(QStringLiteral("select it_valor_contabil"))).toMoney(), M(c.ipiShare));
        const QString cfop = t.scalar(w.arg(ICMS).prepend(QStringLiteral("select id_codigo_fiscal"))).toString();
        EXPECT_EQ(t.scalar(QStringLiteral("select rvalor_contabil from sp_valor_contabil_cfop('%1', 1, 1, %2, '%3')")
                               .arg(QLatin1String(entry ? "E" : "S")).arg(out.documento).arg(cfop))
                      .toMoney(),
                  M("1100"));
    }
}
